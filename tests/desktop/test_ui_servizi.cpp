// The seams every page uses: the worker job, the prompter and the URL opener.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>

#include "core/errore.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/support/supporto.h"

using desktop::ui::Lavoro;

namespace {

// The text must match the whole label exactly, accents included; the first match wins, and the
// result is null when there is none.
QPushButton* bottone(QWidget* w, const QString& testo) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == testo) return b;
  return nullptr;
}

// A job's reports as the interface thread receives them, queued as a page's slots receive them. A
// QSignalSpy on the job would record them on the job's own thread, where the report may have come
// before the test starts to wait for it.
struct Esiti : QObject {
  // Build this before the job is launched, or early reports are lost. The receiver is this object,
  // so the connections end with it.
  explicit Esiti(Lavoro* job) {
    connect(job, &Lavoro::riuscito, this, [this](const QVariant& r) { riusciti << r; });
    connect(job, &Lavoro::fallito, this, [this](const QString& e) { falliti << e; });
    // Only the message is kept; the two counts that come with it are dropped.
    connect(job, &Lavoro::avanzamento, this, [this](const QString& m, qint64, qint64) { passi << m; });
  }
  QVariantList riusciti;
  QStringList falliti, passi;
};

}  // namespace

// Jobs run on real threads, and the tests wait for their reports by letting the event loop run.
// The prompter is tested both as a script of ready answers and as real windows, which a handler
// set up beforehand fills in and closes. The opener is replaced by one that records addresses, so
// the tests can compare what would have been opened.
class TestServizi : public QObject {
  Q_OBJECT
 private slots:
  void lavoro_con_archivio_proprio() {
    prova::CartellaTemp tmp;
    const QString path = QString::fromStdString(tmp.file("brivalto.db"));
    // Taken here, on the test's own thread, so that the job can compare it with the thread it runs
    // on.
    QThread* interfaccia = QThread::currentThread();
    auto* job = new Lavoro(
        [interfaccia](Lavoro& l) {
          // A throw inside the job comes back as a "fallito" report, so a wrong thread shows up
          // below as this text.
          if (QThread::currentThread() == interfaccia) throw core::Errore("sul filo dell'interfaccia");
          l.progresso("conto", 1, 2);
          return QVariant(QString::fromStdString(core::db::get_meta(l.db(), "schema_version").value_or("")));
        },
        {.db_path = path});
    // The job deletes itself, so the raw pointer may dangle later. This one turns null at that
    // moment and can be checked at any time.
    QPointer<Lavoro> vivo(job);
    Esiti esiti(job);
    job->lancia();
    // Counting both outcomes ends the wait on a failure too, and the next line then shows its text
    // instead of a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(esiti.riusciti.size() + esiti.falliti.size(), 1, 10000);
    QCOMPARE(esiti.falliti, QStringList());
    QVERIFY(!esiti.riusciti[0].toString().isEmpty());  // migrated at open
    QCOMPARE(esiti.passi, QStringList{"conto"});
    QTRY_VERIFY(vivo.isNull());  // deleted itself after its thread ended
    QCOMPARE(Lavoro::vivi(), 0);
  }

  void lavoro_errori() {
    prova::CartellaTemp tmp;
    struct Caso {
      Lavoro::Funzione fn;
      Lavoro::Opzioni opz;
      QString atteso;  // empty: any non-empty text
    };
    // In order: an application error keeps its own text, a thrown value that is no exception
    // object gets a general one, asking for the store without a path is an error, and so is a path
    // that cannot be opened.
    const std::vector<Caso> casi = {
        {[](Lavoro&) -> QVariant { throw core::Errore("set «sv99» non trovato"); }, {}, "set «sv99» non trovato"},
        {[](Lavoro&) -> QVariant { throw 42; }, {}, "errore imprevisto"},
        {[](Lavoro& l) -> QVariant { return int(l.db().getTotalChanges()); }, {}, "il lavoro non ha un archivio"},
        // A folder is no store file: the open fails inside the job, not in the caller.
        {[](Lavoro&) -> QVariant { return 1; }, {.db_path = QString::fromStdString(tmp.percorso().string())}, ""},
    };
    for (const auto& c : casi) {
      auto* job = new Lavoro(c.fn, c.opz);
      // A new receiver for each case, so that the counts below concern this job alone.
      Esiti esiti(job);
      job->lancia();
      QTRY_COMPARE_WITH_TIMEOUT(esiti.riusciti.size() + esiti.falliti.size(), 1, 10000);
      QCOMPARE(esiti.riusciti.size(), 0);
      const QString e = esiti.falliti[0];
      if (c.atteso.isEmpty())
        QVERIFY(!e.isEmpty());
      else
        QCOMPARE(e, c.atteso);
    }
    QTRY_COMPARE(Lavoro::vivi(), 0);
  }

