// The credential store against a real Secret Service (gnome-keyring in a private D-Bus session,
// see con-portachiavi), against one that owns the name and never answers (this program itself,
// started with --archivio-muto), and with no session bus at all.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "core/errore.h"
#include "core/log.h"
#include "desktop/app_context.h"
#include "desktop/credenziali.h"
#include "desktop/main_window.h"
#include "desktop/sincronia_pc.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::Credenziali;

namespace {

// A Secret Service that takes every call and never answers.
class Muto : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

int archivio_muto(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Muto muto;
  if (!bus.registerVirtualObject("/", &muto, QDBusConnection::SubPath)) return 2;
  if (!bus.registerService("org.freedesktop.secrets")) return 3;
  return app.exec();
}

// A click queued as the window system would deliver it, and the time it takes to reach the slot.
struct Clic {
  QPushButton bottone{"Prova"};
  QElapsedTimer da_quando;
  qint64 ritardo = -1;
  Clic() {
    bottone.resize(120, 40);
    bottone.show();
    QObject::connect(&bottone, &QPushButton::clicked, [this] { ritardo = da_quando.elapsed(); });
  }
  void manda() {
    ritardo = -1;
    da_quando.start();
    const QPointF p(10, 10);
    QCoreApplication::postEvent(&bottone, new QMouseEvent(QEvent::MouseButtonPress, p, bottone.mapToGlobal(p),
                                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&bottone, new QMouseEvent(QEvent::MouseButtonRelease, p, bottone.mapToGlobal(p),
                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  }
  // Sent `dopo_ms` from now, whatever runs then.
  void manda_tra(int dopo_ms) {
    QTimer::singleShot(dopo_ms, &bottone, [this] { manda(); });
  }
};

bool solo_italiano(const QString& t) {
  return t.contains("archivio delle credenziali") && !t.contains("Could not") && !t.contains("No such") &&
         !t.contains("org.freedesktop");
}

}  // namespace

class TestCredenziali : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  bool senza_archivio_ = false;
  QString ambiente_;
  int profili_ = 0;

  void nuovo_profilo() {
    desktop::APP_NAME = QStringLiteral("Brivalto-credenziali-%1").arg(++profili_);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
  }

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
    if (senza_archivio_) ambiente_ = "senza_archivio";
    if (qEnvironmentVariableIsSet("BRIVALTO_ARCHIVIO_MUTO")) ambiente_ = "archivio_muto";
    if (ambiente_ == "archivio_muto") qputenv("HOME", QByteArray::fromStdString(casa.percorso().string()));
    // With the keyring, HOME is con-portachiavi's temporary home (keyring files included);
    // without it, a temporary one of ours, so the scan for clear copies stays small and ours.
    if (senza_archivio_) qputenv("HOME", QByteArray::fromStdString(casa.percorso().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    desktop::APP_NAME = QStringLiteral("Brivalto-credenziali");
    QCoreApplication::setApplicationName(desktop::APP_NAME);
  }

  // senza_archivio and archivio_muto run only in their own environment, the others only with the
  // keyring.
  void init() {
    const QString caso = QTest::currentTestFunction();
    const bool proprio = caso == "senza_archivio" || caso == "archivio_muto";
    if (proprio ? caso != ambiente_ : !ambiente_.isEmpty()) QSKIP("questo caso gira nell'altro ambiente");
  }

  void scrivi_leggi_elimina() {
    Credenziali c("Tamvero/Prova");
    QVERIFY(!c.leggi("voce"));
    c.scrivi("voce", "segreto è ✓");
    QCOMPARE(c.leggi("voce").value_or(""), QString("segreto è ✓"));
    c.scrivi("voce", "secondo");
    QCOMPARE(c.leggi("voce").value_or(""), QString("secondo"));
    // Names and services are separate entries.
    QVERIFY(!c.leggi("altra"));
    Credenziali altro("Tamvero/Altro");
    QVERIFY(!altro.leggi("voce"));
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
    nuovo_profilo();
    {
      // As an earlier version left it.
      QSettings vecchio(desktop::ORG, desktop::APP_NAME);
      vecchio.setValue(desktop::CHIAVE_TOKEN, " vecchio-token ");
    }
    AppContext ctx;
    // Still used while the store is asked, then moved into it once.
    QCOMPARE(ctx.cardtrader_token(), QString("vecchio-token"));
    QTRY_VERIFY(!ctx.settings().contains(desktop::CHIAVE_TOKEN));
    QCOMPARE(ctx.cardtrader_token(), QString("vecchio-token"));
    QCOMPARE(ctx.credenziali().leggi(desktop::CHIAVE_TOKEN).value_or(""), QString("vecchio-token"));
    ctx.settings().sync();
    QVERIFY(!in_chiaro("vecchio-token"));
    // From now on only the store counts: a value put back under the old key is not read again.
    ctx.set_cardtrader_token("nuovo");
    ctx.settings().setValue(desktop::CHIAVE_TOKEN, "riapparso");
    QCOMPARE(ctx.cardtrader_token(), QString("nuovo"));
    ctx.set_cardtrader_token("");
    QVERIFY(!ctx.settings().contains(desktop::CHIAVE_TOKEN));
    // The next start finds it in the store alone.
    ctx.set_cardtrader_token("dopo");
    AppContext dopo;
    QCOMPARE(dopo.cardtrader_token(), QString());
    QTRY_COMPARE(dopo.cardtrader_token(), QString("dopo"));
    ctx.set_cardtrader_token("");
  }

  // A write that has not answered by its deadline is reported as failed, and undone when it lands
  // after all: the store never keeps what the user was told had failed.
  void scrittura_abbandonata_non_resta() {
    nuovo_profilo();
    core::log::Cattura log;
    AppContext ctx;
    QTRY_VERIFY(ctx.credenziali().stato(desktop::CHIAVE_TOKEN) == Credenziali::Stato::letto);
    ctx.set_cardtrader_token("primo");
    ctx.credenziali().set_tempi({.lettura_ms = 10000, .scrittura_ms = 0});
    try {
      ctx.set_cardtrader_token("secondo");
      QFAIL("salvato oltre la scadenza");
    } catch (const core::Errore& e) {
      QVERIFY2(solo_italiano(e.what()) && QString(e.what()).contains("non risponde"), e.what());
    }
    QCOMPARE(ctx.cardtrader_token(), QString("primo"));
    auto annullato = [&] {
      for (const auto& r : log.righe())
        if (r.testo.find("dopo la scadenza") != std::string::npos) return true;
      return false;
    };
    QTRY_VERIFY(annullato());
    ctx.credenziali().set_tempi({});
    QCOMPARE(ctx.credenziali().leggi(desktop::CHIAVE_TOKEN).value_or(""), QString("primo"));

    // The same for a link: not linked now, nor at the next start.
    ctx.credenziali().set_tempi({.lettura_ms = 10000, .scrittura_ms = 0});
    desktop::Sincronizzatore s(ctx);
    QVERIFY_THROWS_EXCEPTION(core::Errore, s.collega(core::sincronia::nuova_chiave()));
    QVERIFY(!s.collegato());
    auto annullati = [&] {
      const auto righe = log.righe();
      return std::count_if(righe.begin(), righe.end(), [](const core::log::Riga& r) {
        return r.testo.find("dopo la scadenza") != std::string::npos;
      });
    };
    QTRY_VERIFY(annullati() >= 2);
    ctx.credenziali().set_tempi({});
    QVERIFY(!ctx.credenziali().leggi(desktop::CHIAVE_SYNC_CODICE));
    ctx.set_cardtrader_token("");
  }

  void senza_archivio() {
    QVERIFY(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    core::log::Cattura log;
    Credenziali c(desktop::servizio_credenziali());
    try {
      c.scrivi("voce", "segreto-senza-bus");
      QFAIL("scritto senza archivio");
    } catch (const core::Errore& e) {
      QVERIFY2(solo_italiano(e.what()), e.what());
    }
    QVERIFY_THROWS_EXCEPTION(core::Errore, c.leggi("voce"));
    // The library's own words go to the log.
    bool annotato = false;
    for (const auto& r : log.righe()) annotato = annotato || (r.logger == "credenziali" && !r.testo.empty());
    QVERIFY(annotato);

    AppContext ctx;
    QVERIFY_THROWS_EXCEPTION(core::Errore, ctx.set_cardtrader_token("token-senza-bus"));
    QCOMPARE(ctx.cardtrader_token(), QString());
    ctx.settings().sync();
    QVERIFY(!in_chiaro("segreto-senza-bus"));
    QVERIFY(!in_chiaro("token-senza-bus"));

    // A token still kept in clear by an earlier version stays usable and in place: the move
    // happens once a store is there.
    ctx.settings().setValue(desktop::CHIAVE_TOKEN, "vecchio");
    QTRY_VERIFY(ctx.credenziali().stato(desktop::CHIAVE_TOKEN) == Credenziali::Stato::errore);
    QCOMPARE(ctx.cardtrader_token(), QString("vecchio"));
    QCOMPARE(ctx.settings().value(desktop::CHIAVE_TOKEN).toString(), QString("vecchio"));
    // Removing it removes the clear copy even so; then the store's failure is told.
    try {
      ctx.set_cardtrader_token("");
      QFAIL("nessun errore senza archivio");
    } catch (const core::Errore& e) {
      QVERIFY2(solo_italiano(e.what()), e.what());
    }
    QVERIFY(!ctx.settings().contains(desktop::CHIAVE_TOKEN));
    QCOMPARE(ctx.cardtrader_token(), QString());

    // The same for a link code left in clear: unlinking works.
    ctx.settings().setValue(desktop::CHIAVE_SYNC_CODICE,
                            QString::fromStdString(core::sincronia::codice(core::sincronia::nuova_chiave())));
    desktop::Sincronizzatore s(ctx);
    QVERIFY(s.collegato());
    QVERIFY_THROWS_EXCEPTION(core::Errore, s.scollega(false));
    QVERIFY(!s.collegato());
    QVERIFY(!ctx.settings().contains(desktop::CHIAVE_SYNC_CODICE));
    QVERIFY2(s.descrizione().startsWith("Non collegato"), qPrintable(s.descrizione()));
  }

  // A Secret Service that owns its name and never answers: the program starts at once, unlinked,
  // says why, and every click reaches its slot within 200 ms meanwhile.
  void archivio_muto() {
    QProcess muto;
    muto.start(QCoreApplication::applicationFilePath(), {"--archivio-muto"});
    QVERIFY(muto.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets").value(), 10000);
    nuovo_profilo();
    Clic clic;
    QVERIFY(QTest::qWaitForWindowExposed(&clic.bottone));

    QElapsedTimer avvio;
    avvio.start();
    auto ctx = std::make_unique<AppContext>();
    desktop::MainWindow w(*ctx, {});
    desktop::avvia_servizi(w, *ctx, {{"sincronia", desktop::FABBRICHE_SERVIZI().value("sincronia")}});
    auto* s = w.findChild<desktop::Sincronizzatore*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(s);
    // The start does not wait for the store (which would keep it for 15 s and more).
    QVERIFY2(avvio.elapsed() < 5000, qPrintable(QString::number(avvio.elapsed())));
    clic.manda();
    QTRY_VERIFY_WITH_TIMEOUT(clic.ritardo >= 0, 5000);
    QVERIFY2(clic.ritardo <= 200, qPrintable(QString::number(clic.ritardo)));
    QVERIFY(!s->collegato());
    QCOMPARE(ctx->cardtrader_token(), QString());

    // Local changes ask whether the computer is linked: from memory, without waiting.
    for (int i = 0; i < 3; ++i) {
      clic.manda();
      emit ctx->collezione_cambiata();
      QTRY_VERIFY_WITH_TIMEOUT(clic.ritardo >= 0, 5000);
      QVERIFY2(clic.ritardo <= 200, qPrintable(QString::number(clic.ritardo)));
    }

    // Past the read's deadline the status line says why.
    QTRY_COMPARE_WITH_TIMEOUT(s->descrizione(),
                              QString("Non collegato: l'archivio delle credenziali del sistema non risponde."), 15000);

    // A save waits for the store, with the interface live, and is then told as failed.
    ctx->credenziali().set_tempi({.lettura_ms = 1000, .scrittura_ms = 1500});
    clic.manda_tra(300);
    try {
      ctx->set_cardtrader_token("tok-muto");
      QFAIL("salvato in un archivio che non risponde");
    } catch (const core::Errore& e) {
      QVERIFY2(solo_italiano(e.what()) && QString(e.what()).contains("non risponde"), e.what());
    }
    QVERIFY(clic.ritardo >= 0);
    QVERIFY2(clic.ritardo <= 200, qPrintable(QString::number(clic.ritardo)));
    QCOMPARE(ctx->cardtrader_token(), QString());

    // A clear copy goes on removal, whatever the silent store does.
    ctx->settings().setValue(desktop::CHIAVE_TOKEN, "vecchio");
    QCOMPARE(ctx->cardtrader_token(), QString("vecchio"));
    QVERIFY_THROWS_EXCEPTION(core::Errore, ctx->set_cardtrader_token(""));
    QVERIFY(!ctx->settings().contains(desktop::CHIAVE_TOKEN));
    QCOMPARE(ctx->cardtrader_token(), QString());

    muto.kill();
    muto.waitForFinished();
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--archivio-muto") return archivio_muto(argc, argv);
  QApplication app(argc, argv);
  TestCredenziali t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_credenziali.moc"
