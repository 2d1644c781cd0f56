#pragma once
// The day's CardTrader prices and graded offers of every catalogue object a blueprint is mapped to,
// read from the marketplace of each linked CardTrader expansion.
#include <array>
#include <string_view>
#include <utility>

#include "core/db.h"
#include "core/importers/cardtrader.h"
#include "core/progresso.h"
#include "job/importers/cardtrader_staging.h"
#include "job/prezzi_del_giorno.h"

namespace core::importers::cardtrader_prezzi {

using core::importers::cardtrader::CardTraderClient;
using core::importers::cardtrader_staging::CTStats;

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
std::string_view colonna_prezzo(std::string_view variante);

// Reads the marketplace of every linked CardTrader expansion: each blueprint's lowest ungraded euro
// price, its copies and its graded offers, from its own expansion's marketplace only (a blueprint
// that is not staged from the first that lists it). CardTrader's graded offers are cleared first;
// a marketplace that cannot be read is recorded in `errori` and skipped.
core::prezzi_giorno::MercatoCT leggi_mercati(core::Db& db, CardTraderClient& client, const core::Progresso& progress,
                                             std::vector<std::string>& errori);

// The marketplaces read and their prices written at once through the mapped blueprints: today's
// rows and graded offers.
CTStats refresh_prices(core::Db& db, CardTraderClient& client, const core::Progresso& progress = {});

}  // namespace core::importers::cardtrader_prezzi
