#pragma once
// The catalogue package: the nightly job exports the finished catalogue as a compressed SQLite file
// with its manifest; every desktop checks the manifest, downloads and verifies the package and
// swaps its nine catalogue tables for the package's, keeping all of the user's own data.
//
// Threads: `controlla` takes a connection the caller opened on its own thread (a worker opens the
// store without migrations); `scarica` touches no store; `applica` runs on the connection that
// owns the store. Nothing here keeps state between calls, so any thread may call any function.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"
#include "core/errore.h"
#include "core/progresso.h"
#include "core/sito.h"

namespace core::distribuzione {

// The maker's site; the catalogue folder and the user agent's address derive from it.
inline constexpr const char* SITO = core::sito::SITO;
inline constexpr const char* MANIFEST_URL = core::sito::MANIFEST_URL;

// The catalogue tables, in the order export and apply copy them.
inline constexpr std::array<const char*, 9> TABELLE_CATALOGO = {
    "serie",      "espansioni", "carte",         "prodotti",        "prezzi_mercato",
    "id_esterni", "ct_map",     "cm_expansions", "offerte_gradate",
};

// The column of `id_esterni` that marks a row the apply brought: a `manuale` row with it was set on
// the server and lasts one package; one without it was set on this computer and stays. The mark
// never travels in a package.
inline constexpr const char* COLONNA_DAL_PACCHETTO = "dal_pacchetto";

// Cap of the manifest's `schema`: apps from this schema on read every package.
inline constexpr int SCHEMA_MINIMO_CATALOGO = 21;

// `meta` keys that travel with the package (besides catalogo_versione).
inline constexpr std::array<const char*, 3> META_CATALOGO = {"ultimo_sync_catalogo", "ultimo_job_prezzi",
                                                             "valore_cardtrader_ultimo"};

// The uncompressed package may exceed the manifest's dimensione_db by this much, and never this ceiling.
inline constexpr std::uint64_t MARGINE_DB = 16ull << 20;
inline constexpr std::uint64_t TETTO_DB = 2ull << 30;

inline constexpr const char* MSG_APP_VECCHIA =
    "È disponibile un catalogo per una versione più nuova di Brivalto: aggiorna l'app.";
inline constexpr const char* MSG_DANNEGGIATO = "Il file scaricato è danneggiato (controllo sha256 fallito): riprova.";

// The published catalogue needs a newer program (the first-start window tells this apart from a
// missing connection).
class AppTroppoVecchia : public Errore {
 public:
  AppTroppoVecchia() : Errore(MSG_APP_VECCHIA) {}
};

// A package worth installing.
struct Aggiornamento {
  std::string versione;
  int schema = 0;
  std::string url;                 // absolute, on the manifest's own origin
  std::int64_t dimensione = 0;     // compressed bytes; 0 when the manifest gives none
  std::string sha256;              // as the manifest writes it
  std::int64_t dimensione_db = 0;  // uncompressed bytes; 0 when the manifest gives none
};

// "Brivalto/<versione> (+<sito>)", the user agent toward the maker's server.
std::string user_agent();

// The catalogue version of an instant given as now_iso: "20261214T031502".
std::string versione_da_iso(const std::string& iso);

// Writes catalogo-<versione>.db.gz and manifest.json into cartella_out (created when missing) from
// the job's store and returns the manifest.
nlohmann::ordered_json esporta(const std::string& sorgente, const std::filesystem::path& cartella_out,
                               const std::optional<std::string>& base_url = std::nullopt);

// The store's catalogue version, or none.
std::optional<std::string> versione_locale(Db& db);

struct OpzioniControllo {
  std::string manifest_url = MANIFEST_URL;
  double timeout = 6.0;
};

// Reads the published manifest; an update when the local catalogue should be replaced, else none.
std::optional<Aggiornamento> controlla(Db& db, const OpzioniControllo& opzioni = {});

// The published manifest's bytes, read and checked without the network: an update when a store
// whose catalogue version is `locale` should replace it, else none. `manifest_url` is where the
// bytes came from (a relative package address is resolved against it, and must stay on its origin).
// Throws core::Errore, or AppTroppoVecchia for a package of a newer schema.
std::optional<Aggiornamento> leggi_manifest(std::string_view corpo, const std::string& manifest_url,
                                            const std::optional<std::string>& locale);

// Downloads and verifies the package into cartella; returns the path of cartella/catalogo.db.
std::filesystem::path scarica(const Aggiornamento& agg, const std::filesystem::path& cartella,
                              const Progresso& progress = {});

// Checks a package file before it comes near the user's store (SQLite's quick check; every object
// that the apply reads is an ordinary table); throws core::Errore. `battito` runs during the check,
// on the package's own connection only.
void verifica_pacchetto(const std::filesystem::path& catalogo, const std::function<void()>& battito = {});

// Replaces the catalogue tables of the store with the package's in one transaction; on failure the
// store is left as it was. The connection must not be inside a transaction.
void applica(Db& db, const std::filesystem::path& catalogo, const Progresso& progress = {});

// The columns of `tabella` in schema `primo`, in its order, that schema `secondo` also has.
std::vector<std::string> colonne_comuni(Db& db, const std::string& tabella, const std::string& primo,
                                        const std::string& secondo);

// SHA-256 of a file as 64 lower-case hexadecimal digits.
std::string sha256_file(const std::filesystem::path& p);

}  // namespace core::distribuzione
