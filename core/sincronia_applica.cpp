/*
 * Reads the store's tables into a document, writes a merged document back, and keeps the base file
 * that lies beside the store. The snapshot is built either as a Documento or as JSON text handed
 * out in pieces, and both go through TABELLE and then FIGLIE. applica_su compares the merged
 * document with the current one and writes just the differences: rows with an id one by one, child
 * lines as whole groups. It relies on the caller's transaction, and the current document must
 * describe the store as it stands in that transaction. Reading or saving the base reports a
 * failure as an empty optional or false.
 */
#include "core/sincronia_applica.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/errore.h"
#include "core/json_limite.h"
#include "core/numeri.h"
#include "core/sincronia_file.h"
#include "core/sincronia_fondi.h"

namespace core::sincronia {

namespace {

// The store's document leaves scrivi_istantanea in pieces of this size.
constexpr std::size_t PEZZO_ISTANTANEA = std::size_t{1} << 20;

// Quotes an SQL identifier, doubling a quote inside it: a"b becomes "a""b". Table and column names
// cannot be bound as parameters, so they pass through here before being joined to the SQL text.
std::string virgolette(std::string_view nome) {
  std::string out = "\"";
  for (char c : nome) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// The table's own columns: the only names that reach the SQL text.
std::vector<std::string> colonne(Db& db, std::string_view tabella) {
  std::vector<std::string> out;
  SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
  q.bind(1, std::string(tabella));
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

// Every row of a table, read straight from SQLite: the value types (integer, real, text) travel as
// they are stored.
std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> tutte_le_righe(Db& db, std::string_view tabella) {
  const std::string sql = "SELECT * FROM " + virgolette(tabella);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    // When the prepare fails s is null, and finalizing a null statement does nothing.
    sqlite3_finalize(s);
    throw SQLite::Exception(db.getHandle(), sqlite3_errcode(db.getHandle()));
  }
  return {s, &sqlite3_finalize};
}

// Appends one table to doc, row by row in the order SQLite returns them. The table is started
// before the query runs, so an empty table is still present in the document.
void leggi_tabella(Db& db, std::string_view tabella, Documento& doc) {
  auto* t = doc.inizia_tabella(tabella);
  const auto chiudi = tutte_le_righe(db, tabella);
  sqlite3_stmt* s = chiudi.get();
  const int n = sqlite3_column_count(s);
  std::vector<std::string> nomi;
  for (int i = 0; i < n; ++i) nomi.emplace_back(sqlite3_column_name(s, i));
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    doc.inizia_riga(t);
    for (int i = 0; i < n; ++i) {
      Valore v;
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
          v = Valore::intero(static_cast<std::int64_t>(sqlite3_column_int64(s, i)));
          break;
        case SQLITE_FLOAT:
          v = Valore::reale(sqlite3_column_double(s, i));
          break;
        case SQLITE_NULL:
          break;
        default: {
          // Text and blobs both land here. The text is asked for before its byte count, so the
          // count belongs to the UTF-8 form, and the explicit length keeps any NUL inside.
          // SQLite's pointer dies at the next step, which is why the Valore is made from what
          // doc.conserva returns.
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          v = Valore::testo(
              doc.conserva(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)))));
        }
      }
      doc.campo(nomi[static_cast<size_t>(i)], v);
    }
  }
  // The loop ends on any code but SQLITE_ROW. Without this test a read stopped halfway by an error
  // would pass for a complete table.
  if (rc != SQLITE_DONE) throw SQLite::Exception(db.getHandle(), rc);
}

// The rows of a table as compact JSON, straight from SQLite, with the value types as
// leggi_tabella reads them: the same bytes as the document's writer gives.
void scrivi_tabella(Db& db, std::string_view tabella, std::string& out,
                    const std::function<void(std::string&)>& svuota) {
  const auto chiudi = tutte_le_righe(db, tabella);
  sqlite3_stmt* s = chiudi.get();
  const int n = sqlite3_column_count(s);
  std::vector<std::string> nomi;  // each column's name as written: ,"name":
  for (int i = 0; i < n; ++i) {
    // The comma and the escaped name are prepared once per column, so the row loop only appends
    // them.
    std::string k = i ? "," : "";
    scrivi_testo_json(sqlite3_column_name(s, i), k);
    nomi.push_back(k + ':');
  }
  int rc;
  bool prima = true;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    out += prima ? "{" : ",{";
    prima = false;
    for (int i = 0; i < n; ++i) {
      out += nomi[static_cast<size_t>(i)];
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
          scrivi_valore(Valore::intero(static_cast<std::int64_t>(sqlite3_column_int64(s, i))), false, out);
          break;
        case SQLITE_FLOAT:
          scrivi_reale_json(sqlite3_column_double(s, i), false, out);
          break;
        case SQLITE_NULL:
          out += "null";
          break;
        default: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          scrivi_testo_json(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i))), out);
        }
      }
    }
    out += '}';
    // The buffer is emptied only between rows, so a piece can exceed the limit by up to one row,
    // and what is left after the last row stays in out for the caller.
    if (out.size() >= PEZZO_ISTANTANEA) svuota(out);
  }
  if (rc != SQLITE_DONE) throw SQLite::Exception(db.getHandle(), rc);
}

