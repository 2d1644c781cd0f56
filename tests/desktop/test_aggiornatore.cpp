// The catalogue updater against a local maker's site: the first start that fills an empty store,
// manual and timer checks, failed downloads with "Riprova", a failed apply, a catalogue that needs
// a newer program, and the update window itself.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/db.h"
#include "core/distribuzione.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/base.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "desktop/updater.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

using desktop::Aggiornatore;
using desktop::AppContext;
using desktop::FinestraAggiornamento;
namespace dist = core::distribuzione;
namespace fs = std::filesystem;

namespace {

const QString MSG_PRIMO_AVVIO = QStringLiteral(
    "Per il primo avvio serve una connessione a internet: Brivalto scarica il catalogo delle carte "
    "(circa 10 MB). Collegati e premi «Riprova».");
const QString MSG_DISPONIBILE = QStringLiteral(
    "È disponibile un catalogo aggiornato: carte nuove e prezzi del giorno. Ci vuole meno di un minuto.");
const std::string VECCHIA = "20000101T000000";

// The maker's site: the files of a folder under /catalogo/, any path overridable.
class Sito {
 public:
  using Gestore = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Sito(fs::path cartella) : cartella_(std::move(cartella)) {
    server_.server().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      Gestore g;
      {
        std::lock_guard<std::mutex> l(m_);
        ++richieste_[req.path];
        if (auto it = gestori_.find(req.path); it != gestori_.end()) g = it->second;
      }
      if (g) return g(req, res);
      const auto p = cartella_ / req.path.substr(std::string("/catalogo/").size());
      if (req.path.rfind("/catalogo/", 0) != 0 || !fs::is_regular_file(p)) {
        res.status = 404;
        return;
      }
      res.set_content(prova::leggi_file(p), "application/octet-stream");
    });
    server_.avvia();
  }
  QString manifest() const { return QString::fromStdString(server_.indirizzo() + "/catalogo/manifest.json"); }
  void gestisci(const std::string& path, Gestore g) {
    std::lock_guard<std::mutex> l(m_);
    if (g)
      gestori_[path] = std::move(g);
    else
      gestori_.erase(path);
  }
  int richieste(const std::string& path) {
    std::lock_guard<std::mutex> l(m_);
    return richieste_[path];
  }
  void azzera() {
    std::lock_guard<std::mutex> l(m_);
    gestori_.clear();
    richieste_.clear();
  }

 private:
  fs::path cartella_;
  std::mutex m_;
  std::map<std::string, Gestore> gestori_;
  std::map<std::string, int> richieste_;
  prova::ServerLocale server_;  // last: stopped before what its handler uses goes
};

class Vuota : public desktop::screens::Screen {
 public:
  using Screen::Screen;
};

desktop::screens::Registro registro_minimo() {
  desktop::screens::Registro r;
  desktop::screens::registra(
      r, {"collezione", "Collezione", "collezione",
          [](AppContext& c) -> desktop::screens::Screen* { return new Vuota(c); }, 10, true, "collezione"});
  return r;
}

std::string sql(const std::string& db, const std::string& q) {
  const auto u = prova::esegui("sqlite3 " + prova::virgolette(db) + " " + prova::virgolette(q));
  if (u.codice != 0) qWarning() << "sqlite3:" << QString::fromStdString(q);
  return u.testo;
}

// Rows of the user's tables and of the manual ids, as the sqlite3 command reads them.
std::string righe_utente(const std::string& db) {
  return sql(db, ".dump collezioni") + sql(db, ".dump possessi") + sql(db, ".dump movimenti") +
         sql(db, "SELECT * FROM id_esterni WHERE conferma = 'manuale'") +
         sql(db, "SELECT chiave, valore FROM meta WHERE chiave = 'valore_partenza'");
}

bool visibile(Aggiornatore& a) { return a.finestra() && a.finestra()->isVisible(); }

}  // namespace

