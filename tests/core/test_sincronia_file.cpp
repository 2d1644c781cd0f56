// The sync file's gzip layer read as python3's gzip.decompress reads it: every member in turn,
// zero padding allowed, any other trailing byte a damaged file; and the drawer's download bound
// and version checks against the local fake drawer.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/errore.h"
#include "core/gzip.h"
#include "core/json_limite.h"
#include "core/sincronia_cassetto.h"
#include "core/sincronia_file.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::sincronia;

std::string esadecimale(const std::string& s) {
  static const char* h = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}

TEST(SincroniaFile, DecomprimeComePython) {
  const std::string a = comprimi(R"({"formato":1,)"), b = comprimi(R"("tabelle":{}})");
  struct Caso {
    const char* nome;
    std::string gz;
  };
  const std::vector<Caso> casi = {
      {"un membro", a},
      {"due membri", a + b},
      {"zeri dopo", a + b + std::string(7, '\0')},
      {"zeri tra i membri", a + std::string(3, '\0') + b},
      {"byte estranei dopo", a + b + "xyz"},
      {"un byte estraneo", a + "\x1f"},
      {"membro troncato dopo", a + b.substr(0, b.size() / 2)},
      {"intestazione sola dopo", a + b.substr(0, 10)},
      {"troncato", a.substr(0, a.size() - 3)},
      {"vuoto", ""},
      {"non gzip", "BRS1"},
  };
  for (const auto& c : casi) {
    const auto py = prova::python(
        "import gzip, sys\n"
        "try:\n"
        "    sys.stdout.write(gzip.decompress(bytes.fromhex(sys.stdin.read())).hex())\n"
        "except Exception:\n"
        "    sys.stdout.write('errore')\n",
        esadecimale(c.gz));
    ASSERT_EQ(py.codice, 0) << c.nome;
    std::string nostro;
    try {
      nostro = esadecimale(decomprimi(c.gz));
    } catch (const core::Errore& e) {
      EXPECT_STREQ(e.what(), MSG_FILE_DANNEGGIATO) << c.nome;
      nostro = "errore";
    }
    // An empty body is no document for either reader: Python gives b"", a file nothing.
    if (c.gz.empty()) {
      EXPECT_EQ(py.testo, "") << c.nome;
      EXPECT_EQ(nostro, "errore") << c.nome;
      continue;
    }
    EXPECT_EQ(nostro, py.testo) << c.nome;
  }
}

TEST(JsonLimite, SoloLeParentesiFuoriDaiTestiContano) {
  const auto annidato = [](int n, const char* a = "[", const char* c = "]") {
    std::string s;
    for (int i = 0; i < n; ++i) s += a;
    for (int i = 0; i < n; ++i) s += c;
    return s;
  };
  struct Caso {
    std::string testo;
    bool troppo;
  };
  const std::vector<Caso> casi = {
      {annidato(64), false},
      {annidato(65), true},
      {annidato(65, "{\"a\":", "}"), true},
      {annidato(64, "{\"a\":[", "]}").substr(0, 10), false},
      {"[\"" + std::string(200, '[') + "\"]", false},      // inside a text
      {"[\"\\\"" + std::string(200, '[') + "\"]", false},  // after an escaped quote, still inside
      {std::string(20000, ']') + annidato(10), false},
      {"", false},
  };
  for (const auto& c : casi) EXPECT_EQ(core::json_limite::troppo_profondo(c.testo), c.troppo) << c.testo.substr(0, 40);
}

TEST(SincroniaFile, UnaCompressioneDueFini) {
  // One stream fed in pieces and ended two ways: two whole gzip streams at level 9, as gzip reads them.
  std::string testo;
  for (int i = 0; i < 40000; ++i) testo += "{\"id\":\"riga " + std::to_string(i * 7919 % 100003) + "\"},";
  Compressore c;
  for (std::size_t i = 0; i < testo.size(); i += 65000) c.aggiungi(std::string_view(testo).substr(i, 65000));
  auto [comune, altro] = c.biforca();
  const std::string a = comune + c.fine("]"), b = comune + altro.fine(",\"cassetto\":\"x\"]");
  EXPECT_EQ(decomprimi(a), testo + "]");
  EXPECT_EQ(decomprimi(b), testo + ",\"cassetto\":\"x\"]");
  EXPECT_EQ(a, comprimi(testo + "]"));
  for (const auto* gz : {&a, &b}) {
    const auto u =
        prova::python("import gzip, sys\nsys.stdout.write(gzip.decompress(sys.stdin.buffer.read()).decode())\n", *gz);
    ASSERT_EQ(u.codice, 0);
    EXPECT_EQ(u.testo.substr(0, testo.size()), testo);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[8]), 2u) << "level 9 says so in the header";
  }
}