// Binds a value by its type tag. A column's affinity may still convert it when the row is stored.
void lega(SQLite::Statement& q, int i, const Valore& v) {
  switch (v.tipo) {
    case Tipo::intero:
      q.bind(i, v.i());
      break;
    case Tipo::senza_segno: {
      const auto u = v.u();
      // SQLite integers are signed 64-bit: 9223372036854775807 is bound as an integer, while
      // 9223372036854775808 goes in as a double and may lose its last digits.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        q.bind(i, static_cast<std::int64_t>(u));
      else
        q.bind(i, static_cast<double>(u));
      break;
    }
    case Tipo::reale:
      q.bind(i, v.d());
      break;
    case Tipo::booleano:
      q.bind(i, v.b() ? 1 : 0);
      break;
    case Tipo::testo:
      q.bind(i, std::string(v.s()));
      break;
    case Tipo::nullo:
      q.bind(i);
      break;
    case Tipo::altro:
      // SQLite has no array or object type, so such a value is stored as its compact JSON text.
      q.bind(i, testo_compatto(v.j()));
      break;
  }
}

// A row being written: names and values point into the documents.
struct Riga {
  std::vector<std::pair<std::string_view, Valore>> m;
  // These accessors have the same names as those used on RigaDoc, so uguale_canonico_riga and
  // canonico_riga can work on a Riga too. A Riga is an object by construction, hence the null.
  const Json* non_oggetto() const { return nullptr; }
  std::size_t size() const { return m.size(); }
  std::string_view nome(std::size_t k) const { return m[k].first; }
  Valore valore(std::size_t k) const { return m[k].second; }
};

// Linear search in which the first field of that name wins. An absent field gives nullopt, which
// callers can tell from a field that is present and null.
std::optional<Valore> campo(const RigaDoc& riga, std::string_view nome) {
  for (std::size_t k = 0; k < riga.size(); ++k)
    if (riga.nome(k) == nome) return riga.valore(k);
  return std::nullopt;
}

// The text points into the row's document.
std::string_view id_di(const RigaDoc& riga) {
  // A row that is not an object, has no id, or has an id that is not text gives an empty view.
  // Callers take the empty view to mean that the row cannot be matched by id.
  if (riga.non_oggetto()) return {};
  const auto id = campo(riga, "id");
  return id && id->e_testo() ? id->s() : std::string_view();
}

// Writes rows of one table, keeping a prepared statement for each list of columns it meets,
// because rows of a document need not all carry the same columns. The table needs a unique id for
// ON CONFLICT to work, and the Db must outlive this object.
class Scrittore {
 public:
  Scrittore(Db& db, std::string tabella) : db_(db), tabella_(std::move(tabella)) {}

  // Insert, or update every column but id of the row with that id.
  void upsert(const Riga& riga) {
    // The signature is the column names in order, each closed by a separator, so that "ab","c" and
    // "a","bc" stay distinct. Order counts because the values are bound by position.
    std::string firma;
    for (const auto& [k, v] : riga.m) (firma += k) += '\x1f';
    auto it = cache_.find(firma);
    if (it == cache_.end()) {
      std::string cols, segni, set;
      for (const auto& [k, v] : riga.m) {
        if (!cols.empty()) cols += ',', segni += ',';
        cols += virgolette(k);
        segni += '?';
        // With columns id and nome the statement ends in DO UPDATE SET "nome"=excluded."nome". A
        // row holding nothing but its id leaves set empty, and the conflict clause becomes DO
        // NOTHING.
        if (k == "id") continue;
        if (!set.empty()) set += ',';
        set += virgolette(k) + "=excluded." + virgolette(k);
      }
      std::string sql = "INSERT INTO " + virgolette(tabella_) + " (" + cols + ") VALUES (" + segni +
                        ") ON CONFLICT(\"id\") DO " + (set.empty() ? std::string("NOTHING") : "UPDATE SET " + set);
      it = cache_.emplace(firma, std::make_unique<SQLite::Statement>(db_, sql)).first;
    }
    auto& q = *it->second;
    int i = 1;
    for (const auto& [k, v] : riga.m) lega(q, i++, v);
    q.exec();
    // The statement goes back into the cache, so it is reset for the next exec and its bound
    // values are dropped.
    q.reset();
    q.clearBindings();
  }

