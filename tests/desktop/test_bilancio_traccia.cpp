// The tracking panel of the accounts page with the real web-view plugin, on a display (Xvfb): a
// parcel page served on 127.0.0.1 is shown in the panel, «Apri nel browser» hands the same
// address to the browser, and an address that is not a web one is neither loaded nor opened.
#include <QApplication>
#include <QPushButton>
#include <QtTest>

#include "desktop/screens/bilancio.h"
#include "desktop/ui/apri_url.h"
#include "desktop/vista_web.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/peers/server_locale.h"

using desktop::screens::BilancioScreen;

namespace {

bool attendi(const std::function<bool()>& fatto, int ms = 30000) { return QTest::qWaitFor(fatto, ms); }

}  // namespace

class TestBilancioTraccia : public QObject {
  Q_OBJECT
 private slots:
  void pannello_con_la_vista() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("serve un display (Xvfb) per la vista web: nessuna prova");
    if (!desktop::web::disponibile()) QSKIP("il plugin della vista web non è stato compilato: nessuna prova");
    prova::ServerLocale server;
    server.server().Get("/pacco", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><head><title>Pacco</title></head><body>in viaggio</body></html>", "text/html");
    });
    server.server().set_keep_alive_max_count(1);
    server.avvia();

    desktop::ui::ApertoreRegistrato browser;
    prova::ContestoProva p;
    BilancioScreen s(p.ctx());
    s.resize(1600, 900);
    s.on_show();
    s.show();
    core::bilancio::Evento e;
    e.tipo = "acquisto";
    e.ordine = true;
    e.corriere = "piccione";
    e.tracking = "ZX1";
    e.url_tracking = server.indirizzo() + "/pacco";
    s.traccia(e);
    QVERIFY(s.web);
    QVERIFY(s.pannello->isVisible());
    QCOMPARE(s.lbl_track->text(), "Corriere · ZX1");
    QString corpo;
    bool chiesto = false;
    // One question at a time: the next goes once the page has answered the last.
    QVERIFY(attendi([&] {
      if (!chiesto) {
        chiesto = true;
        s.web->esegui_script("document.readyState === 'complete' ? document.body.innerText : ''",
                             [&](const QVariant& v) {
                               corpo = v.toString();
                               chiesto = false;
                             });
      }
      return corpo == "in viaggio";
    }));
    QCOMPARE(s.web->indirizzo().toString(), QString::fromStdString(*e.url_tracking));
    QVERIFY(browser.aperti.isEmpty());

    for (auto* b : s.pannello->findChildren<QPushButton*>())
      if (b->text() == "Apri nel browser") b->click();
    QCOMPARE(browser.aperti.size(), 1);
    QCOMPARE(browser.aperti.value(0).toString(), QString::fromStdString(*e.url_tracking));

    // Not a web address: the view keeps its page, nothing reaches the browser.
    e.url_tracking = "file:///etc/passwd";
    s.traccia(e);
    // The page answers a script only after what the view was asked to load before it.
    QString href;
    bool risposto = false;
    s.web->esegui_script(QStringLiteral("location.href"), [&](const QVariant& v) {
      href = v.toString();
      risposto = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(risposto, 20000);
    QCOMPARE(href, QString::fromStdString(server.indirizzo() + "/pacco"));
    QCOMPARE(s.web->indirizzo().toString(), QString::fromStdString(server.indirizzo() + "/pacco"));
    QCOMPARE(browser.aperti.size(), 1);
    // The close button hides the panel.
    for (auto* b : s.pannello->findChildren<QPushButton*>())
      if (b->text().isEmpty()) b->click();
    QVERIFY(!s.pannello->isVisible());
  }
};

int main(int argc, char** argv) {
  // As the program starts: no Qt::AA_ShareOpenGLContexts (the first web view makes the shared
  // context). The web engine runs as root here only without its sandbox.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  TestBilancioTraccia t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_bilancio_traccia.moc"
