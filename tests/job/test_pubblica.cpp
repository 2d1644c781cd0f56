// Publishing over FTPS against a real vsftpd (TLS on login and data), with the server's folder
// checked on disk and through the curl command; and the starting store downloaded from the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/distribuzione.h"
#include "core/gzip.h"
#include "core/log.h"
#include "job/pubblica.h"
#include "tests/core/test_distribuzione_sito.h"
#include "tests/peers/server_ftps.h"
#include "tests/peers/sito.h"
#include "tests/support/supporto.h"

namespace {

namespace fs = std::filesystem;
namespace pub = core::pubblica;

// GTEST_SKIP returns from the function it is written in, so this has to be a macro expanded
// directly in the test body; inside a helper function only the helper would return. It comes
// before any ServerFtps is built, so nothing is started where vsftpd cannot run.
#define SERVE_VSFTPD \
  if (!prova::ServerFtps::disponibile()) GTEST_SKIP() << "vsftpd needs root and the ftp user"

// The braces fill pub::Ftp by position: host, user, password, CA file. Each call gives a fresh
// value, so a test can alter one field, such as the password, without touching the server.
pub::Ftp ftp_di(const prova::ServerFtps& s) { return {s.host(), s.utente(), s.password(), s.ca_file()}; }

// A local folder as `esporta` leaves it: a package and its manifest (only `file` and `versione`
// matter to the upload).
struct Pacchetto {
  prova::CartellaTemp cartella;
  std::string versione, file, manifest, dati;
  explicit Pacchetto(const std::string& v) : versione(v), file("catalogo-" + v + ".db.gz") {
    // The version makes the bytes of each package differ, so a mix-up shows in a comparison. The
    // 100000 equal characters compress to very little, which is why the log line checked below
    // reads "(0.0 MB)".
    dati = core::gzip::comprimi("pacchetto " + v + std::string(100000, 'x'));
    manifest = R"({"versione": ")" + v + R"(", "file": ")" + file + R"(", "url": ")" + file + "\"}";
    prova::scrivi_file(cartella.percorso() / file, dati);
    prova::scrivi_file(cartella.percorso() / "manifest.json", manifest);
  }
};

// directory_iterator gives no fixed order, so the names are sorted to compare with a literal list.
// Dotfiles and subfolders are included, and a missing folder throws.
std::vector<std::string> nomi_in(const fs::path& cartella) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(cartella)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Pads to two digits, so 3 gives 20261201T030003 and alphabetical order is also age order. The
// number must have at most two digits: 2 - n.size() is unsigned and would wrap around with three.
std::string versione(int i) {
  std::string n = std::to_string(i);
  return "20261201T0300" + std::string(2 - n.size(), '0') + n;
}

