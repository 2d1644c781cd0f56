/*
 * Fills the Japanese part of the catalogue and ties CardTrader expansions to its sets.
 * leggi_storici checks the data file while turning it into a Storici; crea_storiche writes its
 * series and sets to the tables, and abbina_nomi uses its CardTrader names to link expansions that
 * have no set yet. Those links compare keys made by _norm, not the names themselves. abbina_tutto
 * runs the steps in the order they depend on, and resoconto lists the sets still without cards.
 */
#include "job/completa_jp.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "core/catalogo.h"
#include "core/importers/cardtrader_testo.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "core/testo.h"
#include "job/completa_jp_interno.h"
#include "job/importers/cardtrader_abbina.h"
#include "job/pokedex.h"

namespace core::completa_jp {

namespace interno {

const core::log::Logger& log() { return core::log::logger(LOGGER); }

const core::Regex& re(const char* pattern, bool ignora_maiuscole) {
  return core::Regex::compilata(pattern, ignora_maiuscole);
}

void non_valido(const std::string& nome, const std::string& motivo) { core::pokedex::file_non_valido(nome, motivo); }

json leggi_dati(const std::string& nome) { return core::pokedex::leggi_dati(nome); }

namespace {

// The value under a key that must be present. non_valido must not return, since the line after it
// would dereference the end iterator. `dove` only places the error, as in " nella voce 3 di
// espansioni".
const json& chiave(const json& oggetto, const char* k, const std::string& dove) {
  auto it = oggetto.find(k);
  if (it == oggetto.end()) non_valido(FILE_STORICI, "manca la chiave " + std::string(k) + dove);
  return *it;
}

std::string testo(const json& v, const std::string& cosa) {
  if (!v.is_string()) non_valido(FILE_STORICI, cosa + " non è un testo");
  return v.get<std::string>();
}

// Null is a valid value here, yet the callers fetch it through chiave, so the key itself still has
// to be in the file.
std::optional<std::string> testo_o_null(const json& v, const std::string& cosa) {
  if (v.is_null()) return std::nullopt;
  return testo(v, cosa);
}

std::vector<std::string> testi(const json& v, const std::string& cosa) {
  if (!v.is_array()) non_valido(FILE_STORICI, cosa + " non è una lista");
  std::vector<std::string> r;
  for (const auto& x : v) r.push_back(testo(x, "una voce di " + cosa));
  return r;
}

std::vector<std::pair<std::string, std::vector<std::string>>> liste(const json& radice, const char* k) {
  std::vector<std::pair<std::string, std::vector<std::string>>> r;
  auto it = radice.find(k);
  if (it == radice.end()) return r;
  if (!it->is_object()) non_valido(FILE_STORICI, std::string(k) + " non è un oggetto");
  for (const auto& [nome, v] : it->items()) r.emplace_back(nome, testi(v, std::string(k) + " di " + nome));
  return r;
}

}  // namespace

Storici leggi_storici() {
  const json j = leggi_dati(FILE_STORICI);
  if (!j.is_object()) non_valido(FILE_STORICI, "non è un oggetto JSON");
  Storici s;
  const json& serie = chiave(j, "serie", "");
  if (!serie.is_object()) non_valido(FILE_STORICI, "serie non è un oggetto");
  for (const auto& [id, v] : serie.items()) {
    // A series is a pair such as ["ADV", 5]. The size is tested before the elements, because v[0]
    // and v[1] on a shorter list would read out of bounds.
    if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_number_integer())
      non_valido(FILE_STORICI, "la serie " + id + " non è [nome, ordine]");
    s.serie.push_back({id, v[0].get<std::string>(), v[1].get<long long>()});
  }
  const json& espansioni = chiave(j, "espansioni", "");
  if (!espansioni.is_array()) non_valido(FILE_STORICI, "espansioni non è una lista");
  long long n = 0;
  for (const auto& e : espansioni) {
    const std::string dove = " nella voce " + core::numeri::testo(++n) + " di espansioni";
    if (!e.is_object())
      non_valido(FILE_STORICI, "la voce " + core::numeri::testo(n) + " di espansioni non è un oggetto");
    SetStorico set;
    set.id = testo(chiave(e, "id", dove), "id" + dove);
    set.serie = testo(chiave(e, "serie", dove), "serie" + dove);
    set.nome_en = testo(chiave(e, "nome_en", dove), "nome_en" + dove);
    set.nome_ja = testo_o_null(chiave(e, "nome_ja", dove), "nome_ja" + dove);
    set.data = testo_o_null(chiave(e, "data", dove), "data" + dove);
    const json& tot = chiave(e, "tot", dove);
    if (!tot.is_null() && !tot.is_number_integer()) non_valido(FILE_STORICI, "tot" + dove + " non è un numero intero");
    if (!tot.is_null()) set.tot = tot.get<long long>();
    set.nomi_ct = testi(chiave(e, "nomi_ct", dove), "nomi_ct" + dove);
    set.loghi = testi(chiave(e, "loghi", dove), "loghi" + dove);
    s.espansioni.push_back(std::move(set));
  }
  // The last three keys are optional: when one is missing its list stays empty.
  if (auto it = j.find("solo_cardtrader"); it != j.end()) s.solo_cardtrader = testi(*it, "solo_cardtrader");
  s.loghi_id = liste(j, "loghi_id");
  s.loghi_cardtrader = liste(j, "loghi_cardtrader");
  return s;
}

}  // namespace interno