class TestAggiornatore : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  fs::path pub;
  std::string versione;   // of the published package
  std::string pacchetto;  // the package's path on the site
  std::unique_ptr<Sito> sito;
  int n = 0;

  // A store of the given kind at a fresh path, and the context's settings pointing at it.
  std::string prepara_store(bool con_catalogo, const std::string& versione_locale, bool automatico) {
    const std::string p = casa.file("utente-" + std::to_string(++n) + ".db");
    if (con_catalogo) {
      auto db = prova::store_fixture(p);
      core::db::set_meta(db, "catalogo_versione", versione_locale);
      db.exec("UPDATE carte SET nome_it = 'vecchio nome' WHERE id = 'sv01-001'");
      db.exec(
          "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) "
          "VALUES ('carta', 'sv01-001', 'cardtrader', 'mano-1', 'manuale')");
      core::db::set_meta(db, "valore_partenza", "50");
    } else {
      core::db::connect(p);
    }
    QSettings s(desktop::ORG, desktop::APP_NAME);
    s.clear();
    s.setValue("db_path", QString::fromStdString(p));
    s.setValue("manifest_url", sito->manifest());
    s.setValue("aggiornamento_auto", automatico ? "true" : "false");
    s.sync();
    return p;
  }

  std::string carta(const std::string& db) { return sql(db, "SELECT nome_it FROM carte WHERE id = 'sv01-001'"); }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    const std::string job = casa.file("job.db");
    { auto db = prova::store_fixture(job); }
    pub = casa.percorso() / "pub";
    const auto m = dist::esporta(job, pub);
    versione = m["versione"].get<std::string>();
    pacchetto = "/catalogo/" + m["file"].get<std::string>();
    sito = std::make_unique<Sito>(pub);
  }

  void init() { sito->azzera(); }

  void cleanup() {
    desktop::ui::Lavoro::attendi_tutti(10000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The window's look and its progress texts.
  void finestra() {
    QWidget padre;
    FinestraAggiornamento f(&padre, "Aggiornamento del catalogo");
    QCOMPARE(f.objectName(), QString("Root"));
    QCOMPARE(f.windowTitle(), QString("Aggiornamento"));
    QVERIFY(f.isModal());
    QCOMPARE(f.minimumWidth(), 480);
    QVERIFY(
        !(f.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f.lbl_titolo->text(), QString("Aggiornamento del catalogo"));
    QCOMPARE(f.lbl->text(), QString("Preparazione…"));
    QCOMPARE(f.bar->maximum(), 0);
    QVERIFY(f.b_riprova->isHidden() && f.b_chiudi->isHidden());
    // After an error with the way out, that comes before "Riprova".
    {
      FinestraAggiornamento e(&padre, "Aggiornamento del catalogo");
      e.errore("Aggiornamento non riuscito: rete assente", true);
      e.show();
      QVERIFY(QTest::qWaitForWindowExposed(&e));
      QCOMPARE(prova::bottoni_in_fondo(&e), QStringList({"Continua senza aggiornare", "Riprova"}));
      e.hide();
    }

    struct Caso {
      const char* fase;
      qint64 fatto, tot;
      const char* testo;
      int massimo;
    };
    const Caso casi[] = {
        {"Scarico il catalogo", 40000, 80000, "Scarico il catalogo…", 80000},
        {"Scarico il catalogo", 12582912, 12582912, "Scarico il catalogo… 12.0 MB di 12.0 MB", 12582912},
        {"Scarico il catalogo", 3355443, 10905190, "Scarico il catalogo… 3.2 MB di 10.4 MB", 10905190},
        {"Scarico il catalogo", 100000, 100000, "Scarico il catalogo…", 100000},
        {"Scarico il catalogo", 52428, 100001, "Scarico il catalogo… 0.0 MB di 0.1 MB", 100001},
        {"Preparo il catalogo", 0, 0, "Preparo il catalogo…", 0},
        {"Aggiorno il catalogo", 3, 9, "Aggiorno il catalogo…", 9},
    };
    for (const auto& c : casi) {
      f.avanzamento(c.fase, c.fatto, c.tot);
      QCOMPARE(f.lbl->text(), QString(c.testo));
      QCOMPARE(f.bar->maximum(), c.massimo);
      if (c.tot) QCOMPARE(f.bar->value(), int(c.fatto));
    }
    // A 3 GB total does not overflow the bar.
    f.avanzamento("Scarico il catalogo", 1ll << 31, 3ll << 30);
    QVERIFY(f.bar->maximum() > 0 && f.bar->value() > 0 && f.bar->value() < f.bar->maximum());

    // Escape and closing do nothing until the way out is offered.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::keyClick(&f, Qt::Key_Escape);
    f.close();
    QVERIFY(f.isVisible());
    f.errore("Aggiornamento non riuscito: rete assente", false);
    QVERIFY(f.bar->isHidden() && f.b_riprova->isVisible() && f.b_chiudi->isHidden());
    QCOMPARE(f.lbl->text(), QString("Aggiornamento non riuscito: rete assente"));
    QTest::keyClick(&f, Qt::Key_Escape);
    QVERIFY(f.isVisible());
    f.errore("Aggiornamento non riuscito: rete assente", true);
    QVERIFY(f.b_chiudi->isVisible());
    QTest::keyClick(&f, Qt::Key_Escape);
    QVERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Rejected));
  }

  // An empty store with automatic update off: the check still runs; offline, the first-start
  // window asks for a connection; "Riprova" then fills the catalogue by itself, through the
  // service the start-up creates.
  void primo_avvio_riempie_il_catalogo() {
    const std::string db = prepara_store(false, "", false);
    desktop::ui::PrompterScritto prompter;
    std::atomic<bool> in_linea{false}, rilascia{false};
    sito->gestisci("/catalogo/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
      if (!in_linea) {
        res.status = 503;
        return;
      }
      res.set_content(prova::leggi_file(pub / "manifest.json"), "application/json");
    });
    sito->gestisci(pacchetto, [&](const httplib::Request&, httplib::Response& res) {
      for (int i = 0; i < 500 && !rilascia; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      res.set_content(prova::leggi_file(pub / pacchetto.substr(10)), "application/octet-stream");
    });

    AppContext ctx;
    desktop::MainWindow w(ctx, registro_minimo());
    w.show();
    QCOMPARE(w.nav->footer_valore->text(), QString("non ancora scaricato"));
    // The registered factory alone: other services have tests of their own.
    desktop::avvia_servizi(w, ctx, {{"aggiornatore", desktop::FABBRICHE_SERVIZI().value("aggiornatore")}});
    auto* a = w.findChild<Aggiornatore*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(a);
    QStringList ordine;
    // The pages that keep prices learn from the price version that the applied package changed them.
    const quint64 prezzi = ctx.versione_prezzi();
    connect(&ctx, &AppContext::collezione_cambiata, this, [&] {
      ordine << (ctx.versione_prezzi() > prezzi ? "collezione_cambiata, prezzi nuovi" : "collezione_cambiata");
    });
    connect(a, &Aggiornatore::aggiornato, this, [&] { ordine << "aggiornato"; });

    QTRY_VERIFY_WITH_TIMEOUT(visibile(*a) && a->finestra()->b_riprova->isVisible(), 10000);
    QPointer<FinestraAggiornamento> primo = a->finestra();
    QCOMPARE(a->dlg(), static_cast<QWidget*>(primo));
    QVERIFY(a->finestra_visibile());
    QCOMPARE(primo->lbl_titolo->text(), QString("Primo avvio"));
    QCOMPARE(primo->lbl->text(), MSG_PRIMO_AVVIO);
    QVERIFY(primo->b_chiudi->isHidden());
    QCOMPARE(a->timer()->interval(), desktop::INTERVALLO_OFFLINE_MIN * 60 * 1000);
    QTest::keyClick(primo, Qt::Key_Escape);
    QVERIFY(primo->isVisible());
    // Neither the user nor the timer starts a check behind a visible window.
    a->controlla(true);
    QVERIFY(!a->controllo_in_corso());
    QCOMPARE(sito->richieste("/catalogo/manifest.json"), 1);

    in_linea = true;
    QTest::mouseClick(primo->b_riprova, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(visibile(*a) && a->finestra() != primo.data(), 10000);
    QTRY_VERIFY(primo.isNull());
    FinestraAggiornamento* f = a->finestra();
    QCOMPARE(f->lbl_titolo->text(), QString("Aggiornamento del catalogo"));
    QCOMPARE(f->lbl->text(), MSG_DISPONIBILE);
    QVERIFY(f->isModal() && f->b_chiudi->isHidden() && f->b_riprova->isHidden());
    QTest::keyClick(f, Qt::Key_Escape);
    QVERIFY(f->isVisible());
    a->controlla(true);
    QVERIFY(!a->controllo_in_corso());

    rilascia = true;
    QTRY_COMPARE_WITH_TIMEOUT(ordine, QStringList({"collezione_cambiata, prezzi nuovi", "aggiornato"}), 20000);
    QVERIFY(!a->dlg());
    QCOMPARE(sql(db, "SELECT valore FROM meta WHERE chiave = 'catalogo_versione'"), versione + "\n");
    QCOMPARE(sql(db, "SELECT count(*) FROM carte"), sql(casa.file("job.db"), "SELECT count(*) FROM carte"));
    QVERIFY(w.nav->footer_valore->text().startsWith("aggiornato il "));
    const fs::path scarichi = fs::path(ctx.data_dir().toStdString()) / "aggiornamenti";
    QVERIFY(!fs::exists(scarichi / "catalogo.db") && !fs::exists(scarichi / "catalogo.db.gz.part"));
    QCOMPARE(a->timer()->interval(), desktop::INTERVALLO_ONLINE_MIN * 60 * 1000);
    QVERIFY(prompter.chiamate.empty());
  }

  // Automatic update off and a catalogue present: no check at start; a manual check says so when
  // nothing is new, or shows a failure; after it checks recur on the timer, silently.
  void controllo_manuale() {
    prepara_store(true, versione, false);
    desktop::ui::PrompterScritto prompter;
    AppContext ctx;
    QWidget w;
    Aggiornatore a(ctx, &w, {.avvio_ms = 20, .online_ms = 300, .offline_ms = 150});
    a.avvia();
    // A timer of the same delay started after the program's fires after it: by then a start check
    // would be running.
    bool passato = false;
    QTimer::singleShot(21, Qt::PreciseTimer, this, [&] { passato = true; });
    QTRY_VERIFY(passato);
    QVERIFY(!a.controllo_in_corso());
    QCOMPARE(sito->richieste("/catalogo/manifest.json"), 0);
    QVERIFY(!a.timer()->isActive());

    a.controlla(true);
    a.controlla(true);  // a check runs: nothing
    QTRY_COMPARE_WITH_TIMEOUT(prompter.chiamate.size(), size_t(1), 10000);
    QCOMPARE(prompter.chiamate[0].tipo, QString("informa"));
    QCOMPARE(prompter.chiamate[0].titolo, QString("Aggiornamento"));
    QCOMPARE(prompter.chiamate[0].testo, QString("Il catalogo è già aggiornato."));
    QCOMPARE(sito->richieste("/catalogo/manifest.json"), 1);
    QVERIFY(a.timer()->isActive());
    QCOMPARE(a.timer()->interval(), 300);
    QTRY_VERIFY_WITH_TIMEOUT(sito->richieste("/catalogo/manifest.json") >= 3, 10000);
    QCOMPARE(prompter.chiamate.size(), size_t(1));

    sito->gestisci("/catalogo/manifest.json",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    QTRY_VERIFY_WITH_TIMEOUT(a.timer()->interval() == 150 && !a.controllo_in_corso(), 10000);
    QCOMPARE(prompter.chiamate.size(), size_t(1));  // a timer check fails silently
    a.controlla(true);
    QTRY_COMPARE_WITH_TIMEOUT(prompter.chiamate.size(), size_t(2), 10000);
    QCOMPARE(prompter.chiamate[1].tipo, QString("avvisa"));
    QCOMPARE(prompter.chiamate[1].titolo, QString("Aggiornamento"));
    QVERIFY2(prompter.chiamate[1].testo.startsWith("Non riesco a controllare gli aggiornamenti.\n") &&
                 prompter.chiamate[1].testo.contains("500"),
             qPrintable(prompter.chiamate[1].testo));
    QVERIFY(!a.dlg());
  }

  // Automatic update on: the check 400 ms after start finds the newer package and installs it,
  // keeping every user row and the manual ids.
  void controllo_a_tempo_installa() {
    const std::string db = prepara_store(true, VECCHIA, true);
    const std::string prima = righe_utente(db);
    QCOMPARE(carta(db), std::string("vecchio nome\n"));
    desktop::ui::PrompterScritto prompter;
    AppContext ctx;
    QWidget w;
    Aggiornatore a(ctx, &w);
    QSignalSpy aggiornato(&a, &Aggiornatore::aggiornato);
    QElapsedTimer dall_avvio;
    dall_avvio.start();
    a.avvia();
    // Seen sooner than 400 ms after the start, the check came too soon (a busy machine only sees
    // it later).
    QVERIFY(QTest::qWaitFor([&] { return sito->richieste("/catalogo/manifest.json") > 0; }, 20000));
    QVERIFY2(dall_avvio.elapsed() >= 400, qPrintable(QString::number(dall_avvio.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(aggiornato.count(), 1, 20000);
    QCOMPARE(sql(db, "SELECT valore FROM meta WHERE chiave = 'catalogo_versione'"), versione + "\n");
    QCOMPARE(carta(db), std::string("Pineco\n"));
    QCOMPARE(righe_utente(db), prima);
    QVERIFY(prima.find("mano-1") != std::string::npos);
    QVERIFY(!a.dlg());
    QVERIFY(prompter.chiamate.empty());
    QCOMPARE(sito->richieste(pacchetto), 1);
  }

  // Two failed downloads, then success through "Riprova": one window throughout, applied once.
  // Then "Continua senza aggiornare" hides the window and the next timer check opens a new one.
  void download_fallito_e_riprova() {
    const std::string db = prepara_store(true, VECCHIA, true);
    desktop::ui::PrompterScritto prompter;
    std::atomic<int> tentativi{0};
    const std::string corpo = prova::leggi_file(pub / pacchetto.substr(10));
    sito->gestisci(pacchetto, [&](const httplib::Request&, httplib::Response& res) {
      const int t = ++tentativi;
      if (t == 1) {
        res.status = 500;
      } else if (t == 2) {
        std::string guasto = corpo;
        guasto[guasto.size() / 2] ^= 0x5a;
        res.set_content(guasto, "application/octet-stream");
      } else {
        res.set_content(corpo, "application/octet-stream");
      }
    });
    AppContext ctx;
    QWidget w;
    Aggiornatore a(ctx, &w, {.avvio_ms = 20, .online_ms = 600000, .offline_ms = 500000});
    QSignalSpy aggiornato(&a, &Aggiornatore::aggiornato);
    a.avvia();

    QTRY_VERIFY_WITH_TIMEOUT(visibile(a) && a.finestra()->b_riprova->isVisible(), 10000);
    QPointer<FinestraAggiornamento> f = a.finestra();
    QVERIFY2(f->lbl->text().startsWith("Aggiornamento non riuscito: ") && f->lbl->text().contains("500"),
             qPrintable(f->lbl->text()));
    QVERIFY(f->b_chiudi->isVisible() && f->bar->isHidden());
    QCOMPARE(a.timer()->interval(), 500000);

    QTest::mouseClick(f->b_riprova, Qt::LeftButton);
    QVERIFY(f->bar->isVisible() && f->b_riprova->isHidden() && f->b_chiudi->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(f->b_riprova->isVisible(), 10000);
    QCOMPARE(a.finestra(), f.data());
    QCOMPARE(f->lbl->text(), QString("Aggiornamento non riuscito: ") + dist::MSG_DANNEGGIATO);
    const fs::path scarichi = fs::path(ctx.data_dir().toStdString()) / "aggiornamenti";
    QVERIFY(!fs::exists(scarichi / "catalogo.db.gz.part"));
    QCOMPARE(carta(db), std::string("vecchio nome\n"));

    QTest::mouseClick(f->b_riprova, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(aggiornato.count(), 1, 20000);
    QVERIFY(!a.dlg());
    QTRY_VERIFY(f.isNull());
    QCOMPARE(tentativi.load(), 3);
    QCOMPARE(carta(db), std::string("Pineco\n"));
    QCOMPARE(sito->richieste("/catalogo/manifest.json"), 1);

    // Back to an old catalogue, a check with a short retry clock.
    core::db::set_meta(ctx.db(), "catalogo_versione", VECCHIA);
    tentativi = 0;
    Aggiornatore b(ctx, &w, {.avvio_ms = 20, .online_ms = 600000, .offline_ms = 300});
    QSignalSpy aggiornato_b(&b, &Aggiornatore::aggiornato);
    b.avvia();
    QTRY_VERIFY_WITH_TIMEOUT(visibile(b) && b.finestra()->b_chiudi->isVisible(), 10000);
    QPointer<FinestraAggiornamento> vecchia = b.finestra();
    QTest::mouseClick(vecchia->b_chiudi, Qt::LeftButton);
    QVERIFY(!vecchia->isVisible());
    QCOMPARE(b.dlg(), static_cast<QWidget*>(vecchia));  // hidden, not forgotten
    tentativi = 2;                                      // the next download succeeds
    QTRY_COMPARE_WITH_TIMEOUT(aggiornato_b.count(), 1, 20000);
    QCOMPARE(tentativi.load(), 3);
    QVERIFY(vecchia.isNull());  // the new check opened a window of its own
    QVERIFY(prompter.chiamate.empty());
  }

  // A store locked by another connection makes the apply fail: the old catalogue stays and
  // "Riprova" downloads and applies again.
  void applica_fallito_e_riprova() {
    const std::string db = prepara_store(true, VECCHIA, true);
    desktop::ui::PrompterScritto prompter;
    AppContext ctx;
    ctx.db().setBusyTimeout(200);
    auto blocco = core::db::connect(db, false);
    blocco.exec("BEGIN IMMEDIATE");
    QWidget w;
    Aggiornatore a(ctx, &w, {.avvio_ms = 20, .online_ms = 600000, .offline_ms = 600000});
    QSignalSpy aggiornato(&a, &Aggiornatore::aggiornato);
    a.avvia();
    QTRY_VERIFY_WITH_TIMEOUT(visibile(a) && a.finestra()->b_riprova->isVisible(), 20000);
    FinestraAggiornamento* f = a.finestra();
    QVERIFY2(f->lbl->text().startsWith("Non sono riuscito ad applicare l'aggiornamento: "), qPrintable(f->lbl->text()));
    QVERIFY(f->b_chiudi->isVisible());
    blocco.exec("ROLLBACK");
    QCOMPARE(carta(db), std::string("vecchio nome\n"));
    QCOMPARE(sql(db, "SELECT valore FROM meta WHERE chiave = 'catalogo_versione'"), VECCHIA + "\n");

    QTest::mouseClick(f->b_riprova, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(aggiornato.count(), 1, 20000);
    QCOMPARE(sito->richieste(pacchetto), 2);
    QCOMPARE(carta(db), std::string("Pineco\n"));
    QVERIFY(prompter.chiamate.empty());
  }

  // A published catalogue that needs a newer program: on a first start the window says so instead
  // of asking for a connection; with a catalogue, a manual check warns and an automatic one is silent.
  void catalogo_troppo_nuovo() {
    auto m = nlohmann::ordered_json::parse(prova::leggi_file(pub / "manifest.json"));
    m["schema"] = 99;
    const std::string testo = m.dump(2);
    sito->gestisci("/catalogo/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(testo, "application/json");
    });
    desktop::ui::PrompterScritto prompter;
    {
      prepara_store(false, "", true);
      AppContext ctx;
      QWidget w;
      Aggiornatore a(ctx, &w, {.avvio_ms = 20});
      a.avvia();
      QTRY_VERIFY_WITH_TIMEOUT(visibile(a) && a.finestra()->b_riprova->isVisible(), 10000);
      QCOMPARE(a.finestra()->lbl_titolo->text(), QString("Primo avvio"));
      QCOMPARE(a.finestra()->lbl->text(), QString(dist::MSG_APP_VECCHIA));
      QVERIFY(a.finestra()->b_chiudi->isHidden());
      QCOMPARE(sito->richieste(pacchetto), 0);
    }
    {
      prepara_store(true, versione, true);
      AppContext ctx;
      QWidget w;
      Aggiornatore a(ctx, &w, {.avvio_ms = 20});
      a.avvia();
      QTRY_VERIFY_WITH_TIMEOUT(sito->richieste("/catalogo/manifest.json") == 2 && !a.controllo_in_corso(), 10000);
      QVERIFY(prompter.chiamate.empty());
      a.controlla(true);
      QTRY_COMPARE_WITH_TIMEOUT(prompter.chiamate.size(), size_t(1), 10000);
      QCOMPARE(prompter.chiamate[0].tipo, QString("avvisa"));
      QCOMPARE(prompter.chiamate[0].testo,
               QString("Non riesco a controllare gli aggiornamenti.\n") + dist::MSG_APP_VECCHIA);
      QVERIFY(!a.dlg());
    }
  }
};

QTEST_MAIN(TestAggiornatore)
#include "test_aggiornatore.moc"
