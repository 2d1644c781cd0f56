#pragma once
// TCGdex, the catalogue's master source: its languages, the catalogue ids made from its ids and
// the fixed tables applied to what it sends.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace core::importers::tcgdex {

inline constexpr std::string_view API = "https://api.tcgdex.net/v2";

// TCGdex language -> region of the catalogue; every other language is western ("INT").
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> LANG_REGION = {
    {{"ja", "JP"}, {"zh-cn", "CN"}, {"zh-tw", "TW"}, {"ko", "KR"}, {"th", "TH"}, {"id", "ID"}}};

// Series never imported, nor the sets that belong to them.
inline constexpr std::array<std::string_view, 1> SERIE_ESCLUSE = {"tcgp"};

inline constexpr std::string_view IMG_QUALITY = "high";
inline constexpr std::string_view IMG_EXT = "webp";

// Fixed misspellings of Italian set names: the first text is replaced by the second.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> _TYPO = {{{"Collzione", "Collezione"}}};

std::string region_of(std::string_view lang);
// The catalogue id of a TCGdex series, set or card id: unchanged for western languages, else
// the lower-cased region, a dash and the id ("jp-SV2a").
std::string prefixed(std::string_view lang, std::string_view raw_id);
// The language of a catalogue region, "en" for the western one and any region it does not know.
std::string lingua_di(std::string_view regione);
// An Italian set name with the fixed misspellings mended.
std::string corretto(std::string_view nome);

}  // namespace core::importers::tcgdex
