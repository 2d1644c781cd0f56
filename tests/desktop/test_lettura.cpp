// A page's reading driven step by step: reads on a worker that wait for the test's word, reads at
// once, failures, forgetting and the page going while a read runs. What reaches the page, how
// many reads started and which connections stay open are what counts.
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

#include "core/errore.h"
#include "desktop/lettura.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "tests/desktop/contesto_prova.h"

using desktop::Chiave;
using desktop::Lettura;
using desktop::LetturaBase;
using desktop::Mole;

Q_DECLARE_METATYPE(Chiave)

namespace {

struct Contato {
  int letture = 0;
};

// `n` copies of one card in the fixture's collection, in state `stato`.
void copie(core::Db& db, int n, const char* stato, int da = 0) {
  SQLite::Statement q(db,
                      "WITH RECURSIVE s(k) AS (SELECT ?2 + 1 UNION ALL SELECT k + 1 FROM s WHERE k < ?2 + ?1)"
                      " INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione,"
                      " lingua, variante, origine, stato, created_at, updated_at)"
                      " SELECT printf('d3000000-0000-4000-8000-%012d', k), '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01',"
                      " 'carta', 'me01-005', 1, 'NM', 'IT', 'normal', 'acquisto', ?3,"
                      " '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00' FROM s WHERE ?1 > 0");
  q.bind(1, n);
  q.bind(2, da);
  q.bind(3, stato);
  q.exec();
}

}  // namespace

