// The uninstaller's removal on stand-in layers (a key tree in memory, temporary folders, a
// recording credential remover) and the real delayed removal of this system; the Windows
// command line that carries the folder only in the environment.
#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop/app_context.h"
#include "desktop/sincronia_pc.h"
#include "desktop/disinstalla.h"
#include "desktop/disinstalla_sistema.h"
#include "tests/support/supporto.h"

namespace fs = std::filesystem;
namespace d = desktop::disinstallazione;

namespace {

// One removal bench: a folder tree on disk, an uninstall key in memory and a Sistema whose last
// two actions only record what was asked. Sistema holds a raw pointer to reg and lambdas that
// capture this, so a copied or moved Banco would keep acting on the old object; each test builds
// its own in place.
struct Banco {
  fs::path casa, programma, programmi, scrivania, dati, fuori;
  d::RegistroMemoria reg;
  int credenziali = 0;
  std::vector<fs::path> rimandate;
  d::Sistema s;

  explicit Banco(const fs::path& radice) {
    casa = radice / "casa";
    programma = radice / "Programmi" / "Brivalto";
    programmi = casa / "Start" / "Programs";
    scrivania = casa / "Desktop";
    dati = casa / "AppData" / "Tamvero" / "Brivalto";
    // A database the user keeps outside the data folder. It must survive even the removal that
    // includes the data.
    fuori = casa / "Documenti" / "collezione.db";
    for (const auto& c : {programma, programmi, scrivania, dati / "img", fuori.parent_path()})
      fs::create_directories(c);
    prova::scrivi_file(programma / "Brivalto.exe", "MZ");
    // Each shortcut folder gets our link and a foreign one, so that a removal emptying the whole
    // folder would show.
    for (const auto& c : {programmi, scrivania}) {
      prova::scrivi_file(c / "Brivalto.lnk", "l");
      prova::scrivi_file(c / "Altro.lnk", "l");
    }
    prova::scrivi_file(dati / "brivalto.db", "db");
    prova::scrivi_file(fuori, "db");
    // The entry that ties the executable to its installation. The program folder is given up for
    // removal only when this command names the running program, which is why most tests leave it
    // as written here.
    reg.crea(d::CHIAVE_REG, {{"UninstallString", "\"" + (programma / "Brivalto.exe").string() + "\" --disinstalla"}});
    // Subkeys two levels deep, since a key with children has to be emptied from the leaves upwards
    // before it can go.
    reg.crea(std::string(d::CHIAVE_REG) + "\\a\\b");
    reg.crea(std::string(d::CHIAVE_REG) + "\\c");
    reg.crea(std::string(d::CHIAVE_IMPOSTAZIONI) + "\\finestra");
    // A sibling under the same parent key. It belongs to something else and has to be there after
    // every kind of removal.
    reg.crea("Software\\Tamvero\\Altro");
    s.registro = &reg;
    s.eseguibile = programma / "Brivalto.exe";
    s.collegamenti = {programmi, scrivania};
    s.cartella_dati = dati;
    // Folders that must never be taken for the program folder, even if the executable lies
    // directly in them. Downloads is only named here; the test that needs it creates it.
    s.cartelle_utente = {casa, scrivania, casa / "Downloads"};
    s.cancella_credenziali = [this] { ++credenziali; };
    // An empty string means no error, the same convention that rimozione_differita checks on the
    // real function.
    s.rimuovi_dopo = [this](const fs::path& p) {
      rimandate.push_back(p);
      return std::string();
    };
  }
};

}  // namespace

class TestDisinstalla : public QObject {
  Q_OBJECT

  prova::CartellaTemp tmp;
  int n = 0;
  // The counter gives each bench a folder of its own (banco-1, banco-2 and so on), so files left
  // by one test cannot satisfy or spoil the checks of another.
  fs::path nuova() { return tmp.percorso() / ("banco-" + std::to_string(++n)); }

