/*
 * Builds the SQLite store that the benchmarks read, filled with made-up but repeatable rows.
 * percorso_store picks the file and calls genera when the completeness mark there is not of this
 * generator; genera scales the global counts, then runs scrivi in one in_transazione call. scrivi
 * writes the catalogue, prices and copies, then hands over to the ledger, CardTrader and matching
 * steps, which read back and partly change earlier rows, so their order matters. All content comes
 * from seeded Caso generators and running indices: adding, removing or moving one draw changes
 * every later draw of that generator.
 */
#include "bench/store.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/numeri.h"

namespace bench {

namespace {

// Bumped whenever the generator changes, so an older store is written again.
constexpr const char* VERSIONE_STORE = "7";
// The meta key that genera writes last and marca_di reads back; the two must use the same key, or
// every run would find no mark and write the store again.
constexpr const char* CHIAVE_COMPLETO = "bench_store_completo";

// The counts of the store at scale 1; --scala multiplies every one of them (conta).
double SCALA = 1.0;
// Rounds to the nearest whole number and never goes below 1, because the counts are later used as
// the bound of Caso::sotto, where 0 would divide by zero. At scale 0.01 the 5 collections become
// 0.05, which rounds to 0 and is raised to 1.
int conta(int n) { return std::max(1, static_cast<int>(std::llround(n * SCALA))); }

// Must equal the sum of ESPANSIONI_PER_REGIONE, since scrivi draws positions below it in the
// vector that those regions fill.
int N_ESPANSIONI = 3000;
// Includes the CARTE_SET_GRANDE cards of the first expansion, which are taken off before the rest
// is shared out.
int N_CARTE = 100000;
int N_PRODOTTI = 10000;
int N_OFFERTE = 50000;
int N_POSSESSI = 20000;
int N_COLLEZIONI = 5;
int N_GRADATE = 10000;
int N_IN_VENDITA = 2000;
// Each order takes five copy rows, so orders and openings together must stay below the number of
// held rows that N_POSSESSI leaves.
int N_ORDINI = 2000;
int N_APERTURE = 200;
int N_MOVIMENTI = 5000;
// The first expansion has exactly this many cards (the carte_di benchmark reads it).
constexpr int CARTE_SET_GRANDE = 250;
// Cards the night left without a match on either site; whole expansions give up to N_SENZA_IN_BLOCCO.
int N_SENZA = 30000;
// A ceiling, not a target: scrivi_abbinamenti skips an expansion that would pass it, and single
// cards make up the difference to N_SENZA.
int N_SENZA_IN_BLOCCO = 20000;

// A small deterministic generator (splitmix64): the same store on every machine and library.
class Caso {
 public:
  // The seed fixes the whole sequence, so two generators with different seeds can run side by side
  // without disturbing each other's draws.
  explicit Caso(uint64_t seme) : s_(seme) {}
  uint64_t prossimo() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value from 0 to n - 1. n must be at least 1, as the remainder by zero is undefined.
  int sotto(int n) { return static_cast<int>(prossimo() % static_cast<uint64_t>(n)); }
  // Uses exactly one draw whatever the answer: probabile(3) is true for the draws 0, 1 and 2 out
  // of 0 to 99.
  bool probabile(int percento) { return sotto(100) < percento; }
  // Squaring x, which lies in [0, 1), pushes prices towards the minimum, so cheap objects are
  // common and dear ones rare. Between 20 and 2000, an x of 0.5 gives 20 + 1980 * 0.25 = 515
  // rather than the midpoint 1010.
  double prezzo(double minimo, double massimo) {
    const double x = static_cast<double>(prossimo() % 1000000) / 1000000.0;
    return core::numeri::round2(minimo + (massimo - minimo) * x * x);
  }

 private:
  uint64_t s_;
};

// The position of a name has a meaning in scrivi: from index 54 on the card's category is Trainer,
// and from index 56 on no suffix is drawn. A name inserted in the middle moves both borders, and
// shifts the draws as well.
const std::array<const char*, 60> POKEMON = {"Bulbasaur",
                                             "Ivysaur",
                                             "Venusaur",
                                             "Charmander",
                                             "Charmeleon",
                                             "Charizard",
                                             "Squirtle",
                                             "Wartortle",
                                             "Blastoise",
                                             "Pikachu",
                                             "Raichu",
                                             "Vulpix",
                                             "Ninetales",
                                             "Jigglypuff",
                                             "Meowth",
                                             "Psyduck",
                                             "Growlithe",
                                             "Arcanine",
                                             "Abra",
                                             "Alakazam",
                                             "Machop",
                                             "Gengar",
                                             "Onix",
                                             "Eevee",
                                             "Vaporeon",
                                             "Jolteon",
                                             "Flareon",
                                             "Snorlax",
                                             "Dragonite",
                                             "Mewtwo",
                                             "Mew",
                                             "Lugia",
                                             "Ho-Oh",
                                             "Celebi",
                                             "Umbreon",
                                             "Espeon",
                                             "Tyranitar",
                                             "Gardevoir",
                                             "Rayquaza",
                                             "Lucario",
                                             "Garchomp",
                                             "Darkrai",
                                             "Zoroark",
                                             "Greninja",
                                             "Sylveon",
                                             "Decidueye",
                                             "Mimikyu",
                                             "Zacian",
                                             "Zamazenta",
                                             "Eternatus",
                                             "Miraidon",
                                             "Koraidon",
                                             "Pineco",
                                             "Forretress",
                                             "Iono",
                                             "Arven",
                                             "Nemona",
                                             "Penny",
                                             "Professor's Research",
                                             "Boss's Orders"};
const std::array<const char*, 8> SUFFISSI = {"", "", "", " ex", " V", " VMAX", " GX", " VSTAR"};
const std::array<const char*, 24> PAROLE_SET = {"Scarlet",  "Violet", "Sword",   "Shield",  "Sun",       "Moon",
                                                "Evolving", "Skies",  "Fusion",  "Strike",  "Brilliant", "Stars",
                                                "Lost",     "Origin", "Silver",  "Tempest", "Paldea",    "Evolved",
                                                "Obsidian", "Flames", "Paradox", "Rift",    "Temporal",  "Forces"};
// Read with the same two indices as PAROLE_SET, so the two tables must keep the same length;
// scrivi draws the indices with a fixed bound of 24.
const std::array<const char*, 24> PAROLE_SET_IT = {
    "Scarlatto", "Violetto",   "Spada",     "Scudo",   "Sole",      "Luna",      "Evoluzioni", "Cieli",
    "Fusione",   "Colpo",      "Astri",     "Lucenti", "Origine",   "Perduta",   "Tempesta",   "Argentata",
    "Paldea",    "Evoluzioni", "Ossidiana", "Fiamme",  "Paradosso", "Fenditura", "Forze",      "Temporali"};
// INT must stay first: the expansion numbered 0, which gets the fixed id sv01 and the large card
// count, is the first one of the first region. The order also pairs each region with its count in
// ESPANSIONI_PER_REGIONE.
const std::array<const char*, 7> REGIONI = {"INT", "JP", "CN", "TW", "KR", "TH", "ID"};
// Expansions per region, 3,000 in all.
std::array<int, 7> ESPANSIONI_PER_REGIONE = {1200, 1000, 250, 200, 200, 100, 50};

// Replaces the global counts in place, so it has to run before scrivi reads any of them.
// CARTE_SET_GRANDE is left alone and keeps its size at every scale.
void imposta_scala(double k) {
  SCALA = k;
  N_ESPANSIONI = 0;
  // The total is summed from the rounded regions instead of being scaled by itself, because
  // rounding can make them differ. At scale 0.01 the regions give 12 + 10 + 3 + 2 + 2 + 1 + 1 =
  // 31, while 3000 alone would give 30.
  for (int& n : ESPANSIONI_PER_REGIONE) N_ESPANSIONI += (n = conta(n));
  for (int* n : {&N_CARTE, &N_PRODOTTI, &N_OFFERTE, &N_POSSESSI, &N_COLLEZIONI, &N_GRADATE, &N_IN_VENDITA, &N_ORDINI,
                 &N_APERTURE, &N_MOVIMENTI, &N_SENZA, &N_SENZA_IN_BLOCCO})
    *n = conta(*n);
}

// The number is padded to 12 digits, so the id has the 36 characters of a UUID and fits the buffer
// with its terminator. Collections are numbered from 1.
std::string id_collezione(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "c0000000-0000-4000-8000-%012d", i);
  return id;
}
const std::array<const char*, 8> TIPI_PRODOTTO = {"booster", "box",        "bundle", "etb",
                                                  "tin",     "collection", "deck",   "other"};
const std::array<const char*, 8> NOMI_PRODOTTO = {"Booster Pack",      "Booster Box",   "Booster Bundle",
                                                  "Elite Trainer Box", "Mini Tin",      "Premium Collection",
                                                  "Theme Deck",        "Build & Battle"};
// The repeated entry is a weight: a draw over the four positions gives PSA half of the time. VOTI
// does the same with 10, which takes two of its five places.
const std::array<const char*, 4> ENTI = {"PSA", "BGS", "CGC", "PSA"};
const std::array<const char*, 5> VOTI = {"10", "9.5", "9", "8", "10"};
const std::array<const char*, 3> VARIANTI = {"normal", "reverse", "holo"};
const std::array<const char*, 5> LINGUE = {"IT", "EN", "JP", "FR", "DE"};

// Pads with zeros to at least three digits: 7 becomes 007, while 1234 stays as it is.
std::string tre_cifre(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 3) s = "0" + s;
  return s;
}

