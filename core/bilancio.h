#pragma once
// The user's accounts: the ledger of money movements, the starting point kept in meta, sales
// of copies, openings of sealed products, and the summary figures of the accounts page.
// Money received is positive, money spent negative, an opening 0; amounts are stored to cents.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/prezzi.h"

namespace core::bilancio {

// A vocabulary entry: code and the label shown for it.
using Voce = std::pair<std::string_view, std::string_view>;

// Movement kinds in display order; the label is also the default description of a movement
// typed by hand.
inline constexpr std::array<Voce, 7> TIPI = {{{"budget", "Budget"},
                                              {"acquisto", "Acquisto"},
                                              {"vendita", "Vendita"},
                                              {"scambio", "Scambio"},
                                              {"apertura", "Apertura sigillato"},
                                              {"spesa", "Spesa"},
                                              {"altro", "Altro"}}};

// Feminine labels of copy origins, as the accounts show them.
inline constexpr std::array<Voce, 5> ORIGINI = {{{"acquisto", "Acquistata"},
                                                 {"sbustato", "Sbustata"},
                                                 {"scambio", "Da scambio"},
                                                 {"regalo", "Regalo"},
                                                 {"altro", "Altro"}}};

// The label of a code in a vocabulary table; the code itself when the table lacks it.
template <std::size_t N>
std::string_view etichetta(const std::array<Voce, N>& tabella, std::string_view codice) {
  for (const auto& [c, l] : tabella)
    if (c == codice) return l;
  return codice;
}

inline constexpr const char* DESCRIZIONE_BUDGET_INIZIALE = "Budget iniziale";

// One row of movimenti, with the name of its copy when the copy is still held.
struct Movimento {
  std::string id;
  std::string data;
  std::string tipo;
  double importo = 0;
  std::optional<std::string> descrizione;
  std::optional<std::string> controparte;
  std::optional<std::string> possesso_id;
  std::optional<std::string> scambio_id;
  std::optional<long long> quantita;
  std::optional<std::string> note;
  std::optional<std::string> acquisto_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  std::optional<std::string> oggetto_nome;
};

// The optional columns of a new movement; an empty date means today.
struct OpzioniMovimento {
  std::optional<std::string> data;
  std::optional<std::string> descrizione;
  std::optional<std::string> controparte;
  std::optional<std::string> possesso_id;
  std::optional<std::string> scambio_id;
  std::optional<long long> quantita;
  std::optional<std::string> note;
  std::optional<std::string> acquisto_id;
  // created_at and updated_at; empty: the clock now. A write that also changes a copy row
  // passes its own, so the two carry one instant.
  std::string ts;
};

struct OpzioniAcquisto {
  std::optional<std::string> data;
  std::optional<std::string> controparte;
  std::optional<std::string> acquisto_id;
};

struct OpzioniVendita {
  long long quantita = 1;
  std::optional<std::string> data;
  std::optional<std::string> controparte;
  double spese = 0;
};

// The figures of the accounts, fields in the order the builder fills them.
struct Riepilogo {
  double budget = 0;
  double speso = 0;
  double incassato = 0;
  double scambi = 0;
  double valore_collezione = 0;
  double costo_collezione = 0;
  double valore_con_costo = 0;
  long long copie_con_costo = 0;
  long long copie_totali = 0;
  std::optional<double> valore_partenza;
  double costo_fuori_bilancio = 0;

  // budget - speso + incassato + scambi
  double cassa() const;
  // valore_collezione - (speso - incassato - scambi)
  double saldo() const;
  // cassa + valore_collezione
  double patrimonio() const;
  // What has a cost measured against what it cost; with a starting value also the growth of
  // the copies without a cost over it.
  double andamento() const;
};

// Today's UTC date, YYYY-MM-DD.
std::string oggi();

// Records one movement with the sign the caller gives; returns its id.
std::string registra(Db& db, const std::string& tipo, double importo, const OpzioniMovimento& opzioni = {});

// Records movements through one prepared statement, for writers of many movements in a row
// (a bulk insert of copies). The free functions below use one for a single movement.
class Registratore {
 public:
  explicit Registratore(Db& db);
  std::string registra(const std::string& tipo, double importo, const OpzioniMovimento& opzioni = {});
  std::optional<std::string> registra_acquisto(const std::string& possesso_id, std::optional<double> prezzo_unit,
                                               long long quantita, const OpzioniAcquisto& opzioni = {});

 private:
  SQLite::Statement q_;
};

// Soft-deletes a live movement.
void elimina(Db& db, const std::string& movimento_id);

// Live movements, newest date first, of one kind when `tipo` is given and not empty.
std::vector<Movimento> movimenti(Db& db, const std::optional<std::string>& tipo = std::nullopt, long long limite = 500);

// Sets the starting point: with a budget, the "Budget iniziale" movement is replaced; the
// starting value (none = do not measure against it) and date go to meta.
void imposta_partenza(Db& db, std::optional<double> budget, std::optional<double> valore_collezione,
                      const std::optional<std::string>& data = std::nullopt);

// The proposed starting value: today's value of the held copies without a price paid.
double valore_senza_costo(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT);

std::string imposta_budget(Db& db, double importo, const std::optional<std::string>& data = std::nullopt,
                           const std::optional<std::string>& note = std::nullopt);

// Books the purchase of `quantita` copies at a positive unit price; nothing (and none) otherwise.
std::optional<std::string> registra_acquisto(Db& db, const std::string& possesso_id, std::optional<double> prezzo_unit,
                                             long long quantita, const OpzioniAcquisto& opzioni = {});

// Sells copies of a copy row (at most the ones it holds); returns the sale movement's id.
std::string vendi(Db& db, const std::string& possesso_id, double prezzo_unit, const OpzioniVendita& opzioni = {});

// Opens sealed copies; returns the opening movement's id, which the pulled cards name.
std::string apri_sigillato(Db& db, const std::string& possesso_id, long long quantita = 1,
                           const std::optional<std::string>& data = std::nullopt);

// Undoes a live opening: the sealed copies come back, the pulled cards stay without the link.
void annulla_apertura(Db& db, const std::string& apertura_id);

Riepilogo riepilogo(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT);

}  // namespace core::bilancio
