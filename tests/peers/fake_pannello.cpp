/*
 * Plays the panel's side of signed POST calls and keeps what it received for the test to examine.
 * Each request goes through gestisci, which records it and then stops at the first stage that
 * applies: queued redirect, unknown file, bad signature, scripted answer, default answer. The
 * setters change what later requests get, and m_ guards all of that state.
 */
#include "tests/peers/fake_pannello.h"

#include "core/firma.h"

namespace prova {

namespace {

// "stato" for ".../stato.php"; empty for any other file.
std::string azione_di(const std::string& path) {
  const auto barra = path.rfind('/');
  // "/api/stato.php" gives "stato.php"; a path without a slash is taken whole.
  const std::string file = path.substr(barra == std::string::npos ? 0 : barra + 1);
  for (const char* a : {"stato", "abbinamenti", "rapporto"})
    if (file == std::string(a) + ".php") return a;
  return {};
}

}  // namespace

FakePannello::FakePannello(std::string segreto, std::string cartella)
    : segreto_(std::move(segreto)), cartella_(std::move(cartella)) {
  server_.server().Post(".*", [this](const httplib::Request& q, httplib::Response& r) { gestisci(q, r); });
  server_.avvia();
}

std::string FakePannello::url() const {
  // "/api/" becomes "/api", and "/" becomes empty, so a caller can append "/stato.php" without
  // doubling the slash.
  std::string c = cartella_;
  while (!c.empty() && c.back() == '/') c.pop_back();
  return server_.indirizzo() + c;
}

std::string FakePannello::indirizzo() const { return server_.indirizzo(); }

void FakePannello::imposta_pausa(bool pausa) {
  std::lock_guard l(m_);
  pausa_ = pausa;
}

void FakePannello::imposta_decisioni(json decisioni) {
  std::lock_guard l(m_);
  decisioni_ = std::move(decisioni);
}

void FakePannello::imposta_ts(json ts) {
  std::lock_guard l(m_);
  ts_ = std::move(ts);
}

void FakePannello::reindirizza(std::vector<Redirect> redirect) {
  std::lock_guard l(m_);
  // Drops redirects still pending from an earlier call.
  redirect_.assign(redirect.begin(), redirect.end());
}

void FakePannello::rispondi(const std::string& azione, int status, std::string corpo, std::string content_type) {
  std::lock_guard l(m_);
  // Stays in force until another call for the same action replaces it. A name that azione_di does
  // not know is never looked up.
  risposte_[azione] = {status, std::move(corpo), std::move(content_type)};
}

std::string FakePannello::Richiesta::header(const std::string& nome) const {
  const auto it = headers.find(nome);  // httplib's headers compare names without case
  return it == headers.end() ? std::string() : it->second;
}

std::vector<FakePannello::Richiesta> FakePannello::richieste() const {
  std::lock_guard l(m_);
  return richieste_;
}

std::vector<FakePannello::json> FakePannello::rapporti() const {
  std::vector<json> r;
  for (const auto& q : richieste())
    if (azione_di(q.path) == "rapporto") r.push_back(json::parse(q.corpo));
  return r;
}

int FakePannello::conta(const std::string& azione) const {
  int n = 0;
  for (const auto& q : richieste())
    if (azione_di(q.path) == azione) ++n;
  return n;
}

void FakePannello::gestisci(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard l(m_);
  // Recorded before any answer is chosen, so a call redirected once and then repeated appears
  // twice in richieste and conta.
  richieste_.push_back({req.path, req.headers, req.body});
  if (!redirect_.empty()) {
    // Copied because pop_front destroys the element.
    const Redirect r = redirect_.front();
    redirect_.pop_front();
    res.status = r.status;
    if (!r.location.empty()) res.set_header("Location", r.location);
    res.set_content(r.corpo, "application/json");
    return;
  }
  const std::string azione = azione_di(req.path);
  if (azione.empty()) {
    res.status = 404;
    return;
  }
  // The HMAC covers the raw body bytes, so re-serialised JSON with other spacing would not match.
  // An empty secret turns the check off. It precedes the scripted answers, so those too need a
  // valid signature.
  if (!segreto_.empty() && req.get_header_value("X-Firma") != core::firma::hmac_sha256_hex(segreto_, req.body)) {
    res.status = 403;
    res.set_content(R"({"errore": "firma non valida"})", "application/json");
    return;
  }
  if (const auto it = risposte_.find(azione); it != risposte_.end()) {
    res.status = it->second.status;
    res.set_content(it->second.corpo, it->second.content_type);
    return;
  }
  json risposta;
  if (azione == "stato")
    risposta = {{"pausa", pausa_}};
  else if (azione == "abbinamenti")
    risposta = {{"decisioni", decisioni_}, {"ts", ts_}};
  else
    risposta = {{"ok", true}};
  res.set_content(risposta.dump(), "application/json");
}

}  // namespace prova