namespace {

using interno::log;
using interno::re;
namespace ct = core::importers::cardtrader_testo;

bool contiene(std::string_view s, std::string_view parte) { return s.find(parte) != std::string_view::npos; }

std::string alfanumerici(std::string_view s) {
  std::string r;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) r += c;
  return r;
}

// The name of a set made from a CardTrader expansion: its base name without the words that only
// say it is Japanese.
std::string nome_nuovo(const std::string& base) {
  // For example "Japanese: Expansion Pack | JP" loses "| JP" here, becomes " : Expansion Pack" on
  // the next line and "Expansion Pack" after the trim.
  std::string s = re(R"(\s*\|\s*\w+\s*$)").sostituisci(base, "");
  s = re(R"(\s*\b(?:japanese|jp)\b\s*)", true).sostituisci(s, " ");
  const auto bordo = [](char32_t c) { return core::testo::spazio(c) || c == U'-' || c == U':'; };
  std::u32string u = core::testo::decodifica(s);
  size_t i = 0, f = u.size();
  while (i < f && bordo(u[i])) ++i;
  while (f > i && bordo(u[f - 1])) --f;
  const std::string r = core::testo::codifica(u.substr(i, f - i));
  // A base such as "Japanese" has nothing left after the cuts, so it is kept whole rather than
  // giving a set an empty name.
  return r.empty() ? base : r;
}

void inserisci_serie(core::Db& db, const Serie& s, const std::string& ora) {
  SQLite::Statement q(db,
                      "INSERT INTO serie (id, nome, regione, ordine, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                      "ON CONFLICT(id) DO NOTHING");
  q.bind(1, std::string(s.id));
  q.bind(2, std::string(s.nome));
  q.bind(3, std::string(s.regione));
  q.bind(4, s.ordine);
  q.bind(5, ora);
  q.exec();
}

}  // namespace

std::string _norm(std::string_view testo) {
  using core::testo::sostituisci;
  // The accent goes and "&" is spelled out before the cut to letters and digits, so that "Sun &
  // Moon" and "Sun and Moon" both end as "sunmoon".
  std::string s = sostituisci(sostituisci(core::testo::minuscolo(testo), "é", "e"), "&", " and ");
  s = re(R"(\bpok[eé]mon\s*tcg:?)").sostituisci(s, " ");
  s = re(R"(\|\s*\S+\s*$)").sostituisci(s, "");
  s = re(R"(\b(?:japanese|jp)\b)").sostituisci(s, " ");
  // The spaces are already gone, so "and" also disappears inside words: "Island" gives "isl". The
  // result is fit only for comparison with other keys of this function, not for display.
  return sostituisci(alfanumerici(s), "and", "");
}

bool _giapponese(std::string_view nome) {
  const std::string s = core::testo::minuscolo(nome);
  return contiene(s, "japanese") || (s.size() >= 3 && s.substr(s.size() - 3) == " jp") || contiene(s, " jp ") ||
         contiene(s, "(jp)") || contiene(s, "| jp");
}