 private:
  Db& db_;
  std::string tabella_;
  std::map<std::string, std::unique_ptr<SQLite::Statement>> cache_;
};

// The columns of numbers a peer sends that the figures add up: counts of copies, and amounts in
// euros. Past their bounds a row is a peer's fault, and its sums would overflow the figures.
enum class Misura { nessuna, copie, euro };

// Chooses the bound by column name alone, whatever the table. A new numeric column stays unchecked
// until its name is added here.
Misura misura(std::string_view colonna) {
  static constexpr std::string_view EURO[] = {"importo",          "prezzo_pagato", "prezzo_vendita",
                                              "valore_personale", "prezzo_target", "prezzo_unit",
                                              "totale",           "spedizione",    "conguaglio"};
  if (colonna == "quantita") return Misura::copie;
  return std::find(std::begin(EURO), std::end(EURO), colonna) != std::end(EURO) ? Misura::euro : Misura::nessuna;
}

// A value as these columns (INTEGER and REAL) store it: a text that reads as a number, blanks
// around it or an exponent too, becomes that number by SQLite's affinity, and SQLite itself reads
// it here; any other text stays a text, and is none.
std::optional<Valore> come_numero(Db& db, const Valore& v) {
  if (v.e_numero()) return v;
  const std::string testo = v.e_testo() ? std::string(v.s()) : testo_compatto(v.j());
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db.getHandle(), "SELECT ?", -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    throw SQLite::Exception(db.getHandle(), sqlite3_errcode(db.getHandle()));
  }
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> chiudi(s, &sqlite3_finalize);
  sqlite3_bind_text(s, 1, testo.data(), static_cast<int>(testo.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(s) != SQLITE_ROW) throw SQLite::Exception(db.getHandle(), sqlite3_errcode(db.getHandle()));
  // The value of a result column is unprotected in SQLite's terms, and sqlite3_value_numeric_type
  // needs a protected one, which the duplicate is. The duplicate comes back null when memory runs
  // out.
  const std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> x(sqlite3_value_dup(sqlite3_column_value(s, 0)),
                                                                        &sqlite3_value_free);
  if (!x) throw std::bad_alloc();
  switch (sqlite3_value_numeric_type(x.get())) {
    case SQLITE_INTEGER:
      return Valore::intero(sqlite3_value_int64(x.get()));
    case SQLITE_FLOAT:
      return Valore::reale(sqlite3_value_double(x.get()));
    default:
      return std::nullopt;
  }
}

// Throws at the first cell of the row that is not a number or lies out of bounds; nulls pass. The
// bound is on the absolute value and includes the limit itself: a quantita of 1000000 passes,
// 1000001 and -1000001 do not. colonna_nome is the column whose value names the row in the
// message.
void controlla_numeri(Db& db, std::string_view tabella, const Riga& riga, std::string_view colonna_nome) {
  for (const auto& [k, v] : riga.m) {
    const Misura m = misura(k);
    if (m == Misura::nessuna || v.e_nullo()) continue;
    const auto n = come_numero(db, v);
    const double massimo = m == Misura::copie ? static_cast<double>(MASSIMA_QUANTITA) : numeri::IMPORTO_MASSIMO;
    // Written so that a NaN fails it too.
    if (n && std::fabs(n->come_double()) <= massimo) continue;
    std::string chi;
    for (const auto& [c, x] : riga.m)
      if (c == colonna_nome) {
        if (x.e_testo())
          chi = std::string(x.s());
        else
          scrivi_valore(x, false, chi);
      }
    if (!n) throw core::Errore(messaggio_non_numero(tabella, chi, k));
    std::string valore;
    // JSON has no form for infinity or NaN, so these are spelled by numeri::testo. A text such as
    // 1e999 gets here, since SQLite reads it as infinity.
    if (n->tipo == Tipo::reale && !std::isfinite(n->d()))
      valore = numeri::testo(n->d());
    else
      scrivi_valore(*n, false, valore);
    throw core::Errore(m == Misura::copie ? messaggio_quantita(tabella, chi, valore)
                                          : messaggio_importo(tabella, chi, k, valore));
  }
}