 private slots:
  // Removal with the data kept: shortcuts, uninstall key and program folder go, while settings,
  // database and credentials stay.
  void senza_dati() {
    Banco b(nuova());
    const auto e = d::esegui(false, b.s);
    for (const auto& c : {b.programmi, b.scrivania}) {
      QVERIFY(!fs::exists(c / "Brivalto.lnk"));
      QVERIFY(fs::exists(c / "Altro.lnk"));
    }
    QVERIFY(!b.reg.esiste(d::CHIAVE_REG));
    QVERIFY(b.reg.esiste(d::CHIAVE_IMPOSTAZIONI));
    QVERIFY(b.reg.esiste("Software\\Tamvero\\Altro"));
    QVERIFY(fs::exists(b.dati / "brivalto.db"));
    QCOMPARE(b.credenziali, 0);
    QVERIFY(e.programma_rimosso);
    // The folder is handed over in canonical form, with links resolved. Comparing with the plain
    // path would fail wherever the temporary folder is itself reached through a link.
    QCOMPARE(b.rimandate, std::vector<fs::path>{fs::canonical(b.programma)});
    QVERIFY(!e.dati_rimasti);
  }

  void con_dati() {
    Banco b(nuova());
    const auto e = d::esegui(true, b.s);
    QVERIFY(!b.reg.esiste(d::CHIAVE_IMPOSTAZIONI));
    QVERIFY(b.reg.esiste("Software\\Tamvero\\Altro"));
    QVERIFY(!fs::exists(b.dati));
    // Only the innermost folder goes. Its parent, named like the parent of the registry keys, may
    // hold data of other programs.
    QVERIFY(fs::exists(b.dati.parent_path()));
    QVERIFY(fs::exists(b.fuori));
    QCOMPARE(b.credenziali, 1);
    QVERIFY(!e.dati_rimasti);
    QVERIFY(e.programma_rimosso);
  }

  // A second run, or one after a cleanup by hand: absent shortcuts, keys and data must not be
  // errors, and a data folder that was never there does not count as left behind.
  void niente_da_togliere() {
    Banco b(nuova());
    fs::remove_all(b.dati);
    for (const auto& c : {b.programmi, b.scrivania}) fs::remove(c / "Brivalto.lnk");
    d::RegistroMemoria vuoto;
    b.s.registro = &vuoto;
    const auto e = d::esegui(true, b.s);
    QVERIFY(!e.dati_rimasti);
    // Without the uninstall entry nothing says this folder is the installed one.
    QVERIFY(!e.programma_rimosso);
    QVERIFY(b.rimandate.empty());
  }

