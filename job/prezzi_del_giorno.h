#pragma once
// The day's prices of every source, written once when the night's ids are final: tonight's
// Cardmarket price guide, TCGdex's relayed Cardmarket prices and CardTrader's marketplaces are read
// during the rebuild and kept here, and each object gets the figure of the product or blueprint it
// holds at the end (`chi_prezza`), or none. The job remembers, in a table of its own store
// (`prezzi_origine`, never carried by the package), which id gave each object's newest row of each
// source: on every night, whatever answered, an object whose newest row was given by an id it no
// longer holds gets an empty row of the day, so the package never carries a price of a product or
// blueprint the object does not hold. Older rows stay for the price history.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db.h"
#include "job/chi_prezza.h"
#include "job/prezzi_del_giorno_fonti.h"

namespace core::prezzi_giorno {

inline constexpr std::array<const char*, 2> FONTI = {"cardmarket", "cardtrader"};

struct Listino {
  chi_prezza::ChiPrezza prima;          // what priced each object when the night began
  std::string giorno;                   // the night's day; empty: today's
  std::optional<GuidaPrezzi> guida;     // tonight's Cardmarket price guide
  std::optional<MercatoCT> cardtrader;  // tonight's CardTrader marketplaces
  std::vector<PrezzoRelay> tcgdex;      // tonight's prices relayed by TCGdex
  std::set<std::string> mancanti;       // sources that failed tonight: "cardmarket", "cardtrader", "tcgdex"
  // The night's rule on every object's newest rows; off for a source's prices refreshed on their own.
  bool tutti = true;

  // The night's day of a source's rows: the guide's for Cardmarket when it was read, else the night's.
  std::string giorno_di(const std::string& fonte) const;
};

// One object's CardTrader row of the day: the price columns its blueprints fill (of two in one
// column, the one read later), and the copies of the one read last.
struct RigaCT {
  std::optional<double> low, low_reverse, low_holo;
  long long offerte = 0;
  bool operator==(const RigaCT&) const = default;
};
std::optional<RigaCT> riga_ct(const std::vector<chi_prezza::Blueprint>& blueprint, const MercatoCT& mercato);

// The job's table of what gave each object's newest row of each source, made when missing.
void prepara_origine(Db& db);
// Rows that the job did not write (the published package it started from, an older job) are
// taken as given by the id the object held when the night began.
void ricorda_prima(Db& db, const chi_prezza::ChiPrezza& prima);

// An object's newest row of a source, and what gave it.
struct Ultima {
  std::string data;
  bool vuota = false;             // every price column empty
  bool nota = false;              // the job knows what gave it
  std::optional<std::string> da;  // the Cardmarket product, or the CardTrader "blueprint:column" list
};
using Chiave = std::pair<chi_prezza::Oggetto, std::string>;  // object, source
std::map<Chiave, Ultima> ultime(Db& db);

// Whether a row given by `da` is a figure of what the object holds now of that source.
bool dato_da_tenuto(const chi_prezza::ChiPrezza& ora, const Chiave& k, const std::optional<std::string>& da);

struct Scritti {
  long long cardmarket = 0;  // rows of the guide's day
  long long tcgdex = 0;      // rows relayed by TCGdex
  long long cardtrader = 0;  // rows of today
  long long blueprint = 0;   // blueprints that gave a CardTrader price
  long long gradate = 0;
  // Empty rows of objects whose newest row was not of the id they hold, per source, and the objects.
  std::map<std::string, long long> vuote;
  std::vector<Chiave> svuotati;
};

// Writes the day's rows of the sources the listino has (Cardmarket's guide for every object whose
// product is in it, TCGdex's relay for a card that holds a product the guide did not price
// tonight, CardTrader's for every object whose blueprints offer, today's rows replaced), then an
// empty row of the day for every object whose newest row of a source is not of the id it holds,
// or that lost its product or blueprint since `prima` and has no row. `anche` are objects whose
// Cardmarket id was taken away tonight besides those `prima` tells. In one transaction.
Scritti scrivi(Db& db, const Listino& listino, const std::set<chi_prezza::Oggetto>& anche = {});

}  // namespace core::prezzi_giorno
