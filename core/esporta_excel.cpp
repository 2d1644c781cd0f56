// The collection workbook: the summary, every held copy, and the copies grouped by expansion.
#include "core/esporta_excel.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/acquisti.h"
#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/esporta_excel_interno.h"
#include "core/filo.h"
#include "core/prezzi_interno.h"
#include "core/ripiego.h"
#include "core/testo.h"

namespace core::esporta_excel {

using namespace interno;

namespace {

// One held copy row with everything the sheet shows about it, read in one statement.
constexpr const char* SQL_RIGHE = R"(
SELECT v.possesso_id, v.collezione, v.oggetto_tipo, v.oggetto_id, v.nome,
       ca.nome_en, ca.nome_locale, pr.nome_en,
       v.espansione, es.codice, se.nome, es.regione, v.data_uscita, v.numero, v.tot_carte, v.rarita,
       ca.categoria, pr.tipo, v.variante, v.condizione, v.lingua, v.graded, v.quantita, v.origine,
       v.prezzo_pagato, po.costo_stimato, v.in_vendita, v.prezzo_vendita, v.data_acquisto,
       ac.venditore, ac.canale, ac.data, pd.nome_it, pd.nome_en, v.note, po.created_at, po.updated_at
FROM v_collezione v
JOIN possessi po ON po.id = v.possesso_id
LEFT JOIN carte ca ON v.oggetto_tipo = 'carta' AND ca.id = v.oggetto_id
LEFT JOIN prodotti pr ON v.oggetto_tipo = 'prodotto' AND pr.id = v.oggetto_id
LEFT JOIN espansioni es ON es.id = v.espansione_id
LEFT JOIN serie se ON se.id = es.serie_id
LEFT JOIN acquisti ac ON ac.id = po.acquisto_id
LEFT JOIN possessi da ON da.id = v.da_possesso_id
LEFT JOIN prodotti pd ON da.oggetto_tipo = 'prodotto' AND pd.id = da.oggetto_id
WHERE ?1 IS NULL OR v.collezione_id = ?1
ORDER BY v.espansione, v.numero_ord, v.nome
)";

// One expansion group of the "Per espansione" sheet.
struct Gruppo {
  std::string nome;
  Cella codice;
  Cella uscita;
  std::optional<std::string> uscita_testo;
  std::set<std::string, std::less<>> numeri;
  double copie = 0;
  double pagato = 0;
  double valore = 0;
};

constexpr std::array<Colonna, 10> COL_ESPANSIONI = {{
    {"Espansione", 30, {}},
    {"Codice", 9, {}},
    {"Uscita", 11, DATA},
    {"Carte diverse possedute", 12, CONTEGGIO},
    {"Carte nel catalogo (master set)", 13, CONTEGGIO},
    {"Completamento", 12, PCT},
    {"Copie", 9, CONTEGGIO},
    {"Pagato", 13, EURO},
    {"Valore", 13, EURO},
    {"Differenza", 13, EURO},
}};

// Cards in the catalogue per expansion display name, over all expansions.
std::map<std::string, long long> carte_per_nome(Db& db) {
  std::map<std::string, long long> out;
  SQLite::Statement q(db,
                      "SELECT e.nome_it, e.nome_en, COUNT(*) FROM espansioni e "
                      "JOIN carte c ON c.espansione_id = e.id GROUP BY e.id");
  while (q.executeStep()) {
    const std::string nome = ripiego::oppure({testo_col(q, 0), testo_col(q, 1)}, "");
    out[nome] += q.getColumn(2).getInt64();
  }
  return out;
}

Cella cella_di(const Valore& v) {
  switch (v.tipo) {
    case Valore::testo:
      return std::string(v.t);
    case Valore::numero:
      return v.n;
    case Valore::data:
      return v.d;
    default:
      return std::monostate{};
  }
}

// The expansion groups, made as the copy rows go by.
class Gruppi {
 public:
  void aggiungi(const RigaCopia& v, const Risultati& r) {
    const std::string_view nome = v[K_ESPANSIONE].t;
    auto it = pos_.find(nome);
    if (it == pos_.end()) {
      it = pos_.emplace(std::string(nome), gruppi_.size()).first;
      Gruppo g{std::string(nome), cella_di(v[K_CODICE]), cella_di(v[K_USCITA]), std::nullopt, {}, 0, 0, 0};
      if (v[K_USCITA].tipo == Valore::data)
        g.uscita_testo = testo_data(v[K_USCITA].d);
      else if (v[K_USCITA].tipo == Valore::testo)
        g.uscita_testo = std::string(v[K_USCITA].t);
      gruppi_.push_back(std::move(g));
    }
    Gruppo& g = gruppi_[it->second];
    if (v[K_TIPO].t == "Carta" && v[K_NUMERO].tipo == Valore::testo && !v[K_NUMERO].t.empty() &&
        !g.numeri.contains(v[K_NUMERO].t))
      g.numeri.emplace(v[K_NUMERO].t);
    g.copie += v[K_QUANTITA].n;
    g.pagato += r.pagato.value_or(0.0);
    di_riga_.push_back(it->second);
  }
  // The value of row i, known in the second pass.
  void valore(std::size_t i, const Risultati& r) { gruppi_[di_riga_[i]].valore += r.valore.value_or(0.0); }

