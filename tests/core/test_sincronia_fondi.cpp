// The three-way merge: the rules on a table of cases, then peers that exchange their documents
// through a drawer until they converge.
#include <gtest/gtest.h>

#include "core/sincronia.h"

using namespace core::sincronia;

namespace {

// A fixed "now" for the merge. It is later than the times the cases put in their rows, so a row
// that comes out with this stamp was changed by the merge itself and not by either side.
const char* ADESSO = "2025-06-01T12:00:00+00:00";

// Tables that are not named stay out of "tabelle" altogether, so doc({}) is a document with an
// empty "tabelle" object. Naming a table twice would keep the last one.
Json doc(std::initializer_list<std::pair<const char*, Json>> tabelle) {
  Json d = Json::object();
  d["formato"] = 1;
  d["tabelle"] = Json::object();
  // A one-row list in braces arrives as the row itself.
  for (const auto& [t, r] : tabelle) d["tabelle"][t] = r.is_object() ? Json::array({r}) : r;
  return d;
}

// A copy row with the columns that the cases touch.
Json copia(const char* id, Json quantita, const char* aggiornata, Json cancellata = nullptr, Json note = nullptr) {
  // No document here has a collection "c1", and the copy still survives the merge: a copy does not
  // depend on its collection's row the way a trade's line depends on its trade.
  return Json{{"id", id},
              {"collezione_id", "c1"},
              {"oggetto_tipo", "carta"},
              {"oggetto_id", "sv1-001"},
              {"quantita", quantita},
              {"note", note},
              {"created_at", "2025-01-01T00:00:00+00:00"},
              {"updated_at", aggiornata},
              {"deleted_at", cancellata}};
}

// Gives the first row with that id, or a null value when there is none, so a test can check
// absence with is_null(). The reference points into d, which must therefore outlive it. Indexing
// the null result by column name throws in nlohmann, which ends the test instead of reading
// garbage.
const Json& riga(const Json& d, const char* tabella, const std::string& id) {
  for (const auto& r : righe(d, tabella))
    if (r.value("id", "") == id) return r;
  // Static because it is returned by reference: a plain local would be gone by the time the caller
  // looks at it.
  static const Json niente;
  return niente;
}

struct Caso {
  const char* nome;
  Json base, locale, remoto;  // one row each (null: absent)
  // The expected columns of the merged row. They are given once per case because the result may
  // not depend on which side is called local.
  Json quantita, note, cancellata, aggiornata;
};

}  // namespace