  void lavoro_sopravvive_al_dialogo() {
    auto* dialogo = new QDialog;
    // Written on the job's thread and read on this one, hence atomic. The flag "ricevuto" can be a
    // plain bool because its slot would run on the interface thread.
    std::atomic<bool> fatto{false};
    bool ricevuto = false;
    auto* job = new Lavoro([&fatto](Lavoro&) {
      // The pause keeps the job busy while the dialog is deleted and isRunning() is checked.
      QThread::msleep(200);
      fatto = true;
      return QVariant(1);
    });
    // The dialog is the context of the connection, so deleting it cuts the connection and the
    // report has nowhere to go.
    QObject::connect(job, &Lavoro::riuscito, dialogo, [&ricevuto] { ricevuto = true; });
    job->lancia();
    delete dialogo;  // closed while the job runs
    QVERIFY(job->isRunning());
    // The wait also runs the event loop, so a report still queued would be delivered before
    // "ricevuto" is checked. The job may be gone after this line and must not be touched.
    QTRY_COMPARE(Lavoro::vivi(), 0);
    QVERIFY(fatto);
    QVERIFY(!ricevuto);
  }

  void attendi_tutti_ferma_e_aspetta() {
    std::atomic<bool> visto{false};
    // The loop ends only when the job is told to stop, so a true result from the next call shows
    // that it asks for the stop as well as waiting.
    auto* job = new Lavoro([&visto](Lavoro& l) {
      while (!l.interrotto()) QThread::msleep(5);
      visto = true;
      return QVariant();
    });
    job->lancia();
    QVERIFY(Lavoro::attendi_tutti(5000));
    QVERIFY(visto);
    QTRY_COMPARE(Lavoro::vivi(), 0);

    // Destroyed by hand while running: the destructor waits for the thread.
    std::atomic<bool> partito{false}, finito{false};
    auto* lungo = new Lavoro([&partito, &finito](Lavoro& l) {
      partito = true;
      while (!l.interrotto()) QThread::msleep(5);
      finito = true;
      return QVariant();
    });
    // This job is deleted by the test, so it is started with start() and not with lancia(), whose
    // jobs delete themselves in the tests above.
    lungo->start();
    // Without this wait the delete could come before the function has begun, and nothing would be
    // running to wait for.
    QTRY_VERIFY(partito);
    delete lungo;
    // Already true when delete returns: the flags are locals captured by reference, so the thread
    // must be over by then.
    QVERIFY(finito);
  }