  // Oldest release first, undated groups first, then by name.
  std::vector<Gruppo> ordinati() && {
    std::stable_sort(gruppi_.begin(), gruppi_.end(), [](const Gruppo& a, const Gruppo& b) {
      if (a.uscita_testo.has_value() != b.uscita_testo.has_value()) return !a.uscita_testo.has_value();
      if (a.uscita_testo && *a.uscita_testo != *b.uscita_testo) return *a.uscita_testo < *b.uscita_testo;
      return a.nome < b.nome;
    });
    return std::move(gruppi_);
  }

 private:
  std::vector<Gruppo> gruppi_;
  std::map<std::string, std::size_t, std::less<>> pos_;
  std::vector<std::size_t> di_riga_;  // the group of each row
};

// The "Per espansione" sheet; returns the zero-based last data row.
int scrivi_espansioni(Db& db, xlsx::Cartella& c, Stili& s, const std::vector<Gruppo>& gruppi) {
  FoglioLista f = foglio(c, s, "Per espansione", COL_ESPANSIONI);
  const auto catalogo = carte_per_nome(db);
  std::vector<RigaFoglio> scritte;
  int r = 1;
  for (const auto& g : gruppi) {
    const std::string x = n(r + 1);
    Cella totale_set = std::monostate{};
    if (auto it = catalogo.find(g.nome); it != catalogo.end() && it->second != 0) totale_set = it->second;
    const auto d = static_cast<double>(g.numeri.size());
    RigaFoglio v{g.nome, g.codice, g.uscita, static_cast<long long>(g.numeri.size()), totale_set};
    riga(f, r, v);
    Cella completamento = std::string();
    if (const auto* e = std::get_if<long long>(&totale_set)) completamento = d / static_cast<double>(*e);
    auto scrivi_formula = [&](int k, const std::string& formula, const Cella& risultato) {
      if (const auto* num = std::get_if<double>(&risultato))
        f.foglio->formula(r, k, formula, *num, f.corpo[static_cast<std::size_t>(k)]);
      else
        f.foglio->formula(r, k, formula, std::string(), f.corpo[static_cast<std::size_t>(k)]);
    };
    scrivi_formula(5, "=IF(OR(E" + x + "=\"\",E" + x + "=0),\"\",D" + x + "/E" + x + ")", completamento);
    scrivi_formula(6, "=SUMIFS(Collezione!U:U,Collezione!G:G,A" + x + ")", g.copie);
    scrivi_formula(7, "=SUMIFS(Collezione!Y:Y,Collezione!G:G,A" + x + ")", g.pagato);
    scrivi_formula(8, "=SUMIFS(Collezione!AB:AB,Collezione!G:G,A" + x + ")", g.valore);
    scrivi_formula(9, "=I" + x + "-H" + x, g.valore - g.pagato);
    v.resize(COL_ESPANSIONI.size());
    v[6] = g.copie;
    v[7] = g.pagato;
    v[8] = g.valore;
    v[9] = g.valore - g.pagato;
    scritte.push_back(std::move(v));
    ++r;
  }
  const int ultima = r - 1;
  f.foglio->filtro(0, 0, std::max(ultima, 0), static_cast<int>(COL_ESPANSIONI.size()) - 1);
  totali(f, s, r, {"Copie", "Pagato", "Valore", "Differenza"}, scritte);
  return ultima;
}

// The key of an object in `buffer`, which each row reuses.
const std::string& chiave(std::string& buffer, std::string_view tipo, std::string_view id) {
  buffer.assign(tipo);
  buffer += '\x1f';
  buffer.append(id);
  return buffer;
}

// What the sheet shows of one object held, worked out once for all its copies: its current
// prices (the newest row of each source, as v_prezzo_attuale gives it), outside ids and links.
struct Oggetto {
  std::vector<prezzi::Prezzo> listino;
  std::map<std::string, std::string> ids;
  catalogo::LinkOggetto link;
  // The cells, from the above.
  std::string_view fonte_valore;
  Valore cm_trend, cm_low, cm_avg7, cm_avg30, ct_low, data_listino, id_cm, id_ct, link_cm, link_ct, immagine;
};

void testo_se(Valore& v, std::string_view t) {
  if (!t.empty()) v = {.tipo = Valore::testo, .t = t};
}
void numero_se(Valore& v, const std::optional<double>& d) {
  if (d) v = {.tipo = Valore::numero, .n = *d};
}
// A stored date or timestamp as a date; unreadable text stays text, empty stays empty.
void data_se(Valore& v, std::string_view t) {
  if (t.empty()) return;
  if (auto d = xlsx::leggi_data(t))
    v = {.tipo = Valore::data, .d = *d};
  else
    v = {.tipo = Valore::testo, .t = t};
}

// Every object held, read in a few statements for all rows at once (a 20,000-copy store would
// otherwise cost some 100,000 small reads); their prices are those the valuation reads. `passo`
// is called with the share done (0 to 1) every few hundred objects.
std::unordered_map<std::string, Oggetto> leggi_oggetti(Db& db, const std::string& condizione,
                                                       const prezzi::interno::Parametri& parametri,
                                                       const std::function<void(double)>& passo) {
  std::unordered_map<std::string, Oggetto> o;
  std::string k;
  std::vector<catalogo::OggettoCatalogo> elenco;
  {
    sql::Passo q(db, "SELECT DISTINCT p.oggetto_tipo, p.oggetto_id FROM possessi p WHERE " + condizione, parametri);
    while (q.riga()) {
      o.try_emplace(chiave(k, q.testo(0), q.testo(1)));
      elenco.push_back({std::string(q.testo(0)), std::string(q.testo(1))});
    }
  }
  // The links are most of this reading: a slice at a time, so a stop is seen between them.
  constexpr std::size_t FETTA = 512;
  std::vector<catalogo::OggettoCatalogo> fetta;
  for (std::size_t da = 0; da < elenco.size(); da += FETTA) {
    fetta.assign(elenco.begin() + static_cast<std::ptrdiff_t>(da),
                 elenco.begin() + static_cast<std::ptrdiff_t>(std::min(da + FETTA, elenco.size())));
    auto link = catalogo::link_oggetti(db, fetta);
    for (std::size_t i = 0; i < fetta.size(); ++i) o[chiave(k, fetta[i].tipo, fetta[i].id)].link = std::move(link[i]);
    passo(static_cast<double>(da + fetta.size()) / static_cast<double>(elenco.size() + 1));
  }

  passo(1);
  return o;
}

// The outside ids of every object held, by its key; `passo` is called every few hundred rows.
using IdOggetti = std::unordered_map<std::string, std::map<std::string, std::string>>;
IdOggetti leggi_ids(Db& db, const std::string& condizione, const prezzi::interno::Parametri& parametri,
                    const std::function<void()>& passo) {
  IdOggetti ids;
  std::string k;
  sql::Passo q(db,
               "SELECT v.oggetto_tipo, v.oggetto_id, v.fonte, v.id_esterno FROM id_esterni v WHERE (v.oggetto_tipo, "
               "v.oggetto_id) IN (SELECT p.oggetto_tipo, p.oggetto_id FROM possessi p WHERE " +
                   condizione + ")",
               parametri);
  for (std::size_t n = 1; q.riga(); ++n) {
    ids[chiave(k, q.testo(0), q.testo(1))][std::string(q.testo(2))] = q.testo(3);
    if (n % 512 == 0) passo();
  }
  return ids;
}

// The prices of each object, as the valuation read them.
void prezzi_oggetti(std::unordered_map<std::string, Oggetto>& oggetti, const prezzi::PrezziNoti& noti) {
  for (auto& [k, o] : oggetti) {
    const auto sep = k.find('\x1f');
    if (const auto* p = noti.prezzi(std::string_view(k).substr(0, sep), std::string_view(k).substr(sep + 1)))
      o.listino = *p;
  }
}

// The cells of each object, from what was read of it. `capitali` are the three sources of
// "Fonte valore" in order of choice, as the sheet writes them.
void celle_oggetti(std::unordered_map<std::string, Oggetto>& oggetti, const std::array<std::string, 3>& fonti,
                   const std::array<std::string, 3>& capitali) {
  for (auto& [_, o] : oggetti) {
    // "Fonte valore": the chosen source when the object has a price from it, else the first of
    // the two that it has.
    for (std::size_t i = 0; i < fonti.size(); ++i)
      if (prezzi::di_fonte(o.listino, fonti[i])) {
        o.fonte_valore = capitali[i];
        break;
      }
    if (const auto* p = prezzi::di_fonte(o.listino, "cardmarket")) {
      numero_se(o.cm_trend, p->trend);
      numero_se(o.cm_low, p->low);
      numero_se(o.cm_avg7, p->avg7);
      numero_se(o.cm_avg30, p->avg30);
    }
    if (const auto* p = prezzi::di_fonte(o.listino, "cardtrader")) numero_se(o.ct_low, p->low);
    const std::string* data_listino = nullptr;
    for (const auto& p : o.listino)
      if (!data_listino || p.data > *data_listino) data_listino = &p.data;
    if (data_listino) data_se(o.data_listino, *data_listino);
    for (auto [fonte_id, cella] : {std::pair{"cardmarket", &o.id_cm}, std::pair{"cardtrader", &o.id_ct}})
      if (auto it = o.ids.find(fonte_id); it != o.ids.end() && it->second != "0") testo_se(*cella, it->second);
    if (o.link.cardmarket) testo_se(o.link_cm, *o.link.cardmarket);
    if (o.link.cardtrader) testo_se(o.link_ct, *o.link.cardtrader);
    if (!o.link.immagini.empty()) testo_se(o.immagine, o.link.immagini.front());
  }
}

// Raised on a reading thread once the caller has given up.
struct Fermo {};

// The batched reads on their thread and the caller that reports for them: they tell how far
// they have got and look for the stop here, the caller's progress callback staying on the
// caller's own thread.
// Two halves: the valuation and the objects' own reading.
class Lotti {
 public:
  // The share of half `parte` done, 0 to 1; throws Fermo once the caller has stopped.
  void segna(int parte, double quota) {
    if (fermo_.load(std::memory_order_relaxed)) throw Fermo{};
    millesimi_[static_cast<std::size_t>(parte)].store(static_cast<std::int64_t>(quota * 500),
                                                      std::memory_order_relaxed);
  }
  // The share of both, 0 to 1000.
  std::int64_t millesimi() const {
    return millesimi_[0].load(std::memory_order_relaxed) + millesimi_[1].load(std::memory_order_relaxed);
  }
  void ferma() { fermo_ = true; }
  // A thread of theirs has ended.
  void finito() {
    std::lock_guard l(m_);
    ++finiti_;
    cv_.notify_all();
  }
  // Whether n threads have ended, waiting at most that long.
  bool attendi_per(int n, std::chrono::milliseconds t) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, t, [&] { return finiti_ >= n; });
  }

 private:
  std::atomic<bool> fermo_{false};
  std::array<std::atomic<std::int64_t>, 2> millesimi_{};
  std::mutex m_;
  std::condition_variable cv_;
  int finiti_ = 0;
};