// Takes three draws, in the order year, month, day. Years run from 1999 to 2025, and the day stops
// at 28 so that the date exists in every month.
std::string data_di(Caso& r) {
  const int anno = 1999 + r.sotto(27), mese = 1 + r.sotto(12), giorno = 1 + r.sotto(28);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", anno, mese, giorno);
  return buf;
}

// Kept in memory after its row is written, because n_carte is decided only once all the expansions
// exist, and cards and products then look up their set here.
struct Esp {
  std::string id, regione, nome_en, nome_it;
  int n_carte = 0;
};

// Binds SQL NULL when there is no value. The explicit NULL is needed because resetting a statement
// keeps its old bindings: a parameter left out would carry over the value of the previous row.
template <class T>
void bind_o_null(SQLite::Statement& s, int i, const std::optional<T>& v) {
  if (v)
    s.bind(i, *v);
  else
    s.bind(i);
}

void scrivi_bilancio(core::Db& db, Caso& r, const std::vector<std::string>& carte,
                     const std::vector<std::string>& prodotti);
void scrivi_cardtrader(core::Db& db);
void scrivi_abbinamenti(core::Db& db);

// Writes the whole store from one generator, parents before the rows that point to them. The
// vectors esp, carte and prodotti hold ids in insertion order, and that position is the link to
// the numeric ids used later: card i gets Cardmarket id 500000 + i. Statements are prepared once
// for each block, and each one is reset after exec because SQLite refuses new bindings on a
// statement that has not been reset.
void scrivi(core::Db& db) {
  Caso r(20250111);
  const std::string ts = "2025-01-11T06:00:00+00:00";
  const std::string oggi = "2025-01-11";

  // Series and expansions.
  std::vector<Esp> esp;
  {
    SQLite::Statement s(db, "INSERT INTO serie(id, nome, regione, ordine, updated_at) VALUES(?, ?, ?, ?, ?)");
    SQLite::Statement e(
        db,
        "INSERT INTO espansioni(id, serie_id, codice, nome_en, nome_it, regione, data_uscita, tot_carte,"
        " tot_stampate, logo_path, simbolo_path, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    SQLite::Statement m(db,
                        "INSERT INTO cm_expansions(id, nome, espansione_id, codice_img, n_prodotti, updated_at)"
                        " VALUES(?,?,?,?,?,?)");
    // Runs on across the regions, so expansion numbers are unique in the whole store: at scale 1
    // the INT ones are 0 to 1199 and the first JP one is jp-set1200.
    int n = 0;
    for (size_t reg = 0; reg < REGIONI.size(); ++reg) {
      const std::string regione = REGIONI[reg];
      std::string prefisso;
      if (regione != "INT") {
        // Lowers the region code with plain letter arithmetic, which holds only while the codes
        // are capital letters. INT gets no prefix.
        for (char c : regione) prefisso += static_cast<char>(c - 'A' + 'a');
        prefisso += "-";
      }
      for (int serie = 0; serie < 10; ++serie) {
        s.bind(1, prefisso + "s" + std::to_string(serie));
        s.bind(2, std::string("Serie ") + PAROLE_SET[static_cast<size_t>(serie) % PAROLE_SET.size()]);
        s.bind(3, regione);
        s.bind(4, serie + 1);
        s.bind(5, ts);
        s.exec();
        s.reset();
      }
      for (int i = 0; i < ESPANSIONI_PER_REGIONE[reg]; ++i, ++n) {
        Esp x;
        x.id = n == 0 ? std::string("sv01") : prefisso + "set" + std::to_string(n);
        x.regione = regione;
        // The two indices are kept so that the Italian name is built from the same positions as
        // the English one. The number n at the end makes each name unique even when both words
        // repeat.
        const size_t a = static_cast<size_t>(r.sotto(24)), b = static_cast<size_t>(r.sotto(24));
        x.nome_en = std::string(PAROLE_SET[a]) + " " + PAROLE_SET[b] + " " + std::to_string(n);
        if (regione == "INT")
          x.nome_it = std::string(PAROLE_SET_IT[a]) + " " + PAROLE_SET_IT[b] + " " + std::to_string(n);
        esp.push_back(x);
        e.bind(1, x.id);
        // Points to one of the ten series written just above for the same region, hence the shared
        // prefix.
        e.bind(2, prefisso + "s" + std::to_string(r.sotto(10)));
        e.bind(3, "S" + std::to_string(n));
        e.bind(4, x.nome_en);
        bind_o_null(e, 5, x.nome_it.empty() ? std::nullopt : std::optional<std::string>(x.nome_it));
        e.bind(6, regione);
        // The date is drawn only when it is not left out, so the expansions without one (about 2
        // in 100) also use fewer draws.
        bind_o_null(e, 7, r.probabile(2) ? std::nullopt : std::optional<std::string>(data_di(r)));
        e.bind(8);  // counts filled below
        e.bind(9);
        e.bind(10, "https://assets.tcgdex.net/en/s/" + x.id + "/logo");
        e.bind(11, "https://assets.tcgdex.net/en/s/" + x.id + "/symbol");
        e.bind(12, ts);
        e.exec();
        e.reset();
        // scrivi_abbinamenti rebuilds this id as 1000 + n from the row order of espansioni, so the
        // two formulas must change together. The product count starts at 0 and is filled in there
        // at the end.
        m.bind(1, 1000 + n);
        m.bind(2, x.nome_en);
        m.bind(3, x.id);
        m.bind(4, "S" + std::to_string(n));
        m.bind(5, 0);
        m.bind(6, ts);
        m.exec();
        m.reset();
      }
    }
  }

  // Cards: the first expansion gets exactly CARTE_SET_GRANDE, the rest share the remainder.
  esp[0].n_carte = CARTE_SET_GRANDE;
  {
    int resto = N_CARTE - CARTE_SET_GRANDE;
    const int altre = N_ESPANSIONI - 1;
    for (int i = 1; i <= altre; ++i) {
      const int quota = resto / (altre - i + 1);
      // Each expansion gets the average of what is left, give or take 10, and never less than one
      // card. At scale 1 the first step has 99750 cards for 2999 expansions: the quota is 33 and
      // the result lies between 23 and 43. The last expansion takes the whole remainder, so the
      // total comes out at N_CARTE.
      const int n = i == altre ? resto : std::max(1, quota + r.sotto(21) - 10);
      esp[static_cast<size_t>(i)].n_carte = n;
      resto -= n;
    }
  }
  std::vector<std::string> carte;
  carte.reserve(N_CARTE);
  {
    SQLite::Statement c(db,
                        "INSERT INTO carte(id, espansione_id, numero, numero_ord, nome_en, nome_it, rarita, categoria,"
                        " varianti, regione, img_url, img_url_alt, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    SQLite::Statement t(db, "UPDATE espansioni SET tot_carte = ?, tot_stampate = ? WHERE id = ?");
    for (const auto& x : esp) {
      for (int k = 1; k <= x.n_carte; ++k) {
        const std::string numero = tre_cifre(k);
        const std::string id = x.id + "-" + numero;
        const size_t p = static_cast<size_t>(r.sotto(static_cast<int>(POKEMON.size())));
        const std::string nome = std::string(POKEMON[p]) + (p < 56 ? SUFFISSI[static_cast<size_t>(r.sotto(8))] : "");
        carte.push_back(id);
        c.bind(1, id);
        c.bind(2, x.id);
        c.bind(3, numero);
        c.bind(4, k);
        c.bind(5, nome);
        // The percentage is drawn only for INT cards, because && stops at the first false. Where
        // present, the Italian name is the English one.
        bind_o_null(c, 6, x.regione == "INT" && r.probabile(80) ? std::optional<std::string>(nome) : std::nullopt);
        c.bind(7, r.probabile(10) ? "Rare Holo" : "Common");
        c.bind(8, p >= 54 ? "Trainer" : "Pokemon");
        c.bind(9, "{\"normal\": 1, \"reverse\": 1, \"holo\": 0}");
        c.bind(10, x.regione);
        c.bind(11, "https://assets.tcgdex.net/en/s/" + x.id + "/" + numero + "/high.webp");
        c.bind(12, "https://www.cardtrader.com/uploads/" + id + ".jpg");
        c.bind(13, ts);
        c.exec();
        c.reset();
      }
      t.bind(1, x.n_carte);
      // The printed total is a tenth above the number of cards, rounded down: 250 cards give 275.
      t.bind(2, x.n_carte + x.n_carte / 10);
      t.bind(3, x.id);
      t.exec();
      t.reset();
    }
  }

  std::vector<std::string> prodotti;
  {
    SQLite::Statement s(db,
                        "INSERT INTO prodotti(id, espansione_id, nome_en, nome_it, tipo, lingua, img_url, img_url_alt,"
                        " updated_at) VALUES(?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < N_PRODOTTI; ++i) {
      const auto& x = esp[static_cast<size_t>(r.sotto(N_ESPANSIONI))];
      const size_t t = static_cast<size_t>(r.sotto(8));
      // scrivi_cardtrader cuts off the three-character prefix and uses the rest as a blueprint
      // number, so what follows it must stay numeric.
      const std::string id = "ct-" + std::to_string(100000 + i);
      prodotti.push_back(id);
      s.bind(1, id);
      bind_o_null(s, 2, r.probabile(5) ? std::nullopt : std::optional<std::string>(x.id));
      s.bind(3, x.nome_en + " " + NOMI_PRODOTTO[t]);
      s.bind(4);
      s.bind(5, TIPI_PRODOTTO[t]);
      s.bind(6, x.regione == "INT" ? "en" : "jp");
      s.bind(7);
      s.bind(8, "https://www.cardtrader.com/uploads/" + id + ".jpg");
      s.bind(9, ts);
      s.exec();
      s.reset();
    }
  }

  // The newest Cardmarket and CardTrader row of each object (a few objects have no price).
  {
    SQLite::Statement cm(
        db,
        "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, low, trend, avg7, avg30,"
        " low_reverse, trend_reverse, low_holo, trend_holo) VALUES(?,?,'cardmarket',?,?,?,?,?,?,?,?,?)");
    SQLite::Statement ct(db,
                         "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, low, low_reverse, low_holo,"
                         " n_offerte) VALUES(?,?,'cardtrader',?,?,?,?,?)");
    SQLite::Statement ex(db,
                         "INSERT INTO id_esterni(oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at)"
                         " VALUES(?,?,?,?,'auto',?)");
    // Writes the price rows and the Cardmarket id of one object. The two sources are drawn apart,
    // so an object can have both prices, one or none. n is the position over cards and products
    // together and must be unique, since the external id is built from it.
    const auto prezzi = [&](const char* tipo, const std::string& id, double massimo, int n) {
      if (!r.probabile(3)) {
        const double trend = r.prezzo(0.02, massimo);
        cm.bind(1, tipo);
        cm.bind(2, id);
        cm.bind(3, oggi);
        // The other Cardmarket figures are fixed multiples of the trend, which keeps them
        // consistent with each other. A trend of 10 gives low 8, 7-day average 10.20, 30-day
        // average 9.80, and, where present, reverse 11 and 13, holo 15 and 17.
        cm.bind(4, core::numeri::round2(trend * 0.8));
        cm.bind(5, trend);
        cm.bind(6, core::numeri::round2(trend * 1.02));
        cm.bind(7, core::numeri::round2(trend * 0.98));
        const bool rev = r.probabile(40), holo = r.probabile(15);
        bind_o_null(cm, 8, rev ? std::optional<double>(core::numeri::round2(trend * 1.1)) : std::nullopt);
        bind_o_null(cm, 9, rev ? std::optional<double>(core::numeri::round2(trend * 1.3)) : std::nullopt);
        bind_o_null(cm, 10, holo ? std::optional<double>(core::numeri::round2(trend * 1.5)) : std::nullopt);
        bind_o_null(cm, 11, holo ? std::optional<double>(core::numeri::round2(trend * 1.7)) : std::nullopt);
        cm.exec();
        cm.reset();
      }
      if (!r.probabile(20)) {
        ct.bind(1, tipo);
        ct.bind(2, id);
        ct.bind(3, oggi);
        ct.bind(4, r.prezzo(0.05, massimo));
        ct.bind(5);
        ct.bind(6);
        ct.bind(7, 1 + r.sotto(60));
        ct.exec();
        ct.reset();
      }
      // The external id is written even for an object that got no price; scrivi_abbinamenti later
      // removes it from the cards left without a match.
      ex.bind(1, tipo);
      ex.bind(2, id);
      ex.bind(3, "cardmarket");
      ex.bind(4, std::to_string(500000 + n));
      ex.bind(5, ts);
      ex.exec();
      ex.reset();
    };
    for (size_t i = 0; i < carte.size(); ++i) prezzi("carta", carte[i], 80.0, static_cast<int>(i));
    // Products go on after the cards: at scale 1 the first product has position 100000 and so the
    // Cardmarket id 600000.
    for (size_t i = 0; i < prodotti.size(); ++i) prezzi("prodotto", prodotti[i], 400.0, static_cast<int>(N_CARTE + i));
  }

  // Graded offers on 10,000 cards, five each on average.
  std::vector<size_t> gradate;
  {
    SQLite::Statement o(db,
                        "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno,"
                        " paese, data) VALUES('carta', ?, ?, ?, ?, 'cardtrader', ?, 'IT', ?)");
    // Positions in carte, not ids. The same card can be drawn more than once and then receives
    // more offers. The graded copies below are drawn from this list too, so that they fall on
    // cards that offers are drawn for.
    for (int i = 0; i < N_GRADATE; ++i) gradate.push_back(static_cast<size_t>(r.sotto(N_CARTE)));
    for (int i = 0; i < N_OFFERTE; ++i) {
      o.bind(1, carte[gradate[static_cast<size_t>(r.sotto(N_GRADATE))]]);
      o.bind(2, ENTI[static_cast<size_t>(r.sotto(4))]);
      o.bind(3, VOTI[static_cast<size_t>(r.sotto(5))]);
      o.bind(4, r.prezzo(20.0, 2000.0));
      o.bind(5, std::to_string(900000 + i));
      o.bind(6, oggi);
      o.exec();
      o.reset();
    }
  }

  // The collector: five collections, 20,000 copy rows, a third graded or with a personal value.
  {
    SQLite::Statement c(db, "INSERT INTO collezioni(id, nome, ordine, created_at, updated_at) VALUES(?, ?, ?, ?, ?)");
    for (int i = 0; i < N_COLLEZIONI; ++i) {
      c.bind(1, id_collezione(i + 1));
      c.bind(2, "Collezione " + std::to_string(i + 1));
      c.bind(3, i + 1);
      c.bind(4, ts);
      c.bind(5, ts);
      c.exec();
      c.reset();
    }
    SQLite::Statement p(
        db,
        "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, lingua,"
        " variante, graded, prezzo_pagato, origine, stato, valore_fonte, valore_personale, created_at,"
        " updated_at, deleted_at) VALUES(?,?,?,?,?,?,?,?,?,?,'acquisto',?,?,?,?,?,?)");
    for (int i = 0; i < N_POSSESSI; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "b0000000-0000-4000-8000-%012d", i);
      const bool prodotto = r.probabile(10);
      // A third of the rows are graded (most) or carry a personal value.
      const bool speciale = r.sotto(3) == 0;
      // Only cards can be graded. A special row that is not graded, which includes every special
      // product, carries a personal value instead, so the two cases exclude each other.
      const bool graded = !prodotto && speciale && r.probabile(70);
      const bool personale = speciale && !graded;
      std::string oggetto;
      if (prodotto)
        oggetto = prodotti[static_cast<size_t>(r.sotto(N_PRODOTTI))];
      else if (graded)
        oggetto = carte[gradate[static_cast<size_t>(r.sotto(N_GRADATE))]];
      else
        oggetto = carte[static_cast<size_t>(r.sotto(N_CARTE))];
      const bool venduto = r.probabile(3);
      p.bind(1, id);
      p.bind(2, id_collezione(1 + r.sotto(N_COLLEZIONI)));
      p.bind(3, prodotto ? "prodotto" : "carta");
      p.bind(4, oggetto);
      // A sold row keeps its place with quantity 0. The later steps that put copies on sale or
      // reuse them for the ledger ask for the state posseduto, and so pass it by.
      p.bind(5, venduto ? 0 : 1 + r.sotto(3));
      bind_o_null(p, 6, prodotto ? std::nullopt : std::optional<std::string>("NM"));
      p.bind(7, LINGUE[static_cast<size_t>(r.sotto(5))]);
      p.bind(8, prodotto ? "normal" : VARIANTI[static_cast<size_t>(r.sotto(3))]);
      bind_o_null(p, 9,
                  graded ? std::optional<std::string>(std::string(ENTI[static_cast<size_t>(r.sotto(4))]) + " " +
                                                      VOTI[static_cast<size_t>(r.sotto(5))])
                         : std::nullopt);
      bind_o_null(p, 10, r.probabile(80) ? std::optional<double>(r.prezzo(0.1, 200.0)) : std::nullopt);
      p.bind(11, venduto ? "venduto" : "posseduto");
      // The source names where the value comes from: personale for the personal ones, offerta for
      // about a tenth of the graded ones, and NULL for the rest. The amount bound next is filled
      // for every graded row as well, whatever its source.
      bind_o_null(p, 12,
                  personale ? std::optional<std::string>("personale")
                            : (graded && r.probabile(10) ? std::optional<std::string>("offerta") : std::nullopt));
      bind_o_null(p, 13, personale || graded ? std::optional<double>(r.prezzo(1.0, 500.0)) : std::nullopt);
      p.bind(14, ts);
      p.bind(15, ts);
      bind_o_null(p, 16, r.probabile(1) ? std::optional<std::string>(ts) : std::nullopt);
      p.exec();
      p.reset();
    }
    // 2,000 held copies on sale, spread over the rows: a third at an own price, one in eight listed.
    db.exec(
        "UPDATE possessi SET in_vendita = 1,"
        " prezzo_vendita = CASE WHEN rowid % 3 = 0 THEN round(1 + (rowid % 4000) / 10.0, 2) END,"
        " ct_product_id = CASE WHEN rowid % 8 = 0 THEN 800000 + rowid END"
        " WHERE id IN (SELECT id FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'"
        " ORDER BY (rowid * 7919) % 20011 LIMIT " +
        std::to_string(N_IN_VENDITA) + ")");
    // Half of the first expansion's cards held, one plain copy each (the badges of its grid).
    for (int k = 0; k < CARTE_SET_GRANDE; k += 2) {
      // These ids start with b1 where the rows above start with b0, so the two series cannot meet.
      // k goes up by 2 from 0 to 248, which makes 125 copies.
      char id[40];
      std::snprintf(id, sizeof id, "b1000000-0000-4000-8000-%012d", k);
      p.bind(1, id);
      // The same text that id_collezione(1) returns, so these copies land in the first collection.
      p.bind(2, "c0000000-0000-4000-8000-000000000001");
      p.bind(3, "carta");
      p.bind(4, carte[static_cast<size_t>(k)]);
      p.bind(5, 1);
      p.bind(6, "NM");
      p.bind(7, "IT");
      p.bind(8, "normal");
      // A bind without a value sets NULL. It cannot be dropped, since the statement still holds
      // the grade of the last row written by the loop above.
      p.bind(9);
      p.bind(10);
      p.bind(11, "posseduto");
      p.bind(12);
      p.bind(13);
      p.bind(14, ts);
      p.bind(15, ts);
      p.bind(16);
      p.exec();
      p.reset();
    }
  }
  // The three steps depend on what is already stored: the ledger reuses held copies, the
  // CardTrader step reads sets, cards and products, and the matching step deletes external ids
  // written above. Only the ledger goes on drawing from r.
  scrivi_bilancio(db, r, carte, prodotti);
  scrivi_cardtrader(db);
  scrivi_abbinamenti(db);
}