TEST(Pubblica, PrimaPubblicazioneConHtaccess) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  Pacchetto p(versione(1));
  // The capture has to exist before the upload, since the line it is searched for at the end is
  // written during it.
  core::log::Cattura log;
  pub::carica(p.cartella.percorso(), ftp_di(s), "/brivalto/catalogo");

  // radice() is the local folder the server shows as "/", so the remote /brivalto/catalogo is this
  // path on disk.
  const auto remota = s.radice() / "brivalto/catalogo";
  // The list is exact, so a leftover .part file would fail it too. In byte order '-' comes before
  // '.', which puts the versioned copy ahead of manifest.json.
  EXPECT_EQ(nomi_in(remota),
            (std::vector<std::string>{".htaccess", p.file, "manifest-" + p.versione + ".json", "manifest.json"}));
  EXPECT_EQ(prova::leggi_file(remota / p.file), p.dati);
  EXPECT_EQ(prova::leggi_file(remota / "manifest.json"), p.manifest);
  EXPECT_EQ(prova::leggi_file(remota / ("manifest-" + p.versione + ".json")), p.manifest);
  // .htaccess byte for byte, as a client reads it over FTPS, and as written locally.
  const auto letto = s.curl("/brivalto/catalogo/.htaccess");
  EXPECT_EQ(letto.codice, 0);
  EXPECT_EQ(letto.testo, pub::HTACCESS);
  EXPECT_EQ(prova::leggi_file(p.cartella.percorso() / ".htaccess"), pub::HTACCESS);
  const std::string h = pub::HTACCESS;
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 16);
  EXPECT_EQ(h.substr(0, h.find('\n')), "# Brivalto: catalogo");
  // The line breaks at both ends of the searched text pin the whole line with its indentation, so
  // a longer or commented-out directive would not match.
  EXPECT_NE(h.find("\n  Header set Access-Control-Allow-Origin \"*\"\n"), std::string::npos);
  EXPECT_NE(h.find("\n  SetEnvIfNoCase Request_URI \\.gz$ no-gzip dont-vary\n"), std::string::npos);

  // The package went up under its temporary name first, the manifest after it.
  const auto caricati = s.caricati();
  // An ASSERT, because the indexes below would read past the end of a shorter list. With the
  // manifest sent after the package, a client that reads the new manifest finds the file it names
  // already there.
  ASSERT_GE(caricati.size(), 3u);
  EXPECT_EQ(caricati[0], "/brivalto/catalogo/" + p.file + ".part");
  EXPECT_EQ(caricati[2], "/brivalto/catalogo/manifest.json.part");
  bool pubblicato = false;
  for (const auto& t : log.testi()) pubblicato |= t == "INFO pubblica: pubblicato " + p.file + " (0.0 MB)";
  EXPECT_TRUE(pubblicato);
}

TEST(Pubblica, RitenzioneSetteEPacchettoVivoInPausa) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  const auto remota = s.radice() / "brivalto/catalogo";
  // Both helpers read the folder again at each call, so they show the state after the latest
  // upload. rfind(prefix, 0) == 0 is a starts-with test, and "manifest-" with its dash leaves out
  // manifest.json.
  auto pacchetti_sul_server = [&] {
    std::vector<std::string> r;
    for (const auto& n : nomi_in(remota))
      if (n.rfind("catalogo-", 0) == 0) r.push_back(n);
    return r;
  };
  auto copie_sul_server = [&] {
    std::vector<std::string> r;
    for (const auto& n : nomi_in(remota))
      if (n.rfind("manifest-", 0) == 0) r.push_back(n);
    return r;
  };

  // Nine active nights: the two oldest packages and their manifest copies go.
  for (int i = 1; i <= 9; ++i) {
    // Each night has its own local folder with a single package, so the choice of what to delete
    // can only come from what is already on the server.
    Pacchetto p(versione(i));
    pub::carica(p.cartella.percorso(), ftp_di(s), "/brivalto/catalogo");
  }
  std::vector<std::string> attesi, copie;
  // Nine uploads with seven kept leave versions 3 to 9.
  for (int i = 3; i <= 9; ++i) {
    attesi.push_back("catalogo-" + versione(i) + ".db.gz");
    copie.push_back("manifest-" + versione(i) + ".json");
  }
  EXPECT_EQ(pacchetti_sul_server(), attesi);
  EXPECT_EQ(copie_sul_server(), copie);
  // Kept as a snapshot, to prove later that the paused nights did not change a byte of the live
  // manifest.
  const std::string vivo = prova::leggi_file(remota / "manifest.json");
  EXPECT_NE(vivo.find(versione(9)), std::string::npos);

  // Eight paused nights: each package and its copy go up, manifest.json stays, and the package it
  // names survives although it is no longer among the seven newest.
  for (int i = 10; i <= 17; ++i) {
    Pacchetto p(versione(i));
    // The last argument, false, marks a paused night: the package and its versioned manifest go
    // up, but manifest.json is not replaced.
    pub::carica(p.cartella.percorso(), ftp_di(s), "/brivalto/catalogo", false);
    EXPECT_EQ(prova::leggi_file(remota / ("manifest-" + p.versione + ".json")), p.manifest);
  }
  EXPECT_EQ(prova::leggi_file(remota / "manifest.json"), vivo);
  // After version 17 the seven newest are 11 to 17. Version 9 is kept as an eighth because the
  // live manifest names it, while 10 goes although it is newer than 9.
  attesi = {"catalogo-" + versione(9) + ".db.gz"};
  for (int i = 11; i <= 17; ++i) attesi.push_back("catalogo-" + versione(i) + ".db.gz");
  EXPECT_EQ(pacchetti_sul_server(), attesi);
  // A manifest copy shares the fate of its package: 9 stays with the live one, 10 goes with the
  // deleted one.
  EXPECT_TRUE(fs::exists(remota / ("manifest-" + versione(9) + ".json")));
  EXPECT_FALSE(fs::exists(remota / ("manifest-" + versione(10) + ".json")));
  // What the live manifest names can still be downloaded.
  EXPECT_EQ(s.curl("/brivalto/catalogo/catalogo-" + versione(9) + ".db.gz").codice, 0);
}

