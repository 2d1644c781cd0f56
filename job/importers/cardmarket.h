#pragma once
// Cardmarket's three daily files for the Pokémon game (singles, sealed products, price guide): the
// download, the staging tables cm_products and cm_expansions, the links of its expansions to
// catalogue sets and of its products to catalogue cards and products, and the day's prices.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/progresso.h"
#include "job/giapponese.h"
#include "job/prezzi_del_giorno_fonti.h"

namespace core::importers::cardmarket {

// Cardmarket's download host; tests pass their local fake instead.
inline constexpr std::string_view HOST = "https://downloads.s3.cardmarket.com";
inline constexpr std::string_view USER_AGENT = "Brivalto/1.0";

// File key -> its path after "/productCatalog" on the host; saved under the last part of the path.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> FILE_GIORNALIERI = {{
    {"singles", "/productList/products_singles_6.json"},
    {"nonsingles", "/productList/products_nonsingles_6.json"},
    {"prices", "/priceGuide/price_guide_6.json"},
}};

// The data files of core/data: Cardmarket expansion id (as text) -> name, and -> image code.
inline constexpr std::string_view FILE_NOMI = "cardmarket_espansioni.json";
inline constexpr std::string_view FILE_CODICI = "cardmarket_sigle_img.json";

// Cardmarket expansions that no vote or name can link, and the catalogue set each one is.
inline constexpr std::array<std::pair<long long, std::string_view>, 191> CM_EXPANSION_IDS = {{
    {4169, "jp-PMCG1"}, {4463, "jp-PMCG2"}, {4464, "jp-PMCG3"}, {4465, "jp-PMCG4"}, {4466, "jp-PMCG5"},
    {4467, "jp-PMCG6"}, {4506, "jp-neo1"},  {4507, "jp-neo2"},  {4508, "jp-neo3"},  {4509, "jp-neo4"},
    {4168, "jp-VS1"},   {4355, "jp-web1"},  {5021, "jp-E1"},    {5022, "jp-E2"},    {5023, "jp-E3"},
    {5024, "jp-E4"},    {5025, "jp-E5"},    {5877, "jp-ADV1"},  {5873, "jp-ADV2"},  {5872, "jp-ADV3"},
    {5869, "jp-ADV4"},  {5864, "jp-ADV5"},  {5714, "jp-PCG1"},  {5713, "jp-PCG2"},  {5712, "jp-PCG3"},
    {5711, "jp-PCG4"},  {5710, "jp-PCG5"},  {5709, "jp-PCG6"},  {5703, "jp-PCG7"},  {5700, "jp-PCG8"},
    {5693, "jp-PCG9"},  {4314, "jp-PCG10"}, {4273, "jp-L1a"},   {4272, "jp-L1b"},   {4265, "jp-L2"},
    {4262, "jp-LL"},    {4261, "jp-L3"},    {4064, "jp-XY1a"},  {4059, "jp-XY1b"},  {4054, "jp-XY2"},
    {4049, "jp-XY3"},   {4044, "jp-XY4"},   {4039, "jp-XY5a"},  {4034, "jp-XY5b"},  {4124, "jp-CP1"},
    {4029, "jp-XY6"},   {4024, "jp-XY7"},   {4114, "jp-CP2"},   {4014, "jp-XY8a"},  {4019, "jp-XY8b"},
    {4009, "jp-XY9"},   {4094, "jp-CP3"},   {4004, "jp-XY10"},  {4074, "jp-CP4"},   {3994, "jp-XY11b"},
    {3999, "jp-XY11a"}, {4069, "jp-CP5"},   {3989, "jp-CP6"},   {3979, "jp-SM0"},   {3966, "jp-SM1M"},
    {3971, "jp-SM1S"},  {3951, "jp-SM2L"},  {3956, "jp-SM2K"},  {3936, "jp-SM3N"},  {3941, "jp-SM3H"},
    {3926, "jp-SM4S"},  {3921, "jp-SM4A"},  {3911, "jp-SM5S"},  {3906, "jp-SM5M"},  {3896, "jp-SM6"},
    {3891, "jp-SM6a"},  {3886, "jp-SM6b"},  {3881, "jp-SM7"},   {3871, "jp-SM7b"},  {3876, "jp-SM7a"},
    {3866, "jp-SM8"},   {3861, "jp-SM8a"},  {3856, "jp-SM8b"},  {3851, "jp-SM9"},   {3846, "jp-SM9a"},
    {3841, "jp-SM9b"},  {3836, "jp-SM10"},  {3831, "jp-SM10a"}, {3826, "jp-SMP2"},  {3821, "jp-SM10b"},
    {3816, "jp-SM11"},  {3811, "jp-SM11a"}, {3806, "jp-SM11b"}, {3801, "jp-SM12"},  {3776, "jp-SM12a"},
    {3961, "jp-SM1p"},  {3946, "jp-SM2p"},  {3931, "jp-SM3p"},  {3916, "jp-SM4p"},  {3901, "jp-SM5p"},
    {3289, "jp-S1W"},   {3294, "jp-S1H"},   {3284, "jp-S1a"},   {3279, "jp-S2"},    {3219, "jp-S2a"},
    {3274, "jp-S3"},    {3384, "jp-S3a"},   {3479, "jp-S4"},    {3580, "jp-S4a"},   {3712, "jp-S5I"},
    {3697, "jp-S5R"},   {3751, "jp-S5a"},   {4171, "jp-S6H"},   {4172, "jp-S6K"},   {4239, "jp-S6a"},
    {4330, "jp-S7R"},   {4329, "jp-S7D"},   {4360, "jp-S8"},    {4345, "jp-S8a"},   {4390, "jp-S8b"},
    {4440, "jp-S9"},    {4441, "jp-S9a"},   {4973, "jp-S10D"},  {4974, "jp-S10P"},  {5048, "jp-S10a"},
    {4786, "jp-S10b"},  {5094, "jp-S11"},   {5127, "jp-S11a"},  {5156, "jp-S12"},   {5198, "jp-S12a"},
    {5216, "jp-SV1S"},  {5217, "jp-SV1V"},  {5257, "jp-SV1a"},  {5314, "jp-SV2P"},  {5315, "jp-SV2D"},
    {5328, "jp-SV2a"},  {5409, "jp-SV3"},   {5432, "jp-SV3a"},  {5478, "jp-SV4K"},  {5479, "jp-SV4M"},
    {5519, "jp-SV4a"},  {5573, "jp-SV5K"},  {5574, "jp-SV5M"},  {5636, "jp-SV5a"},  {5690, "jp-SV6"},
    {5757, "jp-SV6a"},  {5782, "jp-SV7"},   {5846, "jp-SV7a"},  {5901, "jp-SV8"},   {5928, "jp-SV8a"},
    {5996, "jp-SV9"},   {6037, "jp-SV9a"},  {6092, "jp-SV10"},  {6130, "jp-SV11B"}, {6131, "jp-SV11W"},
    {5241, "svp"},      {5835, "jp-SVK"},   {5842, "jp-SVLS"},  {5841, "jp-SVLN"},  {6189, "jp-M1L"},
    {6190, "jp-M1S"},   {6291, "jp-M2"},    {6380, "jp-M2a"},   {6427, "jp-M3"},    {6494, "jp-M4"},
    {6556, "jp-M5"},    {6636, "jp-M6"},    {6602, "jp-M6a"},   {6628, "jp-MF"},    {6381, "jp-MC"},
    {6230, "jp-M-P"},   {6341, "cn-csm1a"}, {6342, "cn-csm1b"}, {6343, "cn-csm1c"}, {6319, "cn-csm2a"},
    {6320, "cn-csm2b"}, {6321, "cn-csm2c"}, {6297, "cn-CS1aC"}, {6298, "cn-CS1bC"}, {6279, "cn-CS2aC"},
    {6281, "cn-CS2bC"}, {6266, "cn-CS3aC"}, {6267, "cn-CS3bC"}, {6204, "cn-CS4aC"}, {6205, "cn-CS4bC"},
    {6193, "cn-CSV1C"}, {5402, "sv03.5"},   {1606, "wp"},       {1605, "bog"},      {4505, "ex5.5"},
    {1636, "dv1"},      {5526, "mfb"},      {5135, "2022swsh"}, {5430, "2023sv"},   {5978, "2024sv"},
    {3738, "2021swsh"},
}};