// How often a caller waiting on a reading thread reports, and so looks for the stop.
constexpr std::chrono::milliseconds OGNI{50};

// Rows handed from the thread that reads them to the one that writes them, a block at a time.
// A row's texts are copied into its block, whose buffer never grows while rows point into it;
// the blocks go round, so a long collection holds only a few.
class Nastro {
 public:
  struct Blocco {
    std::vector<RigaCopia> righe;
    std::string testi;
  };
  void metti(const RigaCopia& v) {
    std::size_t n = 0;
    for (const Valore& x : v)
      if (x.tipo == Valore::testo) n += x.t.size();
    if (corrente_ && (corrente_->righe.size() == RIGHE || corrente_->testi.size() + n > corrente_->testi.capacity()))
      consegna();
    if (!corrente_) corrente_ = libero();
    Blocco& b = *corrente_;
    if (b.testi.capacity() < n) b.testi.reserve(n);  // a block still empty
    RigaCopia& c = b.righe.emplace_back(v);
    for (Valore& x : c)
      if (x.tipo == Valore::testo) {
        const std::size_t da = b.testi.size();
        b.testi.append(x.t);
        x.t = std::string_view(b.testi.data() + da, x.t.size());
      }
  }
  void chiudi(std::exception_ptr errore = nullptr) {
    if (corrente_ && !corrente_->righe.empty()) consegna();
    std::lock_guard l(m_);
    finito_ = true;
    errore_ = errore;
    cv_.notify_all();
  }

