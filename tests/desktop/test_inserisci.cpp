// The insert panel on a real store: each origin and mode saved through the panel's own fields,
// the rows read back with the sqlite3 command and the user-row rules checked from outside.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>
#include <memory>

#include "core/db.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::dialogs::InserisciDialog;
using desktop::dialogs::OpzioniInserisci;

namespace {

// The collection that the panel preselects, as testi_e_campi_iniziali() checks.
const QString PRINCIPALE = QStringLiteral("6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01");
// The id of a row in possessi, not of a product: two closed boxes that the opening tests consume.
const std::string ETB = "d1a2b3c4-0000-4000-8000-000000000003";

// Runs the sqlite3 command as a separate process, so it sees only what the panel has committed.
// Columns are separated by "|" and each row ends with a newline. NULL prints as nothing, which is
// why queries use quote() where NULL and an empty text must differ.
std::string sql(const std::string& path, const std::string& q) {
  return prova::esegui("sqlite3 " + prova::virgolette(path) + " " + prova::virgolette(q)).testo;
}

// The user tables as the sqlite3 command dumps them.
std::string righe_utente(const std::string& path) {
  // Sorted by id, so equal tables give equal text. Comparing it before and after a save proves
  // that a refused save wrote nothing.
  return sql(path,
             "SELECT * FROM possessi ORDER BY id; SELECT * FROM movimenti ORDER BY id; "
             "SELECT * FROM collezioni ORDER BY id;");
}

}  // namespace