TEST(Pubblica, CartellaWww) {
  SERVE_VSFTPD;
  struct Caso {
    const char* nome;
    const char* ftp_dir;
    const char* su_disco;
  };
  const Caso casi[] = {
      {"listed at the root: entered", "/www.sito.it/brivalto/catalogo", "www.sito.it/brivalto/catalogo"},
      {"not listed: dropped", "/www.altro.it/brivalto/catalogo", "brivalto/catalogo"},
      {"a www part that is not the first stays", "/brivalto/www.x/catalogo", "brivalto/www.x/catalogo"},
  };
  for (const auto& caso : casi) {
    // A new server for each case, so a file found on disk cannot come from the case before.
    prova::ServerFtps s({.cartelle = {"brivalto", "www.sito.it"}});
    Pacchetto p(versione(1));
    pub::carica(p.cartella.percorso(), ftp_di(s), caso.ftp_dir);
    EXPECT_TRUE(fs::exists(s.radice() / caso.su_disco / p.file)) << caso.nome;
    EXPECT_TRUE(fs::exists(s.radice() / caso.su_disco / "manifest.json")) << caso.nome;
  }
}

TEST(Pubblica, IncrementaleSoloCambiatiEdEliminati) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  const auto remota = s.radice() / "brivalto/catalogo/storico";
  core::log::Cattura log;
  // The index is placed first on purpose: the upload has to move it to the end, so that it never
  // names files that are not there yet.
  const pub::File prima = {
      {"indice.json", R"({"file": ["a.json.gz", "b.json.gz"]})"},
      {"a.json.gz", core::gzip::comprimi("a")},
      {"b.json.gz", core::gzip::comprimi("b")},
      {"loghi/sv1.webp", "RIFF....WEBP"},
  };
  // First night: no hash.json, everything goes up, indice.json last, hash.json after it.
  EXPECT_EQ(pub::carica(prima, ftp_di(s), "/brivalto/catalogo/storico"), 4);
  for (const auto& [nome, dati] : prima) EXPECT_EQ(prova::leggi_file(remota / nome), dati) << nome;
  auto caricati = s.caricati();
  // Four files plus hash.json make five uploads, while the returned count of 4 leaves hash.json
  // out. hash.json is also sent under its final name, with no .part step.
  ASSERT_EQ(caricati.size(), 5u);
  EXPECT_EQ(caricati[3], "/brivalto/catalogo/storico/indice.json.part");
  EXPECT_EQ(caricati[4], "/brivalto/catalogo/storico/hash.json");
  // hash.json is Python's json.dumps of the mapping, SHA-1 of each file's bytes.
  const auto verifica = prova::python(
      "import sys, json, hashlib, os\n"
      "d = sys.stdin.read().strip()\n"
      "testo = open(os.path.join(d, 'hash.json'), 'rb').read().decode()\n"
      "nomi = ['indice.json', 'a.json.gz', 'b.json.gz', 'loghi/sv1.webp']\n"
      "atteso = json.dumps({n: hashlib.sha1(open(os.path.join(d, n), 'rb').read()).hexdigest() for n in nomi})\n"
      "print('uguale' if testo == atteso else 'diverso: ' + testo)\n",
      remota.string());
  // The script gets the folder on stdin and prints the text it found when it differs. Python
  // dictionaries keep insertion order, so equality also fixes the order of the keys: that of
  // `prima`, with the index first, and not the upload order.
  EXPECT_EQ(verifica.testo, "uguale\n");

  // Second night: a changed, b removed, the index and the logo unchanged.
  const pub::File dopo = {
      {"indice.json", R"({"file": ["a.json.gz", "b.json.gz"]})"},
      {"a.json.gz", core::gzip::comprimi("a2")},
      {"loghi/sv1.webp", "RIFF....WEBP"},
  };
  // The server's list keeps growing, so the first night's five entries are skipped to see only the
  // second night's.
  const auto gia = caricati.size();
  EXPECT_EQ(pub::carica(dopo, ftp_di(s), "/brivalto/catalogo/storico"), 1);
  caricati = s.caricati();
  // Unchanged files are not sent, the index included, and the removal of b shows up here only as a
  // new hash.json.
  EXPECT_EQ(
      std::vector<std::string>(caricati.begin() + static_cast<long>(gia), caricati.end()),
      (std::vector<std::string>{"/brivalto/catalogo/storico/a.json.gz.part", "/brivalto/catalogo/storico/hash.json"}));
  // Compressing "a2" again must give the same bytes, so this comparison, like the skipping of
  // unchanged files, relies on comprimi being deterministic.
  EXPECT_EQ(prova::leggi_file(remota / "a.json.gz"), core::gzip::comprimi("a2"));
  EXPECT_FALSE(fs::exists(remota / "b.json.gz"));
  EXPECT_FALSE(fs::exists(remota / "a.json.gz.part"));
  const auto hash = nlohmann::json::parse(prova::leggi_file(remota / "hash.json"));
  EXPECT_EQ(hash.size(), 3u);
  EXPECT_FALSE(hash.contains("b.json.gz"));
  bool riga = false;
  // The 3 is the number of files in `dopo`; the deleted b is not counted.
  for (const auto& t : log.testi()) riga |= t == "INFO abbinamenti: storico: 1 file caricati su 3";
  EXPECT_TRUE(riga);

  // An unreadable hash.json: everything goes up again.
  prova::scrivi_file(remota / "hash.json", "{non json");
  // With no readable digests to compare, all three files count as changed even though the server
  // has the same bytes, and the bad file does not raise an error.
  EXPECT_EQ(pub::carica(dopo, ftp_di(s), "/brivalto/catalogo/storico"), 3);
}

