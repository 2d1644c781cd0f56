// The value-trend page on the fixture store, under an Italian locale and the Rome time zone:
// its figures with and without snapshots, the list, the comparison and the deletion.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <clocale>
#include <ctime>

#include "core/numeri.h"
#include "core/prezzi.h"
#include "desktop/lettura.h"
#include "desktop/screens/andamento.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/grafico_prezzi.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"

using desktop::screens::AndamentoScreen;

namespace {

const std::vector<std::string> SCENARIO = {"acquisti.sql", "valore_wishlist.sql"};

struct Pagina {
  prova::ContestoProva p;
  AndamentoScreen s;
  explicit Pagina(const std::vector<std::string>& scenari) : p(scenari), s(p.ctx()) {
    s.on_show();
    attendi(s);
  }
  // Today's value is read on a worker.
  static void attendi(const AndamentoScreen& s) { QTRY_VERIFY(!s.in_calcolo()); }
};

QStringList testi(QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

QStringList riga(QTableWidget* t, int r) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << (t->item(r, c) ? t->item(r, c)->text() : QString("<nessuna>"));
  return out;
}

}  // namespace

class TestAndamento : public QObject {
  Q_OBJECT
 private slots:
  void figure_data() {
    QTest::addColumn<bool>("scenario");
    QTest::addColumn<QString>("elimina");  // a snapshot deleted before the page is shown
    QTest::addColumn<QString>("primo");
    QTest::addColumn<QString>("primo_sotto");
    QTest::addColumn<double>("totale_primo");
    QTest::addColumn<QString>("variazione_sotto");
    QTest::newRow("nessuno snapshot") << false << ""
                                      << "—"
                                      << "nessuno snapshot ancora" << -1.0
                                      << "Seleziona carte in Collezione e premi «Fissa il valore di oggi»";
    QTest::newRow("primo di totale 0") << true << ""
                                       << "€ 0,00"
                                       << "01/06/2024" << 0.0 << "+0.0 % dal primo snapshot";
    QTest::newRow("primo di 15 euro") << true << "5a000000-0000-4000-8000-000000000001"
                                      << "€ 15,00"
                                      << "21/12/2024" << 15.0 << "";
  }
  void figure() {
    QFETCH(bool, scenario);
    QFETCH(QString, elimina);
    QFETCH(QString, primo);
    QFETCH(QString, primo_sotto);
    QFETCH(double, totale_primo);
    QFETCH(QString, variazione_sotto);
    prova::ContestoProva p(scenario ? SCENARIO : std::vector<std::string>{});
    if (!elimina.isEmpty())
      p.sql("UPDATE snapshot SET deleted_at = '2025-01-06T00:00:00+00:00' WHERE id = '" + elimina.toStdString() + "'");
    AndamentoScreen s(p.ctx());
    s.on_show();
    Pagina::attendi(s);

    // Today's value covers every live copy, whatever a snapshot held.
    const auto oggi = core::prezzi::valore_possessi(p.ctx().db());
    QCOMPARE(s.valore_oggi->valore->text(), desktop::ui::fmt_eur(oggi.valore));
    QCOMPARE(s.valore_oggi->sotto->text(),
             QString::fromStdString(p.sql("SELECT SUM(quantita) FROM possessi WHERE deleted_at IS NULL")) +
                 " copie in collezione");
    QCOMPARE(s.primo->valore->text(), primo);
    QCOMPARE(s.primo->sotto->text(), primo_sotto);
    if (totale_primo < 0) {
      QCOMPARE(s.variazione->valore->text(), QString("—"));
      QCOMPARE(s.variazione->sotto->text(), variazione_sotto);
      QVERIFY(s.grafico->points.size() < 2);
    } else {
      const double d = oggi.valore - totale_primo;
      QCOMPARE(s.variazione->valore->text(), desktop::ui::fmt_eur_segnato(d));
      if (variazione_sotto.isEmpty())
        variazione_sotto =
            QString::fromStdString((d >= 0 ? "+" : "") + core::numeri::fisso(d / totale_primo * 100, 1)) +
            " % dal primo snapshot";
      QCOMPARE(s.variazione->sotto->text(), variazione_sotto);
    }
    QCOMPARE(s.confronto->text(), AndamentoScreen::INVITO);
    QVERIFY(!s.elimina->isEnabled());
    QCOMPARE(s.tabella->rowCount(), 0);
  }