  void prompter_scritto() {
    using desktop::ui::prompter;
    // Kept to check that the same prompter is back once the scripted one goes out of scope.
    desktop::ui::Prompter* reale = &prompter();
    {
      // Building the script puts it in place of the current prompter. Each question takes the next
      // answer in order, and the invalid QVariant stands for a cancelled window.
      desktop::ui::PrompterScritto s({true, QString("Nuova"), QVariant(), 2.5, QString("B"), "/tmp/x.xlsx"});
      QCOMPARE(&prompter(), static_cast<desktop::ui::Prompter*>(&s));
      QVERIFY(prompter().domanda(nullptr, "Elimina", "Eliminare «Pikachu»?"));
      QCOMPARE(*prompter().chiedi_testo(nullptr, "Rinomina", "Nome"), QString("Nuova"));
      QVERIFY(!prompter().chiedi_testo(nullptr, "Rinomina", "Nome"));
      QCOMPARE(*prompter().chiedi_numero(nullptr, "Prezzo", "Euro", 7.2, 0, 2, 2), 2.0);  // clamped to the range
      // The record holds the preset as the field would show it, 7,20, even though it lies outside
      // the range of 0 to 2.
      QCOMPARE(s.chiamate.back().iniziale, QString("7,20"));
      QCOMPARE(s.chiamate.back().ok, QString("Conferma"));
      // The answer is given as the text of an item and comes back as its index, so "B" gives 1.
      QCOMPARE(*prompter().chiedi_elemento(nullptr, "Collezione", "Scegli", {"A", "B"}), 1);
      // A notice takes no answer from the script, so the path is still there for the next call.
      prompter().avvisa(nullptr, "CardTrader", "token CardTrader non valido");
      QCOMPARE(prompter().file_da_salvare(nullptr, "Excel"), QString("/tmp/x.xlsx"));
      QVERIFY(!prompter().domanda(nullptr, "Paga", "Confermi?"));  // nothing left: No
      QCOMPARE(s.senza_risposta, 1);
      QCOMPARE(s.testi("avvisa"), QStringList{"CardTrader: token CardTrader non valido"});
      // Notices and the unanswered question count as calls too: six answers were used, plus one
      // notice and one question with nothing left.
      QCOMPARE(int(s.chiamate.size()), 8);
    }
    QCOMPARE(&prompter(), reale);
  }

