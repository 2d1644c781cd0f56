#pragma once
// Readable English names for the Asian series, sets and cards that TCGdex names only in their own
// script: the linked CardTrader item, the national Pokédex, a dictionary of trainer and energy
// names, else KAKASI's Hepburn romanisation. The local name stays in nome_locale, and every run
// starts again from it.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"

namespace core::giapponese {

inline constexpr std::string_view FILE_ALLENATORI = "trainer_jp.json";

// Fixed names of series, written whenever the series exists.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> SERIE_NOMI = {{
    {"jp-PMCG", "Pokémon Card Game (PMCG)"},
    {"jp-neo", "Pokémon Card neo"},
    {"jp-e", "Pokémon Card e"},
    {"jp-SM", "Sun & Moon"},
    {"jp-S", "Sword & Shield"},
    {"jp-M", "MEGA"},
    {"jp-SV", "Scarlet & Violet"},
    {"cn-SM", "Sun & Moon (Cina)"},
    {"cn-S", "Sword & Shield (Cina)"},
    {"cn-SV", "Scarlet & Violet (Cina)"},
}};

// True when the text holds hiragana, katakana or a CJK ideograph.
bool scrittura_giapponese(std::string_view testo);

// KAKASI's Hepburn readings of a text, one per segment, as it writes them ("ー" as "^").
// Characters that EUC-JP cannot hold are passed around the converter unchanged. Throws
// core::Errore when the converter cannot start.
std::vector<std::string> segmenti_kakasi(std::string_view testo);

// The romanised text: "リザードン" -> "Rizaadon"; a text without Japanese script comes back as it is.
std::string romaji(std::string_view testo);

// The English card name from its local name and the English name of its Pokédex number:
// "メガリザードンEX" with "Charizard" -> "M Charizard EX".
std::string nome_da_pokedex(std::string_view locale, std::string_view nome_en);

// The English name of a trainer or energy card, none when the dictionary does not know it.
// Reads trainer_jp.json at the first call.
std::optional<std::string> nome_allenatore(std::string_view locale);

// Gives every non-western series, set and card its readable name, in one transaction. Returns the
// counters "set_ct", "set_romaji", "carte_ct", "carte_dex", "carte_romaji".
std::map<std::string, long long> localizza(core::Db& db);

}  // namespace core::giapponese
