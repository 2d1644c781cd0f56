// The operating-system side of the program's own update on this machine: the detached start
// (real processes), the bundle found on fake trees, the installation with a fake system, and the
// macOS update script run by the real bash with stand-ins for hdiutil, ditto, xattr and open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/aggiornamento_app.h"
#include "desktop/aggiornamento_app_sistema.h"
#include "tests/support/supporto.h"

namespace fs = std::filesystem;
namespace au = desktop::aggiornamento_app;

namespace {

// Returns field n of the stat line, counted from 1 as in the layout below. The text kept starts at
// field 3, so n - 2 words are read: one for the state (3), two for the parent (4), four for the
// session (6). An n below 3 gives an empty string.
std::string campo_stat(long pid, int n) {
  // /proc/PID/stat: "pid (comm) state ppid pgrp session ..."; comm may hold blanks.
  const std::string s = prova::leggi_file("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' is searched for because comm may itself hold one: in "12 (a) b) S 1" the first
  // would cut too early. The + 2 skips the bracket and the blank after it.
  std::string resto = s.substr(s.rfind(')') + 2);
  std::istringstream in(resto);
  std::string campo;
  for (int i = 0; i <= n - 3 && in >> campo;) ++i;
  return campo;
}

// Signal 0 delivers nothing and only asks whether the pid can be signalled. A process that has
// ended but was not yet reaped still answers, hence the second check on its state.
bool vivo(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // A zombie has ended.
  return campo_stat(pid, 3) != "Z";
}

// Gives up silently after about 3 seconds (300 turns of 10 ms), so the caller has to check the
// file itself. Its existence does not mean that its content is already written.
void aspetta_file(const std::string& f) {
  for (int i = 0; i < 300 && !fs::exists(f); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The stand-ins: each logs its name and arguments, one line each, and acts as the real one
// would on the fake image (a folder copied to the mount point).
const char* STANDIN = R"(#!/bin/bash
nome=$(basename "$0")
echo "$nome $*" >> "$LOG"
case "$nome" in
  hdiutil)
    if [ "$1" = attach ]; then
      [ -n "${ATTACH_FALLISCE:-}" ] && exit 1
      cp -R "$IMMAGINE"/. "$4"/
    else
      /bin/rm -rf "${2:?}"/*
    fi ;;
  ditto)
    [ -n "${DITTO_FALLISCE:-}" ] && { mkdir -p "$2"; exit 1; }
    cp -R "$1" "$2" ;;
  mv)
    [ -n "${MV_FALLISCE:-}" ] && exit 1
    exec /bin/mv "$@" ;;
  rm)
    [ -n "${RM_FALLISCE:-}" ] && exit 1
    exec /bin/rm "$@" ;;
esac
exit 0
)";

}  // namespace

// Qt runs each private slot as a test. The script tests share one pattern: scena() builds a tree,
// esegui() runs the script on it, then the log and the files left on disk are compared. The
// temporary folder is shared by the whole class, so each test works in a subfolder with its own
// name.
class TestAggiornamentoSistema : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;

  struct Scena {
    fs::path radice, dest, dmg, log, script, standin, immagine;
  };

  // The version files tell the bundles apart: 1 is installed, 2 and 3 are in the image. The name
  // must be new for each test, because the log is appended to and the script alters the tree.
  Scena scena(const std::string& nome, bool con_mv_rm) {
    Scena s;
    s.radice = casa.percorso() / nome;
    s.dest = s.radice / "Applicazioni" / "Brivalto.app";
    s.dmg = s.radice / "Brivalto.dmg";
    s.log = s.radice / "log.txt";
    s.immagine = s.radice / "immagine";
    s.standin = s.radice / "standin";
    fs::create_directories(s.dest / "Contents");
    prova::scrivi_file(s.dest / "Contents" / "versione", "1\n");
    prova::scrivi_file(s.dmg, "immagine disco");
    fs::create_directories(s.immagine / "B.app" / "Contents");
    prova::scrivi_file(s.immagine / "B.app" / "Contents" / "versione", "2\n");
    fs::create_directories(s.immagine / "C.app" / "Contents");
    prova::scrivi_file(s.immagine / "C.app" / "Contents" / "versione", "3\n");
    prova::scrivi_file(s.immagine / "A-leggimi.txt", "x");
    fs::create_directories(s.standin);
    std::vector<std::string> nomi = {"hdiutil", "ditto", "xattr", "open"};
    // Only with these two in place do MV_FALLISCE and RM_FALLISCE have an effect. They also add mv
    // and rm lines to the log, so tests that count its lines leave them out.
    if (con_mv_rm) nomi.insert(nomi.end(), {"mv", "rm"});
    for (const auto& n : nomi) {
      prova::scrivi_file(s.standin / n, STANDIN);
      fs::permissions(s.standin / n, fs::perms::owner_all);
    }
    // The embedded text is what runs, not the tree's file.
    s.script = s.radice / "aggiorna.sh";
    // The file needs no execute bit, since esegui() hands it to /bin/bash as an argument.
    prova::scrivi_file(s.script, std::string(au::SCRIPT_MAC));
    return s;
  }

  prova::Uscita esegui(const Scena& s, const std::string& pid, const std::string& env = "") {
    return prova::esegui("cd / && LC_ALL=C LOG=" + prova::virgolette(s.log.string()) +
                         " IMMAGINE=" + prova::virgolette(s.immagine.string()) + " " + env +
                         " PATH=" + prova::virgolette(s.standin.string()) + ":/usr/bin:/bin /bin/bash " +
                         prova::virgolette(s.script.string()) + " " + pid + " " + prova::virgolette(s.dmg.string()) +
                         " " + prova::virgolette(s.dest.string()) + "; echo \"codice=$?\"");
  }

  // Dropping empty parts removes the one after the final newline, so the size of the list is the
  // number of logged calls.
  static QStringList righe(const fs::path& log) {
    return QString::fromStdString(prova::leggi_file(log)).split('\n', Qt::SkipEmptyParts);
  }

 private slots:
  void script_presente_e_pulito() {
    QVERIFY(au::SCRIPT_MAC.rfind("#!/bin/bash", 0) == 0);
    const auto file = prova::SORGENTI / "desktop" / "script" / "aggiorna-mac.sh";
    // The embedded text and the source file must match byte for byte, so that what shellcheck
    // reads below is also what runs.
    QCOMPARE(prova::leggi_file(file), std::string(au::SCRIPT_MAC));
    // Needs shellcheck on the PATH: a missing tool fails the test just as a warning does.
    const auto u = prova::esegui("shellcheck " + prova::virgolette(file.string()) + " 2>&1");
    QVERIFY2(u.codice == 0, u.testo.c_str());
  }

  void script_scambio_riuscito() {
    const Scena s = scena("buono", false);
    // This pid is above the highest that Linux hands out (4194304), so it names no running process
    // and the script has nothing to wait for.
    const auto u = esegui(s, "999999999");
    QVERIFY2(u.testo.find("codice=0") != std::string::npos, u.testo.c_str());
    // The first .app of the listing is taken.
    QCOMPARE(prova::leggi_file(s.dest / "Contents" / "versione"), std::string("2\n"));
    QVERIFY(!fs::exists(s.dest.string() + ".vecchia"));
    QVERIFY(!fs::exists(s.dmg));
    const QStringList l = righe(s.log);
    // The exact count and the order both matter: attach, copy, detach, quarantine removal, open.
    // The new bundle is opened only once it is complete and the image released.
    QCOMPARE(l.size(), 5);
    QVERIFY(l[0].startsWith("hdiutil attach " + QString::fromStdString(s.dmg.string()) +
                            " -mountpoint /tmp/brivalto-dmg."));
    QVERIFY(l[0].endsWith(" -nobrowse -noautoopen -quiet"));
    // Split at blanks, the line gives hdiutil, attach, the image, -mountpoint and then the mount
    // point at index 4. This relies on the image path having no blanks.
    const QString mnt = l[0].split(' ')[4];
    // The four final characters change at every run, so only the length is compared; the prefix
    // was checked above.
    QCOMPARE(mnt.size(), QString("/tmp/brivalto-dmg.XXXX").size());
    QCOMPARE(l[1], "ditto " + mnt + "/B.app " + QString::fromStdString(s.dest.string()));
    QCOMPARE(l[2], "hdiutil detach " + mnt + " -quiet");
    QCOMPARE(l[3], "xattr -dr com.apple.quarantine " + QString::fromStdString(s.dest.string()));
    QCOMPARE(l[4], "open " + QString::fromStdString(s.dest.string()));
    QVERIFY(!fs::exists(mnt.toStdString()));
  }

  void script_aggancio_fallito() {
    const Scena s = scena("aggancio", false);
    const auto u = esegui(s, "999999999", "ATTACH_FALLISCE=1");
    QVERIFY2(u.testo.find("codice=1") != std::string::npos, u.testo.c_str());
    const QStringList l = righe(s.log);
    // Just the failed attach and one open: nothing was mounted, so there is no detach, and the
    // image is kept because it is what the user is shown.
    QCOMPARE(l.size(), 2);
    QCOMPARE(l[1], "open " + QString::fromStdString(s.dmg.string()));
    QCOMPARE(prova::leggi_file(s.dest / "Contents" / "versione"), std::string("1\n"));
    QVERIFY(fs::exists(s.dmg));
  }

  void script_copia_fallita_ripristina() {
    const Scena s = scena("copia", false);
    const auto u = esegui(s, "999999999", "DITTO_FALLISCE=1");
    QVERIFY2(u.testo.find("codice=0") != std::string::npos, u.testo.c_str());
    QCOMPARE(prova::leggi_file(s.dest / "Contents" / "versione"), std::string("1\n"));
    QVERIFY(!fs::exists(s.dest.string() + ".vecchia"));
    QCOMPARE(righe(s.log).last(), "open " + QString::fromStdString(s.dest.string()));
  }

  void script_rinomina_fallita_lascia_stare() {
    const Scena s = scena("rinomina", true);
    const auto u = esegui(s, "999999999", "MV_FALLISCE=1");
    QVERIFY2(u.testo.find("codice=1") != std::string::npos, u.testo.c_str());
    QCOMPARE(prova::leggi_file(s.dest / "Contents" / "versione"), std::string("1\n"));
    const QStringList l = righe(s.log);
    QVERIFY(!l.join('\n').contains("ditto"));
    // The newline in the pattern separates the bundle itself from its ".vecchia" neighbour, whose
    // removal is allowed. It can match because an open line always has to come last, as checked
    // next.
    QVERIFY(!l.join('\n').contains("rm -rf " + QString::fromStdString(s.dest.string()) + "\n"));
    QCOMPARE(l.last(), "open " + QString::fromStdString(s.dest.string()));
    QVERIFY(fs::exists(s.dmg));
  }

  void script_vecchia_irremovibile_ferma() {
    const Scena s = scena("vecchia", true);
    // A leftover of an earlier update. If the script went on to rename with this folder still
    // there, mv would put the bundle inside it, which is the path checked below.
    fs::create_directories(s.dest.string() + ".vecchia");
    const auto u = esegui(s, "999999999", "RM_FALLISCE=1");
    QVERIFY2(u.testo.find("codice=1") != std::string::npos, u.testo.c_str());
    QCOMPARE(prova::leggi_file(s.dest / "Contents" / "versione"), std::string("1\n"));
    QVERIFY(!fs::exists(s.dest.string() + ".vecchia" + "/Brivalto.app"));
    const QStringList l = righe(s.log);
    QVERIFY(!l.join('\n').contains("mv "));
    QCOMPARE(l.last(), "open " + QString::fromStdString(s.dest.string()));
  }

  // The sleep has to start in the same shell as the script, so that $p holds its pid. No echo
  // follows here, so the result carries the script's own exit code.
  void script_aspetta_il_programma() {
    const Scena s = scena("attesa", false);
    const auto t0 = std::chrono::steady_clock::now();
    const auto u = prova::esegui(
        "sleep 1.2 & p=$!; " + std::string("cd / && LC_ALL=C LOG=") + prova::virgolette(s.log.string()) +
        " IMMAGINE=" + prova::virgolette(s.immagine.string()) + " PATH=" + prova::virgolette(s.standin.string()) +
        ":/usr/bin:/bin /bin/bash " + prova::virgolette(s.script.string()) + " $p " +
        prova::virgolette(s.dmg.string()) + " " + prova::virgolette(s.dest.string()));
    const double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QCOMPARE(u.codice, 0);
    // The lower bound sits a little under the 1.2 seconds of the sleep to allow for timing slack;
    // the upper one catches a script that does not notice the end of the process.
    QVERIFY2(secondi >= 1.1 && secondi < 15, std::to_string(secondi).c_str());
    QCOMPARE(prova::leggi_file(s.dest / "Contents" / "versione"), std::string("2\n"));
  }

  void avvio_staccato() {
    // A descriptor without close-on-exec that must not reach the program.
    const int aperto = open(casa.file("aperto").c_str(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(aperto >= 0);
    const std::string args = casa.file("args.txt");
    // The arguments hold a blank, a quote and an unexpanded variable: they must arrive unchanged,
    // which shows that no shell parses them again. The lone "sh" becomes $0 and is not printed.
    // The exec keeps the pid while the process turns into sleep.
    const auto a = au::avvia_staccato(
        {"/bin/sh", "-c", "printf '%s\\n' \"$@\" \"$PATH\" > \"$USCITA\"; exec sleep 5", "sh", "a b", "c'd", "$HOME"},
        {"USCITA=" + args, "PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
    // Closed only after the start, so that the descriptor was open and inheritable at that moment.
    close(aperto);
    QVERIFY2(a.errore.empty(), a.errore.c_str());
    QVERIFY(a.pid > 0);
    aspetta_file(args);
    // The shell creates the file before printf writes to it, so the wait goes on until the end of
    // the last line, the PATH, has arrived.
    for (int i = 0; i < 200 && prova::leggi_file(args).find("/sbin\n") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCOMPARE(prova::leggi_file(args), std::string("a b\nc'd\n$HOME\n/usr/bin:/bin:/usr/sbin:/sbin\n"));
    const std::string comm = "/proc/" + std::to_string(a.pid) + "/comm";
    // While it is still the shell, the process may hold descriptors of its own; the list below is
    // meaningful only once sleep has taken its place.
    for (int i = 0; i < 200 && prova::leggi_file(comm) != "sleep\n"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // A process group and session of its own, not our child, and only /dev/null inherited.
    const auto pgid = prova::esegui("ps -o pgid= -p " + std::to_string(a.pid)).testo;
    QVERIFY(std::stol(pgid) != long(getpgrp()));
    QVERIFY(std::stol(campo_stat(a.pid, 6)) != long(getsid(0)));
    QVERIFY(std::stol(campo_stat(a.pid, 4)) != long(getpid()));
    std::vector<std::string> fd;
    // The descriptor opened at the start would show up here twice over: as a link to its own file
    // and as an extra number in the list.
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(a.pid) + "/fd")) {
      fd.push_back(e.path().filename().string());
      QCOMPARE(fs::read_symlink(e.path()).string(), std::string("/dev/null"));
    }
    // Directory order is not defined, so the names are sorted before the comparison.
    std::sort(fd.begin(), fd.end());
    QCOMPARE(fd, (std::vector<std::string>{"0", "1", "2"}));
    // It lives on after the process that forked it has gone.
    QVERIFY(vivo(a.pid));
    // Ends the sleep at once. If a check above fails, the function returns before this line and
    // the process ends by itself within 5 seconds.
    kill(static_cast<pid_t>(a.pid), SIGTERM);
  }

  void avvio_fallito() {
    struct Caso {
      std::vector<std::string> argv;
      std::string errore;
    };
    // An absolute path with nothing there is told apart from a command that cannot be accepted at
    // all: a relative name or an empty list. In each case the pid stays 0.
    const Caso casi[] = {{{"/non/esiste/brivalto"}, "programma non trovato"},
                         {{"relativo.sh"}, "programma non valido"},
                         {{}, "programma non valido"}};
    for (const auto& c : casi) {
      const auto a = au::avvia_staccato(c.argv);
      QCOMPARE(a.errore, c.errore);
      QCOMPARE(a.pid, 0L);
    }
  }

  void bundle() {
    const fs::path t = casa.percorso() / "alberi";
    const auto exe = t / "Brivalto.app" / "Contents" / "MacOS" / "Brivalto";
    // Two bundles enclose this file; the inner one, nearest to the executable, is the expected
    // answer.
    const auto annidato = t / "Fuori.app" / "Contents" / "Dentro.app" / "Contents" / "MacOS" / "x";
    const auto sciolto = t / "bin" / "brivalto";
    for (const auto& p : {exe, annidato, sciolto}) {
      fs::create_directories(p.parent_path());
      prova::scrivi_file(p, "");
    }
    fs::create_directories(t / "collegamenti");
    fs::create_symlink(exe, t / "collegamenti" / "brivalto");
    // The link's name has no .app ending, so the bundle can be found through it only by resolving
    // the link.
    fs::create_directory_symlink(t / "Brivalto.app", t / "collegamenti" / "Scorciatoia");

    QCOMPARE(au::bundle_di(exe), std::optional<fs::path>(t / "Brivalto.app"));
    QCOMPARE(au::bundle_di(annidato), std::optional<fs::path>(t / "Fuori.app" / "Contents" / "Dentro.app"));
    QVERIFY(!au::bundle_di(sciolto));
    QCOMPARE(au::bundle_di(t / "collegamenti" / "brivalto"), std::optional<fs::path>(t / "Brivalto.app"));
    QCOMPARE(au::bundle_di(t / "collegamenti" / "Scorciatoia" / "Contents" / "MacOS" / "Brivalto"),
             std::optional<fs::path>(t / "Brivalto.app"));
    // A superuser may write anywhere: the check itself is the system's.
    QVERIFY(au::cartella_scrivibile(t));
    QVERIFY(!au::cartella_scrivibile(t / "manca"));
  }

  void gating() {
    using P = au::Piattaforma;
    struct Caso {
      P p;
      bool distribuzione;
      const char* prova;
      bool atteso;
    };
    // No platform means no update, even with both other values set. On the two real platforms
    // either a distribution build or a non-empty test value is enough, and "1" and "x" count the
    // same.
    const Caso casi[] = {{P::windows, true, "", true},   {P::mac, true, "", true},   {P::nessuna, true, "1", false},
                         {P::windows, false, "", false}, {P::mac, false, "1", true}, {P::windows, false, "x", true}};
    for (const auto& c : casi) QCOMPARE(au::possibile(c.p, c.distribuzione, c.prova), c.atteso);
    // This and the last check describe the build under test: they hold only where the program is
    // compiled for neither macOS nor Windows and not as a distribution.
    QCOMPARE(au::piattaforma_compilata(), P::nessuna);
    QCOMPARE(au::nome_piattaforma(P::mac), std::string("mac"));
    QCOMPARE(au::nome_piattaforma(P::windows), std::string("windows"));
    QVERIFY(!au::build_distribuzione());
  }

  void installa_con_sistema_finto() {
    const fs::path t = casa.percorso() / "installa";
    const auto exe = t / "Applicazioni" / "Brivalto.app" / "Contents" / "MacOS" / "Brivalto";
    fs::create_directories(exe.parent_path());
    const fs::path dmg = t / "dl" / "Brivalto.dmg";
    // What the fake system was asked to do. A field left empty shows that the matching call was
    // never made.
    struct Registro {
      std::vector<std::string> argv, ambiente;
      std::string aperto, setup;
    };

    // Builds a system whose calls only write to r. The lambdas keep a reference to r, so it must
    // outlive the returned value, while the error text is copied because the parameter is gone
    // once this function returns.
    auto finto = [&](au::Piattaforma p, Registro& r, std::string errore_avvio, bool scrivibile) {
      au::Sistema s;
      s.piattaforma = p;
      s.eseguibile = exe;
      s.pid = 4242;
      s.cartella_script = t / "privata";
      s.script = "#!/bin/bash\necho prova\n";
      s.avvia = [&r, errore_avvio](const std::vector<std::string>& a, const std::vector<std::string>& e) {
        r.argv = a;
        r.ambiente = e;
        return au::Avvio{errore_avvio.empty() ? 77L : 0L, errore_avvio};
      };
      s.avvia_setup = [&r, errore_avvio](const fs::path& f) {
        r.setup = f.string();
        // The pid is 0 whether the setup starts or not, so installa() can tell a failure only from
        // the error text.
        return au::Avvio{0, errore_avvio};
      };
      s.apri = [&r](const fs::path& f) {
        r.aperto = f.string();
        return std::string();
      };
      s.scrivibile = [scrivibile](const fs::path&) { return scrivibile; };
      return s;
    };

    {  // macOS with a writable bundle: the script goes to a private file and bash gets three values.
      Registro r;
      QCOMPARE(au::installa(dmg, finto(au::Piattaforma::mac, r, "", true)), std::string());
      QCOMPARE(r.argv.size(), size_t(5));
      QCOMPARE(r.argv[0], std::string("/bin/bash"));
      const fs::path script = r.argv[1];
      QCOMPARE(script.parent_path(), t / "privata");
      QVERIFY(script.filename().string().rfind("brivalto-aggiorna-", 0) == 0);
      QCOMPARE(prova::leggi_file(script), std::string("#!/bin/bash\necho prova\n"));
      // Read, write and execute for the owner and nothing for others, that is mode 0700.
      QCOMPARE(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_all);
      QCOMPARE(r.argv[2], std::string("4242"));
      QCOMPARE(r.argv[3], dmg.string());
      QCOMPARE(r.argv[4], (t / "Applicazioni" / "Brivalto.app").string());
      QCOMPARE(r.ambiente, (std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}));
      // A second install gets a file of its own.
      Registro r2;
      QCOMPARE(au::installa(dmg, finto(au::Piattaforma::mac, r2, "", true)), std::string());
      // bash reads a script while running it, so writing over the file of an earlier install could
      // change what that one is executing.
      QVERIFY(r2.argv[1] != r.argv[1]);
    }
    {  // bash does not start: the message, the script gone, the program goes on.
      Registro r;
      QCOMPARE(au::installa(dmg, finto(au::Piattaforma::mac, r, "programma non trovato", true)),
               std::string("Non riesco ad avviare l'aggiornamento: programma non trovato"));
      // The fake start records its arguments before reporting the error, so the path of the
      // removed script is still known here.
      QVERIFY(!fs::exists(r.argv[1]));
    }
    {  // A folder that cannot be written: the image is opened for the user.
      Registro r;
      QCOMPARE(au::installa(dmg, finto(au::Piattaforma::mac, r, "", false)), std::string(au::MSG_APERTO_DMG));
      QCOMPARE(r.aperto, dmg.string());
      QVERIFY(r.argv.empty());
    }
    {  // No bundle above the executable: the same.
      Registro r;
      auto s = finto(au::Piattaforma::mac, r, "", true);
      // The folder counts as writable in this case, so the missing bundle is the only reason left
      // for opening the image.
      s.eseguibile = t / "bin" / "brivalto";
      QCOMPARE(au::installa(dmg, s), std::string(au::MSG_APERTO_DMG));
      QCOMPARE(r.aperto, dmg.string());
    }
    {  // Windows: the setup program, or the reason it did not start.
      Registro r;
      const fs::path setup = t / "dl" / "Brivalto-setup.exe";
      QCOMPARE(au::installa(setup, finto(au::Piattaforma::windows, r, "", true)), std::string());
      QCOMPARE(r.setup, setup.string());
      Registro r2;
      QCOMPARE(au::installa(setup, finto(au::Piattaforma::windows, r2, "errore di sistema 2", true)),
               std::string("Non riesco ad avviare l'aggiornamento: errore di sistema 2"));
    }
    {  // This system: nothing to start.
      Registro r;
      // Only the start of the message is fixed by this check; what follows it may vary.
      QVERIFY(au::installa(dmg, finto(au::Piattaforma::nessuna, r, "", true)).rfind(au::MSG_NON_AVVIATO, 0) == 0);
    }
  }
};

// The guiless main creates no GUI application, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestAggiornamentoSistema)
#include "test_aggiornamento_app_sistema.moc"
