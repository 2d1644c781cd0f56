/*
 * Checks the ids, panel decisions and prices of the store, gathering figures and warnings in one
 * Esito. controlla_id deletes automatic ids that break the ownership rules and notes in toccati
 * the objects that lost a Cardmarket id. controlla_decisioni works out in memory which decisions
 * still stand and reports those whose manual row is missing, without writing. controlla_prezzi
 * compares price rows with the ids held and with the day's figures, then has the prices written
 * again if one is wrong. It reads toccati, so it needs the Esito that controlla_id has filled.
 */
#include "job/controllo_notte.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/numeri.h"
#include "core/sql.h"
#include "core/testo.h"

namespace core::controllo_notte {

namespace {

using chi_prezza::Oggetto;

std::string n(long long v) { return core::numeri::testo(v); }

std::string elenco(const std::vector<std::string>& voci) {
  std::string r;
  for (const auto& v : voci) r += (r.empty() ? "" : ", ") + v;
  return core::testo::primi_caratteri(r, MASSIMO_ELENCO);
}

// "{title} ({count}): {list}", when there is something to name.
void avvisa(Esito& e, const std::string& titolo, const std::vector<std::string>& voci) {
  // The count comes from the full list, so it stays right when elenco cuts the text at
  // MASSIMO_ELENCO.
  if (!voci.empty()) e.avvisi.push_back(titolo + " (" + n(static_cast<long long>(voci.size())) + "): " + elenco(voci));
}

// One prepared delete, reused for each row to drop. A manual row is never matched, and IS NOT also
// matches a NULL conferma, which a plain <> would skip. The call returns the rows deleted: 0 when
// the row is manual or already gone.
class TogliId {
 public:
  explicit TogliId(Db& db)
      : q_(db,
           "DELETE FROM id_esterni WHERE oggetto_tipo = ?1 AND oggetto_id = ?2 AND fonte = ?3 AND id_esterno = ?4 "
           "AND conferma IS NOT 'manuale'") {}
  long long operator()(const Oggetto& o, const std::string& fonte, const std::string& id) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    q_.reset();
    q_.bind(1, o.first);
    q_.bind(2, o.second);
    q_.bind(3, fonte);
    q_.bind(4, id);
    return q_.exec();
  }

