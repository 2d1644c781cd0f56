// The detail dialog on the fixture: the change label, the history downloaded from a local server
// and merged in (or not), the graded line, a card without prices and a product, the actions and
// links; the eBay dialog's preselected language and the address it opens, read by python3.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/catalogo.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/dialogs/compra.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/grafico_prezzi.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/lavoro.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/storico_locale.h"

using desktop::dialogs::DettaglioDialog;
using desktop::dialogs::EbayDialog;

namespace {

// Loaded by the tests whose expected names, prices and links come from its rows. The eBay tests
// build ContestoProva without it, so their expected values must hold on the default context alone.
const std::string SCENARIO = "catalogo_pagina.sql";

// The match is on the whole text, so "CardTrader" does not find "Compra su CardTrader". A button
// whose "eliminando" property is true is passed over; on other buttons the unset property reads as
// false. Null means no such button, which the tests also use to check that an action is absent.
QPushButton* bottone(QWidget& w, const QString& testo) {
  for (auto* b : w.findChildren<QPushButton*>())
    if (b->text() == testo && !b->property("eliminando").toBool()) return b;
  return nullptr;
}

// The labels of the chart's head row that carry a change.
QStringList variazioni(DettaglioDialog& d) {
  QStringList out;
  // Layout items that are not widgets, such as stretches, give a null widget, and qobject_cast
  // turns null into null, so they are skipped. A fall is recognised by the typographic minus, not
  // by the ASCII hyphen: a label starting with "-" would not be collected.
  for (int i = 0; i < d.testa_grafico->count(); ++i)
    if (auto* l = qobject_cast<QLabel*>(d.testa_grafico->itemAt(i)->widget()))
      if (l->text().startsWith("+") || l->text().startsWith(QStringLiteral("−"))) out << l->text();
  return out;
}

// Builds the chart's own series type from literals, so that a whole series can be compared in one
// step, dates and values together.
desktop::ui::PriceChart::Serie serie_di(std::initializer_list<std::pair<const char*, double>> punti) {
  desktop::ui::PriceChart::Serie out;
  for (const auto& [d, v] : punti) out.emplace_back(QString::fromUtf8(d), v);
  return out;
}

// Copies of an object, "DE:3,IT:1" (language and quantity), in the main collection.
void copie(prova::ContestoProva& p, const QString& oggetto, const QString& lingue) {
  // The counter restarts at each call, so a second call on the same database would repeat the ids
  // of the first.
  int n = 0;
  // An empty string yields no parts and so no rows, which is how the cases without copies are
  // written.
  for (const QString& parte : lingue.split(',', Qt::SkipEmptyParts)) {
    // The counter is padded to twelve digits and fills the last group of the id: 1 becomes
    // 000000000001. The three strings then take %2, %3 and %4 in that order, hence quantity before
    // language. "DE:3" makes one row with quantity 3, not three rows.
    p.ctx().db().exec(QStringLiteral("INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita,"
                                     " lingua, variante, origine, stato, created_at, updated_at) VALUES"
                                     " ('e5000000-0000-4000-8000-%1', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta',"
                                     " '%2', %3, '%4', 'normal', 'acquisto', 'posseduto', '2025-01-05T10:00:00+00:00',"
                                     " '2025-01-05T10:00:00+00:00')")
                          .arg(++n, 12, 10, QChar('0'))
                          .arg(oggetto, parte.section(':', 1), parte.section(':', 0, 0))
                          .toStdString());
  }
}

// The address as python3's urllib reads it: "scheme://host/path" then "key=value" lines.
QStringList letto_da_python(const QUrl& u) {
  // A second, independent parser reads the address, so an encoding mistake is not undone by the
  // same library that made it. The address goes in fully percent-encoded on standard input, and
  // parse_qsl decodes it; blank values are kept so that an empty parameter would still show up.
  const auto r = prova::python(
      "import sys, urllib.parse\n"
      "u = urllib.parse.urlsplit(sys.stdin.read().strip())\n"
      "print(u.scheme + '://' + u.netloc + u.path)\n"
      "for k, v in urllib.parse.parse_qsl(u.query, keep_blank_values=True): print(k + '=' + v)\n",
      u.toString(QUrl::FullyEncoded).toStdString());
  // Without trimming, the newline after the last print would add an empty element and the
  // comparison of the whole list would fail.
  return QString::fromStdString(r.testo).trimmed().split('\n');
}

}  // namespace

