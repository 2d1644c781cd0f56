// The lazy forms of the kit's grids: cells and blocks made only near the viewport, placed by
// the same column rule as the made-up-front grid, and the two forms of FlowGrid one after the
// other.
#include <QGridLayout>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

#include "desktop/ui/griglia.h"

using namespace desktop::ui;

namespace {

// A plain block of a fixed height.
QWidget* blocco(int altezza) {
  auto* w = new QWidget;
  w->setFixedHeight(altezza);
  return w;
}

}  // namespace

class TestGrigliaPigra : public QObject {
  Q_OBJECT
 private slots:
  void celle_fatte_solo_vicino_alla_vista() {
    FlowGrid g;
    g.resize(700, 500);
    g.show();
    QTRY_VERIFY(g.viewport()->width() > 0);
    int fatte = 0;
    g.set_celle(1000, [&](int i) {
      ++fatte;
      return new Tile(i);
    });
    const int colonne = g.colonne_per(g.viewport()->width());
    QCOMPARE(g.colonne(), colonne);
    QCOMPARE(g.celle(), 1000);
    QVERIFY2(fatte < 40, qPrintable(QString::number(fatte)));
    QCOMPARE(int(g.fatte().size()), fatte);
    // The same places as the grid of made widgets: row i / columns, column i % columns.
    QWidget* a = g.cella(0);
    QWidget* b = g.cella(colonne);
    QWidget* c = g.cella(1);
    QVERIFY(a && b && c);
    QCOMPARE(b->x(), a->x());
    QCOMPARE(b->y() - a->y(), a->height() + 16);
    QCOMPARE(c->x() - a->x(), a->width() + 16);
    QCOMPARE(a->pos(), QPoint(2, 2));
    // The content is as tall as every row, made or not.
    const int righe = (1000 + colonne - 1) / colonne;
    QCOMPARE(g.widget()->minimumHeight(), 4 + righe * (a->height() + 16) - 16);
    QVERIFY(!g.cella(999));
    g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum());
    QVERIFY(g.cella(999));
    QCOMPARE(static_cast<Tile*>(g.cella(999))->payload().toInt(), 999);
    QVERIFY(fatte < 100);
    // Wider: more columns, the made cells move to their new places.
    g.resize(8 + 186 * 6 + 40, 500);
    QTRY_COMPARE(g.colonne(), g.colonne_per(g.viewport()->width()));
    QVERIFY(g.colonne() > colonne);
    QWidget* d = g.cella(g.colonne());
    g.mostra_cella(g.colonne());
    d = g.cella(g.colonne());
    QVERIFY(d);
    QCOMPARE(d->x(), 2);
  }

  void una_cella_piu_alta_alza_ogni_riga() {
    FlowGrid g;
    g.resize(700, 500);
    g.show();
    g.set_celle(20, [](int i) {
      auto* w = new QWidget;
      w->setFixedSize(170, i == 4 ? 300 : 200);
      return w;
    });
    QCOMPARE(g.cella(0)->height(), 200);
    const int colonne = g.colonne();
    QCOMPARE(g.cella(colonne)->y(), 2 + 300 + 16);
  }

  void dalla_forma_pigra_alla_griglia_e_ritorno() {
    FlowGrid g;
    g.resize(700, 500);
    g.show();
    g.set_celle(50, [](int i) { return new Tile(i); });
    QPointer<QWidget> vecchia(g.cella(0));
    std::vector<QWidget*> w;
    for (int i = 0; i < 5; ++i) w.push_back(new Tile(i));
    g.set_items(w);
    QTRY_VERIFY(vecchia.isNull());
    QCOMPARE(g.celle(), 0);
    QVERIFY(g.fatte().empty());
    auto* layout = qobject_cast<QGridLayout*>(g.widget()->layout());
    QVERIFY(layout);
    QVERIFY(layout->indexOf(w[4]) >= 0);
    QPointer<QWidget> fatta(w[0]);
    g.set_celle(3, [](int i) { return new Tile(i); });
    QTRY_VERIFY(fatta.isNull());
    QVERIFY(g.items().empty());
    QCOMPARE(int(g.fatte().size()), 3);
    g.clear();
    QCOMPARE(g.celle(), 0);
    g.set_celle(0, [](int i) { return new Tile(i); });
    QVERIFY(g.fatte().empty());
  }

  void colonna_di_blocchi() {
    ColonnaPigra c(10, QMargins(2, 2, 6, 2));
    c.resize(600, 400);
    c.show();
    QTRY_VERIFY(c.viewport()->height() > 0);
    int fatti = 0;
    // Estimated 100 high; the odd ones turn out 150.
    c.set_blocchi(
        300,
        [&](int i) {
          ++fatti;
          return blocco(i % 2 ? 150 : 100);
        },
        [](int, int) { return 100; });
    QVERIFY2(fatti > 0 && fatti < 20, qPrintable(QString("%1 %2").arg(fatti).arg(c.viewport()->height())));
    QCOMPARE(c.cima(0), 2);
    QCOMPARE(c.cima(1), 2 + 100 + 10);
    QCOMPARE(c.cima(2), 2 + 100 + 10 + 150 + 10);
    QCOMPARE(c.blocco(1)->geometry(), QRect(2, c.cima(1), c.viewport()->width() - 8, 150));
    QVERIFY(!c.blocco(299));
    c.mostra_blocco(299);
    QVERIFY(c.blocco(299));
    QVERIFY(fatti < 40);
    QCOMPARE(c.widget()->minimumHeight(), c.cima(299) + 150 + 2);
    QPointer<QWidget> vecchio(c.blocco(0));
    c.set_blocchi(1, [](int) { return blocco(30); }, {});
    QTRY_VERIFY(vecchio.isNull());
    QCOMPARE(c.blocchi(), 1);
    QVERIFY(c.blocco(0));
  }
};

QTEST_MAIN(TestGrigliaPigra)
#include "test_ui_griglia_pigra.moc"