long long crea_storiche(core::Db& db) {
  // Read before the transaction opens, so that a malformed file stops the call with nothing
  // written.
  const auto storici = interno::leggi_storici();
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  // The WHERE clause skips rows that already match, so updated_at moves only when the name or the
  // order really changes.
  SQLite::Statement serie(db,
                          "INSERT INTO serie (id, nome, regione, ordine, updated_at) VALUES (?1, ?2, 'JP', ?3, ?4) "
                          "ON CONFLICT(id) DO UPDATE SET nome = excluded.nome, ordine = excluded.ordine, "
                          "updated_at = excluded.updated_at "
                          "WHERE serie.nome IS NOT excluded.nome OR serie.ordine IS NOT excluded.ordine");
  for (const auto& s : storici.serie) {
    serie.reset();
    serie.bind(1, s.id);
    serie.bind(2, s.nome);
    serie.bind(3, static_cast<int64_t>(s.ordine));
    serie.bind(4, ora);
    serie.exec();
  }
  // These come after the data file's series: on a shared id the file's name and order stand,
  // because this insert leaves existing rows alone.
  for (const auto& s : SERIE_FISSE) inserisci_serie(db, s, ora);

  SQLite::Statement nuovo(
      db,
      "INSERT INTO espansioni (id, serie_id, nome_en, nome_locale, regione, data_uscita, tot_carte, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, 'JP', ?5, ?6, ?7) ON CONFLICT(id) DO NOTHING");
  // Fills only the nulls of an existing set: coalesce keeps a stored value, and the WHERE clause
  // leaves updated_at alone when there is nothing to fill. A set stored with tot_carte 80 and no
  // date takes the file's date but keeps 80.
  SQLite::Statement riempi(db,
                           "UPDATE espansioni SET nome_locale = coalesce(nome_locale, ?2), "
                           "data_uscita = coalesce(data_uscita, ?3), tot_carte = coalesce(tot_carte, ?4), "
                           "updated_at = ?5 WHERE id = ?1 AND ((nome_locale IS NULL AND ?2 IS NOT NULL) OR "
                           "(data_uscita IS NULL AND ?3 IS NOT NULL) OR (tot_carte IS NULL AND ?4 IS NOT NULL))");
  long long creati = 0;
  for (const auto& e : storici.espansioni) {
    nuovo.reset();
    nuovo.bind(1, e.id);
    nuovo.bind(2, e.serie);
    nuovo.bind(3, e.nome_en);
    core::sql::lega(nuovo, 4, e.nome_ja);
    core::sql::lega(nuovo, 5, e.data);
    core::sql::lega(nuovo, 6, e.tot);
    nuovo.bind(7, ora);
    // A changed row means the set is new and already complete; zero means the id existed, and only
    // then are its gaps filled.
    if (nuovo.exec() > 0) {
      ++creati;
      continue;
    }
    riempi.reset();
    riempi.bind(1, e.id);
    core::sql::lega(riempi, 2, e.nome_ja);
    core::sql::lega(riempi, 3, e.data);
    core::sql::lega(riempi, 4, e.tot);
    riempi.bind(5, ora);
    riempi.exec();
  }
  t.commit();
  return creati;
}

