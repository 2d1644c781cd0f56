#pragma once
// The hand-checked fixed matches of the data file abbinamenti_manuali.json (found in core/data),
// which the nightly rebuild applies as `manuale` after tonight's matching.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/db.h"
#include "job/abbinamenti_pannello.h"

namespace core::distribuzione {

inline constexpr const char* FILE_ABBINAMENTI_FISSI = "abbinamenti_manuali.json";
// The value of a site that marks the card as verified absent from it.
inline constexpr const char* NESSUNO = "nessuno";

// One entry of the file, ids as text; none means no decision for that site.
struct AbbinamentoFisso {
  std::string carta;
  std::optional<std::string> cardmarket;
  std::optional<std::string> cardtrader;                                 // the normal variant's blueprint
  std::vector<std::pair<std::string, std::string>> cardtrader_varianti;  // variant -> blueprint, file order
  bool operator==(const AbbinamentoFisso&) const = default;
};

// The entries of the file, none when it is missing or has no `abbinamenti`. A file that is not of
// the documented shape fails with "Il file abbinamenti_manuali.json non è valido: {motivo}".
std::vector<AbbinamentoFisso> abbinamenti_fissi();

// The entries as decisions (for each, Cardmarket, then CardTrader, then its variants), applied in
// one call; a malformed file applies nothing.
core::abbinamenti_pannello::Esito applica_abbinamenti_fissi(Db& db);

// The (card id, source) pairs that the file marks "nessuno".
std::set<std::pair<std::string, std::string>> non_esiste_fissi();

}  // namespace core::distribuzione