 private:
  SQLite::Statement q_;
};

// Blueprint -> the object ct_map gives it.
std::unordered_map<long long, Oggetto> mappa_ct(Db& db) {
  std::unordered_map<long long, Oggetto> mappa;
  SQLite::Statement q(db, "SELECT blueprint_id, oggetto_tipo, oggetto_id FROM ct_map WHERE oggetto_id IS NOT NULL");
  while (q.executeStep()) mappa[q.getColumn(0).getInt64()] = {q.getColumn(1).getString(), q.getColumn(2).getString()};
  return mappa;
}

// A CardTrader id on an object that ct_map does not give its blueprint: an automatic one is
// dropped, with the Cardmarket id that came with that blueprint.
void cardtrader_altrove(Db& db, Esito& e) {
  const auto mappa = mappa_ct(db);
  struct Fuori {
    Oggetto oggetto, titolare;
    std::string id;
    bool manuale;
  };
  // The rows are collected first and deleted after the query's scope has closed, so no read of
  // id_esterni is open while its rows go.
  std::vector<Fuori> fuori;
  {
    SQLite::Statement q(db,
                        "SELECT oggetto_tipo, oggetto_id, id_esterno, conferma IS 'manuale' FROM id_esterni WHERE "
                        "fonte = 'cardtrader' AND id_esterno IS NOT NULL ORDER BY oggetto_tipo, oggetto_id");
    while (q.executeStep()) {
      // An id that is not an integer, or whose blueprint ct_map gives to no object, is left alone:
      // there is no owner to compare it with.
      const auto bp = core::numeri::leggi_intero(q.getColumn(2).getString());
      const auto it = bp ? mappa.find(*bp) : mappa.end();
      Oggetto o{q.getColumn(0).getString(), q.getColumn(1).getString()};
      if (it != mappa.end() && it->second != o)
        fuori.push_back({std::move(o), it->second, q.getColumn(2).getString(), q.getColumn(3).getInt() != 0});
    }
  }
  // Takes the first Cardmarket id of the blueprint's list, so [123,456] gives "123", as text like
  // the ids it is matched against. json_valid keeps json_extract from failing on malformed text.
  SQLite::Statement primo(db,
                          "SELECT CAST(json_extract(card_market_ids, '$[0]') AS TEXT) FROM ct_blueprints WHERE id = ? "
                          "AND json_valid(card_market_ids)");
  TogliId togli(db);
  std::vector<std::string> voci;
  for (const auto& f : fuori) {
    ++e.cardtrader_altrove;
    voci.push_back(f.id + " su " + chi_prezza::nome(f.oggetto) + " (ct_map: " + chi_prezza::nome(f.titolare) + ")" +
                   (f.manuale ? " a mano, lasciato" : ""));
    // A manual id is counted and named in the warning, but neither it nor the Cardmarket id of its
    // blueprint is touched.
    if (f.manuale) continue;
    e.righe_tolte += togli(f.oggetto, "cardtrader", f.id);
    primo.reset();
    // The dereference holds because an id enters fuori only after it has been read as an integer.
    primo.bind(1, static_cast<int64_t>(*core::numeri::leggi_intero(f.id)));
    // The object enters toccati only when a row was really deleted. If its Cardmarket id is
    // manual, or not the one of this blueprint, togli returns 0 and nothing is recorded.
    if (primo.executeStep() && !primo.getColumn(0).isNull())
      if (const long long k = togli(f.oggetto, "cardmarket", primo.getColumn(0).getString())) {
        e.righe_tolte += k;
        e.toccati.insert(f.oggetto);
      }
  }
  avvisa(e, "Id CardTrader su un oggetto a cui ct_map non dà il blueprint, tolti", voci);
}

using Gruppi = std::map<std::pair<std::string, std::string>, std::vector<std::pair<Oggetto, bool>>>;

// (source, id) -> its holders and whether each holds it by hand: the automatic ids on more than
// one object.
Gruppi gruppi_condivisi(Db& db) {
  // The SUM counts the automatic rows of an id. Two manual holders give 0 and form no group; one
  // manual and one automatic give 1, and both are listed, so that the warning can name the one
  // that stays.
  Gruppi gruppi;
  SQLite::Statement q(db,
                      "SELECT x.fonte, x.id_esterno, x.oggetto_tipo, x.oggetto_id, x.conferma IS 'manuale' FROM "
                      "id_esterni x JOIN (SELECT fonte, id_esterno FROM id_esterni WHERE fonte IN ('cardmarket', "
                      "'cardtrader') AND id_esterno IS NOT NULL GROUP BY fonte, id_esterno HAVING COUNT(*) > 1 AND "
                      "SUM(conferma IS NOT 'manuale') > 0) g ON g.fonte = x.fonte AND g.id_esterno = x.id_esterno "
                      "ORDER BY x.fonte, x.id_esterno, x.oggetto_tipo, x.oggetto_id");
  while (q.executeStep())
    gruppi[{q.getColumn(0).getString(), q.getColumn(1).getString()}].push_back(
        {{q.getColumn(2).getString(), q.getColumn(3).getString()}, q.getColumn(4).getInt() != 0});
  return gruppi;
}

// An automatic id that more than one object holds is dropped from every holder but a hand one
// and, for a CardTrader id, the object ct_map gives its blueprint. What is still shared then, the
// store as published, is counted.
void condivisi(Db& db, Esito& e) {
  const auto mappa = mappa_ct(db);
  // False for every Cardmarket id, as ct_map only settles blueprints. A Cardmarket id held
  // automatically by three objects is therefore dropped from all three.
  const auto della_mappa = [&](const std::string& fonte, const std::string& id, const Oggetto& o) {
    if (fonte != "cardtrader") return false;
    const auto bp = core::numeri::leggi_intero(id);
    const auto it = bp ? mappa.find(*bp) : mappa.end();
    return it != mappa.end() && it->second == o;
  };
  const auto gruppi = gruppi_condivisi(db);
  TogliId togli(db);
  std::vector<std::string> voci;
  for (const auto& [chiave, titolari] : gruppi) {
    std::vector<std::string> nomi;
    for (const auto& [o, manuale] : titolari) {
      const bool mappa_sua = !manuale && della_mappa(chiave.first, chiave.second, o);
      nomi.push_back(chi_prezza::nome(o) + (manuale ? " a mano, lasciato" : mappa_sua ? " di ct_map, lasciato" : ""));
      if (manuale || mappa_sua) continue;
      e.righe_tolte += togli(o, chiave.first, chiave.second);
      if (chiave.first == "cardmarket") e.toccati.insert(o);
    }
    std::string t;
    for (const auto& x : nomi) t += (t.empty() ? "" : ", ") + x;
    voci.push_back(chiave.first + " " + chiave.second + " (" + t + ")");
  }
  avvisa(e, "Id automatici condivisi, tolti", voci);
  // The groups are read again after the deletions, because some sharing is left on purpose: a
  // blueprint held by hand on one object and automatically on the one ct_map names keeps both rows
  // and counts as 1.
  if (!gruppi.empty()) e.id_condivisi = static_cast<long long>(gruppi_condivisi(db).size());
  if (e.id_condivisi > 0) e.avvisi.push_back(AVVISO_CONDIVISI + n(e.id_condivisi));
}

using Chiave = std::tuple<std::string, std::string, std::string>;  // card, source, CardTrader variant

// Expects a query whose first column is a count, with as many placeholders as valori, bound in
// order from 1.
bool c_e(Db& db, const std::string& sql, const std::vector<std::string>& valori) {
  SQLite::Statement q(db, sql);
  for (size_t i = 0; i < valori.size(); ++i) q.bind(static_cast<int>(i + 1), valori[i]);
  return q.executeStep() && q.getColumn(0).getInt() != 0;
}

// Tells whether the store reflects one decision. With an id, the manual row must be there; without
// one, the card must have no row left for that source, automatic or manual. The caller must have
// checked that the card is set and that a CardTrader id reads as an integer, since both are
// dereferenced here.
bool presente(Db& db, const core::abbinamenti_pannello::Decisione& d, const std::string& var) {
  const std::string& carta = *d.carta;
  if (d.fonte == "cardmarket") {
    if (!d.id)
      return !c_e(db,
                  "SELECT COUNT(*) FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND fonte = "
                  "'cardmarket'",
                  {carta});
    return c_e(db,
               "SELECT COUNT(*) FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND fonte = "
               "'cardmarket' AND id_esterno = ? AND conferma = 'manuale'",
               {carta, *d.id});
  }
  // A CardTrader link lives in two tables, so "no blueprint" holds only when both are free of the
  // card.
  if (!d.id)
    return !c_e(db, "SELECT COUNT(*) FROM ct_map WHERE oggetto_tipo = 'carta' AND oggetto_id = ?", {carta}) &&
           !c_e(db,
                "SELECT COUNT(*) FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND fonte = "
                "'cardtrader'",
                {carta});
  // The id is rewritten from its integer value, so the text compared with id_esterno has a single
  // form.
  const std::string bp = n(*core::numeri::leggi_intero(*d.id));
  if (!c_e(db,
           "SELECT COUNT(*) FROM ct_map WHERE blueprint_id = CAST(? AS INTEGER) AND oggetto_tipo = 'carta' AND "
           "oggetto_id = ? AND variante = ? AND conferma = 'manuale'",
           {bp, carta, var}))
    return false;
  // Only the "normal" variant must also have its row in id_esterni; for the others the ct_map row
  // is enough.
  return var != "normal" || c_e(db,
                                "SELECT COUNT(*) FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = ? "
                                "AND fonte = 'cardtrader' AND id_esterno = ? AND conferma = 'manuale'",
                                {carta, bp});
}

}  // namespace