  void dialoghi_in_testo_semplice() {
    desktop::ui::PrompterDialoghi d;
    // With automatic format detection Qt would render this as bold text and a link. The windows
    // have to show the tags as plain characters.
    const QString esterno = "<b>Charizard</b> <a href='x'>venditore</a>";
    for (const bool si : {true, false}) {
      QString visto;
      // Starts at a value other than the expected one, so the check fails if the handler never
      // reads the box.
      Qt::TextFormat formato = Qt::AutoText;
      // The handler is set up first because domanda() returns only after the window has been
      // closed. It answers once with the button and once with Escape, which must count as No.
      prova::alla_finestra([&, si](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        visto = box->text();
        formato = box->textFormat();
        if (si)
          bottone(box, "Sì")->click();
        else
          QTest::keyClick(box, Qt::Key_Escape);
      });
      QCOMPARE(d.domanda(nullptr, "Elimina", esterno), si);
      QCOMPARE(visto, esterno);
      QCOMPARE(formato, Qt::PlainText);
    }

    QList<Qt::TextFormat> formati;
    prova::alla_finestra([&](QWidget* w) {
      auto* in = qobject_cast<QDialog*>(w);
      QVERIFY(in);
      // All labels are collected, so a text placed in a second label is checked as well.
      for (auto* l : in->findChildren<QLabel*>()) formati << l->textFormat();
      in->findChild<QLineEdit*>()->setText("Raccoglitore");
      in->accept();
    });
    QCOMPARE(*d.chiedi_testo(nullptr, "Nuova collezione", esterno), QString("Raccoglitore"));
    // Without this the loop below would pass on an empty list.
    QVERIFY(!formati.isEmpty());
    for (auto f : formati) QCOMPARE(f, Qt::PlainText);

    // A rejected window must give no value at all, not the index of the preselected item.
    prova::alla_finestra([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QVERIFY(!d.chiedi_elemento(nullptr, "Collezione", "Scegli", {"A", "B"}));
  }

  // A text answer to a number input is read as typed into the field: the Italian way, and a text
  // the field refuses leaves the window unconfirmed.
  void prompter_scritto_numeri_digitati() {
    using desktop::ui::prompter;
    // The first three answers go to a field with two decimals and give 12.5, 1234.56 and nothing,
    // as "12,505" has one decimal too many. The last two go to a whole-number field: "1.000" is
    // 1000 and "2,5" is refused. A refused answer is used up all the same.
    desktop::ui::PrompterScritto s(
        {QString("12,50"), QString("1.234,56"), QString("12,505"), QString("1.000"), QString("2,5")});
    QCOMPARE(prompter().chiedi_numero(nullptr, "Metti in vendita", "Prezzo", 0, 0, 99999, 2), std::optional(12.5));
    QCOMPARE(prompter().chiedi_numero(nullptr, "Metti in vendita", "Prezzo", 0, 0, 99999, 2), std::optional(1234.56));
    QCOMPARE(prompter().chiedi_numero(nullptr, "Metti in vendita", "Prezzo", 0, 0, 99999, 2), std::nullopt);
    QCOMPARE(prompter().chiedi_intero(nullptr, "Apri il sigillato", "Quante?", 1, 1, 5000), std::optional(1000));
    QCOMPARE(prompter().chiedi_intero(nullptr, "Apri il sigillato", "Quante?", 1, 1, 5000), std::nullopt);
  }

  // Every input window: the field shows its preset the Italian way, "Annulla" stands before the
  // main button, neither carries an icon, and the window is wide enough for its whole title.
  void finestre_di_richiesta_data() {
    // This column picks which input call is made. The "ok" column is both the label asked for and
    // the button that the handler presses.
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("titolo");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("preset");
    QTest::newRow("prezzo di vendita") << "numero"
                                       << "Metti in vendita"
                                       << "Metti in vendita"
                                       << "1.234,50";
    QTest::newRow("apertura") << "intero"
                              << "Apri il sigillato"
                              << "Apri"
                              << "3";
    QTest::newRow("sposta") << "elemento"
                            << "Sposta"
                            << "Sposta"
                            << "Album";
    QTest::newRow("nuova collezione") << "testo"
                                      << "Nuova collezione"
                                      << "Crea"
                                      << "Raccoglitore";
    QTest::newRow("prezzo per copia") << "numero"
                                      << "Prezzo per copia"
                                      << "Conferma"
                                      << "1.234,50";
  }

  void finestre_di_richiesta() {
    QFETCH(QString, tipo);
    QFETCH(QString, titolo);
    QFETCH(QString, ok);
    QFETCH(QString, preset);
    desktop::ui::PrompterDialoghi d;
    QStringList bottoni, visto;
    bool icone = false;
    int larghezza = 0, serve = 0;
    prova::alla_finestra([&](QWidget* w) {
      for (auto* b : w->findChildren<QPushButton*>()) {
        bottoni << b->text();
        icone = icone || !b->icon().isNull();
      }
      if (auto* spin = w->findChild<QAbstractSpinBox*>()) visto << spin->text();
      if (auto* combo = w->findChild<QComboBox*>()) visto << combo->currentText();
      // A spin box has a QLineEdit inside it, so the plain line edit is looked up only when there
      // is no other field. Otherwise the same preset would be recorded twice.
      if (!w->findChild<QAbstractSpinBox*>() && !w->findChild<QComboBox*>())
        visto << w->findChild<QLineEdit*>()->text();
      larghezza = w->width();
      serve = w->fontMetrics().horizontalAdvance(titolo) + 120;  // the title bar's own buttons
      // Pressing the main button confirms the preset unchanged, and this is also what lets the
      // blocking call return.
      bottone(w, ok)->click();
    });
    // Stays false if a row has a kind that none of the branches below knows, so a misspelt row
    // fails.
    bool risposto = false;
    if (tipo == "numero")
      risposto = d.chiedi_numero(nullptr, titolo, "Prezzo (€):", 1234.5, 0, 99999, 2, ok).has_value();
    if (tipo == "intero") risposto = d.chiedi_intero(nullptr, titolo, "Quante copie apri?", 3, 1, 3, ok).has_value();
    if (tipo == "elemento")
      risposto = d.chiedi_elemento(nullptr, titolo, "In quale?", {"Album", "Doppie"}, 0, ok).has_value();
    if (tipo == "testo") risposto = d.chiedi_testo(nullptr, titolo, "Nome:", "Raccoglitore", ok).has_value();
    QVERIFY(risposto);
    // The whole list is compared, so an extra button fails the test as well as a wrong label or
    // order.
    QCOMPARE(bottoni, (QStringList{"Annulla", ok}));
    QVERIFY(!icone);
    QCOMPARE(visto, QStringList{preset});
    QVERIFY2(larghezza >= serve, qPrintable(QString("%1 < %2").arg(larghezza).arg(serve)));
  }

  // The main button waits for a text that the field accepts: a price typed wrong cannot be
  // confirmed as some other number.
  void numero_rifiutato_non_si_conferma() {
    desktop::ui::PrompterDialoghi d;
    // Starts as true so that the last check fails if the window never opens.
    bool abilitato = true;
    prova::alla_finestra([&](QWidget* w) {
      // The keys go to the line edit inside the spin box, as they would from a user with the
      // cursor in it.
      auto* edit = w->findChild<QAbstractSpinBox*>()->findChild<QLineEdit*>();
      edit->selectAll();
      // The group after the dot has two digits where thousands need three, so the text is refused,
      // not read as 123.4 or 1.23.
      QTest::keyClicks(edit, "1.23,4");
      abilitato = bottone(w, "Conferma")->isEnabled();
      // Return is tried as well as the button state, since it is another way to confirm a dialog.
      QTest::keyClick(edit, Qt::Key_Return);
      // If Return did close the window there is nothing left to cancel, and the value returned
      // makes the comparison below fail.
      if (w->isVisible()) bottone(w, "Annulla")->click();
    });
    QCOMPARE(d.chiedi_numero(nullptr, "Prezzo per copia", "Prezzo", 7.2, 0, 99999, 2), std::nullopt);
    QVERIFY(!abilitato);
  }

  void apri_url_solo_web() {
    // Must exist before the first call: the addresses that apri_url() accepts are recorded in it.
    desktop::ui::ApertoreRegistrato r;
    const QList<QPair<QString, bool>> casi = {
        {"https://www.cardmarket.com/it/Pokemon/Products?idProduct=1", true},
        {"http://example.org/a", true},
        {"  HTTPS://www.cardtrader.com/cards/1  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.it", false},
        {"https:///senza-host", false},
        {"www.cardmarket.com", false},
        {"", false},
        {"smb://server/share", false},
    };
    int aperti = 0;
    for (const auto& [u, ok] : casi) {
      QCOMPARE(desktop::ui::apri_url(u), ok);
      // Adds one for each accepted address, three in all. The comparison after the loop then shows
      // that the refused ones were not passed on.
      aperti += ok;
    }
    QCOMPARE(r.aperti.size(), aperti);
    // The last accepted entry is the third one, recorded without its spaces and with the scheme in
    // lower case.
    QCOMPARE(r.aperti.last(), QUrl("https://www.cardtrader.com/cards/1"));
  }

  void apri_file_solo_file_esistenti() {
    QTemporaryDir dir;
    // The spaces in the name check that a path survives its conversion to a file address.
    const QString file = dir.filePath("Brivalto - collezione.xlsx");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK");
    f.close();
    desktop::ui::ApertoreRegistrato r;
    // Only an existing file is opened; a missing one, a folder and an empty path are each refused.
    const QList<QPair<QString, bool>> casi = {
        {file, true}, {dir.filePath("manca.xlsx"), false}, {dir.path(), false}, {"", false}};
    for (const auto& [p, ok] : casi) QCOMPARE(desktop::ui::apri_file(p), ok);
    // One entry only, so none of the three refused paths reached the opener.
    QCOMPARE(r.aperti, QList<QUrl>{QUrl::fromLocalFile(file)});
    // The web form still refuses the same file as an address.
    QVERIFY(!desktop::ui::apri_url(QUrl::fromLocalFile(file).toString()));
  }
};

// Real dialogs are shown, so the tests need the full widget application.
QTEST_MAIN(TestServizi)
#include "test_ui_servizi.moc"