// The ledger: 2,000 purchase orders holding 10,000 lines (each booked), 200 openings of sealed
// products with the cards they gave, and 5,000 other movements, over three years. Order lines and
// found cards are copy rows already in the store, so the collection keeps its 20,000 rows.
void scrivi_bilancio(core::Db& db, Caso& r, const std::vector<std::string>& /*carte*/,
                     const std::vector<std::string>& prodotti) {
  const std::string ts = "2025-01-11T06:00:00+00:00";
  const auto giorno = [&r] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2022 + r.sotto(3), 1 + r.sotto(12), 1 + r.sotto(28));
    return std::string(buf);
  };
  // The 9000 group keeps these ids apart from the 8000 ones of copies and collections. The first
  // letter tells the kinds apart: a for orders, d for sealed copies, e for movements.
  const auto uuid = [](char tipo, int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%c0000000-0000-4000-9000-%012d", tipo, n);
    return std::string(buf);
  };
  SQLite::Statement a(db,
                      "INSERT INTO acquisti(id, data, venditore, canale, totale, spedizione, tracking, corriere, stato,"
                      " created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  SQLite::Statement p(
      db,
      "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, lingua,"
      " variante, prezzo_pagato, data_acquisto, origine, da_possesso_id, apertura_id, acquisto_id,"
      " costo_stimato, stato, created_at, updated_at) VALUES(?,?,?,?,?,?,'IT','normal',?,?,?,?,?,?,?,?,?,?)");
  SQLite::Statement m(db,
                      "INSERT INTO movimenti(id, data, tipo, importo, descrizione, controparte, possesso_id, quantita,"
                      " acquisto_id, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  // Books one ledger row. The sign is the caller's job: money spent is passed as a negative
  // amount, money received as a positive one.
  const auto movimento = [&](const std::string& id, const std::string& data, const char* tipo, double importo,
                             const char* descr, const std::optional<std::string>& controparte,
                             const std::optional<std::string>& possesso, std::optional<int64_t> quantita,
                             const std::optional<std::string>& acquisto) {
    m.bind(1, id);
    m.bind(2, data);
    m.bind(3, tipo);
    m.bind(4, importo);
    m.bind(5, descr);
    bind_o_null(m, 6, controparte);
    bind_o_null(m, 7, possesso);
    bind_o_null(m, 8, quantita);
    bind_o_null(m, 9, acquisto);
    m.bind(10, ts);
    m.bind(11, ts);
    m.exec();
    m.reset();
  };
  // Inserts a new copy row, which here is used for the opened sealed products only. Order lines
  // and found cards go through riusa instead and add no row.
  const auto copia = [&](const std::string& id, const char* tipo, const std::string& oggetto, int64_t quantita,
                         std::optional<double> prezzo, const std::optional<std::string>& data, const char* origine,
                         const std::optional<std::string>& da, const std::optional<std::string>& apertura,
                         const std::optional<std::string>& acquisto, const char* stato) {
    p.bind(1, id);
    p.bind(2, id_collezione(1 + r.sotto(N_COLLEZIONI)));
    p.bind(3, tipo);
    p.bind(4, oggetto);
    p.bind(5, static_cast<int64_t>(quantita));
    bind_o_null(p, 6, std::string(tipo) == "carta" ? std::optional<std::string>("NM") : std::nullopt);
    bind_o_null(p, 7, prezzo);
    bind_o_null(p, 8, data);
    p.bind(9, origine);
    bind_o_null(p, 10, da);
    bind_o_null(p, 11, apertura);
    bind_o_null(p, 12, acquisto);
    p.bind(13, r.probabile(5) ? 1 : 0);
    p.bind(14, stato);
    p.bind(15, ts);
    p.bind(16, ts);
    p.exec();
    p.reset();
  };
  // Read once, before any row is changed, and in insertion order, so the rows that riusa hands out
  // are the same on every run.
  std::vector<std::string> esistenti;
  {
    SQLite::Statement q(db, "SELECT id FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto' ORDER BY rowid");
    while (q.executeStep()) esistenti.push_back(q.getColumn(0).getString());
  }
  std::size_t prossima = 0;
  SQLite::Statement u(db,
                      "UPDATE possessi SET quantita = ?, prezzo_pagato = ?, data_acquisto = ?, origine = ?,"
                      " da_possesso_id = ?, apertura_id = ?, acquisto_id = ? WHERE id = ?");
  // The next copy row of the store, made a line of an order or a card found in an opening.
  const auto riusa = [&](int64_t quantita, double prezzo, const std::optional<std::string>& data, const char* origine,
                         const std::optional<std::string>& da, const std::optional<std::string>& apertura,
                         const std::optional<std::string>& acquisto) {
    // Each held row is used at most once, because prossima only moves forward. At scale 1 the need
    // is 2000 * 5 order lines plus at most 200 * 22 found cards, 14400 rows in all; at() throws if
    // the list runs out.
    const std::string id = esistenti.at(prossima++);
    u.bind(1, static_cast<int64_t>(quantita));
    u.bind(2, prezzo);
    bind_o_null(u, 3, data);
    u.bind(4, origine);
    bind_o_null(u, 5, da);
    bind_o_null(u, 6, apertura);
    bind_o_null(u, 7, acquisto);
    u.bind(8, id);
    u.exec();
    u.reset();
    return id;
  };
  const std::array<const char*, 6> canali = {"cardmarket", "cardtrader", "ebay", "negozio", "privato", "altro"};
  const std::array<const char*, 4> stati = {"ordinato", "spedito", "consegnato", "problema"};
  int n_possesso = 0, n_movimento = 0;
  for (int o = 0; o < N_ORDINI; ++o) {
    const std::string aid = uuid('a', o), data = giorno();
    const std::string venditore = "venditore_" + std::to_string(r.sotto(300));
    const double spedizione = r.probabile(70) ? r.prezzo(1.0, 12.0) : 0.0;
    double totale = 0;
    for (int l = 0; l < 5; ++l) {
      const int64_t q = 1 + r.sotto(3);
      const double prezzo = r.prezzo(0.1, 60.0);
      const std::string pid = riusa(q, prezzo, data, "acquisto", std::nullopt, std::nullopt, aid);
      // The copy keeps the unit price while the movement books the whole line, rounded and
      // negative: 2 copies at 10.25 give -20.50. Copy, movement and order share the same date, and
      // both rows carry the order's id.
      movimento(uuid('e', n_movimento++), data, "acquisto", -core::numeri::round2(prezzo * double(q)), "Acquisto",
                venditore, pid, q, aid);
      totale += prezzo * double(q);
    }
    // An order with free shipping gets no shipping movement. Otherwise the cost is booked on its
    // own, with no copy attached, and stays out of the order's total.
    if (spedizione != 0)
      movimento(uuid('e', n_movimento++), data, "spesa", -spedizione, "Spedizione", venditore, std::nullopt,
                std::nullopt, aid);
    const bool tracciato = r.probabile(60);
    a.bind(1, aid);
    a.bind(2, data);
    a.bind(3, venditore);
    a.bind(4, canali[static_cast<size_t>(r.sotto(6))]);
    // Rounded once at the end, after summing the unrounded lines.
    a.bind(5, core::numeri::round2(totale));
    a.bind(6, spedizione);
    bind_o_null(a, 7,
                tracciato ? std::optional<std::string>("RR" + std::to_string(100000000 + o) + "IT") : std::nullopt);
    bind_o_null(a, 8, tracciato ? std::optional<std::string>("poste") : std::nullopt);
    a.bind(9, stati[static_cast<size_t>(r.sotto(4))]);
    a.bind(10, ts);
    a.bind(11, ts);
    a.exec();
    a.reset();
  }
  for (int i = 0; i < N_APERTURE; ++i) {
    // The id of the opening movement is reserved before the purchase movement takes the next
    // number, because the found cards below must point to it. The counter is shared by all the
    // loops, which keeps movement ids unique.
    const std::string sigillato = uuid('d', n_possesso++), data = giorno(), apertura = uuid('e', n_movimento++);
    const double prezzo = r.prezzo(4.0, 150.0);
    // An opened product stays in the store with quantity 0 and state aperto, so that the found
    // cards can name it as their origin. It also keeps its price, while the cards found in it are
    // set to a cost of 0.
    copia(sigillato, "prodotto", prodotti[static_cast<size_t>(r.sotto(N_PRODOTTI))], 0, prezzo, data, "acquisto",
          std::nullopt, std::nullopt, std::nullopt, "aperto");
    movimento(uuid('e', n_movimento++), data, "acquisto", -prezzo, "Acquisto", std::nullopt, sigillato, 1,
              std::nullopt);
    movimento(apertura, data, "apertura", 0, "Apertura sigillato", std::nullopt, sigillato, 1, std::nullopt);
    const int trovate = 3 + r.sotto(20);
    for (int k = 0; k < trovate; ++k)
      riusa(1 + r.sotto(2), 0.0, std::nullopt, "sbustato", sigillato, apertura, std::nullopt);
  }
  // Each type with the sign of its amount: a drawn price of 12.50 is booked as -12.50 for spesa
  // and as 12.50 for the other three.
  const std::array<std::pair<const char*, int>, 4> altri = {
      {{"spesa", -1}, {"vendita", 1}, {"budget", 1}, {"altro", 1}}};
  for (int i = 0; i < N_MOVIMENTI; ++i) {
    const auto& [tipo, segno] = altri[static_cast<size_t>(r.sotto(4))];
    movimento(uuid('e', n_movimento++), giorno(), tipo, segno * r.prezzo(0.5, 80.0),
              std::string(tipo) == "budget" ? "Budget" : "Movimento", std::nullopt, std::nullopt, std::nullopt,
              std::nullopt);
  }
}