  // The next block; none at the end, when the reader's failure is raised. `intanto` is called
  // every OGNI of waiting.
  std::unique_ptr<Blocco> prendi(const std::function<void()>& intanto) {
    std::unique_lock l(m_);
    while (!cv_.wait_for(l, OGNI, [&] { return !pieni_.empty() || finito_; })) {
      l.unlock();
      intanto();
      l.lock();
    }
    if (!pieni_.empty()) {
      auto b = std::move(pieni_.front());
      pieni_.pop_front();
      return b;
    }
    if (errore_) std::rethrow_exception(errore_);
    return nullptr;
  }
  void rendi(std::unique_ptr<Blocco> b) {
    b->righe.clear();
    b->testi.clear();
    std::lock_guard l(m_);
    liberi_.push_back(std::move(b));
    cv_.notify_all();
  }
  void ferma() {
    std::lock_guard l(m_);
    fermo_ = true;
    cv_.notify_all();
  }

 private:
  static constexpr std::size_t RIGHE = 256;
  static constexpr std::size_t TESTI = 256u << 10;
  static constexpr int BLOCCHI = 8;

  std::unique_ptr<Blocco> libero() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return fermo_ || !liberi_.empty() || fatti_ < BLOCCHI; });
    if (fermo_) throw Fermo{};
    if (!liberi_.empty()) {
      auto b = std::move(liberi_.back());
      liberi_.pop_back();
      return b;
    }
    ++fatti_;
    auto b = std::make_unique<Blocco>();
    b->righe.reserve(RIGHE);
    b->testi.reserve(TESTI);
    return b;
  }
  void consegna() {
    std::lock_guard l(m_);
    pieni_.push_back(std::move(corrente_));
    cv_.notify_all();
  }

  std::unique_ptr<Blocco> corrente_;  // the reader's own
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Blocco>> pieni_;
  std::vector<std::unique_ptr<Blocco>> liberi_;
  int fatti_ = 0;
  bool finito_ = false, fermo_ = false;
  std::exception_ptr errore_;
};

