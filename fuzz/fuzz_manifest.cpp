// The catalogue's outside input: the published manifest, and a downloaded package checked and
// applied to the scratch store. An input that begins as a SQLite file is a package; any other is
// a manifest.
#include <SQLiteCpp/Exception.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/distribuzione.h"
#include "core/errore.h"
#include "fuzz/scratch.h"

namespace {

namespace dist = core::distribuzione;
constexpr std::string_view SQLITE = {"SQLite format 3\0", 16};

// One scratch file for every package input of this process, removed at its end.
struct FilePacchetto {
  std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("brivalto-fuzz-pacchetto-" + std::to_string(getpid()) + ".db");
  ~FilePacchetto() {
    std::error_code ec;
    std::filesystem::remove(p, ec);
    std::filesystem::remove(p.string() + "-journal", ec);
  }
};

const std::filesystem::path& file_pacchetto() {
  static const FilePacchetto f;
  return f.p;
}

void manifest(std::string_view corpo) {
  for (const auto& locale : {std::optional<std::string>(), std::optional<std::string>("20250101T000000")}) {
    try {
      dist::leggi_manifest(corpo, "https://esempio.it/brivalto/catalogo/manifest.json", locale);
    } catch (const core::Errore&) {
    }
  }
}

void pacchetto(std::string_view dati) {
  const auto& p = file_pacchetto();
  std::error_code ec;
  std::filesystem::remove(p.string() + "-journal", ec);
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
  }
  try {
    dist::verifica_pacchetto(p);
    dist::applica(fuzz::store(), p);
  } catch (const core::Errore&) {
  } catch (const SQLite::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view ingresso(reinterpret_cast<const char*>(dati), n);
  if (ingresso.substr(0, SQLITE.size()) == SQLITE)
    pacchetto(ingresso);
  else
    manifest(ingresso);
  return 0;
}
