// The trades page offscreen with the scripted prompter: a new trade from an empty page, a copy
// given from the collection and a card received from the catalogue through the picker, values
// typed in the cells, the head fields, the verdicts, and the conclusion checked with the
// sqlite3 command and the user-row invariants.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/scambi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/scegli_carta.h"
#include "desktop/screens/scambi.h"
#include "desktop/screens/scambi_testi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::dialogs::ScegliCartaDialog;
using desktop::screens::ScambiScreen;
using desktop::ui::PrompterScritto;
namespace sc = core::scambi;

namespace {

const std::string MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";  // sv01-081 x2, NM holo
const std::string BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";       // sealed, no condition
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

// First row whose text starts with `inizio`, or -1. Given to setCurrentRow, -1 leaves the list
// without a current entry, and the picker's "Aggiungi" then does nothing.
int riga_con(QListWidget* l, const QString& inizio) {
  for (int i = 0; i < l->count(); ++i)
    if (l->item(i)->text().startsWith(inizio)) return i;
  return -1;
}

}  // namespace

// Drives a ScambiScreen that is never shown. Tests that need a page call apri() for a fresh
// database, context and page, act through the page's widgets or through core::scambi, then read
// the result from the widgets and, with sql(), from the database file. Trades written straight
// through the core are announced with collezione_cambiata before refresh() shows them.
// Notifications gather in `guasti`, and cleanup() fails a test that leaves one there.
class TestScambi : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  int profili = 0;
  std::unique_ptr<AppContext> ctx;
  // Built on *ctx and declared after it, so that it is destroyed first; apri() and cleanup() keep
  // the same order.
  std::unique_ptr<ScambiScreen> pagina;
  QStringList guasti;
  std::string path;

  // Page before context on the way out, context before page on the way in. The application name
  // changes before the AppContext is built, so what Qt files under that name starts empty, and the
  // fixture's handle ends with its braces before the context gets the path. on_show() is called by
  // hand: the widget itself stays hidden.
  void apri() {
    pagina.reset();
    ctx.reset();
    desktop::APP_NAME = QStringLiteral("Brivalto-scambi-%1").arg(++profili);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    path = casa.file("scambi-" + std::to_string(profili) + ".db");
    { auto db = prova::store_fixture(path); }
    ctx = std::make_unique<AppContext>();
    ctx->set_db_path(QString::fromStdString(path));
    pagina = std::make_unique<ScambiScreen>(*ctx);
    pagina->resize(1400, 800);
    pagina->on_show();
    QCoreApplication::processEvents();  // the page's second refresh, posted to the event loop
  }
  // Asks the sqlite3 command, a separate process, so it sees only what has been committed to the
  // file. Columns come joined by "|", and NULL prints as nothing, which is why queries that care
  // use COALESCE.
  QString sql(const std::string& q) {
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), q);
    return QString::fromStdString(u.testo).trimmed();
  }
  // A failed QCOMPARE returns from this helper and not from the test, which goes on but is marked
  // as failed; the tests call it last.
  void invarianti() { QCOMPARE(prova::controlla_invarianti(path), std::vector<std::string>{}); }
  QString figura(desktop::ui::StatCard* s) { return s->valore->text() + " | " + s->sotto->text(); }

 private slots:
  // Runs once, before a context exists. The XDG folders move the settings and data that Qt places
  // by them into the temporary home, away from the user's own, and the session bus address is
  // taken out of the environment.
  void initTestCase() {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    desktop::ui::imposta_notifica(
        [this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) { guasti << t + ": " + x; });
  }
  void init() { guasti.clear(); }
  // The page and the context go first, so a notification raised while they close still counts
  // against the test.
  void cleanup() {
    pagina.reset();
    ctx.reset();
    QVERIFY2(guasti.isEmpty(), qPrintable(guasti.join('\n')));
  }

  void pagina_vuota_e_carta_data() {
    apri();
    QCOMPARE(pagina->elenco->count(), 0);
    for (auto* f : {pagina->fig_do, pagina->fig_ricevo, pagina->fig_verdetto}) QCOMPARE(figura(f), QString("— | "));
    QVERIFY(!pagina->concludi->isEnabled());
    // The plus icon says "add": no second "+" in the text beside it.
    for (auto* b : {pagina->carta_do, pagina->carta_ricevo}) {
      QVERIFY(!b->icon().isNull());
      QCOMPARE(b->text(), QString("Carta"));
    }

    // Cancelled: no trade, no picker.
    {
      PrompterScritto p;
      pagina->carta_do->click();
      QCOMPARE(p.testi("testo"), QStringList{"Nuovo scambio: Con chi?"});
      QCOMPARE(sql("SELECT COUNT(*) FROM scambi;"), QString("0"));
    }
    // "Carta" asks whom with first, then gives the sealed box, which takes the picker's condition.
    PrompterScritto p({QString("  Mario  ")});
    QString titolo, intestazione;
    int voci_iniziali = 0;
    prova::alla_finestra<ScegliCartaDialog>([&](ScegliCartaDialog* d) {
      titolo = d->windowTitle();
      voci_iniziali = d->risultati->count();
      d->cerca->setText("box");
      d->risultati->setCurrentRow(riga_con(d->risultati, "Box di buste"));
      d->condizione->setCurrentText("EX");
      d->quantita->setValue(1);
      d->aggiungi->click();
    });
    pagina->carta_do->click();
    QCOMPARE(p.testi("testo"), QStringList{"Nuovo scambio: Con chi?"});
    QCOMPARE(titolo, QString("Carta che do"));
    QCOMPARE(voci_iniziali, 6);  // the first search runs at once, on every held copy
    QCOMPARE(sql("SELECT controparte, stato FROM scambi;"), QString("Mario|bozza"));
    QCOMPARE(sql("SELECT lato, oggetto_tipo, oggetto_id, possesso_id, quantita, condizione, variante, prezzo_unit, "
                 "prezzo_fonte FROM scambi_righe;"),
             QString::fromStdString("do|prodotto|ct-12345|" + BOX + "|1|EX|normal|138.5|cardmarket"));
    QCOMPARE(pagina->elenco->count(), 1);
    QCOMPARE(pagina->tab_do->rowCount(), 1);
    QCOMPARE(pagina->tab_do->item(0, 4)->text(), QString("listino CM"));
    QCOMPARE(pagina->tab_do->item(0, 3)->text(), QString("138,50"));
    QCOMPARE(figura(pagina->fig_do), QString("€ 138,50 | 1 righe"));
    QVERIFY(pagina->concludi->isEnabled());

    // A held card keeps its own condition and variant whatever the fields say.
    prova::alla_finestra<ScegliCartaDialog>([&](ScegliCartaDialog* d) {
      d->cerca->setText("miraidon");
      d->risultati->setCurrentRow(riga_con(d->risultati, "Miraidon-ex"));
      d->condizione->setCurrentText("PO");
      d->variante->setCurrentIndex(d->variante->findData("reverse"));
      d->quantita->setValue(2);
      d->valore->setValue(9.5);
      d->aggiungi->click();
    });
    pagina->carta_do->click();
    QCOMPARE(sql("SELECT quantita, condizione, variante, prezzo_unit, prezzo_fonte FROM scambi_righe WHERE possesso_id "
                 "= '" +
                 MIRAIDON + "';"),
             QString("2|NM|holo|9.5|manuale"));
    QCOMPARE(pagina->tab_do->item(1, 1)->text(), QString("Scarlatto e Violetto · 081 · NM · Holo"));
    invarianti();
  }

  void carta_ricevuta_dal_catalogo() {
    apri();
    // A trade that exists already and becomes the current one at refresh(), so "Carta" goes
    // straight to the picker.
    const std::string id = sc::crea(ctx->db(), std::string("A. Rossi"));
    emit ctx->collezione_cambiata();  // told, as every writer tells it
    pagina->refresh();
    QString titolo, intestazione;
    int con_una_lettera = -1;
    QStringList bottoni;
    // Registered before the click because the picker runs inside click(), which returns only once
    // the picker is closed. Findings are left in the outer variables and compared after that;
    // con_una_lettera starts at -1 so that 0 shows the handler really ran.
    prova::alla_finestra<ScegliCartaDialog>([&](ScegliCartaDialog* d) {
      titolo = d->windowTitle();
      bottoni = prova::bottoni_in_fondo(d);
      QCOMPARE(d->risultati->count(), 0);  // nothing under two characters
      d->cerca->setText("k");
      con_una_lettera = d->risultati->count();
      d->cerca->setText("koraidon");
      d->risultati->setCurrentRow(riga_con(d->risultati, "Koraidon-ex · Scarlatto e Violetto 254"));
      d->quantita->setValue(3);
      d->variante->setCurrentIndex(d->variante->findData("holo"));
      d->graded->setText("   ");
      d->aggiungi->click();
    });
    pagina->carta_ricevo->click();
    QCOMPARE(titolo, QString("Carta che ricevo"));
    QCOMPARE(bottoni, QStringList({"Annulla", "Aggiungi"}));
    QCOMPARE(con_una_lettera, 0);
    // No possesso_id: a received card comes from the catalogue, not from a held copy. The blanks
    // typed as grade are stored as NULL, and with no value typed the unit price is the list one,
    // 110.0 from Cardmarket.
    QCOMPARE(sql("SELECT lato, oggetto_tipo, oggetto_id, COALESCE(possesso_id, '-'), quantita, condizione, variante, "
                 "COALESCE(graded, '-'), prezzo_unit, prezzo_fonte FROM scambi_righe;"),
             QString("ricevo|carta|sv01-254|-|3|NM|holo|-|110.0|cardmarket"));
    // Confirming without a current entry does nothing; cancelling adds nothing.
    prova::alla_finestra<ScegliCartaDialog>([&](ScegliCartaDialog* d) {
      d->cerca->setText("pineco");
      d->aggiungi->click();
      QVERIFY(d->isVisible());
      d->annulla->click();
    });
    pagina->carta_ricevo->click();
    QCOMPARE(sql("SELECT COUNT(*) FROM scambi_righe;"), QString("1"));
    // 3 copies at 110 make 330,00, yet "1 righe": the count is of lines, not copies. Nothing is
    // given, so the whole sum is the difference.
    QCOMPARE(figura(pagina->fig_ricevo), QString("€ 330,00 | 1 righe"));
    QCOMPARE(figura(pagina->fig_verdetto), QString("Favorevole | differenza +330,00 €"));
    // The list entry still reads +0,00 while the figures already show +330,00: entries are brought
    // up to date at a refresh, not when a line is added. The stored date is ISO, so the pieces at
    // 8, 5 and 0 would turn 2025-03-01 into 01/03/2025.
    QCOMPARE(pagina->elenco->item(0)->text(),
             QString::fromStdString(sc::scambio(ctx->db(), id)->data.substr(8, 2) + "/" +
                                    sc::scambio(ctx->db(), id)->data.substr(5, 2) + "/" +
                                    sc::scambio(ctx->db(), id)->data.substr(0, 4)) +
                 " · A. Rossi\nbozza · Equo (+0,00 €)");
    invarianti();
  }

  // The cases share one line and run in order, each starting from what the one before stored. Text
  // that is no price changes nothing in the database and stays in the cell as typed: "1.234,50",
  // with both signs, leaves the 12.5 of the case before. A price with comma or point, with or
  // without "€", is stored and redrawn with a comma and two decimals. A refused text must not
  // notify, or cleanup() would fail the test.
  void valore_nella_cella() {
    apri();
    const std::string id = sc::crea(ctx->db(), std::string("Luca"));
    sc::aggiungi_riga(ctx->db(), id, sc::LATO_RICEVO, "carta", "sv01-196", {});  // no list price
    emit ctx->collezione_cambiata();                                             // told, as every writer tells it
    pagina->refresh();
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    struct Caso {
      QString testo, prezzo, fonte, cella;  // stored price and source, "Valore" and "Fonte" shown after
    };
    const QList<Caso> casi = {{"abc", "NULL", "NULL", "abc"},          {"", "NULL", "NULL", ""},
                              {"nan", "NULL", "NULL", "nan"},          {"12,5", "12.5", "manuale", "12,50"},
                              {"€ 12.50", "12.5", "manuale", "12,50"}, {"1.234,50", "12.5", "manuale", "1.234,50"},
                              {"€ 3", "3.0", "manuale", "3,00"}};
    for (const auto& c : casi) {
      pagina->tab_ricevo->item(0, desktop::screens::scambi::COL_VALORE)->setText(c.testo);
      QCoreApplication::processEvents();  // a stored value redraws the sheet, posted to the event loop
      QCOMPARE(sql("SELECT COALESCE(prezzo_unit, 'NULL'), COALESCE(prezzo_fonte, 'NULL') FROM scambi_righe;"),
               c.prezzo + "|" + c.fonte);
      QCOMPARE(pagina->tab_ricevo->item(0, 3)->text(), c.cella);
    }
    QCOMPARE(pagina->tab_ricevo->item(0, 4)->text(), QString("manuale"));
    QCOMPARE(cambi.size(), 0);  // only the conclusion tells the other pages
    // Only "Valore" is a value edit.
    pagina->tab_ricevo->item(0, 2)->setText("7");
    QCoreApplication::processEvents();
    QCOMPARE(sql("SELECT quantita FROM scambi_righe;"), QString("1"));
    invarianti();
  }

  void verdetti_e_testata() {
    apri();
    struct Caso {
      double dato, ricevuto, conguaglio;
      QString voce, figura;
    };
    // The difference is received + conguaglio - given: 80 + 35 - 100 = +15,00 turns an
    // unfavourable trade into a favourable one. Small gaps count as Equo: -5 on 100 does and -20
    // doesn't; with nothing given, 0,05 does and 0,50 doesn't.
    const QList<Caso> casi = {
        {100, 95, 0, "bozza · Equo (-5,00 €)", "Equo | differenza -5,00 €"},
        {100, 80, 0, "bozza · Sfavorevole (-20,00 €)", "Sfavorevole | differenza -20,00 €"},
        {100, 80, 35, "bozza · Favorevole (+15,00 €)", "Favorevole | differenza +15,00 € (conguaglio incluso)"},
        {0, 0.5, 0, "bozza · Favorevole (+0,50 €)", "Favorevole | differenza +0,50 €"},
        {0, 0.05, 0, "bozza · Equo (+0,05 €)", "Equo | differenza +0,05 €"},
    };
    for (const auto& c : casi) {
      const std::string id = sc::crea(ctx->db(), std::nullopt);
      // A zero means no line at all, rather than a line worth nothing, so the last two cases have
      // an empty given side.
      if (c.dato) sc::aggiungi_riga(ctx->db(), id, sc::LATO_DO, "carta", "sv01-081", {.prezzo_unit = c.dato});
      sc::aggiungi_riga(ctx->db(), id, sc::LATO_RICEVO, "carta", "sv01-125", {.prezzo_unit = c.ricevuto});
      if (c.conguaglio) sc::imposta(ctx->db(), id, {.conguaglio = c.conguaglio});
      emit ctx->collezione_cambiata();  // told, as every writer tells it
      pagina->refresh();
      const QString voce = pagina->elenco->item(0)->text();
      QVERIFY2(voce.endsWith(" · senza nome\n" + c.voce), qPrintable(voce));
      pagina->elenco->setCurrentRow(0);
      QCOMPARE(figura(pagina->fig_verdetto), c.figura);
      sc::elimina(ctx->db(), id);
    }

    // The head: a counterpart with points is kept as typed; emptying it keeps the stored one.
    const std::string id = sc::crea(ctx->db(), std::string("A. Rossi"));
    emit ctx->collezione_cambiata();  // told, as every writer tells it
    pagina->refresh();
    QCOMPARE(pagina->corrente(), std::optional<std::string>(id));
    QCOMPARE(pagina->controparte->text(), QString("A. Rossi"));
    pagina->controparte->setText("");
    // setText and setValue don't emit editingFinished, so the end of typing is played by invoking
    // the signal by name.
    QMetaObject::invokeMethod(pagina->controparte, "editingFinished");
    QCOMPARE(pagina->controparte->text(), QString("A. Rossi"));
    pagina->controparte->setText("  B. Bianchi ");
    pagina->conguaglio->setValue(-12.5);
    // Only this field reports its end of editing, yet the new counterpart is stored too: one
    // signal saves both head fields. The name loses its outer blanks; with no lines in the trade
    // the difference is 0 - 12,50.
    QMetaObject::invokeMethod(pagina->conguaglio, "editingFinished");
    QCOMPARE(sql("SELECT controparte, conguaglio FROM scambi WHERE id = '" + id + "';"), QString("B. Bianchi|-12.5"));
    QCOMPARE(figura(pagina->fig_verdetto), QString("Sfavorevole | differenza -12,50 € (conguaglio incluso)"));
    // The list is brought up to date at the next refresh only.
    QVERIFY(pagina->elenco->item(0)->text().contains("A. Rossi"));
    pagina->refresh();
    QVERIFY(pagina->elenco->item(0)->text().contains("B. Bianchi\nbozza · Sfavorevole (-12,50 €)"));

    // Deleting asks first.
    PrompterScritto p({false, true});
    pagina->elimina->click();
    QCOMPARE(pagina->elenco->count(), 1);
    pagina->elimina->click();
    QCOMPARE(p.testi("domanda"),
             (QStringList{"Elimina: Eliminare questo scambio?", "Elimina: Eliminare questo scambio?"}));
    QCOMPARE(pagina->elenco->count(), 0);
    // The row isn't removed: deleting marks it `annullato`, and the list leaves it out.
    QCOMPARE(sql("SELECT stato FROM scambi WHERE id = '" + id + "';"), QString("annullato"));
    QVERIFY(!pagina->corrente());
    invarianti();
  }

  void conclusione() {
    apri();
    const std::string id = sc::crea(ctx->db(), std::string("Luca"));
    // No price given, so the line takes the list price: 2 x 7.20 = 14.40 on the given side, which
    // the movement's description shows later.
    sc::aggiungi_riga(ctx->db(), id, sc::LATO_DO, "carta", "sv01-081",
                      {.possesso_id = MIRAIDON, .quantita = 2, .variante = "holo"});
    sc::aggiungi_riga(ctx->db(), id, sc::LATO_RICEVO, "carta", "sv01-254",
                      {.quantita = 1, .lingua = "EN", .variante = "holo", .prezzo_unit = 4.0});
    sc::imposta(ctx->db(), id, {.conguaglio = 23.0});
    emit ctx->collezione_cambiata();  // told, as every writer tells it
    pagina->refresh();
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    // do 14.40, ricevo 4.00, conguaglio 23: +12.60.
    PrompterScritto p({false, true});
    pagina->concludi->click();
    QCOMPARE(sql("SELECT stato FROM scambi;"), QString("bozza"));
    pagina->concludi->click();
    // The question writes amounts with a point, as the movement's description does, where the
    // page's list and figures use a comma.
    QCOMPARE(p.testi("domanda")[1],
             QString("Concludi: Verdetto: Favorevole (+12.60 €).\nLe carte che dai escono dalla collezione, quelle che "
                     "ricevi entrano. Confermi?"));
    QCOMPARE(cambi.size(), 1);
    QCOMPARE(sql("SELECT stato FROM scambi;"), QString("concluso"));
    // Both copies leave: the held row is kept with quantity 0 and `scambiato`, off sale.
    QCOMPARE(sql("SELECT quantita, stato, in_vendita FROM possessi WHERE id = '" + MIRAIDON + "';"),
             QString("0|scambiato|0"));
    QCOMPARE(sql("SELECT collezione_id, oggetto_id, quantita, prezzo_pagato, origine FROM possessi WHERE origine = "
                 "'scambio';"),
             QString::fromStdString(PRINCIPALE + "|sv01-254|1|4.0|scambio"));
    // The movement carries only the money, the 23.0 of conguaglio; the totals of the cards are in
    // its description.
    QCOMPARE(sql("SELECT tipo, importo, descrizione, scambio_id FROM movimenti;"),
             QString::fromStdString("scambio|23.0|Scambio: do 14.40 / ricevo 4.00|" + id));
    // Concluded: the value cells read-only, the head and the conclusion disabled, lines still editable.
    QVERIFY(pagina->elenco->item(0)->text().endsWith("concluso · Favorevole (+12,60 €)"));
    QVERIFY(!(pagina->tab_ricevo->item(0, 3)->flags() & Qt::ItemIsEditable));
    QVERIFY(!pagina->controparte->isEnabled());
    QVERIFY(!pagina->conguaglio->isEnabled());
    QVERIFY(!pagina->concludi->isEnabled());
    for (auto* b : {pagina->carta_do, pagina->carta_ricevo, pagina->cestino_do, pagina->cestino_ricevo})
      QVERIFY(b->isEnabled());
    pagina->tab_ricevo->selectRow(0);
    // Removing a line from a concluded trade is stored but not announced to the other pages: the
    // spy stays at one.
    pagina->cestino_ricevo->click();
    QCOMPARE(pagina->tab_ricevo->rowCount(), 0);
    QCOMPARE(sql("SELECT COUNT(*) FROM scambi_righe WHERE lato = 'ricevo';"), QString("0"));
    QCOMPARE(cambi.size(), 1);
    invarianti();
  }

  // Out of view, a change reads and draws nothing (the list's items stay the same objects), nor
  // does a refresh with nothing changed; the next show draws the change.
  void nascosta_non_ridisegna() {
    apri();
    sc::crea(ctx->db(), std::string("Luca"));
    emit ctx->collezione_cambiata();
    pagina->refresh();
    QCOMPARE(pagina->elenco->count(), 1);
    const QListWidgetItem* primo = pagina->elenco->item(0);
    const auto letture = pagina->lettura().avvii();
    pagina->refresh();
    QCOMPARE(pagina->elenco->item(0), primo);
    // The precondition of what follows: apri() never shows the widget, so the page counts as out
    // of view.
    QVERIFY(!pagina->isVisible());
    sc::crea(ctx->db(), std::string("Marta"));
    emit ctx->collezione_cambiata();
    QCOMPARE(pagina->elenco->count(), 1);
    QCOMPARE(pagina->elenco->item(0), primo);
    QCOMPARE(pagina->lettura().avvii(), letture);
    pagina->on_show();
    QCOMPARE(pagina->elenco->count(), 2);
    QVERIFY(pagina->elenco->findItems("Marta", Qt::MatchContains).size() == 1);
  }

  void testi_senza_widget() {
    namespace t = desktop::screens::scambi;
    // No thousands separator: "1.234,50" is a form the value cell wouldn't take back.
    QCOMPARE(t::virgola(1234.5), QString("1234,50"));
    QCOMPARE(t::con_segno_virgola(-3), QString("-3,00"));
    QCOMPARE(t::con_segno_virgola(0), QString("+0,00"));
    QCOMPARE(t::con_segno_punto(12.5), QString("+12.50"));
    // An unknown source or none shows as a dash, not as its raw name.
    const QList<std::pair<std::optional<std::string>, QString>> fonti = {
        {"cardmarket", "listino CM"}, {"cardtrader", "listino CT"},
        {"manuale", "manuale"},       {"gradate", "—"},
        {std::nullopt, "—"},          {"altro", "—"}};
    for (const auto& [f, atteso] : fonti) QCOMPARE(t::fonte(f), atteso);
    // dettagli joins only what there is to say: the empty number and the normal variant leave no
    // gap between the dots, and the grade goes last.
    sc::RigaScambio r;
    r.espansione = "Scarlatto e Violetto";
    r.numero = "";
    r.condizione = "NM";
    r.variante = "normal";
    r.graded = "PSA 9";
    QCOMPARE(t::dettagli(r), QString("Scarlatto e Violetto · NM · PSA 9"));
    r.variante = "firstEdition";
    r.graded.reset();
    QCOMPARE(t::dettagli(r), QString("Scarlatto e Violetto · NM · Prima edizione"));
    // Only a draft opens the head, the conclusion and the value cells; the lines stay open in each
    // of the four cases, even with no state.
    for (const auto& [stato, attivo] : QList<std::pair<std::optional<std::string>, bool>>{
             {"bozza", true}, {"concluso", false}, {"annullato", false}, {std::nullopt, false}}) {
      const auto a = t::abilitati(stato);
      QCOMPARE(a.testata, attivo);
      QCOMPARE(a.concludi, attivo);
      QCOMPARE(a.valore, attivo);
      QVERIFY(a.righe);
    }
  }
};

QTEST_MAIN(TestScambi)
#include "test_scambi_pagina.moc"
