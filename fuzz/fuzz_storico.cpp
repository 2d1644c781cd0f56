// The price-history reader on a cached file: name rule, gzip, parse, the series of an object.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/errore.h"
#include "core/storico.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  namespace st = core::storico;
  static const std::filesystem::path cartella = [] {
    auto p = std::filesystem::temp_directory_path() / ("brivalto-fuzz-storico-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  // The first line names the file (and so tests the name rule); the rest is the file.
  std::string_view ingresso(reinterpret_cast<const char*>(dati), n);
  const auto a_capo = ingresso.find('\n');
  std::string nome = a_capo == std::string_view::npos ? "sv01.json.gz" : std::string(ingresso.substr(0, a_capo));
  const std::string_view corpo = a_capo == std::string_view::npos ? ingresso : ingresso.substr(a_capo + 1);
  if (!st::nome_storico_sicuro(nome)) nome = "sv01.json.gz";
  st::nome_file(std::string(ingresso.substr(0, std::min<size_t>(n, 40))));
  {
    std::ofstream f(cartella / nome, std::ios::binary | std::ios::trunc);
    f.write(corpo.data(), static_cast<std::streamsize>(corpo.size()));
  }
  try {
    // A fresh cache file is read without asking the network (port 9 answers nothing anyway).
    for (const char* tipo : {"carta", "prodotto"})
      st::remoto_da_file(nome, tipo, "sv01-001",
                         {.base_url = "http://127.0.0.1:9/cat", .cache = cartella, .timeout = 1});
  } catch (const core::Errore&) {
  }
  std::error_code ec;
  std::filesystem::remove(cartella / nome, ec);
  return 0;
}
