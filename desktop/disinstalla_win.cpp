// Windows: the uninstaller's layers on the registry, the shell's folders and a hidden command
// interpreter. Compiled only for Windows (the cross compiler checks it on other systems).
#ifdef _WIN32

#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/disinstalla_sistema.h"

namespace desktop::disinstallazione {

namespace fs = std::filesystem;

namespace {

// The first call measures, the second fills. Empty text returns early because the conversion fails
// on a length of zero.
std::wstring largo(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring r(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), r.data(), n);
  return r;
}

std::string stretto(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), r.data(), n, nullptr, nullptr);
  return r;
}

// Holds no state and no open handle between calls; keys are named from the current user's root in
// UTF-8.
class RegistroWindows : public Registro {
 public:
  std::vector<std::string> sottochiavi(const std::string& chiave) override {
    std::vector<std::string> r;
    HKEY h = nullptr;
    // A key that cannot be opened lists no sub-keys, so the recursive deletion goes straight on to
    // the key itself.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, largo(chiave).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return r;
    // Key names have at most 255 characters, plus the terminator.
    wchar_t nome[256];
    for (DWORD i = 0;; ++i) {
      // The call overwrites n with the name's length, so it must be reset each round or a short
      // name would leave too little room for the next.
      DWORD n = 256;
      if (RegEnumKeyExW(h, i, nome, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      r.push_back(stretto(std::wstring(nome, n)));
    }
    RegCloseKey(h);
    return r;
  }

  // RegDeleteKeyW refuses a key that still has sub-keys, hence the depth-first order of the
  // caller. A key that was not there counts as gone.
  bool cancella(const std::string& chiave) override {
    const LSTATUS e = RegDeleteKeyW(HKEY_CURRENT_USER, largo(chiave).c_str());
    return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
  }

  std::optional<std::string> valore(const std::string& chiave, const std::string& nome) override {
    wchar_t buf[2048];
    // The size is in bytes, not characters. A value that does not fit, or is not plain text, gives
    // none, and the program folder then stays.
    DWORD n = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, largo(chiave).c_str(), largo(nome).c_str(), RRF_RT_REG_SZ, nullptr, buf, &n) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return stretto(buf);
  }
};

// Gives an empty path on failure, which the check of protected folders skips. The buffer has to be
// freed whether or not the call succeeded, and freeing null is allowed.
fs::path cartella_nota(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  fs::path r;
  if (SHGetKnownFolderPath(id, 0, nullptr, &p) == S_OK) r = fs::path(p);
  CoTaskMemFree(p);
  return r;
}

std::string rimuovi_dopo(const fs::path& cartella) {
  // The child's environment: ours plus BRIVALTO_DIR, as a sorted-enough block of "K=V\0"...\0.
  std::wstring ambiente;
  if (LPWCH blocco = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated entries closed by an empty one, so each step jumps
    // over the text and its terminator.
    for (LPWCH v = blocco; *v; v += wcslen(v) + 1) {
      const std::wstring voce(v);
      // Drops an inherited entry of the same name, in any case, so that the child sees one value;
      // 13 is the length of the prefix with its "=".
      if (_wcsnicmp(voce.c_str(), L"BRIVALTO_DIR=", 13) != 0) ambiente += voce + L'\0';
    }
    FreeEnvironmentStringsW(blocco);
  }
  ambiente += voce_ambiente(cartella) + L'\0';
  // The second null closes the block.
  ambiente += L'\0';

  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH + 1);
  // The child must not start in the program folder, since Windows does not remove a directory that
  // is some process's current one. A result above MAX_PATH is the size needed, not a length, so it
  // falls back as well.
  const std::wstring lavoro = n > 0 && n <= MAX_PATH ? std::wstring(temp, n) : std::wstring(L"C:\\");
  wchar_t sistema[MAX_PATH + 1];
  const UINT m = GetSystemDirectoryW(sistema, MAX_PATH + 1);
  const std::wstring cmd =
      (m > 0 && m <= MAX_PATH ? std::wstring(sistema, m) : std::wstring(L"C:\\Windows\\System32")) + L"\\cmd.exe";

  // CreateProcessW may write into the command line, so it needs a buffer of its own and not a
  // constant.
  std::wstring riga = riga_rimozione();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(cmd.c_str(), riga.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, ambiente.data(),
                      lavoro.c_str(), &si, &pi))
    return "errore di sistema " + std::to_string(GetLastError());
  // Closing the handles does not end the child, which goes on after this process exits.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

// Static because Sistema keeps a bare pointer to it and is returned by value.
RegistroWindows& registro() {
  static RegistroWindows r;
  return r;
}

}  // namespace

// Leaves cancella_credenziali unset; sistema() adds it.
Sistema sistema_windows() {
  Sistema s;
  s.registro = &registro();
  // Large enough for extended-length paths, beyond MAX_PATH.
  wchar_t exe[32768];
  const DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
  s.eseguibile = fs::path(std::wstring(exe, n));
  s.collegamenti = {cartella_nota(FOLDERID_Programs), cartella_nota(FOLDERID_Desktop)};
  const char* appdata = std::getenv("APPDATA");
  s.cartella_dati = cartella_dati(appdata, cartella_nota(FOLDERID_Profile));
  // These are compared with the program folder, so an executable lying directly in Downloads or on
  // the Desktop never takes that folder with it.
  for (REFKNOWNFOLDERID id :
       {FOLDERID_Profile, FOLDERID_Desktop, FOLDERID_Downloads, FOLDERID_Documents, FOLDERID_ProgramFiles,
        FOLDERID_ProgramFilesX86, FOLDERID_Windows, FOLDERID_LocalAppData, FOLDERID_RoamingAppData, FOLDERID_Programs})
    s.cartelle_utente.push_back(cartella_nota(id));
  s.rimuovi_dopo = rimuovi_dopo;
  return s;
}

}  // namespace desktop::disinstallazione

#endif