TEST(Pubblica, NomiNonSicuriSaltati) {
  SERVE_VSFTPD;
  prova::ServerFtps s({.cartelle = {"brivalto", "brivalto/pannello"}});
  const auto remota = s.radice() / "brivalto/pannello";
  // Another tree's file that a forged hash.json points at, and one of ours that is gone.
  prova::scrivi_file(s.radice() / "brivalto/fuori.txt", "non toccare");
  // The one listed name that is acceptable and absent from tonight's files, so it is the one that
  // must be deleted.
  prova::scrivi_file(remota / "vecchio.json", "x");
  // In the raw string \r\n are JSON escapes, which become a real line break once parsed. FTP
  // commands end with CRLF, so sending that name as it is would start a second command, DELE
  // fuori.txt.
  prova::scrivi_file(
      remota / "hash.json",
      R"({"../fuori.txt": "0", "a\r\nDELE fuori.txt": "0", "/brivalto/fuori.txt": "0", "vecchio.json": "0"})");
  // The test wrote these files as root; the server's ftp user must own the folder to delete and
  // replace what is in it.
  ASSERT_EQ(prova::esegui("chown -R ftp " + prova::virgolette(remota.string())).codice, 0);
  core::log::Cattura log;
  // Only buono.json passes: the others climb out of the folder, contain a line break or contain a
  // space. They are skipped without stopping the upload, hence the count of 1.
  const pub::File file = {{"buono.json", "1"}, {"../evaso.json", "2"}, {"a\nb.json", "3"}, {"spazio x.json", "4"}};
  EXPECT_EQ(pub::carica(file, ftp_di(s), "/brivalto/pannello"), 1);
  EXPECT_EQ(prova::leggi_file(s.radice() / "brivalto/fuori.txt"), "non toccare");
  EXPECT_FALSE(fs::exists(remota / "vecchio.json"));
  EXPECT_FALSE(fs::exists(s.radice() / "brivalto/evaso.json"));
  EXPECT_EQ(nomi_in(remota), (std::vector<std::string>{"buono.json", "hash.json"}));
  std::size_t avvisi = 0;
  for (const auto& r : log.righe()) {
    if (r.livello != core::log::Livello::warning) continue;
    ++avvisi;
    // The warnings concern names with line breaks in them, and a raw break would split one warning
    // over several log lines.
    EXPECT_EQ(r.testo.find_first_of("\r\n"), std::string::npos) << r.testo;
  }
  // Three names refused from hash.json and three from the files to upload, one warning each.
  EXPECT_EQ(avvisi, 6u);

  struct Caso {
    const char* nome;
    bool sicuro;
  };
  // Subfolders, a leading dot and a plus sign are accepted. Empty parts, "." and ".." parts,
  // spaces, control characters and non-ASCII letters are not. "a..b" is refused too, although its
  // two dots are not a path part of their own.
  const Caso casi[] = {{"a.json", true},    {"storico/a.json.gz", true},
                       {".htaccess", true}, {"sv3.5+plus.webp", true},
                       {"../a", false},     {"a/../b", false},
                       {"/a", false},       {"a/", false},
                       {"a//b", false},     {"./a", false},
                       {"a b", false},      {"a\rb", false},
                       {"", false},         {"è.json", false},
                       {"a..b", false}};
  for (const auto& c : casi) EXPECT_EQ(pub::nome_sicuro(c.nome), c.sicuro) << c.nome;
}

