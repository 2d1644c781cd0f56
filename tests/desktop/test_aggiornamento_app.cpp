// The program's own update against a local maker's site over HTTPS (a certificate made by the
// openssl command, trusted through the client's CA file): version order, the manifest, the
// service's checks with their message boxes and the badge, and the update window's download,
// digest check, cancel and hand-over to the installer.
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/errore.h"
#include "core/versione.h"
#include "desktop/aggiornamento_app.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/base.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/peers/server_https.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace fs = std::filesystem;
namespace au = desktop::aggiornamento_app;
using au::AggiornatoreApp;
using au::FinestraAggiornaApp;
using au::InfoApp;

namespace {

// 10 * 1024 * 1024 bytes, which the window shows as "10 MB".
constexpr std::size_t DIECI_MB = 10'485'760;

// The maker's site: the manifest of "mac" and the builds.
class Sito {
 public:
  // Fills the build, registers the answers and starts the server; the digest comes last. Handlers
  // that use the digest read it at request time, and no client knows the address before the
  // constructor returns.
  Sito() {
    build_.resize(DIECI_MB);
    // The pattern repeats every 251 bytes, which does not divide the 262144-byte pieces sent
    // below, so pieces written in the wrong order give a different digest.
    for (std::size_t i = 0; i < build_.size(); ++i) build_[i] = char((i * 7919) % 251);
    auto& s = https_.server();
    s.Get("/brivalto/app/mac.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::string corpo;
      int stato, ritardo;
      {
        // The answer is copied under the lock and the delay is slept outside it. Otherwise
        // manifest() and richieste(), called from the test's thread, would wait for the whole
        // delay.
        std::lock_guard<std::mutex> l(m_);
        ++richieste_;
        ultima_ = req;
        corpo = manifest_;
        stato = stato_;
        ritardo = ritardo_ms_;
      }
      if (ritardo) std::this_thread::sleep_for(std::chrono::milliseconds(ritardo));
      res.status = stato;
      res.set_content(corpo, "application/json");
    });
    s.Get("/build/con-lunghezza.dmg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(build_, "application/octet-stream");
    });
    s.Get("/build/senza-lunghezza.dmg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // `offset` is what has been sent so far. The build goes out in 40 pieces of 262144 bytes,
        // and the one that reaches the end closes the body. No length is announced, so the client
        // has to do without a total.
        const size_t n = std::min<size_t>(262144, build_.size() - offset);
        if (n) sink.write(build_.data() + offset, n);
        if (offset + n >= build_.size()) sink.done();
        return true;
      });
    });
    s.Get("/build/fermo.dmg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // The first 64 KiB let the client see that the transfer has begun.
        if (offset == 0) return sink.write(build_.data(), 65536);
        // Then nothing more, until the test ends or the client goes.
        for (int i = 0; i < 400 && !fine_ && sink.is_writable(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        sink.done();
        return true;
      });
    });
    // Manifests past the bound: 120 MB announced (a valid one, but for its note), and one
    // that never ends.
    s.Get("/grande/mac.json", [this](const httplib::Request&, httplib::Response& res) {
      // The manifest is left open inside its note, the filler becomes the note's text and the last
      // argument closes it. The JSON is thus well formed, and its size is the reason to refuse it.
      prova::corpo_lungo(res, 120'000'000, inviati, json("9.0", sha_, ", \"note\": \"", ""), "\"}");
    });
    s.Get("/senza-fine/mac.json", [this](const httplib::Request&, httplib::Response& res) {
      prova::corpo_senza_fine(res, inviati, json("9.0", sha_, ", \"note\": \"", ""));
    });
    s.Get("/build/senza-fine.dmg", [this](const httplib::Request&, httplib::Response& res) {
      prova::corpo_senza_fine(res, inviati, {}, "application/octet-stream");
    });
    // A length no build has: refused before the disk fills.
    s.Get("/build/enorme.dmg", [this](const httplib::Request&, httplib::Response& res) {
      // Above the 2 GiB ceiling that the window names in its refusal, so the announced length
      // alone is enough to stop.
      prova::corpo_lungo(res, 3'000'000'000ull, inviati, {}, {}, "application/octet-stream");
    });
    s.Get("/build/rinvio.dmg", [](const httplib::Request&, httplib::Response& res) {
      // Leads from HTTPS to plain HTTP, which the client must refuse to follow even though the
      // path names a real build.
      res.set_redirect("http://127.0.0.1:9/build/con-lunghezza.dmg");
    });
    https_.avvia();
    prova::scrivi_file(cartella_.file("build.dmg"), build_);
    // Computed by an outside command, so that the program's own digest code is not checked against
    // itself. Cutting to 64 characters drops the newline that the command prints.
    sha_ = prova::esegui("sha256sum " + prova::virgolette(cartella_.file("build.dmg")) + " | cut -c1-64").testo;
    sha_.resize(64);
  }
  ~Sito() {
    // Raised before the server is stopped, so that a handler waiting in the stalled download
    // leaves at its next 25 ms step instead of holding the stop for up to ten seconds.
    fine_ = true;
    https_.ferma();
  }

  // Sets the answer for the requests that follow, until the next call. One that has already copied
  // its answer is not affected.
  void manifest(const std::string& corpo, int stato = 200, int ritardo_ms = 0) {
    std::lock_guard<std::mutex> l(m_);
    manifest_ = corpo;
    stato_ = stato;
    ritardo_ms_ = ritardo_ms;
  }
  int richieste() {
    std::lock_guard<std::mutex> l(m_);
    return richieste_;
  }
  // Returns a copy, because the server's thread may overwrite the stored request as soon as the
  // lock is released.
  httplib::Request ultima() {
    std::lock_guard<std::mutex> l(m_);
    return ultima_;
  }
  std::string url(const std::string& path) const { return https_.indirizzo() + path; }
  std::string ca() const { return https_.ca_file(); }
  const std::string& sha() const { return sha_; }
  const std::string& build() const { return build_; }
  // Counts the bytes sent by the oversized bodies. It is shared with the functions that send them,
  // and a test sets it back to zero before measuring.
  std::shared_ptr<prova::Inviati> inviati = std::make_shared<prova::Inviati>();

  // The source for direct calls and for the update window. Its CA file is what makes the test
  // certificate accepted.
  au::Sorgente sorgente() const { return {.url_base = url("/brivalto/app"), .piattaforma = "mac", .ca_file = ca()}; }
  // Stands for a distributed build on mac; a test changes single fields of the result, as
  // badge_e_timer does with the interval.
  AggiornatoreApp::Opzioni opzioni(bool distribuzione = true) const {
    return {.piattaforma = au::Piattaforma::mac,
            .distribuzione = distribuzione,
            .url_base = url("/brivalto/app"),
            .ca_file = ca(),
            .primo_ms = 20};
  }
  // Values are pasted in without escaping, so they must already be valid inside a JSON string.
  // `extra` brings its own leading comma, and an empty `fine` leaves the object open for a body
  // that continues it.
  std::string json(const std::string& versione, const std::string& sha, const std::string& extra = "",
                   const std::string& fine = "}") const {
    return R"({"versione": ")" + versione + R"(", "url": ")" + url("/build/con-lunghezza.dmg") + R"(", "sha256": ")" +
           sha + "\"" + extra + fine;
  }

 private:
  prova::CartellaTemp cartella_;
  std::string build_, sha_;
  // Guards the manifest, its status and delay, the request count and the last request, which the
  // server's threads and the test's thread both use.
  std::mutex m_;
  std::string manifest_ = "{}";
  int stato_ = 200, ritardo_ms_ = 0, richieste_ = 0;
  httplib::Request ultima_;
  // Atomic because the stalled handler reads it without taking the lock.
  std::atomic<bool> fine_{false};
  prova::ServerHttps https_;  // last: stopped before what its handlers use goes
};