// Joins the canonical values of the CHIAVE_PREFERITI columns into one comparable text. If any of
// them is missing or null the result is empty, meaning no key: a unique index in SQLite treats
// nulls as distinct, so such a row cannot collide.
std::string chiave_preferito(const RigaDoc& riga) {
  std::string k = "[";
  for (size_t i = 0; i < CHIAVE_PREFERITI.size(); ++i) {
    const auto v = campo(riga, CHIAVE_PREFERITI[i]);
    if (!v || v->e_nullo()) return {};
    if (i) k += ',';
    scrivi_valore(*v, true, k);
  }
  return k + ']';
}

// Rows that the merge folded away (a second wishlist row for the same object) still hold the unique
// key that the surviving row needs: they go before the survivor is written.
int togli_preferiti_piegati(Db& db, const Documento& du, const Documento::Tabella* unite, const Documento& da,
                            const Documento::Tabella* attuali) {
  // Ids and keys of the rows that survive the merge. The ids are views into du, which must stay
  // alive while the set is used.
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string> chiavi;
  for (std::size_t i = 0; i < du.righe(unite); ++i) {
    const RigaDoc r = du.riga(unite, i);
    if (r.non_oggetto()) continue;
    ids.insert(id_di(r));
    if (auto k = chiave_preferito(r); !k.empty()) chiavi.insert(k);
  }
  int n = 0;
  SQLite::Statement del(db, "DELETE FROM \"preferiti\" WHERE \"id\" = ?");
  for (std::size_t i = 0; i < da.righe(attuali); ++i) {
    const RigaDoc r = da.riga(attuali, i);
    const std::string_view id = id_di(r);
    if (id.empty() || ids.count(id)) continue;
    const auto k = r.non_oggetto() ? std::string() : chiave_preferito(r);
    // A stored row is deleted only when its id is gone from the merged document and a merged row
    // claims its key. If the store holds A and B and the merge keeps only A, now with B's key, B
    // goes; if no merged row has that key, B stays.
    if (k.empty() || !chiavi.count(k)) continue;
    del.bind(1, std::string(id));
    del.exec();
    del.reset();
    ++n;
  }
  return n;
}

// Writes the merged rows that differ from the store and returns how many rows were written, plus
// the wishlist rows removed. A stored row that the merged document lacks is not deleted here,
// apart from those wishlist rows.
int applica_tabella(Db& db, std::string_view tabella, const Documento& du, const Documento& da) {
  const auto cols = colonne(db, tabella);
  const std::unordered_set<std::string_view> ammesse(cols.begin(), cols.end());
  if (!ammesse.count("id")) return 0;
  const auto* unite = du.tabella(tabella);
  const auto* attuali = da.tabella(tabella);
  std::unordered_map<std::string_view, RigaDoc> per_id;
  per_id.reserve(da.righe(attuali));
  for (std::size_t i = 0; i < da.righe(attuali); ++i) {
    const RigaDoc r = da.riga(attuali, i);
    // Rows without a usable id all share the empty key, which is harmless because the loop below
    // skips an empty id before looking it up.
    per_id[id_di(r)] = r;
  }
  int n = tabella == "preferiti" ? togli_preferiti_piegati(db, du, unite, da, attuali) : 0;
  Scrittore s(db, std::string(tabella));
  for (std::size_t i = 0; i < du.righe(unite); ++i) {
    const RigaDoc r = du.riga(unite, i);
    if (r.non_oggetto()) continue;
    const std::string_view id = id_di(r);
    if (id.empty()) continue;
    // Columns that this table does not have are dropped, so a document with extra fields can still
    // be applied.
    Riga risultato;
    for (std::size_t k = 0; k < r.size(); ++k)
      if (ammesse.count(r.nome(k))) risultato.m.emplace_back(r.nome(k), r.valore(k));
    if (const auto it = per_id.find(id); it != per_id.end()) {
      const RigaDoc& attuale = it->second;
      // The merged values are laid over the stored row, so a column the document does not mention
      // keeps its value. Stored {id: a, nome: X, note: Y} with merged {id: a, nome: Z} gives {id:
      // a, nome: Z, note: Y}.
      Riga sopra;
      for (std::size_t k = 0; k < attuale.size(); ++k) sopra.m.emplace_back(attuale.nome(k), attuale.valore(k));
      for (const auto& [k, v] : risultato.m) {
        bool trovato = false;
        for (auto& [c, x] : sopra.m)
          if (c == k) {
            x = v;
            trovato = true;
            break;
          }
        if (!trovato) sopra.m.emplace_back(k, v);
      }
      // An unchanged row is neither written nor counted, and it also skips the bounds check below,
      // so an old stored value past a limit does not block a sync that leaves its row alone.
      if (uguale_canonico_riga(sopra, attuale)) continue;
      risultato = std::move(sopra);
    }
    controlla_numeri(db, tabella, risultato, "id");
    s.upsert(risultato);
    ++n;
  }
  return n;
}

