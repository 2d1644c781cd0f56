#include "core/collezione.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/errore.h"
#include "core/filo.h"
#include "core/numeri.h"
#include "core/ripiego.h"
#include "core/sql.h"

namespace core::collezione {

namespace {

using core::ripiego::o_nulla;
using core::sql::intero_o;
using core::sql::lega;
using core::sql::like_contiene;
using core::sql::testo_o;

using core::numeri::round2;

Collezione collezione_da(SQLite::Statement& q) {
  return {q.getColumn(0).getString(), q.getColumn(1).getString(), testo_o(q.getColumn(2)), testo_o(q.getColumn(3)),
          intero_o(q.getColumn(4)).value_or(0)};
}

bool campo_denaro(std::string_view nome) {
  return nome == "prezzo_pagato" || nome == "prezzo_vendita" || nome == "valore_personale";
}

void lega_valore(SQLite::Statement& q, int i, std::string_view campo, const prezzi::Valore& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    q.bind(i);
  } else if (const auto* n = std::get_if<long long>(&v)) {
    if (campo_denaro(campo))
      q.bind(i, static_cast<double>(*n));
    else
      q.bind(i, static_cast<int64_t>(*n));
  } else if (const auto* x = std::get_if<double>(&v)) {
    q.bind(i, campo_denaro(campo) ? round2(*x) : *x);
  } else {
    q.bind(i, std::get<std::string>(v));
  }
}

// A row holds at least one copy: a smaller count would flow into every total.
void richiedi_quantita(const prezzi::Valore& v) {
  std::string indicata = "nessuna";
  if (const auto* n = std::get_if<long long>(&v)) {
    if (*n >= 1) return;
    indicata = std::to_string(*n);
  } else if (const auto* x = std::get_if<double>(&v)) {
    if (*x >= 1) return;
    indicata = core::numeri::testo(*x);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    if (const auto n = core::numeri::leggi_intero(*s); n && *n >= 1) return;
    indicata = *s;
  }
  throw Errore("La quantità deve essere almeno 1 (indicata: " + indicata + ").");
}

}  // namespace

std::vector<Collezione> collezioni(Db& db) {
  SQLite::Statement q(db,
                      "SELECT id, nome, descrizione, colore, ordine FROM collezioni WHERE deleted_at IS NULL "
                      "ORDER BY ordine, nome");
  std::vector<Collezione> out;
  while (q.executeStep()) out.push_back(collezione_da(q));
  return out;
}

