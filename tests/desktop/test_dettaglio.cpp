// The change label of the detail's price chart.
#include <QtTest>

#include "desktop/dialogs/dettaglio.h"

class TestDettaglio : public QObject {
  Q_OBJECT
 private slots:
  void variazione_data() {
    QTest::addColumn<double>("primo");
    QTest::addColumn<double>("ultimo");
    QTest::addColumn<QString>("atteso");
    QTest::addColumn<bool>("su");
    QTest::newRow("discesa") << 2.0 << 1.5 << QString("−€ 0,50 (-25 %) dal 01/02/2025, 2 rilevazioni") << false;
    QTest::newRow("salita") << 1.0 << 1.5 << QString("+€ 0,50 (+50 %) dal 01/02/2025, 2 rilevazioni") << true;
    QTest::newRow("da zero") << 0.0 << 1.0 << QString("+€ 1,00 (+0 %) dal 01/02/2025, 2 rilevazioni") << true;
    QTest::newRow("ferma") << 3.0 << 3.0 << QString("+€ 0,00 (+0 %) dal 01/02/2025, 2 rilevazioni") << true;
  }
  void variazione() {
    QFETCH(double, primo);
    QFETCH(double, ultimo);
    QFETCH(QString, atteso);
    QFETCH(bool, su);
    const auto [testo, rialzo] = desktop::dialogs::testo_variazione({{"2025-02-01", primo}, {"2025-02-09", ultimo}});
    QCOMPARE(testo, atteso);
    QCOMPARE(rialzo, su);
  }
};

QTEST_GUILESS_MAIN(TestDettaglio)
#include "test_dettaglio.moc"
