#pragma once
// The catalogue as the pages see it: read-only records, plain reads, the three searches, the
// outside identities and links of an object and its picture candidates. Nothing here writes.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"

namespace core::catalogo {

struct Espansione {
  std::string id;
  std::string serie_id;
  std::string nome;  // nome_it when not empty, else nome_en
  std::string nome_en;
  std::optional<std::string> codice;
  std::string regione;
  std::optional<std::string> data_uscita;
  std::optional<long long> tot_carte;
  std::optional<long long> tot_stampate;
  std::optional<std::string> logo_url;
  std::optional<std::string> simbolo_url;
  bool operator==(const Espansione&) const = default;
};

struct Carta {
  std::string id;
  std::string espansione_id;
  std::string numero;
  std::string nome;
  std::string nome_en;
  std::optional<std::string> rarita;  // none also for "" and "None"
  std::optional<std::string> categoria;
  std::string regione;
  std::optional<std::string> img_url;   // img_url when not empty, else img_url_alt
  std::optional<std::string> varianti;  // JSON text, left unparsed
  bool operator==(const Carta&) const = default;
};

struct Prodotto {
  std::string id;
  std::optional<std::string> espansione_id;
  std::string nome;
  std::string tipo;
  std::optional<std::string> lingua;
  std::optional<std::string> img_url;
  bool operator==(const Prodotto&) const = default;
};

struct Serie {
  std::string id;
  std::string nome;
  std::string regione;
  std::optional<long long> ordine;
};

// ---- plain reads -------------------------------------------------------------------------

std::vector<Serie> serie(Db& db, const std::optional<std::string>& regione = std::nullopt);

struct FiltroEspansioni {
  std::optional<std::string> regione;
  std::optional<std::string> serie_id;
  std::optional<std::string> cerca;  // contained in nome_it, nome_en, codice or id
};
// Newest release first, undated last, then by id.
std::vector<Espansione> espansioni(Db& db, const FiltroEspansioni& filtro = {});
std::optional<Espansione> espansione(Db& db, const std::string& id);

// Cards of an expansion by numero_ord (cards without it first), then numero as text.
std::vector<Carta> carte_di(Db& db, const std::string& espansione_id);
std::optional<Carta> carta(Db& db, const std::string& id);

struct FiltroProdotti {
  std::optional<std::string> esp_id;
  std::optional<std::string> cerca;
  std::optional<std::string> tipo;
  int limite = 500;
};
std::vector<Prodotto> prodotti_di(Db& db, const FiltroProdotti& filtro = {});
std::optional<Prodotto> prodotto(Db& db, const std::string& id);

// ---- searches ----------------------------------------------------------------------------

// Name (and a trailing number) of the catalogue page's card search.
std::vector<Carta> cerca_carte(Db& db, std::string_view testo, const std::optional<std::string>& regione = std::nullopt,
                               int limite = 200);
// Every word in the card's or its expansion's names, digit words in the card's number.
std::vector<Carta> cerca_carte_smart(Db& db, std::string_view testo,
                                     const std::optional<std::string>& regione = std::nullopt, int limite = 80);
// Every word in the product's or its expansion's names; shortest name first.
std::vector<Prodotto> cerca_prodotti(Db& db, std::string_view testo, int limite = 60);

namespace interno {
// The words a search text expands to before matching.
inline const std::array<std::pair<std::string_view, std::string_view>, 16> SINONIMI = {{
    {"etb", "elite trainer box"},
    {"ptb", "premium trainer box"},
    {"upc", "ultra premium collection"},
    {"bb", "booster box"},
    {"box", "box"},
    {"bundle", "bundle"},
    {"tin", "tin"},
    {"pc", "pokemon center"},
    {"sv", "scarlet violet"},
    {"swsh", "sword shield"},
    {"sm", "sun moon"},
    {"ex", "ex"},
    {"gx", "gx"},
    {"v", "v"},
    {"vmax", "vmax"},
    {"vstar", "vstar"},
}};
// Lower-cased, apostrophes to blanks, split at white space, synonyms expanded.
std::vector<std::string> tokens(std::string_view testo);
}  // namespace interno

// ---- outside identities, links and pictures ----------------------------------------------

// Base addresses of the outside sites. Tests point them at a local server.
struct Indirizzi {
  std::string cardmarket = "https://www.cardmarket.com";
  std::string cardtrader = "https://www.cardtrader.com";
  std::string ebay = "https://www.ebay.it";
  std::string cardmarket_img = "https://product-images.s3.cardmarket.com";  // CM_IMG
  std::string ptcg_img = "https://images.pokemontcg.io";                    // _PTCG
  std::string tcgdex_asset = "https://assets.tcgdex.net";
};
Indirizzi& indirizzi();

// The host of the wiki picture archive whose set pictures are not used.
inline constexpr std::string_view HOST_BULBAPEDIA = "archives.bulbagarden.net";

// The folder of the pictures that ship with the program (core/assets beside the executable,
// else the source tree's); imposta_asset_dir overrides it.
std::filesystem::path ASSET_DIR();
void imposta_asset_dir(std::optional<std::filesystem::path> cartella);
// The folder of the data files that ship with the program (core/data), found by the same rules;
// imposta_data_dir overrides it.
std::filesystem::path DATA_DIR();
void imposta_data_dir(std::optional<std::filesystem::path> cartella);

// Source -> external id, one entry per id_esterni row of the object.
std::map<std::string, std::string> id_esterni(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id);

std::optional<std::string> url_cardmarket(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id);
std::optional<std::string> url_cardtrader(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id);

// Language code -> the word that ends an eBay search in that language; a code outside it stands
// in the search as it is.
inline const std::map<std::string, std::string, std::less<>> EBAY_LINGUA = {
    {"IT", "ita"}, {"EN", "eng"}, {"JP", "jap"}, {"FR", "fra"}, {"DE", "ger"},
    {"ES", "esp"}, {"KO", "kor"}, {"ZH", "chn"}, {"PT", "por"},
};

struct OpzioniEbay {
  std::optional<std::string> lingua;
  std::optional<std::string> condizione;
  std::optional<std::string> gradata;
};
std::string url_ebay_venduti(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                             const OpzioniEbay& opzioni = {});

// Picture candidates of a card or product, best first; empty when the object is unknown.
std::vector<std::string> immagini(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                  bool low = false);
// The marketplace links and picture candidates of many objects, read with a few statements
// prepared once; entry i answers oggetti[i] as url_cardmarket, url_cardtrader and immagini would.
struct LinkOggetto {
  std::optional<std::string> cardmarket, cardtrader;
  std::vector<std::string> immagini;
};
struct OggettoCatalogo {
  std::string tipo, id;
};
std::vector<LinkOggetto> link_oggetti(Db& db, const std::vector<OggettoCatalogo>& oggetti, bool low = false);

// Candidates of a set's logo ("logo") or symbol ("symbol").
std::vector<std::string> immagini_set(const Espansione& e, std::string_view kind = "logo");

// Path of a file under ASSET_DIR when it exists and the relative path stays inside the folder.
std::optional<std::string> asset_locale(std::string_view relativo);

// True for an http:/https: address with a host (the only catalogue addresses used).
bool indirizzo_web(std::string_view s);

}  // namespace core::catalogo