// Each case holds at most one version of the row "p" per document and is merged twice with the
// sides exchanged. A rule that favoured the local side would pass one round and fail the other.
TEST(SincroniaFondi, CasiDiUnaRiga) {
  const char *t0 = "2025-01-01T00:00:00+00:00", *t1 = "2025-02-01T00:00:00+00:00", *t2 = "2025-03-01T00:00:00+00:00";
  // With a base, a count is the base plus both differences: 2 + (3 - 2) + (5 - 2) = 6, and 2 - 1 -
  // 2 = -1 is raised to 0. Without a base there is nothing to take differences from, so 4 and 7
  // give the newer row's 4. A newer updated_at alone is no edit, which is why the row re-saved at
  // t2 stays deleted at t1. A real change counts even when its time has not moved, as with the 9
  // still dated t0.
  const std::vector<Caso> casi = {
      {"contatore: 2, 3 e 5 fanno 6", copia("p", 2, t0), copia("p", 3, t1), copia("p", 5, t2), 6, nullptr, nullptr, t2},
      {"contatore mai sotto zero", copia("p", 2, t0), copia("p", 1, t1), copia("p", 0, t2), 0, nullptr, nullptr, t2},
      {"contatore cambiato da una parte sola", copia("p", 2, t0), copia("p", 2, t0), copia("p", 5, t2), 5, nullptr,
       nullptr, t2},
      {"contatore reale intero", copia("p", 2, t0), copia("p", 3.0, t1), copia("p", 5, t2), 6, nullptr, nullptr, t2},
      {"cancellata qui, modificata là: resta viva con la modifica", copia("p", 2, t0), copia("p", 2, t2, t2),
       copia("p", 2, t1, nullptr, "nota nuova"), 2, "nota nuova", nullptr, t2},
      {"cancellata qui, solo risalvata là: resta cancellata", copia("p", 2, t0), copia("p", 2, t1, t1),
       copia("p", 2, t2), 2, nullptr, t1, t2},
      {"cancellata da entrambi: la cancellazione più recente", copia("p", 2, t0), copia("p", 2, t1, t1),
       copia("p", 2, t2, t2), 2, nullptr, t2, t2},
      {"senza base una cancellazione più recente perde", nullptr, copia("p", 2, t1), copia("p", 2, t2, t2), 2, nullptr,
       nullptr, t1},
      {"senza base vince il più recente", nullptr, copia("p", 4, t2), copia("p", 7, t1), 4, nullptr, nullptr, t2},
      {"modifiche diverse dello stesso campo: vince la più recente", copia("p", 2, t0, nullptr, "o"),
       copia("p", 2, t1, nullptr, "a"), copia("p", 2, t2, nullptr, "b"), 2, "b", nullptr, t2},
      {"solo la base e una parte uguali: vince l'altra", copia("p", 2, t0, nullptr, "o"),
       copia("p", 2, t0, nullptr, "o"), copia("p", 9, t0, nullptr, "o"), 9, "o", nullptr, t0},
      {"una riga nuova da una parte sola", nullptr, nullptr, copia("p", 3, t1), 3, nullptr, nullptr, t1},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // An absent row becomes an empty table rather than a table holding a null row.
    auto tab = [](const Json& r) { return r.is_null() ? Json::array() : Json::array({r}); };
    // When the case has no base row the whole base is null, the same value a peer has before its
    // first sync.
    const Json base = c.base.is_null() ? Json() : doc({{"possessi", tab(c.base)}});
    for (bool scambiati : {false, true}) {  // both devices reach the same row
      const Json l = doc({{"possessi", tab(scambiati ? c.remoto : c.locale)}});
      const Json r = doc({{"possessi", tab(scambiati ? c.locale : c.remoto)}});
      const Json u = fondi(l, r, base, ADESSO);
      const Json& p = riga(u, "possessi", "p");
      // Stops here when the row is missing, since the indexing below would throw on a null value.
      // It leaves the whole test, so the remaining cases are not run either.
      ASSERT_TRUE(p.is_object());
      EXPECT_EQ(canonico(p["quantita"]), canonico(c.quantita));
      // value() with a null default makes a missing column and an explicit null pass alike; the
      // case fixes the content, not whether the column is written out.
      EXPECT_EQ(p.value("note", Json()), c.note);
      EXPECT_EQ(p.value("deleted_at", Json()), c.cancellata);
      EXPECT_EQ(p.value("updated_at", Json()), c.aggiornata);
    }
  }
}

// The two rows differ in their note alone, so with equal times the canonical text is decided
// there, and "beta" sorts after "alfa". Both orders are tried because "local wins" or "remote
// wins" would each satisfy one of them, and two devices would then settle on different rows.
TEST(SincroniaFondi, ParitaDiTempoSenzaBaseDecideIlTestoCanonico) {
  const char* t = "2025-02-01T00:00:00+00:00";
  const Json a = copia("p", 1, t, nullptr, "alfa"), b = copia("p", 1, t, nullptr, "beta");
  for (const auto& [l, r] : {std::pair{a, b}, std::pair{b, a}}) {
    const Json u = fondi(doc({{"possessi", {l}}}), doc({{"possessi", {r}}}), nullptr, ADESSO);
    EXPECT_EQ(riga(u, "possessi", "p")["note"], "beta");
  }
}

TEST(SincroniaFondi, ColonnaAssenteDallaBaseValeNull) {
  const char *t0 = "2025-01-01T00:00:00+00:00", *t1 = "2025-02-01T00:00:00+00:00", *t2 = "2025-03-01T00:00:00+00:00";
  Json o = copia("p", 2, t0), a = copia("p", 2, t1, nullptr, "locale"), b = copia("p", 2, t2);
  b["colore_nuovo"] = "rosso";  // a column only the remote device has
  // The base has no "colore_nuovo", which reads as null: the local row, also without it, counts as
  // unchanged and the remote "rosso" is taken. The note goes the other way: the remote row is
  // newer, but its null equals the base, so the local text stays.
  const Json u = fondi(doc({{"possessi", {a}}}), doc({{"possessi", {b}}}), doc({{"possessi", {o}}}), ADESSO);
  const Json& p = riga(u, "possessi", "p");
  EXPECT_EQ(p["colore_nuovo"], "rosso");
  EXPECT_EQ(p["note"], "locale");
}

