#pragma once
// The day's prices of both sources, written once when the night's ids are final: tonight's
// Cardmarket price guide and CardTrader marketplaces are read during the rebuild and kept here,
// and each object gets the figure of the product or blueprint it holds at the end (`chi_prezza`),
// or none. An object that lost its product tonight and has no figure of the day gets an empty row
// of the day, so that its newest row, the one the package carries, is never the old product's;
// the old rows stay in the job's store for the price history.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db.h"
#include "job/chi_prezza.h"

namespace core::prezzi_giorno {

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

struct Listino {
  chi_prezza::ChiPrezza prima;                 // what priced each object when the night began
  std::optional<std::filesystem::path> guida;  // tonight's Cardmarket price guide
  std::optional<MercatoCT> cardtrader;         // tonight's CardTrader marketplaces
};

// One object's CardTrader row of the day: the price columns its blueprints fill (of two in one
// column, the one read later), and the copies of the one read last.
struct RigaCT {
  std::optional<double> low, low_reverse, low_holo;
  long long offerte = 0;
  bool operator==(const RigaCT&) const = default;
};
std::optional<RigaCT> riga_ct(const std::vector<chi_prezza::Blueprint>& blueprint, const MercatoCT& mercato);

struct Scritti {
  long long cardmarket = 0;  // rows of the guide's day
  long long cardtrader = 0;  // rows of today
  long long blueprint = 0;   // blueprints that gave a CardTrader price
  long long gradate = 0;
  long long vuote = 0;  // empty rows of objects that lost their product or blueprint
};

// Writes the day's rows of the sources the listino has: Cardmarket's for every object whose
// product is in the guide; CardTrader's (every row of today replaced) and its graded offers for
// every object whose blueprints offer; an empty row of the day for an object whose product or
// blueprints changed since `prima` and that has no figure. `anche` are objects whose Cardmarket id
// was taken away tonight besides those `prima` tells. In one transaction.
Scritti scrivi(Db& db, const Listino& listino, const std::set<chi_prezza::Oggetto>& anche = {});

}  // namespace core::prezzi_giorno
