// The money and percentage texts against python3's own formatting on a generated table.
#include <QStringList>
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

#include "core/numeri.h"
#include "desktop/ui/formato.h"
#include "tests/support/supporto.h"

namespace {

// Checks the number texts in two ways: against fixed expected texts, and against the Python script
// held here as the reference. come_python sends the values of tabella to the script, one per line,
// and gets back one line per value in the same order, with the amount and the percentage split by
// a tab. In the script the detour through X swaps the separators, so 1,234.50 becomes 1.234,50.
// Other slots cover missing values, signed amounts, whole counts, tooltip escaping and reading an
// amount from a cell's text.
const char* RIFERIMENTO = R"PY(
import sys
def fmt_eur(v):
    if abs(v) < 0.005:
        v = 0.0
    return "€ " + f"{v:,.2f}".replace(",", "X").replace(".", ",").replace("X", ".")
def fmt_delta(v):
    a = "▲" if v > 0 else ("▼" if v < 0 else "")
    return f"{a} {abs(v):.1f} %".strip()
for riga in sys.stdin.read().split():
    v = float(riga)
    print(fmt_eur(v) + "\t" + fmt_delta(v))
)PY";

// Hand-picked edge values followed by 600 generated ones, two per round. The seed is fixed, so a
// failing value turns up again on the next run with the same standard library.
std::vector<double> tabella() {
  std::vector<double> v = {0.0,       -0.0,        0.125,         0.135,  2.675,   1.005,       0.005,   -0.005,
                           0.0049999, -0.004,      -0.0049999,    1234.5, -1234.5, 1234567.891, 999.995, 999.994999,
                           1000,      -1000.005,   0.015,         12.345, -3.25,   3.35,        0.05,    -0.05,
                           0.25,      1e9 + 0.125, 123456789.125, 99.5,   -99.95,  100.045,     0.45,    -0.15};
  std::mt19937_64 rng(20240611);
  // The loop turns each whole number n into (2n + 1) / 200. For n = 12 that is 25 / 200 = 0.125,
  // exact in binary and a true tie; n = 13 gives 0.135, which is stored slightly off the tie.
  std::uniform_int_distribution<long long> centesimi(-500000000, 500000000);
  std::uniform_real_distribution<double> reale(-20000, 20000);
  for (int i = 0; i < 300; ++i) {
    // Half-cent ties are where the rounding rules part.
    v.push_back((centesimi(rng) * 2 + 1) / 200.0);
    v.push_back(reale(rng));
  }
  return v;
}

}  // namespace

class TestFormato : public QObject {
  Q_OBJECT
 private slots:
  // Qt runs casi_noti once per row of this table. Amount and percentage use different separators:
  // 1234.5 reads 1.234,50 as an amount and 1234.5 as a percentage.
  void casi_noti_data() {
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("eur");
    QTest::addColumn<QString>("delta");
    QTest::newRow("migliaia") << 1234.5 << "€ 1.234,50"
                              << "▲ 1234.5 %";
    // Under half a cent the amount drops its sign and reads zero, while the arrow follows the raw
    // sign and still points down.
    QTest::newRow("quasi zero") << -0.004 << "€ 0,00"
                                << "▼ 0.0 %";
    QTest::newRow("milioni") << 1234567.891 << "€ 1.234.567,89"
                             << "▲ 1234567.9 %";
    QTest::newRow("negativo") << -1234.5 << "€ -1.234,50"
                              << "▼ 1234.5 %";
    // Ties go to the even digit: 0.125 is exact in binary and becomes 0,12, not 0,13.
    QTest::newRow("pari") << 0.125 << "€ 0,12"
                          << "▲ 0.1 %";
    QTest::newRow("delta") << 12.34 << "€ 12,34"
                           << "▲ 12.3 %";
    // 3.25 lies exactly between 3.2 and 3.3 and goes to the even 2. The arrow alone carries the
    // sign.
    QTest::newRow("delta pari") << -3.25 << "€ -3,25"
                                << "▼ 3.2 %";
    QTest::newRow("zero") << 0.0 << "€ 0,00"
                          << "0.0 %";
  }
  void casi_noti() {
    QFETCH(double, v);
    QFETCH(QString, eur);
    QFETCH(QString, delta);
    QCOMPARE(desktop::ui::fmt_eur(v), eur);
    QCOMPARE(desktop::ui::fmt_delta(v), delta);
  }

