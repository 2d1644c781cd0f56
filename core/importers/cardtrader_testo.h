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

// Lower-cased CardTrader category name: the first row whose key it contains gives the kind of
// sealed product; no kind means a single card.
inline constexpr std::array<std::pair<std::string_view, std::optional<std::string_view>>, 13> CATEGORY_TIPO = {{
    {"single", std::nullopt},
    {"booster box", "box"},
    {"booster bundle", "bundle"},
    {"bundle", "bundle"},
    {"booster", "booster"},
    {"elite trainer", "etb"},
    {"tin", "tin"},
    {"collection", "collection"},
    {"build & battle", "collection"},
    {"deck", "deck"},
    {"blister", "booster"},
    {"display", "box"},
    {"case", "box"},
}};

// CardTrader expansion code, exactly as CardTrader writes it -> catalogue set.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 58> CT_EXPANSION_ALIASES = {{
    {"svpromo", "svp"},     {"pxy", "xyp"},         {"bwpr", "bwp"},        {"dp-promos", "dpp"},
    {"pkmgo", "swsh10.5"},  {"hgs", "hgss1"},       {"trr", "ex7"},         {"exma", "ex4"},
    {"sm1plus", "jp-SM1p"}, {"sm2plus", "jp-SM2p"}, {"sm3", "jp-SM3p"},     {"sm4", "jp-SM4p"},
    {"sm5plus", "jp-SM5p"}, {"1ep", "jp-PMCG1"},    {"jun", "jp-PMCG2"},    {"myf", "jp-PMCG3"},
    {"rog", "jp-PMCG4"},    {"gls", "jp-PMCG5"},    {"gcd", "jp-PMCG6"},    {"gstnw", "jp-neo1"},
    {"ctr", "jp-neo2"},     {"awl", "jp-neo3"},     {"del", "jp-neo4"},     {"pvs", "jp-VS1"},
    {"pwe", "jp-web1"},     {"ec1", "jp-E1"},       {"ec2", "jp-E2"},       {"ec3", "jp-E3"},
    {"ec4", "jp-E4"},       {"ec5", "jp-E5"},       {"fol", "jp-PCG1"},     {"cbs", "jp-PCG2"},
    {"rgsb", "jp-PCG3"},    {"gsso", "jp-PCG4"},    {"mif", "jp-PCG5"},     {"hrt", "jp-PCG6"},
    {"hof", "jp-PCG7"},     {"mic", "jp-PCG8"},     {"odffe", "jp-PCG9"},   {"s5l", "jp-S5I"},
    {"futsal", "fut2020"},  {"mp-promo", "jp-M-P"}, {"promosv", "jp-SV-P"}, {"ar", "pl4"},
    {"kss", "xy0"},         {"suf", "exu"},         {"xytkp", "tk-xy-p"},   {"suicune", "tk-xy-su"},
    {"xytkl", "tk-sm-l"},   {"xytka", "tk-sm-r"},   {"mc21", "2021swsh"},   {"mc22", "2022swsh"},
    {"mc23", "2023sv"},     {"m24", "2024sv"},      {"sveen", "sve"},       {"mee", "mee"},
    {"rc", "g1"},           {"rclt", "bw11"},
}};

// An expansion whose lower-cased name holds one of these is never linked to a set.
inline constexpr std::array<std::string_view, 6> _SKIP_WORDS = {"world championship", "products",   "memorabilia",
                                                                "pokemon center",     "exclusives", "prize pack"};

// Variant suffixes at the end of an expansion name, in the order they are tried. The patterns
// carry their own flags so that Python's re reads them the same way.
struct SuffissoVariante {
  const char* pattern;
  std::string_view variante;
};
inline constexpr std::array<SuffissoVariante, 5> _VARIANT_SUFFIX = {{
    {R"((?i)\s*-\s*master\s*ball\s+reverse\s*holo\s*$)", "reverse_masterball"},
    {R"((?i)\s*-\s*pok[eé]\s*ball\s+reverse\s*holo\s*$)", "reverse_pokeball"},
    {R"((?i)\s*-\s*ball\s*&\s*rocket\s+reverse\s*holo\s*$)", "reverse_pokeball"},
    {R"((?i)\s*-\s*energy\s+reverse\s*holo\s*$)", "energy_reverse"},
    {R"((?i)\s*-\s*reverse\s*holo\s*$)", "reverse"},
}};

// The patterns of the name keys below, run on the lower-cased text where they say so.
inline constexpr const char* PATTERN_POKEMON_TCG = R"(\bpok[eé]mon\s*tcg:?)";
inline constexpr const char* PATTERN_EX_INIZIALE = R"(^ex\s+)";
inline constexpr const char* PATTERN_BARRA_FINALE = R"(\s*\|\s*\w+\s*$)";
inline constexpr const char* PATTERN_NUMERO = R"(0*([a-z]*)0*([0-9]+)([a-z]*))";
inline constexpr const char* PATTERN_PARENTESI = R"(\([^)]*\)|\[[^\]]*\])";
inline constexpr const char* PATTERN_LIVELLO = R"((?i)\blv\.?\s*(?:x|[0-9]+))";
inline constexpr const char* PATTERN_DELTA = R"((?is)(?:δ|delta\s+species).*)";
inline constexpr const char* PATTERN_PROPRIETARIO = R"((?i)^(?:(?:[a-z.]+\s+)?[a-z.]+'s|light|dark|shining)\s+)";
inline constexpr const char* PATTERN_POKEDEX = R"(No\.?\s*([0-9]+))";

// The name key of CardTrader matching: "Pokémon TCG: Scarlet & Violet" and "Scarlet and
// Violet" give the same key.
std::string _norm(std::string_view testo);
// The code key: lower case, no blanks, "plus" as "+".
std::string _norm_code(std::string_view codice);
// The number key: "010/165" -> "10", "GG07" -> "gg7"; a number outside that shape comes back
// lower-cased; no number gives the empty text.
std::string _norm_num(std::optional<std::string_view> numero);
// The bare creature name: "Brock's Onix Lv.25" -> "onix".
std::string _nome_base(std::string_view nome);
// A blueprint's collector number, unless it is the Pokédex number its version names ("No.133").
std::optional<std::string> numero_vero(const json& blueprint);
// The name without its variant suffix, and the variant; the name unchanged when it has none.
std::pair<std::string, std::optional<std::string>> _split_variant(std::string_view nome);
// The kind of sealed product of a category; none for single cards, "other" when no key fits.
std::optional<std::string> _tipo_for(std::optional<std::string_view> categoria);
// The variant of a blueprint: its expansion's, else the one its version and name spell.
std::string _bp_variant(const json& blueprint, std::optional<std::string_view> variante_espansione);

}  // namespace core::importers::cardtrader_testo
