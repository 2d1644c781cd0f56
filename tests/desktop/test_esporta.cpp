// The Excel exports through their dialogs: the module check, the collection export read back with
// openpyxl, the accounts dialog's selection, period and live preview against sums of the sqlite3
// command, and the failures (a file held open, a missing folder) that keep the old file.
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/errore.h"
#include "core/numeri.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/dialogs/esporta_lavoro.h"
#include "desktop/screens/bilancio.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/support/excel.h"

namespace dl = desktop::dialogs;
using desktop::screens::BilancioScreen;
using desktop::ui::PrompterScritto;

namespace {

// Scripts that fill the test database. Most expected figures are queried from it at run time
// rather than written in the tests, so rows can be added without touching them; the collection
// identifier and its single row in collezione are an exception.
const std::vector<std::string> SCENARIO = {"acquisti.sql", "valore_wishlist.sql"};

// The sheet titles of a workbook, as openpyxl reads them.
QStringList fogli_di(const std::string& xlsx) {
  prova::CartellaTemp tmp;
  // The script goes to a temporary file and prints JSON, from which only the titles are taken, in
  // workbook order.
  prova::scrivi_file(tmp.file("dump.py"), prova_excel::DUMP);
  const auto r =
      prova::esegui(prova::PYTHON3 + " " + prova::virgolette(tmp.file("dump.py")) + " " + prova::virgolette(xlsx));
  // A failed run gives one title that no workbook has, so the caller's comparison fails and prints
  // the reason instead of the test stopping in the JSON parser.
  if (r.codice != 0) return {"<openpyxl non legge il file>"};
  QStringList out;
  const auto cartella = nlohmann::json::parse(r.testo);
  for (const auto& t : cartella.at("titoli")) out << QString::fromStdString(t.get<std::string>());
  return out;
}

// A sum of the sqlite3 command as the preview writes it (a negative one with the minus sign).
QString eur(const prova::ContestoProva& p, const std::string& sql) {
  // The sum passes through the same formatter as the expected text needs, so the comparison is
  // about the figure. Output that is no number counts as zero.
  return desktop::ui::fmt_eur_meno(core::numeri::leggi_numero(p.sql(sql)).value_or(0.0));
}

}  // namespace

// Each test drives the real dialogs with a PrompterScritto in scope: it gives its scripted answers
// in order and keeps the texts by kind (salva, domanda, avvisa). The module check and the writer's
// brake are set for the whole process, so a test that installs one has to take it away before its
// captured locals end.
class TestEsporta : public QObject {
  Q_OBJECT
 private slots:
  void pronto_e_il_suo_messaggio() {
    // A check that throws makes pronto return false and show the reason in a warning.
    dl::imposta_controllo_modulo([] { throw core::Errore("libxlsxwriter non trovata"); });
    {
      PrompterScritto ps;
      QVERIFY(!dl::pronto(nullptr));
      QCOMPARE(ps.testi("avvisa"),
               QStringList({"Excel: Componente per Excel mancante nell'installazione: libxlsxwriter non trovata"}));
    }
    int controlli = 0;
    dl::imposta_controllo_modulo([&] { ++controlli; });
    QVERIFY(dl::pronto(nullptr));
    QVERIFY(dl::pronto(nullptr));  // once ready, for the rest of the run
    // Two calls, one check: a success is remembered and the module is not tried again.
    QCOMPARE(controlli, 1);
    // An empty function drops the lambda, which refers to a local counter and must not outlive
    // this test.
    dl::imposta_controllo_modulo({});
    QVERIFY(dl::pronto(nullptr));
  }

  void nomi_predefiniti() {
    // The date is passed in, so the name does not depend on the day the test runs. The ISO form
    // keeps files in date order.
    QCOMPARE(dl::file_predefinito("collezione", QDate(2025, 3, 15)),
             QDir::home().filePath("Brivalto - collezione 2025-03-15.xlsx"));
    QCOMPARE(dl::file_predefinito("bilancio", QDate(2025, 1, 1)),
             QDir::home().filePath("Brivalto - bilancio 2025-01-01.xlsx"));
  }

