#pragma once
// A local price-history server for the detail dialog: files written by python3's gzip and json in
// a folder and served under /storico/ on 127.0.0.1, or a fixed answer (a 404, an HTML page, a
// slow reply) in place of every file.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/storico.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace prova {

// Writes `nome` (such as "sv01.json.gz") in `cartella`: `documento` is the JSON of the file's
// "carta" and "prodotto" mappings ({"carta": {"sv01-081": {"cm": [["2025-01-01", 1.5]]}}}).
inline void scrivi_storico(const std::filesystem::path& cartella, const std::string& nome,
                           const std::string& documento) {
  const std::string script = R"(import gzip, json, sys
dati = json.loads(sys.stdin.read())
doc = {"v": 1, "espansione": sys.argv[2][:-len(".json.gz")], "aggiornato": "2025-01-11T06:00:00Z",
       "carta": dati.get("carta", {}), "prodotto": dati.get("prodotto", {})}
with open(sys.argv[1], "wb") as f:
    f.write(gzip.compress(json.dumps(doc, separators=(",", ":")).encode("ascii"), 9))
)";
  const CartellaTemp tmp;
  const std::string percorso = (cartella / nome).string();
  scrivi_file(tmp.file("scrivi.py"), script);
  const auto u =
      esegui(PYTHON3 + " " + virgolette(tmp.file("scrivi.py")) + " " + virgolette(percorso) + " " + virgolette(nome),
             documento);
  if (u.codice != 0) throw std::runtime_error("storico non scritto: " + nome);
}

// `n` daily Cardmarket points ending the day before `ultimo_escluso`, as a JSON list; the value of
// the point i (0 the oldest) is primo + i * passo.
inline std::string punti_giornalieri(int n, const std::string& ultimo_escluso, double primo, double passo) {
  const auto fine = std::chrono::sys_days(
      std::chrono::year_month_day(std::chrono::year(std::stoi(ultimo_escluso.substr(0, 4))),
                                  std::chrono::month(static_cast<unsigned>(std::stoi(ultimo_escluso.substr(5, 2)))),
                                  std::chrono::day(static_cast<unsigned>(std::stoi(ultimo_escluso.substr(8, 2))))));
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    const std::chrono::year_month_day g(fine - std::chrono::days(n - i));
    char data[16];
    std::snprintf(data, sizeof data, "%04d-%02u-%02u", static_cast<int>(g.year()), static_cast<unsigned>(g.month()),
                  static_cast<unsigned>(g.day()));
    char valore[32];
    std::snprintf(valore, sizeof valore, "%.2f", primo + i * passo);
    out += std::string(i ? "," : "") + "[\"" + data + "\"," + valore + "]";
  }
  return out + "]";
}

class StoricoLocale {
 public:
  enum class Modo { file, manca, html };

  explicit StoricoLocale(Modo modo = Modo::file, int ritardo_ms = 0) {
    const auto cartella = cartella_.percorso();
    server_.server().Get("/storico/(.+)", [cartella, modo, ritardo_ms](const httplib::Request& q,
                                                                       httplib::Response& r) {
      if (ritardo_ms) std::this_thread::sleep_for(std::chrono::milliseconds(ritardo_ms));
      const std::string nome = q.matches[1];
      const auto file = cartella / nome;
      if (modo == Modo::html) {
        r.set_content("<!doctype html><html><body>Manutenzione</body></html>", "text/html");
      } else if (modo == Modo::manca || !core::storico::nome_storico_sicuro(nome) || !std::filesystem::exists(file)) {
        r.status = 404;
      } else {
        r.set_content(leggi_file(file), "application/gzip");
      }
    });
    server_.avvia();
  }

  const std::filesystem::path& cartella() const { return cartella_.percorso(); }
  // Reading options toward this server with a cache of their own.
  core::storico::OpzioniLettura opzioni() const {
    return {.base_url = server_.indirizzo(), .cache = cache_.percorso(), .timeout = 10};
  }

 private:
  CartellaTemp cartella_, cache_;
  ServerLocale server_;  // last: stopped before the folders go
};

}  // namespace prova
