// The credential store against a real Secret Service (gnome-keyring in a private D-Bus session,
// see con-portachiavi), and the failure path with no session bus at all.
#include <QDirIterator>
#include <QtTest>

#include "core/errore.h"
#include "desktop/app_context.h"
#include "desktop/credenziali.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::Credenziali;

class TestCredenziali : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  bool senza_archivio_ = false;

  QString cartella() const { return QString::fromStdString(casa.percorso().string()); }

  // Whether any file under the temporary home (settings, data, keyring files) holds the text.
  bool in_chiaro(const QByteArray& segreto) const {
    for (const QString& radice : {cartella(), qEnvironmentVariable("HOME")}) {
      QDirIterator it(radice, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(segreto)) return true;
      }
    }
    return false;
  }

 private slots:
  void initTestCase() {
    senza_archivio_ = qEnvironmentVariableIsSet("BRIVALTO_SENZA_ARCHIVIO");
    // With the keyring, HOME is con-portachiavi's temporary home (keyring files included);
    // without it, a temporary one of ours, so the scan for clear copies stays small and ours.
    if (senza_archivio_) qputenv("HOME", QByteArray::fromStdString(casa.percorso().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    desktop::APP_NAME = QStringLiteral("Brivalto-credenziali");
    QCoreApplication::setApplicationName(desktop::APP_NAME);
  }

  void init() {
    if (senza_archivio_ != (QString(QTest::currentTestFunction()) == "senza_archivio"))
      QSKIP("questo caso gira nell'altro ambiente");
  }

  void scrivi_leggi_elimina() {
    const Credenziali c("Tamvero/Prova");
    QVERIFY(!c.leggi("voce"));
    c.scrivi("voce", "segreto è ✓");
    QCOMPARE(c.leggi("voce").value_or(""), QString("segreto è ✓"));
    c.scrivi("voce", "secondo");
    QCOMPARE(c.leggi("voce").value_or(""), QString("secondo"));
    // Names and services are separate entries.
    QVERIFY(!c.leggi("altra"));
    QVERIFY(!Credenziali("Tamvero/Altro").leggi("voce"));
    c.elimina("voce");
    QVERIFY(!c.leggi("voce"));
    c.elimina("voce");  // already gone: fine
  }

  void token_del_contesto() {
    AppContext ctx;
    QCOMPARE(ctx.cardtrader_token(), QString());
    ctx.set_cardtrader_token("  tok-123 \n");
    QCOMPARE(ctx.cardtrader_token(), QString("tok-123"));
    QVERIFY(!ctx.settings().contains(desktop::CHIAVE_TOKEN));
    QVERIFY(!in_chiaro("tok-123"));  // the keyring file itself is encrypted
    ctx.set_cardtrader_token("");
    QCOMPARE(ctx.cardtrader_token(), QString());
    QVERIFY(!ctx.credenziali().leggi(desktop::CHIAVE_TOKEN));
  }

  void token_spostato_una_volta_dalla_vecchia_chiave() {
    AppContext ctx;
    ctx.settings().setValue(desktop::CHIAVE_TOKEN, " vecchio-token ");
    ctx.settings().sync();
    QCOMPARE(ctx.cardtrader_token(), QString("vecchio-token"));
    QVERIFY(!ctx.settings().contains(desktop::CHIAVE_TOKEN));
    QCOMPARE(ctx.credenziali().leggi(desktop::CHIAVE_TOKEN).value_or(""), QString("vecchio-token"));
    ctx.settings().sync();
    QVERIFY(!in_chiaro("vecchio-token"));
    // From now on only the store counts: a value put back under the old key is not read again.
    ctx.set_cardtrader_token("nuovo");
    ctx.settings().setValue(desktop::CHIAVE_TOKEN, "riapparso");
    QCOMPARE(ctx.cardtrader_token(), QString("nuovo"));
    ctx.set_cardtrader_token("");
  }

  void senza_archivio() {
    QVERIFY(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    const Credenziali c(desktop::servizio_credenziali());
    try {
      c.scrivi("voce", "segreto-senza-bus");
      QFAIL("scritto senza archivio");
    } catch (const core::Errore& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains("archivio delle credenziali"), e.what());
    }
    QVERIFY_THROWS_EXCEPTION(core::Errore, c.leggi("voce"));

    AppContext ctx;
    QVERIFY_THROWS_EXCEPTION(core::Errore, ctx.set_cardtrader_token("token-senza-bus"));
    QCOMPARE(ctx.cardtrader_token(), QString());
    ctx.settings().sync();
    QVERIFY(!in_chiaro("segreto-senza-bus"));
    QVERIFY(!in_chiaro("token-senza-bus"));

    // A token still kept in clear by an earlier version stays usable and in place: the move
    // happens once a store is there.
    ctx.settings().setValue(desktop::CHIAVE_TOKEN, "vecchio");
    QCOMPARE(ctx.cardtrader_token(), QString("vecchio"));
    QCOMPARE(ctx.settings().value(desktop::CHIAVE_TOKEN).toString(), QString("vecchio"));
  }
};

QTEST_MAIN(TestCredenziali)
#include "test_credenziali.moc"
