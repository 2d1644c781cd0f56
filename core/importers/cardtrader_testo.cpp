#include "core/importers/cardtrader_testo.h"

#include "core/regex.h"
#include "core/testo.h"

namespace core::importers::cardtrader_testo {

namespace {

const core::Regex& pattern() {
  static const core::Regex r(PATTERN_GRADO, true);
  return r;
}

bool vero(const json& o, std::string_view chiave) {
  const auto it = o.find(chiave);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::optional<Grado> grado(std::string_view testo) {
  const auto m = pattern().cerca(testo);
  if (!m || !m->gruppi.at(1) || !m->gruppi.at(2)) return std::nullopt;
  const std::string token = core::testo::minuscolo(*m->gruppi[1]);
  for (const auto& [chiave, ente] : ENTI) {
    if (chiave != token) continue;
    std::string voto = *m->gruppi[2];
    for (char& c : voto)
      if (c == ',') c = '.';
    return Grado{std::string(ente), voto};
  }
  // Case-folding can match a token that lower-cases to none of ours (a long s): no company.
  return std::nullopt;
}

std::optional<Grado> grado(const json& offerta) {
  if (offerta.is_string()) return grado(offerta.get_ref<const std::string&>());
  if (!offerta.is_object()) return std::nullopt;
  std::string testo;
  for (const char* chiave : {"description", "graded_note", "name_en"}) {
    const auto it = offerta.find(chiave);
    if (it == offerta.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    if (!testo.empty()) testo += ' ';
    testo += it->get_ref<const std::string&>();
  }
  return grado(testo);
}

bool gradata(const json& offerta) {
  if (!offerta.is_object()) return false;
  if (vero(offerta, "graded")) return true;
  auto it = offerta.find("properties_hash");
  if (it == offerta.end() || it->is_null()) it = offerta.find("properties");
  return it != offerta.end() && it->is_object() && vero(*it, "graded");
}

}  // namespace core::importers::cardtrader_testo
