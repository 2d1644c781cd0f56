#include "job/importers/tcgdex.h"

#include "core/testo.h"

namespace core::importers::tcgdex {

std::string region_of(std::string_view lang) {
  for (const auto& [l, r] : LANG_REGION)
    if (l == lang) return std::string(r);
  return "INT";
}

std::string prefixed(std::string_view lang, std::string_view raw_id) {
  const std::string regione = region_of(lang);
  if (regione == "INT") return std::string(raw_id);
  return core::testo::minuscolo(regione) + "-" + std::string(raw_id);
}

std::string lingua_di(std::string_view regione) {
  for (const auto& [l, r] : LANG_REGION)
    if (r == regione) return std::string(l);
  return "en";
}

std::string corretto(std::string_view nome) {
  std::string s(nome);
  for (const auto& [da, a] : _TYPO) {
    std::string out;
    size_t pos = 0;
    for (size_t trovato; (trovato = s.find(da, pos)) != std::string::npos; pos = trovato + da.size())
      out.append(s, pos, trovato - pos).append(a);
    out.append(s, pos);
    s = std::move(out);
  }
  return s;
}

}  // namespace core::importers::tcgdex
