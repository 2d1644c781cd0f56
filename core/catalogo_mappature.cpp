/*
 * Keeps the hand-made links between catalogue objects and marketplace ids in `id_esterni`, with a
 * matching row in `ct_map` for CardTrader blueprints, and answers the searches needed to make such
 * links. `imposta` and `rimuovi` are the writers, each working in one transaction. A CardTrader
 * link starts with its own row, then goes on to the staged blueprint, which can lead to a second,
 * Cardmarket row through the same upsert. The listing functions only read, and those about missing
 * links treat a Cardmarket id of '0' like no id.
 */
#include "core/catalogo_mappature.h"

#include <nlohmann/json.hpp>

#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "core/testo.h"

namespace core::mappature {

namespace {

using core::sql::like_contiene;
using core::sql::testo_o;

bool cifra(char c) { return c >= '0' && c <= '9'; }

// An empty text is no number, so blank input to `parse_cardmarket` gives none rather than an empty
// id.
bool solo_cifre(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!cifra(c)) return false;
  return true;
}

// The ids of a staged `card_market_ids` text, as text; anything unreadable lists none.
std::vector<std::string> id_cardmarket(const std::optional<std::string>& testo) {
  std::vector<std::string> ids;
  if (!testo) return ids;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so ends in the empty list.
  const auto dati = nlohmann::json::parse(*testo, nullptr, false);
  if (!dati.is_array()) return ids;
  for (const auto& v : dati) {
    // Numbers and texts both end as text: [123, "456", "", null, 1.5] gives "123" and "456".
    if (v.is_number_integer())
      ids.push_back(core::numeri::testo(v.get<long long>()));
    else if (v.is_string() && !v.get<std::string>().empty())
      ids.push_back(v.get<std::string>());
  }
  return ids;
}

// A stored empty first name counts as missing and gives way to the second; with neither, the
// result is empty text.
std::string nome_o(const std::optional<std::string>& it, const std::optional<std::string>& en) {
  if (it && !it->empty()) return *it;
  return en.value_or("");
}

void scrivi_id_esterno(Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte,
                       const std::string& id, const std::optional<std::string>& url, const std::string& ts) {
  // Set on this computer, also over a row that a package brought: the user's, which a catalogue
  // update keeps.
  const std::string dal_pacchetto = core::distribuzione::COLONNA_DAL_PACCHETTO;
  // The conflict key is object and source, so an object has one id per source and a new link
  // replaces the old one, its url included even when the new one has none. The column name is
  // joined into the text because SQL parameters can stand only for values.
  SQLite::Statement q(
      db, "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, url, conferma, updated_at, " +
              dal_pacchetto +
              ") VALUES (?, ?, ?, ?, ?, 'manuale', ?, 0) ON CONFLICT (oggetto_tipo, oggetto_id, fonte) DO "
              "UPDATE SET id_esterno = excluded.id_esterno, url = excluded.url, conferma = 'manuale', "
              "updated_at = excluded.updated_at, " +
              dal_pacchetto + " = 0");
  q.bind(1, tipo);
  q.bind(2, oid);
  q.bind(3, fonte);
  q.bind(4, id);
  core::sql::lega(q, 5, url);
  q.bind(6, ts);
  q.exec();
}

// The staged blueprint's part of a hand CardTrader link.
void collega_blueprint(Db& db, const std::string& tipo, const std::string& oid, long long bid, const std::string& ts) {
  SQLite::Statement b(db, "SELECT image_url, card_market_ids FROM ct_blueprints WHERE id = ?");
  b.bind(1, static_cast<int64_t>(bid));
  // For a blueprint that is not staged, the `id_esterni` row already written by `imposta` is the
  // whole link.
  if (!b.executeStep()) return;
  const auto immagine = testo_o(b.getColumn(0));
  const auto cardmarket = id_cardmarket(testo_o(b.getColumn(1)));

  // An existing row keeps its variant: a reverse blueprint stays reverse on its new object.
  SQLite::Statement m(db,
                      "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) "
                      "VALUES (?, ?, ?, 'normal', 'manuale', ?) "
                      "ON CONFLICT (blueprint_id) DO UPDATE SET oggetto_tipo = excluded.oggetto_tipo, "
                      "oggetto_id = excluded.oggetto_id, conferma = 'manuale', updated_at = excluded.updated_at");
  m.bind(1, static_cast<int64_t>(bid));
  m.bind(2, tipo);
  m.bind(3, oid);
  m.bind(4, ts);
  m.exec();

  // A blueprint without a picture leaves the object's present alternative picture alone.
  if (immagine && !immagine->empty()) {
    // Any type other than "carta" goes to `prodotti`, so `tipo` must be one of the two. Both
    // statements take the same parameters in the same order.
    SQLite::Statement u(db, tipo == "carta" ? "UPDATE carte SET img_url_alt = ? WHERE id = ?"
                                            : "UPDATE prodotti SET img_url_alt = ? WHERE id = ?");
    u.bind(1, *immagine);
    u.bind(2, oid);
    u.exec();
  }

  // This comes after the map row and the picture, which do not depend on Cardmarket ids.
  if (cardmarket.empty()) return;
  SQLite::Statement c(db,
                      "SELECT conferma FROM id_esterni WHERE oggetto_tipo = ? AND oggetto_id = ? AND fonte = "
                      "'cardmarket'");
  c.bind(1, tipo);
  c.bind(2, oid);
  // A hand-set id outranks the blueprint's, while an automatic one is replaced. The row written
  // below is itself 'manuale', so a later link to another blueprint keeps it.
  if (c.executeStep() && testo_o(c.getColumn(0)) == "manuale") return;
  // Ends the read of `id_esterni` before the same table is written.
  c.reset();
  scrivi_id_esterno(db, tipo, oid, "cardmarket", cardmarket.front(), std::nullopt, ts);
}

}  // namespace

