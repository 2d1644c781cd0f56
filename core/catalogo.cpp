// Catalogue records and plain reads; the searches are in catalogo_cerca.cpp, links and pictures
// in catalogo_link.cpp.
#include "core/catalogo.h"

#include "core/catalogo_interno.h"

namespace core::catalogo {

namespace interno {

// Keeps SQL NULL apart from an empty string, which comes back as a set value.
std::optional<std::string> testo_o_nulla(SQLite::Statement& q, int i) {
  const auto c = q.getColumn(i);
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

// For fields that are not optional: NULL and empty text become the same.
std::string testo_o_vuoto(SQLite::Statement& q, int i) {
  const auto c = q.getColumn(i);
  return c.isNull() ? std::string() : c.getString();
}

std::optional<long long> intero_o_nulla(SQLite::Statement& q, int i) {
  const auto c = q.getColumn(i);
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}

namespace {
// nome_it when not empty, else nome_en.
std::string nome_mostrato(const std::optional<std::string>& it, const std::string& en) {
  return it && !it->empty() ? *it : en;
}

// The first of two stored picture addresses that is a web address.
std::optional<std::string> primo_indirizzo(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // A first address that is set but is not a web address does not block the second one.
  if (a && indirizzo_web(*a)) return a;
  if (b && indirizzo_web(*b)) return b;
  return std::nullopt;
}

// Unlike primo_indirizzo there is no second choice: an address that is not a web one is simply
// dropped.
std::optional<std::string> solo_web(std::optional<std::string> s) {
  if (s && !indirizzo_web(*s)) return std::nullopt;
  return s;
}
}  // namespace

// Reads by position, so the column order of COLONNE_ESPANSIONE must match these indexes. Column 3
// is read before column 2 because the shown name falls back on nome_en.
Espansione espansione_da(SQLite::Statement& q) {
  Espansione e;
  e.id = testo_o_vuoto(q, 0);
  e.serie_id = testo_o_vuoto(q, 1);
  e.nome_en = testo_o_vuoto(q, 3);
  e.nome = nome_mostrato(testo_o_nulla(q, 2), e.nome_en);
  e.codice = testo_o_nulla(q, 4);
  e.regione = testo_o_vuoto(q, 5);
  e.data_uscita = testo_o_nulla(q, 6);
  e.tot_carte = intero_o_nulla(q, 7);
  e.tot_stampate = intero_o_nulla(q, 8);
  e.logo_url = solo_web(testo_o_nulla(q, 9));
  e.simbolo_url = solo_web(testo_o_nulla(q, 10));
  return e;
}

// Tied to the column order of COLONNE_CARTA in the same way; here the two names are columns 3 and
// 4, one further than in an expansion.
Carta carta_da(SQLite::Statement& q) {
  Carta c;
  c.id = testo_o_vuoto(q, 0);
  c.espansione_id = testo_o_vuoto(q, 1);
  c.numero = testo_o_vuoto(q, 2);
  c.nome_en = testo_o_vuoto(q, 4);
  c.nome = nome_mostrato(testo_o_nulla(q, 3), c.nome_en);
  c.rarita = testo_o_nulla(q, 5);
  // The stored text "None" means no rarity, as the empty string does, so callers test only for an
  // unset value.
  if (c.rarita && (c.rarita->empty() || *c.rarita == "None")) c.rarita.reset();
  c.categoria = testo_o_nulla(q, 6);
  c.regione = testo_o_vuoto(q, 7);
  c.img_url = primo_indirizzo(testo_o_nulla(q, 8), testo_o_nulla(q, 9));
  c.varianti = testo_o_nulla(q, 10);
  return c;
}

// Follows the order of COLONNE_PRODOTTO. The fallback name is used only to fill nome, since
// Prodotto has no nome_en of its own.
Prodotto prodotto_da(SQLite::Statement& q) {
  Prodotto p;
  p.id = testo_o_vuoto(q, 0);
  p.espansione_id = testo_o_nulla(q, 1);
  p.nome = nome_mostrato(testo_o_nulla(q, 2), testo_o_vuoto(q, 3));
  p.tipo = testo_o_vuoto(q, 4);
  p.lingua = testo_o_nulla(q, 5);
  p.img_url = primo_indirizzo(testo_o_nulla(q, 6), testo_o_nulla(q, 7));
  return p;
}

}  // namespace interno

using namespace interno;

// A region that is set but empty still filters, and matches only rows whose regione is the empty
// string.
std::vector<Serie> serie(Db& db, const std::optional<std::string>& regione) {
  SQLite::Statement q(db, regione
                              ? "SELECT id, nome, regione, ordine FROM serie WHERE regione = ? ORDER BY regione, ordine"
                              : "SELECT id, nome, regione, ordine FROM serie ORDER BY regione, ordine");
  if (regione) q.bind(1, *regione);
  std::vector<Serie> out;
  while (q.executeStep())
    out.push_back({testo_o_vuoto(q, 0), testo_o_vuoto(q, 1), testo_o_vuoto(q, 2), intero_o_nulla(q, 3)});
  return out;
}

std::vector<Espansione> espansioni(Db& db, const FiltroEspansioni& filtro) {
  // WHERE 1 is true for every row, so each filter can be appended with AND whichever others are
  // set.
  std::string sql = std::string("SELECT ") + COLONNE_ESPANSIONE + " FROM espansioni e WHERE 1";
  if (filtro.regione) sql += " AND e.regione = :regione";
  if (filtro.serie_id) sql += " AND e.serie_id = :serie";
  if (filtro.cerca)
    sql +=
        " AND (e.nome_it LIKE :cerca ESCAPE '\\' OR e.nome_en LIKE :cerca ESCAPE '\\'"
        " OR e.codice LIKE :cerca ESCAPE '\\' OR e.id LIKE :cerca ESCAPE '\\')";
  // IS NULL yields 0 for dated rows and 1 for undated ones, which puts the undated last; the id
  // makes the order of equal dates stable.
  sql += " ORDER BY e.data_uscita IS NULL, e.data_uscita DESC, e.id";
  SQLite::Statement q(db, sql);
  // These conditions must mirror the ones that built the SQL: binding a name the statement lacks
  // throws. :cerca appears four times but is one parameter, bound once.
  if (filtro.regione) q.bind(":regione", *filtro.regione);
  if (filtro.serie_id) q.bind(":serie", *filtro.serie_id);
  // The SQL declares the backslash as escape character, so the pattern built here has to follow
  // that convention.
  if (filtro.cerca) q.bind(":cerca", like_contiene(*filtro.cerca));
  std::vector<Espansione> out;
  while (q.executeStep()) out.push_back(espansione_da(q));
  return out;
}

std::optional<Espansione> espansione(Db& db, const std::string& id) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_ESPANSIONE + " FROM espansioni e WHERE e.id = ?");
  q.bind(1, id);
  if (!q.executeStep()) return std::nullopt;
  return espansione_da(q);
}

