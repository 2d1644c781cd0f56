/*
 * Serves a TCGdex-like API under /v2 from JSON files on disk, with answers, prices and failures a
 * test can add. A request is recorded, then meets the first matching scripted failure, then gets
 * what corpo builds for its path, or 404. The test can ask for the same document through risposta,
 * with no request made. Scripts and log are shared under guardia_, which is held only for short
 * copies and updates.
 */
#include "tests/peers/fake_tcgdex.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/supporto.h"

namespace prova {

FakeTcgdex::Guasto FakeTcgdex::stato(int status, std::string path, int volte) {
  Guasto g;
  g.status = status;
  g.path = std::move(path);
  g.volte = volte;
  return g;
}

FakeTcgdex::Guasto FakeTcgdex::non_json(std::string path, int volte) {
  Guasto g = stato(200, std::move(path), volte);
  // The leading '<' is what makes the handler send this as text/html.
  g.corpo = "<html><body>manutenzione</body></html>";
  return g;
}

FakeTcgdex::Guasto FakeTcgdex::lento(double secondi, std::string path, int volte) {
  Guasto g = stato(200, std::move(path), volte);
  g.ritardo = secondi;
  g.corpo.clear();  // empty: after the wait, the normal answer
  return g;
}

std::filesystem::path FakeTcgdex::registrati() { return FIXTURES / "tcgdex-v2"; }

namespace {

// Binary mode keeps the bytes as stored; a file that cannot be opened gives nullopt, which lets
// the caller try the next place.
std::optional<std::string> leggi(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream corpo;
  corpo << f.rdbuf();
  return corpo.str();
}

// True for "/en/cards/base1-4": the second slash is at 3, "/cards/" follows, and no slash comes
// after position 10. False for "/en/sets/base1" and for deeper paths.
bool dettaglio_carta(const std::string& path) {
  const auto i = path.find('/', 1);
  return i != std::string::npos && path.compare(i, 7, "/cards/") == 0 && path.find('/', i + 7) == std::string::npos;
}

}  // namespace

// Derives made-up prices from a hash of the card id, so a card has the same prices in every run
// and a test can compute them itself.
FakeTcgdex::json FakeTcgdex::pricing_di(const std::string& card_id, const std::string& aggiornato) {
  unsigned long h = 2166136261u;
  // The modulo keeps 32 bits, so the result is the same whether unsigned long has 32 or 64.
  for (unsigned char c : card_id) h = (h ^ c) * 16777619u % 4294967296u;
  // Ranges from 2 to 5001 cents. If h % 5000 is 1234, cent is 1236: low is 12.36, avg 12.41 and
  // trend 12.43.
  const long cent = static_cast<long>(h % 5000) + 2;
  auto eur = [&](long piu) { return static_cast<double>(cent + piu) / 100; };
  json cm = {{"updated", aggiornato},  {"unit", "EUR"},           {"idProduct", static_cast<long>(h % 900000) + 1000},
             {"avg", eur(5)},          {"low", eur(0)},           {"trend", eur(7)},
             {"avg1", eur(4)},         {"avg7", eur(6)},          {"avg30", eur(8)},
             {"avg-holo", eur(30)},    {"low-holo", eur(20)},     {"trend-holo", eur(33)},
             {"avg1-holo", eur(29)},   {"avg7-holo", eur(31)},    {"avg30-holo", eur(32)},
             {"low-reverse", eur(10)}, {"trend-reverse", eur(12)}};
  json tp = {{"updated", aggiornato},
             {"unit", "USD"},
             {"normal",
              {{"productId", static_cast<long>(h % 600000)},
               {"lowPrice", eur(1)},
               {"midPrice", eur(9)},
               {"highPrice", eur(90)},
               {"marketPrice", eur(8)},
               {"directLowPrice", nullptr}}}};
  return {{"cardmarket", cm}, {"tcgplayer", tp}};
}

// Looks for the document in the answers set with imposta, then in the tests' own folder, then
// among the recorded ones; nullopt when none has it. Takes guardia_ itself, so call it without the
// lock.
std::optional<std::string> FakeTcgdex::corpo(const std::string& path) const {
  std::optional<json> modificabile;
  std::optional<std::string> prezzi;
  {
    std::lock_guard blocco(guardia_);
    if (const auto it = risposte_.find(path); it != risposte_.end()) modificabile = it->second;
    prezzi = prezzi_;
  }
  std::optional<std::string> testo;
  // Only plain segments reach the files: no "..", no absolute paths.
  if (!modificabile && path.find("..") == std::string::npos) {
    // The leading slash must go: joining an absolute path would discard the folder before it.
    testo = leggi(SORGENTI / "tests" / "peers" / "tcgdex" / path.substr(1) / "index.json");
    if (!testo) testo = leggi(registrati() / path.substr(1) / "index.json");
  }
  const bool serie = path == "/en/series", sets = path == "/en/sets";
  const bool carta = prezzi && dettaglio_carta(path);
  if (!modificabile && !testo) return std::nullopt;
  // A document that needs no addition goes out as the file's exact text, without being parsed and
  // written again.
  if (!serie && !sets && !carta) return modificabile ? modificabile->dump() : *testo;
  json doc = modificabile ? *modificabile : json::parse(*testo);
  // Goes in before the last element: [a, b, c] becomes [a, b, tcgp, c]. An empty list is left
  // empty, as there is no last element to insert before.
  if (serie && doc.is_array() && !doc.empty())
    doc.insert(doc.end() - 1, json{{"id", "tcgp"}, {"name", "Pokémon TCG Pocket"}});
  if (sets && doc.is_array())
    doc.push_back({{"cardCount", {{"official", 226}, {"total", 286}}},
                   {"id", "A1"},
                   {"logo", "https://assets.tcgdex.net/en/tcgp/A1/logo"},
                   {"name", "Genetic Apex"}});
  // Prices already in the document win over the made-up ones.
  if (carta && doc.is_object() && !doc.contains("pricing") && doc.contains("id"))
    doc["pricing"] = pricing_di(doc["id"].get<std::string>(), *prezzi);
  return doc.dump();
}

// Ignores scripted failures and uses none of them up.
std::optional<FakeTcgdex::json> FakeTcgdex::risposta(const std::string& path) const {
  const auto c = corpo(path);
  if (!c) return std::nullopt;
  return json::parse(*c);
}

void FakeTcgdex::con_prezzi(std::string aggiornato) {
  std::lock_guard blocco(guardia_);
  prezzi_ = std::move(aggiornato);
}

FakeTcgdex::FakeTcgdex() {
  // Hundreds of small answers on kept connections: no wait for delayed acknowledgements.
  server_.server().set_tcp_nodelay(true);
  server_.server().Get(R"(/v2/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = "/" + req.matches[1].str();
    std::optional<Guasto> g;
    {
      std::lock_guard blocco(guardia_);
      richieste_.push_back({path, req.get_header_value("User-Agent")});
      for (auto it = guasti_.begin(); it != guasti_.end(); ++it) {
        if (it->path != "*" && it->path != path) continue;
        g = *it;
        // g already holds a copy, and the break that follows matters because erase invalidates the
        // iterator. Failures are tried in the order they were added, one per request.
        if (--it->volte <= 0) guasti_.erase(it);
        break;
      }
    }
    if (g) {
      // Sleeps without the lock, so other requests are still answered meanwhile.
      if (g->ritardo > 0) std::this_thread::sleep_for(std::chrono::duration<double>(g->ritardo));
      // With an empty body the failure only delays: its status is ignored and the normal answer
      // follows.
      if (!g->corpo.empty()) {
        res.status = g->status;
        res.set_content(g->corpo, g->corpo.front() == '<' ? "text/html" : "application/json");
        return;
      }
    }
    if (const auto c = corpo(path)) {
      res.set_content(*c, "application/json");
      return;
    }
    res.status = 404;
    res.set_content(R"({"error":"not found"})", "application/json");
  });
  server_.avvia();
}

FakeTcgdex::~FakeTcgdex() { server_.ferma(); }

std::string FakeTcgdex::base() const { return server_.indirizzo() + "/v2"; }

void FakeTcgdex::imposta(const std::string& path, json risposta) {
  std::lock_guard blocco(guardia_);
  risposte_[path] = std::move(risposta);
}

void FakeTcgdex::guasto(Guasto g) {
  std::lock_guard blocco(guardia_);
  guasti_.push_back(std::move(g));
}

std::vector<FakeTcgdex::Richiesta> FakeTcgdex::richieste() const {
  std::lock_guard blocco(guardia_);
  return richieste_;
}

}  // namespace prova