// Looks for the first "idProduct=" that is followed by digits, and only then tries the whole
// trimmed text as a bare number. The id stays text, so its length cannot overflow and leading
// zeros survive.
std::optional<std::string> parse_cardmarket(std::string_view testo) {
  const std::string t = core::testo::rifila(testo);
  static constexpr std::string_view chiave = "idProduct=";
  for (size_t i = t.find(chiave); i != std::string::npos; i = t.find(chiave, i + 1)) {
    size_t fine = i + chiave.size();
    while (fine < t.size() && cifra(t[fine])) ++fine;
    // An occurrence without digits is passed over: "idProduct=&idProduct=77" gives "77".
    if (fine > i + chiave.size()) return t.substr(i + chiave.size(), fine - i - chiave.size());
  }
  if (solo_cifre(t)) return t;
  return std::nullopt;
}

void imposta(Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte,
             const std::string& id_esterno, const std::optional<std::string>& url) {
  std::optional<long long> blueprint;
  if (fonte == "cardtrader") {
    // Checked before the transaction opens, so a bad id throws with nothing written. Ids of other
    // sources are stored as given.
    blueprint = core::numeri::leggi_intero(id_esterno);
    if (!blueprint) throw core::Errore("L'id CardTrader «" + id_esterno + "» non è un numero.");
  }
  core::db::in_transazione(db, [&] {
    // One timestamp serves all the rows of this link.
    const std::string ts = core::db::now_iso();
    scrivi_id_esterno(db, tipo, oid, fonte, id_esterno, url, ts);
    if (blueprint) collega_blueprint(db, tipo, oid, *blueprint, ts);
  });
}

// Undoes the link rows only: the alternative picture and the Cardmarket id that a blueprint
// brought along stay on the object.
void rimuovi(Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte) {
  core::db::in_transazione(db, [&] {
    if (fonte == "cardtrader") {
      SQLite::Statement m(db, "DELETE FROM ct_map WHERE oggetto_tipo = ? AND oggetto_id = ? AND conferma = 'manuale'");
      m.bind(1, tipo);
      m.bind(2, oid);
      m.exec();
    }
    // Unlike the map rows above, this row goes whatever its `conferma`.
    SQLite::Statement q(db, "DELETE FROM id_esterni WHERE oggetto_tipo = ? AND oggetto_id = ? AND fonte = ?");
    q.bind(1, tipo);
    q.bind(2, oid);
    q.bind(3, fonte);
    q.exec();
  });
}

// A null id or `conferma` comes back as empty text, and an object without links gives an empty
// map.
std::map<std::string, Collegamento> stato(Db& db, const std::string& tipo, const std::string& oid) {
  SQLite::Statement q(db,
                      "SELECT fonte, id_esterno, conferma FROM id_esterni WHERE oggetto_tipo = ? AND oggetto_id = ?");
  q.bind(1, tipo);
  q.bind(2, oid);
  std::map<std::string, Collegamento> out;
  while (q.executeStep())
    out[q.getColumn(0).getString()] = {testo_o(q.getColumn(1)).value_or(""), testo_o(q.getColumn(2)).value_or("")};
  return out;
}