// Child lines are compared and replaced as groups, a group being the lines with the same value in
// f.colonna. A group that differs is deleted and inserted again in full; one that only the store
// has counts as different and is simply deleted. The result is the number of groups, not of lines.
int applica_figlie(Db& db, const Figlia& f, const Documento& du, const Documento& da) {
  const auto cols = colonne(db, f.tabella);
  if (std::find(cols.begin(), cols.end(), std::string(f.colonna)) == cols.end()) return 0;
  const bool con_id = std::find(cols.begin(), cols.end(), "id") != cols.end();
  // Widens a line to every column of the table, in table order, with null for what is missing.
  // Both sides are compared in this form, and the insert below binds its values in the same order.
  auto completa = [&](const RigaDoc& r) {
    Riga out;
    out.m.reserve(cols.size());
    for (const auto& c : cols) out.m.emplace_back(c, campo(r, c).value_or(Valore::nullo()));
    return out;
  };
  const auto* unite = du.tabella(f.tabella);
  const auto* attuali = da.tabella(f.tabella);
  const std::size_t nu = du.righe(unite), na = da.righe(attuali);

  // Lines are held as their numbers only, and a group's texts are made when it is compared: a
  // document at the lines' cap would otherwise hold every line twice more, widened to the
  // table's columns.
  // One id, one line: a repeated id would only make the insert fail; the first one stays.
  std::vector<bool> ripetuta(nu, false);
  if (con_id) {
    std::vector<std::pair<std::string_view, std::uint32_t>> ids;
    for (std::size_t i = 0; i < nu; ++i) {
      const RigaDoc r = du.riga(unite, i);
      if (r.non_oggetto()) continue;
      const auto id = campo(r, "id");
      // Lines whose id is missing, empty or not text are left out, so they are not taken for
      // repeats of one another.
      if (id && id->e_testo() && id->lunghezza > 0) ids.emplace_back(id->s(), static_cast<std::uint32_t>(i));
    }
    std::sort(ids.begin(), ids.end());
    for (std::size_t k = 1; k < ids.size(); ++k)
      if (ids[k].first == ids[k - 1].first) ripetuta[ids[k].second] = true;
  }
  // Every line by the hash of its link's canonical text, the document's lines (lato 0) and the
  // store's (lato 1) together; a run of one hash is split by the link's text itself.
  struct Voce {
    std::size_t impronta;
    std::uint32_t lato, i;
    bool operator<(const Voce& o) const { return std::tie(impronta, lato, i) < std::tie(o.impronta, o.lato, o.i); }
  };
  auto legame = [&](const RigaDoc& r) { return campo(r, f.colonna).value_or(Valore::nullo()); };
  auto riga = [&](std::uint32_t lato, std::uint32_t i) { return lato ? da.riga(attuali, i) : du.riga(unite, i); };
  std::vector<Voce> voci;
  voci.reserve(nu + na);
  std::string buf;
  auto aggiungi = [&](std::uint32_t lato, std::size_t i) {
    buf.clear();
    scrivi_valore(legame(riga(lato, static_cast<std::uint32_t>(i))), true, buf);
    voci.push_back({std::hash<std::string_view>{}(buf), lato, static_cast<std::uint32_t>(i)});
  };
  for (std::size_t i = 0; i < nu; ++i)
    if (!du.riga(unite, i).non_oggetto() && !ripetuta[i]) aggiungi(0, i);
  // All the store's lines go in, so a link that no merged line uses any more still forms a group,
  // with no new lines, and gets deleted.
  for (std::size_t i = 0; i < na; ++i) aggiungi(1, i);
  ripetuta = {};
  std::sort(voci.begin(), voci.end());

  struct Gruppo {
    std::string chiave;  // the link's canonical text
    Valore legame;
    std::vector<std::uint32_t> nuove;
  };
  std::vector<Gruppo> cambiati;
  auto testo = [&](std::uint32_t lato, const std::vector<std::uint32_t>& righe) {
    // lato is copied because the returned function outlives the parameter. The list of lines is
    // held by reference and must stay in place until the comparison is over.
    return [&, lato](std::size_t k, std::string& out) { canonico_riga(completa(riga(lato, righe[k])), out); };
  };
  for (std::size_t i = 0; i < voci.size();) {
    std::size_t j = i + 1;
    while (j < voci.size() && voci[j].impronta == voci[i].impronta) ++j;
    // Two different links can share a hash, so the run from i to j is divided by canonical text.
    // Groups are built for one run at a time, and only the changed ones are kept.
    std::map<std::string, std::pair<Gruppo, std::vector<std::uint32_t>>> per_legame;  // nuove, attuali
    for (std::size_t k = i; k < j; ++k) {
      const Valore l = legame(riga(voci[k].lato, voci[k].i));
      std::string chiave;
      scrivi_valore(l, true, chiave);
      auto& [g, correnti] = per_legame[chiave];
      g.chiave = chiave;
      g.legame = l;
      (voci[k].lato ? correnti : g.nuove).push_back(voci[k].i);
    }
    for (auto& [chiave, gc] : per_legame) {
      auto& [g, correnti] = gc;
      if (!stessi_testi(g.nuove.size(), correnti.size(), testo(0, g.nuove), testo(1, correnti)))
        cambiati.push_back(std::move(g));
    }
    i = j;
  }
  voci = {};
  // Without a changed group no statement touches the table.
  if (cambiati.empty()) return 0;
  // Groups by their link, each in the document's order of its lines.
  std::sort(cambiati.begin(), cambiati.end(), [](const Gruppo& a, const Gruppo& b) { return a.chiave < b.chiave; });
  for (auto& g : cambiati) std::sort(g.nuove.begin(), g.nuove.end());
  // Every new line is checked before the first delete, so a bad number stops the work before this
  // table is altered.
  for (const auto& g : cambiati)
    for (auto i : g.nuove) controlla_numeri(db, f.tabella, completa(du.riga(unite, i)), con_id ? "id" : f.colonna);
  // Every replaced group goes first, so a line that moved to another parent cannot collide with itself.
  SQLite::Statement del(db, "DELETE FROM " + virgolette(f.tabella) + " WHERE " + virgolette(f.colonna) + " IS ?");
  // The condition is IS rather than =, because the link can be null: = would match no row, and the
  // old lines would remain beside the new ones.
  for (const auto& g : cambiati) {
    lega(del, 1, g.legame);
    del.exec();
    del.reset();
  }
  std::string nomi, segni;
  for (const auto& c : cols) {
    if (!nomi.empty()) nomi += ',', segni += ',';
    nomi += virgolette(c);
    segni += '?';
  }
  SQLite::Statement ins(db, "INSERT INTO " + virgolette(f.tabella) + " (" + nomi + ") VALUES (" + segni + ")");
  for (const auto& g : cambiati)
    for (auto i : g.nuove) {
      const Riga r = completa(du.riga(unite, i));
      int k = 1;
      for (const auto& [c, v] : r.m) lega(ins, k++, v);
      ins.exec();
      ins.reset();
    }
  // A group that goes from three lines to five adds 1 to the count.
  return static_cast<int>(cambiati.size());
}

}  // namespace