class TestLettura : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    desktop::ui::imposta_notifica({});
    LetturaBase::imposta_soglia({});
  }

  // Steps: an upper-case letter asks for that key on the worker (its read waits for a `+`), a
  // lower-case one asks for the upper-case key at once, `!` before a letter makes that read
  // fail, `^` before one holds its worker before the read begins (a worker slow to start), `+`
  // lets the read running (or held) go on, `-` forgets what is shown, `x` destroys the reading.
  void passi_data() {
    QTest::addColumn<QString>("passi");
    QTest::addColumn<QString>("consegnate");
    QTest::addColumn<int>("avvii");
    QTest::addColumn<int>("errori");
    QTest::newRow("la stessa chiave non rilegge") << "A + A"
                                                  << "A" << 1 << 0;
    QTest::newRow("la stessa chiave mentre legge") << "A A +"
                                                   << "A" << 1 << 0;
    QTest::newRow("solo la più nuova in attesa") << "A B C + +"
                                                 << "C" << 2 << 0;
    QTest::newRow("in attesa torna a quella in corso") << "A B A +"
                                                       << "A" << 1 << 0;
    QTest::newRow("torna a quella mostrata") << "A + B A +"
                                             << "A" << 2 << 0;
    QTest::newRow("fermata prima di cominciare e voluta di nuovo") << "^A B A + +"
                                                                   << "A" << 2 << 0;
    QTest::newRow("fermata prima di cominciare per un'altra") << "^A B + +"
                                                              << "B" << 2 << 0;
    QTest::newRow("un errore fa rileggere") << "!A + A +"
                                            << "A" << 2 << 1;
    QTest::newRow("dimenticata si rilegge") << "A + - A +"
                                            << "AA" << 2 << 0;
    QTest::newRow("dimenticata mentre legge") << "A - + A +"
                                              << "AA" << 2 << 0;
    QTest::newRow("subito") << "a a b"
                            << "AB" << 2 << 0;
    QTest::newRow("subito dopo quella in corso") << "A b +"
                                                 << "B" << 2 << 0;
    QTest::newRow("subito che fallisce") << "!a a"
                                         << "A" << 2 << 0;
    QTest::newRow("distrutta mentre legge") << "A x +"
                                            << "" << 1 << 0;
    QTest::newRow("distrutta con una in attesa") << "A B x +"
                                                 << "" << 1 << 0;
  }

  void passi() {
    QFETCH(QString, passi);
    QFETCH(QString, consegnate);
    QFETCH(int, avvii);
    QFETCH(int, errori);
    prova::ContestoProva c;
    int notifiche = 0;
    desktop::ui::imposta_notifica([&](QWidget*, desktop::ui::Gravita, const QString&, const QString&) { ++notifiche; });
    QWidget pagina;
    auto l = std::make_unique<Lettura<QString>>(c.ctx(), &pagina, QStringLiteral("Prova"));
    QSemaphore via, soglia;
    // Reads that began, and reads held before they began (those count as started for the steps).
    std::atomic<int> entrate{0}, tenute{0}, alla_soglia{0};
    std::atomic<bool> tieni{false};
    thread_local bool tenuta = false;
    LetturaBase::imposta_soglia([&] {
      tenuta = tieni.exchange(false);
      if (!tenuta) return;
      ++tenute;
      ++alla_soglia;
      soglia.acquire();
      --alla_soglia;
    });
    // A step that failed leaves no read waiting for a word that never comes.
    const auto libera = qScopeGuard([&] {
      soglia.release(100);
      via.release(100);
      (void)QTest::qWaitFor([] { return desktop::ui::Lavoro::vivi() == 0; }, 20000);
    });
    QString arrivate;
    int avviate = 0;
    bool fallisce = false;
    const auto entrate_tutte = [&] { return entrate.load() + tenute.load() == int(l ? l->avvii() : avviate); };
    for (const QChar p : passi) {
      if (p == ' ') continue;
      if (p == '!') {
        fallisce = true;
      } else if (p == '^') {
        tieni = true;
      } else if (p == '+') {
        if (alla_soglia.load() > 0)
          soglia.release();
        else
          via.release();
        const int prima = entrate.load();
        QTRY_VERIFY(!l || !l->in_corso() || entrate.load() > prima);
        if (!l) QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
      } else if (p == '-') {
        l->dimentica();
      } else if (p == 'x') {
        avviate = int(l->avvii());
        l.reset();
      } else {
        const bool qui = p.isLower();
        const QString k = p.toUpper();
        const bool f = std::exchange(fallisce, false);
        auto leggi = [&entrate, &via, qui, k, f](core::Db& db, std::monostate&) {
          if (!tenuta) ++entrate;
          if (!qui) via.acquire();
          if (f) throw core::Errore("letta male");
          SQLite::Statement q(db, "SELECT COUNT(*) FROM carte");
          q.executeStep();
          return k;
        };
        const auto chiedi = [&] {
          l->chiedi(Chiave{.versione = 1, .altro = k}, qui, leggi, [&](QString& r) { arrivate += r; });
        };
        if (qui && f)
          QVERIFY_THROWS_EXCEPTION(core::Errore, chiedi());
        else
          chiedi();
      }
      QTRY_VERIFY(entrate_tutte());
    }
    QCOMPARE(arrivate, consegnate);
    QCOMPARE(l ? int(l->avvii()) : avviate, avvii);
    QCOMPARE(notifiche, errori);
    if (l) {
      QVERIFY(!l->in_corso());
      QCOMPARE(int(l->consegne()), consegnate.size());
    }
    l.reset();
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCOMPARE(LetturaBase::connessioni_aperte(), 0);
  }

  // Reads on the worker share one connection and what it keeps; the page's own reads keep theirs.
  void lo_stato_resta_con_la_connessione() {
    prova::ContestoProva c;
    QWidget pagina;
    Lettura<int, Contato> l(c.ctx(), &pagina, QStringLiteral("Prova"));
    QList<int> viste;
    const auto leggi = [](core::Db&, Contato& s) { return ++s.letture; };
    const auto mostra = [&](int& n) { viste << n; };
    const QThread* interfaccia = QThread::currentThread();
    const QThread* dove = nullptr;
    for (int i = 1; i <= 3; ++i) {
      l.chiedi(
          Chiave{.versione = quint64(i)}, false,
          [&dove, leggi](core::Db& db, Contato& s) {
            dove = QThread::currentThread();
            return leggi(db, s);
          },
          mostra);
      QTRY_VERIFY(!l.in_corso());
      QVERIFY(dove && dove != interfaccia);
      QCOMPARE(LetturaBase::connessioni_aperte(), 1);
    }
    l.chiedi(Chiave{.versione = 9}, true, leggi, mostra);
    QCOMPARE(viste, QList<int>({1, 2, 3, 1}));
    QCOMPARE(l.stato_qui().letture, 1);
  }

  // Whether a store is large: its held copies against the context's one threshold, counted once
  // per data version. `altre` copies are sold or deleted; `poi` held ones are added after the
  // first look, with (`cambio`) or without a change announced.
  void mole_data() {
    QTest::addColumn<int>("tenute");
    QTest::addColumn<int>("altre");
    QTest::addColumn<int>("soglia");
    QTest::addColumn<bool>("grande");
    QTest::addColumn<int>("poi");
    QTest::addColumn<bool>("cambio");
    QTest::addColumn<bool>("grande_poi");
    QTest::newRow("vuoto") << 0 << 0 << 200 << false << 0 << false << false;
    QTest::newRow("vuoto con soglia zero") << 0 << 0 << 0 << false << 0 << false << false;
    QTest::newRow("alla soglia") << 3 << 0 << 3 << false << 0 << false << false;
    QTest::newRow("oltre la soglia") << 4 << 0 << 3 << true << 0 << false << true;
    QTest::newRow("vendute e cancellate non contano") << 1 << 6 << 3 << false << 0 << false << false;
    QTest::newRow("contate una volta per versione") << 3 << 0 << 3 << false << 5 << false << false;
    QTest::newRow("contate di nuovo dopo un cambio") << 3 << 0 << 3 << false << 5 << true << true;
    QTest::newRow("la soglia predefinita") << 2000 << 0 << -1 << false << 1 << true << true;
  }

  void mole() {
    QFETCH(int, tenute);
    QFETCH(int, altre);
    QFETCH(int, soglia);
    QFETCH(bool, grande);
    QFETCH(int, poi);
    QFETCH(bool, cambio);
    QFETCH(bool, grande_poi);
    prova::ContestoProva c({"collezione.sql"});
    auto& db = c.ctx().db();
    db.exec("UPDATE possessi SET deleted_at = '2025-01-06T00:00:00+00:00'");
    copie(db, tenute, "posseduto");
    copie(db, altre, "venduto", 1000);
    db.exec(
        "UPDATE possessi SET deleted_at = '2025-01-06T00:00:00+00:00'"
        " WHERE id IN (SELECT id FROM possessi WHERE stato = 'venduto' LIMIT 2)");
    emit c.ctx().collezione_cambiata();
    Mole& m = Mole::di(c.ctx());
    QCOMPARE(&Mole::di(c.ctx()), &m);
    if (soglia >= 0) m.soglia_lavoro = soglia;
    QCOMPARE(m.grande(), grande);
    copie(db, poi, "posseduto", 2000);
    if (cambio) emit c.ctx().collezione_cambiata();
    QCOMPARE(m.grande(), grande_poi);
    // Each context has its own.
    prova::ContestoProva altro;
    QVERIFY(&Mole::di(altro.ctx()) != &m);
  }

  // Two keys of the same data version and source are one drawing only when the page's inputs are
  // the same kinds of value, in the same order, equal.
  void chiave_tipizzata_data() {
    QTest::addColumn<Chiave>("a");
    QTest::addColumn<Chiave>("b");
    QTest::addColumn<bool>("uguali");
    const auto k = [](desktop::Ingressi i) { return Chiave{.versione = 1, .altro = std::move(i)}; };
    const QString tutte = QStringLiteral("tutte");
    QTest::newRow("senza ingressi") << Chiave{.versione = 1} << Chiave{.versione = 1} << true;
    QTest::newRow("gli stessi") << k({tutte, 3, true}) << k({QStringLiteral("tutte"), 3, true}) << true;
    QTest::newRow("un valore diverso") << k({tutte, 3, true}) << k({tutte, 4, true}) << false;
    QTest::newRow("uno lasciato fuori") << k({tutte, 3}) << k({tutte, 3, true}) << false;
    QTest::newRow("nessuno contro uno vuoto") << Chiave{.versione = 1} << k({QString()}) << false;
    QTest::newRow("in un altro ordine") << k({1, 2}) << k({2, 1}) << false;
    QTest::newRow("lo stesso numero in un altro tipo") << k({1}) << k({1LL}) << false;
    QTest::newRow("un testo che unito coincide") << k({QStringLiteral("a\nb"), QStringLiteral("c")})
                                                 << k({QStringLiteral("a"), QStringLiteral("b\nc")}) << false;
    QTest::newRow("un facoltativo assente") << k({std::optional<QString>()}) << k({std::optional(QString())}) << false;
    QTest::newRow("un'altra versione") << Chiave{.versione = 1} << Chiave{.versione = 2} << false;
  }

  void chiave_tipizzata() {
    QFETCH(Chiave, a);
    QFETCH(Chiave, b);
    QFETCH(bool, uguali);
    QCOMPARE(a == b, uguali);
    QCOMPARE(b == a, uguali);
  }

  // The key follows another program's write to the store.
  void la_chiave_segue_le_scritture_altrui() {
    prova::ContestoProva c;
    const Chiave prima = Chiave::di(c.ctx(), QStringLiteral("x"));
    QCOMPARE(Chiave::di(c.ctx(), QStringLiteral("x")), prima);
    c.sql("CREATE TABLE scritta_altrove(x)");
    QVERIFY(Chiave::di(c.ctx(), QStringLiteral("x")) != prima);
  }
};

QTEST_MAIN(TestLettura)
#include "test_lettura.moc"