// The rows' own columns, in the sheet's order, each put on the tape as it is read; `chiavi`
// gets each copy's id and its object's key, `fine_chiavi` where each of them ends.
void leggi_righe(Db& db, const std::optional<std::string>& collezione_id, Nastro& nastro, std::string& chiavi,
                 std::vector<std::size_t>& fine_chiavi) {
  sql::Passo q(db, SQL_RIGHE, collezione_id ? sql::Parametri{{"?1", *collezione_id}} : sql::Parametri{});
  RigaCopia v;
  std::string codice;
  while (q.riga()) {
    v.fill(Valore{});
    const std::string_view id_copia = q.testo(0);
    const std::string_view tipo = q.testo(2);
    const bool carta = tipo == "carta";
    const std::string_view nome = q.testo(4);
    chiavi.append(id_copia);
    fine_chiavi.push_back(chiavi.size());
    chiavi.append(tipo).append(1, '\x1f').append(q.testo(3));
    fine_chiavi.push_back(chiavi.size());

    v[0] = {.tipo = Valore::testo, .t = id_copia.substr(0, 8)};
    testo_se(v[1], q.testo(1));
    v[2] = {.tipo = Valore::testo, .t = carta ? "Carta" : "Sigillato"};
    v[3] = {.tipo = Valore::testo, .t = nome};
    testo_se(v[4], q.testo(carta ? 5 : 7));
    if (const auto locale = q.testo(6); carta && locale != nome) testo_se(v[5], locale);
    v[6] = {.tipo = Valore::testo, .t = q.testo(8).empty() ? std::string_view(SENZA_ESPANSIONE) : q.testo(8)};
    if (const auto c = q.testo(9); !c.empty()) {
      codice = testo::maiuscolo(c);
      v[7] = {.tipo = Valore::testo, .t = codice};
    }
    testo_se(v[8], q.testo(10));
    testo_se(v[9], q.testo(11));
    data_se(v[10], q.testo(12));
    testo_se(v[11], q.testo(13));
    if (!q.nullo(14)) v[12] = {.tipo = Valore::numero, .n = static_cast<double>(q.intero(14))};
    // The catalogue writes a missing rarity as the text "None".
    if (const auto rarita = q.testo(15); rarita != "None") testo_se(v[13], rarita);
    testo_se(v[14], q.testo(16));
    if (const auto k_prod = q.testo(17); !carta && !k_prod.empty())
      v[15] = {.tipo = Valore::testo, .t = bilancio::etichetta(TIPI_PROD, k_prod)};
    const auto variante = q.testo(18);
    v[16] = {.tipo = Valore::testo,
             .t = variante.empty() ? std::string_view("Normale")
                                   : bilancio::etichetta(collezione::VARIANTI_LABEL, variante)};
    if (const auto cond = q.testo(19); !cond.empty())
      v[17] = {.tipo = Valore::testo, .t = bilancio::etichetta(collezione::CONDIZIONI_LABEL, cond)};
    testo_se(v[18], q.testo(20));
    testo_se(v[19], q.testo(21));
    v[20] = {.tipo = Valore::numero, .n = static_cast<double>(q.intero(22))};
    if (const auto origine = q.testo(23); !origine.empty())
      v[21] = {.tipo = Valore::testo, .t = bilancio::etichetta(collezione::ORIGINI_LABEL, origine)};
    numero_se(v[22], q.reale_o_nulla(24));
    if (q.intero(25) != 0) v[23] = {.tipo = Valore::testo, .t = "Sì"};
    if (q.intero(26) != 0) v[36] = {.tipo = Valore::testo, .t = "Sì"};
    numero_se(v[37], q.reale_o_nulla(27));
    data_se(v[38], q.testo(28));
    testo_se(v[39], q.testo(29));
    if (const auto canale = q.testo(30); !canale.empty())
      v[40] = {.tipo = Valore::testo, .t = bilancio::etichetta(acquisti::CANALI, canale)};
    data_se(v[41], q.testo(31));
    testo_se(v[42], q.testo(32).empty() ? q.testo(33) : q.testo(32));
    testo_se(v[48], q.testo(34));
    data_se(v[49], q.testo(35));
    data_se(v[50], q.testo(36));
    nastro.metti(v);
  }
}

}  // namespace

