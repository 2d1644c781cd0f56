#pragma once
// The day's CardTrader prices and graded offers of every catalogue object a blueprint is mapped to,
// read from the marketplace of each linked CardTrader expansion.
#include <string>
#include <vector>

#include "core/db.h"
#include "core/importers/cardtrader.h"
#include "core/progresso.h"
#include "job/importers/cardtrader_staging.h"
#include "job/prezzi_del_giorno_fonti.h"

namespace core::importers::cardtrader_prezzi {

using core::importers::cardtrader::CardTraderClient;
using core::importers::cardtrader_staging::CTStats;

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
