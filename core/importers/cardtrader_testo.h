#pragma once
// Free texts of CardTrader offers: whether an offer is a graded copy, and the grading company and
// grade written in a text ("PSA 10", "bgs 9,5", "[PSA 10.0]"). The same reading serves the nightly
// prices and the offers read from a marketplace page in the desktop program.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace core::importers::cardtrader_testo {

using json = nlohmann::ordered_json;

// Lower-cased company token -> the company it stands for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> ENTI = {{{"psa", "PSA"},
                                                                                        {"bgs", "BGS"},
                                                                                        {"beckett", "BGS"},
                                                                                        {"bvg", "BGS"},
                                                                                        {"cgc", "CGC"},
                                                                                        {"ace", "ACE"},
                                                                                        {"sgc", "SGC"},
                                                                                        {"pca", "PCA"},
                                                                                        {"graad", "GRAAD"},
                                                                                        {"tag", "TAG"},
                                                                                        {"ap", "AP"},
                                                                                        {"ags", "AGS"},
                                                                                        {"mnt", "MNT"},
                                                                                        {"pgs", "PGS"}}};

// The grade pattern, matched with letters in any case; group 1 is the company token, group 2
// the grade. It is written so that Python's re reads it the same way.
inline constexpr const char* PATTERN_GRADO =
    R"(\b(psa|bgs|beckett|bvg|cgc|ace|sgc|pca|graad|tag|ags|mnt|pgs|ap(?=\s*(?:grading)?\s*\d)))"
    R"((?:\s*grading)?)"
    R"((?:\s*(?:gem\s*mint|gem-mint|pristine|mint|nm-mt|black\s*label|perfect))?)"
    R"(\s*[:#-]?\s*)"
    R"((10|[1-9](?:[.,]5)?))"
    R"((?:[.,]0)?)"
    R"((?![\d.,]*\d))";

struct Grado {
  std::string ente;  // company name of ENTI
  std::string voto;  // "10", "9.5": a point as the decimal sign
  bool operator==(const Grado&) const = default;
};

// The first company and grade found in the text; none when there is none.
std::optional<Grado> grado(std::string_view testo);
// An offer object: its description, graded note and English name (the non-empty texts among
// them, joined by one blank); a JSON text is read as the text itself.
std::optional<Grado> grado(const json& offerta);
inline std::optional<Grado> grado(const std::string& testo) { return grado(std::string_view(testo)); }
inline std::optional<Grado> grado(const char* testo) { return grado(std::string_view(testo)); }

// Whether CardTrader marks the offer as a graded copy: its own flag, else the flag among its
// properties (properties_hash, failing that properties).
bool gradata(const json& offerta);

}  // namespace core::importers::cardtrader_testo
