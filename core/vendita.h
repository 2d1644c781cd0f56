#pragma once
// Selling the user's copies on CardTrader through the user's own account: the copies on sale as
// listing rows, creating, repricing and withdrawing their listings, and the orders received as a
// seller, kept in ct_ordini and booked once each in the ledger as sales of the listed copies.
// A copy row linked to a listing keeps its id in ct_product_id; writing that link (and
// ct_sync_at) is not a user edit, so it leaves the row's updated_at alone.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/prezzi.h"

namespace core::importers::cardtrader {
class CardTraderClient;
}

namespace core::vendita {

using Coppia = std::pair<std::string_view, std::string_view>;

// Copy condition -> CardTrader condition (anything else: "Near Mint").
inline constexpr std::array<Coppia, 7> COND_CT = {{{"MT", "Mint"},
                                                   {"NM", "Near Mint"},
                                                   {"EX", "Slightly Played"},
                                                   {"GD", "Moderately Played"},
                                                   {"LP", "Moderately Played"},
                                                   {"PL", "Played"},
                                                   {"PO", "Poor"}}};

// Copy language -> CardTrader language (anything else: "it"). The copy vocabulary writes Korean
// and Chinese as KR and CN, other tables as KO and ZH: both spellings list alike.
inline constexpr std::array<Coppia, 11> LINGUE_CT = {{{"IT", "it"},
                                                      {"EN", "en"},
                                                      {"JP", "jp"},
                                                      {"FR", "fr"},
                                                      {"DE", "de"},
                                                      {"ES", "es"},
                                                      {"PT", "pt"},
                                                      {"KO", "ko"},
                                                      {"ZH", "zh-CN"},
                                                      {"KR", "ko"},
                                                      {"CN", "zh-CN"}}};

// Seller-order states booked as paid.
inline constexpr std::array<std::string_view, 7> STATI_PAGATI = {"paid",      "sent",        "complete",    "completed",
                                                                 "delivered", "hub_pending", "hub_received"};

// The text CardTrader's user_data_field carries for a listing of this copy row.
inline constexpr const char* PREFISSO_NOTA = "brivalto:";

// One copy on sale prepared for CardTrader.
struct RigaPubblicabile {
  std::string possesso_id;
  std::string nome;
  std::optional<std::string> numero;
  std::optional<std::string> espansione;
  long long quantita = 0;
  std::optional<std::string> condizione;
  std::optional<std::string> lingua;
  std::optional<std::string> variante;
  std::optional<std::string> graded;
  std::optional<long long> blueprint;      // CardTrader blueprint id, none when not linked
  std::optional<double> prezzo;            // asking price, else the current value
  std::optional<long long> ct_product_id;  // the listing, when there is one
};

// One copy on sale as the selling page shows and exports it.
struct RigaInVendita {
  std::string possesso_id;
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::string nome;
  std::optional<std::string> numero;
  std::optional<std::string> espansione;
  long long quantita = 0;
  std::optional<std::string> condizione;
  std::optional<std::string> lingua;
  std::optional<std::string> variante;
  std::optional<std::string> graded;
  std::optional<std::string> note;
  std::optional<double> prezzo_vendita;      // the user's own price, as stored
  std::optional<double> valore;              // valore_possesso for the source asked
  std::optional<long long> ct_product_id;    // the listing, when there is one
  std::optional<std::string> id_cardmarket;  // the object's ids at the marketplaces, as stored
  std::optional<std::string> id_cardtrader;
};

// What one listing run did.
struct EsitoPubblicazione {
  long long create = 0;
  long long aggiornate = 0;
  long long ritirate = 0;
  std::vector<std::string> saltate;
  std::vector<std::string> errori;
};

std::string_view condizione_ct(const std::optional<std::string>& codice);
std::string_view lingua_ct(const std::optional<std::string>& codice);

// The held copies marked for sale, in the order of v_collezione.
std::vector<RigaPubblicabile> righe_pubblicabili(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT);

// The held copies marked for sale by name, then number, valued for `fonte`: a few statements
// whatever their number.
std::vector<RigaInVendita> righe_in_vendita(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT);

// Creates or updates the listings of the copies on sale (only those of `possesso_ids` when the
// list is given and not empty). Per-listing failures go to `errori` as "{nome}: {failure}" and
// leave the link as it was (a listing gone may have sold); a refused token stops the run.
EsitoPubblicazione pubblica(Db& db, importers::cardtrader::CardTraderClient& client,
                            const std::optional<std::vector<std::string>>& possesso_ids = std::nullopt,
                            const std::string& fonte = prezzi::FONTE_DEFAULT);

// Withdraws the listings of the given copies. Any failure, a listing already gone included, goes
// to `errori` and keeps the link: a listing gone may have sold, and its order books the sale.
EsitoPubblicazione ritira(Db& db, importers::cardtrader::CardTraderClient& client,
                          const std::vector<std::string>& possesso_ids);

// Downloads the seller orders into ct_ordini and books each paid one once, in one transaction
// per order. Returns the number of orders newly booked. Failures pass on; the orders done before
// stay written.
long long sincronizza_ordini(Db& db, importers::cardtrader::CardTraderClient& client);

// Records a list of seller orders as `sincronizza_ordini` does with the downloaded ones.
long long registra_ordini(Db& db, const nlohmann::ordered_json& ordini);

}  // namespace core::vendita
