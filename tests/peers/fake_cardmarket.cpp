/*
 * Serves Cardmarket's download files over a local HTTP server for the tests. The default singles
 * and prices are built once from recorded TCGdex sets and shared by all instances, while request
 * history and overrides belong to one instance and sit behind guardia_. A request is mapped from
 * its path to a file key, then recorded. An unknown key or a forced status gets an XML error;
 * otherwise corpo() picks a replacement or the default body, which may then be cut in half.
 */
#include "tests/peers/fake_cardmarket.h"

#include <set>

#include "tests/peers/fake_tcgdex.h"
#include "tests/support/supporto.h"

namespace prova {

namespace {

// The handler searches this table from path to key, and the same keys index the override maps. A
// path that is not listed leaves the key empty and is answered with an error.
const std::map<std::string, std::string> PERCORSI = {
    {"singles", "/productList/products_singles_6.json"},
    {"nonsingles", "/productList/products_nonsingles_6.json"},
    {"prices", "/priceGuide/price_guide_6.json"},
};

// The English names Cardmarket gives the fake TCGdex's Japanese cards.
const std::map<std::string, std::string> NOMI_GIAPPONESI = {
    {"SV2a-001", "Bulbasaur"}, {"SV2a-025", "Pikachu"}, {"SV2a-173", "Bill's Transfer"}, {"SV2a-201", "Charizard ex"}};

struct Sintetici {
  FakeCardmarket::json singles;
  FakeCardmarket::json guida;
  std::map<std::string, long long> ids;
};

FakeCardmarket::json leggi(const std::filesystem::path& p) { return FakeCardmarket::json::parse(leggi_file(p)); }

// The prices come from a 32-bit FNV-1a hash of the decimal id, so the same id gets the same prices
// in every run. The base is 5 to 4004 cents and the other fields are fixed offsets from it: a base
// of 5 gives low 0.05, avg 0.09, trend 0.11 and low-holo 0.20.
FakeCardmarket::json prezzi_di(long long id) {
  unsigned long h = 2166136261u;
  for (char c : std::to_string(id)) h = (h ^ static_cast<unsigned char>(c)) * 16777619u % 4294967296u;
  const long cent = static_cast<long>(h % 4000) + 5;
  auto eur = [&](long piu) { return static_cast<double>(cent + piu) / 100; };
  return {{"idProduct", id},      {"idCategory", 51},     {"avg", eur(4)},         {"low", eur(0)},
          {"trend", eur(6)},      {"avg1", eur(3)},       {"avg7", eur(5)},        {"avg30", eur(7)},
          {"avg-holo", eur(22)},  {"low-holo", eur(15)},  {"trend-holo", eur(25)}, {"avg1-holo", eur(21)},
          {"avg7-holo", eur(23)}, {"avg30-holo", eur(24)}};
}

// Built on first use and then kept, so references returned by singles() and price_guide() stay
// valid. C++ makes the initialisation of a local static thread-safe, which matters because server
// threads and the test may both get here first.
const Sintetici& sintetici() {
  static const Sintetici s = [] {
    Sintetici r;
    r.singles = {
        {"version", 1}, {"createdAt", "2026-08-13T11:24:30+0200"}, {"products", FakeCardmarket::json::array()}};
    // Ids are handed out in the order of espansioni() and, within a set, of its recorded cards.
    // Inserting or reordering a set shifts every id after it, and with the ids the hashed prices.
    long long prossimo = 700001;
    for (const auto& e : FakeCardmarket::espansioni()) {
      const bool giapponese = e.set.rfind("jp-", 0) == 0;
      // The prefix is dropped to find the folder, so jp-SV2a is read from ja/sets/SV2a.
      const auto set =
          giapponese ? leggi(SORGENTI / "tests" / "peers" / "tcgdex" / "ja" / "sets" / e.set.substr(3) / "index.json")
                     : leggi(FakeTcgdex::registrati() / "en" / "sets" / e.set / "index.json");
      for (const auto& c : set["cards"]) {
        const std::string id = c["id"];
        // at() throws for a Japanese card without an entry in NOMI_GIAPPONESI, so a card added to
        // that set needs its English name there too.
        std::string nome = giapponese ? NOMI_GIAPPONESI.at(id) : c["name"].get<std::string>();
        if (!giapponese) {
          const auto dettaglio = leggi(FakeTcgdex::registrati() / "en" / "cards" / id / "index.json");
          // The first attack goes into the name; a card without attacks keeps the plain one.
          if (dettaglio.contains("attacks") && !dettaglio["attacks"].empty())
            nome += " [" + dettaglio["attacks"][0]["name"].get<std::string>() + "]";
        }
        const long long pid = prossimo++;
        // Japanese cards are filed under the catalogue form of the id, so SV2a-001 is found as
        // jp-SV2a-001.
        r.ids[giapponese ? "jp-" + id : id] = pid;
        r.singles["products"].push_back({{"idProduct", pid},
                                         {"name", nome},
                                         {"idCategory", 51},
                                         {"categoryName", "Pokémon Single"},
                                         {"idExpansion", e.id},
                                         {"idMetacard", pid + 100000},
                                         {"dateAdded", "2026-08-01 10:00:00"}});
      }
    }
    r.guida = {{"version", 1}, {"createdAt", FakeCardmarket::CREATO}, {"priceGuides", FakeCardmarket::json::array()}};
    for (const auto& p : r.singles["products"]) r.guida["priceGuides"].push_back(prezzi_di(p["idProduct"]));
    // The recorded guide is filtered down to the products of the recorded non-singles file, so its
    // prices for other products do not mix with the synthetic ones.
    std::set<long long> sigillati;
    const auto registrati = leggi(FakeCardmarket::registrati() / "products_nonsingles_6.json");
    for (const auto& p : registrati["products"]) sigillati.insert(p["idProduct"].get<long long>());
    const auto guida = leggi(FakeCardmarket::registrati() / "price_guide_6.json");
    for (const auto& g : guida["priceGuides"])
      if (sigillati.count(g["idProduct"].get<long long>())) r.guida["priceGuides"].push_back(g);
    return r;
  }();
  return s;
}

}  // namespace

const std::vector<FakeCardmarket::Espansione>& FakeCardmarket::espansioni() {
  static const std::vector<Espansione> e = {
      {"base1", 1523, "Base Set"},       {"xy1", 1582, "XY"},
      {"sm1", 1745, "Sun & Moon"},       {"sm7.5", 2351, "Dragon Majesty"},
      {"swsh1", 2921, "Sword & Shield"}, {"jp-SV2a", 5328, "Pokémon Card 151"},
  };
  return e;
}

std::filesystem::path FakeCardmarket::registrati() { return FIXTURES / "cardmarket"; }

const FakeCardmarket::json& FakeCardmarket::singles() { return sintetici().singles; }
const FakeCardmarket::json& FakeCardmarket::price_guide() { return sintetici().guida; }

std::optional<long long> FakeCardmarket::id_di(const std::string& card_id) {
  const auto& ids = sintetici().ids;
  const auto it = ids.find(card_id);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

// A replacement wins over the default, even when it is an empty string, because presence in the
// map is what counts. The first lock ends with its block: std::mutex is not recursive, and
// guardia_ is locked again below.
std::string FakeCardmarket::corpo(const std::string& chiave) const {
  {
    std::lock_guard blocco(guardia_);
    if (const auto it = sostituiti_.find(chiave); it != sostituiti_.end()) return it->second;
  }
  if (chiave == "nonsingles") return leggi_file(registrati() / "products_nonsingles_6.json");
  if (chiave == "singles") return singles().dump();
  // A copy, since erasing createdAt from the shared guide would change it for every later request
  // and instance.
  json guida = price_guide();
  std::lock_guard blocco(guardia_);
  if (senza_data_) guida.erase("createdAt");
  return guida.dump();
}

FakeCardmarket::FakeCardmarket() {
  server_.server().Get(R"(/productCatalog(/.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.matches[1].str();
    std::string chiave;
    for (const auto& [k, p] : PERCORSI)
      if (p == path) chiave = k;
    std::optional<int> stato;
    bool tronco = false;
    {
      // The request is recorded and its overrides are read in one step. The lock must be released
      // before corpo() is called, because that takes guardia_ itself.
      std::lock_guard blocco(guardia_);
      richieste_.push_back({path, req.get_header_value("User-Agent")});
      if (const auto it = stati_.find(chiave); it != stati_.end()) stato = it->second;
      tronco = tronchi_.count(chiave) > 0;
    }
    // A forced status takes precedence over a replacement or a cut, as the body is not looked at.
    if (chiave.empty() || stato) {
      res.status = stato.value_or(404);
      res.set_content("<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code></Error>", "application/xml");
      return;
    }
    std::string c = corpo(chiave);
    if (tronco) c.resize(c.size() / 2);
    res.set_content(c, "application/json");
  });
  server_.avvia();
}

// server_ is the first member and so the last destroyed. Stopping it here comes before the mutex
// and maps used by its handler go away.
FakeCardmarket::~FakeCardmarket() { server_.ferma(); }

std::string FakeCardmarket::host() const { return server_.indirizzo(); }

void FakeCardmarket::imposta(const std::string& chiave, json documento) {
  std::lock_guard blocco(guardia_);
  sostituiti_[chiave] = documento.dump();
}

void FakeCardmarket::stato(const std::string& chiave, int status) {
  std::lock_guard blocco(guardia_);
  stati_[chiave] = status;
}

void FakeCardmarket::tronca(const std::string& chiave) {
  std::lock_guard blocco(guardia_);
  tronchi_[chiave] = true;
}

void FakeCardmarket::vuoto(const std::string& chiave) {
  std::lock_guard blocco(guardia_);
  sostituiti_[chiave] = "";
}

void FakeCardmarket::senza_data() {
  std::lock_guard blocco(guardia_);
  senza_data_ = true;
}

// The recorded requests are kept; only the overrides are dropped.
void FakeCardmarket::ripristina() {
  std::lock_guard blocco(guardia_);
  sostituiti_.clear();
  stati_.clear();
  tronchi_.clear();
  senza_data_ = false;
}

std::vector<FakeCardmarket::Richiesta> FakeCardmarket::richieste() const {
  std::lock_guard blocco(guardia_);
  return richieste_;
}

}  // namespace prova
