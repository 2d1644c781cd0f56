// The marketplace page dialog with the real web-view plugin and the real page scripts, on offer
// pages served from 127.0.0.1: the grouped list and its order, the cut comments, the human
// check, a choice handed back to the graded-value box, and the profile folder kept private.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "desktop/dialogs/cardmarket_web.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/vista_web.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

using desktop::dialogs::CardmarketWebDialog;

namespace {

const std::filesystem::path PAGINE = prova::FIXTURES / "pagine_gradate";

bool attendi(const std::function<bool()>& fatto, int ms = 30000) { return QTest::qWaitFor(fatto, ms); }

// Waits for the page to finish loading, then reads it as the button does.
bool leggi_pagina(CardmarketWebDialog& d, const QString& url) {
  d.vista->carica(QUrl(url));
  bool pronta = false, chiesto = false;
  // One question at a time: the next goes once the page has answered the last.
  const bool ok = attendi([&] {
    if (!chiesto) {
      chiesto = true;
      d.vista->esegui_script(QStringLiteral("document.readyState === 'complete' && location.href"),
                             [&](const QVariant& v) {
                               pronta = v.toString() == url;
                               chiesto = false;
                             });
    }
    return pronta;
  });
  if (!ok) return false;
  d.esito->hide();
  d.leggi();
  return attendi([&] { return d.esito->isVisibleTo(&d) && d.pulsante_leggi->isEnabled(); });
}

}  // namespace

