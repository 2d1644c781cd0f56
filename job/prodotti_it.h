#pragma once
// Italian names of sealed products, made from CardTrader's English ones: the catalogue's Italian
// set names replace the English ones, and the product kind found at the end of the name becomes
// its Italian head, first in the name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "core/regex.h"

namespace core::prodotti_it {

// One set-name replacement: the English name as a whole, matched by `modello`.
struct Espansione {
  std::string nome_en;
  std::string nome_it;
  core::Regex modello;
};

// The Italian set names that differ from the English ones, longest English name first.
std::vector<Espansione> mappa_espansioni(core::Db& db);

// The Italian name of one English name, none when it would be the English name itself.
std::optional<std::string> traduci(std::string_view nome_en, const std::vector<Espansione>& esp);

// Writes `nome_it` of every product whose name changes (null where it equals the English name),
// inside the caller's transaction when one is open. Returns the number of products changed.
int applica(core::Db& db);

}  // namespace core::prodotti_it