void interno::per_ogni_copia(Db& db, const std::string& fonte, const std::optional<std::string>& collezione_id,
                             const std::function<void(const RigaCopia&)>& propri,
                             const std::function<void(std::size_t, const RigaCopia&)>& dell_oggetto,
                             const Progresso& progresso) {
  Lettura lettura(db);
  // The held copy rows of v_collezione, as the batched reads select them.
  std::string condizione = "p.deleted_at IS NULL AND p.stato = 'posseduto'";
  prezzi::interno::Parametri parametri;
  if (collezione_id) {
    condizione += " AND p.collezione_id = :collezione";
    parametri.emplace_back(":collezione", *collezione_id);
  }
  // Taken before anything is read on `db`: after a read it holds a state of its own, which no
  // other connection can be made to share.
  auto altre = db::gemelle(db, 2);
  const bool a_lato = altre.size() == 2;

  // Each row counts three times: its own columns written, its share of the batched reads, its
  // other columns written.
  std::int64_t totale = 0, primo = 0, secondo = 0;
  Lotti lotti;
  const auto riferisci = [&] {
    if (!progresso) return;
    const std::int64_t fatto = (primo + totale * lotti.millesimi() / 1000 + secondo) / 3;
    progresso({}, std::min(fatto, totale), totale);
  };
  if (progresso) {
    // The rows of v_collezione, without the view's joins.
    sql::Passo q(db, "SELECT COUNT(*) FROM possessi p WHERE " + condizione, parametri);
    if (q.riga()) totale = q.intero(0);
    riferisci();
  }
  const auto passo = [&](std::int64_t& passata) {
    if (++passata % 512 == 0) riferisci();
  };

  const std::array<std::string, 3> fonti = {fonte, "cardmarket", "cardtrader"};
  const std::array<std::string, 3> capitali = {capitale(fonti[0]), capitale(fonti[1]), capitale(fonti[2])};
  std::unordered_map<std::string, std::optional<double>> valori;
  std::unordered_map<std::string, Oggetto> oggetti;
  prezzi::PrezziNoti prezzi_letti;
  IdOggetti ids;
  // The one value rule, applied in a batch to every copy; the prices it reads are the sheet's.
  auto valuta = [&](Db& d) {
    const Progresso valutazione = [&](const std::string&, std::int64_t fatto, std::int64_t di) {
      lotti.segna(0, di > 0 ? static_cast<double>(fatto) / static_cast<double>(di) : 0);
    };
    for (auto& c : prezzi::interno::valuta_copie(d, condizione, parametri, fonte, &prezzi_letti, false, valutazione))
      valori[c.id] = c.valore;
    lotti.segna(0, 1);
    // Beside the links, which take longer.
    ids = leggi_ids(d, condizione, parametri, [&] { lotti.segna(0, 1); });
  };
  auto leggi = [&](Db& d) { oggetti = leggi_oggetti(d, condizione, parametri, [&](double q) { lotti.segna(1, q); }); };
  // Each thread of the batched reads tells when it has ended, however it ends.
  const auto e_poi = [&](auto&& lavoro, Db& d) {
    struct Fine {
      Lotti& l;
      ~Fine() { l.finito(); }
    } fine{lotti};
    lavoro(d);
  };

  std::string chiavi;
  std::vector<std::size_t> fine_chiavi;
  Nastro nastro;
  // The batched reads free many small blocks behind them. Made on threads of their own, they
  // leave those holes in those threads' heap arenas, and the cells of the workbook, which the
  // library allocates one by one meanwhile and after, come from a clean one: the cells are then
  // written some three times faster. The valuation and the objects' links on two threads: in
  // turn on one they took longer than the rows' own reading and writing beside them.
  std::optional<Filo> di_valori, di_oggetti, lettore;
  // The caller waits for the batched reads, reporting meanwhile and once they are done.
  const auto attendi_lotti = [&] {
    while (!lotti.attendi_per(a_lato ? 2 : 1, OGNI)) riferisci();
    di_valori->attendi();
    if (di_oggetti) di_oggetti->attendi();
    riferisci();
  };
  try {
    if (a_lato) {
      // Each connection is closed by its thread once read, which spares the caller the time.
      di_valori.emplace([&, d = std::move(altre[0])]() mutable { e_poi(valuta, d); });
      di_oggetti.emplace([&, d = std::move(altre[1])]() mutable { e_poi(leggi, d); });
    } else {
      // One connection, used by one thread at a time: the caller's waits.
      di_valori.emplace([&] {
        e_poi(
            [&](Db& d) {
              valuta(d);
              leggi(d);
            },
            db);
      });
      attendi_lotti();
    }

    // Each row's own columns, read on a thread of their own (`db` is now its alone) and written
    // meanwhile on the caller's: the reading's own many blocks then stay out of the caller's heap
    // too. The copy's id and its object's key are kept for the second pass, one after the other
    // in `chiavi`.
    lettore.emplace([&] {
      try {
        leggi_righe(db, collezione_id, nastro, chiavi, fine_chiavi);
        nastro.chiudi();
      } catch (const Fermo&) {
      } catch (...) {
        nastro.chiudi(std::current_exception());
      }
    });
    while (auto b = nastro.prendi(riferisci)) {
      for (const RigaCopia& v : b->righe) {
        propri(v);
        passo(primo);
      }
      nastro.rendi(std::move(b));
    }
    lettore->attendi();
    if (a_lato) attendi_lotti();
    prezzi_oggetti(oggetti, prezzi_letti);
    for (auto& [chiave_o, di] : ids)
      if (const auto it = oggetti.find(chiave_o); it != oggetti.end()) it->second.ids = std::move(di);
    celle_oggetti(oggetti, fonti, capitali);
  } catch (...) {
    // The threads end at their next look for the stop; they are joined as the stack unwinds. A
    // statement of the caller's connection still sorting its rows is cut short (only read).
    lotti.ferma();
    nastro.ferma();
    sqlite3_interrupt(db.getHandle());
    throw;
  }

  const Oggetto nessuno{};
  RigaCopia v;
  std::string id, k;
  std::size_t da = 0;
  for (std::size_t i = 0; i < fine_chiavi.size() / 2; ++i) {
    v.fill(Valore{});
    id.assign(chiavi, da, fine_chiavi[2 * i] - da);
    k.assign(chiavi, fine_chiavi[2 * i], fine_chiavi[2 * i + 1] - fine_chiavi[2 * i]);
    da = fine_chiavi[2 * i + 1];
    const auto it_o = oggetti.find(k);
    const Oggetto& o = it_o == oggetti.end() ? nessuno : it_o->second;
    if (auto it = valori.find(id); it != valori.end()) numero_se(v[25], it->second);
    testo_se(v[26], o.fonte_valore);
    v[30] = o.cm_trend;
    v[31] = o.cm_low;
    v[32] = o.cm_avg7;
    v[33] = o.cm_avg30;
    v[34] = o.ct_low;
    v[35] = o.data_listino;
    v[43] = o.id_cm;
    v[44] = o.id_ct;
    v[45] = o.link_cm;
    v[46] = o.link_ct;
    v[47] = o.immagine;
    dell_oggetto(i, v);
    passo(secondo);
  }
}