// Makes two passes over ct_expansions: the first moves some automatic links from vintage sets to
// western ones, the second looks for a set for expansions without one. crea_storiche has to run
// before it, since a data file set that is not in espansioni is never linked.
StatNomi abbina_nomi(core::Db& db) {
  const auto storici = interno::leggi_storici();
  std::map<std::string, std::string> set_per_chiave;
  std::map<std::string, std::set<std::string>> chiavi_di;
  for (const auto& e : storici.espansioni) {
    auto& chiavi = chiavi_di[e.id];
    for (const auto& n : e.nomi_ct) {
      const std::string k = _norm(n);
      // emplace keeps the first set when two share a key, while chiavi_di remembers every key of
      // each set for the first pass.
      set_per_chiave.emplace(k, e.id);
      chiavi.insert(k);
    }
  }
  std::map<std::string, std::string> regione_di;
  std::set<std::string> nomi_ovest;
  std::map<std::string, std::string> ovest_per_chiave_ct;
  {
    SQLite::Statement q(db, "SELECT id, regione, nome_en FROM espansioni ORDER BY rowid");
    while (q.executeStep()) {
      const std::string id = q.getColumn(0).getString();
      const std::string regione = q.getColumn(1).getString();
      regione_di.emplace(id, regione);
      const auto nome = core::sql::testo_o(q.getColumn(2));
      if (regione != "INT" || !nome) continue;
      // Each western name gets two keys: _norm to notice a clash with a vintage name, ct::_norm to
      // find the set a western expansion belongs to, where the lowest rowid wins.
      nomi_ovest.insert(_norm(*nome));
      ovest_per_chiave_ct.emplace(ct::_norm(*nome), id);
    }
  }
  const auto giapponese_di = [&](const std::string& set) {
    auto it = regione_di.find(set);
    return it != regione_di.end() && it->second == "JP";
  };
  std::map<std::string, std::string> gia_collegate;
  {
    SQLite::Statement q(db,
                        "SELECT name, espansione_id FROM ct_expansions WHERE espansione_id IS NOT NULL ORDER BY rowid");
    while (q.executeStep()) {
      const std::string set = q.getColumn(1).getString();
      // Keyed by the name without its variant part, so that a variant expansion can find the set
      // its base is linked to. On equal keys the last row wins.
      if (giapponese_di(set)) gia_collegate[_norm(ct::_split_variant(q.getColumn(0).getString()).first)] = set;
    }
  }
  std::set<std::string> solo;
  for (const auto& n : storici.solo_cardtrader) solo.insert(_norm(n));
  std::set<long long> con_singole;
  {
    // Expansions with at least one blueprint whose category contains "single". The second pass
    // creates no set for the others.
    SQLite::Statement q(db, "SELECT DISTINCT expansion_id FROM ct_blueprints WHERE category_name LIKE '%single%'");
    while (q.executeStep()) con_singole.insert(q.getColumn(0).getInt64());
  }

  struct Espansione {
    long long id;
    std::optional<std::string> codice;
    std::string nome;
    std::optional<std::string> set;
  };
  // All rows are read into memory before the caller starts updating, so the loop never changes the
  // table under an open cursor.
  const auto leggi = [&](const char* sql) {
    std::vector<Espansione> r;
    SQLite::Statement q(db, sql);
    while (q.executeStep())
      r.push_back({q.getColumn(0).getInt64(), core::sql::testo_o(q.getColumn(1)),
                   core::sql::testo_o(q.getColumn(2)).value_or(""), core::sql::testo_o(q.getColumn(3))});
    return r;
  };

  StatNomi stats;
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();

  // An automatic link of a western expansion to a vintage set whose CardTrader names do not list it.
  SQLite::Statement sposta(db, "UPDATE ct_expansions SET espansione_id = ?2, updated_at = ?3 WHERE id = ?1");
  for (const auto& e : leggi("SELECT id, code, name, espansione_id FROM ct_expansions WHERE conferma = 'auto' AND "
                             "espansione_id IS NOT NULL ORDER BY rowid")) {
    auto chiavi = chiavi_di.find(*e.set);
    // Links to sets outside the data file stay, and so do those whose name is among the set's
    // CardTrader names. The rest move only if the name is that of a western set and does not say
    // Japanese.
    if (chiavi == chiavi_di.end()) continue;
    const std::string base = ct::_split_variant(e.nome).first;
    if (chiavi->second.count(_norm(base))) continue;
    auto ovest = ovest_per_chiave_ct.find(ct::_norm(base));
    if (ovest == ovest_per_chiave_ct.end() || _giapponese(e.nome)) continue;
    sposta.reset();
    sposta.bind(1, static_cast<int64_t>(e.id));
    sposta.bind(2, ovest->second);
    sposta.bind(3, ora);
    sposta.exec();
  }

  SQLite::Statement collega(db,
                            "UPDATE ct_expansions SET espansione_id = ?2, variante = ?3, conferma = 'auto', "
                            "updated_at = ?4 WHERE id = ?1");
  SQLite::Statement nuovo(db,
                          "INSERT INTO espansioni (id, serie_id, codice, nome_en, regione, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, 'JP', ?5)");
  // Only rows with no set and no confirmation other than 'auto' are taken, so a decision recorded
  // in another way is respected.
  for (const auto& e : leggi("SELECT id, code, name, espansione_id FROM ct_expansions WHERE espansione_id IS NULL "
                             "AND (conferma IS NULL OR conferma = 'auto') ORDER BY rowid")) {
    const std::string minuscolo = core::testo::minuscolo(e.nome);
    bool saltata = false;
    for (const auto& parola : ct::_SKIP_WORDS) saltata = saltata || contiene(minuscolo, parola);
    if (saltata) continue;
    const auto [base, variante] = ct::_split_variant(e.nome);
    const std::string k = _norm(base);
    const bool giapponese = _giapponese(e.nome) || solo.count(k);

    std::optional<std::string> candidato;
    if (auto it = set_per_chiave.find(k); it != set_per_chiave.end()) candidato = it->second;
    // A vintage Japanese set and a western one can share a name. Without a sign that it is
    // Japanese, the expansion is taken as western and gets no link here.
    if (candidato && nomi_ovest.count(k) && !giapponese) candidato.reset();
    if (!candidato && giapponese && con_singole.count(e.id)) {
      // A variant reuses the set of its base. Only a base expansion may found a new set, so a
      // variant whose base is not linked yet stays without one.
      if (auto it = gia_collegate.find(k); it != gia_collegate.end()) {
        candidato = it->second;
      } else if (!variante) {
        // The id derives from the CardTrader id, so expansion 1234 gives "jp-ct1234" on every run.
        // If that set already exists it is linked again without an insert, which has no conflict
        // clause.
        candidato = "jp-ct" + core::numeri::testo(e.id);
        if (!regione_di.count(*candidato)) {
          inserisci_serie(db, SERIE_ALTRE, ora);
          nuovo.reset();
          nuovo.bind(1, *candidato);
          nuovo.bind(2, std::string(SERIE_ALTRE.id));
          core::sql::lega(nuovo, 3, e.codice);
          nuovo.bind(4, nome_nuovo(base));
          nuovo.bind(5, ora);
          nuovo.exec();
          // Keeps regione_di in step with the table; otherwise the check below would refuse the
          // set just made.
          regione_di.emplace(*candidato, "JP");
          ++stats.nuove;
        }
      }
    }
    // A candidate from the data file may have no row in espansioni, and linking it would point to
    // a set that does not exist.
    if (!candidato || !regione_di.count(*candidato)) continue;
    collega.reset();
    collega.bind(1, static_cast<int64_t>(e.id));
    collega.bind(2, *candidato);
    core::sql::lega(collega, 3, variante);
    collega.bind(4, ora);
    collega.exec();
    // A variant listed after its base expansion joins the set linked here on the same night.
    if (giapponese_di(*candidato)) gia_collegate[k] = *candidato;
    ++stats.per_nome;
  }
  t.commit();
  return stats;
}

