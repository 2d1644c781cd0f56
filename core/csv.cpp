#include "core/csv.h"

namespace core::csv {

std::string campo(std::string_view testo) {
  if (testo.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(testo);
  std::string out = "\"";
  for (char c : testo) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string record(const std::vector<std::optional<std::string>>& campi) {
  std::string out;
  for (std::size_t i = 0; i < campi.size(); ++i) {
    if (i) out += SEPARATORE;
    if (campi[i]) out += campo(*campi[i]);
  }
  // A record of one empty field would read back as no record at all.
  if (campi.size() == 1 && (!campi[0] || campi[0]->empty())) out = "\"\"";
  out += FINE_RECORD;
  return out;
}

}  // namespace core::csv