  void percento_e_date() {
    using desktop::screens::data_locale;
    using desktop::screens::percento_dal_primo;
    const QList<std::tuple<double, double, QString>> percenti = {
        {0, 0, "+0.0 %"}, {12, 0, "+0.0 %"}, {5, 100, "+5.0 %"}, {-1, 8, "-12.5 %"}, {1, 3, "+33.3 %"}};
    for (const auto& [d, t, atteso] : percenti) QCOMPARE(percento_dal_primo(d, t), atteso);
    const QList<QPair<std::string, QString>> date = {{"2024-12-20T23:30:00+00:00", "21/12/2024"},
                                                     {"2024-06-30T21:59:59+00:00", "30/06/2024"},
                                                     {"2024-06-30T22:00:00+00:00", "01/07/2024"},
                                                     {"2025-01-04T09:00:00+00:00", "04/01/2025"}};
    for (const auto& [iso, atteso] : date) QCOMPARE(data_locale(iso), atteso);
  }

  void lista_confronto_ed_eliminazione() {
    Pagina pg(SCENARIO);
    auto& s = pg.s;
    // Newest first; 02 was taken at 23:30 UTC, so on the next day in Italy.
    QCOMPARE(testi(s.lista),
             QStringList({"04/01/2025  ·  € 44,20\nDopo la fiera · 4 copie",
                          "21/12/2024  ·  € 15,00\nsenza nome · 3 copie", "01/06/2024  ·  € 0,00\nVuoto · 0 copie"}));
    QCOMPARE(s.lista->currentItem(), nullptr);
    QCOMPARE(s.grafico->points, std::vector<double>({0, 15, 44.2}));
    QCOMPARE(s.grafico->color, QColor(pg.p.ctx().theme().color("up")));

    s.lista->setCurrentRow(1);
    QCOMPARE(s.tabella->rowCount(), 1);
    QCOMPARE(riga(s.tabella, 0), QStringList({"Sprigatito", "3", "€ 5,00", "€ 4,00", "\u2212€ 1,00"}));
    QCOMPARE(s.tabella->item(0, 4)->foreground().color(), QColor("#800000"));
    QCOMPARE(s.tabella->item(0, 1)->textAlignment() & Qt::AlignRight, Qt::AlignRight);
    QCOMPARE(s.confronto->text(), QString("Allora € 15,00  →  oggi € 12,00"));
    QVERIFY(s.elimina->isEnabled());

    // The copy sold later is still compared; a product gone from the catalogue shows "?" and no price.
    s.lista->setCurrentRow(0);
    QCOMPARE(s.tabella->rowCount(), 3);
    QCOMPARE(riga(s.tabella, 0), QStringList({"Pineco", "1", "€ 0,20", "€ 0,27", "+€ 0,07"}));
    QCOMPARE(s.tabella->item(0, 4)->foreground().color(), QColor("#008000"));
    QCOMPARE(riga(s.tabella, 1), QStringList({"Miraidon-ex", "2", "€ 7,00", "€ 7,20", "+€ 0,20"}));
    QCOMPARE(riga(s.tabella, 2), QStringList({"?", "1", "€ 30,00", "—", ""}));
    QCOMPARE(s.confronto->text(), QString("Allora € 44,20  →  oggi € 14,67"));

    // On a dark surface the dark red and green would not read: the theme's own colours.
    pg.p.ctx().set_tema("dark");
    s.lista->setCurrentRow(1);
    QCOMPARE(s.tabella->item(0, 4)->foreground().color(), QColor(pg.p.ctx().theme().color("down")));
    pg.p.ctx().set_tema("light");
    s.lista->setCurrentRow(0);

    // No: nothing changes. Yes: the snapshot goes, the page is as after a refresh.
    {
      desktop::ui::PrompterScritto no({false});
      s.elimina->click();
      QCOMPARE(no.testi("domanda"), QStringList({"Elimina: Eliminare questo snapshot?"}));
    }
    QCOMPARE(s.lista->count(), 3);
    {
      desktop::ui::PrompterScritto si({true});
      s.elimina->click();
    }
    QCOMPARE(pg.p.sql("SELECT deleted_at IS NOT NULL AND updated_at = deleted_at FROM snapshot WHERE id = "
                      "'5a000000-0000-4000-8000-000000000003'"),
             "1");
    QCOMPARE(pg.p.sql("SELECT COUNT(*) FROM snapshot WHERE deleted_at IS NULL"), "2");
    QCOMPARE(s.lista->count(), 2);
    QCOMPARE(s.lista->currentItem(), nullptr);
    QCOMPARE(s.tabella->rowCount(), 0);
    QCOMPARE(s.confronto->text(), AndamentoScreen::INVITO);
    QVERIFY(!s.elimina->isEnabled());
    QCOMPARE(s.grafico->points, std::vector<double>({0, 15}));

    // A falling series is drawn in the theme's down colour.
    pg.p.sql(
        "UPDATE snapshot SET totale = 50, updated_at = strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '+1 minute')"
        " WHERE id = '5a000000-0000-4000-8000-000000000001'");
    s.refresh();
    QCOMPARE(s.grafico->color, QColor(pg.p.ctx().theme().color("down")));
  }