class TestCardmarketWeb : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  prova::CartellaTemp cartella;
  std::unique_ptr<core::Db> db;
  prova::ServerLocale server;

  QString url(const char* pagina) { return QString::fromStdString(server.indirizzo()) + "/" + pagina; }

 private slots:
  void initTestCase() {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(QStringLiteral("Tamvero"));
    QCoreApplication::setApplicationName(QStringLiteral("Brivalto-web"));
    if (!desktop::web::disponibile()) QSKIP("il plugin della vista web non è stato compilato: nessuna prova");
    for (const char* p : {"cardmarket", "cardtrader", "verifica"})
      server.server().Get(std::string("/") + p, [p](const httplib::Request&, httplib::Response& r) {
        r.set_content(prova::leggi_file(PAGINE / (std::string(p) + ".html")), "text/html; charset=utf-8");
      });
    // The web engine keeps connections open; one request each lets the server stop at once.
    server.server().set_keep_alive_max_count(1);
    server.avvia();
    db = std::make_unique<core::Db>(prova::store_fixture(cartella.file("b.db")));
  }

  void elenco_raggruppato_con_il_voto_chiesto_prima() {
    CardmarketWebDialog d(url("cardmarket"), QStringLiteral("PSA"), QStringLiteral("9"), QStringLiteral("Miraidon ex"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Cardmarket · Miraidon ex"));
    QVERIFY(d.vista);
    QVERIFY(!d.pulsante_usa->isVisibleTo(&d));
    QVERIFY(leggi_pagina(d, url("cardmarket")));
    QCOMPARE(d.esito->text(),
             QStringLiteral("Ho letto 6 offerte: 5 gradate con ente e voto. Scegli il valore da usare."));
    QStringList righe;
    for (int i = 0; i < d.lista->count(); ++i) righe << d.lista->item(i)->text();
    QCOMPARE(righe.value(0), QStringLiteral("PSA 9 — media € 150,00  ·  minimo € 150,00  ·  1 offerta"));
    QCOMPARE(righe.value(1), QStringLiteral("      € 150,00  ·  nove_it · Italia\n      «PSA 9 centratura ok»"));
    QCOMPARE(righe.value(2), QStringLiteral("BGS 9.5 — media € 310,00  ·  minimo € 310,00  ·  1 offerta"));
    QCOMPARE(righe.value(4), QStringLiteral("CGC 10 — media € 420,00  ·  minimo € 420,00  ·  1 offerta"));
    // The comment is cut after its 90th character, the emoji kept whole.
    const QString lungo = righe.value(5);
    QVERIFY2(lungo.endsWith(QStringLiteral("foto🏆…»")), qPrintable(lungo));
    QVERIFY(d.lista->item(5)->toolTip().contains(QStringLiteral("a richiesta, grazie")));
    QCOMPARE(righe.value(6), QStringLiteral("PSA 10 — media € 1.116,78  ·  minimo € 999,00  ·  2 offerte"));
    QCOMPARE(righe.value(7), QStringLiteral("      € 999,00  ·  poke_de · Germania\n      «[PSA 10.0] come nuova»"));
    QCOMPARE(d.lista->count(), 9);
    QVERIFY(d.pulsante_usa->isVisibleTo(&d));
    QCOMPARE(d.lista->currentRow(), 0);
    QVERIFY(d.pulsante_usa->isEnabled());
    d.lista->setCurrentRow(7);
    d.usa();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.scelta);
    QCOMPARE(d.scelta->valore, 999.0);
    QCOMPARE(d.scelta->descrizione, QStringLiteral("Offerta PSA 10 su Cardmarket (poke_de)"));
  }

  void verifica_umana_e_pagina_senza_offerte() {
    CardmarketWebDialog d(url("verifica"), std::nullopt, std::nullopt, {}, QStringLiteral("cardtrader"));
    QCOMPARE(d.windowTitle(), QStringLiteral("CardTrader"));
    QVERIFY(leggi_pagina(d, url("verifica")));
    QCOMPARE(d.esito->text(), QStringLiteral("CardTrader sta chiedendo la verifica: completala nella pagina, poi "
                                             "premi di nuovo «Leggi»."));
    QCOMPARE(d.lista->count(), 0);
    QVERIFY(!d.lista->isVisibleTo(&d));
    // The CardTrader page read with its own script.
    QVERIFY(leggi_pagina(d, url("cardtrader")));
    QCOMPARE(d.lista->item(0)->text(), QStringLiteral("BGS 9.5 — media € 310,00  ·  minimo € 310,00  ·  1 offerta"));
    QVERIFY(d.lista->item(1)->text().contains(QStringLiteral("slab_fr · Francia")));
  }

  void scelta_consegnata_al_riquadro() {
    desktop::dialogs::GradataBox box(*db, QStringLiteral("carta"), QStringLiteral("sv01-081"));
    bool letto = false;
    prova::alla_finestra<CardmarketWebDialog>([&](CardmarketWebDialog* d) {
      QVERIFY(d->windowTitle().startsWith(QStringLiteral("Cardmarket · ")));
      letto = leggi_pagina(*d, url("cardmarket"));
      // Opened without a company, the groups keep their order: BGS 9.5 first.
      d->lista->setCurrentRow(0);
      d->usa();
    });
    box.leggi_cm->click();
    QVERIFY(letto);
    QCOMPARE(box.valori(),
             (desktop::dialogs::ValoriGradata{QStringLiteral("BGS 9.5"), QStringLiteral("personale"), 310.0}));
    QCOMPARE(box.valore->currentIndex(), box.valore->count() - 1);
    QCOMPARE(box.spiegazione->text(), QStringLiteral("Valore letto su Cardmarket (BGS 9.5). Puoi correggerlo a mano."));
  }

  void cartella_del_profilo_privata() {
    const QString p = desktop::dialogs::cartella_profilo();
    QCOMPARE(QFileInfo(p).fileName(), QStringLiteral("cardmarket-web"));
    QCOMPARE(QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                           QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QVERIFY(QFileInfo(p).isDir());
  }

  void solo_indirizzi_web() {
    CardmarketWebDialog d(QStringLiteral("file:///etc/passwd"));
    // The page answers a script only after what the view was asked to load before it.
    QString href;
    bool risposto = false;
    d.vista->esegui_script(QStringLiteral("location.href"), [&](const QVariant& v) {
      href = v.toString();
      risposto = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(risposto, 20000);
    QVERIFY2(!href.startsWith(QStringLiteral("file")), qPrintable(href));
    QVERIFY(d.vista->indirizzo().scheme() != QStringLiteral("file"));
  }
};

int main(int argc, char** argv) {
  // As the program starts: no Qt::AA_ShareOpenGLContexts (the first web view makes the shared
  // context). The web engine runs as root here only without its sandbox.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  TestCardmarketWeb t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_cardmarket_web.moc"
