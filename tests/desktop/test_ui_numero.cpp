// The kit's number field: what a typed text reads as, why a text is not one the field takes, how
// a value is shown, and the real widgets typed into under an English, a C and an Italian default
// locale.
#include <QLineEdit>
#include <QLocale>
#include <QtTest>

#include "desktop/ui/componenti.h"
#include "desktop/ui/numero.h"

using desktop::ui::CampoIntero;
using desktop::ui::CampoNumero;

// Three tables drive the free functions that read a text, explain a refusal and format a value,
// and a last test types into the real fields. Qt Test runs a slot once for each row that its _data
// slot adds, so a new case is one more row. The tables build no widget; campi_digitati does, and
// repeats its checks under three default locales. That default is state shared by the whole
// process, which is why it goes back to the system locale at the end.
class TestNumero : public QObject {
  Q_OBJECT
 private slots:
  void lettura_data() {
    QTest::addColumn<QString>("testo");
    QTest::addColumn<int>("decimali");
    QTest::addColumn<QVariant>("atteso");  // invalid: not a number
    QTest::newRow("virgola decimale") << "12,50" << 2 << QVariant(12.5);
    QTest::newRow("migliaia e decimali") << "1.234,56" << 2 << QVariant(1234.56);
    QTest::newRow("milioni") << "1.234.567,8" << 2 << QVariant(1234567.8);
    // A dot followed by exactly three digits groups thousands, even where two decimals are
    // allowed. In "12.50" only two digits follow the dot, so there it is the decimal separator and
    // the result is 12.5.
    QTest::newRow("migliaia senza decimali") << "1.234" << 2 << QVariant(1234.0);
    QTest::newRow("punto che non separa migliaia") << "12.50" << 2 << QVariant(12.5);
    QTest::newRow("un decimale col punto") << "7.2" << 2 << QVariant(7.2);
    QTest::newRow("intero") << "  42 " << 2 << QVariant(42.0);
    QTest::newRow("negativo") << "-3,25" << 2 << QVariant(-3.25);
    // U+2212 is the typographic minus sign, which has to read the same as the keyboard hyphen.
    QTest::newRow("meno tipografico") << "\u22123,25" << 2 << QVariant(-3.25);
    QTest::newRow("solo decimali") << ",5" << 2 << QVariant(0.5);
    QTest::newRow("virgola finale") << "12," << 2 << QVariant(12.0);
    // The comma is the decimal separator, so this text has three decimals where two are allowed.
    // It is refused, neither rounded to 1.23 nor taken as 1234.
    QTest::newRow("troppi decimali") << "1,234" << 2 << QVariant();
    QTest::newRow("migliaia storte") << "1.23,4" << 2 << QVariant();
    QTest::newRow("due virgole") << "1,2,3" << 2 << QVariant();
    // Allowing three decimals does not change the rule for the dot: the result is 1234, not 1.234.
    QTest::newRow("punto e tre cifre con tre decimali") << "1.234" << 3 << QVariant(1234.0);
    QTest::newRow("decimali in un intero") << "2,5" << 0 << QVariant();
    // With no decimals allowed a dot can only group thousands, so "2.5" is refused while "1.000"
    // gives 1000.
    QTest::newRow("punto in un intero") << "2.5" << 0 << QVariant();
    QTest::newRow("migliaia in un intero") << "1.000" << 0 << QVariant(1000.0);
    QTest::newRow("parola") << "dodici" << 2 << QVariant();
    QTest::newRow("vuoto") << "" << 2 << QVariant();
    QTest::newRow("esponente") << "1e3" << 2 << QVariant();
    QTest::newRow("infinito") << "inf" << 2 << QVariant();
  }

  void lettura() {
    QFETCH(QString, testo);
    QFETCH(int, decimali);
    QFETCH(QVariant, atteso);
    const auto v = desktop::ui::leggi_numero(testo, decimali);
    // Whether the text was read at all is compared first, because a refused text has no value to
    // look at. The value check on doubles is Qt's fuzzy one.
    QCOMPARE(v.has_value(), atteso.isValid());
    if (v) QCOMPARE(*v, atteso.toDouble());
  }

  // Why a text is not a number the field takes; empty when it is one.
  void motivo_data() {
    QTest::addColumn<QString>("testo");
    QTest::addColumn<int>("decimali");
    QTest::addColumn<double>("minimo");
    QTest::addColumn<double>("massimo");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("importo") << "1.234,56" << 2 << 0.0 << 99999.0 << "";
    QTest::newRow("a metà delle migliaia") << "1.23" << 2 << 0.0 << 99999.0 << "";  // 1,23 until the next digit
    QTest::newRow("virgola finale") << "12," << 2 << 0.0 << 99999.0 << "";
    // An empty text gives no reason here because zero lies within 0 to 99999. With a minimum of 1
    // the same text gets "scrivi un importo" further down.
    QTest::newRow("importo vuoto") << "" << 2 << 0.0 << 99999.0 << "";
    QTest::newRow("terzo decimale") << "12,505" << 2 << 0.0 << 99999.0 << "non è un importo valido";
    QTest::newRow("migliaia all'inglese") << "1,234.56" << 2 << 0.0 << 99999.0 << "non è un importo valido";
    QTest::newRow("lettere") << "12a" << 2 << 0.0 << 99999.0 << "non è un importo valido";
    QTest::newRow("migliaia storte") << "1.23,4" << 2 << 0.0 << 99999.0 << "non è un importo valido";
    QTest::newRow("due punti di fila") << "1..2" << 2 << 0.0 << 99999.0 << "non è un importo valido";
    // The limit in the message is written with the field's own decimals: 99999 with two gives
    // "99.999,00", while a minimum of 1 with none gives "1".
    QTest::newRow("oltre il massimo") << "100000" << 2 << 0.0 << 99999.0 << "al massimo 99.999,00";
    // "-1" is a well-formed number, so the reason given is the range and not the form.
    QTest::newRow("segno dove non serve") << "-1" << 2 << 0.0 << 99999.0 << "almeno 0,00";
    // Negative values are in range here, yet a sign with no digit is still not an amount.
    QTest::newRow("segno da solo") << "-" << 2 << -100.0 << 100.0 << "non è un importo valido";
    QTest::newRow("vuoto dove lo zero non c'è") << "" << 2 << 1.0 << 100.0 << "scrivi un importo";
    // The wording follows the decimals: with none the messages speak of a "numero", otherwise of
    // an "importo".
    QTest::newRow("intero con decimali") << "2,5" << 0 << 1.0 << 999.0 << "non è un numero intero";
    QTest::newRow("intero vuoto") << "" << 0 << 1.0 << 999.0 << "scrivi un numero";
    QTest::newRow("sotto un minimo positivo") << "0" << 0 << 1.0 << 999.0 << "almeno 1";
    QTest::newRow("intero con migliaia") << "1.000" << 0 << 1.0 << 5000.0 << "";
  }