std::vector<Carta> carte_di(Db& db, const std::string& espansione_id) {
  // SQLite sorts NULL first in ascending order, so cards without numero_ord lead. Among equal
  // numero_ord the number compares as text, with "10" before "9".
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_CARTA +
                              " FROM carte c WHERE c.espansione_id = ? ORDER BY c.numero_ord, c.numero");
  q.bind(1, espansione_id);
  std::vector<Carta> out;
  while (q.executeStep()) out.push_back(carta_da(q));
  return out;
}

// An unknown id gives no value rather than an exception.
std::optional<Carta> carta(Db& db, const std::string& id) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_CARTA + " FROM carte c WHERE c.id = ?");
  q.bind(1, id);
  if (!q.executeStep()) return std::nullopt;
  return carta_da(q);
}

std::vector<Prodotto> prodotti_di(Db& db, const FiltroProdotti& filtro) {
  std::string sql = std::string("SELECT ") + COLONNE_PRODOTTO + " FROM prodotti p WHERE 1";
  if (filtro.esp_id) sql += " AND p.espansione_id = :esp";
  if (filtro.tipo) sql += " AND p.tipo = :tipo";
  // A NULL name does not hide a product: its LIKE yields NULL, and the OR is still true when the
  // other name matches.
  if (filtro.cerca) sql += " AND (p.nome_it LIKE :cerca ESCAPE '\\' OR p.nome_en LIKE :cerca ESCAPE '\\')";
  // The limit applies after the ordering, so a cut list holds the first names by nome_en, although
  // the records show nome_it when there is one. SQLite reads a negative limit as no limit, and 0
  // returns nothing.
  sql += " ORDER BY p.nome_en, p.id LIMIT :limite";
  SQLite::Statement q(db, sql);
  // As in espansioni, each optional bind repeats the test that added its parameter; :limite is in
  // the statement whatever the filter holds.
  if (filtro.esp_id) q.bind(":esp", *filtro.esp_id);
  if (filtro.tipo) q.bind(":tipo", *filtro.tipo);
  if (filtro.cerca) q.bind(":cerca", like_contiene(*filtro.cerca));
  q.bind(":limite", filtro.limite);
  std::vector<Prodotto> out;
  while (q.executeStep()) out.push_back(prodotto_da(q));
  return out;
}

std::optional<Prodotto> prodotto(Db& db, const std::string& id) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_PRODOTTO + " FROM prodotti p WHERE p.id = ?");
  q.bind(1, id);
  if (!q.executeStep()) return std::nullopt;
  return prodotto_da(q);
}

}  // namespace core::catalogo