struct CMStats {
  long long prodotti = 0;
  long long espansioni = 0;
  long long espansioni_abbinate = 0;
  long long carte_abbinate = 0;
  long long sigillati_abbinati = 0;
  long long prezzi = 0;
  std::vector<std::string> errori;
};
// "prodotti=1 espansioni=2 espansioni_abbinate=3 carte_abbinate=4 sigillati_abbinati=5 prezzi=6 errori=0".
std::string testo(const CMStats& s);

// The name key of cards, products and expansions: lower-cased ASCII words, bracketed and
// parenthesised gender marks kept as "m"/"f", parenthesised parts dropped.
std::string _norm(std::string_view nome);
// The key of a Cardmarket product name: its trailing bracketed part ("[Thunder Shock]") dropped,
// unless it is "[M]" or "[F]", then `_norm`.
std::string _base_name(std::string_view nome);

struct OpzioniScarica {
  std::vector<std::string> quali = {"singles", "nonsingles", "prices"};  // keys of FILE_GIORNALIERI
  double timeout = 120;                                                  // seconds without data moving
  std::string host = std::string(HOST);
};

// Downloads the chosen daily files into `cartella` (made with its parents): key -> saved file. A
// file is replaced only by a complete answer of status 2xx; any other answer, or a network error,
// leaves the previous file in place and passes on.
std::map<std::string, std::filesystem::path> scarica(const std::filesystem::path& cartella,
                                                     const OpzioniScarica& opzioni = {});

