// The accounts page's texts without widgets: signed amounts and dates, the figures on a real
// store, the timeline filter against the local date, the import report and the courier label.
#include <QTimeZone>
#include <QtTest>
#include <ctime>
#include <functional>
#include <limits>

#include "core/bilancio.h"
#include "core/numeri.h"
#include "desktop/dialogs/bilancio_articoli_stato.h"
#include "desktop/dialogs/bilancio_testi.h"
#include "tests/desktop/contesto_prova.h"

namespace bl = desktop::dialogs::bilancio;
namespace articoli = desktop::dialogs::articoli;
using core::bilancio::Evento;

namespace {

// Without an id the event gets type plus date as its id, so "acquisto" on 2026-01-01 becomes
// "acquisto2026-01-01". Two events of the same type and day need explicit ids, or the filter tests
// could not tell them apart.
Evento evento(const std::string& tipo, const std::string& data, const std::string& id = {}) {
  Evento e;
  e.tipo = tipo;
  e.data = data;
  e.id = id.empty() ? tipo + data : id;
  return e;
}

// Keeps the order of the events, so a comparison of these lists checks the sequence as well as
// which events passed.
QStringList ids(const std::vector<Evento>& ev) {
  QStringList r;
  for (const auto& e : ev) r << QString::fromStdString(e.id);
  return r;
}

// U+2212, the typographic minus, is a different character from the ASCII hyphen. Expected texts
// have to be built with it, since the comparisons are exact.
const QString MENO = QString(QChar(0x2212));

}  // namespace

// The slots share no fields: those that need a store open their own ContestoProva, and the others
// fill plain structs by hand. What they do share is the process, so a slot that changes the
// environment has to put it back for the ones after it. A failed QCOMPARE or QVERIFY leaves its
// slot at once, and the checks below it do not run.
class TestBilancioTesti : public QObject {
  Q_OBJECT
 private slots:
  void segnato_data() {
    const std::vector<std::pair<std::optional<double>, QString>> casi = {
        {12.5, "+€ 12,50"},        {-3.0, MENO + "€ 3,00"}, {-0.004, "+€ 0,00"}, {0.0, "+€ 0,00"},
        {-0.006, MENO + "€ 0,01"}, {1234.5, "+€ 1.234,50"}, {std::nullopt, ""}};
    for (const auto& [v, atteso] : casi) QCOMPARE(bl::_signed(v), atteso);

    const std::vector<std::pair<std::optional<std::string>, QString>> date = {
        {"2025-03-07", "07/03/2025"}, {"2025-03-07T10:11:12+00:00", "07/03/2025"}, {"", ""}, {std::nullopt, ""}};
    for (const auto& [d, atteso] : date) QCOMPARE(bl::_data(d), atteso);
  }

  void figure_store_vuoto() {
    prova::ContestoProva p;
    auto& db = p.ctx().db();
    // Empties copies and movements first, so the zeros expected below do not depend on what the
    // test store starts with.
    p.sql("DELETE FROM possessi; DELETE FROM movimenti;");
    auto f = bl::figure(core::bilancio::riepilogo(db));
    QCOMPARE(f.valore, "€ 0,00");
    QCOMPARE(f.valore_sotto, "0 copie, ai prezzi del listino");
    QCOMPARE(f.andamento, "+€ 0,00");
    // With nothing to compare the trend is exactly zero, and zero counts as the positive side.
    QCOMPARE(f.andamento_sotto, "nessuna copia con costo noto · in positivo");
    QCOMPARE(f.speso, "€ 0,00");
    QCOMPARE(f.speso_sotto, "acquisti e spese");
    QCOMPARE(f.incassato_sotto, "vendite");
    QCOMPARE(f.cassa, "€ 0,00");
    QCOMPARE(f.cassa_sotto, "nessun budget impostato");
    QCOMPARE(f.frase, "");

    // A starting value of 0 is set, and says so; none clears it again.
    core::bilancio::imposta_partenza(db, 100.0, 0.0);
    // The figures are a plain value computed from one summary, so they must be built again after
    // each change to the store.
    f = bl::figure(core::bilancio::riepilogo(db));
    QCOMPARE(f.frase, "valore di partenza impostato a € 0,00.");
    QCOMPARE(f.cassa, "€ 100,00");
    QCOMPARE(f.cassa_sotto, "budget iniziale € 100,00");
    core::bilancio::imposta_partenza(db, std::nullopt, std::nullopt);
    QCOMPARE(bl::figure(core::bilancio::riepilogo(db)).frase, "");
  }

