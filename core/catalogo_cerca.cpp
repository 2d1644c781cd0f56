// The three searches. Each is one statement whose shape depends only on how many words the text
// has; the words themselves are bound parameters.
#include <string>

#include "core/catalogo.h"
#include "core/catalogo_interno.h"
#include "core/testo.h"

namespace core::catalogo {

namespace interno {

// Turns typed text into parameterised SQLite statements over cards and products and reads the rows
// into records. cerca_carte takes the text as one phrase with an optional number at its end, while
// cerca_carte_smart and cerca_prodotti split it through tokens and require every word to match
// somewhere. The SQL is assembled first and the values are bound afterwards, so the placeholders
// and the bind calls must be kept in step. Names are searched in lower case because contiene
// expects its word that way, and text without words returns an empty result before a statement is
// prepared.
std::vector<std::string> tokens(std::string_view testo) {
  std::string t = testo::minuscolo(testo);
  // The typographic apostrophe (U+2019) is what phones and office programs type for '.
  std::string senza;
  senza.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\'') {
      // An apostrophe separates words, so "l'arena" is searched as "l" and "arena".
      senza += ' ';
    } else if (t.compare(i, 3, "\xE2\x80\x99") == 0) {
      senza += ' ';
      // The typographic apostrophe takes three bytes; together with the loop's own step, adding 2
      // moves past the last of them.
      i += 2;
    } else {
      senza += t[i];
    }
  }
  std::vector<std::string> out;
  for (auto& parola : testo::dividi(senza)) {
    bool sinonimo = false;
    for (const auto& [chiave, valore] : SINONIMI) {
      if (parola == chiave) {
        // A synonym may stand for several words, all added in its place. They are not looked up
        // again, so one entry cannot lead to another.
        for (auto& p : testo::dividi(valore)) out.push_back(p);
        sinonimo = true;
        break;
      }
    }
    if (!sinonimo && !parola.empty()) out.push_back(std::move(parola));
  }
  return out;
}

}  // namespace interno

using namespace interno;

