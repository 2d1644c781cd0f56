/*
 * Stages CardTrader's expansions and blueprints in the database, ties the expansions to catalogue
 * sets and writes blueprints out as sealed products. import_blueprints fills the two staging
 * tables, match_expansions then works out the set and variant of each staged expansion, and
 * blueprints_staged returns the blueprints joined with that result. The order matters: blueprints
 * read before the matching carry no set from it. ScriviProdotto turns one such blueprint into a
 * product, its link and its external ids. Rows confirmed as 'manuale' are left as they are by the
 * expansion, link and external id writes.
 */
#include "job/importers/cardtrader_staging.h"

#include <initializer_list>
#include <map>
#include <utility>

#include "core/errore.h"
#include "core/importers/cardtrader_testo.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/sincronia_json.h"
#include "core/sql.h"
#include "core/testo.h"

namespace core::importers::cardtrader_staging {

namespace {

using core::importers::cardtrader::campo;
using core::importers::cardtrader::intero;
using core::importers::cardtrader::json;
using core::importers::cardtrader::testo_json;
namespace ct = core::importers::cardtrader_testo;

const core::log::Logger& log() { return core::log::logger(core::importers::cardtrader::LOGGER); }

// Only null and the empty string are empty; a zero, a false or an empty list counts as a value.
bool vuoto(const json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

// The first of `nomi` under which an object holds a value that is neither absent nor empty.
const json* primo_in(const json& oggetto, std::initializer_list<const char*> nomi) {
  // Lets callers pass the null of a missing field without checking it first.
  if (!oggetto.is_object()) return nullptr;
  for (const char* n : nomi) {
    auto it = oggetto.find(n);
    if (it != oggetto.end() && !vuoto(*it)) return &*it;
  }
  return nullptr;
}

// A blueprint property: its fixed properties, then the blueprint itself, then the default of an
// editable property of one of those names.
std::optional<std::string> proprieta(const json& bp, std::initializer_list<const char*> nomi) {
  // The place outranks the name: with {"collector_number", "number"}, a "number" among the fixed
  // properties wins over a "collector_number" on the blueprint itself.
  if (const json* v = primo_in(campo(bp, "fixed_properties"), nomi)) return testo_json(*v);
  if (const json* v = primo_in(bp, nomi)) return testo_json(*v);
  const json& modificabili = campo(bp, "editable_properties");
  if (modificabili.is_array())
    for (const auto& p : modificabili) {
      if (!p.is_object()) continue;
      const auto nome = testo_json(campo(p, "name"));
      if (!nome) continue;
      bool tra_i_nomi = false;
      for (const char* n : nomi) tra_i_nomi = tra_i_nomi || *nome == n;
      if (!tra_i_nomi) continue;
      const json& d = campo(p, "default_value");
      // An empty default does not end the search; a later property with an accepted name may still
      // supply the value.
      if (!vuoto(d)) return testo_json(d);
    }
  return std::nullopt;
}

// A text value that is there and not empty.
std::optional<std::string> testo_pieno(const json& v) {
  auto t = testo_json(v);
  if (t && t->empty()) return std::nullopt;
  return t;
}

bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }

bool finisce(std::string_view testo, std::string_view fine) {
  // The size test comes first because the subtraction is unsigned: with a shorter text it would
  // wrap round and substr would throw.
  return testo.size() >= fine.size() && testo.substr(testo.size() - fine.size()) == fine;
}

std::optional<std::string_view> alias(std::string_view codice) {
  for (const auto& [c, set] : ct::CT_EXPANSION_ALIASES)
    if (c == codice) return set;
  return std::nullopt;
}

// The region prefix an expansion's lower-cased name declares, empty when none.
std::string regione_dichiarata(std::string_view nome) {
  // Chinese is tested before Japanese, so a name with both words is Chinese. "traditional chinese"
  // gives "tw-", and "chinese" without "traditional" gives "cn-".
  if (contiene(nome, "chinese")) return contiene(nome, "traditional") ? "tw-" : "cn-";
  // The space before "jp" keeps the letters inside a longer word from declaring a region.
  if (contiene(nome, "japanese") || finisce(nome, " jp") || contiene(nome, " jp ")) return "jp-";
  return "";
}

// substr shortens the length to what is there, so a text shorter than the prefix compares unequal
// instead of failing.
bool comincia(std::string_view testo, std::string_view inizio) { return testo.substr(0, inizio.size()) == inizio; }

// The catalogue's sets under the keys of the expansion matching; the first set wins a key.
struct Chiavi {
  std::map<std::string, std::string> codici_asia, codici_ovest, nomi_ovest, nome_di;
  // Only the presence of an id matters here; the stored value is true for each set.
  std::map<std::string, bool> esiste;