TEST(Pubblica, PasswordSbagliataESenzaTls) {
  SERVE_VSFTPD;
  Pacchetto p(versione(1));
  {
    prova::ServerFtps s;
    auto ftp = ftp_di(s);
    // Host, user and CA file stay right, so the password is the only possible reason for the
    // refusal.
    ftp.password = "Segreto-Errato-4242";
    core::log::Cattura log;
    try {
      pub::carica(p.cartella.percorso(), ftp, "/brivalto/catalogo");
      FAIL() << "login accepted";
    } catch (const core::http::ErroreRete& e) {
      // The login's own refusal, never the password.
      EXPECT_EQ(std::string(e.what()), "accesso FTP rifiutato per l'utente «anonymous» su " + s.host() +
                                           ": 530 utente o password non accettati dal server");
    }
    // The overload that takes files in memory must fail in the same way; the log check below then
    // covers both attempts.
    EXPECT_THROW(pub::carica(pub::File{{"a", "b"}}, ftp, "/brivalto/catalogo"), core::http::ErroreRete);
    for (const auto& t : log.testi()) EXPECT_EQ(t.find("Segreto-Errato-4242"), std::string::npos) << t;
    // The login fails before anything is created, so not even the catalogo folder appears.
    EXPECT_TRUE(fs::is_empty(s.radice() / "brivalto"));
  }
  {
    // The same correct account against a server without TLS: the upload must give up instead of
    // falling back to plain FTP.
    prova::ServerFtps s({.tls = false});
    try {
      pub::carica(p.cartella.percorso(), ftp_di(s), "/brivalto/catalogo");
      FAIL() << "plain FTP accepted";
    } catch (const core::http::ErroreRete& e) {
      EXPECT_EQ(e.tipo(), core::http::ErroreRete::Tipo::tls) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(s.radice() / "brivalto"));
    // vsftpd logs accepted and refused logins alike with the word LOGIN, so its absence shows that
    // the client stopped before offering the password.
    EXPECT_EQ(s.registro().find("LOGIN"), std::string::npos);
  }
}