TEST(SincroniaFondi, RigheFiglieSeguonoIlGenitore) {
  const char *t0 = "2025-01-01T00:00:00+00:00", *t1 = "2025-02-01T00:00:00+00:00", *t2 = "2025-03-01T00:00:00+00:00";
  auto scambio = [](const char* agg, Json note, Json controparte) {
    return Json{{"id", "s1"},
                {"note", note},
                {"controparte", controparte},
                {"created_at", "2025-01-01T00:00:00+00:00"},
                {"updated_at", agg},
                {"deleted_at", nullptr}};
  };
  // A line has no updated_at or deleted_at, so the merge cannot date it and has to judge it by the
  // trade that scambio_id names.
  auto linea = [](const char* id, int q) {
    return Json{{"id", id}, {"scambio_id", "s1"}, {"lato", "do"}, {"quantita", q}};
  };
  const Json base = doc({{"scambi", {scambio(t0, nullptr, nullptr)}}, {"scambi_righe", {linea("r1", 1)}}});
  // Both edited the trade, each added a line: merged field by field, lines of both, no duplicate.
  const Json l = doc({{"scambi", {scambio(t1, "nota", nullptr)}}, {"scambi_righe", {linea("r1", 1), linea("r2", 1)}}});
  const Json r = doc({{"scambi", {scambio(t2, nullptr, "Luca")}}, {"scambi_righe", {linea("r1", 1), linea("r3", 1)}}});
  const Json u = fondi(l, r, base, ADESSO);
  // The remote trade is the newer one, yet its null note equals the base, so the local note is the
  // one real change to that field.
  EXPECT_EQ(riga(u, "scambi", "s1")["note"], "nota");
  EXPECT_EQ(riga(u, "scambi", "s1")["controparte"], "Luca");
  // r1 is in both documents and counts once, then r2 from the local side and r3 from the remote
  // one: 3 lines.
  EXPECT_EQ(righe(u, "scambi_righe").size(), 3u);

  // Only the remote side changed the trade: only its lines.
  const Json solo_remoto = fondi(base, r, base, ADESSO);
  // r1, which both sides have, and r3. The assertion comes before the lookups so that a wrong
  // count is reported first.
  ASSERT_EQ(righe(solo_remoto, "scambi_righe").size(), 2u);
  EXPECT_TRUE(riga(solo_remoto, "scambi_righe", "r2").is_null());
  EXPECT_FALSE(riga(solo_remoto, "scambi_righe", "r3").is_null());

  // A child whose parent is in neither document stays when local and goes when remote.
  Json orfana_l = linea("x1", 1), orfana_r = linea("x2", 1);
  orfana_l["scambio_id"] = "manca";
  orfana_r["scambio_id"] = "manca";
  const Json o = fondi(doc({{"scambi_righe", {orfana_l}}}), doc({{"scambi_righe", {orfana_r}}}), nullptr, ADESSO);
  // The index below needs a row to be there, so the size is an assertion that stops the test.
  ASSERT_EQ(righe(o, "scambi_righe").size(), 1u);
  EXPECT_EQ(righe(o, "scambi_righe")[0]["id"], "x1");
}

