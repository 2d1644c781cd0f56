// The accounts dialogs on the accounts fixture: a new order and its lines end to end through the
// page, the lines saved all or nothing, «Annulla» writing nothing, the order's deletion box, the
// courier on edit, the starting point, movements and the explanation checked in the store, one
// explanation per click, and the local "today" of the date fields.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <ctime>
#include <deque>
#include <functional>

#include "core/bilancio.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/screens/bilancio.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/support/invarianti.h"

using desktop::dialogs::AcquistoDialog;
using desktop::dialogs::ArticoliDialog;
using desktop::dialogs::MovimentoDialog;
using desktop::dialogs::PartenzaDialog;
using desktop::dialogs::PercheDialog;
using desktop::screens::BilancioScreen;
using desktop::ui::PrompterScritto;

namespace {

const std::string ORDINE_A = "a0a1b2c3-0000-4000-8000-000000000001";  // poste, one line of 2 copies
const std::string ORDINE_C = "a0a1b2c3-0000-4000-8000-000000000003";  // no lines

// No test waits on a real warning box: an unexpected one is printed instead.
void avvisi_nel_registro() {
  // Installed once before the tests, and again whenever an Avvisi goes away, so a notice that no
  // test expects ends up in the test output instead of blocking the run.
  desktop::ui::imposta_notifica([](QWidget*, desktop::ui::Gravita, const QString& t, const QString& m) {
    qWarning("avviso inatteso: %s: %s", qPrintable(t), qPrintable(m));
  });
}

// The warnings the slot guard shows, while it lives.
struct Avvisi {
  QStringList testi;
  Avvisi() {
    // The handler captures this, so an Avvisi has to stay where it was built until its destructor
    // replaces the handler.
    desktop::ui::imposta_notifica(
        [this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& m) { testi << t + ": " + m; });
  }
  // Puts the printing handler back, so no later notice can reach the list of a destroyed object.
  ~Avvisi() { avvisi_nel_registro(); }
};

// Searches as the user types and picks the first result whose text starts with `inizio` (and
// ends with `fine`).
void scegli(ArticoliDialog& d, const QString& testo, const QString& inizio, const QString& fine = {}) {
  // The search slot is called directly after the text is set, so the result list is filled before
  // the loop reads it. An empty `fine` matches every text, since every string ends with the empty
  // string.
  d.cerca->setText(testo);
  d.cerca_testo(testo);
  for (int i = 0; i < d.risultati->count(); ++i)
    if (d.risultati->item(i)->text().startsWith(inizio) && d.risultati->item(i)->text().endsWith(fine)) {
      d.scegli(i);
      return;
    }
  // QFAIL marks the test as failed but returns only from this helper; the calling test goes on
  // with its next line.
  QFAIL(qPrintable("nessun risultato " + inizio));
}

void seleziona_riga(ArticoliDialog& d, const QString& inizio) {
  for (int i = 0; i < d.righe->count(); ++i)
    if (d.righe->item(i)->text().startsWith(inizio)) {
      d.righe->setCurrentRow(i);
      return;
    }
  QFAIL(qPrintable("nessuna riga " + inizio));
}

// The texts of the lines in list order, so a test can compare the whole list in one step.
QStringList righe(const ArticoliDialog& d) {
  QStringList r;
  for (int i = 0; i < d.righe->count(); ++i) r << d.righe->item(i)->text();
  return r;
}

// Presses the button of that text in the next message box; gives the texts of its buttons.
std::shared_ptr<QStringList> premi_nel_box(const QString& testo) {
  // The list is shared because the callback fills it later, when the box appears and this function
  // has already returned. Call this before the click that opens the box, and read the list after
  // that click.
  auto bottoni = std::make_shared<QStringList>();
  prova::alla_finestra<QMessageBox>([testo, bottoni](QMessageBox* box) {
    for (auto* b : box->buttons()) *bottoni << b->text();
    for (auto* b : box->buttons())
      if (b->text() == testo) {
        b->click();
        return;
      }
    // No button has the wanted text: closing the box keeps the modal loop from hanging the test,
    // and the caller's comparison of the button texts shows the mismatch.
    box->reject();
  });
  return bottoni;
}

// Run after a save to check the store file as a whole, beyond the rows that a test queries. Only
// the first broken rule is reported, and the empty case is handled apart because front() needs at
// least one element.
void invarianti(const prova::ContestoProva& p) {
  const auto guasti = prova::controlla_invarianti(p.db_path);
  QVERIFY2(guasti.empty(), guasti.empty() ? "" : guasti.front().c_str());
}

}  // namespace

