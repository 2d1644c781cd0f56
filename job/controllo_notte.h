#pragma once
// The check of the store about to be published: no automatic external id held by two objects, no
// CardTrader id on a card that ct_map gives the blueprint elsewhere, every object's newest price
// row of each source the figure of the id it holds (or empty), every panel decision's hand row in
// place. What has a clear rule is
// mended (an automatic id held twice is dropped from every holder but the card ct_map gives a
// CardTrader blueprint, a CardTrader id off its blueprint's card is dropped, a price row is
// written again); every fault is named, with its objects, in the night's warnings.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/sincronia_json.h"
#include "job/abbinamenti_pannello.h"
#include "job/prezzi_del_giorno.h"

namespace core::controllo_notte {

using Json = core::sincronia::Json;

inline constexpr const char* AVVISO_CONDIVISI = "Id esterni automatici condivisi da più oggetti del catalogo: ";
// Cut of each warning's list of objects.
inline constexpr std::size_t MASSIMO_ELENCO = 2000;

// One source's rows of the night: with tonight's figure, emptied because the object no longer holds
// the id that gave its newest row, and found wrong by the gate (and mended).
struct Fonte {
  long long scritti = 0;
  long long vuote = 0;
  long long sbagliati = 0;
};

struct Esito {
  long long id_condivisi = 0;        // automatic ids that more than one object held
  long long cardtrader_altrove = 0;  // CardTrader ids on a card ct_map does not give their blueprint
  long long prezzi_sbagliati = 0;    // newest price rows not the figure of the id held, nor empty
  long long decisioni_mancanti = 0;  // panel decisions whose hand row is not there
  long long righe_tolte = 0;         // id rows dropped
  std::vector<std::string> avvisi;
  std::set<chi_prezza::Oggetto> toccati;  // objects that lost a Cardmarket id here
  std::map<std::string, Fonte> fonti;     // by source
  std::vector<std::string> fonti_mancanti;
};
// The figures, keys in this order, for the night's report.
Json in_json(const Esito& e);

// The ids, before the day's prices are written (they follow what is mended here).
void controlla_id(Db& db, Esito& esito);
// The hand rows of the decisions that were applied (a decision for a card that does not exist, or
// for a blueprint that is not staged, was refused and is not looked for); the last decision of a
// card, source and variant counts.
void controlla_decisioni(Db& db, const std::vector<core::abbinamenti_pannello::Decisione>& decisioni, Esito& esito);
// Every object's newest row of each source, after the night's prices were written: empty or of
// the id it holds, and tonight's figure where a source gave one.
void controlla_prezzi(Db& db, const core::prezzi_giorno::Listino& listino, Esito& esito);

}  // namespace core::controllo_notte