  void periodi_data() {
    // Qt feeds these rows to periodi by its name. Thirty days are counted back from today: 15
    // March gives 13 February, 31 March gives 1 March, and 1 January crosses the year to 2
    // December. An empty column means no limit on that side; only the custom period has an end.
    QTest::addColumn<QDate>("oggi");
    QTest::addColumn<QString>("chiave");
    QTest::addColumn<QString>("da");
    QTest::addColumn<QString>("a");
    const QDate dal(2024, 12, 24), al(2025, 1, 3);
    QTest::newRow("15 marzo, quest'anno") << QDate(2025, 3, 15) << "anno"
                                          << "2025-01-01"
                                          << "";
    QTest::newRow("15 marzo, 30 giorni") << QDate(2025, 3, 15) << "30"
                                         << "2025-02-13"
                                         << "";
    QTest::newRow("31 marzo, 30 giorni") << QDate(2025, 3, 31) << "30"
                                         << "2025-03-01"
                                         << "";
    QTest::newRow("1 gennaio, quest'anno") << QDate(2025, 1, 1) << "anno"
                                           << "2025-01-01"
                                           << "";
    QTest::newRow("1 gennaio, 30 giorni") << QDate(2025, 1, 1) << "30"
                                          << "2024-12-02"
                                          << "";
    QTest::newRow("tutto") << QDate(2025, 3, 15) << "tutto"
                           << ""
                           << "";
    QTest::newRow("dal al") << QDate(2025, 3, 15) << "custom"
                            << "2024-12-24"
                            << "2025-01-03";
  }
  void periodi() {
    QFETCH(QDate, oggi);
    QFETCH(QString, chiave);
    QFETCH(QString, da);
    QFETCH(QString, a);
    // The custom dates are passed for every row, so the test also shows that the other periods
    // ignore them. A missing limit becomes an empty string, to be compared with the table.
    const auto [d, f] = dl::periodo(chiave, oggi, QDate(2024, 12, 24), QDate(2025, 1, 3));
    QCOMPARE(d.value_or(QString()), da);
    QCOMPARE(f.value_or(QString()), a);
  }