// Each test builds its own context and, where the history matters, a local server whose options go
// into the static DettaglioDialog::opzioni_storico before the dialog is constructed. Nested
// dialogs are driven through the static hook DettaglioDialog::esegui, whose return value stands
// for acceptance. The locals are declared as context, server, dialog, so the dialog is destroyed
// first.
class TestDettaglio : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after every test function and every data row. Both statics outlive a test,
  // and the hooks capture its local variables by reference, so leaving one set would let the next
  // test call into a dead stack frame.
  void cleanup() {
    DettaglioDialog::opzioni_storico.reset();
    DettaglioDialog::esegui = nullptr;
    // Waits for background jobs still running, so that none leaks into the next test:
    // chiusa_prima_della_risposta expects to count exactly one.
    QTRY_COMPARE_WITH_TIMEOUT(desktop::ui::Lavoro::vivi(), 0, 15000);
  }

  void variazione_data() {
    QTest::addColumn<double>("primo");
    QTest::addColumn<double>("ultimo");
    QTest::addColumn<QString>("atteso");
    QTest::addColumn<bool>("su");
    // From 2,00 to 1,50 is −0,50, and 0,50 over the first price of 2,00 gives 25 %. The amount
    // carries the typographic minus, the percentage a plain hyphen.
    QTest::newRow("discesa") << 2.0 << 1.5 << QString("−€ 0,50 (-25 %) dal 01/02/2025, 2 rilevazioni") << false;
    QTest::newRow("salita") << 1.0 << 1.5 << QString("+€ 0,50 (+50 %) dal 01/02/2025, 2 rilevazioni") << true;
    // A first price of zero has no meaningful percentage: the text shows +0 % instead of dividing
    // by zero, while the amount is still the full 1,00.
    QTest::newRow("da zero") << 0.0 << 1.0 << QString("+€ 1,00 (+0 %) dal 01/02/2025, 2 rilevazioni") << true;
    // No change counts as a rise, with a plus sign and the flag true.
    QTest::newRow("ferma") << 3.0 << 3.0 << QString("+€ 0,00 (+0 %) dal 01/02/2025, 2 rilevazioni") << true;
  }
  void variazione() {
    QFETCH(double, primo);
    QFETCH(double, ultimo);
    QFETCH(QString, atteso);
    QFETCH(bool, su);
    // The date in the text is that of the first point, turned from ISO order to day/month/year,
    // and the count is the number of points given.
    const auto [testo, rialzo] = desktop::dialogs::testo_variazione({{"2025-02-01", primo}, {"2025-02-09", ultimo}});
    QCOMPARE(testo, atteso);
    QCOMPARE(rialzo, su);
  }

  void storico_scaricato_si_unisce_ai_prezzi_locali() {
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server;
    // The 90 daily points end the day before the given date: they run from 2024-10-13 at 100,0 to
    // 2025-01-10 at 100 + 89 × 0,1 = 108,9. That leaves 2025-01-11 to the local price.
    prova::scrivi_storico(
        server.cartella(), "sv01.json.gz",
        R"({"carta": {"sv01-254": {"cm": )" + prova::punti_giornalieri(90, "2025-01-11", 100.0, 0.1) + "}}}");
    DettaglioDialog::opzioni_storico = server.opzioni();
    DettaglioDialog d(p.ctx(), "carta", "sv01-254");
    // The spy is attached after the constructor has already asked for the history. This works
    // because the answer is delivered through the event loop, which does not run until the wait
    // below.
    QSignalSpy arrivato(&d, &DettaglioDialog::storico_arrivato);
    // Before the answer the chart holds the local price alone, and a single point has no change to
    // show, so there is no label yet.
    QCOMPARE(d.grafico->series, serie_di({{"2025-01-11", 110.0}}));
    QVERIFY(variazioni(d).isEmpty());
    QVERIFY(arrivato.wait(15000));
    // 90 downloaded points and one local point, with no date in common.
    QCOMPARE(d.grafico->series.size(), std::size_t(91));
    QCOMPARE(d.grafico->series.front(), std::make_pair(QString("2024-10-13"), 100.0));
    QCOMPARE(d.grafico->series[89].second, 108.9);
    QCOMPARE(d.grafico->series.back(), std::make_pair(QString("2025-01-11"), 110.0));
    // The label is recomputed over the merged series: 110 − 100 = 10, which is 10 % of the first
    // price.
    QCOMPARE(variazioni(d), QStringList{"+€ 10,00 (+10 %) dal 13/10/2024, 91 rilevazioni"});
    // The label's object name and the chart's colour must both tell the same direction.
    QCOMPARE(d.variazione->objectName(), QString("Up"));
    QCOMPARE(d.grafico->color, QColor(p.ctx().theme().color("up")));
    // The file stays in the cache for the next opening.
    QVERIFY(std::filesystem::exists(server.opzioni().cache.value() / "sv01.json.gz"));
  }

  void storico_che_non_aggiunge_nulla_data() {
    // The server mode travels as an int and is cast back in the test, which spares registering the
    // enum as a metatype for the data table.
    QTest::addColumn<int>("modo");
    QTest::newRow("solo date già locali") << int(prova::StoricoLocale::Modo::file);
    QTest::newRow("404") << int(prova::StoricoLocale::Modo::manca);
    QTest::newRow("pagina HTML") << int(prova::StoricoLocale::Modo::html);
  }
  void storico_che_non_aggiunge_nulla() {
    QFETCH(int, modo);
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server(static_cast<prova::StoricoLocale::Modo>(modo));
    // Both dates exist locally, and the prices 1,0 and 99,0 are far from the local ones, so a
    // download that replaced local prices would change the series and the label.
    prova::scrivi_storico(server.cartella(), "sv01.json.gz",
                          R"({"carta": {"sv01-081": {"cm": [["2025-01-05", 1.0], ["2025-01-11", 99.0]]}}})");
    DettaglioDialog::opzioni_storico = server.opzioni();
    DettaglioDialog d(p.ctx(), "carta", "sv01-081");
    QSignalSpy arrivato(&d, &DettaglioDialog::storico_arrivato);
    const auto prima = d.grafico->series;
    QCOMPARE(prima.size(), std::size_t(7));
    // A gain of 1,30 at 22 % means a first price of about 5,90.
    QCOMPARE(variazioni(d), QStringList{"+€ 1,30 (+22 %) dal 05/01/2025, 7 rilevazioni"});
    // The pointer is kept to prove later that the label is the same object, not a new one with the
    // same text.
    QLabel* etichetta = d.variazione;
    // The signal must come in all three cases, also after a 404 or a page that is not a history; a
    // dialog that stayed silent on failure would time out here.
    QVERIFY(arrivato.wait(15000));
    QCOMPARE(d.grafico->series, prima);
    QCOMPARE(d.variazione, etichetta);
    QCOMPARE(variazioni(d), QStringList{"+€ 1,30 (+22 %) dal 05/01/2025, 7 rilevazioni"});
  }

  void chiusa_prima_della_risposta() {
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server(prova::StoricoLocale::Modo::file, 1500);
    prova::scrivi_storico(
        server.cartella(), "sv01.json.gz",
        R"({"carta": {"sv01-254": {"cm": )" + prova::punti_giornalieri(30, "2025-01-11", 90.0, 1.0) + "}}}");
    DettaglioDialog::opzioni_storico = server.opzioni();
    // On the heap, because the test itself must decide when the dialog dies, while its request is
    // still open.
    auto* d = new DettaglioDialog(p.ctx(), "carta", "sv01-254");
    d->show();
    QCoreApplication::processEvents();
    // Without a job alive at this point the deletion below would prove nothing.
    QCOMPARE(desktop::ui::Lavoro::vivi(), 1);
    delete d;
    // The job ends on its own and its report reaches nobody.
    QTRY_COMPARE_WITH_TIMEOUT(desktop::ui::Lavoro::vivi(), 0, 15000);
    // Delivers whatever the finished job has queued, so that a report still aimed at the deleted
    // dialog would surface inside this test.
    QCoreApplication::processEvents();
  }

  void discesa_in_rosso() {
    prova::ContestoProva p({SCENARIO});
    // With the server answering 404, the expected values depend only on the local prices of the
    // scenario.
    prova::StoricoLocale server(prova::StoricoLocale::Modo::manca);
    DettaglioDialog::opzioni_storico = server.opzioni();
    DettaglioDialog d(p.ctx(), "carta", "sv01-125");
    // Two local points are enough for a label: a loss of 0,50 at 25 % is a fall from 2,00 to 1,50.
    // It is there at once, without waiting for the server.
    QCOMPARE(variazioni(d), QStringList{"−€ 0,50 (-25 %) dal 09/01/2025, 2 rilevazioni"});
    QCOMPARE(d.variazione->objectName(), QString("Down"));
    QCOMPARE(d.grafico->color, QColor(p.ctx().theme().color("down")));
    QCOMPARE(d.possesso->text(), QString("Ne possiedi 1"));
  }

  void gradate_solo_le_prime_otto() {
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server(prova::StoricoLocale::Modo::manca);
    DettaglioDialog::opzioni_storico = server.opzioni();
    DettaglioDialog d(p.ctx(), "carta", "sv01-081");
    // The pointer is null when there is no graded line, so this check has to come before the text
    // is read.
    QVERIFY(d.gradate);
    // The line holds eight entries, grouped by grading name in alphabetical order and, within a
    // name, from the highest grade down. Grades sort as numbers: 10 comes before 9.5, and 9.5
    // before 9. The number of offers is added only to the entry that averages two.
    QCOMPARE(d.gradate->text(), QString("Gradate su CardTrader (media delle offerte)  —  ACE 10: € 50,00  ·  "
                                        "BGS 10: € 165,00 (2 offerte)  ·  BGS 9.5: € 70,00  ·  BGS 9: € 45,00  ·  "
                                        "CGC 10: € 80,00  ·  CGC 9.5: € 60,00  ·  PSA 10: € 95,00  ·  PSA 9: € 40,00"));
    QCOMPARE(d.windowTitle(), QString("Miraidon-ex"));
    QCOMPARE(d.riga_espansione->text(), QString("Scarlatto e Violetto · 081/198 · Double rare"));
    QStringList prezzi;
    for (auto* l : d.prezzi) prezzi << l->text();
    QCOMPARE(prezzi, QStringList({"€ 7,20", "€ 5,00", "€ 5,10"}));
    QCOMPARE(d.possesso->text(), QString("Ne possiedi 2"));
  }

  void oggetti_senza_prezzi_prodotti_e_mancanti_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("riga");
    QTest::addColumn<QStringList>("prezzi");
    QTest::addColumn<bool>("cardtrader");
    QTest::addColumn<bool>("quadrata");
    // An expansion whose total is not known shows a question mark after the slash, and each
    // missing price shows a dash.
    QTest::newRow("carta senza prezzi") << "carta"
                                        << "svp-001"
                                        << "Sprigatito"
                                        << "Promo Black Star SV · 001/?" << QStringList({"—", "—", "—"}) << false
                                        << false;
    QTest::newRow("prodotto") << "prodotto"
                              << "ct-12345"
                              << "Box di buste Scarlatto e Violetto"
                              << "Scarlatto e Violetto · BOX · EN" << QStringList({"€ 138,50", "€ 130,00", "€ 129,99"})
                              << true << true;
    // Without an expansion the line starts directly from the kind, with no leading separator.
    QTest::newRow("prodotto senza espansione") << "prodotto"
                                               << "ct-20001"
                                               << "Mini tin Pokémon"
                                               << "TIN · IT" << QStringList({"—", "—", "—"}) << false << true;
    // An id that is not in the catalogue still opens a dialog, with "?" as name and title and an
    // empty line, rather than failing.
    QTest::newRow("carta mancante") << "carta"
                                    << "sv01-999"
                                    << "?"
                                    << "" << QStringList({"—", "—", "—"}) << false << false;
    // The picture is square here too, so its shape follows from the kind requested and not from a
    // record found.
    QTest::newRow("prodotto mancante") << "prodotto"
                                       << "ct-0"
                                       << "?"
                                       << "" << QStringList({"—", "—", "—"}) << false << true;
  }
  void oggetti_senza_prezzi_prodotti_e_mancanti() {
    QFETCH(QString, tipo);
    QFETCH(QString, id);
    QFETCH(QString, nome);
    QFETCH(QString, riga);
    QFETCH(QStringList, prezzi);
    QFETCH(bool, cardtrader);
    QFETCH(bool, quadrata);
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server(prova::StoricoLocale::Modo::manca);
    DettaglioDialog::opzioni_storico = server.opzioni();
    DettaglioDialog d(p.ctx(), tipo, id);
    QCOMPARE(d.nome->text(), nome);
    QCOMPARE(d.windowTitle(), nome);
    QCOMPARE(d.riga_espansione->text(), riga);
    QStringList letti;
    for (auto* l : d.prezzi) letti << l->text();
    QCOMPARE(letti, prezzi);
    // Both buttons depend on the same CardTrader link, so they appear or are missing together.
    QCOMPARE(bottone(d, "CardTrader") != nullptr, cardtrader);
    QCOMPARE(bottone(d, "Compra su CardTrader") != nullptr, cardtrader);
    QVERIFY(bottone(d, "eBay (venduti)"));
    QVERIFY(bottone(d, "Abbina…"));
    QCOMPARE(bottone(d, "Abbina…")->toolTip(), QString("Collega a mano a Cardmarket o CardTrader"));
    QCOMPARE(d.immagine->width(), 300);
    QCOMPARE(d.immagine->height() == d.immagine->width(), quadrata);
    if (tipo == "prodotto") QVERIFY(!d.gradate);
    // A dash as first price marks the cases without prices, where the chart has to be empty as
    // well. The product with prices is left out of this check.
    if (prezzi.first() == "—") {
      QVERIFY(variazioni(d).isEmpty());
      QVERIFY(d.grafico->series.empty());
    }
  }

  void azioni() {
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server(prova::StoricoLocale::Modo::manca);
    DettaglioDialog::opzioni_storico = server.opzioni();
    QStringList aperti;
    bool accetta = false;
    // Stands in for running the nested dialog: it notes which kind was opened and answers for the
    // user. Since accetta is captured by reference, changing it later alters the answer of the
    // next click.
    DettaglioDialog::esegui = [&](QDialog& x) {
      if (auto* i = dynamic_cast<desktop::dialogs::InserisciDialog*>(&x)) {
        for (const auto& id : i->ids()) aperti << "inserisci:" + QString::fromStdString(id);
      } else if (dynamic_cast<desktop::dialogs::OfferteDialog*>(&x)) {
        aperti << "offerte";
      }
      return accetta;
    };
    {
      // The buying dialog leaves the detail open; a refused insert panel too; an accepted one closes it.
      DettaglioDialog d(p.ctx(), "carta", "sv01-081");
      bottone(d, "Compra su CardTrader")->click();
      bottone(d, "Aggiungi alla collezione")->click();
      // Zero is QDialog::Rejected and also the result of a dialog that was never closed, so
      // neither earlier click has accepted the detail.
      QCOMPARE(d.result(), 0);
      accetta = true;
      bottone(d, "Aggiungi alla collezione")->click();
      QCOMPARE(d.result(), int(QDialog::Accepted));
      QCOMPARE(aperti, QStringList({"offerte", "inserisci:sv01-081", "inserisci:sv01-081"}));
    }
    {
      DettaglioDialog d(p.ctx(), "carta", "sv01-081");
      // Collects in url.aperti the addresses opened by the clicks that follow, so it must exist
      // before them.
      desktop::ui::ApertoreRegistrato url;
      bottone(d, "Cardmarket")->click();
      bottone(d, "CardTrader")->click();
      QCOMPARE(url.aperti.size(), 2);
      // The result is dereferenced directly, so the scenario must hold both links for this card.
      QCOMPARE(url.aperti[0].toString(),
               QString::fromStdString(*core::catalogo::url_cardmarket(p.ctx().db(), "carta", "sv01-081")));
      QCOMPARE(url.aperti[1].toString(),
               QString::fromStdString(*core::catalogo::url_cardtrader(p.ctx().db(), "carta", "sv01-081")));
    }
    {
      DettaglioDialog d(p.ctx(), "prodotto", "ct-20001");
      QSignalSpy cambiata(&p.ctx(), &desktop::AppContext::collezione_cambiata);
      bottone(d, "Wishlist")->click();
      QCOMPARE(d.result(), int(QDialog::Accepted));
      // Exactly one notice: adding to the wishlist must not signal the change twice.
      QCOMPARE(cambiata.count(), 1);
      // In SQLite joining text with NULL gives NULL, so IFNULL is needed to see the row at all.
      // The "-" shows that the wish was saved without a target price.
      QCOMPARE(p.sql("SELECT oggetto_tipo || ':' || oggetto_id || ':' || IFNULL(prezzo_target, '-') FROM preferiti"
                     " WHERE deleted_at IS NULL"),
               std::string("prodotto:ct-20001:-"));
    }
  }

  // Opened at two thirds of a 1600 px screen (about 1,070 px), with the style sheet: the action
  // buttons of an object with a CardTrader link sit side by side at their whole width.
  void azioni_non_si_sovrappongono() {
    prova::ContestoProva p({SCENARIO});
    // The style sheet applies to the whole application and affects button sizes, so it is set
    // before the dialog is built and cleared at the end, leaving the following tests unstyled.
    qApp->setStyleSheet(p.ctx().theme().qss());
    DettaglioDialog d(p.ctx(), "carta", "sv01-081");
    d.resize(1066, 700);
    d.show();
    // Positions are final only once the window is shown and laid out; measured earlier they could
    // be those of an unfinished layout.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QRect prima;
    for (const QString& t : {QStringLiteral("Aggiungi alla collezione"), QStringLiteral("Compra su CardTrader"),
                             QStringLiteral("Wishlist"), QStringLiteral("Chiudi")}) {
      QPushButton* b = bottone(d, t);
      QVERIFY2(b, qPrintable(t));
      // A button's own position is relative to its parent, so it is mapped to the dialog to make
      // buttons in different containers comparable.
      const QRect g(b->mapTo(&d, QPoint()), b->size());
      QVERIFY2(b->width() >= b->minimumWidth(), qPrintable(t + " stretto"));
      // QRect::right() is the last column inside the rectangle: a button at 10 and 100 wide ends
      // at 109, and the next may start at 110. The first button has no predecessor, which the null
      // rectangle marks.
      QVERIFY2(prima.isNull() || g.left() > prima.right(), qPrintable(t + " sopra il bottone prima"));
      QVERIFY2(g.right() < d.width(), qPrintable(t + " fuori dal dialogo"));
      prima = g;
    }
    qApp->setStyleSheet({});
  }

  void abbina_ricostruisce_i_link() {
    prova::ContestoProva p({SCENARIO});
    prova::StoricoLocale server(prova::StoricoLocale::Modo::manca);
    DettaglioDialog::opzioni_storico = server.opzioni();
    // Counts the openings of the matching dialog, so that the first can leave the links alone and
    // only the second changes them.
    int aperte = 0;
    DettaglioDialog::esegui = [&](QDialog& x) {
      if (!dynamic_cast<desktop::dialogs::AbbinaDialog*>(&x)) return false;
      // The matching dialog saves a CardTrader blueprint for the card.
      if (++aperte == 2)
        p.ctx().db().exec(
            "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, url, conferma, updated_at)"
            " VALUES ('carta', 'svp-001', 'cardtrader', '259500', NULL, 'manuale', '2025-01-12T10:00:00+00:00')");
      // The answer is "not accepted" both times, so the rebuild has to follow from the links
      // having changed and not from the dialog's result.
      return false;
    };
    DettaglioDialog d(p.ctx(), "carta", "svp-001");
    QVERIFY(!bottone(d, "Compra su CardTrader"));
    QLabel* nome = d.nome;
    // Nothing changed: nothing is rebuilt.
    bottone(d, "Abbina…")->click();
    // The same label object is still in place, which shows that the content was kept and not
    // recreated with equal text.
    QCOMPARE(d.nome, nome);
    bottone(d, "Abbina…")->click();
    QCOMPARE(aperte, 2);
    // Widgets released with deleteLater go away only when their DeferredDelete event is handled.
    // Sending those events now removes the old content, which would otherwise still be found among
    // the children and counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(bottone(d, "Compra su CardTrader"));
    QVERIFY(bottone(d, "CardTrader"));
    int abbina = 0;
    for (auto* b : d.findChildren<QPushButton*>()) abbina += b->text() == "Abbina…";
    // One button means that the new content replaced the old instead of being added beside it.
    QCOMPARE(abbina, 1);
    QCOMPARE(d.nome->text(), QString("Sprigatito"));
  }

  void ebay_lingua_preselezionata_data() {
    QTest::addColumn<QString>("oggetto");
    QTest::addColumn<QString>("copie");
    QTest::addColumn<QString>("lingua");
    QTest::newRow("nessuna copia") << "svp-001"
                                   << ""
                                   << "Italiano";
    // The quantities decide: German with 3 copies wins over English with 2, even though an Italian
    // copy exists.
    QTest::newRow("per lo più tedesche") << "svp-001"
                                         << "DE:3,IT:1,EN:2"
                                         << "Tedesco";
    QTest::newRow("per lo più inglesi") << "svp-001"
                                        << "EN:2,IT:1"
                                        << "Inglese";
    // KR does not select Korean, unlike KO below. The fallback is Italian, not the next most
    // frequent language, which here would be German.
    QTest::newRow("per lo più coreane (KR)") << "svp-001"
                                             << "KR:3,DE:1"
                                             << "Italiano";
    QTest::newRow("per lo più cinesi (CN)") << "svp-001"
                                            << "CN:2,FR:1"
                                            << "Italiano";
    QTest::newRow("per lo più portoghesi") << "svp-001"
                                           << "PT:4,ES:1"
                                           << "Italiano";
    QTest::newRow("per lo più coreane (KO)") << "svp-001"
                                             << "KO:2"
                                             << "Coreano";
    // With no copies owned, the language comes from the card's expansion.
    QTest::newRow("espansione giapponese") << "jp-sv1a-001"
                                           << ""
                                           << "Giapponese";
  }
  void ebay_lingua_preselezionata() {
    QFETCH(QString, oggetto);
    QFETCH(QString, copie);
    // This local variable hides the helper of the same name, hence the leading :: in the call
    // below.
    QFETCH(QString, lingua);
    prova::ContestoProva p;
    ::copie(p, oggetto, copie);
    EbayDialog e(p.ctx(), "carta", oggetto);
    QCOMPARE(e.lingua->currentText(), lingua);
    QCOMPARE(e.windowTitle(), QString("Cerca su eBay"));
  }

  void ebay_gradata_spegne_la_condizione() {
    prova::ContestoProva p;
    EbayDialog e(p.ctx(), "carta", "sv01-081");
    QVERIFY(e.condizione->isEnabled());
    // Chosen before the grade, so that the last check can tell a kept choice from the initial one.
    e.condizione->setCurrentIndex(e.condizione->findData("NM"));
    e.gradata->setCurrentIndex(e.gradata->findData("PSA 10"));
    QVERIFY(!e.condizione->isEnabled());
    // The first entry means no grade; going back to it enables the condition again with its
    // earlier choice.
    e.gradata->setCurrentIndex(0);
    QVERIFY(e.condizione->isEnabled());
    QCOMPARE(e.condizione->currentData().toString(), QString("NM"));
  }

  void ebay_indirizzo_letto_da_python_data() {
    QTest::addColumn<QString>("lingua");
    QTest::addColumn<QString>("condizione");
    QTest::addColumn<QString>("gradata");
    QTest::addColumn<QStringList>("parole");
    // The dialog's "Miraidon-ex" is searched as two words, followed by the number and the English
    // expansion name. The lone "&" is deliberate: left unencoded in the address it would end the
    // parameter and cut "Violet" off.
    const QStringList carta = {"pokemon", "Miraidon", "ex", "081/198", "Scarlet", "&", "Violet"};
    // No language is set here, so the word "ita" comes from the dialog's own preselection.
    QTest::newRow("come proposta") << ""
                                   << ""
                                   << "" << carta + QStringList{"ita"};
    // A grade wins over the condition: NM is selected but adds no word to the search.
    QTest::newRow("francese e gradata (la condizione non conta)")
        << "FR"
        << "NM"
        << "PSA 10" << carta + QStringList{"fra", "PSA", "10"};
    // A condition without a grade adds its own word and excludes the grading names with a minus.
    // The first row shows that without a condition there are no exclusions.
    QTest::newRow("condizione") << "DE"
                                << "LP"
                                << "" << carta + QStringList{"ger", "played", "-psa", "-bgs", "-cgc"};
    QTest::newRow("BGS 9.5") << "JP"
                             << ""
                             << "BGS 9.5" << carta + QStringList{"jap", "BGS", "9.5"};
  }
  void ebay_indirizzo_letto_da_python() {
    QFETCH(QString, lingua);
    QFETCH(QString, condizione);
    QFETCH(QString, gradata);
    QFETCH(QStringList, parole);
    prova::ContestoProva p;
    prova::StoricoLocale server(prova::StoricoLocale::Modo::manca);
    DettaglioDialog::opzioni_storico = server.opzioni();
    DettaglioDialog::esegui = [&](QDialog& x) {
      auto* e = dynamic_cast<EbayDialog*>(&x);
      if (!e) return false;
      // An empty language leaves the dialog's preselection untouched.
      if (!lingua.isEmpty()) e->lingua->setCurrentIndex(e->lingua->findData(lingua));
      e->condizione->setCurrentIndex(e->condizione->findData(condizione));
      e->gradata->setCurrentIndex(e->gradata->findData(gradata));
      // Confirms as the user would, then passes the dialog's real result back to the detail, which
      // goes on to open the address.
      e->conferma();
      return e->result() == QDialog::Accepted;
    };
    desktop::ui::ApertoreRegistrato url;
    DettaglioDialog d(p.ctx(), "carta", "sv01-081");
    bottone(d, "eBay (venduti)")->click();
    QCOMPARE(url.aperti.size(), 1);
    const QStringList letto = letto_da_python(url.aperti[0]);
    QCOMPARE(letto.value(0), QString("https://www.ebay.it/sch/i.html"));
    // The list is compared in order, so the parameters must also keep their sequence. Python has
    // already turned the encoded spaces back into spaces.
    QCOMPARE(letto.mid(1), QStringList({"_nkw=" + parole.join(' '), "LH_Sold=1", "LH_Complete=1", "_sop=13"}));
    // Dropping the five characters of "_nkw=" leaves the search text; splitting it shows that each
    // word, "&" and "081/198" included, arrived whole.
    QCOMPARE(letto.value(1).mid(5).split(' '), parole);
  }
};

QTEST_MAIN(TestDettaglio)
#include "test_dettaglio.moc"