Collezione crea_collezione(Db& db, const std::string& nome, const std::optional<std::string>& descrizione,
                           const std::optional<std::string>& colore) {
  return core::db::in_transazione(db, [&] {
    SQLite::Statement massimo(db, "SELECT COALESCE(MAX(ordine), 0) + 1 FROM collezioni");
    massimo.executeStep();
    Collezione c{core::db::new_id(), nome, descrizione, colore, massimo.getColumn(0).getInt64()};
    const std::string ts = core::db::now_iso();
    SQLite::Statement q(db,
                        "INSERT INTO collezioni (id, nome, descrizione, colore, ordine, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, c.id);
    q.bind(2, c.nome);
    lega(q, 3, c.descrizione);
    lega(q, 4, c.colore);
    q.bind(5, static_cast<int64_t>(c.ordine));
    q.bind(6, ts);
    q.bind(7, ts);
    q.exec();
    return c;
  });
}

void rinomina_collezione(Db& db, const std::string& collezione_id, const std::string& nome) {
  SQLite::Statement q(db, "UPDATE collezioni SET nome = ?, updated_at = ? WHERE id = ?");
  q.bind(1, nome);
  q.bind(2, core::db::now_iso());
  q.bind(3, collezione_id);
  q.exec();
}

void elimina_collezione(Db& db, const std::string& collezione_id) {
  const std::string ts = core::db::now_iso();
  core::db::in_transazione(db, [&] {
    SQLite::Statement copie(db,
                            "UPDATE possessi SET deleted_at = ?, updated_at = ? "
                            "WHERE collezione_id = ? AND deleted_at IS NULL");
    copie.bind(1, ts);
    copie.bind(2, ts);
    copie.bind(3, collezione_id);
    copie.exec();
    SQLite::Statement c(db, "UPDATE collezioni SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL");
    c.bind(1, ts);
    c.bind(2, ts);
    c.bind(3, collezione_id);
    c.exec();
  });
}

Collezione collezione_default(Db& db) {
  auto tutte = collezioni(db);
  if (!tutte.empty()) return tutte.front();
  return crea_collezione(db, "Principale");
}

namespace {

// One or many additions on one connection; statements are prepared on first use and reused, so
// a bulk insert parses each of them once. It opens no transaction: its callers do.
class Aggiunta {
 public:
  explicit Aggiunta(Db& db) : db_(db) {}
  std::string esegui(const std::string& collezione_id, const std::string& oggetto_tipo, const std::string& oggetto_id,
                     const OpzioniAggiungi& o);

 private:
  SQLite::Statement& pronta(std::optional<SQLite::Statement>& q, const char* sql) {
    if (!q) q.emplace(db_, sql);
    q->reset();
    q->clearBindings();
    return *q;
  }

  Db& db_;
  std::optional<SQLite::Statement> cerca_, unisci_, inserisci_;
  std::optional<bilancio::Registratore> registro_;
};

std::string Aggiunta::esegui(const std::string& collezione_id, const std::string& oggetto_tipo,
                             const std::string& oggetto_id, const OpzioniAggiungi& o) {
  if (o.quantita < 1)
    throw Errore("La quantità da aggiungere deve essere almeno 1 (indicata: " + std::to_string(o.quantita) + ").");
  const std::string ts = core::db::now_iso();

  // A sealed product has no condition.
  const auto condizione = oggetto_tipo == "prodotto" ? std::nullopt : o_nulla(o.condizione);
  std::optional<double> prezzo = o.prezzo_pagato;
  if (prezzo) prezzo = round2(*prezzo);
  std::string origine = o.origine;
  // A purchase without a price is not a purchase.
  if (origine == "acquisto" && (!prezzo || *prezzo == 0)) origine = "posseduta";
  if (origine == "sbustato") {
    if (!prezzo) prezzo = 0.0;
  } else if (origine != "acquisto" && prezzo && *prezzo == 0) {
    prezzo.reset();
  }
  const auto graded = o_nulla(o.graded);
  const auto data_acquisto = o_nulla(o.data_acquisto);
  const auto da_possesso_id = o_nulla(o.da_possesso_id);
  const auto apertura_id = o_nulla(o.apertura_id);
  const auto acquisto_id = o_nulla(o.acquisto_id);
  const int costo_stimato = o.costo_stimato ? 1 : 0;

  std::optional<std::string> id;
  if (o.unisci) {
    // Only the object's index fits: the unary + keeps the planner off the indexes of the null
    // columns, whose every row would otherwise be scanned.
    auto& q = pronta(cerca_,
                     "SELECT id FROM possessi WHERE oggetto_tipo = ? AND oggetto_id = ? "
                     "AND +deleted_at IS NULL AND +stato = 'posseduto' AND +collezione_id = ? "
                     "AND +condizione IS ? AND +lingua = ? AND +variante = ? AND +graded IS ? "
                     "AND +prezzo_pagato IS ? AND +origine = ? AND +da_possesso_id IS ? AND +apertura_id IS ? "
                     "AND +acquisto_id IS ? AND COALESCE(costo_stimato, 0) = ? ORDER BY created_at, id LIMIT 1");
    q.bind(1, oggetto_tipo);
    q.bind(2, oggetto_id);
    q.bind(3, collezione_id);
    lega(q, 4, condizione);
    q.bind(5, o.lingua);
    q.bind(6, o.variante);
    lega(q, 7, graded);
    lega(q, 8, prezzo);
    q.bind(9, origine);
    lega(q, 10, da_possesso_id);
    lega(q, 11, apertura_id);
    lega(q, 12, acquisto_id);
    q.bind(13, costo_stimato);
    if (q.executeStep()) id = q.getColumn(0).getString();
    q.reset();
  }
  if (id) {
    auto& q = pronta(unisci_, "UPDATE possessi SET quantita = quantita + ?, updated_at = ? WHERE id = ?");
    q.bind(1, static_cast<int64_t>(o.quantita));
    q.bind(2, ts);
    q.bind(3, *id);
    q.exec();
  } else {
    id = core::db::new_id();
    auto& q = pronta(inserisci_,
                     "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, "
                     "lingua, variante, graded, prezzo_pagato, data_acquisto, note, origine, da_possesso_id, "
                     "apertura_id, acquisto_id, costo_stimato, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, *id);
    q.bind(2, collezione_id);
    q.bind(3, oggetto_tipo);
    q.bind(4, oggetto_id);
    q.bind(5, static_cast<int64_t>(o.quantita));
    lega(q, 6, condizione);
    q.bind(7, o.lingua);
    q.bind(8, o.variante);
    lega(q, 9, graded);
    lega(q, 10, prezzo);
    lega(q, 11, data_acquisto ? data_acquisto : origine == "acquisto" ? std::optional(ts.substr(0, 10)) : std::nullopt);
    lega(q, 12, o_nulla(o.note));
    q.bind(13, origine);
    lega(q, 14, da_possesso_id);
    lega(q, 15, apertura_id);
    lega(q, 16, acquisto_id);
    q.bind(17, costo_stimato);
    q.bind(18, ts);
    q.bind(19, ts);
    q.exec();
  }
  // After a merge the movement names the merged row and covers only the copies added now.
  if (origine == "acquisto" && prezzo && *prezzo != 0) {
    if (!registro_) registro_.emplace(db_);
    registro_->registra_acquisto(*id, prezzo, o.quantita,
                                 {.data = data_acquisto.value_or(ts.substr(0, 10)),
                                  .controparte = o_nulla(o.controparte),
                                  .acquisto_id = acquisto_id});
  }
  return *id;
}

}  // namespace

std::string aggiungi(Db& db, const std::string& collezione_id, const std::string& oggetto_tipo,
                     const std::string& oggetto_id, const OpzioniAggiungi& opzioni) {
  // The copy and its purchase movement hold together; inside a caller's transaction this is a
  // savepoint, so a failure takes back only this addition.
  return core::db::in_transazione(
      db, [&] { return Aggiunta(db).esegui(collezione_id, oggetto_tipo, oggetto_id, opzioni); });
}

std::vector<std::string> aggiungi_molte(Db& db, const std::string& collezione_id, const std::vector<std::string>& carte,
                                        const OpzioniAggiungi& opzioni) {
  return core::db::in_transazione(db, [&] {
    Aggiunta aggiunta(db);
    std::vector<std::string> ids;
    ids.reserve(carte.size());
    for (const auto& carta : carte) ids.push_back(aggiunta.esegui(collezione_id, "carta", carta, opzioni));
    return ids;
  });
}

std::vector<std::string> carte_intervallo(Db& db, const std::string& espansione_id, long long da, long long a) {
  SQLite::Statement q(db,
                      "SELECT id FROM carte WHERE espansione_id = ? AND numero_ord IS NOT NULL "
                      "AND numero_ord BETWEEN ? AND ? ORDER BY numero_ord, id");
  q.bind(1, espansione_id);
  q.bind(2, static_cast<int64_t>(da));
  q.bind(3, static_cast<int64_t>(a));
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

void aggiorna(Db& db, const std::string& possesso_id, const Campi& campi) {
  if (const auto it = campi.find("quantita"); it != campi.end()) richiedi_quantita(it->second);
  // The SET clause is made of the fixed column names only; every value is bound.
  std::string set;
  std::vector<std::pair<std::string_view, const prezzi::Valore*>> valori;
  for (std::string_view campo : CAMPI_MODIFICABILI) {
    const auto it = campi.find(campo);
    if (it == campi.end()) continue;
    set += std::string(campo) + " = ?, ";
    valori.emplace_back(campo, &it->second);
  }
  if (valori.empty()) return;
  SQLite::Statement q(db, "UPDATE possessi SET " + set + "updated_at = ? WHERE id = ?");
  int i = 1;
  for (const auto& [campo, valore] : valori) lega_valore(q, i++, campo, *valore);
  q.bind(i++, core::db::now_iso());
  q.bind(i, possesso_id);
  q.exec();
}

void rimuovi(Db& db, const std::string& possesso_id, std::optional<long long> quantita) {
  if (quantita && *quantita < 1)
    throw Errore("La quantità da rimuovere deve essere almeno 1 (indicata: " + std::to_string(*quantita) + ").");
  core::db::in_transazione(db, [&] {
    SQLite::Statement leggi(db, "SELECT quantita FROM possessi WHERE id = ? AND deleted_at IS NULL");
    leggi.bind(1, possesso_id);
    if (!leggi.executeStep()) return;
    const long long tenute = leggi.getColumn(0).getInt64();
    const std::string ts = core::db::now_iso();
    if (quantita && tenute > *quantita) {
      SQLite::Statement u(db, "UPDATE possessi SET quantita = quantita - ?, updated_at = ? WHERE id = ?");
      u.bind(1, static_cast<int64_t>(*quantita));
      u.bind(2, ts);
      u.bind(3, possesso_id);
      u.exec();
    } else {
      SQLite::Statement u(db, "UPDATE possessi SET deleted_at = ?, updated_at = ? WHERE id = ?");
      u.bind(1, ts);
      u.bind(2, ts);
      u.bind(3, possesso_id);
      u.exec();
    }
  });
}

namespace {

// The columns of v_collezione that a RigaCollezione holds; without the trend its column is
// read as null, which spares the view's trend lookup for every row.
std::string colonne_vista(bool trend = true, const char* da = "v_collezione") {
  return std::string(
             "SELECT possesso_id, collezione_id, collezione, oggetto_tipo, oggetto_id, nome, numero, numero_ord, "
             "rarita, espansione_id, espansione, data_uscita, tot_carte, quantita, condizione, lingua, variante, "
             "graded, prezzo_pagato, data_acquisto, note, origine, stato, in_vendita, prezzo_vendita, "
             "da_possesso_id, ") +
         (trend ? "prezzo_trend" : "NULL") + " FROM " + da + " ";
}

// A listing reads every held copy row: straight on the SQLite API (Passo), which spares the
// wrapper's object per column read.
RigaCollezione riga_vista(const core::sql::Passo& q) {
  RigaCollezione r;
  r.possesso_id = q.testo(0);
  r.collezione_id = q.testo_o_nulla(1);
  r.collezione = q.testo_o_nulla(2);
  r.oggetto_tipo = q.testo(3);
  r.oggetto_id = q.testo(4);
  r.nome = q.testo(5);
  r.numero = q.testo_o_nulla(6);
  r.numero_ord = q.intero_o_nulla(7);
  r.rarita = q.testo_o_nulla(8);
  r.espansione_id = q.testo_o_nulla(9);
  r.espansione = q.testo_o_nulla(10);
  r.data_uscita = q.testo_o_nulla(11);
  r.tot_carte = q.intero_o_nulla(12);
  r.quantita = q.intero_o_nulla(13).value_or(0);
  r.condizione = q.testo_o_nulla(14);
  r.lingua = q.testo_o_nulla(15);
  r.variante = q.testo_o_nulla(16);
  r.graded = q.testo_o_nulla(17);
  r.prezzo_pagato = q.reale_o_nulla(18);
  r.data_acquisto = q.testo_o_nulla(19);
  r.note = q.testo_o_nulla(20);
  r.origine = q.testo_o_nulla(21);
  r.stato = q.testo_o_nulla(22);
  r.in_vendita = q.intero_o_nulla(23).value_or(0);
  r.prezzo_vendita = q.reale_o_nulla(24);
  r.da_possesso_id = q.testo_o_nulla(25);
  r.prezzo_trend = q.reale_o_nulla(26);
  return r;
}

}  // namespace

namespace {

// The filter and order of a listing after its columns; the same text for the rows and for the
// keys, so both come in the same order.
std::string filtro(const OpzioniElenco& o, core::sql::Parametri& parametri) {
  std::string sql = " WHERE 1 = 1";
  const auto collezione_id = o_nulla(o.collezione_id);
  const auto cerca = o_nulla(o.cerca);
  const auto tipo = o_nulla(o.tipo);
  const auto prefisso = o_nulla(o.prefisso);
  if (collezione_id) {
    sql += " AND collezione_id = :collezione";
    parametri.emplace_back(":collezione", *collezione_id);
  }
  if (cerca) {
    sql +=
        " AND (nome LIKE :cerca ESCAPE '\\' OR espansione LIKE :cerca ESCAPE '\\' OR numero LIKE :cerca ESCAPE '\\')";
    parametri.emplace_back(":cerca", like_contiene(*cerca));
  }
  if (tipo) {
    sql += " AND oggetto_tipo = :tipo";
    parametri.emplace_back(":tipo", *tipo);
  }
  if (prefisso) {
    // substr and length both count characters: the prefix compares whole, bytes and case.
    sql += " AND substr(oggetto_id, 1, length(:prefisso)) = :prefisso";
    parametri.emplace_back(":prefisso", *prefisso);
  }
  if (o.solo_in_vendita) sql += " AND in_vendita = 1";
  return sql;
}

// A field of a listing's order.
struct Campo {
  std::string colonna;
  bool intero = false;  // else text
  bool discendente = false;
};

// The fields of every order but the price's, before the copy id that ends each: one table for the
// SQL order and for the one `chiavi` sorts itself.
std::vector<Campo> campi_ordine(const std::string& ordina) {
  if (ordina == "espansione") return {{"data_uscita", false, true}, {"espansione"}, {"numero_ord", true}};
  if (ordina == "nome") return {{"nome"}, {"CAST(numero AS TEXT)"}};
  return {{"nome"}};
}

std::string filtro_e_ordine(const OpzioniElenco& o, core::sql::Parametri& parametri) {
  std::string sql = filtro(o, parametri);
  if (o.ordina == "prezzo") {
    sql += " ORDER BY prezzo_trend DESC NULLS LAST, possesso_id";
  } else {
    sql += " ORDER BY ";
    for (const auto& c : campi_ordine(o.ordina)) sql += c.colonna + (c.discendente ? " DESC, " : ", ");
    sql += "possesso_id";
  }
  if (o.limite) sql += " LIMIT " + std::to_string(std::max<long long>(0, *o.limite));
  return sql;
}

// Appends the field to a row's key so that keys compare byte by byte as SQLite orders the field:
// a null first; a text after a one, each zero byte of it followed by a one and two zeros at its
// end, so that it never runs into the next field; an integer after a one as its eight bytes from
// the most significant, the sign bit turned over. Descending, every byte is turned over.
void accoda(std::string& chiave, const core::sql::Passo& q, int i, const Campo& c) {
  const std::size_t da = chiave.size();
  if (q.nullo(i)) {
    chiave += '\0';
  } else if (c.intero) {
    chiave += '\1';
    const auto v = static_cast<std::uint64_t>(q.intero(i)) ^ (std::uint64_t{1} << 63);
    for (int b = 56; b >= 0; b -= 8) chiave += static_cast<char>((v >> b) & 0xff);
  } else {
    chiave += '\1';
    const std::string_view t = q.testo(i);
    if (t.find('\0') == std::string_view::npos) {
      chiave += t;
    } else {
      for (const char x : t) {
        chiave += x;
        if (x == '\0') chiave += '\1';
      }
    }
    chiave.append(2, '\0');
  }
  if (c.discendente)
    for (std::size_t j = da; j < chiave.size(); ++j) chiave[j] = static_cast<char>(~chiave[j]);
}

// The columns of v_collezione that `chiavi` filters, orders and keeps, on the view's own base
// tables. The view meets the copies in the store's order, so a large collection looks every card
// up at random in a table larger than the page cache; walked by object (idx_possessi_oggetto), the
// same lookups go in key order and the read of the whole collection takes a third less. A single
// collection keeps the planner's index on it: its few rows gain nothing from the whole walk.
// Every column and condition must say what the view says: a test compares the two listings over
// every option.
std::string copie_per_oggetto(bool per_oggetto) {
  return std::string(
             "(SELECT po.id AS possesso_id, po.collezione_id, po.oggetto_tipo, po.oggetto_id,"
             " COALESCE(NULLIF(ca.nome_it, ''), ca.nome_en, NULLIF(pr.nome_it, ''), pr.nome_en, po.oggetto_id) AS nome,"
             " ca.numero, ca.numero_ord, COALESCE(ca.espansione_id, pr.espansione_id) AS espansione_id,"
             " COALESCE(NULLIF(es.nome_it, ''), es.nome_en) AS espansione, es.data_uscita, po.quantita, po.in_vendita,"
             " (SELECT pm.trend FROM prezzi_mercato pm WHERE pm.oggetto_tipo = po.oggetto_tipo"
             " AND pm.oggetto_id = po.oggetto_id AND pm.fonte = 'cardmarket' ORDER BY pm.data DESC LIMIT 1)"
             " AS prezzo_trend FROM possessi po") +
         (per_oggetto ? " INDEXED BY idx_possessi_oggetto" : "") +
         // The view's ON po.oggetto_tipo = 'carta' AND ca.id = po.oggetto_id, with the kind in the
         // key: SQLite tests the kind only after the lookup, and a copy of the other kind skips it.
         " LEFT JOIN carte ca ON ca.id = CASE WHEN po.oggetto_tipo = 'carta' THEN po.oggetto_id END"
         " LEFT JOIN prodotti pr ON pr.id = CASE WHEN po.oggetto_tipo = 'prodotto' THEN po.oggetto_id END"
         " LEFT JOIN espansioni es ON es.id = COALESCE(ca.espansione_id, pr.espansione_id)"
         // The unary + keeps the planner off idx_possessi_stato, which nearly every row satisfies.
         " WHERE +po.deleted_at IS NULL AND +po.stato = 'posseduto')";
}

// The live copy rows: they bound a listing from above.
std::size_t righe_vive(Db& db) {
  core::sql::Passo n(db, "SELECT COUNT(*) FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'");
  return n.riga() ? static_cast<std::size_t>(n.intero(0)) : 0;
}

}  // namespace

std::vector<RigaCollezione> elenco(Db& db, const OpzioniElenco& o) {
  core::sql::Parametri parametri;
  const std::string sql = colonne_vista(o.trend) + filtro_e_ordine(o, parametri);
  // A row is nearly a kilobyte: grown by doubling, a listing of the whole collection would move
  // every row several times.
  std::vector<RigaCollezione> out;
  out.reserve(o.limite ? static_cast<std::size_t>(std::max<long long>(0, *o.limite)) : righe_vive(db));
  core::sql::Passo q(db, sql, parametri);
  while (q.riga()) out.push_back(riga_vista(q));
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

void copia_elenco(Db& db) {
  db.exec("DROP TABLE IF EXISTS temp.copia_elenco");
  db.exec(
      "CREATE TEMP TABLE copia_elenco AS SELECT possesso_id, collezione_id, oggetto_tipo, oggetto_id, nome, numero,"
      " numero_ord, espansione_id, espansione, data_uscita, quantita, in_vendita FROM v_collezione");
}

namespace {

ChiaveRiga chiave_di(const core::sql::Passo& q) {
  return ChiaveRiga{.possesso_id = std::string(q.testo(0)),
                    .oggetto_tipo = std::string(q.testo(1)),
                    .oggetto_id = std::string(q.testo(2)),
                    .espansione_id = q.testo_o_nulla(3),
                    .quantita = q.intero_o_nulla(4).value_or(0)};
}

// Keys read to be sorted here: each row's fields and copy id make one key whose bytes compare as
// the order does (accoda), the keys side by side in one text, as a string apiece would be an
// allocation apiece.
struct ChiaviLette {
  struct Voce {
    // The key's first eight bytes as a big-endian number (zeros past its end): never greater
    // for a key that sorts first, and different for most pairs, which then need no text.
    std::uint64_t primi;
    std::uint32_t da, n, riga;
  };
  std::vector<ChiaveRiga> righe;
  std::string testi;
  std::vector<Voce> voci;
  // False once a field of another type turns up (never written by the program).
  bool ordinabili = true;

  explicit ChiaviLette(std::size_t quante) {
    righe.reserve(quante);
    voci.reserve(quante);
    // About a name order's key a row: grown by doubling from nothing, the text would be copied
    // again and again into memory that the system maps anew.
    testi.reserve(quante * 64);
  }

  void leggi(Db& db, const std::string& sql, const core::sql::Parametri& parametri, const std::vector<Campo>& campi) {
    core::sql::Passo q(db, sql, parametri);
    while (ordinabili && q.riga()) {
      ordinabili = q.intero(5) != 0;
      righe.push_back(chiave_di(q));
      const std::size_t dove = testi.size();
      for (std::size_t i = 0; i < campi.size(); ++i) accoda(testi, q, static_cast<int>(6 + i), campi[i]);
      testi += righe.back().possesso_id;
      std::uint64_t primi = 0;
      for (std::size_t i = dove; i < dove + 8; ++i)
        primi = (primi << 8) | (i < testi.size() ? static_cast<unsigned char>(testi[i]) : 0U);
      voci.push_back({primi, static_cast<std::uint32_t>(dove), static_cast<std::uint32_t>(testi.size() - dove),
                      static_cast<std::uint32_t>(voci.size())});
    }
  }

  // The other's keys after these.
  void accoda_lette(ChiaviLette&& altre) {
    ordinabili = ordinabili && altre.ordinabili;
    const auto testo = static_cast<std::uint32_t>(testi.size());
    const auto riga = static_cast<std::uint32_t>(righe.size());
    testi += altre.testi;
    for (auto& v : altre.voci) voci.push_back({v.primi, v.da + testo, v.n, v.riga + riga});
    righe.insert(righe.end(), std::make_move_iterator(altre.righe.begin()), std::make_move_iterator(altre.righe.end()));
  }

  std::vector<ChiaveRiga> ordinate() && {
    const std::string_view t = testi;
    std::sort(voci.begin(), voci.end(), [t](const Voce& x, const Voce& y) {
      if (x.primi != y.primi) return x.primi < y.primi;
      return t.substr(x.da, x.n) < t.substr(y.da, y.n);
    });
    // Into place along the permutation's cycles, without a second copy of the keys.
    constexpr std::uint32_t FATTA = static_cast<std::uint32_t>(-1);
    for (std::size_t i = 0; i < voci.size(); ++i) {
      if (voci[i].riga == i || voci[i].riga == FATTA) continue;
      ChiaveRiga primo = std::move(righe[i]);
      std::size_t j = i;
      for (;;) {
        const std::size_t k = voci[j].riga;
        voci[j].riga = FATTA;
        if (k == i) {
          righe[j] = std::move(primo);
          break;
        }
        righe[j] = std::move(righe[k]);
        j = k;
      }
    }
    return std::move(righe);
  }
};

}  // namespace

std::optional<std::pair<std::string, std::string>> oggetto_a_meta(Db& db) {
  core::sql::Passo m(db,
                     "SELECT oggetto_tipo, oggetto_id FROM possessi ORDER BY oggetto_tipo, oggetto_id"
                     " LIMIT 1 OFFSET (SELECT COUNT(*) FROM possessi) / 2");
  if (!m.riga()) return std::nullopt;
  return std::pair{std::string(m.testo(0)), std::string(m.testo(1))};
}

std::vector<ChiaveRiga> chiavi(Db& db, const OpzioniElenco& o, Db* a_lato) {
  core::sql::Parametri parametri;
  const bool copia = o.dalla_copia && o.ordina != "prezzo";
  const bool per_oggetto = !o_nulla(o.collezione_id);
  const std::string da = copia ? "temp.copia_elenco" : copie_per_oggetto(per_oggetto);
  // Grown by doubling, the keys of the whole collection would be moved and their memory touched
  // anew several times.
  const std::size_t quante =
      o.limite ? static_cast<std::size_t>(std::max<long long>(0, *o.limite)) : righe_vive(db);
  if (o.ordina != "prezzo" && !o.limite) {
    // The order sorted here on the rows as read: SQLite's sorter would copy every row into its
    // records and back. A field of another type leaves the order to SQLite.
    const auto campi = campi_ordine(o.ordina);
    std::string sql =
        "SELECT possesso_id, oggetto_tipo, oggetto_id, espansione_id, quantita, typeof(possesso_id) = 'text'";
    for (const auto& c : campi)
      sql += " AND typeof(" + c.colonna + ") IN ('null', " + (c.intero ? "'integer')" : "'text')");
    for (const auto& c : campi) sql += ", " + c.colonna;
    sql += " FROM " + da + filtro(o, parametri);
    ChiaviLette lette(quante);
    // The whole store's copies are read in two halves of their objects' keys, the second on the
    // twin beside the first: the card look-ups are most of the read, and the sort is the same
    // on the keys of both.
    const auto mezzo = a_lato && per_oggetto && !copia ? oggetto_a_meta(db) : std::nullopt;
    if (mezzo) {
      core::sql::Parametri con_mezzo = parametri;
      con_mezzo.emplace_back(":mezzo_tipo", mezzo->first);
      con_mezzo.emplace_back(":mezzo_id", mezzo->second);
      ChiaviLette seconde(quante);
      // The first half is what the second is not: a copy without an object is in it.
      const std::string seconda = "(oggetto_tipo, oggetto_id) >= (:mezzo_tipo, :mezzo_id)";
      core::Filo filo([&] { seconde.leggi(*a_lato, sql + " AND " + seconda, con_mezzo, campi); });
      lette.leggi(db, sql + " AND (" + seconda + ") IS NOT TRUE", con_mezzo, campi);
      filo.attendi();
      lette.accoda_lette(std::move(seconde));
    } else {
      lette.leggi(db, sql, parametri, campi);
    }
    if (lette.ordinabili) return std::move(lette).ordinate();
    parametri.clear();
  }
  std::vector<ChiaveRiga> out;
  out.reserve(quante);
  core::sql::Passo q(db,
                     "SELECT possesso_id, oggetto_tipo, oggetto_id, espansione_id, quantita FROM " + da +
                         filtro_e_ordine(o, parametri),
                     parametri);
  while (q.riga()) out.push_back(chiave_di(q));
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

std::vector<RigaCollezione> righe_di(Db& db, const std::vector<std::string>& ids, bool trend) {
  if (ids.empty()) return {};
  // Found by key, a screenful at a time; the order is the ids' own. The list leads the join: as a
  // filter on the view SQLite would walk every held row and test each against it.
  core::sql::Passo q(db, colonne_vista(trend, "json_each(:ids) j CROSS JOIN v_collezione ON possesso_id = j.value"),
                     {{":ids", nlohmann::json(ids).dump()}});
  std::unordered_map<std::string_view, std::size_t> dove;
  dove.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) dove.emplace(ids[i], i);
  std::vector<std::optional<RigaCollezione>> per_posto(ids.size());
  while (q.riga()) {
    const auto it = dove.find(q.testo(0));
    if (it != dove.end()) per_posto[it->second] = riga_vista(q);
  }
  std::vector<RigaCollezione> out;
  out.reserve(ids.size());
  for (auto& r : per_posto)
    if (r) out.push_back(std::move(*r));
  return out;
}

std::optional<RigaCollezione> riga(Db& db, const std::string& possesso_id) {
  core::sql::Passo q(db, colonne_vista() + "WHERE possesso_id = :id", {{":id", possesso_id}});
  if (!q.riga()) return std::nullopt;
  return riga_vista(q);
}

prezzi::Riga come_riga(const RigaCollezione& r) {
  auto testo = [](const std::optional<std::string>& s) -> prezzi::Valore {
    if (s) return *s;
    return std::monostate{};
  };
  prezzi::Riga out;
  out["possesso_id"] = r.possesso_id;
  out["oggetto_tipo"] = r.oggetto_tipo;
  out["oggetto_id"] = r.oggetto_id;
  out["quantita"] = r.quantita;
  out["variante"] = testo(r.variante);
  out["graded"] = testo(r.graded);
  if (r.prezzo_pagato)
    out["prezzo_pagato"] = *r.prezzo_pagato;
  else
    out["prezzo_pagato"] = std::monostate{};
  return out;
}

long long quantita_posseduta(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id) {
  SQLite::Statement q(db,
                      "SELECT COALESCE(SUM(quantita), 0) FROM possessi "
                      "WHERE oggetto_tipo = ? AND oggetto_id = ? AND +deleted_at IS NULL");
  q.bind(1, oggetto_tipo);
  q.bind(2, oggetto_id);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

std::map<std::string, long long> posseduti_in_espansione(Db& db, const std::string& espansione_id) {
  // From the expansion's cards to their copies (CROSS JOIN fixes that order): a few hundred
  // index seeks instead of a pass over every card copy.
  SQLite::Statement q(db,
                      "SELECT p.oggetto_id, SUM(p.quantita) FROM carte c CROSS JOIN possessi p "
                      "ON p.oggetto_tipo = 'carta' AND p.oggetto_id = c.id "
                      "WHERE c.espansione_id = ? AND +p.deleted_at IS NULL AND +p.stato = 'posseduto' "
                      "GROUP BY p.oggetto_id");
  q.bind(1, espansione_id);
  std::map<std::string, long long> out;
  while (q.executeStep()) out[q.getColumn(0).getString()] = q.getColumn(1).getInt64();
  return out;
}

}  // namespace core::collezione