// Names match without regard to case or outer spaces, so "Principale" and " principale " are one
// collection. The oldest live one stays, the other is marked deleted, and its copies move over.
TEST(SincroniaFondi, CollezioniOmonimeSiFondonoNellaPiuVecchia) {
  auto coll = [](const char* id, const char* nome, const char* creata) {
    return Json{{"id", id}, {"nome", nome}, {"created_at", creata}, {"updated_at", creata}, {"deleted_at", nullptr}};
  };
  Json cl = coll("cA", "Principale", "2025-01-01T00:00:00+00:00");
  Json cr = coll("cB", " principale ", "2025-01-02T00:00:00+00:00");
  Json pl = copia("p1", 1, "2025-01-01T00:00:00+00:00"), pr = copia("p2", 2, "2025-01-02T00:00:00+00:00");
  pl["collezione_id"] = "cA";
  pr["collezione_id"] = "cB";
  // Created before cA but already deleted. It checks that the surviving collection is chosen among
  // the live ones: picking the oldest of all would move the copies into a deleted collection.
  Json vecchia = coll("cV", "Principale", "2024-01-01T00:00:00+00:00");
  vecchia["deleted_at"] = "2024-06-01T00:00:00+00:00";
  Json pv = copia("p3", 1, "2024-02-01T00:00:00+00:00");  // a live copy left in a deleted collection
  pv["collezione_id"] = "cV";
  const Json u = fondi(doc({{"collezioni", {cl, vecchia}}, {"possessi", {pl, pv}}}),
                       doc({{"collezioni", {cr}}, {"possessi", {pr}}}), nullptr, ADESSO);
  EXPECT_TRUE(riga(u, "collezioni", "cA")["deleted_at"].is_null());
  // The losing collection stays in the document as a deleted row instead of vanishing, so that the
  // deletion can reach other devices.
  EXPECT_EQ(riga(u, "collezioni", "cB")["deleted_at"], ADESSO);
  EXPECT_EQ(riga(u, "collezioni", "cB")["updated_at"], ADESSO);
  EXPECT_EQ(riga(u, "possessi", "p2")["collezione_id"], "cA");
  // A moved copy gets the merge's time, as its content has changed since its last edit.
  EXPECT_EQ(riga(u, "possessi", "p2")["updated_at"], ADESSO);
  EXPECT_EQ(riga(u, "possessi", "p3")["collezione_id"], "cA");
  // p1 was in cA from the start. Its time must stay as it was, or an untouched row would look
  // freshly edited to the next merge.
  EXPECT_EQ(riga(u, "possessi", "p1")["updated_at"], "2025-01-01T00:00:00+00:00");
}

// The two documents differ in row order, in 2.0 against 2, in "formato", and in an empty table
// that one of them lacks. None of these is a difference in data, and counting one would cause
// needless uploads in the peers below.
TEST(SincroniaFondi, UgualiIgnoraOrdineEFormato) {
  const Json a = doc({{"possessi", {copia("p1", 1, "t"), copia("p2", 2.0, "t")}}});
  Json b = doc({{"possessi", {copia("p2", 2, "t"), copia("p1", 1, "t")}}, {"preferiti", Json::array()}});
  b["formato"] = 7;
  EXPECT_TRUE(uguali(a, b));
  // The first row of b is p2, because b lists them the other way round, so this sets 3 against the
  // 2.0 in a.
  b["tabelle"]["possessi"][0]["quantita"] = 3;
  EXPECT_FALSE(uguali(a, b));
  // No document at all equals a document without rows, so a peer with nothing to send leaves an
  // empty drawer alone.
  EXPECT_TRUE(uguali(Json(), doc({})));
}

TEST(SincroniaFondi, InputInvariati) {
  const Json l = doc({{"possessi", {copia("p", 3, "2025-02-01T00:00:00+00:00")}}});
  const Json r = doc({{"possessi", {copia("p", 5, "2025-03-01T00:00:00+00:00")}}});
  const Json o = doc({{"possessi", {copia("p", 2, "2025-01-01T00:00:00+00:00")}}});
  // The texts are taken before the merge and compared byte for byte, which is stricter than
  // uguali: a reordered row or a rewritten number would show. The counts 3 and 5 over a base of 2
  // force the merge to compute a new value, so writing it into an input would be caught.
  const auto l0 = testo_compatto(l), r0 = testo_compatto(r), o0 = testo_compatto(o);
  fondi(l, r, o, ADESSO);
  EXPECT_EQ(testo_compatto(l), l0);
  EXPECT_EQ(testo_compatto(r), r0);
  EXPECT_EQ(testo_compatto(o), o0);
}

// ---- Peers: each keeps its data and the base of its last sync, and syncs through one drawer. ----

