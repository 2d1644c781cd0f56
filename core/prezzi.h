#pragma once
// What a copy is worth today: current market prices, the price column that fits a variant,
// graded copies valued from the stored offers, personal values, totals and value snapshots.
// valore_possesso is the one rule for the value of an owned copy; every total goes through it.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/db.h"
#include "core/progresso.h"
#include "core/sql.h"

namespace core::prezzi {

inline constexpr const char* FONTE_DEFAULT = "cardmarket";

inline constexpr std::array<std::string_view, 9> ENTI_GRADING = {"PSA", "BGS",   "CGC", "ACE", "SGC",
                                                                 "PCA", "GRAAD", "TAG", "AP"};
inline constexpr std::array<std::string_view, 15> VOTI_GRADING = {"10", "9.5", "9", "8.5", "8", "7.5", "7", "6.5",
                                                                  "6",  "5.5", "5", "4",   "3", "2",   "1"};

// One value of a row read from the store: null, integer, real or text.
using Valore = std::variant<std::monostate, long long, double, std::string>;
// A row as column name -> value; a missing key is a column the row does not have, which is
// not the same as a column holding null.
using Riga = std::map<std::string, Valore, std::less<>>;

// The current price of one object from one source (one row of v_prezzo_attuale).
struct Prezzo {
  std::string fonte;
  std::string data;
  std::optional<double> low;
  std::optional<double> trend;
  std::optional<double> avg7;
  std::optional<double> avg30;
  std::optional<double> low_reverse;
  std::optional<double> trend_reverse;
  std::optional<double> low_holo;
  std::optional<double> trend_holo;
  std::optional<long long> n_offerte;
};

struct EnteVoto {
  std::string ente;  // company code in capitals, aliases resolved (BECKETT, BVG -> BGS)
  std::string voto;  // "10", "9", "9.5"
  bool operator==(const EnteVoto&) const = default;
};

// A row of offerte_gradate.
struct RigaOfferta {
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::string ente;
  std::string voto;
  double prezzo = 0;
  std::string fonte;
  std::string id_esterno;
  std::optional<std::string> paese;
  std::string data;
};

// One company and grade present among an object's offers.
struct GradoDisponibile {
  std::string ente;
  std::string voto;
  long long n = 0;
  double media = 0;  // rounded to cents
};

struct ValoreGradata {
  std::optional<double> valore;
  std::string spiegazione;
  bool raw = false;
};

struct OpzioniGradata {
  std::string variante = "normal";
  std::optional<std::string> valore_fonte;
  std::optional<double> valore_personale;
  std::string fonte = FONTE_DEFAULT;
};

struct PuntoStorico {
  std::string data;
  double valore = 0;
};

// (market value, paid, copies, copies without value) of a set of copy rows.
struct ValorePossessi {
  double valore = 0;
  double pagato = 0;
  long long copie = 0;
  long long senza_valore = 0;
};

// The current prices and graded offers of the objects that valuations have met, kept by their
// caller while the store's prices stay as they are (a catalogue apply, another store file and
// the like make it stale: empty it then). A valuation given it reads the copy rows and only the
// objects it has not met yet, and values each copy exactly as without it. One thread at a time.
class PrezziNoti {
 public:
  PrezziNoti();
  ~PrezziNoti();
  PrezziNoti(const PrezziNoti&) = delete;
  PrezziNoti& operator=(const PrezziNoti&) = delete;
  void svuota();
  // The objects met so far.
  std::size_t oggetti() const;
  // The current prices of an object met so far (every figure of each source); nullptr for one
  // not met.
  const std::vector<Prezzo>* prezzi(std::string_view oggetto_tipo, std::string_view oggetto_id) const;
  struct Dati;
  Dati& dati() { return *d_; }

