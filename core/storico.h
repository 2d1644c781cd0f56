#pragma once
// Price-history files: one gzip JSON file per expansion in the folder storico/ beside the catalogue
// package. The nightly job writes them (merging the published file with tonight's prices and
// thinning the series); the desktop reads the one file of the chart on show, with a local cache.
//
// Threads: `prepara` runs on the job's thread (it fetches the previous files on a pool of its own);
// `remoto_da_file` touches no store and is meant for a worker thread; `file_di` needs the store.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"

namespace core::storico {

// Price source -> series key of a file.
inline const std::map<std::string, std::string> FONTI = {{"cardmarket", "cm"}, {"cardtrader", "ct"}};
inline constexpr const char* SENZA_ESPANSIONE = "_varie";

// A decompressed history file may not exceed this many bytes.
inline constexpr std::uint64_t TETTO_FILE = 64ull << 20;

inline constexpr int THREAD_SCARICO = 8;

// One point of a series: date YYYY-MM-DD and value in euros.
using Punto = std::pair<std::string, double>;
using Serie = std::vector<Punto>;

// The stem of a file named after an id, the one rule of every file the job names after an
// expansion (these history files, the web panel's files): each character outside [A-Za-z0-9._-]
// becomes "_", and so does a leading ".", so the name never leaves its folder and holds on every
// desktop and server. Two ids can come to the same stem ("a/b" and "a_b").
std::string radice_sicura(std::string_view id);

// The file of an expansion: the safe stem of its id (or of "_varie" when there is none), then
// ".json.gz".
std::string nome_file(const std::optional<std::string>& espansione_id);

// What the reader accepts: a name ending in ".json.gz" whose stem is not empty and is its own safe
// stem, so exactly the names that `nome_file` makes.
bool nome_storico_sicuro(std::string_view nome);

// True for a name made only of [A-Za-z0-9._-] that does not begin with a dot.
bool nome_sicuro(std::string_view nome);

// One point a day for the last 90 days before `oggi`, then the last point of each ISO week back to
// 365 days, then the last of each calendar month; sorted by date. Points whose date is not a valid
// YYYY-MM-DD are dropped.
Serie sfoltisci(const Serie& punti, const std::string& oggi);

struct OpzioniPrepara {
  std::optional<std::string> base_url;  // public address of the catalogue folder; none: no previous files
  std::optional<std::string> oggi;      // YYYY-MM-DD; none: today's local date
  double timeout = 30;                  // seconds without a byte moving, per previous file
};

// The history files of the job's store (file name -> gzip bytes) plus "indice.json".
std::map<std::string, std::string> prepara(Db& db, const OpzioniPrepara& opzioni = {});

// The file name of an object of the store ("carta" reads carte, any other kind prodotti).
std::string file_di(Db& db, const std::string& tipo, const std::string& oid);

// $HOME/.brivalto/storico; the desktop passes its own data folder's "storico" instead.
std::filesystem::path cartella_cache_predefinita();

// The catalogue folder of the default manifest address.
std::string base_url_predefinito();

struct OpzioniLettura {
  std::string fonte = "cardmarket";  // "cardtrader" reads the "ct" series, any other the "cm" one
  double max_eta_ore = 12;
  std::optional<std::string> base_url;         // none: base_url_predefinito()
  std::optional<std::filesystem::path> cache;  // none: cartella_cache_predefinita()
  double timeout = 15;                         // seconds without a byte moving
};

// The series of one object from its expansion's history file, through the cache; empty when the
// file, the object or the series is missing, the name is not a safe one, or nothing can be read.
Serie remoto_da_file(const std::string& nome, const std::string& tipo, const std::string& oid,
                     const OpzioniLettura& opzioni = {});

// One point per date from both series, the local value winning on the same date, sorted by date.
Serie unisci(const Serie& locali, const Serie& remoti);

}  // namespace core::storico