// CardTrader's catalogue as the nightly staging leaves it: one expansion per set, already linked,
// one single-card blueprint per card (a fifth under another number or another name), and one
// sealed blueprint per product, whose "ct-" id is the product's. Read back from the rows above
// with a generator of its own, so the rows before it stay as they were.
void scrivi_cardtrader(core::Db& db) {
  Caso r(20250112);
  const std::string ts = "2025-01-11T06:00:00+00:00";
  // The id of the one expansion that is linked to no set. At scale 1 the linked ones take 10000 to
  // 12999 and stay clear of it.
  constexpr long long SENZA_SET = 99999;
  struct EspCT {
    long long id;
    std::string code, name;
  };
  std::map<std::string, EspCT> espansione_di;  // by the set it is linked to
  {
    SQLite::Statement q(db, "SELECT id, codice, nome_en FROM espansioni ORDER BY rowid");
    SQLite::Statement e(db,
                        "INSERT INTO ct_expansions(id, code, name, espansione_id, variante, conferma, updated_at)"
                        " VALUES(?, ?, ?, ?, NULL, ?, ?)");
    long long n = 10000;
    const auto scrivi_esp = [&](long long id, const std::string& codice, const std::string& nome,
                                const std::optional<std::string>& set) {
      e.bind(1, static_cast<int64_t>(id));
      e.bind(2, codice);
      e.bind(3, nome);
      bind_o_null(e, 4, set);
      bind_o_null(e, 5, set ? std::optional<std::string>("auto") : std::nullopt);
      e.bind(6, ts);
      e.exec();
      e.reset();
    };
    while (q.executeStep()) {
      const std::string set = q.getColumn(0).getString(), nome = q.getColumn(2).getString();
      std::string codice;
      for (char c : q.getColumn(1).getString())
        codice += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      scrivi_esp(n, codice, nome, set);
      espansione_di[set] = {n++, codice, nome};
    }
    scrivi_esp(SENZA_SET, "pcx", "Pokémon Center Exclusives", std::nullopt);
    // Stored under the key that coalesce yields for a product with no expansion, so the lookup for
    // sealed blueprints finds an entry for those products too.
    espansione_di[""] = {SENZA_SET, "pcx", "Pokémon Center Exclusives"};
  }
  SQLite::Statement b(db,
                      "INSERT INTO ct_blueprints(id, expansion_id, expansion_code, expansion_name, category_id,"
                      " category_name, name, version, image_url, collector_number, rarity, lingua, card_market_ids,"
                      " tcg_player_id, raw, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, NULL, ?, ?)");
  // Writes one blueprint, with the same facts in the columns and again in the raw JSON. Number and
  // rarity are missing for sealed products.
  const auto blueprint = [&](long long id, const EspCT& esp, int categoria, const std::string& nome_categoria,
                             const std::string& nome, const std::optional<std::string>& numero,
                             const std::optional<std::string>& rarita, const std::string& lingua,
                             const std::string& cardmarket) {
    const std::string testo_id = std::to_string(id);
    b.bind(1, static_cast<int64_t>(id));
    b.bind(2, static_cast<int64_t>(esp.id));
    b.bind(3, esp.code);
    b.bind(4, esp.name);
    b.bind(5, categoria);
    b.bind(6, nome_categoria);
    b.bind(7, nome);
    b.bind(8, "https://www.cardtrader.com/uploads/blueprints/image/" + testo_id + "/show.jpg");
    bind_o_null(b, 9, numero);
    bind_o_null(b, 10, rarita);
    b.bind(11, lingua);
    b.bind(12, "[" + cardmarket + "]");
    // The JSON is joined by hand without escaping, which works because no generated name contains
    // a double quote or a backslash. Names added to the tables must respect that.
    b.bind(13, "{\"id\":" + testo_id + ",\"name\":\"" + nome + "\",\"category_id\":" + std::to_string(categoria) +
                   ",\"expansion_id\":" + std::to_string(esp.id) + ",\"card_market_ids\":[" + cardmarket + "]}");
    b.bind(14, ts);
    b.exec();
    b.reset();
  };
  {
    SQLite::Statement q(db,
                        "SELECT c.espansione_id, c.numero, c.nome_en, c.rarita, c.regione, e.tot_carte FROM carte c"
                        " JOIN espansioni e ON e.id = c.espansione_id ORDER BY c.rowid");
    // Counts the cards in insertion order, so i is the same position that scrivi used: blueprint
    // 1000000 + i names Cardmarket id 500000 + i, the external id of that very card.
    long long i = 0;
    while (q.executeStep()) {
      const std::string set = q.getColumn(0).getString(), regione = q.getColumn(4).getString();
      std::string numero = q.getColumn(1).getString(), nome = q.getColumn(2).getString();
      const int tot = q.getColumn(5).getInt();
      // A fifth of the blueprints are made to disagree with their card. Half of these get a number
      // beyond the end of the set, so it belongs to no card there: in a set of 33 cards, 034 to
      // 083. The other half get a name drawn again from the table, without a suffix.
      if (r.probabile(20)) {
        if (r.probabile(50))
          numero = tre_cifre(tot + 1 + r.sotto(50));
        else
          nome = POKEMON[static_cast<size_t>(r.sotto(static_cast<int>(POKEMON.size())))];
      }
      blueprint(1000000 + i, espansione_di.at(set), 73, "Pokémon Singles", nome, numero + "/" + tre_cifre(tot),
                q.getColumn(3).getString(), regione == "INT" ? "en" : "jp", std::to_string(500000 + i));
      ++i;
    }
    const long long n_carte = i;
    SQLite::Statement p(db,
                        "SELECT id, coalesce(espansione_id, ''), nome_en, tipo, lingua FROM prodotti"
                        " WHERE id LIKE 'ct-%' ORDER BY rowid");
    // Needs an entry for each value of TIPI_PRODOTTO, as the lookup below throws on an unknown
    // type.
    const std::map<std::string, std::pair<int, std::string>> categoria = {
        {"booster", {80, "Booster Packs"}},   {"box", {81, "Booster Boxes"}}, {"bundle", {82, "Booster Bundles"}},
        {"etb", {83, "Elite Trainer Boxes"}}, {"tin", {84, "Tins"}},          {"collection", {85, "Collections"}},
        {"deck", {86, "Theme Decks"}},        {"other", {87, "Accessories"}}};
    long long k = 0;
    while (p.executeStep()) {
      const auto& [id_cat, nome_cat] = categoria.at(p.getColumn(3).getString());
      // The product ct-100000 gives blueprint 100000, far from the card blueprints that start at
      // 1000000. The Cardmarket id goes on after the last card, as it does in scrivi.
      blueprint(std::stoll(p.getColumn(0).getString().substr(3)), espansione_di.at(p.getColumn(1).getString()), id_cat,
                nome_cat, p.getColumn(2).getString(), std::nullopt, std::nullopt, p.getColumn(4).getString(),
                std::to_string(500000 + n_carte + k++));
    }
  }
}