namespace {

bool solo_cifre(std::string_view s) {
  // Empty text is not a number; without this test the loop would accept it.
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

bool ha_cifra(std::string_view s) {
  for (char ch : s)
    if (ch >= '0' && ch <= '9') return true;
  return false;
}

std::string senza_zeri(std::string_view s) {
  // "006" becomes "6", and a run of zeros such as "000" keeps a single "0" instead of becoming
  // empty.
  const auto i = s.find_first_not_of('0');
  return i == std::string_view::npos ? std::string("0") : std::string(s.substr(i));
}

// Word containment as the searches define it: the lower-case word inside the column lowered as
// Python lowers it, a missing column being the empty text (contiene_min, set on every connection).
std::string contiene(const std::string& colonna, const std::string& parametro) {
  return "contiene_min(" + colonna + ", " + parametro + ")";
}

}  // namespace

std::vector<Carta> cerca_carte(Db& db, std::string_view testo, const std::optional<std::string>& regione, int limite) {
  const std::string t = testo::rifila(testo);
  if (t.empty()) return {};
  const auto parole = testo::dividi(t);
  std::string nome = t;
  std::optional<std::string> numero;
  // The last word counts as a number if it holds a digit and a name comes before it: "Pikachu 025"
  // searches the name "Pikachu" and the number "25", while "Porygon2" alone stays a name.
  if (parole.size() > 1 && ha_cifra(parole.back())) {
    numero = senza_zeri(parole.back());
    nome.clear();
    for (size_t i = 0; i + 1 < parole.size(); ++i) {
      if (i) nome += ' ';
      nome += parole[i];
    }
  }
  std::string sql = std::string("SELECT ") + COLONNE_CARTA +
                    " FROM carte c JOIN espansioni e ON e.id = c.espansione_id"
                    " WHERE (" +
                    contiene("c.nome_it", ":nome") + " OR " + contiene("c.nome_en", ":nome") + ")";
  // SQLite has no default escape character for LIKE, so the backslash must be declared here.
  if (numero) sql += " AND c.numero LIKE :numero ESCAPE '\\'";
  if (regione) sql += " AND c.regione = :regione";
  sql += " ORDER BY e.data_uscita DESC, c.numero_ord, c.id LIMIT :limite";
  SQLite::Statement q(db, sql);
  q.bind(":nome", testo::minuscolo(nome));
  // The same tests as in the assembly above, because binding a name the statement does not contain
  // makes SQLiteCpp throw.
  if (numero) q.bind(":numero", like_contiene(*numero));
  if (regione) q.bind(":regione", *regione);
  q.bind(":limite", limite);
  std::vector<Carta> out;
  while (q.executeStep()) out.push_back(carta_da(q));
  return out;
}

std::vector<Carta> cerca_carte_smart(Db& db, std::string_view testo, const std::optional<std::string>& regione,
                                     int limite) {
  const auto parole = tokens(testo);
  if (parole.empty()) return {};
  // A word found in an expansion's names holds for all its cards: those expansions are found
  // once per word (a few thousand rows) instead of lower-casing their names for every card.
  std::string with = "WITH ";
  std::string where;
  std::vector<std::string> valori;
  for (size_t i = 0; i < parole.size(); ++i) {
    // Parameters count from 1 and a number may be repeated, so one bound word serves the expansion
    // test and both card names.
    const std::string p = "?" + std::to_string(i + 1);
    if (!where.empty()) where += " AND ";
    if (solo_cifre(parole[i])) {
      // Both branches add exactly one value per word, which keeps valori[i] matched to parameter i
      // + 1. A word of digits is tested against the card number alone, by containment: "025"
      // becomes "25", which also finds "125".
      valori.push_back(senza_zeri(parole[i]));
      where += "instr(c.numero, " + p + ") > 0";
    } else {
      valori.push_back(parole[i]);
      const std::string cte = "ew" + std::to_string(i + 1);
      // "WITH " is five characters long, so a greater size means a table expression is already
      // there and a comma is needed. If the words are all numbers, the clause is left out below.
      if (with.size() > 5) with += ", ";
      with += cte + "(id) AS (SELECT id FROM espansioni WHERE " + contiene("nome_it", p) + " OR " +
              contiene("nome_en", p) + ")";
      where +=
          "(" + contiene("c.nome_it", p) + " OR " + contiene("c.nome_en", p) + " OR c.espansione_id IN " + cte + ")";
    }
  }
  // Region and limit have fixed places after the words. With two words they are ?3 and ?4; without
  // a region ?3 is absent from the statement and the limit is still ?4.
  const std::string p_regione = "?" + std::to_string(parole.size() + 1);
  const std::string p_limite = "?" + std::to_string(parole.size() + 2);
  if (regione) where += " AND c.regione = " + p_regione;
  // The words are tested on the narrow search index alone; only the cards kept are read whole.
  const char* ordine = " ORDER BY e.data_uscita DESC, c.numero_ord, c.id";
  // The inner order decides which cards survive the limit. The outer one is needed again because
  // IN gives no order to the rows it selects.
  const std::string sql = (with.size() > 5 ? with + " " : std::string()) + "SELECT " + COLONNE_CARTA +
                          " FROM carte c JOIN espansioni e ON e.id = c.espansione_id WHERE c.rowid IN (SELECT c.rowid"
                          " FROM carte c JOIN espansioni e ON e.id = c.espansione_id WHERE " +
                          where + ordine + " LIMIT " + p_limite + ")" + ordine;
  SQLite::Statement q(db, sql);
  for (size_t i = 0; i < valori.size(); ++i) q.bind(static_cast<int>(i + 1), valori[i]);
  if (regione) q.bind(static_cast<int>(parole.size() + 1), *regione);
  q.bind(static_cast<int>(parole.size() + 2), limite);
  std::vector<Carta> out;
  while (q.executeStep()) out.push_back(carta_da(q));
  return out;
}

std::vector<Prodotto> cerca_prodotti(Db& db, std::string_view testo, int limite) {
  const auto parole = tokens(testo);
  if (parole.empty()) return {};
  std::string where;
  for (size_t i = 0; i < parole.size(); ++i) {
    const std::string p = "?" + std::to_string(i + 1);
    // Words are joined with AND and the four names with OR, so one word may match the product and
    // another its expansion.
    if (!where.empty()) where += " AND ";
    where += "(" + contiene("p.nome_it", p) + " OR " + contiene("p.nome_en", p) + " OR " + contiene("e.nome_it", p) +
             " OR " + contiene("e.nome_en", p) + ")";
  }
  // The left join keeps products that have no expansion. Shorter names come first, the Italian
  // name being measured when the English one is NULL.
  const std::string sql = std::string("SELECT ") + COLONNE_PRODOTTO +
                          " FROM prodotti p LEFT JOIN espansioni e ON e.id = p.espansione_id WHERE " + where +
                          " ORDER BY length(COALESCE(p.nome_en, p.nome_it, '')), p.id LIMIT ?" +
                          std::to_string(parole.size() + 1);
  SQLite::Statement q(db, sql);
  for (size_t i = 0; i < parole.size(); ++i) q.bind(static_cast<int>(i + 1), parole[i]);
  q.bind(static_cast<int>(parole.size() + 1), limite);
  std::vector<Prodotto> out;
  while (q.executeStep()) out.push_back(prodotto_da(q));
  return out;
}

}  // namespace core::catalogo