  // Fills the summary by hand, without a store, so that each sentence can be traced to the numbers
  // behind it.
  void figure_tabella() {
    core::bilancio::Riepilogo r;
    r.copie_totali = 7;
    // The sentence counts the copies left out of the trend: 7 in total less 4 with a known cost
    // gives the 3 expected below.
    r.copie_con_costo = 4;
    r.valore_con_costo = 30;
    r.costo_collezione = 40;
    r.speso = 40;
    r.valore_collezione = 55;
    r.scambi = -2.5;
    r.valore_partenza = 12.25;
    const auto f = bl::figure(r);
    QCOMPARE(f.andamento_sotto.startsWith("su 4 copie di cui conosci il costo"), true);
    // The expected ending is taken from the summary's own trend, so this checks that text and sign
    // agree, not how the trend is summed.
    QCOMPARE(f.andamento_sotto.endsWith(r.andamento() >= 0 ? " · in positivo" : " · in negativo"), true);
    QCOMPARE(f.incassato_sotto, "vendite · scambi " + MENO + "€ 2,50");
    QCOMPARE(f.frase,
             "3 copie sono «già possedute» o senza prezzo: contano nel valore, non nell'andamento. "
             "valore di partenza impostato a € 12,25.");
    // An exchange balance of zero drops its part of the sub-line, rather than showing an amount of
    // zero.
    r.scambi = 0;
    // Now 7 of 7 copies have a cost, so the first half of the sentence goes. The starting value
    // must be cleared as well for the whole sentence to be empty.
    r.copie_con_costo = 7;
    r.valore_partenza.reset();
    QCOMPARE(bl::figure(r).incassato_sotto, "vendite");
    QCOMPARE(bl::figure(r).frase, "");
    // Counts with a dot between thousands; a cash below zero with the minus of the signed amounts.
    r.copie_totali = 37403;
    // 37,403 less 16,579 leaves the 20,824 copies named in the sentence.
    r.copie_con_costo = 16579;
    r.speso = 390420.66;
    // The cash starts from the budget and loses what was spent: -50 - 390,420.66 = -390,470.66.
    r.budget = -50;
    const auto g = bl::figure(r);
    QCOMPARE(g.valore_sotto, "37.403 copie, ai prezzi del listino");
    QVERIFY(g.andamento_sotto.startsWith("su 16.579 copie di cui conosci il costo"));
    QVERIFY(g.frase.startsWith("20.824 copie sono «già possedute»"));
    QCOMPARE(g.cassa, MENO + "€ 390.470,66");
    QCOMPARE(g.cassa_sotto, "budget iniziale " + MENO + "€ 50,00");
  }