  // One leaf key refuses deletion. Its ancestors a and the uninstall key must then stay too,
  // because they still have a child, while the sibling c is removed.
  void sottochiave_che_resta() {
    Banco b(nuova());
    b.reg.rifiuta.insert(std::string(d::CHIAVE_REG) + "\\a\\b");
    const auto t0 = std::chrono::steady_clock::now();
    const auto e = d::esegui(true, b.s);
    QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2));
    QVERIFY(b.reg.esiste(std::string(d::CHIAVE_REG) + "\\a\\b"));
    QVERIFY(b.reg.esiste(std::string(d::CHIAVE_REG) + "\\a"));
    QVERIFY(b.reg.esiste(d::CHIAVE_REG));
    QVERIFY(!b.reg.esiste(std::string(d::CHIAVE_REG) + "\\c"));
    // Together with the two second limit above, this catches a loop that keeps asking for the
    // first subkey and meets the undeletable one again and again.
    QVERIFY(b.reg.letture < 20);
    // The rest goes on.
    QVERIFY(!b.reg.esiste(d::CHIAVE_IMPOSTAZIONI));
    QVERIFY(!fs::exists(b.dati));
    QVERIFY(e.programma_rimosso);
  }

  // Cases in which the program folder must be kept, each failing a different condition, and a last
  // one in which it must go although the paths differ as text.
  void cartelle_tenute() {
    {  // a development tree: no Brivalto.exe beside the executable
      Banco b(nuova());
      // Removing the .exe and running a lower case brivalto imitates a build folder. The uninstall
      // entry still names the .exe, so the entry alone must not be enough.
      fs::remove(b.programma / "Brivalto.exe");
      prova::scrivi_file(b.programma / "brivalto", "");
      b.s.eseguibile = b.programma / "brivalto";
      QVERIFY(!d::esegui(false, b.s).programma_rimosso);
    }
    {  // a copy in Downloads that the uninstall entry does not name
      Banco b(nuova());
      const fs::path scaricati = b.casa / "Downloads";
      fs::create_directories(scaricati);
      prova::scrivi_file(scaricati / "Brivalto.exe", "MZ");
      // An unrelated file beside the copy shows what would be lost if the folder of the running
      // executable were removed without asking the entry.
      prova::scrivi_file(scaricati / "foto.jpg", "x");
      b.s.eseguibile = scaricati / "Brivalto.exe";
      QVERIFY(!d::esegui(false, b.s).programma_rimosso);
      QVERIFY(b.rimandate.empty());
    }
    {  // the home folder itself, even when the entry names it
      Banco b(nuova());
      prova::scrivi_file(b.casa / "Brivalto.exe", "MZ");
      // Here the entry and the executable agree and Brivalto.exe exists, so the list of user
      // folders is the only thing left that can stop the removal. The command is also written
      // without quotes, unlike the bench's own.
      b.reg.crea(d::CHIAVE_REG, {{"UninstallString", (b.casa / "Brivalto.exe").string() + " --disinstalla"}});
      b.s.eseguibile = b.casa / "Brivalto.exe";
      QVERIFY(!d::esegui(false, b.s).programma_rimosso);
    }
    {  // a link to the installed executable: the same program, in other letter case too
      Banco b(nuova());
      fs::create_directories(b.casa / "bin");
      fs::create_symlink(b.programma / "Brivalto.exe", b.casa / "bin" / "brivalto");
      b.s.eseguibile = b.casa / "bin" / "brivalto";
      std::string maiuscolo = (b.programma / "Brivalto.exe").string();
      // The whole path is raised to upper case, temporary folder included, so on a case-sensitive
      // disk it names no file: the match cannot depend on finding it there. The cast keeps toupper
      // defined for bytes above 127.
      for (auto& c : maiuscolo) c = char(std::toupper(static_cast<unsigned char>(c)));
      b.reg.crea(d::CHIAVE_REG, {{"UninstallString", "\"" + maiuscolo + "\" --disinstalla"}});
      const auto e = d::esegui(false, b.s);
      QVERIFY(e.programma_rimosso);
      // The folder is that of the link's target, not casa/bin where the link lies.
      QCOMPARE(b.rimandate, std::vector<fs::path>{fs::canonical(b.programma)});
    }
  }

  void dati_che_restano() {
    Banco b(nuova());
    // The bench otherwise leaves this action at its default, which con_dati shows deleting for
    // real. With a remover that does nothing and reports nothing, the result can only come from
    // looking at the folder afterwards.
    b.s.rimuovi_dati = [](const fs::path&) {};
    const auto e = d::esegui(true, b.s);
    QCOMPARE(e.dati_rimasti, std::optional<fs::path>(b.dati));
  }

  void cartella_dati_e_comando() {
    // A null and an empty first argument both fall back to the home folder; a given one wins over
    // it.
    QCOMPARE(d::cartella_dati(nullptr, "/home/u"), fs::path("/home/u/Tamvero/Brivalto"));
    QCOMPARE(d::cartella_dati("", "/home/u"), fs::path("/home/u/Tamvero/Brivalto"));
    QCOMPARE(d::cartella_dati("/r/AppData", "/home/u"), fs::path("/r/AppData/Tamvero/Brivalto"));
    struct Caso {
      const char* riga;
      std::optional<fs::path> atteso;
    };
    // Quoted paths end at the closing quote. Unquoted ones may contain spaces, so C:\Program Files
    // must not be cut at its first space. Leading blanks are skipped, while an unclosed quote or
    // an empty line gives no path at all.
    const Caso casi[] = {{"\"C:\\Program Files\\Brivalto\\Brivalto.exe\" --disinstalla",
                          fs::path("C:\\Program Files\\Brivalto\\Brivalto.exe")},
                         {"C:\\Program Files\\Brivalto\\Brivalto.exe --disinstalla",
                          fs::path("C:\\Program Files\\Brivalto\\Brivalto.exe")},
                         {"  \"/opt/b/Brivalto.exe\"", fs::path("/opt/b/Brivalto.exe")},
                         {"\"senza fine", std::nullopt},
                         {"", std::nullopt}};
    for (const auto& c : casi) QCOMPARE(d::eseguibile_di(c.riga), c.atteso);
  }

  void riga_di_windows() {
    // The line takes no folder as argument, so it is the same for every installation and the path
    // travels in BRIVALTO_DIR.
    const std::wstring riga = d::riga_rimozione();
    QVERIFY(riga.find(L"%BRIVALTO_DIR%") != std::wstring::npos);
    QVERIFY(riga.find(L"rmdir /s /q") != std::wstring::npos);
    // Three pings about a second apart make a wait of some two seconds, time for the program to
    // end: Windows does not delete an executable that is still running.
    QVERIFY(riga.find(L"ping -n 3 127.0.0.1") != std::wstring::npos);
    // Names with a space, %, & and ^, which cmd would treat specially if they were written into
    // the command line.
    for (const char* nome :
         {"C:\\Program Files\\Brivalto", "C:\\100%\\Brivalto", "C:\\A & B\\Brivalto", "C:\\x^y\\Brivalto"}) {
      const fs::path p = fs::u8path(nome);
      QCOMPARE(d::voce_ambiente(p), L"BRIVALTO_DIR=" + p.wstring());
      QVERIFY(riga.find(p.wstring()) == std::wstring::npos);
    }
  }

  void finestra_e_stati() {
    struct Caso {
      bool spunta;
      std::optional<d::Esito> esito;  // none: the removal throws
      const char *titolo, *testo;
    };
    const Caso casi[] = {
        {true, d::Esito{}, "Brivalto è stato disinstallato", "Grazie per averlo usato!"},
        {false, d::Esito{}, "Brivalto è stato disinstallato",
         "La tua collezione è al sicuro: la ritrovi se lo reinstalli."},
        {true, d::Esito{.dati_rimasti = fs::path("/d/Tamvero/Brivalto")}, "Brivalto è stato disinstallato",
         "Non ho potuto cancellare tutti i dati: resta «/d/Tamvero/Brivalto». Chiudi Brivalto, se è aperto, e "
         "cancellala a mano."},
        {false, std::nullopt, "Non sono riuscito a disinstallare", "guasto di prova"},
    };
    for (const auto& c : casi) {
      // Starts empty, so the comparison after the click also fails if the removal was never
      // called, not only if it got the wrong answer.
      std::optional<bool> chiesto;
      d::FinestraDisinstalla w([&](bool dati) -> d::Esito {
        chiesto = dati;
        if (!c.esito) throw std::runtime_error("guasto di prova");
        return *c.esito;
      });
      w.show();
      QCOMPARE(w.size(), QSize(480, 470));
      QVERIFY(w.avviso->isHidden());
      // Ticked first in every case, then set to the value under test, so the warning is seen both
      // appearing and, where the box ends unticked, disappearing again.
      w.dati->setChecked(true);
      QVERIFY(!w.avviso->isHidden());
      w.dati->setChecked(c.spunta);
      QCOMPARE(w.avviso->isHidden(), !c.spunta);
      // The results are read right after the click without running the event loop: the removal is
      // called, and the final texts set, within the click itself. An exception must be caught
      // there and its message shown.
      w.b_disinstalla->click();
      QCOMPARE(chiesto, std::optional<bool>(c.spunta));
      QCOMPARE(w.titolo->text(), QString::fromUtf8(c.titolo));
      QCOMPARE(w.testo->text(), QString::fromUtf8(c.testo));
      QVERIFY(w.dati->isHidden() && w.avviso->isHidden() && w.b_annulla->isHidden());
      QCOMPARE(w.b_disinstalla->text(), QString("Chiudi"));
      QVERIFY(w.b_disinstalla->isEnabled());
      // After the removal, failed or not, the same button only closes the window.
      w.b_disinstalla->click();
      QVERIFY(!w.isVisible());
    }
    bool chiamato = false;
    d::FinestraDisinstalla w([&](bool) {
      chiamato = true;
      return d::Esito{};
    });
    w.show();
    w.b_annulla->click();
    QVERIFY(!w.isVisible());
    QVERIFY(!chiamato);
  }

  void programma_vero() {
    prova::CartellaTemp casa;
    prova::scrivi_file(casa.file("segno"), "x");
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // Home and both XDG folders point into the temporary one, so the real program cannot touch the
    // profile of whoever runs the tests.
    env.insert("HOME", QString::fromStdString(casa.percorso().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(casa.file("config")));
    env.insert("XDG_DATA_HOME", QString::fromStdString(casa.file("dati")));
    p.setProcessEnvironment(env);
    p.start(BRIVALTO_EXE, {"--disinstalla"});
    QVERIFY(p.waitForFinished(20000));
    // Run on this system the real program declines: code 2, the reason on standard error, nothing
    // removed.
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), d::MSG_ALTROVE);
    int voci = 0;
    // The marker counts 1 and anything else 100, so a sum of 1 means the marker is there and
    // alone; a stray config folder would give 101.
    for (const auto& e : fs::directory_iterator(casa.percorso())) voci += e.path().filename() == "segno" ? 1 : 100;
    QCOMPARE(voci, 1);

    const QString foto = QString::fromStdString(casa.file("finestra.png"));
    p.start(BRIVALTO_EXE, {"--disinstalla", "--foto", foto});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    const QImage img(foto);
    QVERIFY(!img.isNull());
    // The picture is saved in device pixels: 960 by 940 at a ratio of 2 is still a window of 480
    // by 470.
    QCOMPARE(img.size() / img.devicePixelRatio(), QSize(480, 470));
  }

  // The real credential layer against a Secret Service (this program runs inside
  // con-portachiavi): both entries go, another program's entry stays.
  void credenziali_vere() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) QSKIP("no D-Bus session: run it in con-portachiavi");
    const std::string servizio = prova::virgolette(desktop::servizio_credenziali().toStdString());
    const auto cerca = [&](const std::string& server, const char* nome) {
      return prova::esegui("secret-tool lookup server " + server + " user " + nome).testo;
    };
    for (const char* nome : {desktop::CHIAVE_TOKEN, desktop::CHIAVE_SYNC_CODICE}) {
      // The second argument is fed to the command's standard input, where secret-tool reads the
      // secret; that keeps it off the command line.
      const auto r = prova::esegui("secret-tool store --label x server " + servizio + " user " + nome, "segreto");
      QCOMPARE(r.codice, 0);
      QCOMPARE(cerca(servizio, nome), std::string("segreto"));
    }
    // Same user name but another server: a removal that matched on the user alone would delete
    // this entry too.
    QCOMPARE(
        prova::esegui("secret-tool store --label y server altro-programma user " + std::string(desktop::CHIAVE_TOKEN),
                      "altro")
            .codice,
        0);
    d::sistema().cancella_credenziali();
    for (const char* nome : {desktop::CHIAVE_TOKEN, desktop::CHIAVE_SYNC_CODICE})
      QCOMPARE(cerca(servizio, nome), std::string());
    QCOMPARE(cerca("altro-programma", desktop::CHIAVE_TOKEN), std::string("altro"));
    // Nothing left to remove is no error.
    d::sistema().cancella_credenziali();
  }

  void rimozione_differita() {
    // Spaces, & and % in the name would break a shell command that put the path in without
    // quoting.
    const fs::path cartella = tmp.percorso() / "programma con spazi & 100%";
    fs::create_directories(cartella / "sotto");
    prova::scrivi_file(cartella / "Brivalto.exe", "MZ");
    const auto t0 = std::chrono::steady_clock::now();
    QCOMPARE(d::rimuovi_dopo_posix(cartella), std::string());
    // The folder must still be complete after 1.2 seconds: the call returns at once and the
    // deletion comes later, when the calling program has had time to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    QVERIFY(fs::exists(cartella / "Brivalto.exe"));
    // Waits up to six seconds from the call. The loop also ends when time runs out, so the check
    // after it is what decides.
    while (fs::exists(cartella) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(6))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY(!fs::exists(cartella));
    QVERIFY(fs::exists(tmp.percorso()));
  }
};

// The test class is declared in this .cpp, so its moc output has to be included here, after the
// class, or the link fails.
QTEST_MAIN(TestDisinstalla)
#include "test_disinstalla.moc"
