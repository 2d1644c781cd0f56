#pragma once
// CardTrader's Pokémon catalogue in the nightly job: its expansions and blueprints staged into
// ct_expansions and ct_blueprints, the links of its expansions to catalogue sets, the external ids
// of matched objects, and the sealed products made from the blueprints that are not single cards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "core/importers/cardtrader.h"
#include "core/progresso.h"

namespace core::importers::cardtrader_staging {

using core::importers::cardtrader::CardTraderClient;

struct CTStats {
  long long espansioni = 0;
  long long blueprints = 0;
  long long carte_abbinate = 0;
  long long carte_non_abbinate = 0;
  long long prodotti = 0;
  long long prezzi = 0;
  long long gradate = 0;
  std::vector<std::string> errori;
};

// Stages every Pokémon expansion of CardTrader and its blueprints, one transaction per expansion.
// A refused token or a missing Pokémon game passes on; a blueprint download that fails skips its
// expansion and is recorded in `errori`.
CTStats import_blueprints(core::Db& db, CardTraderClient& client, const core::Progresso& progress = {});

// Links the CardTrader expansions that nobody linked by hand to catalogue sets; the number linked.
long long match_expansions(core::Db& db);

// Writes the external id of an object for a source. An existing row keeps its url unless a new
// one is given and keeps its `conferma`; a row set by hand is left as it is.
void _upsert_ext(core::Db& db, const std::string& tipo, const std::string& oid, const std::string& fonte,
                 const std::string& ext, const std::optional<std::string>& url = std::nullopt,
                 const std::string& conferma = "auto");

// The same write with its statement prepared once, for the loops over many objects.
class ScriviEsterno {
 public:
  explicit ScriviEsterno(core::Db& db);
  void operator()(const std::string& tipo, const std::string& oid, const std::string& fonte, const std::string& ext,
                  const std::optional<std::string>& url = std::nullopt, const std::string& conferma = "auto");

 private:
  SQLite::Statement q_;
};

// A staged blueprint with what the matching reads of its CardTrader expansion.
struct BlueprintCT {
  long long id = 0;
  long long expansion_id = 0;
  std::optional<std::string> category_name;
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> image_url;
  std::optional<std::string> collector_number;
  std::optional<std::string> lingua;
  std::string card_market_ids = "[]";     // JSON list as staged
  std::optional<std::string> espansione;  // the set its expansion is linked to
  std::optional<std::string> variante;    // the variant suffix of its expansion's name
};

// Every staged blueprint in table order.
std::vector<BlueprintCT> blueprints_staged(core::Db& db);

// The id of the sealed product made from a blueprint: "ct-" and the blueprint id.
std::string id_prodotto(long long blueprint_id);

// Makes (or refreshes) the sealed product of a blueprint of kind `tipo`, its link in ct_map and its
// CardTrader and Cardmarket ids; counted in `prodotti`. Runs inside the caller's transaction.
void prodotto_sigillato(core::Db& db, const BlueprintCT& bp, std::string_view tipo, CTStats& stats);

// The same, its statements prepared once for a run over every staged blueprint.
class ScriviProdotto {
 public:
  explicit ScriviProdotto(core::Db& db);
  void operator()(const BlueprintCT& bp, std::string_view tipo, CTStats& stats);

 private:
  SQLite::Statement prodotto_, mappa_;
  ScriviEsterno esterno_;
};

}  // namespace core::importers::cardtrader_staging
