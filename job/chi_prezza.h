#pragma once
// Which product prices which catalogue object: the Cardmarket product of its `id_esterni` row and
// the CardTrader blueprints of its `ct_map` rows. Every writer of the day's prices and every check
// of them reads it here, so that a price always follows the ids the object holds.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/db.h"

namespace core::chi_prezza {

using Oggetto = std::pair<std::string, std::string>;  // (oggetto_tipo, oggetto_id)

// One blueprint of an object and the price column its variant fills.
struct Blueprint {
  long long id = 0;
  std::string colonna;
  bool operator==(const Blueprint&) const = default;
  auto operator<=>(const Blueprint&) const = default;
};

struct ChiPrezza {
  // The Cardmarket id of each object, as stored.
  std::map<Oggetto, std::string> cardmarket;
  // The blueprints of each object in ct_map's order: for each column the last one with a figure
  // prices it. First-edition rows price nothing.
  std::map<Oggetto, std::vector<Blueprint>> cardtrader;

  // The object's Cardmarket product: its id read as a whole number, none when it has none.
  std::optional<long long> prodotto(const Oggetto& o) const;
};

ChiPrezza leggi(Db& db);

// The objects whose price of a source no longer comes from what gave it in `prima`: a Cardmarket
// product changed or gone, a blueprint gone from a column (one added to it is no change).
std::set<Oggetto> cambiati_cardmarket(const ChiPrezza& prima, const ChiPrezza& ora);
std::set<Oggetto> cambiati_cardtrader(const ChiPrezza& prima, const ChiPrezza& ora);

// "carta base1-4", "prodotto ct-1": how the night's warnings name an object.
std::string nome(const Oggetto& o);

}  // namespace core::chi_prezza