TEST(SincroniaFile, IlLimiteValePerTuttiIMembri) {
  const std::string mezzo = comprimi(std::string(600, 'a'));
  EXPECT_EQ(decomprimi(mezzo + mezzo, 1200).size(), 1200u);
  // A sound stream that is only too large is named so, not damaged: on its own and inside a sync file.
  try {
    decomprimi(mezzo + mezzo, 1199);
    ADD_FAILURE() << "accettato";
  } catch (const core::Errore& e) {
    EXPECT_STREQ(e.what(), MSG_FILE_TROPPO_GRANDE);
  }
  const ChiaveCifra k = deriva(nuova_chiave()).cifra;
  const std::string grande = cifra_compresso(k, comprimi(std::string(MASSIMO_DECOMPRESSO + 1, ' ')));
  try {
    decifra_testo(k, grande);
    ADD_FAILURE() << "accettato";
  } catch (const core::Errore& e) {
    EXPECT_STREQ(e.what(), MSG_FILE_TROPPO_GRANDE);
  }
}

// A drawer on this machine whose download answers with the given version header and a body
// of `byte` bytes, streamed in blocks so the server holds none of it. The server's threads read
// what the test sets and write what it reads: each under the lock.
struct CassettoFinto {
  std::mutex m;
  std::string versione_ = "3";
  std::size_t byte_ = 100;
  std::size_t inviati_ = 0;
  prova::ServerLocale s;  // last: stopped before the members its handler uses go
  CassettoFinto() {
    s.server().Get("/sync", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> l(m);
      res.set_header("X-Versione", versione_);
      res.set_content_provider(byte_, "application/octet-stream", [this](size_t da, size_t n, httplib::DataSink& sink) {
        static const std::string blocco(1 << 20, 'x');
        const size_t k = std::min(n, blocco.size());
        {
          std::lock_guard<std::mutex> l(m);
          inviati_ = da + k;
        }
        return sink.write(blocco.data(), k);
      });
    });
    s.avvia();
  }
  void versione(std::string v) {
    std::lock_guard<std::mutex> l(m);
    versione_ = std::move(v);
  }
  void byte(std::size_t n) {
    std::lock_guard<std::mutex> l(m);
    byte_ = n;
  }
  std::size_t inviati() {
    std::lock_guard<std::mutex> l(m);
    return inviati_;
  }
  std::string url() const { return s.indirizzo() + "/sync"; }
};

std::string messaggio_scarica(CassettoFinto& c) {
  try {
    const auto f = scarica(c.url(), deriva(nuova_chiave()));
    return "versione " + std::to_string(f.versione) + ", " + std::to_string(f.file ? f.file->size() : 0) + " byte";
  } catch (const core::Errore& e) {
    return e.what();
  }
}

TEST(SincroniaCassetto, VersioneSoloInteraPositivaESana) {
  CassettoFinto c;
  struct Caso {
    const char* versione;
    std::string atteso;
  };
  const std::string no = MSG_VERSIONE;
  const std::vector<Caso> casi = {
      {"3", "versione 3, 100 byte"},
      {"9007199254740992", "versione 9007199254740992, 100 byte"},
      {"9007199254740993", no},
      {"9223372036854775807", no},
      {"0", no},
      {"-4", no},
      {"tre", no},
      {"", no},
  };
  for (const auto& k : casi) {
    c.versione(k.versione);
    EXPECT_EQ(messaggio_scarica(c), k.atteso) << k.versione;
  }
}

TEST(SincroniaCassetto, UnFileOltreIlLimiteSiFermaMentreArriva) {
  CassettoFinto c;
  c.byte(4 * MASSIMO_FILE_CASSETTO);
  EXPECT_EQ(messaggio_scarica(c), MSG_TROPPO_GRANDE);
  EXPECT_LT(c.inviati(), MASSIMO_FILE_CASSETTO + (64u << 20));  // stopped near the bound, not at the end
}

}  // namespace