// The order matters: abbina_nomi looks for a set only for expansions still without one, and
// completa_carte skips blueprints already in ct_map, so each works on what the earlier steps left.
// crea_storiche, abbina_nomi and completa_carte commit separately, so a failure in a later step
// leaves their earlier work stored.
Abbinamento abbina_tutto(core::Db& db) {
  crea_storiche(db);
  Abbinamento r;
  r.collegate = core::importers::cardtrader_staging::match_expansions(db);
  // The sets created need no separate count: the expansion that founded each one is already in
  // per_nome.
  r.collegate += abbina_nomi(db).per_nome;
  r.blueprint = core::importers::cardtrader_abbina::match_blueprints(db);
  r.carte = completa_carte(db);
  log().info("set giapponesi collegati: " + core::numeri::testo(r.collegate));
  return r;
}

std::vector<std::string> resoconto(core::Db& db) {
  // SQLite sorts nulls first, so sets without a release date lead the list; rowid breaks ties.
  SQLite::Statement q(db,
                      "SELECT e.id, e.nome_en FROM espansioni e WHERE e.regione = 'JP' AND NOT EXISTS "
                      "(SELECT 1 FROM carte c WHERE c.espansione_id = e.id) ORDER BY e.data_uscita, e.rowid");
  std::vector<std::string> r;
  while (q.executeStep())
    r.push_back(core::testo::rifila(q.getColumn(0).getString() + " " + q.getColumn(1).getString()));
  return r;
}

}  // namespace core::completa_jp