std::string messaggio_quantita(std::string_view tabella, std::string_view chi, std::string_view valore) {
  // The limit is written out in the Italian text, so a change of the constant stops the build
  // until the sentence is changed too.
  static_assert(MASSIMA_QUANTITA == 1000000, "the text names the bound");
  return "File di sincronizzazione rifiutato: la riga «" + std::string(chi) + "» di " + std::string(tabella) +
         " conta " + std::string(valore) + " copie, oltre il limite di 1.000.000.";
}

std::string messaggio_importo(std::string_view tabella, std::string_view chi, std::string_view colonna,
                              std::string_view valore) {
  static_assert(numeri::IMPORTO_MASSIMO == 10'000'000, "the text names the bound");
  return "File di sincronizzazione rifiutato: la riga «" + std::string(chi) + "» di " + std::string(tabella) + " ha " +
         std::string(colonna) + " " + std::string(valore) + ", oltre il limite di € 10.000.000.";
}

std::string messaggio_non_numero(std::string_view tabella, std::string_view chi, std::string_view colonna) {
  return "File di sincronizzazione rifiutato: la riga «" + std::string(chi) + "» di " + std::string(tabella) +
         " ha in " + std::string(colonna) + " un valore che non è un numero.";
}

// Each table is read by its own SELECT, so the caller must hold a transaction if the tables have
// to agree with one another. A table missing from the store appears as an empty one, so the
// document has the same list of tables either way.
Documento istantanea_documento(Db& db) {
  Documento out;
  out.membro("formato", FORMATO);
  out.tabelle_qui();
  auto tabella = [&](std::string_view t) {
    if (db::esiste_tabella(db, std::string(t)))
      leggi_tabella(db, t, out);
    else
      out.inizia_tabella(t);
  };
  for (auto t : TABELLE) tabella(t);
  for (const auto& f : FIGLIE) tabella(f.tabella);
  return out;
}