Json in_json(const Esito& e) {
  Json j = Json::object();
  j["id_condivisi"] = e.id_condivisi;
  j["cardtrader_altrove"] = e.cardtrader_altrove;
  j["prezzi_sbagliati"] = e.prezzi_sbagliati;
  j["decisioni_mancanti"] = e.decisioni_mancanti;
  j["righe_tolte"] = e.righe_tolte;
  Json fonti = Json::object();
  for (const char* fonte : core::prezzi_giorno::FONTI) {
    // A source with no entry is reported with zeros, so the report has the same keys each night.
    const auto it = e.fonti.find(fonte);
    const Fonte f = it == e.fonti.end() ? Fonte{} : it->second;
    fonti[fonte] = {{"scritti", f.scritti}, {"vuote", f.vuote}, {"sbagliati", f.sbagliati}};
  }
  j["fonti"] = fonti;
  j["fonti_mancanti"] = e.fonti_mancanti;
  return j;
}

// Both steps share one transaction, and the commit is reached only if neither throws. The order
// matters: if blueprint 7 is automatic on A and B and ct_map gives it to B, the first step drops
// it from A, and condivisi then finds a single holder.
void controlla_id(Db& db, Esito& esito) {
  core::db::Transazione t(db);
  cardtrader_altrove(db, esito);
  condivisi(db, esito);
  t.commit();
}

