// The sync driver against a local drawer and a real Secret Service (see con-portachiavi): timers on
// a shortened clock, status texts, linking and unlinking, the postponement behind the catalogue
// update window, the link code kept out of the plain settings, and real runs between two stores.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/sincronia.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/navigatore.h"
#include "desktop/sincronia_pc.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/peers/fake_cassetto.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::Intervalli;
using desktop::Sincronizzatore;
namespace sinc = core::sincronia;

namespace {

const char* const COPIA1 = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";  // quantita 2 in the fixture

class FintoAggiornatore : public desktop::ServizioCatalogo {
  Q_OBJECT
 public:
  QWidget* dlg = nullptr;
  void controlla(bool) override {}
  bool finestra_visibile() const override { return dlg && dlg->isVisible(); }
};

class FintaFinestra : public QWidget, public desktop::Navigatore {
  Q_OBJECT
 public:
  int rinfreschi = 0;
  void mostra(const QString&, const QVariantMap&) override {}
  void refresh_all() override { ++rinfreschi; }
};

QString u(const char* s) { return QString::fromUtf8(s); }

long long quantita(core::Db& db, const char* id) {
  SQLite::Statement q(db, "SELECT quantita FROM possessi WHERE id = ?");
  q.bind(1, id);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

void cambia_quantita(core::Db& db, const char* id, int q, const char* quando) {
  SQLite::Statement s(db, "UPDATE possessi SET quantita = ?, updated_at = ? WHERE id = ?");
  s.bind(1, q);
  s.bind(2, quando);
  s.bind(3, id);
  s.exec();
}

// One computer: its own settings, data folder and secrets (a profile name of its own), a store
// holding the fixture, a window that counts refreshes, and the driver under test.
struct Banco {
  inline static int n = 0;
  prova::CartellaTemp tmp;
  prova::FakeCassetto cassetto;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<FintaFinestra> finestra = std::make_unique<FintaFinestra>();
  Sincronizzatore* s = nullptr;

  explicit Banco(Intervalli iv = veloce(), bool con_driver = true) {
    desktop::APP_NAME = QStringLiteral("Brivalto-sinc-%1").arg(++n);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    ctx = std::make_unique<AppContext>();
    ctx->settings().setValue(desktop::CHIAVE_SYNC_URL, QString::fromStdString(cassetto.url()));
    { core::Db db = prova::store_fixture(tmp.file("pc.db")); }
    ctx->set_db_path(QString::fromStdString(tmp.file("pc.db")));
    if (con_driver) s = new Sincronizzatore(*ctx, finestra.get(), iv);
  }
  ~Banco() {
    for (auto* d : finestra->findChildren<Sincronizzatore*>()) d->chiusura();
    QCoreApplication::processEvents();
    finestra.reset();
    try {
      ctx->credenziali().elimina(desktop::CHIAVE_SYNC_CODICE);
    } catch (...) {
    }
  }
  static Intervalli veloce() {
    return {.controllo_ms = 60000, .dopo_modifica_ms = 60000, .avvio_ms = 60000, .ripeti_ms = 100};
  }
  std::string id(const sinc::Chiave& k) const { return sinc::deriva(k).id; }
};

}  // namespace

class TestSincroniaPc : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;