  void cambio_della_collezione_ridisegna() {
    Pagina pg(SCENARIO);
    pg.s.show();  // a hidden page redraws when it is next shown
    pg.s.lista->setCurrentRow(0);
    QVERIFY(pg.s.elimina->isEnabled());
    pg.p.sql("UPDATE snapshot SET nome = 'Rinominato' WHERE id = '5a000000-0000-4000-8000-000000000003'");
    emit pg.p.ctx().collezione_cambiata();
    QVERIFY(pg.s.lista->item(0)->text().endsWith("Rinominato · 4 copie"));
    QVERIFY(!pg.s.elimina->isEnabled());
    // The same snapshot chosen again is compared again.
    pg.s.lista->setCurrentRow(0);
    QCOMPARE(pg.s.tabella->rowCount(), 3);
    QVERIFY(pg.s.elimina->isEnabled());
  }

  // Changes while today's value is read: one read at a time on one kept connection, the newest
  // change waiting alone; the connection goes with the page.
  void una_lettura_alla_volta() {
    prova::ContestoProva p(SCENARIO);
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);  // the jobs of the tests before are gone
    const int aperte = desktop::LetturaBase::connessioni_aperte();
    auto s = std::make_unique<AndamentoScreen>(p.ctx());
    s->show();
    s->on_show();
    QVERIFY(s->in_calcolo());
    const auto prima = s->lettura_valore().avvii();
    for (int i = 0; i < 3; ++i) {
      p.sql(
          "UPDATE possessi SET quantita = quantita + 1 WHERE id = (SELECT id FROM possessi"
          " WHERE deleted_at IS NULL ORDER BY id LIMIT 1)");
      emit p.ctx().collezione_cambiata();
      QCOMPARE(desktop::ui::Lavoro::vivi(), 1);
    }
    Pagina::attendi(*s);
    QCOMPARE(s->lettura_valore().avvii(), prima + 1);
    QCOMPARE(s->valore_oggi->sotto->text(),
             QString::fromStdString(p.sql("SELECT SUM(quantita) FROM possessi WHERE deleted_at IS NULL")) +
                 " copie in collezione");
    emit p.ctx().collezione_cambiata();
    Pagina::attendi(*s);
    QCOMPARE(s->lettura_valore().avvii(), prima + 2);
    QCOMPARE(desktop::LetturaBase::connessioni_aperte(), aperte + 1);
    s.reset();
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QTRY_COMPARE(desktop::LetturaBase::connessioni_aperte(), aperte);
  }

  // A large snapshot is compared on a worker: the table fills whole when it answers, with the
  // rows a comparison at once gives; a change meanwhile drops the comparison under way.
  void confronto_su_un_lavoro() {
    Pagina pg(SCENARIO);
    auto& s = pg.s;
    s.show();
    s.lista->setCurrentRow(0);
    QStringList atteso;
    for (int r = 0; r < s.tabella->rowCount(); ++r) atteso << riga(s.tabella, r).join('|');
    QCOMPARE(atteso.size(), 3);
    const QString totali = s.confronto->text();

    desktop::Mole::di(pg.p.ctx()).soglia_lavoro = 0;
    s.lista->setCurrentRow(1);
    QVERIFY(s.in_calcolo());
    QVERIFY(!s.elimina->isEnabled());
    Pagina::attendi(s);
    QCOMPARE(riga(s.tabella, 0), QStringList({"Sprigatito", "3", "€ 5,00", "€ 4,00", "\u2212€ 1,00"}));
    QCOMPARE(s.confronto->text(), QString("Allora € 15,00  →  oggi € 12,00"));
    QVERIFY(s.elimina->isEnabled());
    s.lista->setCurrentRow(0);
    Pagina::attendi(s);
    QStringList dal_lavoro;
    for (int r = 0; r < s.tabella->rowCount(); ++r) dal_lavoro << riga(s.tabella, r).join('|');
    QCOMPARE(dal_lavoro, atteso);
    QCOMPARE(s.confronto->text(), totali);

    s.lista->setCurrentRow(1);
    QVERIFY(s.in_calcolo());
    emit pg.p.ctx().collezione_cambiata();
    Pagina::attendi(s);
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(s.tabella->rowCount(), 0);
    QCOMPARE(s.confronto->text(), AndamentoScreen::INVITO);
    QVERIFY(!s.elimina->isEnabled());
  }

  // The page goes while a comparison is being read (the window closing at quit): it ends first.
  void chiusura_durante_il_confronto() {
    prova::ContestoProva p(SCENARIO);
    const int aperte = desktop::LetturaBase::connessioni_aperte();
    auto s = std::make_unique<AndamentoScreen>(p.ctx());
    s->on_show();
    Pagina::attendi(*s);
    desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
    s->lista->setCurrentRow(0);
    QVERIFY(s->in_calcolo());
    s.reset();
    // Its answer reaches nobody; the program waits for it at quit, and its connection closes.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(30000));
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QTRY_COMPARE(desktop::LetturaBase::connessioni_aperte(), aperte);
  }

  // Hidden when the data change, the page reads nothing until it is shown, and then shows the
  // new data; shown again with nothing changed, it reads nothing.
  void cambio_da_nascosta() {
    Pagina pg(SCENARIO);
    auto& s = pg.s;
    const auto avvii = s.lettura_valore().avvii();
    const QString copie = s.valore_oggi->sotto->text();
    s.hide();
    pg.p.sql("UPDATE snapshot SET nome = 'Rinominato' WHERE id = '5a000000-0000-4000-8000-000000000003'");
    pg.p.sql(
        "UPDATE possessi SET quantita = quantita + 10 WHERE id = (SELECT id FROM possessi"
        " WHERE deleted_at IS NULL ORDER BY id LIMIT 1)");
    emit pg.p.ctx().collezione_cambiata();
    QCoreApplication::processEvents();
    QCOMPARE(s.lettura_valore().avvii(), avvii);
    QVERIFY(!s.lista->item(0)->text().endsWith("Rinominato · 4 copie"));
    QCOMPARE(s.valore_oggi->sotto->text(), copie);
    s.show();
    s.on_show();
    Pagina::attendi(s);
    QVERIFY(s.lista->item(0)->text().endsWith("Rinominato · 4 copie"));
    QCOMPARE(s.valore_oggi->sotto->text(),
             QString::fromStdString(pg.p.sql("SELECT SUM(quantita) FROM possessi WHERE deleted_at IS NULL")) +
                 " copie in collezione");
    QVERIFY(s.valore_oggi->sotto->text() != copie);
    s.hide();
    s.show();
    s.on_show();
    QCOMPARE(s.lettura_valore().avvii(), avvii + 1);
  }
};

int main(int argc, char** argv) {
  // Dates are local calendar days and number texts must not follow the Italian locale.
  qputenv("TZ", "Europe/Rome");
  qputenv("LC_ALL", "it_IT.UTF-8");
  tzset();
  std::setlocale(LC_ALL, "");
  QApplication app(argc, argv);
  TestAndamento t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_andamento.moc"
