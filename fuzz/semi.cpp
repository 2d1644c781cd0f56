// Writes the seed corpora of the fuzz targets, one folder each under the given folder: inputs made
// by the program's own writers, and the reproducers of faults found earlier.
//   fuzz_semi CARTELLA
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/distribuzione.h"
#include "core/gzip.h"
#include "core/sincronia.h"
#include "core/sincronia_applica.h"
#include "core/sincronia_chiave.h"
#include "core/sincronia_file.h"
#include "core/storico.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;

namespace {

void scrivi(const fs::path& cartella, const std::string& nome, const std::string& dati) {
  fs::create_directories(cartella);
  std::ofstream(cartella / nome, std::ios::binary | std::ios::trunc) << dati;
}

std::string annidato(int livelli) { return std::string(livelli, '[') + std::string(livelli, ']'); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: fuzz_semi CARTELLA\n";
    return 2;
  }
  const fs::path out = argv[1];
  namespace s = core::sincronia;
  core::Db& db = fuzz::store();

  // The sync document of the scratch store, plain and compressed; a peer's wishlist row without
  // `tipo`; one row holding 20,000 nested arrays.
  const std::string doc = s::testo_compatto(s::istantanea(db));
  scrivi(out / "fuzz_sincronia", "documento.json", doc);
  scrivi(out / "fuzz_sincronia", "documento.gz", s::comprimi(doc));
  scrivi(out / "fuzz_sincronia", "preferito_senza_tipo.json",
         R"({"formato":1,"tabelle":{"preferiti":[{"id":"w","oggetto_tipo":"carta","oggetto_id":"sv01-001",)"
         R"("created_at":"2025-01-05T00:00:00+00:00","updated_at":"2025-01-05T00:00:00+00:00"}]}})");
  scrivi(out / "fuzz_sincronia", "annidato.json",
         R"({"formato":1,"tabelle":{"possessi":[{"id":"x","note":)" + annidato(20000) + "}]}}");

  // gzip: one member, two, zero padding, trailing bytes, a truncated member.
  const std::string a = core::gzip::comprimi("prima "), b = core::gzip::comprimi("seconda");
  scrivi(out / "fuzz_gzip", "uno.gz", a);
  scrivi(out / "fuzz_gzip", "due.gz", a + b);
  scrivi(out / "fuzz_gzip", "zeri.gz", a + std::string(5, '\0'));
  scrivi(out / "fuzz_gzip", "coda.gz", a + "xyz");
  scrivi(out / "fuzz_gzip", "troncato.gz", a + b.substr(0, 9));

  // Price history: the writer's own file for the scratch store, and names that are refused.
  db.exec(
      "INSERT OR IGNORE INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend) VALUES "
      "('carta', 'sv01-001', 'cardmarket', '2025-01-11', 1.5, 2.0), "
      "('carta', 'sv01-001', 'cardtrader', '2025-01-11', 1.75, NULL)");
  for (const auto& [nome, gz] : core::storico::prepara(db, {.oggi = "2025-01-12"}))
    if (nome != "indice.json") scrivi(out / "fuzz_storico", nome, nome + "\n" + gz);
  scrivi(out / "fuzz_storico", "nome_rifiutato", "a:b.json.gz\n" + core::gzip::comprimi("{}"));
  scrivi(out / "fuzz_storico", "annidato", "sv01.json.gz\n" + core::gzip::comprimi(annidato(20000)));

  // CardTrader orders in the shapes CardTrader answers, and the faults: a negative quantity, an
  // amount that overflows, an answer nested 100,000 levels deep.
  const std::string ordine =
      R"([{"id":8801,"order_as":"buyer","state":"paid","paid_at":"2025-01-12T09:30:00.000Z","seller":{"username":"m"},)"
      R"("order_shipping_method":{"buyer_price":{"cents":490}},"order_items":[{"blueprint_id":258112,"name":"Miraidon",)"
      R"("quantity":2,"buyer_price":{"cents":650},"properties":{"condition":"Near Mint","pokemon_language":"it"}}]}])";
  scrivi(out / "fuzz_cardtrader", "ordine_acquisto.json", ordine);
  scrivi(
      out / "fuzz_cardtrader", "ordine_vendita.json",
      R"({"array":[{"id":7101,"state":"paid","buyer":"b","order_items":[{"product_id":900101,"quantity":1,"price":6.5}]}]})");
  scrivi(out / "fuzz_cardtrader", "quantita_negativa.json",
         R"([{"id":9101,"order_items":[{"blueprint_id":258112,"quantity":-4,"buyer_price":3}]}])");
  scrivi(out / "fuzz_cardtrader", "importo_enorme.json",
         R"([{"id":9102,"order_items":[{"blueprint_id":258112,"quantity":10,"buyer_price":1e308}]}])");
  scrivi(out / "fuzz_cardtrader", "annidato.json", "[{\"id\":1,\"order_items\":" + annidato(100000) + "}]");

  // The catalogue: the export's own manifest and package (of a small store on disk), the package cut
  // short, and manifests that the reader refuses.
  {
    const fs::path lavoro = fs::temp_directory_path() / ("brivalto-semi-" + core::db::new_id());
    fs::create_directories(lavoro);
    {
      core::Db job = core::db::connect((lavoro / "job.db").string());
      job.exec(
          "INSERT INTO serie (id, nome) VALUES ('sv', 'Scarlatto e Violetto');"
          "INSERT INTO espansioni (id, serie_id, nome_en) VALUES ('sv01', 'sv', 'Scarlatto e Violetto');"
          "INSERT INTO carte (id, espansione_id, numero, nome_en, regione) VALUES ('sv01-001', 'sv01', '1', "
          "'Pineco', 'INT');");
    }
    const auto m = core::distribuzione::esporta((lavoro / "job.db").string(), lavoro / "pub");
    const std::string v = m["versione"];
    auto leggi = [](const fs::path& p) {
      std::ifstream f(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(f), {});
    };
    scrivi(out / "fuzz_manifest", "manifest.json", leggi(lavoro / "pub" / "manifest.json"));
    const std::string pacchetto =
        core::gzip::decomprimi(leggi(lavoro / "pub" / ("catalogo-" + v + ".db.gz")), 1u << 30);
    scrivi(out / "fuzz_manifest", "pacchetto.db", pacchetto);
    scrivi(out / "fuzz_manifest", "pacchetto_corto.db", pacchetto.substr(0, pacchetto.size() / 3));
    scrivi(out / "fuzz_manifest", "altro_sito.json",
           R"({"versione":"20990101T000000","schema":1,"url":"https://example.com/p.db.gz","sha256":"00"})");
    scrivi(out / "fuzz_manifest", "schema_enorme.json",
           R"({"versione":"20990101T000000","schema":1e300,"url":"p.db.gz","sha256":"00","dimensione":-5})");
    scrivi(out / "fuzz_manifest", "annidato.json", "{\"versione\":" + annidato(100000) + "}");
    fs::remove_all(lavoro);
  }

  // Numbers and texts.
  scrivi(out / "fuzz_testo", "segno_doppio", "+-5");
  scrivi(out / "fuzz_testo", "numero", "  -1234.5e-3 ");
  scrivi(out / "fuzz_testo", "utf8_non_valido", "Miraidon \xff ex");
  scrivi(out / "fuzz_testo", "codice", s::codice(s::nuova_chiave()));
  scrivi(out / "fuzz_testo", "codice_turco", "\xc4\xb1\xc4\xb1\xc4\xb1\xc4\xb1-AAAA-AAAA-AAAA-AAAA-AAAA-AA");
  std::cout << "semi scritti in " << out.string() << "\n";
  return 0;
}
