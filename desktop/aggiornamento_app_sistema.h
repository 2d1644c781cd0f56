#pragma once
// What the program's own update needs of the operating system, behind one small interface each:
// the platform and the kind of build, a detached start of another program, the application
// bundle and whether its folder is writable, and the installation that ties them together.
// Qt-free, so the Windows parts compile with the cross compiler on their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::aggiornamento_app {

enum class Piattaforma { nessuna, windows, mac };

// The platform this program was compiled for.
Piattaforma piattaforma_compilata();
// "windows", "mac", or empty.
std::string nome_piattaforma(Piattaforma p);
// True for a build made with the CMake option BRIVALTO_DISTRIBUZIONE.
bool build_distribuzione();
// Self-update is available: Windows or macOS, and a distribution build or a non-empty
// BRIVALTO_PROVA_AGGIORNAMENTO (`prova`).
bool possibile(Piattaforma p, bool distribuzione, std::string_view prova);

struct Avvio {
  long pid = 0;
  std::string errore;  // empty when the program started
};

// POSIX: starts argv (argv[0] an absolute path) in a session of its own with no controlling
// terminal, no inherited descriptors and its output discarded, not as a child of this process.
// `ambiente` entries ("NOME=valore") replace or add variables of this process's environment.
Avvio avvia_staccato(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente = {});

// Windows: starts "<setup>" --aggiorna detached, in a new process group, inheriting no handles.
Avvio avvia_setup(const std::filesystem::path& setup);

// The nearest folder above the executable (symbolic links resolved) whose name ends in ".app".
std::optional<std::filesystem::path> bundle_di(const std::filesystem::path& eseguibile);

// This user may create files in the folder.
bool cartella_scrivibile(const std::filesystem::path& cartella);

// Writes `testo` to a new file in `cartella`, created exclusively with mode 0700 under a name
// no one can guess beforehand; gives its path.
std::filesystem::path scrivi_script(const std::filesystem::path& cartella, std::string_view testo);

inline constexpr const char* PATH_SCRIPT = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr const char* MSG_APERTO_DMG =
    "Ho aperto il file della nuova versione: chiudi Brivalto e trascina l'icona nella cartella "
    "Applicazioni, sostituendo quella vecchia.";
inline constexpr const char* MSG_NON_AVVIATO = "Non riesco ad avviare l'aggiornamento: ";

// The system as `installa` sees it; tests replace the operations.
struct Sistema {
  Piattaforma piattaforma = piattaforma_compilata();
  std::filesystem::path eseguibile;
  long pid = 0;
  std::filesystem::path cartella_script;  // this user's own folder
  std::string script;                     // the macOS update script's text
  std::function<Avvio(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente)> avvia =
      avvia_staccato;
  std::function<Avvio(const std::filesystem::path&)> avvia_setup = desktop::aggiornamento_app::avvia_setup;
  // Opens a file as the desktop does (macOS: /usr/bin/open); an empty text when it worked.
  std::function<std::string(const std::filesystem::path&)> apri = [](const std::filesystem::path& f) {
    return avvia_staccato({"/usr/bin/open", f.string()}).errore;
  };
  std::function<bool(const std::filesystem::path&)> scrivibile = cartella_scrivibile;
};

// Starts installing a downloaded build: an empty text when the program must now quit, else a
// message for the user (the program goes on).
std::string installa(const std::filesystem::path& file, const Sistema& s);

}  // namespace desktop::aggiornamento_app
