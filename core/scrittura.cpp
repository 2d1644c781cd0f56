/*
 * Replaces a file in one step, turning each failure of the stream or the rename into an Errore
 * with the system's reason.
 */
#include "core/scrittura.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/db.h"
#include "core/errore.h"

namespace core::scrittura {

namespace fs = std::filesystem;

namespace {

std::string perche(int errore) { return std::error_code(errore, std::generic_category()).message(); }

}  // namespace

void scrivi_atomico(const fs::path& destinazione, std::string_view dati) {
  const std::string nome = destinazione.string();
  std::error_code ec;
  if (fs::is_directory(destinazione, ec)) throw Errore("impossibile scrivere «" + nome + "»: è una cartella");
  // A name of its own: two writers of the same file never share a temporary.
  fs::path tmp = destinazione;
  tmp += ".tmp-" + db::new_id();
  try {
    {
      // Cleared first, so that an older error is not reported as the cause.
      errno = 0;
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      if (!f) throw Errore("impossibile scrivere «" + nome + "»: " + perche(errno ? errno : EACCES));
      f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
      // Closing flushes the buffer, so a full disk may show only here; the test below covers write
      // and close.
      f.close();
      if (!f) throw Errore("impossibile scrivere «" + nome + "»: " + perche(errno ? errno : EIO));
    }
    fs::rename(tmp, destinazione, ec);
    if (ec) throw Errore("impossibile scrivere «" + nome + "»: " + ec.message());
  } catch (...) {
    // A second code: a failed removal must not hide the original error.
    std::error_code ec2;
    fs::remove(tmp, ec2);
    throw;
  }
}

}  // namespace core::scrittura