  // Whether any file under the settings, data and keyring folders holds the text.
  bool in_chiaro(const QString& segreto) const {
    const QByteArray b = segreto.toUtf8();
    for (const QString& radice : {QString::fromStdString(casa.percorso().string()), qEnvironmentVariable("HOME")}) {
      QDirIterator it(radice, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(b)) return true;
      }
    }
    return false;
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    QVERIFY(desktop::moduli_pronti());
  }

  void testi_di_stato() {
    Banco b;
    QCOMPARE(b.s->descrizione(), u("Non collegato."));
    QCOMPARE(b.s->url(), QString::fromStdString(b.cassetto.url()));
    const sinc::Chiave k = sinc::nuova_chiave();
    b.s->collega(k);
    QCOMPARE(b.s->descrizione(), u("Sincronizzazione in corso…"));
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QVERIFY(b.s->errore().isEmpty());
    QVERIFY(b.s->ultimo());
    QCOMPARE(b.s->descrizione(), u("Collegato · ultima sincronizzazione alle ") + b.s->ultimo()->toString("HH:mm"));
    QVERIFY(QRegularExpression("^Collegato · ultima sincronizzazione alle \\d\\d:\\d\\d$")
                .match(b.s->descrizione())
                .hasMatch());
    // The same computer after a restart: linked, no run yet.
    Sincronizzatore dopo(*b.ctx, nullptr, Banco::veloce());
    QCOMPARE(dopo.descrizione(), u("Collegato."));
    // The default endpoint when the setting is empty.
    b.ctx->settings().setValue(desktop::CHIAVE_SYNC_URL, "");
    QCOMPARE(dopo.url(), u(core::sito::SYNC_URL));
  }

  void errori_e_nuovo_tentativo_data() {
    QTest::addColumn<QString>("guasto");  // "rete": a port where nobody listens
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("testo");
    QTest::newRow("403")
        << "scarica" << 403
        << u("Il collegamento è stato annullato da un altro dispositivo. Scollega e ricollega il telefono.");
    QTest::newRow("403 all'invio") << "carica" << 403
                                   << u("Il collegamento è stato annullato da un altro dispositivo. Scollega e "
                                        "ricollega il telefono.");
    QTest::newRow("500") << "scarica" << 500 << u("Non è andata a buon fine: riprovo da solo tra qualche minuto.");
    QTest::newRow("file estraneo") << "scarica" << 200
                                   << u("Non è andata a buon fine: riprovo da solo tra qualche minuto.");
    QTest::newRow("rete") << "rete" << 0 << u("Nessuna connessione a internet: riprovo da solo più tardi.");
  }
  void errori_e_nuovo_tentativo() {
    QFETCH(QString, guasto);
    QFETCH(int, status);
    QFETCH(QString, testo);
    Banco b;
    std::string chiuso;
    {
      prova::FakeCassetto spento;
      chiuso = spento.url();
    }
    if (guasto == "rete")
      b.ctx->settings().setValue(desktop::CHIAVE_SYNC_URL, QString::fromStdString(chiuso));
    else
      b.cassetto.fallisci(guasto.toStdString(), status, 1, "BRS1 non un file");
    b.s->collega(sinc::nuova_chiave());
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 20000);
    QCOMPARE(b.s->errore(), testo);
    QCOMPARE(b.s->descrizione(), testo);
    QVERIFY(b.s->sporco());
    // The next tick tries again: a full sync, since nothing was synced yet.
    b.ctx->settings().setValue(desktop::CHIAVE_SYNC_URL, QString::fromStdString(b.cassetto.url()));
    QSignalSpy stato(b.s, &Sincronizzatore::stato_cambiato);
    b.s->controlla();
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QVERIFY(b.s->errore().isEmpty());
    QVERIFY(b.s->descrizione().startsWith(u("Collegato · ultima")));
    QVERIFY(!b.s->sporco());
    QCOMPARE(stato.count(), 2);  // started, handled
  }

  void collega_e_scollega() {
    Banco b;
    const sinc::Chiave k = sinc::nuova_chiave();
    QSignalSpy stato(b.s, &Sincronizzatore::stato_cambiato);
    b.s->collega(k);
    QCOMPARE(b.ctx->credenziali().leggi(desktop::CHIAVE_SYNC_CODICE).value_or(""),
             QString::fromStdString(sinc::codice(k)));
    QVERIFY(!b.ctx->settings().contains(desktop::CHIAVE_SYNC_CODICE));
    QVERIFY(b.s->timer_attivo());
    QVERIFY(b.s->ritardo_attivo());
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QVERIFY(b.cassetto.contenuto(b.id(k)));
    QVERIFY(b.s->chiave() == k);

    // This computer only: the drawer is not told.
    stato.clear();
    b.s->scollega(false);
    QCOMPARE(stato.count(), 1);
    QVERIFY(!b.ctx->credenziali().leggi(desktop::CHIAVE_SYNC_CODICE));
    QVERIFY(!b.s->collegato());
    QVERIFY(!b.s->timer_attivo());
    QVERIFY(!b.s->ritardo_attivo());
    QCOMPARE(b.s->descrizione(), u("Non collegato."));
    const int chiamate = static_cast<int>(b.cassetto.viste().size());
    b.s->sincronizza();
    b.s->controlla();
    emit b.ctx->collezione_cambiata();
    QVERIFY(!b.s->occupato());
    QVERIFY(!b.s->ritardo_attivo());
    QVERIFY(!b.s->in_attesa());
    QCOMPARE(static_cast<int>(b.cassetto.viste().size()), chiamate);
    QVERIFY(!b.cassetto.revocato(b.id(k)));
    QCOMPARE(quantita(b.ctx->db(), COPIA1), 2);  // the data stay

    // Linked again, then unlinked on the server too: the drawer is dissolved, and another
    // device on that link is told so.
    b.s->collega(k);
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    b.s->scollega(true);
    QCOMPARE(b.s->descrizione(), u("Non collegato."));
    QTRY_VERIFY_WITH_TIMEOUT(b.cassetto.revocato(b.id(k)), 10000);
    QCOMPARE(b.cassetto.conta("scollega"), 1);
    b.s->chiusura();
    QCoreApplication::processEvents();
    QCOMPARE(b.s->descrizione(), u("Non collegato."));
    QVERIFY(b.s->errore().isEmpty());

    Banco altro;
    altro.ctx->settings().setValue(desktop::CHIAVE_SYNC_URL, QString::fromStdString(b.cassetto.url()));
    altro.s->collega(k);
    QTRY_VERIFY_WITH_TIMEOUT(!altro.s->occupato(), 10000);
    QCOMPARE(altro.s->descrizione(),
             u("Il collegamento è stato annullato da un altro dispositivo. Scollega e ricollega il telefono."));
  }

  void codice_solo_nell_archivio() {
    const sinc::Chiave k = sinc::nuova_chiave();
    const QString codice = QString::fromStdString(sinc::codice(k));
    {
      Banco b(Banco::veloce(), false);
      // As an earlier version left it: in clear in the settings.
      b.ctx->settings().setValue(desktop::CHIAVE_SYNC_CODICE, " " + codice + " ");
      b.ctx->settings().sync();
      QVERIFY(in_chiaro(codice));
      Sincronizzatore s(*b.ctx, nullptr, Banco::veloce());
      // Used at once, moved into the store as soon as the store answers.
      QVERIFY(s.collegato());
      QVERIFY(s.chiave() == k);
      QTRY_VERIFY(!b.ctx->settings().contains(desktop::CHIAVE_SYNC_CODICE));
      QVERIFY(s.chiave() == k);
      QCOMPARE(b.ctx->credenziali().leggi(desktop::CHIAVE_SYNC_CODICE).value_or(""), codice);
      b.ctx->settings().sync();
      QVERIFY(!in_chiaro(codice));
      // It stays linked after a restart, from the store alone.
      Sincronizzatore dopo(*b.ctx, nullptr, Banco::veloce());
      QVERIFY(dopo.chiave() == k);

      // A new link replaces it, still never in clear; one put back under the old key is not read.
      const sinc::Chiave k2 = sinc::nuova_chiave();
      s.collega(k2);
      QTRY_VERIFY_WITH_TIMEOUT(!s.occupato(), 10000);
      b.ctx->settings().sync();
      QVERIFY(!in_chiaro(QString::fromStdString(sinc::codice(k2))));
      QVERIFY(!in_chiaro(QString::fromStdString(sinc::testo_qr(k2)).mid(14)));
      b.ctx->settings().setValue(desktop::CHIAVE_SYNC_CODICE, codice);
      QVERIFY(Sincronizzatore(*b.ctx, nullptr, Banco::veloce()).chiave() == k2);
      s.chiusura();
    }
    // A code in the old key that does not parse leaves the computer unlinked.
    Banco c(Banco::veloce(), false);
    c.ctx->settings().setValue(desktop::CHIAVE_SYNC_CODICE, "ABCD-EFGH");
    QVERIFY(!Sincronizzatore(*c.ctx, nullptr, Banco::veloce()).collegato());
  }

  void primo_avvio_e_controlli_leggeri() {
    Banco b({.controllo_ms = 800, .dopo_modifica_ms = 60000, .avvio_ms = 150, .ripeti_ms = 100});
    const sinc::Chiave k = sinc::nuova_chiave();
    // Nothing happens before linking.
    b.s->avvia();
    QVERIFY(!b.s->timer_attivo());
    QVERIFY(!b.s->ritardo_attivo());
    // A full run at once, and another one when the start delay ends.
    b.s->collega(k);
    QTRY_COMPARE_WITH_TIMEOUT(b.cassetto.conta("scarica"), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("carica"), 1);
    QCOMPARE(b.s->versione_nota().value_or(-1), 1);
    // With no change anywhere the ticks only ask for the version.
    QTRY_VERIFY_WITH_TIMEOUT(b.cassetto.conta("versione") >= 2, 10000);
    QCOMPARE(b.cassetto.conta("scarica"), 2);
    QCOMPARE(b.cassetto.conta("carica"), 1);

    // Another computer changes a quantity: the next tick sees a new version and syncs in full.
    core::Db altro = core::db::connect(b.tmp.file("altro.db"));
    const sinc::OpzioniSincronia opz{.url = b.cassetto.url()};
    sinc::sincronizza(altro, k, opz);
    cambia_quantita(altro, COPIA1, 5, "2031-01-01T00:00:00Z");
    QCOMPARE(sinc::sincronizza(altro, k, opz).versione, 2);
    QSignalSpy cambi(b.ctx.get(), &AppContext::collezione_cambiata);
    const quint64 prezzi = b.ctx->versione_prezzi();
    QTRY_COMPARE_WITH_TIMEOUT(quantita(b.ctx->db(), COPIA1), 5LL, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QCOMPARE(b.s->versione_nota().value_or(-1), 2);
    QCOMPARE(cambi.count(), 1);
    // What pages kept of the prices goes with the rows a sync brought.
    QVERIFY(b.ctx->versione_prezzi() > prezzi);
    QCOMPARE(b.finestra->rinfreschi, 1);
    // Its own announcement is no local change.
    QVERIFY(!b.s->ritardo_attivo());
    QVERIFY(!b.s->sporco());
    const int scaricati = b.cassetto.conta("scarica"), versioni = b.cassetto.conta("versione");
    QTRY_VERIFY_WITH_TIMEOUT(b.cassetto.conta("versione") >= versioni + 2, 10000);
    QCOMPARE(b.cassetto.conta("scarica"), scaricati);
    QCOMPARE(cambi.count(), 1);
    QCOMPARE(b.cassetto.conta("carica"), 2);  // only the other computer's
    b.s->chiusura();
    QVERIFY(!b.s->timer_attivo());
  }

  void modifiche_locali_un_solo_invio() {
    // A delay long beside a busy machine's pauses: the edits fall inside it however slow the run.
    constexpr int ritardo = 3000;
    Banco b({.controllo_ms = 60000, .dopo_modifica_ms = ritardo, .avvio_ms = 60000, .ripeti_ms = 100});
    const sinc::Chiave k = sinc::nuova_chiave();
    b.s->collega(k);
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("scarica"), 1);
    QVERIFY(!b.s->sporco());
    QElapsedTimer dall_ultima;
    for (int q = 3; q <= 5; ++q) {
      cambia_quantita(b.ctx->db(), COPIA1, q, "2031-02-01T00:00:00Z");
      emit b.ctx->collezione_cambiata();
      dall_ultima.start();
      QVERIFY(b.s->sporco());
      // Each edit starts the delay again (a coarse timer may end up to 5 % early).
      QVERIFY(b.s->ritardo_restante_ms() > ritardo - 200);
      if (q < 5) QTRY_VERIFY(b.s->ritardo_restante_ms() < ritardo - 400);
    }
    QCOMPARE(b.cassetto.conta("scarica"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(b.cassetto.conta("scarica"), 2, ritardo + 10000);
    QVERIFY2(dall_ultima.elapsed() >= ritardo - 200, qPrintable(QString::number(dall_ultima.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("carica"), 2);
    // Nothing left to send and nothing waiting: no other run comes.
    QVERIFY(!b.s->sporco());
    QVERIFY(!b.s->ritardo_attivo() || b.s->ritardo_restante_ms() > 30000);
    QVERIFY(!b.s->in_attesa());
    QCOMPARE(b.cassetto.conta("scarica"), 2);
    QCOMPARE(b.cassetto.conta("versione"), 0);
    const auto c = b.cassetto.contenuto(b.id(k));
    QVERIFY(c);
    QVERIFY(QByteArray::fromStdString(sinc::testo_compatto(sinc::decifra(sinc::deriva(k).cifra, c->file)))
                .contains("\"quantita\":5"));
  }

  void rinvio_durante_l_aggiornamento_e_durante_un_lavoro() {
    Banco b(Banco::veloce(), false);
    desktop::MainWindow w(*b.ctx, {});
    auto* agg = new FintoAggiornatore;
    w.imposta_servizio("aggiornatore", agg);
    auto* s = new Sincronizzatore(*b.ctx, &w, Banco::veloce());
    QWidget finestra_aggiornamento;
    finestra_aggiornamento.show();
    agg->dlg = &finestra_aggiornamento;

    s->collega(sinc::nuova_chiave());
    QVERIFY(!s->occupato());
    QVERIFY(s->in_attesa());
    // Put off, the request starts no run (a download needs one) until the window goes.
    prova::lavoro_in_coda();
    QVERIFY(!s->occupato());
    QVERIFY(s->in_attesa());
    QCOMPARE(b.cassetto.conta("scarica"), 0);
    QCOMPARE(s->descrizione(), u("Collegato."));

    // Gone from the screen (hidden, then destroyed): the next request runs, in full.
    finestra_aggiornamento.hide();
    s->sincronizza(true);
    QVERIFY(s->occupato());
    QVERIFY(!s->in_attesa());
    QTRY_VERIFY_WITH_TIMEOUT(!s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("scarica"), 1);
    // The version is known now, yet the request that waited was a full one: it stays full.
    finestra_aggiornamento.show();
    s->sincronizza();
    QVERIFY(s->in_attesa());
    finestra_aggiornamento.hide();
    s->sincronizza(true);
    QTRY_VERIFY_WITH_TIMEOUT(!s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("scarica"), 2);
    QCOMPARE(b.cassetto.conta("versione"), 0);
    // Without a pending one, a light request only asks for the version.
    s->sincronizza(true);
    QTRY_VERIFY_WITH_TIMEOUT(!s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("scarica"), 2);
    QCOMPARE(b.cassetto.conta("versione"), 1);
    agg->dlg = nullptr;

    // A request while a run is busy runs once, a moment after it ends.
    s->sincronizza();
    QVERIFY(s->occupato());
    s->sincronizza(true);
    s->sincronizza();
    QVERIFY(s->in_attesa());
    QTRY_VERIFY_WITH_TIMEOUT(!s->occupato(), 10000);
    QCOMPARE(b.cassetto.conta("scarica"), 3);
    QTRY_COMPARE_WITH_TIMEOUT(b.cassetto.conta("scarica"), 4, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!s->occupato(), 10000);
    // Nothing waiting: no fifth run comes.
    QVERIFY(!s->in_attesa());
    QVERIFY(!s->ritardo_attivo() || s->ritardo_restante_ms() > 30000);
    QCOMPARE(b.cassetto.conta("scarica"), 4);
    QCOMPARE(b.cassetto.conta("versione"), 1);
    s->chiusura();
  }

  void servizio_della_finestra() {
    Banco b(Banco::veloce(), false);
    QVERIFY(desktop::FABBRICHE_SERVIZI().contains("sincronia"));
    desktop::MainWindow w(*b.ctx, {});
    desktop::avvia_servizi(w, *b.ctx, {{"sincronia", desktop::FABBRICHE_SERVIZI().value("sincronia")}});
    auto* s = w.findChild<Sincronizzatore*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(s);
    QCOMPARE(s->parent(), &w);
    QCOMPARE(s->intervalli().controllo_ms, 60000);
    QCOMPARE(s->intervalli().dopo_modifica_ms, 30000);
    QCOMPARE(s->intervalli().avvio_ms, 8000);
    QVERIFY(!s->timer_attivo());  // not linked: started but idle
    // Linked at the next start: the check timer and the first sync at 8 s.
    b.ctx->credenziali().scrivi(desktop::CHIAVE_SYNC_CODICE,
                                QString::fromStdString(sinc::codice(sinc::nuova_chiave())));
    desktop::MainWindow w2(*b.ctx, {});
    desktop::avvia_servizi(w2, *b.ctx, {{"sincronia", desktop::FABBRICHE_SERVIZI().value("sincronia")}});
    auto* s2 = w2.findChild<Sincronizzatore*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(s2->timer_attivo());
    QVERIFY(s2->ritardo_attivo());
    QVERIFY(s2->ritardo_restante_ms() > 7000);
    QVERIFY(!s2->occupato());
    // A real start: nothing is known when the driver starts; it starts once the store answers.
    AppContext riavvio;
    desktop::MainWindow w3(riavvio, {});
    desktop::avvia_servizi(w3, riavvio, {{"sincronia", desktop::FABBRICHE_SERVIZI().value("sincronia")}});
    auto* s3 = w3.findChild<Sincronizzatore*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(!s3->collegato());
    QVERIFY(!s3->timer_attivo());
    QSignalSpy stato(s3, &Sincronizzatore::stato_cambiato);
    QTRY_VERIFY(s3->timer_attivo());
    QVERIFY(s3->collegato());
    QVERIFY(s3->ritardo_restante_ms() > 7000);
    QCOMPARE(stato.count(), 1);
    QCOMPARE(s3->descrizione(), u("Collegato."));
  }

  void scollega_accanto_a_un_lavoro_e_chiusura() {
    Banco b(
        {.controllo_ms = 60000, .dopo_modifica_ms = 60000, .avvio_ms = 60000, .ripeti_ms = 100, .chiusura_ms = 5000});
    const sinc::Chiave k = sinc::nuova_chiave();
    std::atomic<bool> carica{false};
    // The upload is still being sent when the link is dissolved: it ends once the drawer has
    // the request.
    b.cassetto.prima_del_prossimo_caricamento([&carica, &b] {
      carica = true;
      (void)b.cassetto.attendi("scollega", 1);
    });
    b.s->collega(k);
    QTRY_VERIFY(carica);  // the run is sending
    QVERIFY(b.s->occupato());
    b.s->scollega(true);
    QElapsedTimer t;
    t.start();
    b.s->chiusura();  // waits for both workers
    QVERIFY(t.elapsed() < 5000);
    QVERIFY(b.cassetto.revocato(b.id(k)));
    QCOMPARE(b.cassetto.conta("scollega"), 1);
    QCOMPARE(b.cassetto.conta("carica"), 1);
    // The stale run's outcome says nothing about the (now absent) link.
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 5000);
    QCOMPARE(b.s->descrizione(), u("Non collegato."));
    QVERIFY(b.s->errore().isEmpty());

    // At quit a worker that does not end is waited for no longer than allowed.
    Banco c(
        {.controllo_ms = 60000, .dopo_modifica_ms = 60000, .avvio_ms = 60000, .ripeti_ms = 100, .chiusura_ms = 200});
    std::atomic<bool> lento{false};
    QSemaphore finisci;
    // Whatever happens below, the held upload ends before the drawer goes.
    const auto libera = qScopeGuard([&] { finisci.release(); });
    c.cassetto.prima_del_prossimo_caricamento([&lento, &finisci] {
      lento = true;
      finisci.acquire();
    });
    c.s->collega(sinc::nuova_chiave());
    QTRY_VERIFY(lento);
    t.start();
    c.s->chiusura();
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(c.s->occupato());
    QVERIFY(!c.s->timer_attivo());
    finisci.release();
    QTRY_VERIFY_WITH_TIMEOUT(!c.s->occupato(), 10000);
  }

  void due_computer_convergono() {
    // Two desktops on one link, each with its driver: edits on both sides meet in both stores.
    Banco a;
    Banco b;
    b.ctx->settings().setValue(desktop::CHIAVE_SYNC_URL, QString::fromStdString(a.cassetto.url()));
    { core::Db vuoto = core::db::connect(b.tmp.file("vuoto.db")); }
    b.ctx->set_db_path(QString::fromStdString(b.tmp.file("vuoto.db")));
    const sinc::Chiave k = sinc::nuova_chiave();
    a.s->collega(k);
    QTRY_VERIFY_WITH_TIMEOUT(!a.s->occupato(), 10000);
    b.s->collega(k);
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    QCOMPARE(quantita(b.ctx->db(), COPIA1), 2);
    QCOMPARE(b.s->descrizione().left(18), u("Collegato · ultima"));

    cambia_quantita(a.ctx->db(), COPIA1, 4, "2031-03-01T00:00:00Z");  // +2 here
    a.s->sincronizza();
    QTRY_VERIFY_WITH_TIMEOUT(!a.s->occupato(), 10000);
    cambia_quantita(b.ctx->db(), COPIA1, 3, "2031-03-01T00:00:01Z");  // +1 there, from the old 2
    b.s->sincronizza();
    QTRY_VERIFY_WITH_TIMEOUT(!b.s->occupato(), 10000);
    a.s->sincronizza();
    QTRY_VERIFY_WITH_TIMEOUT(!a.s->occupato(), 10000);
    QVERIFY(a.s->errore().isEmpty() && b.s->errore().isEmpty());
    QCOMPARE(quantita(a.ctx->db(), COPIA1), 5);
    QCOMPARE(quantita(b.ctx->db(), COPIA1), 5);
    QCOMPARE(sinc::testo_compatto(sinc::istantanea(a.ctx->db())), sinc::testo_compatto(sinc::istantanea(b.ctx->db())));
  }
};

QTEST_MAIN(TestSincroniaPc)
#include "test_sincronia_pc.moc"