TEST(Pubblica, CartellaRemotaESalvaLocale) {
  struct Caso {
    const char* ftp_dir;
    const char* attesa;
  };
  // The last part of the path is replaced by privato/abbinamenti. A closing slash is ignored, and
  // an opening one is kept only if it was there.
  const Caso casi[] = {{"/brivalto/catalogo", "/brivalto/privato/abbinamenti"},
                       {"/brivalto/catalogo/", "/brivalto/privato/abbinamenti"},
                       {"/www.sito.it/brivalto/catalogo", "/www.sito.it/brivalto/privato/abbinamenti"},
                       {"brivalto/catalogo", "brivalto/privato/abbinamenti"},
                       {"/catalogo", "/privato/abbinamenti"},
                       {"catalogo", "privato/abbinamenti"}};
  for (const auto& c : casi) EXPECT_EQ(pub::cartella_remota(c.ftp_dir), c.attesa) << c.ftp_dir;
  // The logos' folder is the same kind of sibling.
  EXPECT_EQ(pub::cartella_accanto("/brivalto/catalogo/", "loghi"), "/brivalto/loghi");
  // With no parent folder the sibling is the bare name, without a slash in front that would make
  // it absolute.
  EXPECT_EQ(pub::cartella_accanto("catalogo", "loghi"), "loghi");

  prova::CartellaTemp t;
  // Neither dist nor abbinamenti exists yet, so the save has to create them, as well as the
  // subfolder sotto.
  const auto dentro = t.percorso() / "dist" / "abbinamenti";
  pub::salva_locale(pub::File{{"a.json", "1"}, {"sotto/b.json", "2"}, {"../fuori.json", "3"}}, dentro);
  EXPECT_EQ(prova::leggi_file(dentro / "a.json"), "1");
  EXPECT_EQ(prova::leggi_file(dentro / "sotto/b.json"), "2");
  // This is where "../fuori.json" would land if joined to the folder; it is skipped while the
  // other two are still written.
  EXPECT_FALSE(fs::exists(t.percorso() / "dist" / "fuori.json"));

  // The port may follow the host after a colon and is 21 otherwise. An empty port, 0, a number
  // above 65535 or trailing letters are errors, not a reason to use the default.
  EXPECT_EQ(pub::conto({"ftp.sito.it", "u", "p"}).porta, 21);
  EXPECT_EQ(pub::conto({"ftp.sito.it:2121", "u", "p"}).porta, 2121);
  for (const char* host : {"", "ftp.sito.it:", "ftp.sito.it:0", "ftp.sito.it:99999", "ftp.sito.it:21x", "a b", "a/b"})
    EXPECT_THROW(pub::conto({host, "u", "p"}), core::Errore) << host;
}

// The starting store: a package exported from the fixture store, served by the maker's site.
class ScaricaBase : public ::testing::Test {
 protected:
  prova::CartellaTemp cartella;
  nlohmann::ordered_json manifest;
  std::string dest;
  // Not a database at all, so a byte comparison tells at once whether the download touched the
  // destination.
  const std::string ieri = "il file di ieri";

  void SetUp() override {
    const auto store = cartella.file("job.db");
    { auto db = prova::store_fixture(store); }
    // The block above ends the life of `db` before the export opens the same store. The package
    // and its manifest land in sito, and the manifest is also kept here for the tests to alter.
    manifest = core::distribuzione::esporta(store, cartella.percorso() / "sito");
    dest = cartella.file("notte/base.db");
    fs::create_directories(cartella.percorso() / "notte");
    prova::scrivi_file(dest, ieri);
  }

