// One window per store: a second start on a store already open is refused, says why in Italian,
// and asks the window already open to come to the front; another store opens beside it.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "desktop/istanza.h"
#include "tests/support/supporto.h"

using desktop::IstanzaUnica;

class TestIstanza : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;

 private slots:
  void un_archivio_una_finestra() {
    const QString archivio = QString::fromStdString(casa.file("uno.db"));
    { auto db = prova::store_fixture(archivio.toStdString()); }
    auto prima = std::make_unique<IstanzaUnica>(archivio);
    QVERIFY(prima->prendi());
    QVERIFY(QFileInfo::exists(IstanzaUnica::file_blocco(archivio)));
    QSignalSpy mostra(prima.get(), &IstanzaUnica::mostra_richiesto);

    // The same file by another name.
    IstanzaUnica seconda(QDir(QString::fromStdString(casa.percorso().string())).filePath("./uno.db"));
    QVERIFY(!seconda.prendi());
    QVERIFY(seconda.chiedi_di_mostrarsi());
    QVERIFY(mostra.wait(10000));
    QCOMPARE(mostra.size(), 1);

    IstanzaUnica altro(QString::fromStdString(casa.file("due.db")));
    QVERIFY(altro.prendi());
    // Where no lock file can be made (here not even by root), the program still opens.
    QVERIFY(IstanzaUnica(QStringLiteral("/proc/brivalto.db")).prendi());

    // Once the first window has closed, the store is free again.
    prima.reset();
    QVERIFY(!QFileInfo::exists(IstanzaUnica::file_blocco(archivio)));
    QVERIFY(seconda.prendi());
  }

  // The program itself, started on a store that this test holds: it asks this one to come to the
  // front and says why it does not open.
  void il_programma_rifiuta_la_seconda_finestra() {
    prova::CartellaTemp profilo;
    const QString dati = QString::fromStdString(profilo.file("dati"));
    const QString cartella = QDir(dati).filePath("Tamvero/Brivalto");
    QVERIFY(QDir().mkpath(cartella));
    const QString archivio = QDir(cartella).filePath("brivalto.db");
    { auto db = prova::store_fixture(archivio.toStdString()); }
    IstanzaUnica aperta(archivio);
    QVERIFY(aperta.prendi());
    QSignalSpy mostra(&aperta, &IstanzaUnica::mostra_richiesto);

    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(profilo.percorso().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(profilo.file("config")));
    env.insert("XDG_DATA_HOME", dati);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BRIVALTO_EXE), {});
    QVERIFY(p.waitForStarted(10000));
    // Its box waits for a click that no one gives here; what it says goes to its error output too.
    const QString atteso = desktop::MSG_GIA_APERTO.arg(archivio);
    QString detto;
    QTRY_VERIFY_WITH_TIMEOUT(
        (detto += QString::fromUtf8(p.readAllStandardError())).contains(atteso) || p.state() != QProcess::Running,
        60000);
    p.kill();
    p.waitForFinished(10000);
    QVERIFY2(detto.contains(atteso), qPrintable(detto));
    QTRY_COMPARE(mostra.size(), 1);
  }
};

QTEST_MAIN(TestIstanza)
#include "test_istanza.moc"