std::vector<Blueprint> cerca_blueprint(Db& db, std::string_view testo, int limite) {
  const auto parole = core::testo::dividi(testo);
  // Without words the query below would have no condition and would list any blueprint up to the
  // limit.
  if (parole.empty()) return {};
  // The left join keeps blueprints that are not mapped yet; their `mappata_a` stays none.
  std::string sql =
      "SELECT b.id, b.name, b.collector_number, b.version, b.expansion_name, b.category_name, b.image_url, "
      "b.card_market_ids, m.oggetto_id FROM ct_blueprints b LEFT JOIN ct_map m ON m.blueprint_id = b.id WHERE 1";
  // ?N names the word's pattern in each of the three columns.
  for (size_t i = 0; i < parole.size(); ++i) {
    // Only placeholders enter the SQL, the words themselves are bound below. For "base 4" the
    // words are ?1 and ?2 and the limit is ?3; each word may match in a different column.
    const std::string p = "?" + core::numeri::testo(static_cast<long long>(i + 1)) + " ESCAPE '\\'";
    sql += " AND (b.name LIKE " + p + " OR b.expansion_name LIKE " + p + " OR b.collector_number LIKE " + p + ")";
  }
  // The id at the end settles equal names, so the limit cuts at the same place every time.
  sql +=
      " ORDER BY CASE WHEN instr(COALESCE(b.category_name, ''), 'Single') > 0 THEN 0 ELSE 1 END, b.expansion_name, "
      "b.name, b.id LIMIT ?" +
      core::numeri::testo(static_cast<long long>(parole.size() + 1));
  SQLite::Statement q(db, sql);
  for (size_t i = 0; i < parole.size(); ++i) q.bind(static_cast<int>(i + 1), like_contiene(parole[i]));
  q.bind(static_cast<int>(parole.size() + 1), limite);
  std::vector<Blueprint> out;
  while (q.executeStep()) {
    Blueprint b;
    b.id = q.getColumn(0).getInt64();
    b.name = testo_o(q.getColumn(1));
    b.collector_number = testo_o(q.getColumn(2));
    b.version = testo_o(q.getColumn(3));
    b.expansion_name = testo_o(q.getColumn(4));
    b.category_name = testo_o(q.getColumn(5));
    b.image_url = testo_o(q.getColumn(6));
    b.card_market_ids = id_cardmarket(testo_o(q.getColumn(7)));
    b.mappata_a = testo_o(q.getColumn(8));
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<CartaDaAbbinare> da_abbinare(Db& db, const DaAbbinare& filtro) {
  // The source test sits in the join's ON: in the WHERE it would drop the cards that have no
  // Cardmarket row, which are the ones sought.
  std::string sql =
      "SELECT c.id, c.numero, c.nome_it, c.nome_en, c.espansione_id, e.nome_it, e.nome_en, c.img_url "
      "FROM carte c JOIN espansioni e ON e.id = c.espansione_id "
      "LEFT JOIN id_esterni x ON x.oggetto_tipo = 'carta' AND x.oggetto_id = c.id AND x.fonte = 'cardmarket' "
      "WHERE c.regione = :regione AND (x.id_esterno IS NULL OR x.id_esterno = '0')";
  // EXISTS rather than a join, so a card with several copies is listed once.
  if (filtro.solo_posseduti)
    sql +=
        " AND EXISTS (SELECT 1 FROM possessi p WHERE p.oggetto_tipo = 'carta' AND p.oggetto_id = c.id "
        "AND p.deleted_at IS NULL)";
  if (filtro.espansione_id) sql += " AND c.espansione_id = :esp";
  if (filtro.cerca)
    sql +=
        " AND (c.nome_it LIKE :cerca ESCAPE '\\' OR c.nome_en LIKE :cerca ESCAPE '\\' "
        "OR e.nome_it LIKE :cerca ESCAPE '\\' OR e.nome_en LIKE :cerca ESCAPE '\\')";
  // SQLite sorts nulls lowest, so expansions without a release date come last, and within an
  // expansion the cards without `numero_ord` come first.
  sql += " ORDER BY e.data_uscita DESC, c.numero_ord, c.id LIMIT :limite";
  SQLite::Statement q(db, sql);
  q.bind(":regione", filtro.regione);
  // Bound under the same test that added the condition, since binding a name the statement lacks
  // throws.
  if (filtro.espansione_id) q.bind(":esp", *filtro.espansione_id);
  if (filtro.cerca) q.bind(":cerca", like_contiene(*filtro.cerca));
  q.bind(":limite", filtro.limite);
  std::vector<CartaDaAbbinare> out;
  while (q.executeStep()) {
    const auto img = testo_o(q.getColumn(7));
    out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(),
                   nome_o(testo_o(q.getColumn(2)), testo_o(q.getColumn(3))), q.getColumn(4).getString(),
                   nome_o(testo_o(q.getColumn(5)), testo_o(q.getColumn(6))), img && !img->empty()});
  }
  return out;
}

// Repeats the missing-id condition of `da_abbinare`, so a change to one belongs in both. With no
// expansion join and no limit, the count can exceed that list's length.
long long conteggio_da_abbinare(Db& db, const std::string& regione) {
  SQLite::Statement q(db,
                      "SELECT COUNT(*) FROM carte c LEFT JOIN id_esterni x ON x.oggetto_tipo = 'carta' "
                      "AND x.oggetto_id = c.id AND x.fonte = 'cardmarket' "
                      "WHERE c.regione = ? AND (x.id_esterno IS NULL OR x.id_esterno = '0')");
  q.bind(1, regione);
  // COUNT without grouping gives exactly one row, so the step needs no test.
  q.executeStep();
  return q.getColumn(0).getInt64();
}

}  // namespace core::mappature
