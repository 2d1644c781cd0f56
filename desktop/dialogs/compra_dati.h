#pragma once
// What the CardTrader buying dialogs read and decide, without widgets: the offer and cart rows as
// shown, the cart's amounts, the address check, and the purchase job, which buys only the cart that
// the user confirmed.
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/acquisti.h"
#include "core/db.h"
#include "core/importers/cardtrader.h"

namespace desktop::dialogs::compra {

using json = nlohmann::ordered_json;
using core::importers::cardtrader::CardTraderClient;
using core::importers::cardtrader::OpzioniClient;

inline const QString SERVE_TOKEN = QStringLiteral("Serve il token CardTrader (Impostazioni).");
inline const QString CARRELLO_CAMBIATO =
    QStringLiteral("Il carrello è cambiato su CardTrader: controlla e conferma di nuovo.");
inline const QString ESITO_IGNOTO =
    QStringLiteral("Non so se l'acquisto è andato a buon fine: controlla gli ordini su CardTrader prima di riprovare.");

// A client for one job; without a token it fails with SERVE_TOKEN.
CardTraderClient nuovo_client(const std::string& token, const OpzioniClient& opzioni);

// CardTrader's condition names as the copies' codes; any other name as it comes.
QString cond_it(const QString& condizione);

struct Offerta {
  std::optional<long long> id;  // the product to put in the cart
  double prezzo = 0;
  QString condizione;
  QString lingua;
  long long quantita = 1;
  QString venditore;
  QString paese;
  bool zero = false;  // the seller ships through CardTrader Zero
};
// The offers cheapest first; equal prices keep CardTrader's order.
std::vector<Offerta> offerte(const json& lista);

struct RigaCarrello {
  QString articolo;
  QString venditore;
  long long quantita = 1;
  double unitario = 0;
  double prezzo = 0;  // unit price times quantity
  std::optional<long long> product_id;
};
struct Carrello {
  std::vector<RigaCarrello> righe;
  int venditori = 0;  // sub-carts
  double articoli = 0, spedizione = 0, commissioni = 0, totale = 0;
};
Carrello carrello(const json& dati);

// "Articoli … · spedizione … · commissioni … → totale stimato …"
QString riepilogo(const Carrello& c);
// "{n} articoli da {m} venditori." or "Il carrello è vuoto."
QString stato(const Carrello& c);

// What the user confirmed of a cart: its lines (product, quantity, unit price in cents), in any
// order, and the estimated total in cents.
struct Firma {
  std::vector<std::tuple<long long, long long, long long>> righe;
  long long totale = 0;
  bool operator==(const Firma&) const = default;
};
Firma firma(const Carrello& c);

// CardTrader's address object from the context's address; complete when name, street, zip, city
// and country code are filled in.
json indirizzo(const QMap<QString, QString>& campi);
bool indirizzo_completo(const QMap<QString, QString>& campi);

// An answer of CardTrader carried by a job's signal.
struct Risposta {
  json dati;
};

struct EsitoAcquisto {
  enum class Tipo {
    fatto,           // bought and booked
    cambiato,        // the cart on the account is not the one confirmed: nothing bought
    ignoto,          // the purchase call got no answer: it may have gone through
    non_registrato,  // bought, but the booking failed
  };
  Tipo tipo = Tipo::fatto;
  json carrello;  // the cart found, for `cambiato`
  core::acquisti::EsitoImportazione importazione;
  QString errore;  // the booking's failure, for `non_registrato`
};

// The purchase: reloads the cart and buys it only when it matches `confermata`; then books the
// account's buyer orders into `db`. A purchase that CardTrader answered with an error throws.
EsitoAcquisto acquista(CardTraderClient& client, const Firma& confermata, core::Db& db,
                       const std::string& collezione_id);

// The report of a booked purchase; a warning when `errori` holds something to check.
QString testo_acquisto(const core::acquisti::EsitoImportazione& esito);
// The warning text of a purchase whose booking failed.
QString testo_non_registrato(const QString& errore);

}  // namespace desktop::dialogs::compra

Q_DECLARE_METATYPE(desktop::dialogs::compra::Risposta)
Q_DECLARE_METATYPE(desktop::dialogs::compra::EsitoAcquisto)