  // Serves `pacchetto` as the package, with a manifest whose digest and size match it.
  void servi(prova::Sito& sito, const std::string& pacchetto) {
    // Works on a copy, so the exported manifest stays as it was for the next case.
    auto m = manifest;
    // With the digest recomputed, even a damaged package passes the sha256 check, and the refusal
    // has to come from a later one.
    m["sha256"] = sha256(pacchetto);
    m["dimensione"] = pacchetto.size();
    const std::string testo = m.dump();
    // The handlers run after this function has returned, so they capture their text and bytes by
    // value.
    sito.gestisci("/catalogo/manifest.json", [testo](const httplib::Request&, httplib::Response& res) {
      res.set_content(testo, "application/json");
    });
    const std::string file = "/catalogo/" + manifest["file"].get<std::string>();
    sito.gestisci(file, [pacchetto](const httplib::Request&, httplib::Response& res) {
      res.set_content(pacchetto, "application/octet-stream");
    });
  }

  // sha256_file reads from a path, so the bytes pass through a temporary file.
  std::string sha256(const std::string& dati) {
    prova::CartellaTemp t;
    prova::scrivi_file(t.file("x"), dati);
    return core::distribuzione::sha256_file(t.file("x"));
  }

  // Lists everything beside the destination, to catch partial downloads and SQLite side files left
  // behind.
  std::vector<std::string> accanto() { return nomi_in(cartella.percorso() / "notte"); }
};

TEST_F(ScaricaBase, AdottaUnaBaseBuona) {
  prova::Sito sito(cartella.percorso() / "sito");
  core::log::Cattura log;
  // SQLite finds a write-ahead log by its file name, so an old one left beside the new base.db
  // would be taken as belonging to it.
  prova::scrivi_file(dest + "-wal", std::string(8192, '\x5a'));  // left by yesterday's store
  EXPECT_TRUE(pub::scarica_base(sito.manifest(), dest));
  EXPECT_FALSE(fs::exists(dest + "-wal"));
  EXPECT_EQ(prova::sql(dest, "SELECT count(*) FROM carte"),
            prova::sql(cartella.file("job.db"), "SELECT count(*) FROM carte"));
  EXPECT_EQ(prova::sql(dest, "PRAGMA quick_check"), "ok\n");
  EXPECT_EQ(accanto(), std::vector<std::string>{"base.db"});
  EXPECT_EQ(sito.user_agent().rfind("Brivalto", 0), 0u);
  bool riga = false;
  for (const auto& t : log.testi())
    riga |= t == "INFO pubblica: base scaricata: versione " + manifest["versione"].get<std::string>();
  EXPECT_TRUE(riga);

  // A new folder for the store is made.
  const auto altrove = cartella.percorso() / "nuova" / "cartella" / "job.db";
  // Two missing levels of folders, and no earlier file to replace.
  EXPECT_TRUE(pub::scarica_base(sito.manifest(), altrove));
  EXPECT_TRUE(fs::is_regular_file(altrove));
}

TEST_F(ScaricaBase, SenzaManifestPartoDaZero) {
  prova::Sito sito(cartella.percorso() / "vuota");
  core::log::Cattura log;
  // A missing manifest is not an error: the result is false, the old file stays and a warning is
  // logged. A package that is announced but bad throws instead, as the next test shows.
  EXPECT_FALSE(pub::scarica_base(sito.manifest(), dest));
  EXPECT_EQ(prova::leggi_file(dest), ieri);
  bool riga = false;
  for (const auto& t : log.testi())
    riga |= t.rfind("WARNING pubblica: nessun catalogo precedente (", 0) == 0 &&
            t.find("): parto da zero") != std::string::npos;
  EXPECT_TRUE(riga);
}

