#pragma once
// TCGdex, the catalogue's master source: its languages, the catalogue ids made from its ids and
// the fixed tables applied to what it sends.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/http.h"
#include "core/progresso.h"
#include "job/prezzi_del_giorno_fonti.h"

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

using json = nlohmann::ordered_json;

struct OpzioniClient {
  double timeout = 30;  // seconds per request
  int retries = 4;      // further attempts after a failed one
  // The API root: `API`, or another https root, or http on a loopback address (the test peer).
  std::string base = std::string(API);
  // Waits between attempts (seconds); tests record the delays instead of sleeping.
  std::function<void(double)> attesa_retry;
  // The options of every HTTP client the requests use; without a user agent, Brivalto's
  // catalogue-pipeline one.
  core::http::Opzioni http;
};

// TCGdex's REST API. Safe to call from several threads: a request takes an HTTP client that no
// other thread holds meanwhile (all made with the same options) and gives it back for the next,
// since a connection belongs to one thread at a time.
class TCGdexClient {
 public:
  explicit TCGdexClient(OpzioniClient opzioni = {});
  ~TCGdexClient();

  // The parsed answer of "{base}/{lang}/{path}", none on 404. 429, 5xx, other 4xx, a body that
  // is not JSON and network errors are tried again with growing waits; the last error passes on.
  std::optional<json> get(std::string_view lang, std::string_view path);
  json series(std::string_view lang);
  json sets(std::string_view lang);
  std::optional<json> set(std::string_view lang, std::string_view set_id);
  std::optional<json> card(std::string_view lang, std::string_view card_id);
  // The address that get(lang, path) asks.
  std::string indirizzo(std::string_view lang, std::string_view path) const;

 private:
  struct Http;
  class Prestito;
  OpzioniClient opz_;
  std::mutex guardia_;
  std::vector<std::unique_ptr<Http>> liberi_;
};

std::string region_of(std::string_view lang);
// The catalogue id of a TCGdex series, set or card id: unchanged for western languages, else
// the lower-cased region, a dash and the id ("jp-SV2a").
std::string prefixed(std::string_view lang, std::string_view raw_id);
// The language of a catalogue region, "en" for the western one and any region it does not know.
std::string lingua_di(std::string_view regione);
// The fields of a card row that TCGdex's values need reading for.
// All the decimal digits of localId as one whole number ("TG05" -> 5), none without digits.
std::optional<long long> numero_ord(std::string_view local_id);
// The rarity, none when missing, empty, "None" or "null".
std::optional<std::string> rarita(const json& carta);
// The first of dexId when it is a list, else dexId, when it is a whole number.
std::optional<long long> dex_id(const json& carta);
// "{base}/high.webp" for a card image, "{base}.png" for a set logo or symbol; none without a base.
std::optional<std::string> img_url(const json& base);
std::optional<std::string> png_url(const json& base);

// An Italian set name with the fixed misspellings mended.
std::string corretto(std::string_view nome);

struct ImportStats {
  long long serie = 0;
  long long espansioni = 0;
  long long carte = 0;
  long long prezzi = 0;
  std::vector<std::string> errori;
  // Details TCGdex answered with another card, as "{asked} ({answered})"; also in `errori`.
  std::vector<std::string> altre_carte;
};
// "serie=1 espansioni=2 carte=3 prezzi=4 errori=0", for the log.
std::string testo(const ImportStats& s);

struct OpzioniImport {
  TCGdexClient* client = nullptr;   // none: a new client with the default options
  bool with_prices = true;          // fetch every card's detail (not for "it")
  int workers = 4;                  // card details fetched at a time
  std::set<std::string> only_sets;  // TCGdex set ids; empty: every set
  core::Progresso progress;
  // Given: the price rows are kept here instead of written (the rebuild writes them once the
  // night's ids are final).
  std::vector<core::prezzi_giorno::PrezzoRelay>* prezzi = nullptr;
};

// Imports one TCGdex language into the catalogue tables: "en" and "ja" write their rows in full,
// "it" only names the rows that exist. Per-set and per-card failures are recorded in `errori`;
// a failure to read the series or the set list passes on.
ImportStats import_language(core::Db& db, std::string_view lang, const OpzioniImport& opzioni = {});

struct OpzioniPrezzi {
  TCGdexClient* client = nullptr;
  int workers = 4;
  core::Progresso progress;
  std::vector<core::prezzi_giorno::PrezzoRelay>* prezzi = nullptr;  // as in OpzioniImport
};

// Reads the Cardmarket prices of every catalogue card again from TCGdex.
ImportStats refresh_prices(core::Db& db, const OpzioniPrezzi& opzioni = {});

}  // namespace core::importers::tcgdex