// The night's matches as the matching panel finds them. Cardmarket stages one single per card,
// its id the card's Cardmarket id, in the Cardmarket expansion of the card's set, and one product
// per sealed one. N_SENZA cards hold nothing on either site: whole expansions (an Asian edition
// more often than a western one) and then single cards here and there; their single and their
// blueprint stay in the expansion's pools, the single often under another form of the name, and
// nearly every name is also some other set's. The other cards hold their own blueprint in ct_map.
// The CardTrader ids that the matching also writes are left out: the panel reads the links, and
// the package benchmarks keep their size. Read back with a generator of its own, as above.
void scrivi_abbinamenti(core::Db& db) {
  Caso r(20250113);
  const std::string ts = "2025-01-11T06:00:00+00:00";
  // Expansion n has Cardmarket expansion 1000 + n; card i has Cardmarket id 500000 + i and blueprint 1000000 + i.
  std::map<std::string, int> indice_esp;
  std::vector<bool> occidentale;
  {
    SQLite::Statement q(db, "SELECT id, regione FROM espansioni ORDER BY rowid");
    while (q.executeStep()) {
      // The index is the row's position, which is the number n that scrivi gave the expansion;
      // reading in any order but that of insertion would break the link with the Cardmarket
      // expansion ids.
      indice_esp[q.getColumn(0).getString()] = static_cast<int>(occidentale.size());
      occidentale.push_back(q.getColumn(1).getString() == "INT");
    }
  }
  struct Carta {
    std::string id, nome;
    int esp;
  };
  std::vector<Carta> carte;
  // For each expansion the positions of its cards, so that a whole set can be marked in one go.
  std::vector<std::vector<size_t>> carte_di(occidentale.size());
  {
    SQLite::Statement q(db, "SELECT id, nome_en, espansione_id FROM carte ORDER BY rowid");
    while (q.executeStep()) {
      const int e = indice_esp.at(q.getColumn(2).getString());
      carte_di[static_cast<size_t>(e)].push_back(carte.size());
      carte.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), e});
    }
  }

  std::vector<bool> senza(carte.size(), false);
  int n_senza = 0;
  for (size_t e = 1; e < carte_di.size(); ++e) {  // the first expansion keeps its matches
    // Western sets lose their matches as a block 8 times in 100, the others 25 times in 100.
    if (!r.probabile(occidentale[e] ? 8 : 25)) continue;
    // A set that would pass the ceiling is skipped rather than cut, so a block is always a whole
    // expansion. The loop goes on, since a smaller set may still fit.
    if (n_senza + static_cast<int>(carte_di[e].size()) > N_SENZA_IN_BLOCCO) continue;
    for (size_t i : carte_di[e]) senza[i] = true;
    n_senza += static_cast<int>(carte_di[e].size());
  }
  // Fills up to exactly N_SENZA with single cards. A card already marked is drawn again and not
  // counted, so the loop ends only if N_SENZA is not above the number of cards.
  while (n_senza < N_SENZA) {
    const auto i = static_cast<size_t>(r.sotto(static_cast<int>(carte.size())));
    if (senza[i]) continue;
    senza[i] = true;
    ++n_senza;
  }

  SQLite::Statement p(db,
                      "INSERT INTO cm_products(id, nome, id_expansion, categoria, metacard, singolo, updated_at)"
                      " VALUES(?, ?, ?, ?, ?, ?, ?)");
  const auto prodotto = [&](long long id, const std::string& nome, std::optional<int64_t> esp, int categoria,
                            std::optional<int64_t> metacard, bool singolo) {
    p.bind(1, static_cast<int64_t>(id));
    p.bind(2, nome);
    bind_o_null(p, 3, esp);
    p.bind(4, categoria);
    bind_o_null(p, 5, metacard);
    p.bind(6, singolo ? 1 : 0);
    p.bind(7, ts);
    p.exec();
    p.reset();
  };
  SQLite::Statement via(
      db, "DELETE FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND fonte = 'cardmarket'");
  SQLite::Statement m(db,
                      "INSERT INTO ct_map(blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at)"
                      " VALUES(?, 'carta', ?, 'normal', 'auto', ?)");
  for (size_t i = 0; i < carte.size(); ++i) {
    const Carta& c = carte[i];
    std::string nome = c.nome;
    if (senza[i]) {
      // Why the name did not match: Cardmarket's version mark, a slip of the pen, or left as it is.
      const int forma = r.sotto(10);
      // Draws 0 to 3 add a version mark, as in Pikachu (V.2). Draws 4 to 6 drop one letter, never
      // the first or the last, and only from names longer than four characters: removing position
      // 3 turns Pikachu into Pikchu. Everything else keeps its name. The names are plain ASCII, so
      // removing one byte removes one letter.
      if (forma < 4)
        nome += " (V." + std::to_string(1 + r.sotto(3)) + ")";
      else if (forma < 7 && nome.size() > 4)
        nome.erase(static_cast<size_t>(1 + r.sotto(static_cast<int>(nome.size()) - 2)), 1);
    }
    // Every card gets its Cardmarket single, matched or not. The metacard is shared by two
    // neighbouring cards, since the division drops the remainder: cards 0 and 1 both have 200000,
    // cards 2 and 3 have 200001.
    prodotto(500000 + static_cast<long long>(i), nome, 1000 + c.esp, 51, 200000 + static_cast<int64_t>(i) / 2, true);
    // Keeps the two sites in step: an unmatched card loses the external id that scrivi gave it and
    // gets no row in ct_map, while a matched one keeps the id and is linked to its own blueprint.
    if (senza[i]) {
      via.bind(1, c.id);
      via.exec();
      via.reset();
    } else {
      m.bind(1, static_cast<int64_t>(1000000 + i));
      m.bind(2, c.id);
      m.bind(3, ts);
      m.exec();
      m.reset();
    }
  }
  {
    SQLite::Statement q(db, "SELECT coalesce(espansione_id, ''), nome_en FROM prodotti ORDER BY rowid");
    long long k = 0;
    while (q.executeStep()) {
      // A product without an expansion is not found in the map and is stored with a NULL
      // expansion.
      const auto e = indice_esp.find(q.getColumn(0).getString());
      prodotto(500000 + static_cast<long long>(carte.size()) + k++, q.getColumn(1).getString(),
               e == indice_esp.end() ? std::nullopt : std::optional<int64_t>(1000 + e->second), 52, std::nullopt,
               false);
    }
  }
  // Has to come after all the inserts into cm_products, as it counts the rows of each expansion;
  // one without products gets 0.
  db.exec(
      "UPDATE cm_expansions SET n_prodotti = (SELECT count(*) FROM cm_products p WHERE p.id_expansion ="
      " cm_expansions.id)");
}

}  // namespace