  // Every amount that can fall below zero reads with the one minus of the signed amounts, never
  // "€ -": the figures, their sub-lines and the sentence, the sale dialog's line and core's texts.
  void importi_negativi_con_un_solo_meno() {
    using core::bilancio::Riepilogo;
    // One row changes a summary through imposta and names, by member pointer, the text where the
    // amount must show. The label nome goes into the message of the "€ -" check.
    struct Caso {
      const char* nome;
      std::function<void(Riepilogo&)> imposta;
      QString bl::Figure::*campo;
      QString atteso;
    };
    const std::vector<Caso> casi = {
        {"Hai incassato", [](Riepilogo& r) { r.incassato = -9.66; }, &bl::Figure::incassato, MENO + "€ 9,66"},
        {"Cassa", [](Riepilogo& r) { r.speso = 9.66; }, &bl::Figure::cassa, MENO + "€ 9,66"},
        {"Hai speso", [](Riepilogo& r) { r.speso = -5; }, &bl::Figure::speso, MENO + "€ 5,00"},
        {"La collezione vale oggi", [](Riepilogo& r) { r.valore_collezione = -1; }, &bl::Figure::valore,
         MENO + "€ 1,00"},
        {"budget iniziale", [](Riepilogo& r) { r.budget = -50; }, &bl::Figure::cassa_sotto,
         "budget iniziale " + MENO + "€ 50,00"},
        {"valore di partenza", [](Riepilogo& r) { r.valore_partenza = -12.25; }, &bl::Figure::frase,
         "valore di partenza impostato a " + MENO + "€ 12,25."},
        {"scambi", [](Riepilogo& r) { r.scambi = -2.5; }, &bl::Figure::incassato_sotto,
         "vendite · scambi " + MENO + "€ 2,50"},
        {"sotto mezzo centesimo è zero", [](Riepilogo& r) { r.incassato = -0.004; }, &bl::Figure::incassato, "€ 0,00"},
    };
    for (const auto& c : casi) {
      // A fresh summary for each row keeps an amount set by one case out of the next.
      Riepilogo r;
      c.imposta(r);
      const bl::Figure f = bl::figure(r);
      QCOMPARE(f.*c.campo, c.atteso);
      // One amount can reach several texts, as spending also moves the cash, so the scan covers
      // these eleven texts and not just the one the row names.
      for (const QString& t : {f.valore, f.valore_sotto, f.andamento, f.andamento_sotto, f.speso, f.speso_sotto,
                               f.incassato, f.incassato_sotto, f.cassa, f.cassa_sotto, f.frase})
        QVERIFY2(!t.contains("€ -"), qPrintable(QString(c.nome) + ": " + t));
    }
    // The texts that core writes for the user, an order refused for its amount among them.
    QCOMPARE(QString::fromStdString(core::numeri::euro_meno(-20'000'000)), MENO + "€ 20.000.000,00");
    // Less than half a cent rounds to zero and loses its sign. Unlike the signed amounts, this
    // format puts no plus before zero or a positive number.
    QCOMPARE(QString::fromStdString(core::numeri::euro_meno(-0.004)), "€ 0,00");
    QCOMPARE(QString::fromStdString(core::numeri::euro_meno(3)), "€ 3,00");
  }

  // The order-lines dialog's total over lines of the largest count a store holds: held at it,
  // never a negative count.
  void articoli_al_massimo() {
    constexpr long long MASSIMO = std::numeric_limits<long long>::max();
    prova::ContestoProva p;
    articoli::StatoArticoli s(p.ctx().db(), "ordine-che-non-c-e");
    core::acquisti::Articolo a;
    a.possesso_id = "p1";
    a.quantita = MASSIMO;
    // One line goes among the existing and one among the new, so the total has to add two maximum
    // counts across both lists. A plain signed addition would overflow here.
    s.esistenti.push_back(a);
    s.nuove.push_back({.tipo = "carta", .id = "sv01-081", .nome = "Miraidon ex", .quantita = MASSIMO});
    // The count is expected as bare digits, without dots between thousands. Neither line is given
    // a price, hence the zero amount.
    QCOMPARE(s.totale(), QString::number(MASSIMO) + " copie · € 0,00");
  }