TEST_F(ScaricaBase, PacchettiRifiutatiLascianoIlFileDiIeri) {
  const std::string buono = prova::leggi_file(cartella.percorso() / "sito" / manifest["file"].get<std::string>());
  // A store that opens but fails SQLite's check: a page in the middle overwritten.
  const auto rotto = cartella.file("rotto.db");
  // 3000 rows of 100 characters, stored in both the table and its index, give a file of several
  // hundred kilobytes, well past the part overwritten below.
  prova::esegui(
      "sqlite3 " + prova::virgolette(rotto) +
      " \"CREATE TABLE t(x TEXT); CREATE INDEX ti ON t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
      "FROM n WHERE i < 3000) INSERT INTO t SELECT printf('%0100d', i) FROM n;\"");
  std::string byte = prova::leggi_file(rotto);
  ASSERT_GT(byte.size(), 40000u);
  // The damage covers bytes 20680 to 23679, inside the sixth page if pages are 4096 bytes. The
  // header in the first page is intact, so the file still opens and only the check can find the
  // fault.
  for (std::size_t i = 0; i < 3000; ++i) byte[4096 * 5 + 200 + i] = static_cast<char>(i * 31);
  struct Caso {
    const char* nome;
    std::string pacchetto;
    bool digest_giusto;
    std::string errore;  // after "pacchetto base {address}: "
  };
  // Each case is stopped at a different point: the digest, the decompression, the database check,
  // and the recognition of the file as a database. All but the first carry a matching digest, so
  // they get past that check.
  const Caso casi[] = {
      {"a digest that differs", buono, false,
       "controllo sha256 fallito, il file scaricato non è quello che annuncia {manifest}"},
      {"a broken gzip stream", buono.substr(0, buono.size() / 2), true, "flusso gzip troncato"},
      {"a store failing the check", core::gzip::comprimi(byte), true,
       "controllo del database fallito: Il catalogo scaricato è danneggiato"},
      {"bytes that are no store", core::gzip::comprimi(std::string(50000, 'z')), true,
       "controllo del database fallito: Il catalogo scaricato non è un archivio valido"},
  };
  for (const auto& caso : casi) {
    prova::Sito sito(cartella.percorso() / "sito");
    servi(sito, caso.pacchetto);
    if (!caso.digest_giusto) {
      // `servi` has already announced the right digest; this later handler for the same address
      // announces another one, while the package itself stays good.
      auto m = manifest;
      m["sha256"] = std::string(64, '0');
      const std::string testo = m.dump();
      sito.gestisci("/catalogo/manifest.json", [testo](const httplib::Request&, httplib::Response& res) {
        res.set_content(testo, "application/json");
      });
    }
    try {
      pub::scarica_base(sito.manifest(), dest);
      // ADD_FAILURE does not return, unlike FAIL, so the checks on the old file and the remaining
      // cases still run.
      ADD_FAILURE() << caso.nome;
    } catch (const core::Errore& e) {
      // In the job's words for the maker: the package, its address, the check; never "riprova".
      const std::string testo = e.what();
      // The package address is the manifest's up to its last slash, followed by the file name.
      const std::string pacchetto =
          sito.manifest().substr(0, sito.manifest().rfind('/') + 1) + manifest["file"].get<std::string>();
      std::string atteso = "pacchetto base " + pacchetto + ": " + caso.errore;
      // The site's address is known only at run time, so the table holds a marker of 10 characters
      // that is replaced here; only the digest case has one.
      if (const auto m = atteso.find("{manifest}"); m != std::string::npos) atteso.replace(m, 10, sito.manifest());
      // Only the beginning is compared, so the message may go on with further detail after the
      // expected words.
      EXPECT_EQ(testo.substr(0, atteso.size()), atteso) << caso.nome;
      EXPECT_EQ(testo.find("riprova"), std::string::npos) << testo;
    }
    // A refused package must leave yesterday's file byte for byte and nothing else beside it,
    // whichever check stopped it.
    EXPECT_EQ(prova::leggi_file(dest), ieri) << caso.nome;
    EXPECT_EQ(accanto(), std::vector<std::string>{"base.db"}) << caso.nome;
  }
}

}  // namespace
