/*
 * Serves one endpoint over local HTTP, where GET reads a drawer and POST changes it, and lets a
 * test inspect or script the outcome. Both routes lead to gestisci, which records the call, then
 * applies a scripted failure if one is left, then checks id and token, and last performs the
 * action. The server's handlers and the test's methods share their state under m_, and vista_
 * wakes a test that waits for a call.
 */
#include "tests/peers/fake_cassetto.h"

namespace prova {

namespace {
const char* PERCORSO = "/brivalto/api/sync.php";
}

FakeCassetto::FakeCassetto() {
  server_.server().Get(PERCORSO, [this](const httplib::Request& q, httplib::Response& r) { gestisci(q, r, false); });
  server_.server().Post(PERCORSO, [this](const httplib::Request& q, httplib::Response& r) { gestisci(q, r, true); });
  server_.avvia();
}

std::string FakeCassetto::url() const { return server_.indirizzo() + PERCORSO; }

std::optional<FakeCassetto::Contenuto> FakeCassetto::contenuto(const std::string& id) const {
  std::lock_guard l(m_);
  const auto it = cassetti_.find(id);
  return it == cassetti_.end() ? std::nullopt : it->second.c;
}

long long FakeCassetto::versione(const std::string& id) const {
  // contenuto locks m_ itself, so m_ must not be held here: one thread cannot lock a std::mutex
  // twice.
  const auto c = contenuto(id);
  return c ? c->versione : 0;
}

bool FakeCassetto::revocato(const std::string& id) const {
  std::lock_guard l(m_);
  const auto it = cassetti_.find(id);
  return it != cassetti_.end() && it->second.revocato;
}

void FakeCassetto::fallisci(const std::string& chiamata, int status, int volte, std::string corpo) {
  std::lock_guard l(m_);
  // Replaces what is left of an earlier script for the same kind; the two do not queue.
  guasti_[chiamata] = {status, volte, std::move(corpo)};
}

void FakeCassetto::prima_del_prossimo_caricamento(std::function<void()> f) {
  std::lock_guard l(m_);
  prima_ = std::move(f);
}

std::vector<FakeCassetto::Visto> FakeCassetto::viste() const {
  std::lock_guard l(m_);
  return viste_;
}

bool FakeCassetto::attendi(const std::string& chiamata, int n, std::chrono::milliseconds per) const {
  std::unique_lock l(m_);
  // Counts in viste_ directly, since conta would lock m_ again. The wait releases m_ between
  // checks so that gestisci can record, and calls seen before attendi began count too.
  return vista_.wait_for(l, per, [&] {
    int visti = 0;
    for (const auto& v : viste_) visti += v.chiamata == chiamata;
    return visti >= n;
  });
}

int FakeCassetto::conta(const std::string& chiamata) const {
  int n = 0;
  for (const auto& v : viste())
    if (v.chiamata == chiamata) ++n;
  return n;
}

void FakeCassetto::gestisci(const httplib::Request& req, httplib::Response& res, bool post) {
  const std::string id = req.get_param_value("id");
  const std::string chiamata = !post ? (req.get_param_value("solo") == "versione" ? "versione" : "scarica")
                               : req.get_param_value("azione") == "scollega" ? "scollega"
                                                                             : "carica";
  if (chiamata == "carica") {
    std::function<void()> f;
    {
      std::lock_guard l(m_);
      // The swap empties prima_ before the hook runs, so an upload made by the hook finds none and
      // does not recurse. m_ is released first because that inner upload needs it.
      f.swap(prima_);
    }
    if (f) f();
  }
  std::lock_guard l(m_);
  viste_.push_back({chiamata, req.method, {req.params.begin(), req.params.end()}, req.headers, req.body.size()});
  vista_.notify_all();
  if (auto g = guasti_.find(chiamata); g != guasti_.end() && g->second.volte > 0) {
    --g->second.volte;
    res.status = g->second.status;
    res.set_content(g->second.corpo, "application/json");
    return;
  }
  auto json_versione = [&](long long v) {
    res.set_content("{\"versione\":" + std::to_string(v) + "}", "application/json");
  };
  if (id.size() != 32) {
    res.status = 400;
    return;
  }
  auto& c = cassetti_[id];
  const std::string gettone = req.get_header_value("X-Token");
  // Until an upload has stored a token, any value of 64 characters passes; afterwards it must be
  // the same one. A revoked drawer refuses every kind of call, a second scollega included.
  if (c.revocato || (!c.gettone.empty() && gettone != c.gettone) || gettone.size() != 64) {
    res.status = 403;
    res.set_content("{\"errore\":\"token\"}", "application/json");
    return;
  }
  if (chiamata == "scarica") {
    if (!c.c) {
      res.status = 404;
      return;
    }
    res.set_header("X-Versione", std::to_string(c.c->versione));
    res.set_content(c.c->file, "application/octet-stream");
  } else if (chiamata == "versione") {
    json_versione(c.c ? c.c->versione : 0);
  } else if (chiamata == "scollega") {
    c.c.reset();
    c.revocato = true;
    res.set_content("{}", "application/json");
  } else {
    const long long attuale = c.c ? c.c->versione : 0;
    const std::string base = req.get_header_value("X-Versione-Base");
    // Compared as text. With version 3 stored, base "3" stores version 4, while "2" or a missing
    // header gets 409 and leaves the content alone; a first upload must send "0".
    if (base != std::to_string(attuale)) {
      res.status = 409;
      res.set_content("{\"errore\":\"conflitto\"}", "application/json");
      return;
    }
    c.gettone = gettone;
    c.c = Contenuto{req.body, attuale + 1};
    json_versione(attuale + 1);
  }
}

}  // namespace prova