void controlla_decisioni(Db& db, const std::vector<core::abbinamenti_pannello::Decisione>& decisioni, Esito& esito) {
  // The decisions that stand at the end, in list order: a later one of the same card, source and
  // variant replaces an earlier one, a CardTrader one without id every CardTrader one of its card.
  std::vector<std::pair<Chiave, core::abbinamenti_pannello::Decisione>> valide;
  const auto togli = [&](const auto& pred) { std::erase_if(valide, pred); };
  for (const auto& d : decisioni) {
    if (!d.carta || (d.fonte != "cardmarket" && d.fonte != "cardtrader")) continue;
    if (!c_e(db, "SELECT COUNT(*) FROM carte WHERE id = ?", {*d.carta})) continue;
    const std::string var = d.fonte == "cardtrader" ? d.var.value_or("normal") : "";
    // A decision with an unreadable id or an unknown blueprint is skipped before togli runs, so it
    // does not replace an earlier valid one.
    if (d.fonte == "cardtrader" && d.id) {
      const auto bp = core::numeri::leggi_intero(*d.id);
      if (!bp || !c_e(db, "SELECT COUNT(*) FROM ct_blueprints WHERE id = CAST(? AS INTEGER)", {n(*bp)})) continue;
    }
    // Example for one card: blueprint 10 as "normal", blueprint 11 for a second variant, then no
    // id. The last one removes both and is kept under "*". If blueprint 12 follows, it removes the
    // "*" entry and stands alone. A Cardmarket decision has an empty variant, so one per card
    // survives.
    const bool tutte = d.fonte == "cardtrader" && !d.id;
    togli([&](const auto& v) {
      const auto& [carta, fonte, variante] = v.first;
      return carta == *d.carta && fonte == d.fonte && (tutte || variante == var || variante == "*");
    });
    valide.push_back({{*d.carta, d.fonte, tutte ? "*" : var}, d});
  }
  std::vector<std::string> voci;
  for (const auto& [k, d] : valide)
    if (!presente(db, d, std::get<2>(k))) {
      ++esito.decisioni_mancanti;
      voci.push_back(*d.carta + " " + d.fonte + " " + d.id.value_or("nessuno") +
                     (d.fonte == "cardtrader" && d.id ? " " + std::get<2>(k) : ""));
    }
  avvisa(esito, "Decisioni del pannello senza la loro riga manuale", voci);
}

