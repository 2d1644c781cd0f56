// Windows: the downloaded setup program started in update mode, detached from this process.
// Compiled only for Windows (the cross compiler checks it on other systems).
#ifdef _WIN32

#include <windows.h>

#include <string>

#include "desktop/aggiornamento_app_sistema.h"

namespace desktop::aggiornamento_app {

Avvio avvia_setup(const std::filesystem::path& setup) {
  // A file name cannot hold a quote on Windows, so quoting it whole is enough.
  std::wstring riga = L"\"" + setup.wstring() + L"\" --aggiorna";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(setup.c_str(), riga.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi))
    return {0, "errore di sistema " + std::to_string(GetLastError())};
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {static_cast<long>(pi.dwProcessId), {}};
}

}  // namespace desktop::aggiornamento_app

#endif