// A blank page, enough for the main window to open without the real screens and what they read.
class Vuota : public desktop::screens::Screen {
 public:
  using Screen::Screen;
};

// Two pages are enough: "impostazioni" has to be there because the update badge is placed on its
// navigation entry.
desktop::screens::Registro registro_minimo() {
  desktop::screens::Registro r;
  for (const char* k : {"collezione", "impostazioni"})
    desktop::screens::registra(
        r,
        {k, k, "card", [](desktop::AppContext& c) -> desktop::screens::Screen* { return new Vuota(c); }, 10, true, k});
  return r;
}

// One download through the window, watched from outside.
struct Giro {
  // The status text at each progress signal, then once more when the installer is called, so the
  // last entry belongs to the hand-over and the one before it to the end of the download.
  QStringList stati;
  // The bar's maximum at each progress signal; 0 means that the total is not known.
  QList<int> massimi;
  std::optional<fs::path> installato;
  // Each of the two is meaningful only once its event has happened: `installato` set for the
  // first, `uscito` true for the second.
  std::chrono::steady_clock::time_point quando_installato, quando_uscito;
  bool uscito = false;
};

}  // namespace

// All tests share one site, so each sets the manifest it needs before asking for it. Downloads go
// to folders under the scratch home, and cleanup waits for the workers before the next test
// starts.
class TestAggiornamentoApp : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  std::unique_ptr<Sito> sito;

  // Opens an update window whose last two steps are recorded instead of carried out: nothing is
  // installed and the test program does not quit. `g` is held by reference and must outlive the
  // window, which the caller has to delete. A `messaggio` that is not empty plays an installer
  // that could not start.
  FinestraAggiornaApp* finestra(const InfoApp& info, const fs::path& cartella, Giro& g, std::string messaggio = {}) {
    auto* f = new FinestraAggiornaApp(nullptr, info, sito->sorgente(), cartella);
    f->installatore = [f, &g, messaggio](const fs::path& p) {
      g.installato = p;
      g.stati << f->stato->text();
      g.quando_installato = std::chrono::steady_clock::now();
      return messaggio;
    };
    f->esci = [&g] {
      g.uscito = true;
      g.quando_uscito = std::chrono::steady_clock::now();
    };
    return f;
  }

  // Can be called only once a worker exists, so after avvia_download. With the window as context
  // the connection ends when the window does.
  void segui(FinestraAggiornaApp* f, Giro& g) {
    connect(f->lavoro(), &desktop::ui::Lavoro::avanzamento, f, [f, &g] {
      g.stati << f->stato->text();
      g.massimi << f->bar->maximum();
    });
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    // A value left in the environment of whoever runs the tests would make updates possible where
    // the checks expect them not to be.
    qunsetenv("BRIVALTO_PROVA_AGGIORNAMENTO");
    sito = std::make_unique<Sito>();
  }

  void cleanup() {
    qunsetenv("BRIVALTO_PROVA_AGGIORNAMENTO");
    // A worker still running could use the site or a window that the next test changes. Deferred
    // deletions are then delivered by hand, since no event loop is running between tests to do it.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(15000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void confronta() {
    struct Caso {
      const char *a, *b;
      int atteso;
    };
    // The pairs fix the rules of the order. Missing parts count as zero up to three, so "1.2"
    // equals "1.2.0", but a fourth part wins even when it is zero. Inside a part just the digits
    // count: "1.2rc3" reads as 1.23 and "x" as 0. Numbers too long for an integer type still
    // compare by value.
    const Caso casi[] = {{"1.2", "1.2.0", 0},
                         {"v1.10", "1.9.9", 1},
                         {"1.2.0.1", "1.2.0", 1},
                         {"", "0", 0},
                         {"v2", "2.0.0", 0},
                         {"  V1.1.3 ", "1.1.2", 1},
                         {"1.2rc3", "1.23", 0},
                         {"1.2.0.0", "1.2.0", 1},
                         {"1.01.0", "1.1", 0},
                         {"1.9", "1.10", -1},
                         {"1.x.5", "1.0.5", 0},
                         {"123456789012345678901234567890.1", "123456789012345678901234567889.9", 1},
                         {"1.123456789012345678901234567890", "1.123456789012345678901234567891", -1}};
    for (const auto& c : casi) {
      QCOMPARE(au::confronta(c.a, c.b), c.atteso);
      // Swapping the two must flip the sign, so every pair is tested in both directions.
      QCOMPARE(au::confronta(c.b, c.a), -c.atteso);
    }
  }

  void leggi_info() {
    const std::string sha = sito->sha();
    std::string maiuscolo = sha;
    // The cast matters because toupper on a negative char is undefined.
    for (auto& c : maiuscolo) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Caso {
      std::string corpo;
      bool offerta;
    };
    const Caso casi[] = {
        {sito->json("1.2.0", sha, R"(, "note": "Novità", "dimensione": 10485760, "file": "B.dmg")"), true},
        {sito->json(core::versione::VERSIONE, sha), false},
        {sito->json("v1.1.2.0", sha), true},
        {"{\"versione\": \"9.0\", \"url\": \"https://x.example/b.dmg\"}", false},
        {sito->json("9.0", ""), false},
        {sito->json("2.0", maiuscolo), true},
        {"{\"url\": \"https://x.example/b.dmg\", \"sha256\": \"ab\"}", false},
    };
    for (const auto& c : casi) {
      sito->manifest(c.corpo);
      const auto i = au::leggi_info(15, sito->sorgente());
      QVERIFY2(bool(i) == c.offerta, c.corpo.c_str());
    }
    sito->manifest(casi[0].corpo);
    const auto i = au::leggi_info(15, sito->sorgente());
    QVERIFY(i);
    QCOMPARE(i->versione, std::string("1.2.0"));
    QCOMPARE(i->note, std::string("Novità"));
    QCOMPARE(i->file, std::string("B.dmg"));
    QCOMPARE(i->dimensione, std::optional<std::uint64_t>(DIECI_MB));
    const auto req = sito->ultima();
    // The header asks caches on the way for a fresh manifest, so that a new version is not hidden
    // by an old copy.
    QCOMPARE(req.get_header_value("Cache-Control"), std::string("no-cache"));
    QCOMPARE(req.get_header_value("User-Agent"), std::string("Brivalto/") + core::versione::VERSIONE);

    // A server error and an unreadable body both throw, unlike a manifest with nothing to offer,
    // which gives an empty result. The callers use this difference to choose their message.
    sito->manifest("{}", 500);
    QVERIFY_THROWS_EXCEPTION(std::exception, au::leggi_info(15, sito->sorgente()));
    sito->manifest("non json");
    QVERIFY_THROWS_EXCEPTION(std::exception, au::leggi_info(15, sito->sorgente()));
    // Without a platform nothing is asked.
    const int prima = sito->richieste();
    auto s = sito->sorgente();
    s.piattaforma.clear();
    QVERIFY(!au::leggi_info(15, s));
    QCOMPARE(sito->richieste(), prima);
    // The system's trust alone does not know the test certificate.
    s = sito->sorgente();
    s.ca_file.clear();
    sito->manifest(casi[0].corpo);
    QVERIFY_THROWS_EXCEPTION(std::exception, au::leggi_info(15, s));
  }

  // A manifest past its bound, announced or endless, fails the check close to the bound, with
  // nothing kept; within the bound a long note is cut and an endless version refused.
  void manifest_oltre_il_limite() {
    // 32 MiB of slack for what the server has already written into buffers when the client gives
    // up. With the 4 MiB bound this makes 36 MiB, well below the 120 MB announced.
    constexpr std::uint64_t MARGINE = 32u << 20;
    for (const char* base : {"/grande", "/senza-fine"}) {
      sito->inviati->byte = 0;
      auto s = sito->sorgente();
      s.url_base = sito->url(base);
      try {
        au::leggi_info(15, s);
        // Reached only if no error was thrown.
        QFAIL(base);
      } catch (const core::Errore& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString("manifest dell'aggiornamento troppo grande (oltre 4 MiB)"));
      }
      QVERIFY2(sito->inviati->byte.load() < au::MASSIMO_MANIFEST + MARGINE, base);
    }

    // The cut counts characters and not bytes: "à" takes two bytes but is the last character
    // within the bound, so it stays whole, and "é" with all that follows becomes an ellipsis.
    const std::string nota = std::string(au::MASSIMO_NOTE - 1, 'x') + "àé" + std::string(100000, 'y');
    sito->manifest(sito->json("9.0", sito->sha(), ", \"note\": \"" + nota + "\""));
    const auto i = au::leggi_info(15, sito->sorgente());
    QVERIFY(i);
    QCOMPARE(i->note, std::string(au::MASSIMO_NOTE - 1, 'x') + "à…");
    sito->manifest(sito->json("9.0", sito->sha(), ", \"note\": \"breve\""));
    QCOMPARE(au::leggi_info(15, sito->sorgente())->note, std::string("breve"));

    // "9." adds two characters, so this version is two over the bound, while the one below fits it
    // exactly and passes.
    sito->manifest(sito->json("9." + std::string(au::MASSIMO_VERSIONE, '1'), sito->sha()));
    QVERIFY_THROWS_EXCEPTION(core::Errore, au::leggi_info(15, sito->sorgente()));
    sito->manifest(sito->json("9." + std::string(au::MASSIMO_VERSIONE - 2, '1'), sito->sha()));
    QVERIFY(au::leggi_info(15, sito->sorgente()));
  }

  void nome_salvato() {
    struct Caso {
      const char *file, *url, *piattaforma, *atteso;
    };
    // The name is what follows the last slash or backslash, from `file` if given and from the
    // address otherwise. A result that is "..", starts with a dot, or holds a space or a query is
    // replaced by the platform's default. A bad `file` goes straight to that default and does not
    // fall back on the address.
    const Caso casi[] = {{"", "https://h/a/Brivalto-1.2.dmg", "mac", "Brivalto-1.2.dmg"},
                         {"../x", "https://h/a/b.dmg", "mac", "x"},
                         {"..", "https://h/a/b.dmg", "mac", "Brivalto.dmg"},
                         {"a/..", "https://h/a/b.dmg", "windows", "Brivalto-setup.exe"},
                         {"C:\\tmp\\setup.exe", "https://h/a/b", "windows", "setup.exe"},
                         {"", "https://h/a/setup.exe?x=1", "windows", "Brivalto-setup.exe"},
                         {".nascosto", "https://h/a/b", "mac", "Brivalto.dmg"},
                         {"", "https://h/", "mac", "Brivalto.dmg"},
                         {"spazio lungo.dmg", "https://h/a/b", "mac", "Brivalto.dmg"}};
    for (const auto& c : casi) {
      InfoApp i;
      i.file = c.file;
      i.url = c.url;
      QCOMPARE(au::nome_salvato(i, c.piattaforma), std::string(c.atteso));
    }
  }

  // Possible or not, by platform, build and environment; then what each check shows.
  void controlli_e_messaggi() {
    QWidget win;
    desktop::ui::PrompterScritto prompter;
    {
      // A build that is not for distribution: even a manual check ends at once, with no request
      // and no box.
      AggiornatoreApp a(&win, sito->opzioni(false));
      QVERIFY(!a.possibile());
      const int prima = sito->richieste();
      a.controlla(true);
      QVERIFY(!a.controllo_in_corso());
      QCOMPARE(sito->richieste(), prima);
      // Set but empty counts as not set; "1" enables the updates for this build too.
      qputenv("BRIVALTO_PROVA_AGGIORNAMENTO", "");
      QVERIFY(!a.possibile());
      qputenv("BRIVALTO_PROVA_AGGIORNAMENTO", "1");
      QVERIFY(a.possibile());
      auto o = sito->opzioni(true);
      // The variable cannot stand in for a platform: with none, updates stay impossible.
      o.piattaforma = au::Piattaforma::nessuna;
      QVERIFY(!AggiornatoreApp(&win, o).possibile());
      qunsetenv("BRIVALTO_PROVA_AGGIORNAMENTO");
    }
    QVERIFY(prompter.chiamate.empty());

    struct Caso {
      const char* nome;
      std::string corpo;
      int stato;
      bool manuale;
      bool nuova;       // info afterwards
      bool cambiato;    // signal emitted
      const char* box;  // kind of message box, or empty
    };
    const std::string sha = sito->sha();
    // A manual check that finds a newer version shows no box of its own here; the result is left
    // in info() and announced by the signal.
    const Caso casi[] = {
        {"nuova, manuale", sito->json("2.0", sha), 200, true, true, true, ""},
        {"uguale, manuale", sito->json(core::versione::VERSIONE, sha), 200, true, false, true, "informa"},
        {"uguale, automatico", sito->json(core::versione::VERSIONE, sha), 200, false, false, true, ""},
        {"errore, manuale", "{}", 500, true, true, false, "avvisa"},
        {"errore, automatico", "{}", 500, false, true, false, ""},
    };
    for (const auto& c : casi) {
      AggiornatoreApp a(&win, sito->opzioni());
      // For the error cases a first check succeeds and stores 2.0. The failing one that follows
      // must keep it and emit nothing, which is why `nuova` is true and `cambiato` false in those
      // rows.
      if (c.stato != 200) {  // a newer version known from before stays
        sito->manifest(sito->json("2.0", sha));
        QSignalSpy primo(&a, &AggiornatoreApp::cambiato);
        a.controlla(false);
        QTRY_COMPARE(primo.size(), 1);
      }
      prompter.chiamate.clear();
      sito->manifest(c.corpo, c.stato);
      QSignalSpy spia(&a, &AggiornatoreApp::cambiato);
      a.controlla(c.manuale);
      // The check runs in the background, so it is already marked as running when the call
      // returns, and its outcome has to be waited for.
      QVERIFY(a.controllo_in_corso());
      QTRY_VERIFY_WITH_TIMEOUT(!a.controllo_in_corso(), 10000);
      QVERIFY2(bool(a.info()) == c.nuova, c.nome);
      QCOMPARE(a.info_variante().isValid(), c.nuova);
      // A completed check emits even when the version is the same as the running one; a failed
      // check does not.
      QCOMPARE(spia.size(), c.cambiato ? 1 : 0);
      if (std::string(c.box).empty()) {
        QVERIFY2(prompter.chiamate.empty(), c.nome);
      } else {
        QCOMPARE(prompter.chiamate.size(), size_t(1));
        QCOMPARE(prompter.chiamate[0].tipo, QString(c.box));
        QCOMPARE(prompter.chiamate[0].titolo, QString("Aggiornamenti"));
        QCOMPARE(
            prompter.chiamate[0].testo,
            std::string(c.box) == "informa"
                ? QString("Hai già l'ultima versione di Brivalto (1.1.2).")
                : QString("Non riesco a controllare se c'è una nuova versione: controlla la connessione e riprova."));
      }
    }

    // A manual request while an automatic check runs is dropped, silently.
    prompter.chiamate.clear();
    AggiornatoreApp a(&win, sito->opzioni());
    // The 600 ms delay keeps the first check open while the second is asked for. The answer is the
    // current version, which would bring up a box for a manual check, so silence together with a
    // single request shows that the second call was dropped.
    sito->manifest(sito->json(core::versione::VERSIONE, sha), 200, 600);
    const int prima = sito->richieste();
    a.controlla(false);
    a.controlla(true);
    QTRY_VERIFY_WITH_TIMEOUT(!a.controllo_in_corso(), 10000);
    QCOMPARE(sito->richieste(), prima + 1);
    QVERIFY(prompter.chiamate.empty());
    // With no newer version known there is nothing to open, and the call says so by returning
    // false.
    QVERIFY(!a.aggiorna_ora());
  }

  void badge_e_timer() {
    desktop::AppContext ctx;
    desktop::MainWindow w(ctx, registro_minimo());
    sito->manifest(sito->json("2.0", sito->sha()));
    QMap<QString, desktop::FabbricaServizio> f;
    f.insert("app_nuova", [this](desktop::AppContext&, QWidget& mw) -> desktop::Servizio* {
      auto o = sito->opzioni();
      // A short interval, so that the later check further down starts by itself within the test's
      // wait.
      o.intervallo_ms = 300;
      return new AggiornatoreApp(&mw, o);
    });
    desktop::avvia_servizi(w, ctx, f);
    // The factory gives the service the window as its parent, so it is found among the window's
    // direct children.
    auto* a = w.findChild<AggiornatoreApp*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(a);
    QVERIFY(a->timer()->isActive());
    QCOMPARE(a->timer()->interval(), 300);
    // value() gives null for a page that has no badge yet, without adding an entry to the map as
    // the index operator would; the text is read only after that test.
    QTRY_VERIFY_WITH_TIMEOUT(w.nav->badges.value("impostazioni") && w.nav->badges["impostazioni"]->text() == "Nuova",
                             10000);
    QCOMPARE(w.nav->badges["impostazioni"]->text(), QString("Nuova"));
    // A later check that finds nothing newer takes the badge away.
    sito->manifest(sito->json(core::versione::VERSIONE, sito->sha()));
    QTRY_COMPARE_WITH_TIMEOUT(w.nav->badges["impostazioni"]->text(), QString(), 10000);
    QVERIFY(!a->info());
    // Keeps another check from starting while the test comes to its end.
    a->timer()->stop();
  }

  // The rows cross the two sources of a total, the server's length and the manifest's size. With
  // either one the bar has an end; with neither, or with a size of zero, it stays indeterminate.
  void download_e_installazione_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qlonglong>("dimensione");  // -1: none in the manifest
    QTest::addColumn<bool>("determinata");
    QTest::newRow("lunghezza del server") << "/build/con-lunghezza.dmg" << -1ll << true;
    QTest::newRow("dimensione del manifest") << "/build/senza-lunghezza.dmg" << qlonglong(DIECI_MB) << true;
    // A manifest that says less than the server's length: the length bounds, the digest decides.
    QTest::newRow("dimensione sbagliata, lunghezza del server")
        << "/build/con-lunghezza.dmg" << qlonglong(1'000'000) << true;
    QTest::newRow("lunghezza del server, dimensione un byte in meno")
        << "/build/con-lunghezza.dmg" << qlonglong(DIECI_MB - 1) << true;
    QTest::newRow("nessuna lunghezza") << "/build/senza-lunghezza.dmg" << -1ll << false;
    QTest::newRow("dimensione zero, come nessuna") << "/build/senza-lunghezza.dmg" << 0ll << false;
  }

  void download_e_installazione() {
    QFETCH(QString, path);
    QFETCH(qlonglong, dimensione);
    QFETCH(bool, determinata);
    const fs::path cartella = casa.percorso() / ("dl-" + std::to_string(std::rand()));
    InfoApp info{.versione = "2.0", .url = sito->url(path.toStdString()), .sha256 = sito->sha(), .note = "Correzioni"};
    // Just -1 leaves the size out; zero is passed on as a real zero, so that the window's own
    // treatment of it is tested.
    if (dimensione >= 0) info.dimensione = static_cast<std::uint64_t>(dimensione);
    Giro g;
    FinestraAggiornaApp* f = finestra(info, cartella, g);
    QCOMPARE(f->titolo->text(), QString("Brivalto 2.0"));
    QCOMPARE(f->note->text(), QString("Correzioni"));
    // In Qt a maximum of 0 shows a busy bar, which is right until a total is known.
    QCOMPARE(f->bar->maximum(), 0);
    // The download is started by hand on a window that is not shown, and it has to come first
    // because segui connects to the worker that this creates.
    f->avvia_download();
    segui(f, g);
    QTRY_VERIFY_WITH_TIMEOUT(g.installato, 20000);
    // The manifest gives no file name, so the name comes from the end of the address.
    QCOMPARE(*g.installato,
             cartella / (path.endsWith("con-lunghezza.dmg") ? "con-lunghezza.dmg" : "senza-lunghezza.dmg"));
    QCOMPARE(prova::leggi_file(*g.installato), sito->build());
    // The partial file must be gone by the time the installer is called.
    QVERIFY(!fs::exists(g.installato->string() + ".part"));
    QCOMPARE(g.stati.last(), QString("Installo…"));
    if (determinata) {
      // The entry before the last is the final progress text. It says 10 MB also in the row whose
      // manifest claims 1,000,000 bytes, because the server's length takes precedence.
      QCOMPARE(g.stati[g.stati.size() - 2], QString("10 MB di 10 MB"));
      QCOMPARE(g.massimi.last(), int(DIECI_MB));
    } else {
      for (int m : g.massimi) QCOMPARE(m, 0);
      QVERIFY(!g.stati.join(' ').contains("MB di"));
    }
    // After the hand-over there is nothing left to cancel.
    QVERIFY(!f->b_annulla->isEnabled());
    // The program quits some 600 ms after the hand-over.
    QTRY_VERIFY_WITH_TIMEOUT(g.uscito, 3000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(g.quando_uscito - g.quando_installato).count();
    // The lower bound is a little under 600 ms because Qt's timers may fire slightly early.
    QVERIFY2(ms >= 550 && ms < 6000, std::to_string(ms).c_str());
    delete f;
  }

  void installatore_con_messaggio() {
    desktop::ui::PrompterScritto prompter;
    const fs::path cartella = casa.percorso() / "dl-messaggio";
    InfoApp info{.versione = "2.0", .url = sito->url("/build/con-lunghezza.dmg"), .sha256 = sito->sha()};
    Giro g;
    FinestraAggiornaApp* f = finestra(info, cartella, g, "Non riesco ad avviare l'aggiornamento: prova");
    // Showing the window is enough to start the download; avvia_download is needed only where a
    // test keeps it hidden.
    f->show();
    QTRY_VERIFY_WITH_TIMEOUT(g.installato, 20000);
    // The window goes away before the message is checked, and the installer's text appears in a
    // box under the window's own title.
    QVERIFY(!f->isVisible());
    QCOMPARE(prompter.testi("informa"),
             QStringList({"Aggiorna Brivalto: Non riesco ad avviare l'aggiornamento: prova"}));
    // No quit may follow, and nothing marks the end of nothing: longer than the 600 ms a
    // hand-over waits before it quits.
    QTest::qWait(800);
    QVERIFY(!g.uscito);
    delete f;
  }

  void download_fallito_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("maiuscolo");
    QTest::addColumn<qulonglong>("dimensione");  // 0: none in the manifest
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<bool>("di_rete");  // the connection may be the cause
    // The bytes arrive intact, but the digest is compared letter by letter and the computed one is
    // lowercase, so the file is treated as damaged.
    QTest::newRow("digest maiuscolo") << "/build/con-lunghezza.dmg" << true << 0ull
                                      << "il file scaricato è incompleto o danneggiato" << true;
    QTest::newRow("rinvio a http") << "/build/rinvio.dmg" << false << 0ull << "reindirizzamento da https" << true;
    // The server did answer, so the message must not blame the user's connection.
    QTest::newRow("non trovato") << "/build/manca.dmg" << false << 0ull << "HTTP 404" << false;
    // Without a length from the server the manifest's size bounds the download.
    QTest::newRow("oltre il dichiarato senza lunghezza")
        << "/build/senza-lunghezza.dmg" << false << qulonglong(1'000'000)
        << "il file scaricato supera la dimensione annunciata (1.000.000 byte)" << false;
    // 1u << 20 is 1,048,576, the figure that the message must quote with Italian separators.
    QTest::newRow("corpo senza fine") << "/build/senza-fine.dmg" << false << qulonglong(1u << 20)
                                      << "il file scaricato supera la dimensione annunciata (1.048.576 byte)" << false;
    QTest::newRow("lunghezza oltre il tetto")
        << "/build/enorme.dmg" << false << 0ull
        << "il file da scaricare (3.000.000.000 byte) supera il limite di 2.147.483.648 byte (2 GiB)" << false;
  }

  void download_fallito() {
    QFETCH(QString, url);
    QFETCH(bool, maiuscolo);
    QFETCH(qulonglong, dimensione);
    QFETCH(QString, motivo);
    QFETCH(bool, di_rete);
    const fs::path cartella = casa.percorso() / ("dl-fallito-" + std::to_string(std::rand()));
    std::string sha = sito->sha();
    if (maiuscolo)
      for (auto& c : sha) c = char(std::toupper(static_cast<unsigned char>(c)));
    InfoApp info{.versione = "2.0", .url = sito->url(url.toStdString()), .sha256 = sha};
    // Zero stands for no size here, unlike in download_e_installazione, where zero itself is
    // passed.
    if (dimensione) info.dimensione = dimensione;
    // The counter is shared by the whole run, so it starts again from zero for the measure below.
    sito->inviati->byte = 0;
    Giro g;
    FinestraAggiornaApp* f = finestra(info, cartella, g);
    f->show();
    QTRY_VERIFY_WITH_TIMEOUT(f->b_riprova->isVisible(), 20000);
    QVERIFY2(f->stato->text().startsWith("Download non riuscito (") && f->stato->text().contains(motivo),
             qPrintable(f->stato->text()));
    // Stopped close to the announced size, whatever the server had left to send.
    QVERIFY2(sito->inviati->byte.load() < dimensione + (32u << 20), url.toUtf8());
    QVERIFY2(f->stato->text().endsWith(di_rete ? "). Controlla la connessione e riprova."
                                               : "). Non dipende dalla tua connessione: riprova più tardi."),
             qPrintable(f->stato->text()));
    QVERIFY(!f->bar->isVisible());
    QVERIFY(!g.installato);
    // A refusal may come before the folder is made. If the folder is there it must be empty,
    // without even a partial file.
    if (fs::exists(cartella))
      for (const auto& e : fs::directory_iterator(cartella))
        QFAIL(qPrintable(QString::fromStdString(e.path().string())));
    // «Riprova» starts a new worker.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(5000));
    f->b_riprova->click();
    QVERIFY(f->download_in_corso());
    QVERIFY(f->b_riprova->isHidden());
    // The cause has not changed, so the second attempt fails too and offers the button again.
    QTRY_VERIFY_WITH_TIMEOUT(f->b_riprova->isVisible(), 20000);
    delete f;
  }

  void nome_dal_manifest_resta_nella_cartella() {
    // The folder is nested so that "../x", if it were followed, would land in "dl-nome", still
    // inside the scratch home, where the check below looks for it.
    const fs::path cartella = casa.percorso() / "dl-nome" / "dentro";
    InfoApp info{
        .versione = "2.0", .url = sito->url("/build/con-lunghezza.dmg"), .sha256 = sito->sha(), .file = "../x"};
    Giro g;
    FinestraAggiornaApp* f = finestra(info, cartella, g);
    f->avvia_download();
    QTRY_VERIFY_WITH_TIMEOUT(g.installato, 20000);
    QCOMPARE(*g.installato, cartella / "x");
    QVERIFY(!fs::exists(cartella.parent_path() / "x"));
    delete f;
  }

  void indirizzo_non_cifrato_rifiutato() {
    InfoApp info{.versione = "2.0", .url = "http://127.0.0.1:9/b.dmg", .sha256 = sito->sha()};
    // Called directly in this thread, so the refusal arrives as an exception instead of a status
    // text.
    QVERIFY_THROWS_EXCEPTION(std::exception, au::scarica_build(info, casa.percorso() / "dl-http", sito->sorgente()));
    QVERIFY(!fs::exists(casa.percorso() / "dl-http" / "b.dmg"));
  }

  void annulla_su_corpo_fermo() {
    const fs::path cartella = casa.percorso() / "dl-fermo";
    InfoApp info{.versione = "2.0", .url = sito->url("/build/fermo.dmg"), .sha256 = sito->sha()};
    Giro g;
    FinestraAggiornaApp* f = finestra(info, cartella, g);
    f->setAttribute(Qt::WA_DeleteOnClose);
    // The window deletes itself on close, so the test keeps a pointer that becomes null then and
    // never deletes `f`.
    QPointer<FinestraAggiornaApp> guardia(f);
    f->show();
    QTRY_VERIFY_WITH_TIMEOUT(f->lavoro(), 2000);
    int arrivati = 0;
    connect(f->lavoro(), &desktop::ui::Lavoro::avanzamento, f, [&arrivati] { ++arrivati; });
    // A progress signal or the partial file shows that the body has started. Cancelling earlier
    // would test the connection phase and not a stalled transfer.
    QTRY_VERIFY_WITH_TIMEOUT(arrivati > 0 || fs::exists(cartella / "fermo.dmg.part.scaricamento"), 10000);
    const auto t0 = std::chrono::steady_clock::now();
    f->b_annulla->click();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The server may stay silent for ten seconds, so returning in less than 2.3 shows that the
    // click does not wait for the body.
    QVERIFY2(ms < 2300, std::to_string(ms).c_str());
    QTRY_VERIFY(!guardia);
    // The worker ends by itself soon after, and nothing is installed.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(5000));
    QVERIFY(!g.installato);
    QVERIFY(!fs::exists(cartella / "fermo.dmg"));
  }

  // Notes of the full length kept (4,000 characters, 160 lines) scroll inside a window that fits
  // a laptop's screen, and their last line can be reached; a short note takes only its lines.
  void note_data() {
    QTest::addColumn<bool>("lunghe");
    QTest::newRow("una frase") << false;
    QTest::newRow("4.000 caratteri") << true;
  }
  void note() {
    QFETCH(bool, lunghe);
    QString note = QStringLiteral("Novità: la pagina News e correzioni nella pagina Bilancio.");
    if (lunghe) {
      note.clear();
      // Adds numbered lines until at most 30 characters are left before the bound, then ends with
      // a line that the test can look for at the bottom.
      for (int i = 1; note.size() < int(au::MASSIMO_NOTE) - 30; ++i)
        note += QStringLiteral("• Correzione numero %1\n").arg(i);
      note += QStringLiteral("Ultima riga");
    }
    InfoApp info{
        .versione = "2.0", .url = sito->url("/build/manca.dmg"), .sha256 = sito->sha(), .note = note.toStdString()};
    FinestraAggiornaApp f(nullptr, info, sito->sorgente(), casa.percorso() / "dl-note");
    f.show();
    // Sizes and scroll ranges are reliable only after the window has been laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY2(f.height() <= 560, std::to_string(f.height()).c_str());
    // A scroll area puts its content inside a viewport, so the area is the note's grandparent.
    auto* scorri =
        qobject_cast<QScrollArea*>(f.note->parentWidget() ? f.note->parentWidget()->parentWidget() : nullptr);
    QVERIFY(scorri);
    // The range is above zero only when the content is taller than the viewport, so long notes
    // must scroll and a short one must not.
    QCOMPARE(scorri->verticalScrollBar()->maximum() > 0, lunghe);
    if (!lunghe)
      QVERIFY2(
          scorri->height() <= f.note->heightForWidth(scorri->viewport()->width()) + 4,
          qPrintable(
              QString("%1 per %2").arg(scorri->height()).arg(f.note->heightForWidth(scorri->viewport()->width()))));
    scorri->verticalScrollBar()->setValue(scorri->verticalScrollBar()->maximum());
    const QRect vista = scorri->viewport()->rect();
    // The lowest row of pixels of the note, in the viewport's coordinates after scrolling to the
    // end; if it lies outside, the last line cannot be read.
    const QPoint fondo = f.note->mapTo(scorri->viewport(), QPoint(0, f.note->height() - 1));
    QVERIFY2(vista.contains(fondo), qPrintable(QString("%1 in %2").arg(fondo.y()).arg(vista.height())));
    // The bar, the status and the buttons stay in the window.
    for (QWidget* w : std::initializer_list<QWidget*>{f.bar, f.stato, f.b_annulla})
      QVERIFY(f.rect().contains(QRect(w->mapTo(&f, QPoint()), w->size())));
    // Closes the window that show() opened; cleanup then waits for whatever its download still has
    // running.
    f.reject();
  }

  void finestra_aspetto() {
    InfoApp info{.versione = "2.0", .url = sito->url("/build/con-lunghezza.dmg"), .sha256 = sito->sha()};
    FinestraAggiornaApp f(nullptr, info, sito->sorgente(), casa.percorso() / "dl-aspetto");
    QCOMPARE(f.objectName(), QString("Root"));
    QCOMPARE(f.windowTitle(), QString("Aggiorna Brivalto"));
    QVERIFY(f.isModal());
    QCOMPARE(f.minimumWidth(), 500);
    // Without notes in the manifest the label is not created at all, so code using it must check
    // for null.
    QVERIFY(!f.note);
    QCOMPARE(f.b_riprova->objectName(), QString("Primary"));
    QCOMPARE(f.b_annulla->objectName(), QString("Ghost"));
    QVERIFY(f.b_riprova->isHidden());
    QVERIFY(f.bar->maximum() == 0 && !f.bar->isTextVisible());
    QCOMPARE(f.layout()->contentsMargins(), QMargins(26, 24, 26, 20));
    QCOMPARE(f.layout()->spacing(), 12);
    // The way out comes before the main button.
    f.b_riprova->show();
    // The retry button was made visible by hand just above, since a window that has not failed
    // keeps it hidden and the order of the two could not be compared.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(prova::bottoni_in_fondo(&f), QStringList({"Annulla", "Riprova"}));
    f.reject();
  }
};

// Gives the tests a QApplication. The moc include that follows is needed because the class with
// Q_OBJECT is declared in this source file.
QTEST_MAIN(TestAggiornamentoApp)
#include "test_aggiornamento_app.moc"
