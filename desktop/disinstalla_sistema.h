#pragma once
// The Windows uninstaller's removal, reaching the system only through small layers: the key
// trees under the current user, the shortcut folders, the credential entries and the delayed
// removal of the program folder. Qt-free, so the Windows layers compile with the cross compiler
// on their own; other systems run the same removal on stand-in layers (the tests).
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace desktop::disinstallazione {

inline constexpr const char* CHIAVE_REG = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brivalto";
inline constexpr const char* CHIAVE_IMPOSTAZIONI = "Software\\Tamvero\\Brivalto";
inline constexpr const char* ESEGUIBILE = "Brivalto.exe";
inline constexpr const char* COLLEGAMENTO = "Brivalto.lnk";

// Key trees under the current user; paths use "\".
class Registro {
 public:
  virtual ~Registro() = default;
  // The direct sub-keys' names; none for a key that does not exist.
  virtual std::vector<std::string> sottochiavi(const std::string& chiave) = 0;
  // Removes a key that has no sub-keys left; false when it stays.
  virtual bool cancella(const std::string& chiave) = 0;
  // A text value of a key, none when missing.
  virtual std::optional<std::string> valore(const std::string& chiave, const std::string& nome) = 0;
};

// Depth first: the sub-keys are listed once, each removed with its own, then the key. A sub-key
// that stays stops its parent's removal only; gives true when the key is gone (or was not there).
bool cancella_albero(Registro& r, const std::string& chiave);

// A key tree in memory, whose keys can be told to refuse their removal.
class RegistroMemoria : public Registro {
 public:
  void crea(const std::string& chiave, std::map<std::string, std::string> valori = {});
  bool esiste(const std::string& chiave) const;
  std::set<std::string> rifiuta;  // keys that refuse removal
  std::vector<std::string> sottochiavi(const std::string& chiave) override;
  bool cancella(const std::string& chiave) override;
  std::optional<std::string> valore(const std::string& chiave, const std::string& nome) override;
  int letture = 0;  // calls of sottochiavi

 private:
  std::map<std::string, std::map<std::string, std::string>> chiavi_;  // lower-cased path -> values
};

// The system as the removal sees it.
struct Sistema {
  Registro* registro = nullptr;
  std::filesystem::path eseguibile;                    // the running executable
  std::vector<std::filesystem::path> collegamenti;     // Start-menu Programs and Desktop folders
  std::filesystem::path cartella_dati;                 // APPDATA\Tamvero\Brivalto
  std::vector<std::filesystem::path> cartelle_utente;  // home and shell folders never removed
  std::function<void()> cancella_credenziali;          // both entries; errors ignored
  // Removes the data folder, errors ignored.
  std::function<void(const std::filesystem::path&)> rimuovi_dati = [](const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  };
  // Removes the folder once this process has exited; an empty text when it was started.
  std::function<std::string(const std::filesystem::path&)> rimuovi_dopo;
};

struct Esito {
  bool programma_rimosso = false;  // the delayed removal was started
  // With the data: the data folder when it is still there afterwards.
  std::optional<std::filesystem::path> dati_rimasti;
};

// The removal, in order: shortcuts, uninstall entry (and settings key), data and credential
// entries, then the program folder, only when it is the installed one.
Esito esegui(bool anche_dati, const Sistema& s);

// APPDATA\Tamvero\Brivalto, or the home folder's when APPDATA is unset or empty.
std::filesystem::path cartella_dati(const char* appdata, const std::filesystem::path& home);

// The executable at the head of an UninstallString ("\"C:\\...\\Brivalto.exe\" --disinstalla").
std::optional<std::filesystem::path> eseguibile_di(const std::string& uninstall_string);

// The program folder may go: the running executable is the one the uninstall entry runs (canonical
// paths, ignoring case), its folder holds Brivalto.exe and is no root nor a user or shell folder.
bool cartella_rimovibile(const std::filesystem::path& eseguibile,
                         const std::optional<std::filesystem::path>& installato,
                         const std::vector<std::filesystem::path>& cartelle_utente);

// The hidden command interpreter's line: it waits about two seconds, then removes the folder
// named by the child's environment variable BRIVALTO_DIR (never pasted into the line).
std::wstring riga_rimozione();
inline constexpr const wchar_t* VARIABILE_CARTELLA = L"BRIVALTO_DIR";
// The child's environment entry that carries the folder.
std::wstring voce_ambiente(const std::filesystem::path& cartella);

// Other systems: a detached `sh -c 'sleep 2; rm -rf -- "$1"'` with the folder as its argument.
std::string rimuovi_dopo_posix(const std::filesystem::path& cartella);

// The Windows layers (the Windows build only).
Sistema sistema_windows();

}  // namespace desktop::disinstallazione
