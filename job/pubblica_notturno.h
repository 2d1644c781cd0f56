#pragma once
// The whole nightly job: a job store (last night's, or the published catalogue), the panel's hand
// decisions, the rebuild, the sanity checks, the set logos, the package, the uploads (package,
// logos, price history, panel files) and a signed report to the maker's control panel. Its whole
// configuration, secrets included, comes from the environment and is stored nowhere. Log lines go
// to the logger `pubblica`.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/progresso.h"
#include "core/sincronia_json.h"
#include "job/distribuzione_ricostruzione.h"
#include "job/pubblica.h"

namespace core::pubblica {

using Json = core::sincronia::Json;

// Cards below which a catalogue is not published.
inline constexpr long long MINIMO_CARTE = 10000;
// Share of last night's cards that tonight must keep.
inline constexpr double QUOTA_CARTE = 0.95;
// Cut of the error text and of the list of logo-less sets in the report.
inline constexpr std::size_t MASSIMO_TESTO = 2000;
inline constexpr const char* USER_AGENT_JOB = "Brivalto-job";

// The night's configuration, read from the environment by `leggi_ambiente`.
struct Ambiente {
  Ftp ftp;  // an empty host: nothing is uploaded, the files stay in `dist`
  std::string ftp_dir = FTP_DIR_PREDEFINITA;
  std::optional<std::string> cardtrader_token;  // none: the CardTrader steps are skipped
  std::string base_url;                         // the catalogue folder's public address
  std::string pannello_url;                     // empty (or no secret): no panel call at all
  std::string pannello_segreto;
  std::string pannello_ca_file;  // a PEM file of CAs trusted besides the system's for the panel (a test server)
  std::optional<std::string> run_url;
  // The sources' addresses; empty: their real ones.
  std::string tcgdex_url;
  std::string cardtrader_url;
  std::string cardmarket_url;
};

// Reads FTP_HOST, FTP_USER, FTP_PASSWORD, FTP_DIR, FTP_CA_FILE, CARDTRADER_TOKEN, BASE_URL,
// PANNELLO_URL, PANNELLO_SEGRETO, RUN_URL, TCGDEX_URL, CARDTRADER_URL and CARDMARKET_URL through
// `leggi` (the process environment by default); empty counts as unset. Addresses must be https, or
// http on a loopback host; CARDTRADER_URL only CardTrader's own root or a loopback one; FTP_CA_FILE
// an existing file. A malformed value throws core::Errore "{NOME} non valido: «{valore}»", never
// quoting a secret's value (FTP_PASSWORD, PANNELLO_SEGRETO, CARDTRADER_TOKEN: "{NOME} non valido").
using LeggiVariabile = std::function<std::optional<std::string>(const char* nome)>;
Ambiente leggi_ambiente(const LeggiVariabile& leggi = {});

// `testo` with every secret of the environment (FTP password, panel secret, CardTrader token)
// blanked out, for a log line, a progress text or a report.
std::string senza_segreti(std::string testo, const Ambiente& ambiente);

// The panel's endpoint for an action: stato.php, abbinamenti.php, else rapporto.php.
std::string endpoint_pannello(const std::string& pannello_url, const std::string& azione);

// One signed call to the control panel: the reply object, or none when the panel is not
// configured or the call failed (logged as a warning: an unreachable panel never stops the night).
std::optional<Json> pannello(const Ambiente& ambiente, const std::string& azione, const Json& dati = Json::object());

// The job store's counts, keys in the report's order.
Json conteggi(Db& db);

// Logo file name -> bytes: the program's shipped .webp logos, then the files of `extra` whose stem
// has no shipped .webp. `loghi` is the shipped folder (core/assets/loghi by default).
std::map<std::string, std::string> file_loghi(const std::optional<std::filesystem::path>& extra,
                                              const std::optional<std::filesystem::path>& loghi = std::nullopt);

// Points every expansion that has a logo file at the site's copy (`indirizzo` + "/" + file name),
// unless its logo already comes from TCGdex's asset host; the number of expansions pointed.
long long loghi_sul_sito(Db& db, const std::string& indirizzo, const std::optional<std::filesystem::path>& extra,
                         const std::optional<std::filesystem::path>& loghi = std::nullopt);

struct OpzioniNotturno {
  Ambiente ambiente;
  core::Progresso progress;
  // The rebuild's languages and sets (the real defaults unless a test narrows them).
  std::vector<std::string> lingue = {"en", "it", "ja"};
  std::set<std::string> solo_set;
  // The shipped logo folder; none: core/assets/loghi.
  std::optional<std::filesystem::path> loghi;
  // A test seam: replaces the rebuild up to the fixed matches (core::distribuzione::ricostruisci),
  // leaves tonight's price sources in the listino and returns its warnings.
  std::function<std::vector<std::string>(Db&, const core::distribuzione::OpzioniAggiornaTutto&,
                                         core::prezzi_giorno::Listino&)>
      ricostruisci;
};

// The night on the job store at `db_path`. Returns the manifest with `avvisi`, `conteggi` and
// `attivato`; on failure sends the failure report and throws.
Json notturno(const std::filesystem::path& db_path, const OpzioniNotturno& opzioni);

}  // namespace core::pubblica