namespace {

// dati is the peer's own document, base the drawer's content at the end of its last sync, null
// before the first. The base must be replaced after each sync, or changes already merged would be
// counted again.
struct Pari {
  Json dati;
  Json base;
};

// One sync as the run does it (the drawer's document, merged, applied, uploaded unless equal).
void sincronizza_pari(Pari& p, Json& cassetto) {
  // Uses the base of the previous sync, so it has to run before the base is replaced below.
  const Json unito = fondi(p.dati, cassetto, p.base, ADESSO);
  p.dati = unito;
  if (!uguali(unito, cassetto)) cassetto = unito;
  // Taken from the drawer after the possible upload: this is the state both peers will next have
  // in common, even when nothing was written.
  p.base = cassetto;
}

// Syncs the two peers in turn until neither changes anything; returns the rounds it took.
int converge(Pari& a, Pari& b, Json& cassetto) {
  // A round that still changes the drawer is not the last one, even if both peers already agree.
  // Starting from an empty drawer with a row to send, the first round fills it, so 2 is the
  // earliest possible return.
  for (int giro = 1; giro <= 5; ++giro) {
    const Json prima = cassetto;
    sincronizza_pari(a, cassetto);
    sincronizza_pari(b, cassetto);
    if (uguali(a.dati, b.dati) && uguali(prima, cassetto)) return giro;
  }
  // Fails the callers' check for a positive number, so a merge that keeps changing its own output
  // ends as a failed test and not as an endless loop.
  return -1;
}

// The card and the type are fixed, so two of these rows with different ids are the same wish made
// twice.
Json preferito(const char* id, const char* creato, const char* agg, Json prezzo, Json cancellato = nullptr) {
  return Json{{"id", id},           {"oggetto_tipo", "carta"}, {"oggetto_id", "sv1-025"},
              {"tipo", "wishlist"}, {"prezzo_target", prezzo}, {"created_at", creato},
              {"updated_at", agg},  {"deleted_at", cancellato}};
}

}  // namespace

TEST(SincroniaPari, ModificheDaEntrambeLePartiConvergono) {
  const char* t0 = "2025-01-01T00:00:00+00:00";
  Json cassetto;
  Pari a{doc({{"possessi", {copia("p", 2, t0)}}}), nullptr}, b{doc({}), nullptr};
  // This first exchange gives b the row and gives both a base holding 2. Without it the lines
  // below would create a row with no id in b, and the two counts would have no common start.
  ASSERT_GT(converge(a, b, cassetto), 0);
  // Both change the count: a +1, b +3.
  a.dati["tabelle"]["possessi"][0]["quantita"] = 3;
  a.dati["tabelle"]["possessi"][0]["updated_at"] = "2025-02-01T00:00:00+00:00";
  b.dati["tabelle"]["possessi"][0]["quantita"] = 5;
  b.dati["tabelle"]["possessi"][0]["updated_at"] = "2025-02-02T00:00:00+00:00";
  ASSERT_GT(converge(a, b, cassetto), 0);
  // a syncs first and puts 3 in the drawer; b then merges 2 + (5 - 2) + (3 - 2) = 6, and a picks
  // up the 6 on its next turn.
  EXPECT_EQ(riga(a.dati, "possessi", "p")["quantita"], 6);
  EXPECT_TRUE(uguali(a.dati, b.dati));
}

TEST(SincroniaPari, UnConflittoNonContaDueVolte) {
  // a: 2 -> 5 (+3); b already pushed 2 -> 3 (+1); while a merges, b pushes 3 -> 4 (+1). Total 7.
  const char* t0 = "2025-01-01T00:00:00+00:00";
  const Json iniziale = doc({{"possessi", {copia("p", 2, t0)}}});
  Pari a{iniziale, iniziale};
  a.dati["tabelle"]["possessi"][0]["quantita"] = 5;
  a.dati["tabelle"]["possessi"][0]["updated_at"] = "2025-02-01T00:00:00+00:00";
  Json r1 = doc({{"possessi", {copia("p", 3, "2025-02-02T00:00:00+00:00")}}});
  // 2 + (5 - 2) + (3 - 2) = 6. From here on a.dati already contains the change in r1.
  a.dati = fondi(a.dati, r1, a.base, ADESSO);  // applied; the upload then meets a conflict
  EXPECT_EQ(riga(a.dati, "possessi", "p")["quantita"], 6);
  const Json r2 = doc({{"possessi", {copia("p", 4, "2025-02-03T00:00:00+00:00")}}});
  // The retry merges against the document that was applied, not the old base.
  EXPECT_EQ(riga(fondi(a.dati, r2, r1, ADESSO), "possessi", "p")["quantita"], 7);
  EXPECT_EQ(riga(fondi(a.dati, r2, iniziale, ADESSO), "possessi", "p")["quantita"], 8) << "the old base counts twice";
}