 private:
  std::unique_ptr<Dati> d_;
};

// The phase text of a valuation's progress: the objects whose prices are read of those to read
// (0 of 0 while the copy rows are read, then all of all while the copies are valued). A report
// that throws stops the valuation there and its error passes on.
inline constexpr const char* VALUTAZIONE = "Valuto le copie";

struct OpzioniValorePossessi {
  std::optional<std::string> collezione_id;
  std::string fonte = FONTE_DEFAULT;
  PrezziNoti* noti = nullptr;
  Progresso progresso;
};

// One copy row valued: its value per copy as valore_possesso gives it, with what totals need.
struct ValoreCopia {
  std::string id;
  std::string oggetto_tipo;
  std::string oggetto_id;
  long long quantita = 0;
  std::optional<double> prezzo_pagato;
  std::optional<double> valore;
};

// A live row of the snapshot table.
struct Snapshot {
  std::string id;
  std::optional<std::string> nome;
  std::string data;
  std::string fonte;
  double totale = 0;
  long long n_oggetti = 0;
  std::string created_at;
  std::string updated_at;
};

struct RigaConfronto {
  std::string possesso_id;
  std::string oggetto_tipo;
  std::string oggetto_id;
  long long quantita = 0;
  double allora = 0;
  std::optional<double> oggi;
  std::optional<double> delta;
};

// The newest price row of each source of the object; empty when it has no price.
std::map<std::string, Prezzo> attuale(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id);

// Where a batch read puts the current prices of one object (its newest row of each source);
// nullptr leaves the object out.
using PrezziDi = std::function<std::vector<Prezzo>*(std::string_view oggetto_tipo, std::string_view oggetto_id)>;

// The current prices of many objects in one statement: the rows of prezzi_mercato v that satisfy
// `condizione` (SQL over v with the named text parameters given), reduced to the newest row of
// each source of each object as v_prezzo_attuale gives it, without the view's correlated MAX for
// every row. A newest row without figures is kept: that source has no price, whatever older
// rows held. `Cifre::listino` reads only low and trend (the plain variant's list price), the
// other figures left empty: a pass over many rows decodes less.
enum class Cifre { tutte, listino };
void attuali(Db& db, const std::string& condizione, const sql::Parametri& parametri, const PrezziDi& prezzi_di,
             Cifre cifre = Cifre::tutte);

// The row of the source among current prices; nullptr when it has none.
const Prezzo* di_fonte(const std::vector<Prezzo>& prezzi, std::string_view fonte);

// The list price of one copy of that variant, trying `fonte` first and then the other source.
std::optional<double> valore_unitario(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                      const std::string& variante = "normal", const std::string& fonte = FONTE_DEFAULT);
// The same rule on prices already read.
std::optional<double> valore_unitario(const std::map<std::string, Prezzo>& prezzi,
                                      const std::string& variante = "normal", const std::string& fonte = FONTE_DEFAULT);
std::optional<double> valore_unitario(const std::vector<Prezzo>& prezzi, const std::string& variante = "normal",
                                      const std::string& fonte = FONTE_DEFAULT);

// Company and grade of a graded text ("bgs 9,5" -> BGS, 9.5); nullopt when unreadable.
std::optional<EnteVoto> ente_voto(const std::optional<std::string>& graded);

// The object's graded offers, narrowed to company and grade when given, cheapest first. A store
// without the offers table has no offers; any other failure of the read is thrown.
std::vector<RigaOfferta> offerte_gradate(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                         const std::optional<std::string>& ente = std::nullopt,
                                         const std::optional<std::string>& voto = std::nullopt);

// Companies and grades among the object's offers, by company, then grade from the highest.
std::vector<GradoDisponibile> gradi_disponibili(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id);

ValoreGradata valore_gradata(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                             const std::string& graded, const OpzioniGradata& opzioni = {});

// The value of one copy (not times its quantity). The row is a row of possessi, of v_collezione
// or any map with those column names; it must hold oggetto_tipo and oggetto_id.
std::optional<double> valore_possesso(Db& db, const Riga& riga, const std::string& fonte = FONTE_DEFAULT);

// The object's price rows of the source in date order (trend, else low); with `giorni` only the
// rows dated on or after that many days before today (UTC).
std::vector<PuntoStorico> storico(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                  const std::string& fonte = FONTE_DEFAULT, std::optional<int> giorni = std::nullopt);

// valore_possesso of many copy rows at once, in a few statements whatever their number: the
// live copy rows narrowed to `ids` when given and to the collection when given, each once, in
// no particular order. A page or a total over many copies reads them here, not one by one.
std::vector<ValoreCopia> valori_possesso(Db& db, const std::optional<std::vector<std::string>>& ids = std::nullopt,
                                         const OpzioniValorePossessi& opzioni = {});

// Totals of the live copy rows, narrowed to `ids` when given and to the collection when given.
ValorePossessi valore_possessi(Db& db, const std::optional<std::vector<std::string>>& ids = std::nullopt,
                               const OpzioniValorePossessi& opzioni = {});

// Fixes today's value of the given copy rows; returns the snapshot id. All or nothing.
std::string crea_snapshot(Db& db, const std::vector<std::string>& ids,
                          const std::optional<std::string>& nome = std::nullopt,
                          const std::string& fonte = FONTE_DEFAULT);

// Live snapshots, newest first.
std::vector<Snapshot> snapshots(Db& db);

void elimina_snapshot(Db& db, const std::string& snapshot_id);

std::vector<RigaConfronto> confronta_snapshot(Db& db, const std::string& snapshot_id,
                                              const std::string& fonte = FONTE_DEFAULT);

// The current row of a statement as a Riga (column names as the statement gives them).
Riga riga_da(SQLite::Statement& q);

}  // namespace core::prezzi
