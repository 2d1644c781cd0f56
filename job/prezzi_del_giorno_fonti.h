#pragma once
// What each source gives the day's prices: its importer reads it during the night and the day's
// prices keep it until the night's ids are final. Cardmarket's price guide, TCGdex's relayed
// Cardmarket prices, CardTrader's marketplaces, and the price column each CardTrader variant fills.
// Nothing here reads a peer, so the day's prices never include an importer.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core::prezzi_giorno {

// One product's figures in Cardmarket's price guide.
struct FiguraCM {
  std::optional<double> low, trend, avg7, avg30, low_holo, trend_holo;
  bool operator==(const FiguraCM&) const = default;
};

// The price guide as read once (by the Cardmarket importer): its day and the figures of each
// product.
class GuidaPrezzi {
 public:
  GuidaPrezzi(std::string giorno, std::unordered_map<long long, FiguraCM> voci)
      : giorno_(std::move(giorno)), voci_(std::move(voci)) {}
  const std::string& giorno() const { return giorno_; }
  const FiguraCM* figura(const std::optional<long long>& prodotto) const {
    if (!prodotto) return nullptr;
    const auto it = voci_.find(*prodotto);
    return it == voci_.end() ? nullptr : &it->second;
  }

 private:
  std::string giorno_;
  std::unordered_map<long long, FiguraCM> voci_;
};

// A card's Cardmarket prices as TCGdex relays them: the day and the eight figures of a price row
// (low, trend, avg7, avg30, low_reverse, trend_reverse, low_holo, trend_holo).
struct PrezzoRelay {
  std::string carta, data;
  std::optional<std::string> valuta;
  std::array<std::optional<double>, 8> valori;
};

struct OffertaGradata {
  std::string ente, voto;
  double prezzo = 0;
  std::string id;
  std::optional<std::string> paese;
};

// A blueprint's offers of the day: the lowest ungraded euro price and the copies offered at any
// ungraded price (none without ungraded offers), and its graded offers.
struct FiguraCT {
  std::optional<double> prezzo;
  long long offerte = 0;
  std::vector<OffertaGradata> gradate;
  long long ordine = 0;  // place in the night's reading: of two blueprints in one column the later prices it
};

// Tonight's CardTrader marketplaces, each blueprint read from the marketplace of its own
// expansion.
struct MercatoCT {
  std::string giorno;
  std::unordered_map<long long, FiguraCT> figure;
  // Blueprints listed in the marketplace of an expansion they do not belong to, as
  // "{blueprint} in {expansion} (è di {own expansion})"; their offers there are left out.
  std::vector<std::string> doppioni;
};

// Variant of a ct_map row -> the price column it fills. The energy reverse holos are reverse
// copies: kept apart from the normal price of the same card.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> _VAR_COL = {{
    {"normal", "low"},
    {"reverse", "low_reverse"},
    {"reverse_pokeball", "low_reverse"},
    {"reverse_masterball", "low_reverse"},
    {"holo", "low_holo"},
    {"energy_reverse", "low_reverse"},
}};

// The price column of a variant; "low" for a variant the table does not list.
constexpr std::string_view colonna_prezzo(std::string_view variante) {
  for (const auto& [v, colonna] : _VAR_COL)
    if (v == variante) return colonna;
  return "low";
}

}  // namespace core::prezzi_giorno