  static void metti(std::map<std::string, std::string>& m, const std::string& chiave, const std::string& id) {
    // emplace leaves an existing key alone, which is what makes the first set in table order win.
    // Empty keys are dropped, or sets without a usable name would all meet under "".
    if (!chiave.empty()) m.emplace(chiave, id);
  }

  explicit Chiavi(core::Db& db) {
    SQLite::Statement q(db, "SELECT id, codice, nome_en, nome_it, regione FROM espansioni ORDER BY rowid");
    while (q.executeStep()) {
      const std::string id = q.getColumn(0).getString();
      const auto codice = core::sql::testo_o(q.getColumn(1));
      const auto nome_en = core::sql::testo_o(q.getColumn(2));
      const auto nome_it = core::sql::testo_o(q.getColumn(3));
      const auto regione = core::sql::testo_o(q.getColumn(4));
      esiste.emplace(id, true);
      // A set with no region at all also takes this branch.
      if (regione != "INT") {
        const auto trattino = id.find('-');
        // The key is what follows the first hyphen, so an id such as "jp-abc" is filed under the
        // normalised "abc", the form in which an expansion code can meet it.
        metti(codici_asia, ct::_norm_code(trattino == std::string::npos ? id : id.substr(trattino + 1)), id);
      } else {
        metti(codici_ovest, ct::_norm_code(id), id);
        if (codice && !codice->empty()) metti(codici_ovest, ct::_norm_code(*codice), id);
        if (nome_en) metti(nomi_ovest, ct::_norm(*nome_en), id);
        if (nome_it) metti(nomi_ovest, ct::_norm(*nome_it), id);
      }
      // Filled for every set, with an empty name if need be, so that the at() in set_di finds any
      // id the other maps return.
      nome_di.emplace(id, ct::_norm(nome_en.value_or("")));
    }
  }

