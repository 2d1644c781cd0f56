#pragma once
// The program's own update without widgets: the order of version texts, the manifest of the
// maker's server, and the download of a build checked against the manifest's digest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/errore.h"

namespace desktop::aggiornamento_app {

inline constexpr int INTERVALLO_ORE = 6;
inline constexpr double TIMEOUT_MANIFEST = 15;
inline constexpr double TIMEOUT_DOWNLOAD = 60;
inline constexpr const char* CARTELLA_DOWNLOAD = "Brivalto-aggiornamento";
inline constexpr const char* MSG_DANNEGGIATO = "il file scaricato è incompleto o danneggiato";
// A real manifest is a few hundred bytes; the bounds only stop a broken or hostile server.
inline constexpr std::uint64_t MASSIMO_MANIFEST = 4u << 20;
// Characters of the notes kept for the window and the settings card, which show them whole.
inline constexpr std::size_t MASSIMO_NOTE = 4000;
// Characters of a version text, shown in the window's title line.
inline constexpr std::size_t MASSIMO_VERSIONE = 64;
// Bytes of a build whose manifest announces no size: far beyond any real setup or disk image.
inline constexpr std::uint64_t TETTO_BUILD = 2ull << 30;

// The manifest of a build.
struct InfoApp {
  std::string versione;
  std::string url;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string note;
  std::string file;                         // the name to save under; empty: from `url`
  std::optional<std::uint64_t> dimensione;  // bytes, for a server that sends no length
};

// -1, 0 or 1 as a is below, equal to or above b ("v1.10" > "1.9.9", "1.2" == "1.2.0").
int confronta(std::string_view a, std::string_view b);

// The maker's folder of manifests, without its final "/".
std::string url_base_predefinito();

// Where manifests and builds come from.
struct Sorgente {
  std::string url_base = url_base_predefinito();
  std::string piattaforma;  // "windows", "mac"; empty: this system has no self-update
  std::string ca_file;      // certificates trusted besides the system's (a local test server)
};

// The manifest's members; none when `versione`, `url` or `sha256` is missing. Notes beyond
// MASSIMO_NOTE characters are cut (with "…"); a version text beyond MASSIMO_VERSIONE makes the
// manifest invalid.
std::optional<InfoApp> leggi_manifest(std::string_view json);

// The manifest when it offers a version above VERSIONE; none without a platform or when nothing
// is newer. Throws on a failed request, an HTTP error status or a body that is not JSON.
std::optional<InfoApp> leggi_info(double timeout = TIMEOUT_MANIFEST, const Sorgente& sorgente = {});

// The file name the build is saved under: the last path component of `file`, else the part of
// `url` after its last "/"; a name outside [A-Za-z0-9._-]+ (or starting with ".") gives the
// platform's default.
std::string nome_salvato(const InfoApp& info, std::string_view piattaforma);

// A download refused for what the server sent (an error status, more bytes than may be taken),
// not for the connection: trying again at once gives the same.
struct FileRifiutato : core::Errore {
  using core::Errore::Errore;
};

// Bytes so far and the total (0 when unknown); false stops the download.
using Avanzamento = std::function<bool(std::uint64_t fatti, std::uint64_t totale)>;

// Downloads the build into `cartella` under `nome_salvato`, through "<nome>.part", and checks its
// SHA-256 against the manifest's; a file that differs is deleted. The bytes taken are bounded by
// the server's Content-Length when it sends one, else by the manifest's `dimensione` (TETTO_BUILD
// without one, or with 0), and never beyond TETTO_BUILD: past the bound the transfer stops with
// FileRifiutato, leaving nothing on disk. Gives the saved file.
std::filesystem::path scarica_build(const InfoApp& info, const std::filesystem::path& cartella,
                                    const Sorgente& sorgente, const Avanzamento& avanzamento = {});

}  // namespace desktop::aggiornamento_app