// Stages the products of the singles and non-singles files (either may be none) and the
// expansions of the single products, in one transaction.
CMStats importa_catalogo(core::Db& db, const std::optional<std::filesystem::path>& singles,
                         const std::optional<std::filesystem::path>& nonsingles);

// The data files as maps from expansion id; empty when the file is missing. A file that does not
// read as such a map raises "Il file {nome} non è valido: {motivo}".
std::map<long long, std::string> nomi_espansioni_inclusi();
std::map<long long, std::string> codici_immagine_inclusi();
// Writes the expansion names (creating rows for expansions without products) and the image codes
// (of the rows that exist only).
void imposta_nomi_espansioni(core::Db& db, const std::map<long long, std::string>& nomi);
void imposta_codici_immagine(core::Db& db, const std::map<long long, std::string>& codici);

// Links the Cardmarket expansions to catalogue sets: the fixed table, then the votes of the
// products already known as catalogue cards, then the names. The number linked, those set by hand
// included.
long long match_expansions(core::Db& db);

// Gives Cardmarket ids to the cards of linked expansions and to sealed products that have none;
// fills `carte_abbinate` and `sigillati_abbinati`.
CMStats match_products(core::Db& db);

// Reads the price guide once: its day (the first ten characters of `createdAt`, today when it
// has none) and the figures of each product (the last entry of a product id).
core::prezzi_giorno::GuidaPrezzi leggi_guida(const std::filesystem::path& price_guide);

// Writes the price guide's prices of every catalogue object with a Cardmarket id (through the
// night's one price writer); the rows written.
long long refresh_prices(core::Db& db, const std::filesystem::path& price_guide);

// Where a daily file (a key of FILE_GIORNALIERI) is saved in the working folder.
std::filesystem::path file_giornaliero(const std::filesystem::path& cartella, std::string_view chiave);

struct OpzioniAggiorna {
  bool scarica_file = true;  // false: the files already in the folder
  bool prezzi = true;        // false: the guide is left to the caller, which writes it once ids are final
  core::Progresso progress;
  std::string host = std::string(HOST);
  double timeout = 120;
  // Gives Asian sets and cards their readable English names before anything is matched by name.
  // None skips that step.
  std::function<void(core::Db&)> localizza = [](core::Db& d) { core::giapponese::localizza(d); };
};

// The whole Cardmarket step into the working folder `cartella`.
CMStats aggiorna_tutto(core::Db& db, const std::filesystem::path& cartella, const OpzioniAggiorna& opzioni = {});

}  // namespace core::importers::cardmarket