std::vector<RigaFoglio> righe_collezione(Db& db, const std::string& fonte,
                                         const std::optional<std::string>& collezione_id) {
  std::vector<RigaFoglio> out;
  per_ogni_copia(
      db, fonte, collezione_id,
      [&](const RigaCopia& v) {
        RigaFoglio r;
        r.reserve(v.size());
        for (const Valore& x : v) r.push_back(cella_di(x));
        out.push_back(std::move(r));
      },
      [&](std::size_t i, const RigaCopia& v) {
        for (std::size_t k = 0; k < v.size(); ++k)
          if (da_oggetto(static_cast<int>(k))) out[i][k] = cella_di(v[k]);
      });
  return out;
}

EsitoCollezione esporta_collezione(Db& db, const std::string& percorso, const std::string& fonte,
                                   const std::optional<std::string>& collezione_id, const Progresso& progresso) {
  Lettura lettura(db);
  xlsx::Cartella c(percorso);
  Stili s(c);
  xlsx::Foglio& riepilogo = c.foglio("Riepilogo");

  Gruppi gruppi;
  const FoglioCollezione fc =
      scrivi_collezione(c, s, "Collezione", db, fonte, collezione_id, true,
                        {.propri = [&](const RigaCopia& v, const Risultati& r) { gruppi.aggiungi(v, r); },
                         .risultati = [&](std::size_t i, const Risultati& r) { gruppi.valore(i, r); },
                         .progresso = progresso});
  if (progresso) progresso("Per espansione", 0, 0);
  const int ultima_esp = scrivi_espansioni(db, c, s, std::move(gruppi).ordinati());
  const long long n_righe = fc.righe;
  const long long n_gruppi = ultima_esp;
  // The collection's name from its first row.
  const std::string nome_collezione = collezione_id ? fc.prima_collezione : "Tutte";

  riepilogo.larghezza(0, 34);
  riepilogo.larghezza(1, 20);
  riepilogo.testo(0, 0, "Brivalto · Collezione", s.titolo());
  int r = meta(riepilogo, s, 2,
               {{"Esportata il", adesso()},
                {"Collezione", nome_collezione},
                {"Valori di listino", capitale(fonte) + " (prezzi del " + fc.ultimo_listino.value_or("—") + ")"}});
  ++r;

  // Ranges over the data rows; with none there is nothing to count (a range from row 2 to
  // row 1 would take in the header and the totals row).
  const std::string u = n(fc.ultima + 1);
  const bool dati = fc.ultima >= 1;
  auto formula = [&](const std::string& f) { return dati ? f : std::string(); };
  voce(riepilogo, s, r++, "Copie totali", formula("=SUM(Collezione!U2:U" + u + ")"), fc.copie, CONTEGGIO);
  voce(riepilogo, s, r++, "Righe (copie distinte)", formula("=COUNTA(Collezione!A2:A" + u + ")"),
       static_cast<double>(n_righe), CONTEGGIO);
  voce(riepilogo, s, r++, "Carte", formula("=SUMIFS(Collezione!U2:U" + u + ",Collezione!C2:C" + u + ",\"Carta\")"),
       fc.carte, CONTEGGIO);
  voce(riepilogo, s, r++, "Sigillati",
       formula("=SUMIFS(Collezione!U2:U" + u + ",Collezione!C2:C" + u + ",\"Sigillato\")"), fc.sigillati, CONTEGGIO);
  voce(riepilogo, s, r++, "Valore totale a listino", formula("=SUM(Collezione!AB2:AB" + u + ")"), fc.valore, EURO);
  voce(riepilogo, s, r++, "Pagato (copie con prezzo)", formula("=SUM(Collezione!Y2:Y" + u + ")"), fc.pagato, EURO);
  voce(riepilogo, s, r++, "Differenza sulle copie con prezzo", formula("=SUM(Collezione!AC2:AC" + u + ")"),
       fc.differenza, EURO);
  voce(riepilogo, s, r++, "Espansioni",
       ultima_esp >= 1 ? "=COUNTA('Per espansione'!A2:A" + n(ultima_esp + 1) + ")" : std::string(),
       static_cast<double>(n_gruppi), CONTEGGIO);
  ++r;
  riepilogo.testo(r, 0,
                  "I totali sono formule: se correggi quantità o prezzi nel foglio Collezione si aggiornano. "
                  "I valori di listino sono quelli del giorno dell'esportazione.",
                  s.nota());
  if (progresso) progresso(SALVATAGGIO, 0, 0);
  c.salva();
  return {n_righe, n_gruppi};
}

}  // namespace core::esporta_excel