Json istantanea(Db& db) { return istantanea_documento(db).a_json(); }

// Writes the snapshot as {"formato":F,"tabelle":{"a":[...],"b":[]}} with the same table order as
// istantanea_documento; base_di compares texts byte by byte, so order matters. pezzo must use or
// copy its view before returning, since the buffer is then reused. If a read throws, pezzo may
// already have received part of the text.
void scrivi_istantanea(Db& db, const std::function<void(std::string_view)>& pezzo) {
  std::string out;
  // A quarter more than one piece, 1310720 bytes in all, leaves room for the row that crosses the
  // limit, so the buffer seldom has to grow.
  out.reserve(PEZZO_ISTANTANEA + (PEZZO_ISTANTANEA >> 2));
  const auto svuota = [&](std::string& buf) {
    pezzo(buf);
    buf.clear();
  };
  out += "{\"formato\":";
  scrivi_valore(Valore::intero(FORMATO), false, out);
  out += ",\"tabelle\":{";
  bool prima = true;
  auto tabella = [&](std::string_view t) {
    if (!prima) out += ',';
    prima = false;
    scrivi_testo_json(t, out);
    out += ":[";
    if (db::esiste_tabella(db, std::string(t))) scrivi_tabella(db, t, out, svuota);
    out += ']';
  };
  for (auto t : TABELLE) tabella(t);
  for (const auto& f : FIGLIE) tabella(f.tabella);
  out += "}}";
  svuota(out);
}

// Needs an open transaction, and attuale must be the store's content within it. The result adds up
// rows and child groups that changed, so applying a document equal to the store gives 0.
int applica_su(Db& db, const Documento& unito, const Documento& attuale) {
  // Foreign keys are checked at commit instead of at each statement, so a row may refer to one
  // written later, and a child group may be deleted and inserted again. SQLite turns this off at
  // every commit or rollback, so it has to be set in each transaction.
  db.exec("PRAGMA defer_foreign_keys = ON");
  // The mark is set before the first row and deleted after the last one. Being in the same
  // transaction as the rows, it is undone with them by a rollback.
  db::set_meta(db, META_IN_CORSO, "1");
  int n = 0;
  for (auto t : TABELLE)
    if (db::esiste_tabella(db, std::string(t))) n += applica_tabella(db, t, unito, attuale);
  for (const auto& f : FIGLIE)
    if (db::esiste_tabella(db, std::string(f.tabella))) n += applica_figlie(db, f, unito, attuale);
  SQLite::Statement q(db, "DELETE FROM meta WHERE chiave = ?");
  q.bind(1, META_IN_CORSO);
  q.exec();
  return n;
}

int applica_su(Db& db, const Json& unito, const Json& attuale) {
  return applica_su(db, Documento::da_json(unito), Documento::da_json(attuale));
}

// The current state is read after the transaction is opened, so the comparison and the writes
// belong to the same one.
int applica(Db& db, const Json& unito) {
  db::Transazione t(db);
  const int n = applica_su(db, Documento::da_json(unito), istantanea_documento(db));
  t.commit();
  return n;
}

std::optional<std::filesystem::path> percorso_base(Db& db) {
  const char* f = sqlite3_db_filename(db.getHandle(), "main");
  // SQLite gives no file name for an in-memory or temporary database, so such a store has no base
  // file. Otherwise the base lies in the store's folder: dati/x.db gives dati/x followed by
  // SUFFISSO_BASE.
  if (!f || !*f) return std::nullopt;
  const std::filesystem::path p(f);
  return p.parent_path() / (p.stem().string() + SUFFISSO_BASE);
}