namespace {

// The completeness mark of a store at scale k: the scale-1 store keeps the version alone.
std::string marca(double k) {
  // At scale 0.1 the mark reads "7 scala 0.1". %g keeps six significant digits, so scales that
  // differ only beyond those share a mark.
  if (k == 1.0) return VERSIONE_STORE;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s scala %g", VERSIONE_STORE, k);
  return buf;
}

// Returns no value both for a missing file, which is not opened at all, and for a store that lacks
// the mark. The callers treat the two cases alike and generate.
std::optional<std::string> marca_di(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  auto db = core::db::connect(path);
  return core::db::get_meta(db, CHIAVE_COMPLETO);
}

}  // namespace

// Returns the path of a store that is ready to read, writing it first if needed; the first call
// can therefore take much longer than the others.
std::string percorso_store() {
  const char* env = std::getenv("BRIVALTO_BENCH_STORE");
  // A variable that is set but empty counts as not set. The default name is relative, so the file
  // lands in the working directory.
  std::string p = env && *env ? env : "bench-store.db";
  // A complete store of this generator at any scale is used as it is.
  const auto m = marca_di(p);
  // The trailing space after the version and the word scala are part of the test, so that a mark
  // such as "70 scala 2" does not pass for version 7.
  if (!m || (*m != VERSIONE_STORE && !m->starts_with(std::string(VERSIONE_STORE) + " scala "))) genera(p);
  return p;
}