  static std::optional<std::string> trova(const std::map<std::string, std::string>& m, const std::string& chiave) {
    if (chiave.empty()) return std::nullopt;
    auto it = m.find(chiave);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
};

// Rules run from the most explicit to the loosest, and the first that applies decides: a skip word
// in the name rules the expansion out, then come the fixed alias of the code, the declared region,
// an Asian set by code and a western set by name. No result means the expansion stays unlinked.
std::optional<std::string> set_di(const Chiavi& k, const std::string& codice, const std::string& nome) {
  const std::string minuscolo = core::testo::minuscolo(nome);
  for (const auto& parola : ct::_SKIP_WORDS)
    if (contiene(minuscolo, parola)) return std::nullopt;

  if (const auto target = alias(codice)) {
    const std::string t(*target);
    // The alias table is fixed while the catalogue varies, so the target is checked before use.
    // When it is absent the search stops here, because falling through to the other rules could
    // link a different set.
    if (k.esiste.count(t)) return t;
    log().warning("alias " + codice + " → " + t + ": espansione assente nel catalogo");
    return std::nullopt;
  }

  auto [base, variante] = ct::_split_variant(nome);
  std::string chiave = ct::_norm_code(codice);
  // A prefix is cut only when the name declares a variant, and only one is cut: "p-abc" becomes
  // "abc" and so reaches the base set's key. Without a variant, the same letters are taken as part
  // of the code.
  if (variante)
    for (const char* p : {"p-", "m-", "e-"})
      if (comincia(chiave, p)) {
        chiave = chiave.substr(2);
        break;
      }

  const std::string regione = regione_dichiarata(minuscolo);
  const auto asia = Chiavi::trova(k.codici_asia, chiave);
  // A declared region is binding. If the name says Japanese and the code leads to a "cn-" set or
  // to none, the answer is no set, never a western one with a similar name or code.
  if (!regione.empty()) {
    if (asia && comincia(*asia, regione)) return asia;
    return std::nullopt;
  }
  if (asia) return asia;
  // The base name, without its variant, is what is compared, so a variant expansion can reach the
  // same set as the plain one.
  const std::string nome_base = ct::_norm(base);
  if (auto per_nome = Chiavi::trova(k.nomi_ovest, nome_base)) return per_nome;
  if (auto per_codice = Chiavi::trova(k.codici_ovest, chiave))
    if (k.nome_di.at(*per_codice) == nome_base) return per_codice;
  return std::nullopt;
}

}  // namespace

// Each expansion is committed on its own, so a later failure keeps what is already staged. The
// game, category and expansion lists are fetched outside any try: if one of them fails, the import
// ends before a row is written.
CTStats import_blueprints(core::Db& db, CardTraderClient& client, const core::Progresso& progress) {
  CTStats stats;
  const long long gioco = client.pokemon_game_id();
  const auto categorie = client.categories(gioco);
  const json espansioni = client.expansions(gioco);
  const auto totale = static_cast<std::int64_t>(espansioni.size());

  // A manually confirmed expansion keeps even its code and name. IS NOT also holds when conferma
  // is null, where <> would give null and skip the update. The linked set and variant are absent
  // from the update, so importing again does not undo the matching.
  SQLite::Statement espansione(db,
                               "INSERT INTO ct_expansions (id, code, name, updated_at) VALUES (?1, ?2, ?3, ?4) "
                               "ON CONFLICT(id) DO UPDATE SET code = excluded.code, name = excluded.name, "
                               "updated_at = excluded.updated_at WHERE ct_expansions.conferma IS NOT 'manuale'");
  // On conflict each column but the id is replaced, so a staged blueprint mirrors the latest
  // download.
  SQLite::Statement blueprint(
      db,
      "INSERT INTO ct_blueprints (id, expansion_id, expansion_code, expansion_name, category_id, category_name, name, "
      "version, image_url, collector_number, rarity, lingua, card_market_ids, tcg_player_id, raw, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
      "ON CONFLICT(id) DO UPDATE SET expansion_id = excluded.expansion_id, expansion_code = excluded.expansion_code, "
      "expansion_name = excluded.expansion_name, category_id = excluded.category_id, "
      "category_name = excluded.category_name, name = excluded.name, version = excluded.version, "
      "image_url = excluded.image_url, collector_number = excluded.collector_number, rarity = excluded.rarity, "
      "lingua = excluded.lingua, card_market_ids = excluded.card_market_ids, tcg_player_id = excluded.tcg_player_id, "
      "raw = excluded.raw, updated_at = excluded.updated_at");

  std::int64_t numero = 0;
  for (const auto& e : espansioni) {
    ++numero;
    const auto id = intero(campo(e, "id"));
    if (!id) {
      stats.errori.push_back("expansion senza id: " + core::sincronia::testo_compatto(e));
      continue;
    }
    const auto codice = testo_pieno(campo(e, "code"));
    const auto nome = testo_json(campo(e, "name"));
    if (progress) progress("CT " + codice.value_or(core::numeri::testo(*id)), numero, totale);
    json lista;
    try {
      // Downloaded before the transaction opens, so the database is not held during the request,
      // and a failed download leaves this expansion's staged rows untouched.
      lista = client.blueprints(*id);
    } catch (const std::exception& err) {
      stats.errori.push_back("expansion " + core::numeri::testo(*id) + ": " + err.what());
      continue;
    }

    core::db::Transazione t(db);
    // One timestamp serves the expansion and all its blueprints.
    const std::string ora = core::db::now_iso();
    espansione.reset();
    espansione.bind(1, static_cast<int64_t>(*id));
    core::sql::lega(espansione, 2, testo_json(campo(e, "code")));
    core::sql::lega(espansione, 3, nome);
    espansione.bind(4, ora);
    espansione.exec();
    ++stats.espansioni;

    for (const auto& bp : lista) {
      const auto bp_id = intero(campo(bp, "id"));
      // Unlike a failed download, this is not caught here: it ends the import before this
      // expansion's commit.
      if (!bp_id) throw core::Errore("expansion " + core::numeri::testo(*id) + ": blueprint senza id");
      const auto categoria = intero(campo(bp, "category_id"));
      std::optional<std::string> nome_categoria;
      if (categoria)
        if (auto it = categorie.find(*categoria); it != categorie.end()) nome_categoria = it->second;
      const json& cm = campo(bp, "card_market_ids");
      std::optional<std::string> tcg = testo_pieno(campo(bp, "tcg_player_id"));
      // A "0" stands for no id and is stored as null.
      if (tcg == "0") tcg.reset();
      auto immagine = testo_pieno(campo(bp, "image_url"));
      if (!immagine) immagine = testo_pieno(campo(bp, "image"));

      // SQLite refuses new bindings on a statement that has run until it is reset. Reset keeps the
      // old bindings, so every parameter has to be bound again for each blueprint, or a value of
      // the previous one would carry over.
      blueprint.reset();
      blueprint.bind(1, static_cast<int64_t>(*bp_id));
      // The blueprint's own expansion id wins; the expansion it was requested under is only the
      // fallback.
      blueprint.bind(2, static_cast<int64_t>(intero(campo(bp, "expansion_id")).value_or(*id)));
      core::sql::lega(blueprint, 3, testo_json(campo(e, "code")));
      core::sql::lega(blueprint, 4, nome);
      core::sql::lega(blueprint, 5, categoria);
      core::sql::lega(blueprint, 6, nome_categoria);
      blueprint.bind(7, testo_json(campo(bp, "name")).value_or(""));
      core::sql::lega(blueprint, 8, testo_json(campo(bp, "version")));
      core::sql::lega(blueprint, 9, immagine);
      core::sql::lega(blueprint, 10, proprieta(bp, {"collector_number", "number"}));
      core::sql::lega(blueprint, 11, proprieta(bp, {"pokemon_rarity", "rarity"}));
      core::sql::lega(blueprint, 12, proprieta(bp, {"pokemon_language", "language"}));
      // Anything but a list is stored as "[]", because ScriviProdotto later parses this text and
      // fails on one that is no list.
      blueprint.bind(13, cm.is_array() ? core::sincronia::testo_compatto(cm, core::sincronia::SEPARATORI_PYTHON)
                                       : std::string("[]"));
      core::sql::lega(blueprint, 14, tcg);
      blueprint.bind(15, core::sincronia::testo_compatto(bp));
      blueprint.bind(16, ora);
      blueprint.exec();
      ++stats.blueprints;
    }
    t.commit();
  }
  return stats;
}

// Recomputes the set and variant of the expansions that are unconfirmed or were confirmed
// automatically, all in one transaction, and returns how many got a set. The catalogue keys are
// built once up front, so sets added meanwhile are not seen.
long long match_expansions(core::Db& db) {
  const Chiavi chiavi(db);
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  SQLite::Statement q(db,
                      "SELECT id, code, name FROM ct_expansions WHERE conferma IS NULL OR conferma = 'auto' "
                      "ORDER BY rowid");
  SQLite::Statement scrivi(db,
                           "UPDATE ct_expansions SET espansione_id = ?2, variante = ?3, conferma = ?4, updated_at = ?5 "
                           "WHERE id = ?1");
  long long collegate = 0;
  while (q.executeStep()) {
    const long long id = q.getColumn(0).getInt64();
    const std::string codice = q.getColumn(1).getString();
    const std::string nome = q.getColumn(2).getString();
    const auto set = set_di(chiavi, codice, nome);
    const auto variante = ct::_split_variant(nome).second;
    scrivi.reset();
    scrivi.bind(1, static_cast<int64_t>(id));
    core::sql::lega(scrivi, 2, set);
    core::sql::lega(scrivi, 3, variante);
    // With no set, the old link and its 'auto' mark are both cleared. An automatic link that no
    // longer holds thus disappears, and the row, back to null, is tried again on the next run.
    core::sql::lega(scrivi, 4, set ? std::optional<std::string>("auto") : std::nullopt);
    scrivi.bind(5, ora);
    scrivi.exec();
    if (set) ++collegate;
  }
  t.commit();
  return collegate;
}

// An object has one id per source, so writing a second replaces the first. A null url keeps the
// stored one through coalesce, and an existing row keeps its conferma, since the update does not
// set it. The statement is prepared once and reused by each call.
ScriviEsterno::ScriviEsterno(core::Db& db)
    : q_(db,
         "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, url, conferma, updated_at) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
         "ON CONFLICT(oggetto_tipo, oggetto_id, fonte) DO UPDATE SET id_esterno = excluded.id_esterno, "
         "url = coalesce(excluded.url, id_esterni.url), updated_at = excluded.updated_at "
         "WHERE id_esterni.conferma IS NOT 'manuale'") {}

void ScriviEsterno::operator()(const std::string& tipo, const std::string& oid, const std::string& fonte,
                               const std::string& ext, const std::optional<std::string>& url,
                               const std::string& conferma) {
  q_.reset();
  q_.bind(1, tipo);
  q_.bind(2, oid);
  q_.bind(3, fonte);
  q_.bind(4, ext);
  core::sql::lega(q_, 5, url);
  q_.bind(6, conferma);
  q_.bind(7, core::db::now_iso());
  q_.exec();
}

// For a single write: it prepares the statement on each call, so a loop does better to keep one
// ScriviEsterno.
void _upsert_ext(core::Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte,
                 const std::string& ext, const std::optional<std::string>& url, const std::string& conferma) {
  ScriviEsterno{db}(tipo, oid, fonte, ext, url, conferma);
}

// The left join keeps blueprints whose expansion is not staged; their set and variant are then
// empty. Rows come back in table order.
std::vector<BlueprintCT> blueprints_staged(core::Db& db) {
  SQLite::Statement q(
      db,
      "SELECT b.id, b.expansion_id, b.category_name, b.name, b.version, b.image_url, b.collector_number, "
      "b.lingua, b.card_market_ids, e.espansione_id, e.variante FROM ct_blueprints b "
      "LEFT JOIN ct_expansions e ON e.id = b.expansion_id ORDER BY b.rowid");
  std::vector<BlueprintCT> r;
  while (q.executeStep()) {
    BlueprintCT b;
    b.id = q.getColumn(0).getInt64();
    b.expansion_id = q.getColumn(1).getInt64();
    b.category_name = core::sql::testo_o(q.getColumn(2));
    b.name = q.getColumn(3).getString();
    b.version = core::sql::testo_o(q.getColumn(4));
    b.image_url = core::sql::testo_o(q.getColumn(5));
    b.collector_number = core::sql::testo_o(q.getColumn(6));
    b.lingua = core::sql::testo_o(q.getColumn(7));
    // A null column becomes an empty list, so that parsing it later yields no ids rather than an
    // error.
    b.card_market_ids = core::sql::testo_o(q.getColumn(8)).value_or("[]");
    b.espansione = core::sql::testo_o(q.getColumn(9));
    b.variante = core::sql::testo_o(q.getColumn(10));
    r.push_back(std::move(b));
  }
  return r;
}

// Blueprint 1234 gives "ct-1234". The id depends on nothing else, so a repeated run updates the
// same product instead of adding another.
std::string id_prodotto(long long blueprint_id) { return "ct-" + core::numeri::testo(blueprint_id); }

// Parameter 6 is used twice, so both image columns get the same address. A link already stored for
// the blueprint keeps its object, variant and conferma; only its date moves, and not even that
// when it is manual.
ScriviProdotto::ScriviProdotto(core::Db& db)
    : prodotto_(db,
                "INSERT INTO prodotti (id, espansione_id, nome_en, tipo, lingua, img_url, img_url_alt, "
                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7) "
                "ON CONFLICT(id) DO UPDATE SET espansione_id = excluded.espansione_id, "
                "nome_en = excluded.nome_en, tipo = excluded.tipo, lingua = excluded.lingua, "
                "img_url = excluded.img_url, img_url_alt = excluded.img_url_alt, "
                "updated_at = excluded.updated_at"),
      mappa_(db,
             "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) "
             "VALUES (?1, 'prodotto', ?2, 'normal', 'auto', ?3) "
             "ON CONFLICT(blueprint_id) DO UPDATE SET updated_at = excluded.updated_at "
             "WHERE ct_map.conferma IS NOT 'manuale'"),
      esterno_(db) {}

// Writes the product first, then the link and external ids that refer to it. It opens no
// transaction, so a caller that wants all or nothing must hold one: a bad id list throws after the
// product, its link and its CardTrader id have been written.
void ScriviProdotto::operator()(const BlueprintCT& bp, std::string_view tipo, CTStats& stats) {
  const std::string pid = id_prodotto(bp.id);
  const std::string ora = core::db::now_iso();
  prodotto_.reset();
  prodotto_.bind(1, pid);
  core::sql::lega(prodotto_, 2, bp.espansione);
  prodotto_.bind(3, bp.name);
  prodotto_.bind(4, std::string(tipo));
  core::sql::lega(prodotto_, 5, bp.lingua);
  core::sql::lega(prodotto_, 6, bp.image_url);
  prodotto_.bind(7, ora);
  prodotto_.exec();

  mappa_.reset();
  mappa_.bind(1, static_cast<int64_t>(bp.id));
  mappa_.bind(2, pid);
  mappa_.bind(3, ora);
  mappa_.exec();

  esterno_("prodotto", pid, "cardtrader", core::numeri::testo(bp.id));
  json ids;
  try {
    ids = json::parse(bp.card_market_ids);
  } catch (const json::parse_error&) {
    // Rethrown with the offending text, which shows which value broke the run.
    throw core::Errore("card_market_ids non valido: " + bp.card_market_ids);
  }
  if (!ids.is_array()) throw core::Errore("card_market_ids non valido: " + bp.card_market_ids);
  // Only the first Cardmarket id is recorded. An empty list writes none and leaves one stored
  // earlier in place.
  if (!ids.empty())
    if (auto primo = testo_json(ids[0])) esterno_("prodotto", pid, "cardmarket", *primo);
  // Reached only if every write went through, so the count leaves out a product that failed
  // halfway.
  ++stats.prodotti;
}

// Prepares all the statements for a single product; for many, one ScriviProdotto kept across the
// loop avoids that.
void prodotto_sigillato(core::Db& db, const BlueprintCT& bp, std::string_view tipo, CTStats& stats) {
  ScriviProdotto{db}(bp, tipo, stats);
}

}  // namespace core::importers::cardtrader_staging