// Each slot that needs a store builds its own ContestoProva, so what one test writes can't reach
// the next. The slots do share one process: default locale, application stylesheet and TZ are
// global, and the slots that change them set them again at their end.
class TestBilancioDialoghi : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { avvisi_nel_registro(); }

  // A new order from the page, then its lines; then the same lines dialog repricing and removing.
  void ordine_e_righe() {
    prova::ContestoProva p({"acquisti.sql"});
    BilancioScreen s(p.ctx());
    s.on_show();
    // One step for each dialog the page is expected to open, in the order of opening. The steps
    // stand in for the user, and an empty queue afterwards proves that every expected dialog was
    // opened.
    std::deque<std::function<void(QDialog&)>> passi;
    s.esegui = [&](QDialog& d) {
      // The step is taken off the queue before it runs, so a dialog opened from inside it would
      // get the following step and not the same one again.
      auto passo = std::move(passi.front());
      passi.pop_front();
      passo(d);
      return d.result() == QDialog::Accepted;
    };
    passi.push_back([&](QDialog& dd) {
      // The cast to a reference throws if the page opens another kind of dialog, so the order of
      // the dialogs is checked too.
      auto& d = dynamic_cast<AcquistoDialog&>(dd);
      // The outer spaces are there on purpose: the stored seller is checked further down as "fiera
      // di Roma".
      d.venditore->setText("  fiera di Roma ");
      d.tracking->setText("RR123456785IT");
      d.spedizione->setValue(4.9);
      QCOMPARE(d.corriere->currentData().toString(), "poste");
      QCOMPARE(d.suggerimento->text(), "corriere riconosciuto dal numero");
      // The number alone doesn't move the state shown in the dialog. It changes on saving: the
      // store query below finds "spedito".
      QCOMPARE(d.stato->currentData().toString(), "ordinato");
      d.ok->click();
    });
    std::string aid;
    passi.push_back([&](QDialog& dd) {
      auto& d = dynamic_cast<ArticoliDialog&>(dd);
      // The page created the order, so its id is known only from the dialog opened on it; the
      // queries after the click depend on it.
      aid = d.stato.aid;
      // One character searches nothing; two search products, then cards.
      d.cerca_testo("k");
      // isVisibleTo is used because this dialog isn't shown here: isVisible would be false for
      // every child, whatever the search did.
      QVERIFY(!d.risultati->isVisibleTo(&d));
      d.cerca_testo("ko");
      QVERIFY(d.risultati->count() >= 2);
      QVERIFY(d.risultati->item(0)->text().startsWith("[Sigillato] "));
      QVERIFY(!d.risultati->item(d.risultati->count() - 1)->text().startsWith("[Sigillato] "));
      scegli(d, "koraidon", "[Sigillato] ");
      // A sealed product has neither condition nor variant to choose. It is stored with a null
      // condition and the variant "normal", as the possessi query below shows.
      QVERIFY(!d.condizione->isEnabled() && !d.variante->isEnabled());
      d.aggiungi();
      QCOMPARE(d.cerca->text(), "");
      QCOMPARE(d.scelta->text(), "Aggiunto. Cerca il prossimo articolo oppure salva.");
      scegli(d, "pineco", "Pineco · ");
      // The price is for one copy: 2 copies at 3.50 give the € 7,00 shown on the line and the
      // movement of -7.0.
      d.quantita->setValue(2);
      d.prezzo->setValue(3.5);
      d.aggiungi();
      // The ending " 081" picks one result among those whose text starts with "Miraidon".
      scegli(d, "miraidon", "Miraidon", " 081");
      d.prezzo->setValue(1);
      d.stima->setChecked(true);
      d.aggiungi();
      // Nothing chosen: the add button only tells.
      PrompterScritto pr;
      d.aggiungi();
      QCOMPARE(pr.testi("informa"), QStringList{"Articoli: Prima cerca e scegli un articolo dall'elenco."});
      QCOMPARE(righe(d),
               (QStringList{"Scarlet & Violet Elite Trainer Box Koraidon ×1 · senza prezzo  · nuovo",
                            "Pineco 001 ×2 · € 7,00  · nuovo", "Miraidon-ex 081 ×1 · € 1,00 (stima)  · nuovo"}));
      // 1 + 2 + 1 copies, and 0 + 7.00 + 1.00 euros: the line without a price counts as a copy but
      // adds nothing to the sum.
      QCOMPARE(d.totale->text(), "4 copie · € 8,00");
      d.ok->click();
    });
    // The replaced esegui runs each step at once, so both dialogs are finished when click()
    // returns and the store can be read straight away.
    s.btn_acquisto->click();
    QVERIFY(passi.empty());
    QVERIFY(!aid.empty());
    // The total covers the lines only, 7.00 + 1.00 = 8.0. The shipping of 4.9 stays in its own
    // column and has its own "spesa" movement, checked next.
    QCOMPARE(p.sql("SELECT stato, spedizione, corriere, venditore, totale FROM acquisti WHERE id = '" + aid + "'"),
             "spedito|4.9|poste|fiera di Roma|8.0");
    QCOMPARE(p.sql("SELECT importo FROM movimenti WHERE acquisto_id = '" + aid +
                   "' AND tipo = 'spesa' AND deleted_at IS NULL"),
             "-4.9");
    // The left join keeps lines without a movement. The product without a price gets the origin
    // "posseduta" and no movement, while a priced line gets "acquisto" and a movement of minus
    // price times copies, so 2 × 3.5 is -7.0.
    QCOMPARE(
        p.sql("SELECT p.oggetto_id, p.quantita, p.origine, IFNULL(p.prezzo_pagato, '-'), IFNULL(p.condizione, '-'), "
              "p.variante, p.costo_stimato, IFNULL(m.importo, '-') FROM possessi p LEFT JOIN movimenti m ON "
              "m.possesso_id = p.id AND m.deleted_at IS NULL WHERE p.acquisto_id = '" +
              aid + "' ORDER BY p.oggetto_id"),
        "ct-12346|1|posseduta|-|-|normal|0|-\n"
        "sv01-001|2|acquisto|3.5|NM|normal|0|-7.0\n"
        "sv01-081|1|acquisto|1.0|NM|normal|1|-1.0");
    // The leading "1" says that all the lines went into one collection; the rest is their purchase
    // date, today's, since the order's date field was left alone.
    QCOMPARE(
        p.sql("SELECT COUNT(DISTINCT collezione_id) || data_acquisto FROM possessi WHERE acquisto_id = '" + aid + "'"),
        "1" + QDate::currentDate().toString("yyyy-MM-dd").toStdString());
    invarianti(p);

    // Again on the saved order: reprice the estimated line, take out the product.
    passi.push_back([&](QDialog& dd) {
      auto& d = dynamic_cast<ArticoliDialog&>(dd);
      seleziona_riga(d, "Miraidon");
      {
        // The scripted prompter answers the dialog's questions in the order given, here the new
        // price.
        PrompterScritto pr({2.0});
        d.cambia_prezzo();
      }
      QCOMPARE(righe(d).value(2), "Miraidon-ex 081 ×1 · € 2,00  (stima)");
      seleziona_riga(d, "Scarlet");
      {
        // Answering no must leave the line in the list, so the count is still 3 before the second
        // try says yes.
        PrompterScritto no({false});
        d.togli();
        QCOMPARE(d.righe->count(), 3);
      }
      PrompterScritto si({true});
      d.togli();
      QCOMPARE(si.testi("domanda").value(0).left(5), "Togli");
      // Without the product 2 + 1 copies remain, and 7.00 + 2.00 gives 9.00.
      QCOMPARE(d.totale->text(), "3 copie · € 9,00");
      d.ok->click();
    });
    // Opens the lines dialog on an order already saved, so this time the changes fall on stored
    // rows and not on new ones.
    s.aggiungi_articoli(aid);
    QVERIFY(passi.empty());
    // A removed line keeps its row with deleted_at set. The repriced card goes from costo_stimato
    // 1 to 0 on saving: a price typed in by the user is no longer an estimate, though the list
    // still showed "(stima)" before the save.
    QCOMPARE(p.sql("SELECT oggetto_id, deleted_at IS NOT NULL, IFNULL(prezzo_pagato, '-'), costo_stimato FROM possessi "
                   "WHERE acquisto_id = '" +
                   aid + "' ORDER BY oggetto_id"),
             "ct-12346|1|-|0\nsv01-001|0|3.5|0\nsv01-081|0|2.0|0");
    QCOMPARE(p.sql("SELECT totale FROM acquisti WHERE id = '" + aid + "'"), "9.0");
    // The live purchase movements follow the lines, -7.0 and -2.0, and so mirror the order's total
    // of 9.0.
    QCOMPARE(p.sql("SELECT SUM(importo) FROM movimenti WHERE acquisto_id = '" + aid +
                   "' AND tipo = 'acquisto' AND deleted_at IS NULL"),
             "-9.0");
    invarianti(p);
  }

  // «Annulla» after changes in both order dialogs leaves the store as it was.
  void annulla_non_scrive() {
    prova::ContestoProva p({"acquisti.sql"});
    // The whole database as text: comparing two dumps catches a write to any table, even one that
    // touches only a timestamp.
    const auto prima = p.sql(".dump");
    {
      AcquistoDialog d(p.ctx(), nullptr, ORDINE_A);
      QCOMPARE(d.corriere->currentData().toString(), "poste");
      QCOMPARE(d.stato->currentData().toString(), "consegnato");
      d.tracking->setText("1Z999AA10123456784");
      d.note->setText("niente");
      d.reject();
    }
    {
      ArticoliDialog d(p.ctx(), ORDINE_A);
      scegli(d, "pineco", "Pineco · ");
      d.aggiungi();
      // Two answers used in order: 1.0 is the new price, true confirms the removal.
      PrompterScritto pr({1.0, true});
      d.righe->setCurrentRow(0);
      d.cambia_prezzo();
      // The row is selected again so that the removal doesn't depend on the selection surviving
      // the price change.
      d.righe->setCurrentRow(0);
      d.togli();
      // The order's stored line is gone from the list and only the new Pineco is left; both
      // changes live in the dialog alone until «Salva».
      QCOMPARE(d.righe->count(), 1);
      d.reject();
    }
    QCOMPARE(p.sql(".dump"), prima);
  }

  // The second addition fails: nothing of the save stays, the dialog keeps its state.
  void salvataggio_fallito() {
    prova::ContestoProva p({"acquisti.sql"});
    // The trigger refuses only sv01-001. The Miraidon is added before it, so its insertion can
    // succeed first and has to be undone when the Pineco fails.
    p.sql(
        "CREATE TRIGGER blocca BEFORE INSERT ON possessi WHEN NEW.oggetto_id = 'sv01-001' "
        "BEGIN SELECT RAISE(ABORT, 'inserimento rifiutato'); END;");
    // Taken after the trigger is created, because the dump contains the trigger as well.
    const auto prima = p.sql(".dump");
    ArticoliDialog d(p.ctx(), ORDINE_A);
    // Shown for real, otherwise the check that the dialog is still visible after the failed save
    // would mean nothing.
    d.show();
    scegli(d, "miraidon", "Miraidon", " 081");
    d.prezzo->setValue(2);
    d.aggiungi();
    scegli(d, "pineco", "Pineco · ");
    d.prezzo->setValue(1);
    d.aggiungi();
    {
      // A price change and a removal on the stored line, so the failed save also has updates and
      // deletions to leave unwritten, not just insertions.
      PrompterScritto pr({4.0, true});
      d.righe->setCurrentRow(0);
      d.cambia_prezzo();
      d.righe->setCurrentRow(0);
      d.togli();
    }
    Avvisi avvisi;
    d.ok->click();
    QCOMPARE(avvisi.testi, QStringList{"Articoli: inserimento rifiutato"});
    QVERIFY(d.isVisible());
    // Rejected is also the result of a dialog that was never closed, so this says that accept()
    // wasn't reached.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The pending work is still there after the failure, two additions and one removal, so the
    // user can press save again without redoing it.
    QCOMPARE(d.stato.nuove.size(), std::size_t(2));
    QCOMPARE(d.stato.da_togliere.size(), std::size_t(1));
    QCOMPARE(p.sql(".dump"), prima);
  }

  // The deletion box: its buttons, and what each answer removes.
  void elimina_ordine() {
    struct Caso {
      const char* nome;
      std::string aid;
      QString risposta;
      QStringList bottoni;
      std::string ordine, copia;  // deleted? of the order, of its copy 11
    };
    const QStringList con = {"Elimina ordine e articoli", "Solo l'ordine", "Annulla"};
    // An order with lines offers three answers, one without lines only two. In the last case the
    // copy belongs to the other order, so it must stay.
    const std::vector<Caso> casi = {
        {"annulla", ORDINE_A, "Annulla", con, "0", "0"},
        {"solo l'ordine", ORDINE_A, "Solo l'ordine", con, "1", "0"},
        {"ordine e articoli", ORDINE_A, "Elimina ordine e articoli", con, "1", "1"},
        {"senza righe", ORDINE_C, "Elimina", {"Elimina", "Annulla"}, "1", "0"},
    };
    for (const auto& c : casi) {
      prova::ContestoProva p({"acquisti.sql"});
      AcquistoDialog d(p.ctx(), nullptr, c.aid);
      // Must come before the click: the box is modal and click() doesn't return until the box has
      // been answered.
      auto bottoni = premi_nel_box(c.risposta);
      d.btn_elimina->click();
      auto visti = *bottoni;
      // QMessageBox orders its buttons by platform convention, so both lists are sorted and only
      // the set of texts is compared.
      visti.sort();
      auto attesi = c.bottoni;
      attesi.sort();
      QVERIFY2(visti == attesi, c.nome);
      QCOMPARE(d.result() == QDialog::Accepted, c.risposta != "Annulla");
      // After a deletion the dialog drops the order's id, so a caller that sees it accepted can
      // tell a deleted order from a saved one; «Annulla» keeps the id.
      QCOMPARE(d.aid.has_value(), c.risposta == "Annulla");
      QCOMPARE(p.sql("SELECT deleted_at IS NOT NULL FROM acquisti WHERE id = '" + c.aid + "'"), c.ordine);
      QCOMPARE(p.sql("SELECT deleted_at IS NOT NULL FROM possessi WHERE id = 'c0a1b2c3-0000-4000-8000-000000000011'"),
               c.copia);
      invarianti(p);
    }
  }

  // The courier follows a recognised number; an unrecognised one keeps the pick, and on edit the
  // stored courier; a new order stores none.
  void corriere() {
    prova::ContestoProva p({"acquisti.sql"});
    {
      AcquistoDialog d(p.ctx());
      // A courier picked by hand first, to show that a recognised number overrides the pick.
      d.corriere->setCurrentIndex(d.corriere->findData("dhl"));
      d.tracking->setText("RR123456785IT");
      QCOMPARE(d.corriere->currentData().toString(), "poste");
      d.corriere->setCurrentIndex(d.corriere->findData("gls"));
      d.tracking->setText("ABC");
      QCOMPARE(d.corriere->currentData().toString(), "gls");
      QCOMPARE(d.suggerimento->text(), "non riconosco il corriere: scegli tu dall'elenco");
      // Spaces alone count as no number, so the hint is emptied and doesn't complain about an
      // unknown courier.
      d.tracking->setText("  ");
      QCOMPARE(d.suggerimento->text(), "");
      // The first entry means no courier. With a number that isn't recognised the new order stores
      // NULL, yet having a number is enough to make it "spedito".
      d.corriere->setCurrentIndex(0);
      d.tracking->setText("ABC");
      d.ok->click();
      QVERIFY(d.aid);
      QCOMPARE(p.sql("SELECT IFNULL(corriere, '-'), tracking, stato FROM acquisti WHERE id = '" + *d.aid + "'"),
               "-|ABC|spedito");
    }
    {
      AcquistoDialog d(p.ctx(), nullptr, ORDINE_A);
      // Here the same first entry doesn't erase anything: on an existing order with an
      // unrecognised number the stored "poste" stays, and so does the state "consegnato".
      d.corriere->setCurrentIndex(0);
      d.tracking->setText("XYZ-NON-NOTO");
      d.ok->click();
      QCOMPARE(p.sql("SELECT corriere, tracking, stato FROM acquisti WHERE id = '" + ORDINE_A + "'"),
               "poste|XYZ-NON-NOTO|consegnato");
    }
    {
      // Clearing the number stores none, and a state other than «Ordinato» stays.
      AcquistoDialog d(p.ctx(), nullptr, ORDINE_C);
      d.stato->setCurrentIndex(d.stato->findData("problema"));
      d.tracking->setText("RR123456785IT");
      d.ok->click();
      QCOMPARE(p.sql("SELECT corriere, stato FROM acquisti WHERE id = '" + ORDINE_C + "'"), "poste|problema");
      // A second dialog on the same order, so the number being cleared is the one read back from
      // the store; it becomes NULL, not an empty text.
      AcquistoDialog e(p.ctx(), nullptr, ORDINE_C);
      e.tracking->clear();
      e.ok->click();
      QCOMPARE(p.sql("SELECT IFNULL(tracking, '-') FROM acquisti WHERE id = '" + ORDINE_C + "'"), "-");
    }
    invarianti(p);
  }

  // Starting point, movements and explanation, each checked in the store.
  // Amounts are typed and shown with the decimal comma whatever the system's locale.
  void importi_con_la_virgola() {
    prova::ContestoProva p;
    // The C locale writes decimals with a point, so a field that followed the default locale would
    // show 4.90. It is set before the dialog is built, since widgets pick up the default locale
    // then.
    QLocale::setDefault(QLocale::c());
    MovimentoDialog d(p.ctx());
    d.importo->setValue(4.9);
    QCOMPARE(d.importo->text(), QString("€ 4,90"));
    // With all the text selected, the typed keys replace the old amount instead of being inserted
    // into it.
    d.importo->selectAll();
    QTest::keyClicks(d.importo, "12,5");
    QCOMPARE(d.importo->value(), 12.5);
    QLocale::setDefault(QLocale::system());
  }

  // Each case runs on a fresh store: `prima` prepares it, `fai` drives the dialog, and the answer
  // to `domanda` must equal `atteso`.
  void partenza_movimento_perche() {
    struct Caso {
      const char* nome;
      std::string prima;  // SQL run before the dialog
      std::function<void(desktop::AppContext&)> fai;
      std::string domanda;
      std::string atteso;
    };
    // The fixture's "Budget iniziale" of 200 becomes 100, beside another budget of 50.
    const std::string budget =
        "UPDATE movimenti SET importo = 100 WHERE id = 'e0a1b2c3-0000-4000-8000-000000000001';"
        "INSERT INTO movimenti (id, data, tipo, importo, descrizione, created_at, updated_at) VALUES "
        "('e0a1b2c3-0000-4000-8000-000000000099', '2024-11-02', 'budget', 50, 'Ricarica', "
        "'2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00');";
    const auto movimento = [](const QString& tipo, double importo, const QString& descr) {
      // Captured by value because the returned function runs later, when the arguments of this
      // call no longer exist.
      return [=](desktop::AppContext& ctx) {
        MovimentoDialog d(ctx);
        d.tipo->setCurrentIndex(d.tipo->findText(tipo));
        d.importo->setValue(importo);
        // A fixed date, so the queries of the cases can pick out the movement just added.
        d.data->setDate(QDate(2025, 2, 3));
        d.descrizione->setText(descr);
        d.controparte->setText(" luca ");
        d.ok->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
      };
    };
    // The movement cases fix the sign and the default text: the amount is typed positive and only
    // "Spesa" is stored negative, 20 becoming -20.0, while an empty description takes the name of
    // the type.
    const std::vector<Caso> casi = {
        {"partenza invariata", budget,
         [](desktop::AppContext& ctx) {
           PartenzaDialog d(ctx);
           // The field shows only the "Budget iniziale" row, 100 and not the sum of 150. Saving it
           // unchanged must leave the other budget alone: still two rows, 100 + 50 = 150.0.
           QCOMPARE(d.budget->value(), 100.0);
           QVERIFY(!d.misura->isChecked());
           d.ok->click();
         },
         "SELECT SUM(importo), COUNT(*) FROM movimenti WHERE tipo = 'budget' AND deleted_at IS NULL", "150.0|2"},
        {"partenza senza valore, ridatata",
         budget + "INSERT OR REPLACE INTO meta (chiave, valore) VALUES ('valore_partenza', '80');",
         [](desktop::AppContext& ctx) {
           PartenzaDialog d(ctx);
           QCOMPARE(d.valore->value(), 80.0);
           QVERIFY(d.misura->isChecked());
           // Unticking stores an empty value and keeps the meta row: with no row the joined answer
           // would be NULL, not "|2024-06-30". The new date goes to the "Budget iniziale"
           // movement.
           d.misura->setChecked(false);
           d.data->setDate(QDate(2024, 6, 30));
           d.ok->click();
         },
         "SELECT (SELECT valore FROM meta WHERE chiave = 'valore_partenza') || '|' || (SELECT data FROM movimenti "
         "WHERE descrizione = 'Budget iniziale' AND deleted_at IS NULL)",
         "|2024-06-30"},
        {"partenza con valore", budget,
         [](desktop::AppContext& ctx) {
           PartenzaDialog d(ctx);
           d.misura->setChecked(true);
           d.valore->setValue(321.5);
           d.ok->click();
         },
         "SELECT valore FROM meta WHERE chiave = 'valore_partenza'", "321.5"},
        {"budget zero", budget,
         [](desktop::AppContext& ctx) {
           PartenzaDialog d(ctx);
           // A budget of zero keeps its movement, with amount 0.0, and doesn't delete it.
           d.budget->setValue(0);
           d.ok->click();
         },
         "SELECT importo FROM movimenti WHERE descrizione = 'Budget iniziale' AND deleted_at IS NULL", "0.0"},
        {"altro entra", "", movimento("Altro", 20, ""),
         "SELECT importo, descrizione, controparte, data FROM movimenti WHERE tipo = 'altro' AND data = '2025-02-03'",
         "20.0|Altro|luca|2025-02-03"},
        {"spesa esce", "", movimento("Spesa", 20, " bustine "),
         "SELECT importo, descrizione FROM movimenti WHERE tipo = 'spesa' AND data = '2025-02-03'", "-20.0|bustine"},
        {"vendita senza descrizione", "", movimento("Vendita", 7.5, ""),
         "SELECT importo, descrizione FROM movimenti WHERE tipo = 'vendita' AND data = '2025-02-03'", "7.5|Vendita"},
        {"budget entra", "", movimento("Budget", 10, ""),
         "SELECT importo FROM movimenti WHERE tipo = 'budget' AND data = '2025-02-03'", "10.0"},
        {"importo zero", "",
         [](desktop::AppContext& ctx) {
           MovimentoDialog d(ctx);
           d.show();
           PrompterScritto pr;
           // An amount of zero is refused with a notice; the dialog stays open and the count of 15
           // movements shows that none was added.
           d.ok->click();
           QCOMPARE(pr.testi("avvisa"), QStringList{"Movimento: Inserisci un importo."});
           QVERIFY(d.isVisible());
         },
         "SELECT COUNT(*) FROM movimenti", "15"},
    };
    for (const auto& c : casi) {
      prova::ContestoProva p({"acquisti.sql"});
      if (!c.prima.empty()) p.sql(c.prima);
      c.fai(p.ctx());
      // A failed check inside `fai` returns only from that function, so the loop has to stop here;
      // it also names the case that failed.
      if (QTest::currentTestFailed()) QFAIL(c.nome);
      QVERIFY2(p.sql(c.domanda) == c.atteso, (std::string(c.nome) + ": " + p.sql(c.domanda)).c_str());
      invarianti(p);
    }

    // Unticked, the page's sentence names no starting value any more.
    prova::ContestoProva p({"acquisti.sql"});
    p.sql("INSERT OR REPLACE INTO meta (chiave, valore) VALUES ('valore_partenza', '80');");
    BilancioScreen s(p.ctx());
    s.show();  // a hidden page redraws when it is next shown
    s.on_show();
    QTRY_VERIFY(!s.in_calcolo());  // the figures are read on a worker
    QVERIFY(s.frase->text().contains("valore di partenza impostato a € 80,00"));
    s.esegui = [](QDialog& dd) {
      auto& d = dynamic_cast<PartenzaDialog&>(dd);
      d.misura->setChecked(false);
      d.ok->click();
      return d.result() == QDialog::Accepted;
    };
    s.btn_partenza->click();
    // The accepted dialog makes the page compute its figures again, so the sentence is read only
    // once that is over.
    QTRY_VERIFY(!s.in_calcolo());
    QVERIFY(!s.frase->text().contains("valore di partenza"));
  }

  void perche() {
    {
      prova::ContestoProva p;
      p.sql("DELETE FROM possessi; DELETE FROM movimenti; DELETE FROM acquisti;");
      PercheDialog d(p.ctx());
      // Zero counts as a gain: it gets the plus sign here, and the green or "up" colour in the
      // table below.
      QCOMPARE(d.titolo->text(), "Perché +€ 0,00");
      QStringList cifre;
      for (auto* l : d.cifre) cifre << l->text();
      QCOMPARE(cifre, (QStringList{"€ 0,00", "€ 0,00", "+€ 0,00", "+€ 0,00"}));
      QCOMPARE(d.tabella->rowCount(), 0);
      // With no cards there is nothing to say about those without a cost, so the label isn't
      // created and the pointer stays null.
      QVERIFY(!d.in_piu);
    }
    prova::ContestoProva p({"acquisti.sql"});
    p.sql("INSERT OR REPLACE INTO meta (chiave, valore) VALUES ('valore_partenza', '10');");
    PercheDialog d(p.ctx());
    // The same explanation computed from the core on the same store, used as the expected content
    // of the table.
    const auto sp = core::bilancio::spiegazione(p.ctx().db());
    QCOMPARE(d.tabella->rowCount(), int(sp.righe.size() + sp.altre.size()));
    QVERIFY(d.in_piu && d.in_piu->text().startsWith("In più: le carte senza costo valgono oggi "));
    // The table lists `righe` first and then `altre`, so the row number is shifted for the second
    // part: with 3 `righe`, row 3 reads altre[0].
    for (int r = 0; r < d.tabella->rowCount(); ++r) {
      const double x =
          r < int(sp.righe.size()) ? sp.righe[std::size_t(r)].diff : sp.altre[std::size_t(r) - sp.righe.size()].second;
      QCOMPARE(d.tabella->item(r, 5)->foreground().color(), QColor(x >= 0 ? "#008000" : "#FF0000"));
    }
    // On the dark page the theme's own up and down: the fixed green and red are dim there.
    p.ctx().set_tema("dark");
    // A new dialog built after the theme change, so its colours are chosen under the dark theme.
    PercheDialog scuro(p.ctx());
    for (int r = 0; r < scuro.tabella->rowCount(); ++r) {
      const double x =
          r < int(sp.righe.size()) ? sp.righe[std::size_t(r)].diff : sp.altre[std::size_t(r) - sp.righe.size()].second;
      QCOMPARE(scuro.tabella->item(r, 5)->foreground().color(), QColor(p.ctx().theme().color(x >= 0 ? "up" : "down")));
    }
    p.ctx().set_tema("light");
  }

  // The search box's placeholder, the example of what to type, shows whole between the search
  // icon and the clear button at the dialog's opening size.
  void segnaposto_della_ricerca_intero() {
    prova::ContestoProva p({"acquisti.sql"});
    // The stylesheet affects the font and the spacing of the field, so measuring without it would
    // give other widths than the user sees.
    qApp->setStyleSheet(p.ctx().theme().qss());
    ArticoliDialog d(p.ctx(), ORDINE_A);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The free stretch starts as the whole field. Buttons in the left half push its start to the
    // right, those in the right half pull its end to the left: in a field of 300 px, with an icon
    // ending at 28 and a button starting at 272, 244 px remain.
    int inizio = 0, fine = d.cerca->width();
    for (auto* b : d.cerca->findChildren<QToolButton*>()) {
      if (b->x() < d.cerca->width() / 2)
        inizio = std::max(inizio, b->geometry().right());
      else
        fine = std::min(fine, b->geometry().left());
    }
    const int serve = d.cerca->fontMetrics().horizontalAdvance(d.cerca->placeholderText());
    QVERIFY2(serve <= fine - inizio, qPrintable(QString("%1 px in %2").arg(serve).arg(fine - inizio)));
    qApp->setStyleSheet({});
  }

  // One click on «Perché?» or on the dark card opens one explanation.
  void un_clic_un_dialogo() {
    prova::ContestoProva p({"acquisti.sql"});
    BilancioScreen s(p.ctx());
    s.resize(1400, 900);
    s.on_show();
    s.show();
    QTRY_VERIFY(!s.in_calcolo());  // the rows are read on a worker
    int aperti = 0;
    // Only counts the dialogs and answers false, as if the user had cancelled, so nothing is
    // opened or written.
    s.esegui = [&](QDialog& d) {
      if (dynamic_cast<PercheDialog*>(&d)) ++aperti;
      return false;
    };
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    QTest::mouseClick(s.btn_perche, Qt::LeftButton);
    QCOMPARE(aperti, 1);
    // The figure sits inside the card, so this click could be handled both by the label and by the
    // card; the count must grow by one only.
    QTest::mouseClick(s.card_andamento->valore, Qt::LeftButton);
    QCOMPARE(aperti, 2);
    QTest::mouseClick(s.card_andamento, Qt::RightButton, {}, QPoint(4, 4));
    QCOMPARE(aperti, 3);

    // An order row's buttons open the order's dialogs on that order.
    QStringList visti;
    s.esegui = [&](QDialog& d) {
      // Notes which dialog was asked for and on which order; an AcquistoDialog without an id would
      // be noted with an empty one and fail the comparison.
      if (auto* a = dynamic_cast<AcquistoDialog*>(&d))
        visti << "acquisto " + QString::fromStdString(a->aid.value_or(""));
      if (auto* a = dynamic_cast<ArticoliDialog*>(&d)) visti << "articoli " + QString::fromStdString(a->stato.aid);
      return false;
    };
    desktop::screens::EventoCard* riga = nullptr;
    for (auto* r : s.findChildren<desktop::screens::EventoCard*>())
      if (r->ev.ordine && r->ev.id == ORDINE_A) riga = r;
    QVERIFY(riga);
    // The buttons are recognised by their tooltips, so a change of those texts has to be made here
    // too.
    for (auto* b : riga->findChildren<QPushButton*>())
      if (b->toolTip() == "Modifica o elimina l'ordine" || b->toolTip() == "Aggiungi articoli all'ordine") b->click();
    // Sorted so that the order of the buttons in the row doesn't matter; exactly two entries also
    // prove that each button opens one dialog.
    visti.sort();
    QCOMPARE(visti, (QStringList{"acquisto " + QString::fromStdString(ORDINE_A),
                                 "articoli " + QString::fromStdString(ORDINE_A)}));
  }

  // A new order and a store without collections: the lines go into a new "Principale".
  void senza_collezioni() {
    prova::ContestoProva p({"acquisti.sql"});
    p.sql("UPDATE collezioni SET deleted_at = '2025-01-06T10:00:00+00:00', updated_at = '2025-01-06T10:00:00+00:00'");
    ArticoliDialog d(p.ctx(), ORDINE_C);
    // The dialog offers "Principale" even though no live collection exists; the query after the
    // save checks that the line landed in a live one.
    QCOMPARE(d.destinazione->count(), 1);
    QCOMPARE(d.destinazione->currentText(), "Principale");
    scegli(d, "pineco", "Pineco · ");
    d.prezzo->setValue(2);
    d.aggiungi();
    d.ok->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(p.sql("SELECT c.nome, c.deleted_at IS NULL FROM possessi p JOIN collezioni c ON c.id = p.collezione_id "
                   "WHERE p.acquisto_id = '" +
                   ORDINE_C + "'"),
             "Principale|1");
    invarianti(p);
  }

  // The date fields start on the user's calendar day, not UTC's.
  void oggi_locale() {
    const QByteArray prima = qgetenv("TZ");
    // These zones are 14 hours ahead of UTC and 11 behind, with no daylight saving. From 10:00 UTC
    // on the first is already on the next day, and before 11:00 UTC the second is still on the
    // previous one, so at any hour at least one of them differs from UTC's date.
    for (const char* tz : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
      qputenv("TZ", tz);
      // Makes the C library read TZ again, so the change takes effect in the running process.
      tzset();
      // The field is created without a parent, so the test owns it and has to delete it.
      std::unique_ptr<QDateEdit> d(desktop::dialogs::_date());
      const int scarto = QString(tz).contains("Kiritimati") ? 14 * 3600 : -11 * 3600;
      // The expected day comes from the UTC clock and a fixed offset, so it doesn't depend on the
      // zone setting under test.
      const QDate atteso = QDateTime::currentDateTimeUtc().toOffsetFromUtc(scarto).date();
      QCOMPARE(d->date(), atteso);
      QCOMPARE(d->displayFormat(), "dd/MM/yyyy");
    }
    qputenv("TZ", prima);
    tzset();
  }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// after the class because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same unit.
QTEST_MAIN(TestBilancioDialoghi)
#include "test_bilancio_dialoghi.moc"
