#pragma once
// Links made by hand between a catalogue object and its marketplace pages: a Cardmarket product or
// a CardTrader blueprint, stored as `manuale` so that automatic matching and catalogue updates keep
// them. Also the search over the staged CardTrader blueprints and the western cards still lacking
// a Cardmarket id (without it a card has neither a Cardmarket link nor a fallback picture).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"

namespace core::mappature {

// Region code of western cards.
inline constexpr const char* REGIONE_OCCIDENTALE = "INT";

// The product id of a Cardmarket page address ("…idProduct=12345…") or of a bare number; none
// for anything else.
std::optional<std::string> parse_cardmarket(std::string_view testo);

// Sets the hand link of an object (`tipo` carta or prodotto) for a source (cardmarket or
// cardtrader). A CardTrader link to a staged blueprint also moves the blueprint's map row to the
// object, takes its picture as the object's alternative one and, unless the object already has a
// hand Cardmarket id, the blueprint's first Cardmarket id. One transaction; a CardTrader id that
// is not a number fails before anything is written.
void imposta(Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte,
             const std::string& id_esterno, const std::optional<std::string>& url = std::nullopt);

// Removes the object's link for that source; for CardTrader also its hand map rows (automatic
// ones stay). One transaction.
void rimuovi(Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte);

struct Collegamento {
  std::string id;  // empty when the row holds none
  std::string conferma;
  bool operator==(const Collegamento&) const = default;
};
// Source -> its link, one entry per id_esterni row of the object.
std::map<std::string, Collegamento> stato(Db& db, const std::string& tipo, const std::string& oid);

struct Blueprint {
  long long id = 0;
  std::optional<std::string> name;
  std::optional<std::string> collector_number;
  std::optional<std::string> version;
  std::optional<std::string> expansion_name;
  std::optional<std::string> category_name;
  std::optional<std::string> image_url;
  std::vector<std::string> card_market_ids;  // as text, in the staged order
  std::optional<std::string> mappata_a;      // the object the blueprint is mapped to
};
// Staged blueprints having every word of `testo` in their name, expansion name or collector
// number (ASCII case ignored); singles first, then by expansion name and name.
std::vector<Blueprint> cerca_blueprint(Db& db, std::string_view testo, int limite = 60);

struct DaAbbinare {
  std::string regione = REGIONE_OCCIDENTALE;
  bool solo_posseduti = false;  // only cards with a live copy row
  std::optional<std::string> espansione_id;
  std::optional<std::string> cerca;  // contained in the card's or its expansion's names
  int limite = 500;
};
struct CartaDaAbbinare {
  std::string id;
  std::string numero;
  std::string nome;  // nome_it, else nome_en
  std::string espansione_id;
  std::string espansione;  // the expansion's nome_it, else nome_en
  bool ha_img = false;
  bool operator==(const CartaDaAbbinare&) const = default;
};
// Cards of the region whose Cardmarket id is missing or "0", newest expansion first, then by
// number; cards whose expansion is missing are not listed.
std::vector<CartaDaAbbinare> da_abbinare(Db& db, const DaAbbinare& filtro = {});

// How many cards of the region lack a Cardmarket id, whatever their expansion.
long long conteggio_da_abbinare(Db& db, const std::string& regione = REGIONE_OCCIDENTALE);

}  // namespace core::mappature