TEST(SincroniaPari, StessoDesiderioSuDueDispositivi) {
  // a wished the card first; b later, with another target price. One row survives on both, with
  // a's identity and b's newer price; the sync stays stable afterwards.
  Json cassetto;
  Pari a{doc({{"preferiti", {preferito("w-a", "2025-01-01T00:00:00+00:00", "2025-01-01T00:00:00+00:00", 10.0)}}}),
         nullptr};
  Pari b{doc({{"preferiti", {preferito("w-b", "2025-01-05T00:00:00+00:00", "2025-01-05T00:00:00+00:00", 8.5)}}}),
         nullptr};
  ASSERT_GT(converge(a, b, cassetto), 0);
  for (const Pari* p : {&a, &b}) {
    // The duplicate wish is dropped outright, unlike a merged collection, which remains as a
    // deleted row.
    ASSERT_EQ(righe(p->dati, "preferiti").size(), 1u);
    const Json& w = righe(p->dati, "preferiti")[0];
    EXPECT_EQ(w["id"], "w-a");
    EXPECT_EQ(w["created_at"], "2025-01-01T00:00:00+00:00");
    EXPECT_EQ(w["prezzo_target"], 8.5);
  }
  // A deleted old wish does not swallow a live new one.
  Pari c{doc({{"preferiti",
               {preferito("w-c", "2024-01-01T00:00:00+00:00", "2025-03-01T00:00:00+00:00", 1.0,
                          "2025-03-01T00:00:00+00:00")}}}),
         nullptr};
  // A drawer of its own, so that the wishes of the first pair do not enter this exchange.
  Json cassetto2;
  Pari d{doc({{"preferiti", {preferito("w-d", "2025-02-01T00:00:00+00:00", "2025-02-01T00:00:00+00:00", 2.0)}}}),
         nullptr};
  ASSERT_GT(converge(c, d, cassetto2), 0);
  const Json& w = righe(c.dati, "preferiti")[0];
  EXPECT_EQ(righe(c.dati, "preferiti").size(), 1u);
  // The id comes from w-c, created first, while the content comes from w-d, the live one. The
  // deletion dates from March and the live wish from February, so going by the newer time alone
  // would have lost the wish.
  EXPECT_EQ(w["id"], "w-c");
  EXPECT_TRUE(w["deleted_at"].is_null());
  EXPECT_EQ(w["prezzo_target"], 2.0);
}

TEST(SincroniaPari, RigaDiScambioCambiataDaEntrambi) {
  const char* t0 = "2025-01-01T00:00:00+00:00";
  auto scambio = [](const char* agg, Json note) {
    return Json{{"id", "s1"},
                {"note", note},
                {"created_at", "2025-01-01T00:00:00+00:00"},
                {"updated_at", agg},
                {"deleted_at", nullptr}};
  };
  // Without a time on the line, the quantity changed by a and the price changed by b cannot be
  // weighed column by column.
  auto linea = [](int q, Json prezzo) {
    return Json{{"id", "r1"}, {"scambio_id", "s1"}, {"lato", "do"}, {"quantita", q}, {"prezzo_unit", prezzo}};
  };
  const Json iniziale = doc({{"scambi", {scambio(t0, nullptr)}}, {"scambi_righe", {linea(1, nullptr)}}});
  Json cassetto = iniziale;
  Pari a{iniziale, iniziale}, b{iniziale, iniziale};
  a.dati = doc({{"scambi", {scambio("2025-02-01T00:00:00+00:00", "nota")}}, {"scambi_righe", {linea(2, nullptr)}}});
  b.dati = doc({{"scambi", {scambio("2025-02-02T00:00:00+00:00", nullptr)}}, {"scambi_righe", {linea(1, 4.5)}}});
  // The trade merges field by field; the line keeps the version of the trade's winning side (b).
  const Json u = fondi(a.dati, b.dati, iniziale, ADESSO);
  ASSERT_EQ(righe(u, "scambi_righe").size(), 1u);
  // The trade in b is dated a day later, so the line comes from b with its price.
  EXPECT_EQ(righe(u, "scambi_righe")[0]["prezzo_unit"], 4.5);
  EXPECT_EQ(riga(u, "scambi", "s1")["note"], "nota");
  // a goes first, when the drawer does not yet have b's edit, and so receives b's line on its
  // second turn. The check is that a's earlier upload does not win the line back.
  ASSERT_GT(converge(a, b, cassetto), 0);
  EXPECT_TRUE(uguali(a.dati, b.dati));
  ASSERT_EQ(righe(a.dati, "scambi_righe").size(), 1u);
}