  void collezione() {
    prova::ContestoProva p(SCENARIO);
    const std::string file = (p.casa() / "collezione.xlsx").string();
    // Cancelled save dialog: nothing written, nothing asked.
    {
      // With no scripted answer the save dialog counts as cancelled.
      PrompterScritto ps;
      dl::esporta_collezione(nullptr, p.ctx(), std::nullopt);
      QCOMPARE(ps.testi("salva"),
               QStringList({"Esporta la collezione in Excel: " + dl::file_predefinito("collezione")}));
      QVERIFY(!std::filesystem::exists(file));
    }
    // Declared outside the blocks because its list is checked again after the second export: still
    // one address then means that answering No opened nothing.
    desktop::ui::ApertoreRegistrato aperti;
    {
      // The answers in the order they are asked for: the path to save to, then Yes to opening the
      // file.
      PrompterScritto ps({QString::fromStdString(file), true});
      dl::esporta_collezione(nullptr, p.ctx(), std::nullopt);
      // The expected number leaves out deleted rows and those with quantity zero, as the export
      // must.
      const QString righe =
          QString::fromStdString(p.sql("SELECT COUNT(*) FROM possessi WHERE deleted_at IS NULL AND quantita > 0"));
      // The export goes on after the call returns, so the question is awaited; QTRY runs the event
      // loop meanwhile.
      QTRY_COMPARE(ps.testi("domanda"), QStringList({"Esportazione: Esportate " + righe +
                                                     " righe in 3 fogli: Riepilogo, Collezione, Per espansione.\n\n"
                                                     "Vuoi aprire il file?"}));
      // A wait cursor left on the override stack would stay over the whole application after the
      // export.
      QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
    QCOMPARE(fogli_di(file), QStringList({"Riepilogo", "Collezione", "Per espansione"}));
    QCOMPARE(aperti.aperti, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))});

    // One collection; No leaves the file closed.
    {
      PrompterScritto ps({QString::fromStdString(file), false});
      dl::esporta_collezione(nullptr, p.ctx(), QString("6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02"));
      QTRY_VERIFY(ps.testi("domanda").value(0).startsWith("Esportazione: Esportate 1 righe in 3 fogli"));
    }
    QCOMPARE(aperti.aperti.size(), 1);

    // A file held open elsewhere, and a folder that does not exist.
    {
      // The lock needs chattr, which not every system or user can use. Without it the write would
      // succeed, so the test is skipped rather than failed.
      prova::FileBloccato blocco(file);
      if (!blocco.attivo()) QSKIP("chattr non disponibile qui");
      // Bytes of the good export made above. They must be the same after the failure, so the
      // writer may not empty or replace the file before it knows it can finish.
      const auto prima = prova::leggi_file(file);
      PrompterScritto ps({QString::fromStdString(file)});
      dl::esporta_collezione(nullptr, p.ctx(), std::nullopt);
      QTRY_COMPARE(ps.testi("avvisa"), QStringList({"Esportazione: Il file è aperto in Excel: chiudilo e riprova."}));
      QVERIFY(ps.testi("domanda").isEmpty());
      QCOMPARE(QApplication::overrideCursor(), nullptr);
      QVERIFY(prova::leggi_file(file) == prima);
    }
    // The parent folder is missing: the export reports it with the full path and does not create
    // the folder.
    const std::string manca = (p.casa() / "manca" / "c.xlsx").string();
    PrompterScritto ps({QString::fromStdString(manca)});
    dl::esporta_collezione(nullptr, p.ctx(), std::nullopt);
    QTRY_COMPARE(ps.testi("avvisa"),
                 QStringList({"Esportazione: Esportazione non riuscita: Impossibile scrivere il file «" +
                              QString::fromStdString(manca) + "»: la cartella non esiste"}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void anteprima_come_sqlite() {
    prova::ContestoProva p(SCENARIO);
    // Today is fixed at 4 January 2025, so the year and the thirty days give different periods and
    // no result depends on the clock.
    dl::EsportaBilancioDialog d(p.ctx(), nullptr, QDate(2025, 1, 4));
    QCOMPARE(d.windowTitle(), QString("Esporta il bilancio"));
    QCOMPARE(d.objectName(), QString("Root"));
    QCOMPARE(d.minimumSize(), QSize(820, 560));
    QStringList etichette;
    for (const auto& [_, b] : d.fogli) {
      etichette << b->text();
      QVERIFY(b->isChecked());
    }
    QCOMPARE(etichette.size(), 6);
    QCOMPARE(etichette.first(), QString("Riepilogo con i totali"));
    QCOMPARE(d.chips->current(), QString("tutto"));
    QVERIFY(d.riga_date->isHidden());

    // Each kind and period against the movements the sqlite3 command sums.
    struct Caso {
      const char* nome;
      QStringList tolte;  // kinds unticked
      QString chip;
      QDate dal, al;
      std::string filtro;  // the same kinds and period in SQL
    };
    // All six kinds are named, so the first two cases filter by the same list as the ticked boxes
    // rather than by no condition at all.
    const std::string tutte = "tipo IN ('acquisto','vendita','spesa','scambio','budget','altro')";
    // The start dates in SQL are worked out by hand from 4 January 2025: this year starts on 1
    // January, thirty days back is 5 December 2024. They come from outside the dialog, so an error
    // in its own reckoning shows.
    const QList<Caso> casi = {
        {"tutto", {}, "tutto", {}, {}, tutte},
        {"quest'anno", {}, "anno", {}, {}, tutte + " AND data >= '2025-01-01'"},
        {"30 giorni senza budget e vendite",
         {"Budget", "Vendite"},
         "30",
         {},
         {},
         "tipo IN ('acquisto','spesa','scambio','altro') AND data >= '2024-12-05'"},
        {"dal al, solo spese e conguagli",
         {"Acquisti", "Vendite", "Budget", "Altro"},
         "custom",
         QDate(2024, 11, 20),
         QDate(2025, 1, 4),
         "tipo IN ('spesa','scambio') AND data BETWEEN '2024-11-20' AND '2025-01-04'"},
    };
    for (const auto& c : casi) {
      // Every box is set, not only the ones to untick, so a case does not inherit the choice of
      // the one before.
      for (const auto& [_, b] : d.voci) b->setChecked(!c.tolte.contains(b->text()));
      d.chips->chip(c.chip)->click();
      if (c.chip == "custom") {
        QVERIFY(!d.riga_date->isHidden());
        // A calendar month, not thirty days, which would give 5 December. This is read before the
        // test sets its own dates.
        QCOMPARE(d.dal->date(), QDate(2024, 12, 4));  // one month before today
        QCOMPARE(d.al->date(), QDate(2025, 1, 4));
        d.dal->setDate(c.dal);
        d.al->setDate(c.al);
      } else {
        QVERIFY(d.riga_date->isHidden());
      }
      // One shared condition for count, sums and kinds, so all expected figures speak of the same
      // movements.
      const std::string dove = " FROM movimenti WHERE deleted_at IS NULL AND " + c.filtro;
      const QString n = QString::fromStdString(p.sql("SELECT COUNT(*)" + dove));
      // TOTAL gives 0.0 when no row matches, where SUM would give NULL and print nothing.
      // Outgoings are negated because the preview shows them as a positive amount.
      const QString entrate = eur(p, "SELECT TOTAL(importo)" + dove + " AND importo > 0");
      const QString uscite = eur(p, "SELECT -TOTAL(importo)" + dove + " AND importo < 0");
      const double saldo = core::numeri::leggi_numero(p.sql("SELECT TOTAL(importo)" + dove)).value_or(0);
      // Guards the case itself: with no movements all the figures would be zero and the
      // comparisons would prove little.
      QVERIFY2(n.toInt() > 0, c.nome);
      // Rounded to cents before formatting, since a sum of floating point amounts can be off by a
      // tiny fraction.
      QCOMPARE(d.saldo->text(), desktop::ui::fmt_eur_segnato(core::numeri::round2(saldo)));
      QCOMPARE(d.dettagli->text(), "Entrate " + entrate + " · Uscite " + uscite + "\n" + n + " movimenti");
      // Only ticked kinds get a line, in the order of the boxes; a kind without movements in the
      // period still shows its zero.
      QStringList per_tipo;
      for (const auto& [k, b] : d.voci)
        if (b->isChecked())
          per_tipo << b->text() + ": " + eur(p, "SELECT TOTAL(importo)" + dove + " AND tipo = " + prova::virgolette(k));
      QCOMPARE(d.per_tipo->text(), per_tipo.join('\n'));
      QVERIFY(d.totali->text().startsWith("\nOggi, su tutto il bilancio:\nla collezione vale € "));
      // The text begins with a line break, so the five pieces are an empty one, the heading and
      // three lines of totals. They cover the whole accounts and do not follow the selection.
      QCOMPARE(d.totali->text().split('\n').size(), 5);
    }

    // No kind: nothing counted. No sheet: no export.
    for (const auto& [_, b] : d.voci) b->setChecked(false);
    QCOMPARE(d.per_tipo->text(), QString("Nessuna voce scelta"));
    // Zero is written with a plus sign.
    QCOMPARE(d.saldo->text(), QString("+€ 0,00"));
    QVERIFY(d.dettagli->text().endsWith("\n0 movimenti"));
    // The button depends on the sheets alone: with no kind ticked an export is still allowed.
    QVERIFY(d.esporta->isEnabled());
    for (const auto& [_, b] : d.fogli) b->setChecked(false);
    QVERIFY(!d.esporta->isEnabled());
    // One sheet ticked is enough to enable it again, and the selection then carries that sheet's
    // key, not its label.
    d.fogli[1].second->setChecked(true);
    QVERIFY(d.esporta->isEnabled());
    QCOMPARE(d.selezione().sezioni, std::set<std::string>{"movimenti"});
  }

  // A large collection: the preview is computed on a worker, the dialog answers meanwhile and
  // shows the newest selection's figures, the same as those computed at once.
  void anteprima_su_un_lavoro() {
    prova::ContestoProva p(SCENARIO);
    dl::EsportaBilancioDialog qui(p.ctx(), nullptr, QDate(2025, 1, 4));
    dl::EsportaBilancioDialog d(p.ctx(), nullptr, QDate(2025, 1, 4));
    // A threshold of zero sends even this small data set to the worker, while the twin dialog
    // keeps the default and computes at once, giving the figures to compare with.
    d.soglia_lavoro = 0;
    const auto testi = [](const dl::EsportaBilancioDialog& x) {
      return QStringList{x.saldo->text(), x.dettagli->text(), x.per_tipo->text(), x.totali->text()};
    };
    const auto togli = [](dl::EsportaBilancioDialog& x, const QString& voce) {
      for (const auto& [_, b] : x.voci)
        if (b->text() == voce) b->setChecked(false);
    };
    // Three changes in a row, each while a preview may still be running. Only the last selection
    // may end up on screen, so a late result of an earlier one has to be dropped.
    for (const QString voce : {"Vendite", "Budget", "Acquisti"}) togli(d, voce);
    QVERIFY(d.anteprima_in_corso());
    QVERIFY(!qui.anteprima_in_corso());
    for (const QString voce : {"Vendite", "Budget", "Acquisti"}) togli(qui, voce);
    // No event has been processed yet, so the first dialog still shows its old figures. This also
    // proves that the three boxes change the preview, without which the final comparison would say
    // nothing.
    QVERIFY(testi(d) != testi(qui));
    QTRY_VERIFY(!d.anteprima_in_corso());
    QCOMPARE(testi(d), testi(qui));
  }

  void esporta_bilancio() {
    prova::ContestoProva p(SCENARIO);
    const std::string file = (p.casa() / "bilancio.xlsx").string();
    // Contents that are no workbook, so it is plain whether the failed export left them alone and
    // whether the later one replaced them.
    prova::scrivi_file(file, "vecchio");

    // Held open by the spreadsheet: the dialog stays, the old file is intact.
    {
      dl::EsportaBilancioDialog d(p.ctx(), nullptr, QDate(2025, 1, 4));
      d.show();
      prova::FileBloccato blocco(file);
      if (!blocco.attivo()) QSKIP("chattr non disponibile qui");
      PrompterScritto ps({QString::fromStdString(file)});
      d.esporta->click();
      // The proposed name takes the dialog's date, 4 January 2025, not that of the system.
      QCOMPARE(ps.testi("salva"), QStringList({"Esporta il bilancio in Excel: " +
                                               QDir::home().filePath("Brivalto - bilancio 2025-01-04.xlsx")}));
      QTRY_COMPARE(ps.testi("avvisa"), QStringList({"Esportazione: Il file è aperto in Excel: chiudilo e riprova."}));
      // After a failed write the dialog stays open and is not accepted, so the selection is kept
      // for another try.
      QVERIFY(d.isVisible());
      QCOMPARE(d.result(), int(QDialog::Rejected));
      QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
    QCOMPARE(prova::leggi_file(file), std::string("vecchio"));

    // Cancelled save dialog: stays open. Then the export of two kinds and three sheets.
    dl::EsportaBilancioDialog d(p.ctx(), nullptr, QDate(2025, 1, 4));
    d.show();
    {
      PrompterScritto ps;
      d.esporta->click();
      QVERIFY(d.isVisible());
    }
    // Boxes are chosen by key here, while the preview test goes by label; both sets are narrowed
    // to show that the export follows them.
    for (const auto& [k, b] : d.fogli) b->setChecked(k == "riepilogo" || k == "movimenti" || k == "collezione");
    for (const auto& [k, b] : d.voci) b->setChecked(k == "vendita" || k == "scambio");
    desktop::ui::ApertoreRegistrato aperti;
    PrompterScritto ps({QString::fromStdString(file), false});
    d.esporta->click();
    QTRY_COMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
    // The message must count just the movements of the two ticked kinds, over the whole period,
    // because the chip is left at its default.
    const QString n = QString::fromStdString(
        p.sql("SELECT COUNT(*) FROM movimenti WHERE deleted_at IS NULL AND tipo IN ('vendita','scambio')"));
    const QString testo = ps.testi("domanda").value(0);
    const QString atteso_inizio = "Esportazione: Bilancio esportato: " + n + " movimenti, fogli ";
    QVERIFY2(testo.startsWith(atteso_inizio) && testo.endsWith(".\n\nVuoi aprire il file?"), qPrintable(testo));
    // The sheet names are cut out of the message, between the fixed beginning and the closing
    // question, and compared with those openpyxl finds. The message and the file are thus checked
    // against each other without repeating the titles here.
    const QStringList nomi =
        testo.mid(atteso_inizio.size()).chopped(QString(".\n\nVuoi aprire il file?").size()).split(", ");
    QCOMPARE(nomi.size(), 3);
    QCOMPARE(fogli_di(file), nomi);
    QVERIFY(aperti.aperti.isEmpty());
  }

  // Both workbooks are written on a worker: while the writer is held at its collection sheet, a
  // click on the accounts page answers and the page reads its rows; then the file is written.
  // «Annulla» while it is held stops it and leaves nothing in the folder.
  void scritte_sul_lavoro() {
    prova::ContestoProva p(SCENARIO);
    BilancioScreen pagina(p.ctx());
    pagina.resize(1200, 800);
    pagina.show();
    pagina.on_show();
    // The page computes its rows in the background too; clicking before it has finished would mix
    // its own delay with the export's.
    QTRY_VERIFY(!pagina.in_calcolo());
    const auto cartella = p.casa() / "uscita";
    std::filesystem::create_directory(cartella);
    // Shared by this thread and the writer's, hence atomic: tenuto says the brake has been used,
    // fermo that the writer is waiting, via that it may go on.
    std::atomic<bool> tenuto{false}, fermo{false}, via{false};
    dl::imposta_freno([&](const std::string& foglio) {
      // exchange returns the old value, so only the first call for the collection sheet waits;
      // later calls for it pass straight through.
      if (foglio != "Collezione" || tenuto.exchange(true)) return;
      fermo = true;
      // Blocks the writer's thread until via is no longer false. Notifying without changing the
      // value would leave it waiting.
      via.wait(false);
    });
    // Arms the brake again. It may run only when no writer is held, which is why each pass first
    // waits for the jobs to end.
    const auto tieni = [&] { tenuto = fermo = via = false; };
    const auto file_in_cartella = [&] {
      QStringList r;
      for (const auto& e : std::filesystem::directory_iterator(cartella))
        r << QString::fromStdString(e.path().filename().string());
      return r;
    };
    // A chip of the page clicked and read while the writer waits.
    const auto clic_sulla_pagina = [&](const QString& chiave) {
      // A real click followed by reading the rows at once: if the writer held this thread or a
      // lock the page needs, the test would hang here.
      QTest::mouseClick(pagina.chip_tipi->chip(chiave), Qt::LeftButton);
      // Without this the loop below would pass on an empty list.
      QVERIFY(!pagina.mostrati().empty());
      for (const auto& e : pagina.mostrati()) QCOMPARE(QString::fromStdString(e.tipo), chiave);
      QVERIFY(pagina.riga(0));
      QCOMPARE(QString::fromStdString(pagina.riga(0)->ev.tipo), chiave);
    };

    // The complete export comes first, so that in the cancelled pass the folder holds exactly one
    // known file and anything left behind would show.
    for (const bool annulla : {false, true}) {
      const std::string file = (cartella / (annulla ? "annullata.xlsx" : "collezione.xlsx")).string();
      tieni();
      PrompterScritto ps({QString::fromStdString(file), false});
      // The page is passed as parent, which is how findChild can find the progress dialog that the
      // function opens and does not return.
      dl::esporta_collezione(&pagina, p.ctx(), std::nullopt);
      auto* finestra = pagina.findChild<dl::EsportaCollezioneDialog*>();
      QVERIFY(finestra && finestra->isVisible() && finestra->in_corso());
      QTRY_VERIFY(fermo);
      QTRY_VERIFY(finestra->avanzamento->testo->text().startsWith("Scrivo il foglio «Collezione»: 0 di "));
      // A different chip in each pass, so the rows read belong to this click and are not left from
      // the one before.
      clic_sulla_pagina(annulla ? "acquisto" : "apertura");
      QVERIFY(finestra->in_corso());
      // Cancelled while the writer is still held, so the request is there before it can write
      // another row.
      if (annulla) QTest::mouseClick(finestra->annulla, Qt::LeftButton);
      // Set first, then notified, so the woken thread finds the new value.
      via = true;
      via.notify_all();
      // Waits for the worker to end before looking at the folder, which it may still be cleaning
      // up.
      QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
      QTRY_VERIFY(!pagina.findChild<dl::EsportaCollezioneDialog*>());
      if (annulla) {
        // One call only, the save dialog: a cancelled export neither asks to open the file nor
        // warns.
        QVERIFY(ps.chiamate.size() == 1);
        QCOMPARE(file_in_cartella(), QStringList{"collezione.xlsx"});
      } else {
        QVERIFY(ps.testi("domanda").value(0).startsWith("Esportazione: Esportate "));
        QCOMPARE(fogli_di(file), QStringList({"Riepilogo", "Collezione", "Per espansione"}));
      }
    }

    // The same two passes for the accounts dialog, which shows progress in itself and, when
    // cancelled, stays open for another export instead of closing.
    for (const bool annulla : {false, true}) {
      const std::string file = (cartella / (annulla ? "annullato.xlsx" : "bilancio.xlsx")).string();
      tieni();
      dl::EsportaBilancioDialog d(p.ctx(), &pagina, QDate(2025, 1, 4));
      d.show();
      PrompterScritto ps({QString::fromStdString(file), false});
      d.esporta->click();
      QVERIFY(d.in_corso());
      // Disabled while writing, so a second click cannot start another export to the same file.
      QVERIFY(!d.esporta->isEnabled());
      QTRY_VERIFY(fermo);
      QTRY_VERIFY(d.avanzamento->testo->text().startsWith("Scrivo il foglio «Collezione»: 0 di "));
      clic_sulla_pagina(annulla ? "acquisto" : "apertura");
      QVERIFY(d.in_corso());
      if (annulla) d.annulla->click();
      via = true;
      via.notify_all();
      QTRY_VERIFY(!d.in_corso());
      QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
      if (annulla) {
        QVERIFY(d.isVisible());
        QCOMPARE(d.avanzamento->testo->text(), "Esportazione annullata: nessun file scritto.");
        QVERIFY(ps.testi("domanda").isEmpty() && ps.testi("avvisa").isEmpty());
        QCOMPARE(file_in_cartella(), QStringList({"bilancio.xlsx", "collezione.xlsx"}));
        QVERIFY(d.esporta->isEnabled());
      } else {
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(ps.testi("domanda").value(0).startsWith("Esportazione: Bilancio esportato: "));
        // A new dialog has all six sheet boxes ticked and the workbook gets seven sheets: boxes
        // and sheets do not match one to one.
        QCOMPARE(fogli_di(file).size(), 7);
      }
    }
    // Takes the brake away before the flags it refers to go out of scope; any later export would
    // otherwise call it.
    dl::imposta_freno({});
  }
};

QTEST_MAIN(TestEsporta)
#include "test_esporta.moc"