  void motivo() {
    QFETCH(QString, testo);
    QFETCH(int, decimali);
    QFETCH(double, minimo);
    QFETCH(double, massimo);
    QFETCH(QString, atteso);
    QCOMPARE(desktop::ui::motivo_numero(testo, decimali, minimo, massimo), atteso);
  }

  void mostrato_data() {
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("decimali");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("due decimali") << 7.2 << 2 << "7,20";
    QTest::newRow("migliaia") << 1234.56 << 2 << "1.234,56";
    QTest::newRow("milioni negativi") << -1234567.5 << 2 << "-1.234.567,50";
    // The double nearest to 2.675 lies slightly below it, so two decimals give 2,67 and not 2,68.
    QTest::newRow("pari sul binario") << 2.675 << 2 << "2,67";
    // The value rounds to zero, and the minus sign has to go with it: "-0,00" would be wrong.
    QTest::newRow("zero negativo") << -0.001 << 2 << "0,00";
    QTest::newRow("intero") << 1234.0 << 0 << "1.234";
    QTest::newRow("centinaia") << 999.0 << 0 << "999";
  }

  void mostrato() {
    QFETCH(double, v);
    QFETCH(int, decimali);
    QFETCH(QString, atteso);
    QCOMPARE(desktop::ui::fmt_numero(v, decimali), atteso);
  }

  // The widgets typed into, under whatever locale Qt would otherwise use.
  void campi_digitati() {
    for (const QLocale& l :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(), QLocale(QLocale::Italian, QLocale::Italy)}) {
      // The default is set before the fields are built, so each pass constructs them under the
      // locale being tried.
      QLocale::setDefault(l);
      const QString dove = l.name();
      // The field has no parent widget to delete it, so the pointer owns it and each pass starts
      // with a new one.
      std::unique_ptr<QDoubleSpinBox> euro(desktop::ui::spin_euro(0, 99999));
      euro->setValue(1234.56);
      QCOMPARE(euro->text(), QString("€ 1.234,56"));
      euro->setValue(7.2);
      QCOMPARE(euro->text(), QString("€ 7,20"));
      for (const auto& [testo, valore] : {std::pair<QString, double>{"12,50", 12.5}, {"1.234,56", 1234.56}}) {
        // Selecting everything makes the first key replace the old number instead of adding to it.
        euro->selectAll();
        QTest::keyClicks(euro.get(), testo);
        QVERIFY2(euro->hasAcceptableInput(), qPrintable(dove + " " + testo));
        // Nothing presses Enter or moves the focus, so the value has to be up to date from the
        // typing alone.
        QCOMPARE(euro->value(), valore);
      }
      // Qt shows the special text when the value equals the minimum, which is 0 for this field.
      euro->setSpecialValueText("—");
      euro->setValue(0);
      QCOMPARE(euro->text(), QString("—"));
      // Reading the shown text again must keep the value at 0, although a dash is not a number.
      euro->interpretText();
      QCOMPARE(euro->value(), 0.0);

      std::unique_ptr<CampoIntero> intero(desktop::ui::spin_intero(1, 5000));
      intero->setValue(1234);
      QCOMPARE(intero->text(), QString("1.234"));
      intero->selectAll();
      QTest::keyClicks(intero.get(), "2.000");
      QCOMPARE(intero->value(), 2000);
      // A key the field cannot take stays, shown as not valid: the digits after it never join the number.
      intero->selectAll();
      QTest::keyClicks(intero.get(), "12,5");
      QCOMPARE(intero->text(), QString("12,5"));
      QVERIFY(!intero->hasAcceptableInput());
      // The value stays at 12, the last reading the field took, while the text on show is refused.
      QCOMPARE(intero->value(), 12);
      QCOMPARE(intero->property("errato").toBool(), true);
      QCOMPARE(intero->toolTip(), QString("non è un numero intero"));
      // Two deletions lead from "12,5" through "12," to "12". The text is valid again, so the
      // error mark and its tooltip must both clear.
      QTest::keyClick(intero.get(), Qt::Key_Backspace);
      QTest::keyClick(intero.get(), Qt::Key_Backspace);
      QCOMPARE(intero->value(), 12);
      QCOMPARE(intero->property("errato").toBool(), false);
      QCOMPARE(intero->toolTip(), QString());
    }
    QLocale::setDefault(QLocale::system());
  }
};

// The fields are widgets and need the application object that this macro creates.
QTEST_MAIN(TestNumero)
#include "test_ui_numero.moc"
