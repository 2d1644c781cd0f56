#pragma once
// CardTrader's single-card blueprints linked to catalogue cards (ct_map, with the variant each
// sells, and the cards' CardTrader and Cardmarket ids), the other blueprints made sealed products,
// and a last pass giving Cardmarket ids to western cards that still lack one.
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "job/importers/cardtrader_staging.h"

namespace core::importers::cardtrader_abbina {

using core::importers::cardtrader_staging::CTStats;

// Fixed siblings beyond those the set ids spell: base set -> sibling.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> SIBLING_ALIASES = {
    {{"sm115", "sma"}, {"cel25", "cel25cc"}}};

// The clean key of a name: "Pikachu δ (Holo)" and "Pikachu" give the same key.
std::string clean_name(std::string_view testo);
// Two name keys naming the same card: equal, equal without a trailing special mark ("G", "GL",
// "E4", "Prism Star"...), or both an Unown.
bool same_name(std::string_view a, std::string_view b);

// The variant a single-card blueprint sells: a plain print that says 1st Edition is
// "firstEdition", so that it never stands in for the plain print's ids and picture.
std::string variante_carta(const core::importers::cardtrader_staging::BlueprintCT& bp);

// A staged blueprint's name, collector number and version as the text rules read them.
nlohmann::ordered_json come_json(const core::importers::cardtrader_staging::BlueprintCT& bp);
// The first Cardmarket id of a staged `card_market_ids` list; fails on a text that is no list.
std::optional<std::string> primo_cardmarket(const std::string& testo);

// The catalogue's cards under the keys of the matching, built once per run.
class Indici {
 public:
  explicit Indici(core::Db& db);

  struct Trovata {
    std::string carta;
    char passo;  // 'A' to 'G'
  };
  // The card a blueprint of a set is, with the pass that found it; none when no pass does.
  std::optional<Trovata> trova(const std::string& set, std::optional<std::string_view> numero, std::string_view nome,
                               std::optional<std::string_view> versione) const;
  std::optional<std::string> find_card(const std::string& set, std::optional<std::string_view> numero,
                                       std::string_view nome, std::optional<std::string_view> versione) const;

  // The set followed by its siblings.
  std::vector<std::string> ricerca(const std::string& set) const;
  const std::vector<std::string>& fratelli(const std::string& set) const;
  bool occidentale(const std::string& set) const;

  struct Carta {
    std::string id;
    std::string set;
    std::string nome_en;
    std::string chiave;  // name key
    std::string base;    // bare name
    std::optional<long long> dex_id;
    long long numero_ord = 0;
  };
  const std::vector<Carta>& carte() const { return carte_; }
  // The cards of a set whose name key is `chiave`, in table order.
  const std::vector<size_t>& per_nome(const std::string& set, const std::string& chiave) const;

 private:
  const Carta* per_numero(const std::string& set, const std::string& chiave) const;
  const Carta* per_numero_senza_prefisso(const std::string& set, const std::string& chiave) const;
  const Carta* unica(const std::string& set, const std::string& chiave) const;

  std::vector<Carta> carte_;
  std::map<std::pair<std::string, std::string>, size_t> numero_, senza_prefisso_;
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> nome_, base_;
  std::map<std::string, std::string> regione_;
  std::map<std::string, std::vector<std::string>> fratelli_;
};

// Deletes every automatic link and writes them again from the staged blueprints.
CTStats match_blueprints(core::Db& db);

}  // namespace core::importers::cardtrader_abbina
