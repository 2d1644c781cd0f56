#pragma once
// The nightly rebuild of the whole catalogue and its prices: every importer and matcher in a fixed
// order, their failures collected as warnings, and last night's matches put back where tonight's
// from-scratch matching lost them without evident cause. Log lines go to the logger
// `distribuzione`.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/importers/cardtrader.h"
#include "core/progresso.h"
#include "job/abbinamenti_pannello.h"
#include "job/controllo_notte.h"
#include "job/importers/cardmarket.h"
#include "job/importers/tcgdex.h"
#include "job/prezzi_del_giorno.h"

namespace core::distribuzione {

struct OpzioniAggiornaTutto {
  std::optional<std::string> token;  // CardTrader's; none skips its step
  std::filesystem::path cartella;    // Cardmarket's download folder
  core::Progresso progress;
  std::vector<std::string> lingue = {"en", "it", "ja"};
  // The peers: their real hosts by default, the local fakes in tests.
  core::importers::tcgdex::OpzioniClient tcgdex;
  core::importers::cardtrader::OpzioniClient cardtrader;
  std::string cardmarket_host = std::string(core::importers::cardmarket::HOST);
  double cardmarket_timeout = 120;
  // TCGdex set ids to import; empty: every set.
  std::set<std::string> solo_set;
  // The night's day, of CardTrader's rows and of the empty ones; empty: today's.
  std::string giorno;
};

// The rebuild up to the fixed matches, on one connection (the snapshot lives in its temporary
// tables): tonight's Cardmarket price guide and CardTrader marketplaces go into `listino`, with
// what priced each object before, for the prices that `chiudi` writes. Returns the warnings; the
// readable Asian names, the Cardmarket names and links from the shipped files and the restore let
// their failure pass on.
std::vector<std::string> ricostruisci(Db& db, const OpzioniAggiornaTutto& opzioni,
                                      core::prezzi_giorno::Listino& listino);

struct Chiusura {
  std::vector<std::string> avvisi;
  core::abbinamenti_pannello::Esito decisioni;
  core::controllo_notte::Esito controllo;
};

// The night's end, after the last step that moves an id: the panel's decisions, the check of the
// ids, the day's prices of both sources written once from the final ids, the check of the prices
// and of the decisions' hand rows.
Chiusura chiudi(Db& db, const core::prezzi_giorno::Listino& listino,
                const std::vector<core::abbinamenti_pannello::Decisione>& decisioni = {});

// `ricostruisci` and `chiudi` without decisions: the whole rebuild and its prices; the warnings.
std::vector<std::string> aggiorna_tutto(Db& db, const OpzioniAggiornaTutto& opzioni);

}  // namespace core::distribuzione