// Makes sure that path holds a store of exactly this scale. Unlike percorso_store, it replaces a
// complete store whose scale is different.
void genera(const std::string& path, double scala) {
  namespace fs = std::filesystem;
  // Written as a negated comparison so that NaN is refused together with zero and negative
  // numbers.
  if (!(scala > 0)) throw std::invalid_argument("la scala deve essere un numero maggiore di 0");
  if (marca_di(path) == marca(scala)) return;
  imposta_scala(scala);
  // An incomplete or older store is written again from nothing.
  for (const char* suffisso : {"", "-wal", "-shm"}) fs::remove(path + suffisso);
  // Opened only after the old file and its two companions are gone: a write-ahead log left over
  // from the old store must not be found next to the new one.
  auto db = core::db::connect(path);
  // Does not wait for the disk at each sync, which speeds up the bulk write. It stands before the
  // transaction because SQLite does not allow this setting to change inside one.
  db.exec("PRAGMA synchronous = OFF");
  core::db::in_transazione(db, [&] {
    scrivi(db);
    // Comes after all the rows, so an exception in scrivi leaves the store without a mark and the
    // next run writes it again.
    core::db::set_meta(db, CHIAVE_COMPLETO, marca(scala));
  });
  // In write-ahead mode this moves everything into the main file and empties the log, so that a
  // copy of the main file alone, such as the one the selling page benchmark makes, holds all the
  // rows.
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace bench