// A base that is absent, cut short or impossible to decompress gives nullopt, the same as having
// no base at all.
std::optional<std::string> leggi_testo_base(Db& db) {
  try {
    const auto p = percorso_base(db);
    if (!p) return std::nullopt;
    std::ifstream in(*p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string gz(static_cast<std::size_t>(std::filesystem::file_size(*p)), '\0');
    if (!in.read(gz.data(), static_cast<std::streamsize>(gz.size()))) return std::nullopt;
    std::string testo = decomprimi(gz);
    testo.shrink_to_fit();  // it is held while the remote document is read
    return testo;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Documento> documento_base(std::string_view testo, const std::string& cassetto) {
  try {
    // The nesting depth is tested on the raw text, before the parser runs on it.
    if (json_limite::troppo_profondo(testo)) return std::nullopt;
    auto doc = Documento::leggi(testo);
    if (!doc) return std::nullopt;
    const Json* c = doc->membro("cassetto");
    // A base belongs to one drawer. One saved for another drawer, or without a drawer's name, is
    // treated as no base.
    if (!c || !c->is_string() || c->get_ref<const std::string&>() != cassetto) return std::nullopt;
    // The name serves only for the test above; once removed, the document again has just the
    // members that were saved with it.
    doc->togli("cassetto");
    return doc;
  } catch (...) {
    return std::nullopt;
  }
}

// Tells without parsing whether the base is testo with its last brace replaced by coda_base. For
// {"a":1} and drawer x the base must be {"a":1,"cassetto":"x"}: 7 - 1 + 16 = 22 bytes. The size
// test comes first and keeps the later substr calls in range.
bool base_di(std::string_view testo_base, std::string_view testo, const std::string& cassetto) {
  const std::string coda = coda_base(cassetto);
  return !testo.empty() && testo.back() == '}' && testo_base.size() == testo.size() - 1 + coda.size() &&
         testo_base.substr(0, testo.size() - 1) == testo.substr(0, testo.size() - 1) &&
         testo_base.substr(testo.size() - 1) == coda;
}

std::optional<Documento> leggi_base_documento(Db& db, const std::string& cassetto) {
  const auto testo = leggi_testo_base(db);
  if (!testo) return std::nullopt;
  return documento_base(*testo, cassetto);
}

std::optional<Json> leggi_base(Db& db, const std::string& cassetto) {
  auto d = leggi_base_documento(db, cassetto);
  if (!d) return std::nullopt;
  return d->a_json();
}

// Gives the end of a base text: the drawer's name as a last member and the closing brace. It must
// match what salva_base writes, or base_di will not recognise the file.
std::string coda_base(const std::string& cassetto) {
  std::string out = ",\"cassetto\":";
  scrivi_testo_json(cassetto, out);
  return out + '}';
}

bool salva_base(Db& db, const Documento& dati, const std::string& cassetto) {
  try {
    std::string gz;
    {
      // The plain text lives only in this block, so its memory is released before the compressed
      // bytes are written to disk.
      std::string testo;
      const std::pair<std::string_view, Json> membro{"cassetto", cassetto};
      dati.scrivi(testo, &membro);
      gz = comprimi(testo);
    }
    return salva_base_compressa(db, gz);
  } catch (...) {
    return false;
  }
}

// The bytes go to a temporary file in the same folder, which is then renamed over the base, so a
// failed write leaves the previous base in place. gz_coda is written straight after gz, and
// leggi_testo_base decompresses the two as one file.
bool salva_base_compressa(Db& db, std::string_view gz, std::string_view gz_coda) {
  try {
    const auto p = percorso_base(db);
    if (!p) return false;
    auto tmp = *p;
    tmp.replace_extension(".tmp");  // brivalto-sincronia.json.gz -> brivalto-sincronia.json.tmp
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(gz.data(), static_cast<std::streamsize>(gz.size()));
      out.write(gz_coda.data(), static_cast<std::streamsize>(gz_coda.size()));
      // Closing flushes the last bytes, so the stream is tested only afterwards; a full disk may
      // not show until then.
      out.close();
      if (!out) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
      }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, *p, ec);
    if (ec) {
      std::filesystem::remove(tmp, ec);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool salva_base(Db& db, const Json& dati, const std::string& cassetto) {
  // A null document still saves a base, one with the drawer's name and no tables. Any other value
  // that is not an object is refused, and the existing file is left as it was.
  if (dati.is_null()) return salva_base(db, Documento(), cassetto);
  if (!dati.is_object()) return false;
  return salva_base(db, Documento::da_json(dati), cassetto);
}

}  // namespace core::sincronia
