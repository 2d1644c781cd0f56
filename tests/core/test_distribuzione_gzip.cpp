// gzip streams against the gzip command and python3's gzip module: formats, bounds, damage.
#include <gtest/gtest.h>

#include <random>

#include "core/gzip.h"
#include "tests/support/supporto.h"

namespace {

using prova::virgolette;

// Text-like bytes with some noise, like the files these streams carry.
std::string casuale(std::size_t n, unsigned seme) {
  std::mt19937 g(seme);
  std::string s;
  while (s.size() < n) {
    s += "carta-" + std::to_string(g() % 100000) + ";" + std::to_string(g() % 1000) + "." + std::to_string(g() % 100) +
         ";";
    s += static_cast<char>(g() & 0xff);
    s += '\n';
  }
  s.resize(n);
  return s;
}

TEST(Gzip, InMemoriaEFileLettiDaGzipEPython) {
  prova::CartellaTemp tmp;
  // Larger than one block, so the streaming loops turn over more than once.
  const std::string dati = casuale(core::gzip::BLOCCO + 12345, 1);
  const auto gz = core::gzip::comprimi(dati);
  EXPECT_TRUE(core::gzip::e_gzip(gz));
  prova::scrivi_file(tmp.file("m.gz"), gz);
  EXPECT_EQ(prova::esegui("gzip -t " + virgolette(tmp.file("m.gz"))).codice, 0);
  EXPECT_EQ(prova::esegui("gzip -dc " + virgolette(tmp.file("m.gz"))).testo, dati);

  prova::scrivi_file(tmp.file("in.bin"), dati);
  EXPECT_EQ(core::gzip::comprimi_file(tmp.file("in.bin"), tmp.file("f.gz")), dati.size());
  EXPECT_FALSE(std::filesystem::exists(tmp.file("f.gz.tmp")));
  EXPECT_EQ(prova::esegui("gzip -t " + virgolette(tmp.file("f.gz"))).codice, 0);
  const auto uguale = prova::python(
      "import gzip,sys\nz,raw=sys.stdin.read().split('\\n')[:2]\n"
      "print(gzip.open(z).read()==open(raw,'rb').read())\n",
      tmp.file("f.gz") + "\n" + tmp.file("in.bin") + "\n");
  EXPECT_EQ(uguale.testo, "True\n");

  // And back: a stream made by gzip -9, decompressed here.
  ASSERT_EQ(prova::esegui("gzip -9 -c " + virgolette(tmp.file("in.bin")) + " > " + virgolette(tmp.file("g.gz"))).codice,
            0);
  EXPECT_EQ(core::gzip::decomprimi_file(tmp.file("g.gz"), tmp.file("out.bin"), dati.size()), dati.size());
  EXPECT_EQ(prova::leggi_file(tmp.file("out.bin")), dati);
  EXPECT_EQ(core::gzip::decomprimi(prova::leggi_file(tmp.file("g.gz")), dati.size()), dati);
}

TEST(Gzip, MembriConcatenatiEVuoto) {
  const auto a = core::gzip::comprimi("prima ");
  const auto b = core::gzip::comprimi("seconda");
  EXPECT_EQ(core::gzip::decomprimi(a + b, 100), "prima seconda");
  EXPECT_EQ(core::gzip::decomprimi(core::gzip::comprimi(""), 0), "");
}

TEST(Gzip, LimiteDanniETroncature) {
  prova::CartellaTemp tmp;
  const std::string dati(5 * 1048576, 'x');  // compresses to a few kilobytes
  const auto gz = core::gzip::comprimi(dati);
  EXPECT_EQ(core::gzip::decomprimi(gz, dati.size()).size(), dati.size());
  EXPECT_THROW(core::gzip::decomprimi(gz, dati.size() - 1), core::Errore);

  // A bomb bounded on disk too: the output file is not left behind.
  prova::scrivi_file(tmp.file("b.gz"), gz);
  EXPECT_THROW(core::gzip::decomprimi_file(tmp.file("b.gz"), tmp.file("b.out"), 1048576), core::Errore);
  EXPECT_FALSE(std::filesystem::exists(tmp.file("b.out")));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("b.out.tmp")));

  struct Caso {
    const char* nome;
    std::string bytes;
  };
  // Damage is tried on varied bytes: in a run of one letter a flipped bit can decode the same.
  const auto vario = core::gzip::comprimi(casuale(200000, 2));
  std::string corrotto = vario;
  corrotto[corrotto.size() / 2] = static_cast<char>(corrotto[corrotto.size() / 2] ^ 0x55);
  std::string crc = vario;
  crc[crc.size() - 6] = static_cast<char>(crc[crc.size() - 6] ^ 1);  // the trailer's CRC-32
  const Caso casi[] = {
      {"troncato", vario.substr(0, vario.size() / 2)},
      {"senza trailer", vario.substr(0, vario.size() - 4)},
      {"corrotto", corrotto},
      {"crc", crc},
      {"non gzip", "<html>proxy</html>"},
      {"vuoto", ""},
      {"coda estranea", vario + "spazzatura"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_THROW(core::gzip::decomprimi(c.bytes, 1ull << 30), core::Errore);
    prova::scrivi_file(tmp.file("c.gz"), c.bytes);
    EXPECT_THROW(core::gzip::decomprimi_file(tmp.file("c.gz"), tmp.file("c.out"), 1ull << 30), core::Errore);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("c.out")));
  }
}

}  // namespace
