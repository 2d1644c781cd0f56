// The merge on a large generated document (every rule, awkward values, rows edited on both sides):
// its output must stay byte for byte what it has always been, whatever holds the rows in memory.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/distribuzione.h"
#include "core/sincronia.h"
#include "tests/support/supporto.h"

using namespace core::sincronia;

namespace {

// A fixed pseudo-random sequence, the same on every machine.
struct Caso {
  // The whole state of the sequence. Each draw advances it, so adding, removing or moving one draw
  // changes every value generated after it, and with them the fingerprints at the end.
  std::uint64_t s;
  std::uint32_t n(std::uint32_t m) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the upper 31 bits, since the low bits of such a generator repeat with short periods.
    // The result lies in 0 to m - 1, and m must not be zero. The unsigned multiplication wraps by
    // definition, so it gives the same result everywhere.
    return static_cast<std::uint32_t>(s >> 33) % m;
  }
  bool p(std::uint32_t su) { return n(su) == 0; }
};

// The callers rely on the positions: n(3) draws among the first three, and entries 3 and 4 serve
// as later edits. Entries 1 and 2 differ by a fraction of a second. Entry 4 sorts after entry 3 as
// text but is an hour earlier as an instant, so comparing text and comparing time give different
// answers.
const char* TEMPI[] = {"2025-01-01T00:00:00+00:00", "2025-02-01T10:00:00+00:00", "2025-02-01T10:00:00.250000+00:00",
                       "2025-03-01T08:30:00+00:00", "2025-03-01T08:30:00+01:00", ""};
// Holds names that are equal but for case and spaces, one pair with an accented letter. The draws
// use n(7), so the bound has to follow the length of the list.
const char* NOMI[] = {"Principale", " principale ", "ÉCLAT", "éclat", "Scambi", "Doppioni", "Vendita"};
// Texts that are hard to write out: quotes, control bytes, characters of two to four bytes, and
// bytes that are not UTF-8, on which nlohmann's own dump throws by default. The space after \x1f
// ends the escape; without it the f of "fine" would be read as another hex digit.
const char* NOTE[] = {"", "nota", "a\"b\\c\nd\te", "\x01\x1f fine", "é € 😀 ı", "Électhor", "\xff\xfe non UTF-8"};

// Values whose written form is easily altered: a whole real, 0.1 + 0.2, which needs 17 digits, a
// negative zero, an integer too large for a signed 64-bit type, and a nested object with its keys
// out of alphabetical order.
Json valore_strano(Caso& c) {
  switch (c.n(9)) {
    case 0:
      return 3.0;
    case 1:
      return 0.1 + 0.2;
    case 2:
      return 1e-05;
    case 3:
      return -0.0;
    case 4:
      return 123456789.125;
    case 5:
      return std::uint64_t{18446744073709551615ULL};
    case 6:
      return true;
    case 7:
      return Json::array({1, "due", Json::object({{"z", 1}, {"a", 2.50}})});
    default:
      return nullptr;
  }
}

Json copia(Caso& c, int i, int collezioni) {
  Json r = Json::object();
  // Starting at 100000 keeps the ids at six digits, so their order as text is also their numeric
  // order. The snapshot lines build the same ids to refer to these copies.
  r["id"] = "p-" + std::to_string(100000 + i);
  r["collezione_id"] = "c-" + std::to_string(c.n(static_cast<std::uint32_t>(collezioni)));
  r["oggetto_tipo"] = c.p(20) ? "prodotto" : "carta";
  r["oggetto_id"] = "sv01-" + std::to_string(c.n(300));
  // About one count in 15 is a whole real such as 3.0, so the merge also has to add integers and
  // reals together.
  r["quantita"] = c.p(15) ? Json(1.0 + c.n(4)) : Json(1 + c.n(5));
  r["condizione"] = c.p(3) ? Json("NM") : Json();
  r["prezzo_pagato"] = c.n(10000) / 100.0;
  r["note"] = NOTE[c.n(7)];
  if (c.p(25)) r["extra"] = valore_strano(c);
  r["created_at"] = TEMPI[c.n(2)];
  r["updated_at"] = TEMPI[c.n(3)];
  // Three forms: a time, an empty string and null. The empty string is neither a time nor null,
  // and the merge has to deal with it.
  r["deleted_at"] = c.p(12) ? Json(TEMPI[1]) : (c.p(10) ? Json("") : Json());
  return r;
}

