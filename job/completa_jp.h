#pragma once
// The Japanese catalogue completed where TCGdex leaves it short: the vintage sets of the data file
// jp_storici.json, the CardTrader expansions linked by name (or made new sets), the cards made from
// the blueprints no catalogue card takes, and the logos of the sets the program ships none for.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/http.h"
#include "job/importers/cardtrader_staging.h"

namespace core::completa_jp {

using core::importers::cardtrader_staging::CTStats;

inline constexpr const char* LOGGER = "core.completa_jp";
inline constexpr const char* FILE_STORICI = "jp_storici.json";
inline constexpr const char* FILE_POKEDEX = "pokedex_en.json";

struct Serie {
  std::string_view id;
  std::string_view nome;
  int ordine;
  std::string_view regione;
};

// The series of the sets made from CardTrader expansions.
inline constexpr Serie SERIE_ALTRE = {"jp-altre", "Altri set giapponesi", 99, "JP"};
// Created when missing, otherwise left as they are.
inline constexpr Serie SERIE_FISSE[] = {
    {"jp-XY", "XY", 8, "JP"},   {"jp-XYb", "XY BREAK", 9, "JP"},   {"jp-ADV", "ADV", 5, "JP"},
    {"jp-PCG", "PCG", 6, "JP"}, {"jp-SM", "Sun & Moon", 10, "JP"}, {"jp-S", "Sword & Shield", 11, "JP"},
};

// Logo content type -> file extension.
inline constexpr std::pair<std::string_view, std::string_view> TIPI_LOGO[] = {
    {"image/png", "png"}, {"image/webp", "webp"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}};
inline constexpr const char* USER_AGENT_LOGHI = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Brivalto-catalogo";
inline constexpr std::uint64_t MASSIMO_LOGO = 5 * 1024 * 1024;
inline constexpr std::uint64_t MINIMO_LOGO = 500;

struct StatNomi {
  long long per_nome = 0;  // CardTrader expansions linked here
  long long nuove = 0;     // sets created
};

struct StatCarte {
  long long carte_create = 0;
  long long abbinate = 0;    // blueprints mapped here
  long long espansioni = 0;  // sets that received cards
};

struct Abbinamento {
  long long collegate = 0;  // CardTrader expansions linked, by code and by name
  CTStats blueprint;
  StatCarte carte;
};

// The whole CardTrader matching after staging: the data file's sets, the expansion matching, the
// links by name, the blueprint matching and the card completion, in that order.
Abbinamento abbina_tutto(core::Db& db);

// Creates the series and sets of the data file that are missing; the number of sets created.
long long crea_storiche(core::Db& db);
StatNomi abbina_nomi(core::Db& db);
StatCarte completa_carte(core::Db& db);

// Set id -> its logo addresses, tried in order.
std::map<std::string, std::vector<std::string>> candidati_loghi(core::Db& db);
// Fetches the logos of the candidate sets that the program ships none for into `cartella`; the
// number saved. A failed address only moves on to the next one.
long long loghi(core::Db& db, const std::filesystem::path& cartella, core::http::Client* client = nullptr);

// "{id} {name}" of the Japanese sets that still have no card, by release date.
std::vector<std::string> resoconto(core::Db& db);

// The name key of this module: "Pokémon TCG: Expansion Pack Japanese" -> "expansionpack".
std::string _norm(std::string_view testo);
// Whether a CardTrader expansion name says it is Japanese.
bool _giapponese(std::string_view nome);
// The printed number of a blueprint ("012/080" -> "012"), none when it has none.
std::optional<std::string> _numero(const core::importers::cardtrader_staging::BlueprintCT& bp);
// The card name of a blueprint without a trailing "(012/080)" or "(Holo)".
std::string _pulisci_nome(std::string_view nome);
// The national Pokédex number of an English card name, from the Pokédex file.
std::optional<long long> _dex_da_nome(std::string_view nome);

}  // namespace core::completa_jp