  // Counts and amounts that may be negative, as every page writes them.
  void conteggi_e_meno() {
    // This is the typographic minus, not the hyphen fmt_eur writes, and it stands before the euro
    // sign instead of after it.
    const QString meno = QStringLiteral("\u2212");
    const std::vector<std::pair<long long, QString>> conti = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {37403, "37.403"}, {1234567, "1.234.567"}, {-2984, meno + "2.984"}};
    for (const auto& [n, atteso] : conti) QCOMPARE(desktop::ui::fmt_intero(n), atteso);
    // The zero limit is strict: -0.004 becomes a plain zero without a minus, while -0.005 already
    // counts and gives one cent.
    const std::vector<std::pair<std::optional<double>, QString>> importi = {{-390420.66, meno + "€ 390.420,66"},
                                                                            {-0.004, "€ 0,00"},
                                                                            {-0.005, meno + "€ 0,01"},
                                                                            {12.5, "€ 12,50"},
                                                                            {std::nullopt, "—"}};
    for (const auto& [v, atteso] : importi) QCOMPARE(desktop::ui::fmt_eur_meno(v), atteso);
  }

  // The second argument of fmt_eur is the text for a missing amount: a dash by default, and it may
  // be empty. A missing percentage gives an empty text, but a non-finite one gives a dash.
  void nessun_valore() {
    QCOMPARE(desktop::ui::fmt_eur(std::nullopt), QString("—"));
    QCOMPARE(desktop::ui::fmt_eur(std::nullopt, ""), QString());
    QCOMPARE(desktop::ui::fmt_eur(std::nullopt, "n/d"), QString("n/d"));
    QCOMPARE(desktop::ui::fmt_delta(std::nullopt), QString());
    // A change with no base (0 to something) or a broken figure reads as a dash, like amounts.
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
      QCOMPARE(desktop::ui::fmt_eur(v), QString("—"));
      QCOMPARE(desktop::ui::fmt_delta(v), QString("—"));
    }
  }

  void come_python() {
    const auto valori = tabella();
    std::string ingresso;
    // The comparison holds only if this text makes Python read the very double that is formatted
    // on the C++ side.
    for (double v : valori) ingresso += core::numeri::testo(v) + "\n";
    const auto u = prova::python(RIFERIMENTO, ingresso);
    QCOMPARE(u.codice, 0);
    const QStringList righe = QString::fromUtf8(u.testo).split('\n', Qt::SkipEmptyParts);
    // Checked before the loop, because a short answer from the script would make the indexing
    // below run past the end of righe.
    QCOMPARE(righe.size(), int(valori.size()));
    for (std::size_t i = 0; i < valori.size(); ++i) {
      const QStringList atteso = righe[int(i)].split('\t');
      const QString caso = QString::fromStdString(core::numeri::testo(valori[i]));
      QVERIFY2(desktop::ui::fmt_eur(valori[i]) == atteso[0],
               qPrintable(caso + " -> " + desktop::ui::fmt_eur(valori[i])));
      QVERIFY2(desktop::ui::fmt_delta(valori[i]) == atteso[1],
               qPrintable(caso + " -> " + desktop::ui::fmt_delta(valori[i])));
    }
  }

  // Zero counts as positive here and takes the plus sign.
  void importo_segnato() {
    const QList<QPair<double, QString>> casi = {
        {12.0, "+€ 12,00"}, {0.0, "+€ 0,00"}, {-1.0, "\u2212€ 1,00"}, {-1234.5, "\u2212€ 1.234,50"}};
    for (const auto& [v, atteso] : casi) QCOMPARE(desktop::ui::fmt_eur_segnato(v), atteso);
  }

  // The escaped text is wrapped in qt tags so that Qt reads it as rich text and turns the entities
  // back into characters. Empty input stays empty, since Qt shows no tooltip for an empty string.
  void tooltip_testo_semplice() {
    QCOMPARE(desktop::ui::tooltip_sicuro("<b>Pikachu</b> & co"),
             QString("<qt>&lt;b&gt;Pikachu&lt;/b&gt; &amp; co</qt>"));
    QCOMPARE(desktop::ui::tooltip_sicuro(""), QString());
  }

  // A comma or a point may mark the decimals, and a euro sign or outer spaces are ignored. A text
  // with both separators is refused, and so are nan and inf, which a plain number parser may
  // accept.
  void importo_cella_data() {
    QTest::addColumn<QString>("testo");
    QTest::addColumn<bool>("letto");
    QTest::addColumn<double>("valore");
    QTest::newRow("virgola") << "12,5" << true << 12.5;
    QTest::newRow("euro davanti") << "€ 7" << true << 7.0;
    QTest::newRow("euro e punto") << " € 12.50 " << true << 12.5;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("vuoto") << "" << false << 0.0;
    QTest::newRow("migliaia") << "1.234,50" << false << 0.0;
    QTest::newRow("parole") << "abc" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "-inf" << false << 0.0;
  }

  void importo_cella() {
    QFETCH(QString, testo);
    QFETCH(bool, letto);
    QFETCH(double, valore);
    const auto v = desktop::ui::leggi_importo_cella(testo);
    QCOMPARE(v.has_value(), letto);
    // In refused rows the value column is only a filler, so it is compared just when a number was
    // expected.
    if (letto) QCOMPARE(*v, valore);
  }
};

// No widget or pixmap is made here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestFormato)
#include "test_ui_formato.moc"