// One side's edits of a base table: unchanged, edited, deleted, re-saved, or gone; and new rows.
Json modifica(Caso& c, const Json& base, const char* lato, int nuove, int collezioni) {
  Json out = Json::array();
  for (const auto& r0 : base) {
    Json r = r0;
    // Cases 7 to 11 leave the row alone, so 5 rows in 12 stay as they are in the base. Case 3
    // changes the time and nothing else, while case 4 changes the collection without touching the
    // time.
    switch (c.n(12)) {
      case 0:
        r["quantita"] = c.n(6);
        r["updated_at"] = TEMPI[3 + c.n(2)];
        break;
      case 1:
        r["note"] = std::string("modificata ") + lato;
        r["updated_at"] = TEMPI[3];
        break;
      case 2:
        r["deleted_at"] = TEMPI[3];
        r["updated_at"] = TEMPI[3];
        break;
      case 3:
        r["updated_at"] = TEMPI[4];
        break;
      case 4:
        if (r.contains("collezione_id")) r["collezione_id"] = "c-" + std::to_string(c.n(collezioni));
        break;
      case 5:
        // The continue belongs to the row loop, so the row is left out of this side: 1 in 12 times
        // 1 in 3, about one row in 36.
        if (c.p(3)) continue;
        break;
      case 6:
        // Removing a column and adding one named after the side gives rows whose columns differ
        // between the documents. Where the column does not exist, erase does nothing.
        r.erase("condizione");
        r["colonna_" + std::string(lato)] = c.n(3);
        break;
      default:
        break;
    }
    out.push_back(std::move(r));
  }
  for (int k = 0; k < nuove; ++k) {
    Json r = copia(c, 0, collezioni);
    // Replaces the id that copia made from 0, the same for each new row. The side's name keeps the
    // new rows of the two documents apart.
    r["id"] = std::string("n-") + lato + "-" + std::to_string(k);
    out.push_back(std::move(r));
  }
  return out;
}

struct Documenti {
  Json base, locale, remoto;
};

Documenti genera(std::uint64_t seme, int n_copie) {
  // One sequence feeds all three documents, so their contents depend on the order of the
  // statements below. Within a row the draws sit in braces, which C++ evaluates from left to
  // right, so that order is fixed too.
  Caso c{seme};
  Json tb = Json::object();
  const int n_coll = 12;
  Json coll = Json::array();
  for (int i = 0; i < n_coll; ++i)
    coll.push_back({{"id", "c-" + std::to_string(i)},
                    {"nome", NOMI[c.n(7)]},
                    {"ordine", i},
                    {"created_at", TEMPI[c.n(3)]},
                    {"updated_at", TEMPI[c.n(3)]},
                    {"deleted_at", c.p(5) ? Json(TEMPI[2]) : Json()}});
  Json copie = Json::array();
  for (int i = 0; i < n_copie; ++i) copie.push_back(copia(c, i, n_coll));
  Json mov = Json::array();
  for (int i = 0; i < n_copie / 4; ++i)
    mov.push_back({{"id", "m-" + std::to_string(i)},
                   {"data", "2025-01-0" + std::to_string(1 + c.n(9))},
                   {"importo", c.p(4) ? valore_strano(c) : Json(-(c.n(100000) / 100.0))},
                   {"created_at", TEMPI[0]},
                   {"updated_at", TEMPI[c.n(4)]},
                   {"deleted_at", nullptr}});
  Json pref = Json::array();
  for (int i = 0; i < 150; ++i) {
    Json r = {{"id", "w-" + std::to_string(i)},
              {"oggetto_tipo", "carta"},
              {"oggetto_id", "sv01-" + std::to_string(i)},
              {"tipo", c.p(4) ? "desiderata" : "wishlist"},
              {"prezzo_target", c.n(500) / 10.0},
              {"created_at", TEMPI[c.n(3)]},
              {"updated_at", TEMPI[c.n(3)]},
              {"deleted_at", nullptr}};
    // The type may be missing, null or one of two words. The null is set after the removal and can
    // bring the column back, so the order of these two lines matters.
    if (c.p(6)) r.erase("tipo");
    if (c.p(20)) r["tipo"] = nullptr;
    pref.push_back(std::move(r));
  }
  Json scambi = Json::array(), righe_s = Json::array();
  for (int i = 0; i < 60; ++i) {
    const std::string id = "s-" + std::to_string(i);
    scambi.push_back({{"id", id},
                      {"controparte", NOMI[c.n(7)]},
                      {"created_at", TEMPI[0]},
                      {"updated_at", TEMPI[c.n(3)]},
                      {"deleted_at", nullptr}});
    for (int k = 0; k < 3; ++k)
      righe_s.push_back({{"id", id + "-r" + std::to_string(k)},
                         {"scambio_id", id},
                         {"lato", k % 2 ? "dato" : "ricevuto"},
                         {"quantita", 1 + c.n(3)},
                         {"prezzo_unit", c.n(1000) / 100.0}});
  }
  Json snap = Json::array(), righe_n = Json::array();
  for (int i = 0; i < 15; ++i) {
    const std::string id = "n-" + std::to_string(i);
    snap.push_back({{"id", id},
                    {"nome", "Istantanea"},
                    {"totale", c.n(100000) / 100.0},
                    {"created_at", TEMPI[0]},
                    {"updated_at", TEMPI[c.n(3)]},
                    {"deleted_at", nullptr}});
    // These lines have no id, and the same copy can be drawn twice within a snapshot, so they
    // cannot be matched one by one.
    for (int k = 0; k < 40; ++k)
      righe_n.push_back({{"snapshot_id", id},
                         {"possesso_id", "p-" + std::to_string(100000 + c.n(static_cast<std::uint32_t>(n_copie)))},
                         {"quantita", 1 + c.n(3)},
                         {"prezzo_unit", c.n(1000) / 100.0}});
  }
  tb["collezioni"] = coll;
  tb["acquisti"] = Json::array();
  tb["movimenti"] = mov;
  tb["possessi"] = copie;
  tb["preferiti"] = pref;
  tb["scambi"] = scambi;
  tb["snapshot"] = snap;
  tb["scambi_righe"] = righe_s;
  tb["snapshot_righe"] = righe_n;

  Documenti d;
  d.base = Json{{"formato", 1}, {"tabelle", tb}};
  auto lato = [&](const char* nome) {
    Json t = Json::object();
    for (const auto& [k, v] : tb.items()) {
      // Lines carry no time of their own, so they do not go through modifica. Some get 7, a count
      // outside the 1 to 3 they are generated with, and some are dropped, in both cases without
      // any change to the parent.
      if (k == "scambi_righe" || k == "snapshot_righe") {
        Json figli = Json::array();
        for (auto r : v) {
          if (c.p(8)) r["quantita"] = 7;
          if (!c.p(15)) figli.push_back(std::move(r));
        }
        t[k] = figli;
      } else {
        t[k] = modifica(c, v, nome, k == "possessi" ? 40 : 3, n_coll);
      }
    }
    // The same wish made on this side too, under an id of its own.
    for (int i = 0; i < 10; ++i)
      t["preferiti"].push_back({{"id", std::string("w-") + nome + std::to_string(i)},
                                {"oggetto_tipo", "carta"},
                                {"oggetto_id", "sv01-" + std::to_string(i * 7)},
                                {"created_at", TEMPI[c.n(3)]},
                                {"updated_at", TEMPI[3]}});
    // The first two names differ in case and spaces alone, so each side adds two collections of
    // the same name, which the merge has to join.
    for (int i = 0; i < 2; ++i)
      t["collezioni"].push_back({{"id", std::string("c-") + nome + std::to_string(i)},
                                 {"nome", NOMI[i]},
                                 {"created_at", TEMPI[c.n(4)]},
                                 {"updated_at", TEMPI[4]},
                                 {"deleted_at", nullptr}});
    return Json{{"formato", 1}, {"tabelle", t}};
  };
  // Both calls draw from the same sequence: exchanging these two lines would change both
  // documents.
  d.locale = lato("a");
  d.remoto = lato("b");
  // What a newer peer may add: a table and a member this program does not know, a row that is no object.
  d.remoto["tabelle"]["tabella_futura"] = Json::array({Json{{"id", "x"}}});
  d.remoto["tabelle"]["possessi"].push_back(42);
  d.remoto["versione_app"] = "3.0";
  return d;
}