// Must run after the night's prices are written, because it takes the stored rows as the outcome
// to judge. Wrong object and source pairs are gathered from several tests, and one rewrite at the
// end covers them.
void controlla_prezzi(Db& db, const core::prezzi_giorno::Listino& listino, Esito& esito) {
  using core::prezzi_giorno::Chiave;
  // A set, so a pair that fails several tests is counted and named once.
  std::set<Chiave> sbagliati;
  const auto ora = chi_prezza::leggi(db);
  const auto righe = core::prezzi_giorno::ultime(db);
  esito.fonti_mancanti.assign(listino.mancanti.begin(), listino.mancanti.end());
  // Every object's newest row, whatever answered tonight: empty, or of the id it holds now.
  for (const auto& [k, u] : righe)
    if (!u.vuota && !(u.nota && core::prezzi_giorno::dato_da_tenuto(ora, k, u.da))) sbagliati.insert(k);
  // A correct row for the day is not enough: a row with a later date would be the object's newest
  // one, so the dates must agree.
  const auto la_piu_nuova = [&](const Oggetto& o, const char* fonte, const std::string& giorno) {
    const auto r = righe.find({o, fonte});
    return r != righe.end() && r->second.data == giorno;
  };
  // Runs only when the guide is there. Without it, Cardmarket rows are judged only by the test on
  // the newest row and by the changed ids below.
  if (listino.guida) {
    const auto& guida = *listino.guida;
    std::map<Oggetto, std::pair<core::prezzi_giorno::FiguraCM, bool>>
        del_giorno;  // the day's row and whether its copies match
    // IS treats two NULLs as equal, so a row whose reverse and holo columns are both empty still
    // counts as matching copies.
    SQLite::Statement q(db,
                        "SELECT oggetto_tipo, oggetto_id, low, trend, avg7, avg30, low_holo, trend_holo, "
                        "low_reverse IS low_holo AND trend_reverse IS trend_holo FROM prezzi_mercato WHERE fonte = "
                        "'cardmarket' AND data = ?");
    q.bind(1, guida.giorno());
    while (q.executeStep())
      del_giorno[{q.getColumn(0).getString(), q.getColumn(1).getString()}] = {
          {core::sql::reale_o(q.getColumn(2)), core::sql::reale_o(q.getColumn(3)), core::sql::reale_o(q.getColumn(4)),
           core::sql::reale_o(q.getColumn(5)), core::sql::reale_o(q.getColumn(6)), core::sql::reale_o(q.getColumn(7))},
          q.getColumn(8).getInt() != 0};
    for (const auto& [o, id] : ora.cardmarket) {
      const core::prezzi_giorno::FiguraCM* f = guida.figura(ora.prodotto(o));
      // The guide has no figure for this product, so no row of the day is expected.
      if (!f) continue;
      const auto r = del_giorno.find(o);
      // The end test comes first because the later ones dereference r. A missing row, another
      // figure, unequal copies or a newer row each make the pair wrong.
      if (r == del_giorno.end() || !(r->second.first == *f) || !r->second.second ||
          !la_piu_nuova(o, "cardmarket", guida.giorno()))
        sbagliati.insert({o, "cardmarket"});
    }
  }
  if (listino.cardtrader) {
    const auto& m = *listino.cardtrader;
    std::map<Oggetto, core::prezzi_giorno::RigaCT> del_giorno;
    SQLite::Statement q(db,
                        "SELECT oggetto_tipo, oggetto_id, low, low_reverse, low_holo, n_offerte FROM prezzi_mercato "
                        "WHERE fonte = 'cardtrader' AND data = ?");
    q.bind(1, m.giorno);
    // A NULL offer count reads as 0, so it equals an expected row with no offers.
    while (q.executeStep())
      del_giorno[{q.getColumn(0).getString(), q.getColumn(1).getString()}] = {
          core::sql::reale_o(q.getColumn(2)), core::sql::reale_o(q.getColumn(3)), core::sql::reale_o(q.getColumn(4)),
          core::sql::intero_o(q.getColumn(5)).value_or(0)};
    for (const auto& [o, blueprint] : ora.cardtrader) {
      const auto attesa = core::prezzi_giorno::riga_ct(blueprint, m);
      // No row can be expected from this blueprint, so the object is not judged here.
      if (!attesa) continue;
      const auto r = del_giorno.find(o);
      if (r == del_giorno.end() || !(r->second == *attesa) || !la_piu_nuova(o, "cardtrader", m.giorno))
        sbagliati.insert({o, "cardtrader"});
    }
  }
  // An object that lost its product or blueprint tonight says so with a row.
  auto cambiati = chi_prezza::cambiati_cardmarket(listino.prima, ora);
  // Objects that lost a Cardmarket id in controlla_id are held to the same rule, whether or not
  // the comparison with listino.prima lists them.
  cambiati.insert(esito.toccati.begin(), esito.toccati.end());
  for (const auto& o : cambiati)
    if (!righe.contains({o, "cardmarket"})) sbagliati.insert({o, "cardmarket"});
  for (const auto& o : chi_prezza::cambiati_cardtrader(listino.prima, ora))
    if (!righe.contains({o, "cardtrader"})) sbagliati.insert({o, "cardtrader"});

  // With nothing wrong the prices are not written a second time.
  if (sbagliati.empty()) return;
  std::vector<std::string> voci;
  for (const auto& [o, fonte] : sbagliati) {
    voci.push_back(fonte + " " + chi_prezza::nome(o));
    ++esito.fonti[fonte].sbagliati;
  }
  // Each text starts with its source, so sorting groups the warning by source.
  std::sort(voci.begin(), voci.end());
  esito.prezzi_sbagliati = static_cast<long long>(voci.size());
  avvisa(esito, "Prezzi del giorno che non sono la cifra dell'id tenuto, riscritti", voci);
  // One call covers all the wrong pairs. The figures above count what was found before this write.
  core::prezzi_giorno::scrivi(db, listino, esito.toccati);
}

}  // namespace core::controllo_notte
