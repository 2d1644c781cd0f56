#pragma once
// Numbers as the user types and reads them, "1.234,56", whatever the system's locale: a
// collector's computer may be set to English, where Qt's own fields read "12,50" as 1250.
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <QValidator>
#include <optional>

namespace desktop::ui {

// "1.234,56": "." between thousands, "," before the decimals, rounded half-to-even on the
// binary value as every figure of the program.
QString fmt_numero(double v, int decimali = 2);

// A typed number read the Italian way: "1.234,56" is 1234.56, "12,50" is 12.5. A lone "." followed
// by fewer than three digits ("12.50") cannot be a thousands separator and is read as the decimal
// point. None for anything else, or more decimals than `decimali`.
std::optional<double> leggi_numero(const QString& testo, int decimali = 2);

// The state of a text being typed into a field from `minimo` to `massimo`: Intermediate while it
// can still become such a number.
QValidator::State stato_numero(const QString& testo, int decimali, double minimo, double massimo);

// The kit's number field: it shows and reads numbers as above. Callers use it as the spin box it
// is (value, range, prefix, special value text).
class CampoNumero : public QDoubleSpinBox {
 public:
  explicit CampoNumero(QWidget* parent = nullptr);
  QString textFromValue(double v) const override;
  double valueFromText(const QString& testo) const override;
  QValidator::State validate(QString& testo, int& pos) const override;
  void fixup(QString& testo) const override;

 private:
  QString nudo(const QString& testo) const;
};

class CampoIntero : public QSpinBox {
 public:
  explicit CampoIntero(QWidget* parent = nullptr);
  QString textFromValue(int v) const override;
  int valueFromText(const QString& testo) const override;
  QValidator::State validate(QString& testo, int& pos) const override;
  void fixup(QString& testo) const override;

 private:
  QString nudo(const QString& testo) const;
};

CampoNumero* spin_numero(double minimo, double massimo, int decimali = 2, const QString& prefisso = {},
                         QWidget* parent = nullptr);
CampoIntero* spin_intero(int minimo, int massimo, QWidget* parent = nullptr);

}  // namespace desktop::ui