// Reduces a text of over a megabyte to one comparable value. It goes through a file because the
// hash function takes a path.
std::string impronta(const std::string& testo) {
  prova::CartellaTemp t;
  prova::scrivi_file(t.percorso() / "f", testo);
  return core::distribuzione::sha256_file(t.percorso() / "f");
}

}  // namespace

TEST(SincroniaGrande, LaFusioneNonCambia) {
  // Fixed, since the merge writes this time into rows it changes: with the real clock the
  // fingerprints would differ on each run.
  const char* ADESSO = "2025-06-01T12:00:00+00:00";
  const Documenti d = genera(20251216, 6000);
  // The three ways to call the merge: with a common base, with two documents and no base, and with
  // the local document alone.
  const std::string tre = testo_compatto(fondi(d.locale, d.remoto, d.base, ADESSO));
  const std::string due = testo_compatto(fondi(d.locale, d.remoto, nullptr, ADESSO));
  const std::string uno = testo_compatto(fondi(d.locale, nullptr, nullptr, ADESSO));
  // Makes sure the generator still yields a large document, so the fingerprints do not end up
  // describing a trivial one.
  EXPECT_GT(tre.size(), 1500000u);
  // Checks an input, not a result. The remote document is generated last, so it shifts with any
  // earlier change in the draws: if this fails along with the others, look at the generator or the
  // text writer before the merge.
  EXPECT_EQ(impronta(testo_compatto(d.remoto)), "e7f2833cd9e9d1d11346131600676c167dc03306563a938d9b12003e0ba5fae4");
  EXPECT_EQ(impronta(tre), "d7637fa645c70fea91b02424129fe50c68e4db523ee24cd829c5079adf636387");
  EXPECT_EQ(impronta(due), "22708109feca152417695ffe71dc25aba8212facd6572d25f0db2afb8f641c59");
  EXPECT_EQ(impronta(uno), "fdc1cfd56e3e8d1ebac177817f3299e5c7b4d7393cbc99f3f578f3504e05114c");
  EXPECT_FALSE(uguali(fondi(d.locale, d.remoto, d.base, ADESSO), d.remoto));
  // With two identical sides the base must have no effect: a row that the base has and both sides
  // lack may not come back.
  EXPECT_TRUE(uguali(fondi(d.remoto, d.remoto, d.base, ADESSO), fondi(d.remoto, nullptr, nullptr, ADESSO)));
}