class TestInserisci : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  // One context serves the whole class and is moved from store to store, while the folder below is
  // replaced with each new store.
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<prova::CartellaTemp> cartella;
  std::string path;
  int n = 0;

  // A fresh copy of the scenario store, opened by the context.
  void nuovo_store() {
    cartella = std::make_unique<prova::CartellaTemp>();
    path = cartella->file("brivalto.db");
    {
      // This connection closes with the inner scope, before the context opens the same file.
      auto db = prova::store_fixture(path);
      prova::carica_sql(db, "inserisci.sql");
    }
    ctx->set_db_path(QString::fromStdString(path));
  }

  // Builds a panel on the shared context. Most tests never show it: they fill its public fields,
  // call salva() and read result(), with no event loop of its own.
  std::unique_ptr<InserisciDialog> pannello(const OpzioniInserisci& o) {
    return std::make_unique<InserisciDialog>(*ctx, o);
  }

  // Sets only the card's id and leaves every other option at its default, which gives the
  // single-card panel.
  static OpzioniInserisci carta(const QString& id) { return {.oggetto_id = id}; }

  void controlla_regole() {
    const auto v = prova::controlla_invarianti(path);
    // The first broken rule becomes the failure message. The empty case needs its own branch
    // because front() is not valid on an empty vector.
    QVERIFY2(v.empty(), v.empty() ? "" : v.front().c_str());
  }

 private slots:
  void initTestCase() {
    // Both folders and the two names must be set before the context is built, since its settings
    // and data are located through them. The tests thus stay inside their own temporary folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    QCoreApplication::setApplicationName(QStringLiteral("Brivalto-inserisci"));
    ctx = std::make_unique<AppContext>();
  }
  void init() { nuovo_store(); }

  // Left without a price, the panel's default purchase is saved as "posseduta": the price is NULL,
  // not 0, and no movement is written, because an unknown cost cannot enter the balance.
  void acquisto_senza_prezzo_e_posseduta() {
    auto p = pannello(carta("sv01-001"));
    QCOMPARE(p->prezzo->text(), QStringLiteral("non lo ricordo"));
    QCOMPARE(p->riepilogo->text(), QStringLiteral("1 copia"));
    QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
    p->salva();
    QCOMPARE(p->result(), int(QDialog::Accepted));
    QCOMPARE(cambiata.count(), 1);
    QCOMPARE(sql(path,
                 "SELECT origine, quantita, condizione, lingua, variante, quote(prezzo_pagato), costo_stimato "
                 "FROM possessi WHERE oggetto_id = 'sv01-001' AND stato = 'posseduto'"),
             std::string("posseduta|1|NM|IT|normal|NULL|0\n"));
    QCOMPARE(sql(path, "SELECT COUNT(*) FROM movimenti"), std::string("0\n"));
    controlla_regole();
  }

  void posseduta_con_stima() {
    struct Caso {
      double prezzo;
      const char* riepilogo;
      const char* riga;
    };
    // With 3.5 the price is stored and marked as an estimate. With 0 the ticked box has no effect:
    // the price is NULL, printed as nothing between the bars, and the mark stays 0.
    for (const auto& c :
         {Caso{3.5, "1 copia · spesa € 3,50", "posseduta|3.5|1\n"}, Caso{0, "1 copia", "posseduta||0\n"}}) {
      // init() runs once per test, so the second case needs a new store of its own to find the
      // card not yet added.
      nuovo_store();
      auto p = pannello(carta("sv01-002"));
      p->origine->select(QStringLiteral("posseduta"));
      p->prezzo->setValue(c.prezzo);
      p->stima->setChecked(true);
      QCOMPARE(p->riepilogo->text(), QString::fromUtf8(c.riepilogo));
      p->salva();
      QCOMPARE(sql(path,
                   "SELECT origine, prezzo_pagato, costo_stimato FROM possessi WHERE oggetto_id = 'sv01-002' "
                   "AND deleted_at IS NULL"),
               std::string(c.riga));
      // An estimate is not money spent, so it leaves no movement.
      QCOMPARE(sql(path, "SELECT COUNT(*) FROM movimenti"), std::string("0\n"));
      controlla_regole();
    }
  }

  // Two copies at 4.25 make an expense of 8.50, stored as one movement of -8.5. The chosen date
  // goes to both the movement and the row, the place is trimmed, and a note of blanks alone is
  // saved as NULL.
  void acquisto_con_prezzo_scrive_il_movimento() {
    auto p = pannello(carta("sv01-002"));
    p->quantita->setValue(2);
    p->prezzo->setValue(4.25);
    p->dove->setText(QStringLiteral("  fiera  "));
    p->note->setText(QStringLiteral("  "));
    p->data->setDate(QDate(2025, 2, 3));
    QCOMPARE(p->riepilogo->text(), QStringLiteral("2 copie · spesa € 8,50"));
    p->salva();
    QCOMPARE(sql(path, "SELECT tipo, importo, data, controparte FROM movimenti"),
             std::string("acquisto|-8.5|2025-02-03|fiera\n"));
    QCOMPARE(sql(path,
                 "SELECT quote(note), data_acquisto FROM possessi WHERE oggetto_id = 'sv01-002' AND "
                 "deleted_at IS NULL"),
             std::string("NULL|2025-02-03\n"));
    controlla_regole();
  }

  // A range whose start lies after its end (10 to 5) counts zero cards. Saving then warns, leaves
  // the panel open and writes nothing.
  void set_al_rovescio_e_set_vuoto() {
    desktop::ui::PrompterScritto prompter;
    auto p = pannello({.modalita = QStringLiteral("set"), .espansione_id = QStringLiteral("sv01")});
    p->quali->select(QStringLiteral("intervallo"));
    p->dal->setValue(10);
    p->al->setValue(5);
    QCOMPARE(p->conteggio->text(), QStringLiteral("0 carte"));
    const std::string prima = righe_utente(path);
    p->salva();
    QCOMPARE(prompter.testi(QStringLiteral("avvisa")),
             QStringList({QStringLiteral("Inserimento: Nessuna carta da inserire.")}));
    QVERIFY(p->result() != QDialog::Accepted);
    QCOMPARE(righe_utente(path), prima);

    core::Db& db = ctx->db();
    // An expansion with no cards: the panel must still open, with both ends of the range at 1 and
    // nothing to insert.
    db.exec("INSERT INTO espansioni (id, serie_id, nome_en, regione) VALUES ('vuota', 'sv', 'Vuota', 'INT')");
    auto v = pannello({.modalita = QStringLiteral("set"), .espansione_id = QStringLiteral("vuota")});
    QCOMPARE(v->quali->chip(QStringLiteral("tutte"))->text(), QStringLiteral("Set intero (0)"));
    QCOMPARE(v->dal->value(), 1);
    QCOMPARE(v->al->value(), 1);
    QCOMPARE(v->riepilogo->text(), QStringLiteral("0 copie"));
  }

  void intervallo_del_set() {
    auto p = pannello({.modalita = QStringLiteral("set"), .espansione_id = QStringLiteral("sv01")});
    QCOMPARE(p->quali->chip(QStringLiteral("tutte"))->text(), QStringLiteral("Set intero (6)"));
    // The range fields and their count take effect only once "intervallo" is chosen.
    QVERIFY(!p->dal->isEnabled());
    QCOMPARE(p->conteggio->text(), QString());
    p->quali->select(QStringLiteral("intervallo"));
    QVERIFY(p->dal->isEnabled());
    // The range goes by card number and includes both ends: of the set's six cards, 2 to 125 takes
    // 002, 081 and 125.
    p->dal->setValue(2);
    p->al->setValue(125);
    QCOMPARE(p->conteggio->text(), QStringLiteral("3 carte"));
    p->salva();
    QCOMPARE(sql(path,
                 "SELECT oggetto_id FROM possessi WHERE created_at > '2026' OR created_at > '2025-02' "
                 "ORDER BY oggetto_id"),
             std::string("sv01-002\nsv01-081\nsv01-125\n"));
    controlla_regole();
  }

  // The quantity applies to each selected card: five cards by two make 10 copies, saved as five
  // rows of 2, even though one card belongs to another set.
  void selezione_per_due() {
    const std::vector<QString> cinque = {"sv01-001", "sv01-002", "sv01-125", "sv01-196", "svp-001"};
    auto p = pannello({.modalita = QStringLiteral("selezione"), .carte_ids = cinque});
    p->quantita->setValue(2);
    QCOMPARE(p->riepilogo->text(), QStringLiteral("10 copie"));
    p->salva();
    QCOMPARE(p->result(), int(QDialog::Accepted));
    // The dates are compared as text; a row created while the test runs sorts after '2025-02', so
    // this save's rows are the ones read.
    QCOMPARE(sql(path, "SELECT oggetto_id, quantita FROM possessi WHERE created_at > '2025-02' ORDER BY oggetto_id"),
             std::string("sv01-001|2\nsv01-002|2\nsv01-125|2\nsv01-196|2\nsvp-001|2\n"));
    controlla_regole();
  }

  void stessa_carta_due_volte() {
    // Each panel is destroyed at the end of its statement, so the second save starts from a new
    // one. The identical copy joins the existing row: one row with quantity 2, not two rows.
    for (int i = 0; i < 2; ++i) pannello(carta("sv01-196"))->salva();
    QCOMPARE(sql(path, "SELECT COUNT(*), SUM(quantita) FROM possessi WHERE oggetto_id = 'sv01-196'"),
             std::string("1|2\n"));
    controlla_regole();
  }

  // A sealed product has no condition, variant or grading, so these widgets do not exist and their
  // pointers are null. The row still needs a variant and gets "normal".
  void prodotto_senza_condizione() {
    auto p = pannello({.oggetto_tipo = QStringLiteral("prodotto"), .oggetto_id = QStringLiteral("ct-20001")});
    QVERIFY(!p->condizione);
    QVERIFY(!p->variante);
    QVERIFY(!p->gradata);
    p->salva();
    QCOMPARE(sql(path,
                 "SELECT quote(condizione), variante, quote(graded) FROM possessi WHERE oggetto_id = 'ct-20001' "
                 "AND created_at > '2025-02'"),
             std::string("NULL|normal|NULL\n"));
    controlla_regole();
  }

  void sbustata_da_una_nuova_apertura() {
    auto p = pannello(carta("sv01-002"));
    p->origine->select(QStringLiteral("sbustato"));
    // Choosing "sbustato" swaps the fields: the opening and the sealed product appear, and the
    // price goes, since the cost lies in the product that was opened.
    QVERIFY(p->apertura->isVisibleTo(p.get()));
    QVERIFY(!p->prezzo->isVisibleTo(p.get()));
    QVERIFY(p->sigillato->isVisibleTo(p.get()));
    // The row holding 0 is not offered; the two ETBs can be opened at most twice.
    QStringList voci;
    for (int i = 0; i < p->sigillato->count(); ++i) voci << p->sigillato->itemText(i);
    QVERIFY(voci.contains(QStringLiteral("Elite Trainer Box (×2 chiusi)")) ||
            std::any_of(voci.begin(), voci.end(), [](const QString& v) { return v.endsWith("(×2 chiusi)"); }));
    QVERIFY(p->sigillato->findData(QStringLiteral("d1a2b3c4-0000-4000-8000-000000000004")) < 0);
    p->sigillato->setCurrentIndex(p->sigillato->findData(QString::fromStdString(ETB)));
    QCOMPARE(p->da_aprire->maximum(), 2);
    // The spin box clamps 3 to its maximum of 2, so more boxes than are owned cannot be opened.
    p->da_aprire->setValue(3);
    QCOMPARE(p->da_aprire->value(), 2);
    p->salva();
    QCOMPARE(p->result(), int(QDialog::Accepted));
    // Opening both boxes takes the row to 0, and its state then becomes "aperto"; the row itself
    // stays, because the card refers to it.
    QCOMPARE(sql(path, "SELECT quantita, stato FROM possessi WHERE id = '" + ETB + "'"), std::string("0|aperto\n"));
    // The text ends with the newline of sqlite3's output. The comparison below relies on it: the
    // id closes the expected row together with its line end.
    const std::string mov =
        sql(path, "SELECT id FROM movimenti WHERE tipo = 'apertura' AND possesso_id = '" + ETB + "' AND quantita = 2");
    QVERIFY(!mov.empty());
    // The card costs 0 and is tied both to the row it came from and to the opening movement, so
    // its origin can be traced.
    QCOMPARE(sql(path,
                 "SELECT origine, prezzo_pagato, da_possesso_id, apertura_id FROM possessi WHERE oggetto_id = "
                 "'sv01-002' AND deleted_at IS NULL"),
             "sbustato|0.0|" + ETB + "|" + mov);
    controlla_regole();
  }

  // On a laptop's 768 px screen: once "Sbustata" is chosen the panel still fits, its cards
  // scroll, its buttons stay in sight ("Annulla" before "Aggiungi"), and the product combo shows
  // the count of a long name.
  void sbustata_su_uno_schermo_basso() {
    // Written before the panel is built, so that its combo is filled with the long name.
    sql(path,
        "UPDATE prodotti SET nome_it = 'Box di buste Scarlatto e Violetto Edizione Pokémon Center' WHERE id = "
        "(SELECT oggetto_id FROM possessi WHERE id = '" +
            ETB + "')");
    // The theme's style sheet changes fonts and margins, so heights are measured with it in place.
    // It is set on the whole application and taken off at the end of the test.
    qApp->setStyleSheet(ctx->theme().qss());
    auto p = pannello(carta("sv01-002"));
    p->show();
    // Sizes and positions are reliable only once the window system has shown the panel.
    QVERIFY(QTest::qWaitForWindowExposed(p.get()));
    p->origine->select(QStringLiteral("sbustato"));
    p->sigillato->setCurrentIndex(p->sigillato->findData(QString::fromStdString(ETB)));
    prova::lavoro_in_coda();
    // The limit is 708 px. A higher minimum would keep the panel from shrinking to fit the screen,
    // whatever size it was given.
    QVERIFY2(p->minimumSize().height() <= 768 - 60, qPrintable(QString::number(p->minimumSize().height())));
    QVERIFY(p->frameGeometry().bottom() <= p->screen()->availableGeometry().bottom());
    p->resize(p->width(), 700);
    // A resize may be applied later by the window system, so the height is polled. It also fails
    // if the panel's minimum exceeds 700.
    QTRY_COMPARE(p->height(), 700);
    prova::lavoro_in_coda();
    QPushButton *aggiungi = nullptr, *annulla = nullptr;
    for (auto* b : p->findChildren<QPushButton*>()) {
      if (b->text() == "Aggiungi") aggiungi = b;
      if (b->text() == "Annulla") annulla = b;
    }
    QVERIFY(aggiungi && annulla);
    // The button's lower edge is converted to panel coordinates: past the panel's height it would
    // be cut off.
    QVERIFY(aggiungi->mapTo(p.get(), QPoint(0, aggiungi->height())).y() <= p->height());
    QVERIFY(annulla->mapTo(p.get(), QPoint()).x() < aggiungi->mapTo(p.get(), QPoint()).x());
    // The check reads the text as displayed, not the item's full text: a long name may be
    // shortened, but the count at its end must remain.
    auto* combo = qobject_cast<desktop::ui::ComboConConteggio*>(p->sigillato);
    QVERIFY(combo);
    QVERIFY2(combo->testo_mostrato().endsWith(QStringLiteral("(×2 chiusi)")), qPrintable(combo->testo_mostrato()));
    qApp->setStyleSheet({});
  }

  // Long product names in the opening and product lists: the origin card keeps to the panel's
  // width (no sideways scrolling, nothing cut on the right) and the counts stay in sight.
  void sbustata_con_nomi_lunghi_resta_nel_pannello() {
    prova::carica_sql(ctx->db(), "acquisti.sql");
    ctx->db().exec("UPDATE prodotti SET nome_it = 'Box di buste Scarlatto e Violetto Edizione Pokémon Center Special'");
    qApp->setStyleSheet(ctx->theme().qss());
    auto p = pannello(carta("sv01-002"));
    p->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.get()));
    // Taken before the origin changes, to show later that the long names did not widen the panel.
    const int largo = p->width();
    p->origine->select(QStringLiteral("sbustato"));
    // Goes to an existing opening and back to a new one, letting the layout settle after each
    // step, because the two choices show different fields.
    p->apertura->setCurrentIndex(1);
    prova::lavoro_in_coda();
    p->apertura->setCurrentIndex(0);
    prova::lavoro_in_coda();
    auto* corpo = p->findChild<QScrollArea*>();
    QVERIFY(corpo);
    QVERIFY2(!corpo->horizontalScrollBar()->isVisible(), qPrintable(QStringLiteral("contenuto %1 su %2 px")
                                                                        .arg(corpo->widget()->minimumSizeHint().width())
                                                                        .arg(corpo->viewport()->width())));
    QCOMPARE(p->width(), largo);
    // The casts give the list a single element type, as the three fields have different widget
    // classes. Each right edge is measured against the visible part of the scroll area, not
    // against its full content.
    for (QWidget* w : {static_cast<QWidget*>(p->apertura), static_cast<QWidget*>(p->sigillato),
                       static_cast<QWidget*>(p->da_aprire)}) {
      const int destra = w->mapTo(corpo->viewport(), QPoint(w->width(), 0)).x();
      QVERIFY2(destra <= corpo->viewport()->width(), qPrintable(QString::number(destra)));
    }
    p->apertura->setCurrentIndex(1);
    auto* aperture = qobject_cast<desktop::ui::ComboConConteggio*>(p->apertura);
    QVERIFY(aperture);
    QVERIFY2(aperture->testo_mostrato().endsWith(QStringLiteral(" ×1")), qPrintable(aperture->testo_mostrato()));
    qApp->setStyleSheet({});
  }

  void sbustata_senza_sigillati() {
    // With every product row at 0 there is nothing left to open, so the product combo holds one
    // explanatory entry and the quantity is disabled.
    ctx->db().exec("UPDATE possessi SET quantita = 0 WHERE oggetto_tipo = 'prodotto'");
    desktop::ui::PrompterScritto prompter;
    auto p = pannello(carta("sv01-002"));
    p->origine->select(QStringLiteral("sbustato"));
    QCOMPARE(p->sigillato->itemText(0), QStringLiteral("— nessun sigillato chiuso in collezione —"));
    QVERIFY(!p->da_aprire->isEnabled());
    const std::string prima = righe_utente(path);
    p->salva();
    QVERIFY(
        prompter.testi(QStringLiteral("avvisa")).value(0).startsWith(QStringLiteral("Apertura: Non hai sigillati")));
    QVERIFY(p->result() != QDialog::Accepted);
    QCOMPARE(righe_utente(path), prima);
    // "Nessuna" saves without a link.
    p->apertura->setCurrentIndex(p->apertura->count() - 1);
    p->salva();
    QCOMPARE(sql(path,
                 "SELECT quote(da_possesso_id), quote(apertura_id) FROM possessi WHERE oggetto_id = 'sv01-002' "
                 "AND deleted_at IS NULL"),
             std::string("NULL|NULL\n"));
  }

  void guasto_dopo_l_apertura_non_lascia_nulla() {
    QList<QString> avvisi;
    desktop::ui::imposta_notifica(
        [&](QWidget*, desktop::ui::Gravita, const QString& t, const QString&) { avvisi.append(t); });
    // A temporary trigger belongs to the context's connection and is not seen by the sqlite3
    // command. It stops the card's insert, which follows the opening of the box, so the test shows
    // whether both steps are undone together.
    ctx->db().exec(
        "CREATE TEMP TRIGGER guasto BEFORE INSERT ON possessi BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END");
    auto p = pannello(carta("sv01-002"));
    p->origine->select(QStringLiteral("sbustato"));
    p->sigillato->setCurrentIndex(p->sigillato->findData(QString::fromStdString(ETB)));
    p->note->setText(QStringLiteral("resta"));
    const std::string prima = righe_utente(path);
    p->salva();
    // The capturing function and the trigger are both removed before the checks, so a failed check
    // leaves neither behind for the next test.
    desktop::ui::imposta_notifica({});
    ctx->db().exec("DROP TRIGGER temp.guasto");
    QCOMPARE(avvisi, QList<QString>{QStringLiteral("Aggiungi alla collezione")});
    QVERIFY(p->result() != QDialog::Accepted);
    // Nothing remains of the failed save: the box is still closed, with no opening movement, and
    // the note typed by the user is still in its field.
    QCOMPARE(righe_utente(path), prima);
    QCOMPARE(p->note->text(), QStringLiteral("resta"));
    // The retry, once the fault is gone, opens the ETB once.
    p->salva();
    // A total of 1 proves two things at once: the failed attempt left no movement and the retry
    // did not open the box twice.
    QCOMPARE(sql(path, "SELECT COUNT(*) FROM movimenti WHERE tipo = 'apertura'"), std::string("1\n"));
    controlla_regole();
  }

  void carta_gradata_con_valore() {
    auto p = pannello(carta("sv01-081"));
    QVERIFY(p->gradata);
    p->gradata->ente->setCurrentIndex(p->gradata->ente->findData(QStringLiteral("PSA")));
    p->gradata->voto->setCurrentIndex(p->gradata->voto->findData(QStringLiteral("10")));
    // The last entry of the value combo is the personal value, stored as "personale"; the amount
    // set below goes with it.
    p->gradata->valore->setCurrentIndex(p->gradata->valore->count() - 1);
    p->gradata->personale->setValue(123.45);
    p->salva();
    // Grading body and grade are stored joined by a space in one column: "PSA" and "10" become
    // "PSA 10".
    QCOMPARE(sql(path,
                 "SELECT graded, valore_fonte, valore_personale FROM possessi WHERE oggetto_id = 'sv01-081' "
                 "AND created_at > '2025-02'"),
             std::string("PSA 10|personale|123.45\n"));
    controlla_regole();
  }

  void testi_e_campi_iniziali() {
    auto p = pannello(carta("sv01-081"));
    QCOMPARE(p->windowTitle(), QStringLiteral("Aggiungi alla collezione"));
    QCOMPARE(p->objectName(), QStringLiteral("Root"));
    QCOMPARE(p->condizione->currentText(), QStringLiteral("NM · Near Mint"));
    QCOMPARE(p->variante->currentText(), QStringLiteral("Normale"));
    QCOMPARE(p->lingua->currentText(), QStringLiteral("IT"));
    QCOMPARE(p->collezione->currentData().toString(), PRINCIPALE);
    QCOMPARE(p->suggerimento->text(), QStringLiteral("Il prezzo finisce nel bilancio come uscita. Senza prezzo la "
                                                     "carta vale come «già posseduta»."));
    // A gift costs nothing, so neither the price nor the opening fields are offered.
    p->origine->select(QStringLiteral("regalo"));
    QCOMPARE(p->suggerimento->text(), QStringLiteral("Costo zero."));
    QVERIFY(!p->prezzo->isVisibleTo(p.get()));
    QVERIFY(!p->apertura->isVisibleTo(p.get()));
    // The positions matter as much as the texts: other tests pick a new opening as item 0 and "no
    // opening" as the last one.
    QCOMPARE(p->apertura->itemText(0), QStringLiteral("Nuova apertura…"));
    QCOMPARE(p->apertura->itemText(p->apertura->count() - 1), QStringLiteral("Nessuna (solo origine sbustata)"));
  }
};

QTEST_MAIN(TestInserisci)
#include "test_inserisci.moc"
