// The CardTrader token of the settings page against the local CardTrader stand-in and a real
// Secret Service (see con-portachiavi): the result boxes, a slow answer that leaves the window
// running, and the token kept in the credential store only.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "core/log.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/peers/fake_cardtrader.h"

using desktop::screens::ImpostazioniScreen;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Context, local CardTrader and window in this order, since the window is built on the context.
// Once the constructor has run, the page's client talks to the local server.
struct Banco {
  prova::ContestoProva c;
  prova::FakeCardTrader ct;
  desktop::MainWindow w{c.ctx()};
  ImpostazioniScreen* p = nullptr;
  Banco() {
    w.show();
    w.mostra(QStringLiteral("impostazioni"));
    p = qobject_cast<ImpostazioniScreen*>(w.screens.value(QStringLiteral("impostazioni")));
    // The page's client is pointed at the local server. Without retries a refused token gives its
    // message after one request, and the timeout of 10 stays above the delay of 3 used in
    // lento_non_blocca().
    p->opzioni_client.base = ct.base();
    p->opzioni_client.retries = 0;
    p->opzioni_client.timeout = 10;
    p->opzioni_client.attesa_retry = [](double) {};
  }
  // Types the token, presses the button and waits for the result box.
  void verifica(const QString& token) {
    // The spy exists before the click because the signal may come during the click itself. The
    // wait is then skipped: it would look for a second signal and run into its 20 seconds.
    QSignalSpy fine(p, &ImpostazioniScreen::verifica_finita);
    p->ed_token->setText(token);
    p->b_token->click();
    if (fine.isEmpty()) QVERIFY(fine.wait(20000));
  }
  // Read with the secret-tool command, outside the application, under the same service name and
  // key. The result is empty when nothing is stored.
  std::string nel_portachiavi() {
    const auto r =
        prova::esegui("secret-tool lookup server " + prova::virgolette(desktop::servizio_credenziali().toStdString()) +
                      " user " + desktop::CHIAVE_TOKEN);
    return r.testo;
  }
};

}  // namespace

class TestImpostazioniToken : public QObject {
  Q_OBJECT

 private slots:
  // Each case gets its own bench and is typed with blanks around the token. The account prepared
  // on the server decides the name in the message; a token other than the server's own is refused.
  void esiti() {
    struct Caso {
      const char* nome;
      std::function<void(prova::FakeCardTrader&)> prepara;
      bool giusto;  // the stand-in's own token, or another
      const char* tipo;
      const char* testo;  // the box's text, or its start
    };
    const Caso casi[] = {
        {"valido",
         [](prova::FakeCardTrader& f) {
           f.imposta_account({{"id", 1}, {"username", "mario_ct"}});
         },
         true, "informa", "Token valido: mario_ct"},
        {"senza username",
         [](prova::FakeCardTrader& f) {
           f.imposta_account({{"id", 1}});
         },
         true, "informa", "Token valido: ok"},
        {"rifiutato", [](prova::FakeCardTrader&) {}, false, "avvisa", "Token non valido o rete assente.\n"},
    };
    for (const auto& k : casi) {
      Banco b;
      k.prepara(b.ct);
      desktop::ui::PrompterScritto pr;
      const QString token = k.giusto ? QString::fromStdString(b.ct.token()) : u("tok-sbagliato-991");
      b.verifica(u("  ") + token + u(" "));
      const QStringList testi = pr.testi(u(k.tipo));
      QVERIFY2(testi.size() == 1, k.nome);
      if (k.giusto) {
        QCOMPARE(testi.at(0), u("CardTrader: ") + u(k.testo));
      } else {
        // Only the start is fixed for a refusal, because the error's own text follows. That second
        // part must say something, but show neither the token nor the authorization scheme.
        QVERIFY(testi.at(0).startsWith(u("CardTrader: ") + u(k.testo)));
        const QString seconda = testi.at(0).section(u("\n"), 1);
        QVERIFY2(!seconda.trimmed().isEmpty(), qPrintable(testi.at(0)));
        QVERIFY(!seconda.contains(token));
        QVERIFY(!seconda.contains(u("Bearer")));
      }
      // Stored trimmed in the credential store either way.
      QCOMPARE(QString::fromStdString(b.nel_portachiavi()).trimmed(), token);
      QCOMPARE(b.p->b_token->text(), u("Salva e verifica"));
      QVERIFY(b.p->b_token->isEnabled());
    }
  }

  void lento_non_blocca() {
    Banco b;
    core::log::Cattura log;
    // The answer to "/info" is held back for 3 seconds, long enough to watch the window in the
    // meantime.
    b.ct.guasto(prova::FakeCardTrader::lento(3, "/info"));
    desktop::ui::PrompterScritto pr;
    // At one tick every 50 ms, 3 seconds allow about 60. Requiring 20 leaves room for a slow
    // machine, while a blocked event loop would deliver hardly any.
    int scatti = 0;
    QTimer t;
    t.setInterval(50);
    QObject::connect(&t, &QTimer::timeout, [&] { ++scatti; });
    t.start();
    QSignalSpy fine(b.p, &ImpostazioniScreen::verifica_finita);
    const QString token = QString::fromStdString(b.ct.token());
    b.p->ed_token->setText(token);
    b.p->b_token->click();
    // Checked straight after the click, with no event loop in between: the click has returned
    // before the answer, and the button is already disabled with its waiting text.
    QCOMPARE(b.p->b_token->text(), u("Verifica…"));
    QVERIFY(!b.p->b_token->isEnabled());
    QVERIFY(b.p->verifica_in_corso());
    QVERIFY(fine.wait(20000));
    QVERIFY2(scatti >= 20, qPrintable(QString::number(scatti)));
    QCOMPARE(pr.testi(u("informa")).value(0), u("CardTrader: Token valido: collezionista_prova"));
    // The token is in the credential store and nowhere in clear.
    QCOMPARE(QString::fromStdString(b.nel_portachiavi()).trimmed(), token);
    b.c.ctx().settings().sync();
    QFile f(b.c.ctx().settings().fileName());
    // The settings file may not exist; what can be read of it must not contain the token.
    if (f.open(QIODevice::ReadOnly)) QVERIFY(!f.readAll().contains(token.toUtf8()));
    for (const auto& r : log.testi()) QVERIFY(r.find(token.toStdString()) == std::string::npos);
  }

  // A blank token removes the stored one with no message and no request: the server still counts
  // the single "/info" call of the first, valid check.
  void vuoto_cancella() {
    Banco b;
    desktop::ui::PrompterScritto pr;
    b.verifica(QString::fromStdString(b.ct.token()));
    QVERIFY(!b.nel_portachiavi().empty());
    desktop::ui::PrompterScritto pr2;
    b.verifica(u("   "));
    QVERIFY(pr2.chiamate.empty());
    QVERIFY(b.nel_portachiavi().empty());
    QVERIFY(b.ct.richieste("GET", "/info").size() == 1);
  }
};

QTEST_MAIN(TestImpostazioniToken)
#include "test_impostazioni_token.moc"