  void filtro() {
    // A fixed day is passed to the filter, so the results do not move with the clock. From 31
    // March 2026, 1 March is 30 days back and stays in the "30" period, while 28 February is 31
    // days back and falls out.
    const QDate oggi(2026, 3, 31);
    const std::vector<Evento> ev = {
        evento("acquisto", "2026-03-31", "ordine-oggi"), evento("vendita", "2026-03-01", "vendita-30"),
        evento("budget", "2026-02-28", "budget-31"),     evento("spesa", "2025-04-01", "spesa-364"),
        evento("altro", "2025-03-30", "altro-366"),      evento("acquisto", "2025-01-01", "movimento-acquisto"),
        evento("apertura", "2024-01-01", "apertura"),    evento("scambio", "2024-01-01", "scambio")};
    struct Caso {
      QString tipo, periodo;
      QStringList attesi;
    };
    // An empty type lets every type through. "altro" gathers budget, spesa and altro, but not
    // scambio or apertura, which have to be asked for by name.
    const std::vector<Caso> casi = {
        {"", "tutto", ids(ev)},
        {"", "30", {"ordine-oggi", "vendita-30"}},
        {"", "365", {"ordine-oggi", "vendita-30", "budget-31", "spesa-364"}},
        {"altro", "tutto", {"budget-31", "spesa-364", "altro-366"}},
        {"altro", "30", {}},
        {"acquisto", "tutto", {"ordine-oggi", "movimento-acquisto"}},
        {"apertura", "tutto", {"apertura"}},
        {"scambio", "365", {}},
        {"vendita", "tutto", {"vendita-30"}},
    };
    for (const auto& c : casi) QCOMPARE(ids(bl::filtra(ev, c.tipo, c.periodo, oggi)), c.attesi);
  }

