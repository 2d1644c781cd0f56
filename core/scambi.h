#pragma once
// Trades with another collector: lines on two sides (what the user gives, what the user
// receives), each valued per copy so the sides can be compared, and a cash balance. Concluding
// an open trade moves the copies and books the balance in the ledger, all or nothing.
// Lines have no timestamps of their own: every change of a line stamps its trade instead.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "core/prezzi.h"

namespace core::scambi {

inline constexpr const char* LATO_DO = "do";
inline constexpr const char* LATO_RICEVO = "ricevo";

inline constexpr std::array<std::string_view, 3> STATI = {"bozza", "concluso", "annullato"};

// The only line columns that `aggiorna_riga` writes; nothing else reaches its SET clause.
inline constexpr std::array<std::string_view, 7> CAMPI_RIGA = {"note",     "graded",     "lingua",     "quantita",
                                                               "variante", "condizione", "prezzo_unit"};

inline constexpr const char* CONSIGLI_GRADATE =
    "Per una carta gradata il listino non vale: cerca le vendite concluse dello stesso grado (eBay → filtro "
    "'Oggetti venduti', PriceCharting, oppure le aste 130point), guarda il pop report PSA/CGC/BGS per capire "
    "quante ne esistono in quel grado, e inserisci qui la cifra a mano.";

// A row of scambi.
struct Scambio {
  std::string id;
  std::string data;
  std::optional<std::string> controparte;
  std::optional<std::string> note;
  double conguaglio = 0;  // positive when the user receives money
  std::string stato;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
};

// A line of a trade with the names of its object.
struct RigaScambio {
  std::string id;
  std::string scambio_id;
  std::string lato;
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::optional<std::string> possesso_id;
  long long quantita = 1;
  std::optional<std::string> condizione;
  std::optional<std::string> lingua;
  std::optional<std::string> variante;
  std::optional<std::string> graded;
  std::optional<double> prezzo_unit;
  std::optional<std::string> prezzo_fonte;
  std::optional<std::string> note;
  std::optional<std::string> nome;
  std::optional<std::string> numero;
  std::optional<std::string> espansione;
};

// The evaluation of a trade. `do` is a keyword of the language, hence `do_`.
struct Valutazione {
  double do_ = 0;         // priced give lines: unit price x quantity, to cents
  double ricevo = 0;      // the same over the receive lines
  double conguaglio = 0;  // the trade's cash balance
  long long senza_prezzo = 0;

  // ricevo + conguaglio - do, to cents; positive favours the user.
  double differenza() const;
  // "Equo" under 10 % of what is given (counted as at least 1 euro), else "Favorevole" or "Sfavorevole".
  std::string verdetto() const;
};

// The keywords of `aggiungi_riga`; empty texts count as none.
struct OpzioniRiga {
  std::optional<std::string> possesso_id;
  long long quantita = 1;
  std::optional<std::string> condizione = "NM";
  std::optional<std::string> lingua = "IT";
  std::optional<std::string> variante = "normal";
  std::optional<std::string> graded;
  std::optional<double> prezzo_unit;  // none: take the list or graded price
  std::string fonte = prezzi::FONTE_DEFAULT;
};

// The head fields of `imposta`; a field left as none keeps its stored value.
struct Testata {
  std::optional<std::string> controparte;
  std::optional<std::string> note;
  std::optional<double> conguaglio;
  std::optional<std::string> data;
};

// Fields for `aggiorna_riga`: column name -> value (std::monostate writes null).
using Campi = std::map<std::string, prezzi::Valore, std::less<>>;

// A new open trade dated today; returns its id.
std::string crea(Db& db, const std::optional<std::string>& controparte = std::nullopt,
                 const std::optional<std::string>& note = std::nullopt);

// Adds a line on side `lato` ("do" or "ricevo"), priced by hand, from the list or from the graded
// offers; returns its id. A quantity below 1 or an unknown side is refused.
std::string aggiungi_riga(Db& db, const std::string& scambio_id, const std::string& lato,
                          const std::string& oggetto_tipo, const std::string& oggetto_id,
                          const OpzioniRiga& opzioni = {});

// Writes the given fields among CAMPI_RIGA (others are ignored); a new unit price is `manuale`.
// The line must exist.
void aggiorna_riga(Db& db, const std::string& riga_id, const Campi& campi);

void rimuovi_riga(Db& db, const std::string& riga_id);

// Sets the head fields that are given, and updated_at; with none given nothing is written.
void imposta(Db& db, const std::string& scambio_id, const Testata& testata);

// The trade row, deleted or not.
std::optional<Scambio> scambio(Db& db, const std::string& scambio_id);

// The lines: give lines first, then receive lines, each in insertion order.
std::vector<RigaScambio> righe(Db& db, const std::string& scambio_id);

Valutazione valuta(Db& db, const std::string& scambio_id);

// Concludes an open trade in one transaction: given copies leave, received copies enter the
// collection, the balance is booked. Fails with "scambio non in bozza" when it is not open.
void concludi(Db& db, const std::string& scambio_id, const std::string& collezione_id);

// Live trades, newest date first, then newest creation.
std::vector<Scambio> elenco(Db& db);

// Soft-deletes a trade; an open one becomes `annullato`. Nothing of a conclusion is undone.
void elimina(Db& db, const std::string& scambio_id);

}  // namespace core::scambi