  void filtro_giorno_locale() {
    // At 00:30 in Rome the UTC date is still yesterday: the chips count from the local day.
    const QByteArray prima = qgetenv("TZ");
    // The zone belongs to the whole process, and tzset makes the C library read the variable
    // again. The old value is kept above to be put back at the end.
    qputenv("TZ", "Europe/Rome");
    tzset();
    // Rome is one hour ahead of UTC in January, so 23:30 on the 15th is 00:30 on the 16th there.
    const QDateTime adesso(QDate(2026, 1, 15), QTime(23, 30), Qt::UTC);
    const QDate oggi = bl::oggi_locale(adesso);
    QCOMPARE(oggi, QDate(2026, 1, 16));
    // Counted from the 16th, 17 December is 30 days back and 16 December is 31. Counted from the
    // UTC day, 16 December would be 30 days back and would wrongly pass, which is what makes this
    // row tell the two apart.
    const std::vector<Evento> ev = {evento("spesa", "2026-01-16", "oggi"), evento("spesa", "2025-12-17", "30"),
                                    evento("spesa", "2025-12-16", "31")};
    QCOMPARE(ids(bl::filtra(ev, "", "30", oggi)), QStringList({"oggi", "30"}));
    // A null array means TZ was not set at all, which is restored by removing it and not by
    // setting it to an empty text.
    if (prima.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", prima);
    tzset();
  }

  void filtro_su_timeline_piena() {
    // More than 300 events: the core keeps the newest 300, the chips choose among them.
    prova::ContestoProva p;
    auto& db = p.ctx().db();
    p.sql("DELETE FROM movimenti;");
    // One event a day from 1 January to 27 October 2020, 301 in all, with budget and spesa taking
    // turns. Both types belong to "altro", so that chip must return the full list.
    for (int i = 0; i < 301; ++i) {
      core::bilancio::OpzioniMovimento o;
      o.data = QDate(2020, 1, 1).addDays(i).toString("yyyy-MM-dd").toStdString();
      core::bilancio::registra(db, i % 2 ? "spesa" : "budget", i % 2 ? -1.0 : 1.0, o);
    }
    const auto ev = core::bilancio::timeline(db);
    QCOMPARE(ev.size(), std::size_t(300));
    // The list runs from newest to oldest, so the event dropped by the limit is the one of 1
    // January.
    QCOMPARE(ev.back().data, "2020-01-02");
    QCOMPARE(bl::filtra(ev, "altro", "tutto", QDate(2026, 1, 1)).size(), std::size_t(300));
    // Both ends count: from 27 September to 27 October there are 31 days with one event each.
    QCOMPARE(bl::filtra(ev, "", "30", QDate(2020, 10, 27)).size(), std::size_t(31));
  }

  void importazione() {
    core::acquisti::EsitoImportazione e;
    e.nuovi = 2;
    e.articoli = 5;
    e.aggiornati = 1;
    QCOMPARE(bl::testo_importazione(e), "2 ordini nuovi (5 articoli in collezione), 1 aggiornati.");
    // Twelve names pass the limit of ten: the report stops at the tenth and marks the cut with an
    // ellipsis.
    for (int i = 1; i <= 12; ++i) e.non_trovati.push_back("Carta " + std::to_string(i) + " ×1");
    const QString t = bl::testo_importazione(e);
    QVERIFY(
        t.startsWith("2 ordini nuovi (5 articoli in collezione), 1 aggiornati.\nNon nel catalogo (segnati in nota): "
                     "Carta 1 ×1, Carta 2 ×1,"));
    QVERIFY(t.endsWith("Carta 10 ×1…"));
    QVERIFY(!t.contains("Carta 11"));
    // Exactly ten names fit, so no ellipsis follows the last one.
    e.non_trovati.resize(10);
    QVERIFY(bl::testo_importazione(e).endsWith("Carta 10 ×1"));
    // What was kept out or booked otherwise comes last, in the same report.
    e.non_trovati.resize(1);
    e.errori = {"Ordine CardTrader X non importato: importo fuori misura"};
    QCOMPARE(bl::testo_importazione(e),
             "2 ordini nuovi (5 articoli in collezione), 1 aggiornati.\nNon nel catalogo (segnati in nota): Carta 1 "
             "×1\nDa controllare:\n• Ordine CardTrader X non importato: importo fuori misura");
  }

  void corriere_icone_carte() {
    QCOMPARE(bl::etichetta_corriere(std::string("gls")), "GLS");
    QCOMPARE(bl::etichetta_corriere(std::string("fedex")), "FedEx / TNT");
    // An unknown courier code and a missing one both fall back to the generic label.
    QCOMPARE(bl::etichetta_corriere(std::string("piccione")), "Corriere");
    QCOMPARE(bl::etichetta_corriere(std::nullopt), "Corriere");
    Evento o = evento("acquisto", "2026-01-01");
    o.tracking = "XY123";
    QCOMPARE(bl::testo_tracking(o), "Corriere · XY123");

    QCOMPARE(bl::icona("apertura"), "card");
    QCOMPARE(bl::icona("sconosciuto"), "edit");

    o.ordine = true;
    o.stato = "spedito";
    // With no subtitle the state stands alone, without a separator before it.
    QCOMPARE(bl::sotto_testata(o), "Spedito");
    o.sottotitolo = "Mario · CardTrader";
    QCOMPARE(bl::sotto_testata(o), "Mario · CardTrader · Spedito");
    // A state without a label of its own is shown as it is stored, in lower case, rather than
    // hidden.
    o.stato = "perso";
    QCOMPARE(bl::sotto_testata(o), "Mario · CardTrader · perso");

    QCOMPARE(bl::carte_mostrate(24, false), std::size_t(24));
    // Up to 24 cards are all shown. From 25 the collapsed list drops to 16, so the button always
    // has several cards to reveal; the second argument asks for the whole list.
    QCOMPARE(bl::carte_mostrate(25, false), std::size_t(16));
    QCOMPARE(bl::carte_mostrate(25, true), std::size_t(25));
    std::vector<core::bilancio::CartaTrovata> carte(25);
    // Of the 9 cards beyond the first 16, eight are worth 1.50 and the last nothing: the label
    // still counts 9, and the amount is 8 × 1.50 = 12.00.
    for (std::size_t i = 0; i < carte.size(); ++i) carte[i].valore_tot = i == 24 ? 0 : 1.5;  // last: no value
    QCOMPARE(bl::testo_vedi_tutte(carte, 16), "Vedi tutte le 25 carte (altre 9, € 12,00)");
  }
};

QTEST_MAIN(TestBilancioTesti)
#include "test_bilancio_testi.moc"
