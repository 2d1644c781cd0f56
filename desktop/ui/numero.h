#pragma once
// Numbers as the user types and reads them, "1.234,56", whatever the system's locale: a
// collector's computer may be set to English, where Qt's own fields read "12,50" as 1250.
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QValidator>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace desktop::ui {

// "1.234,56": "." between thousands, "," before the decimals, rounded half-to-even on the
// binary value as every figure of the program.
QString fmt_numero(double v, int decimali = 2);

// A typed number read the Italian way: "1.234,56" is 1234.56, "12,50" is 12.5. A lone "." followed
// by fewer than three digits ("12.50") cannot be a thousands separator and is read as the decimal
// point. None for anything else, or more decimals than `decimali`.
std::optional<double> leggi_numero(const QString& testo, int decimali = 2);

// Why a text typed into a field from `minimo` to `massimo` is not a number the field can take
// ("non è un importo valido", "al massimo 99.999,00"); empty when it is one. An amount field
// (`decimali` above 0) left empty reads as 0 where 0 is in its range: an emptied price is none.
QString motivo_numero(const QString& testo, int decimali, double minimo, double massimo);

// The kit's number fields: they show and read numbers as above, and callers use them as the spin
// boxes they are (value, range, prefix, special value text). A text that is not a valid number is
// kept as typed, never mended nor replaced by the previous value when the focus leaves: the field
// shows it in the error colour with its reason as tooltip (motivo), and its value stays the last
// valid one, which a window must not store (CampiValidi keeps its main button off meanwhile).
class CampoNumero : public QDoubleSpinBox {
 public:
  explicit CampoNumero(QWidget* parent = nullptr);
  QString textFromValue(double v) const override;
  double valueFromText(const QString& testo) const override;
  QValidator::State validate(QString& testo, int& pos) const override;
  void fixup(QString& testo) const override;
  QString motivo() const;

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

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
  QString motivo() const;

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QString nudo(const QString& testo) const;
};

// The line edit of a field: its textChanged tells every keystroke, among them the texts that are
// not valid, which the spin box's own signals never tell (they tell the values the field takes,
// the program's setValue included, which the line edit does not).
QLineEdit* testo_del_campo(QAbstractSpinBox* campo);

// Keeps `bottone` off while a kit number field of `finestra` that the user can see and edit holds
// a text that is not valid, and while `anche` (when given) is false. Made once the window's fields
// exist; aggiorna() after what `anche` reads has changed.
class CampiValidi : public QObject {
 public:
  CampiValidi(QPushButton* bottone, QWidget* finestra, std::function<bool()> anche = {});
  bool validi() const;
  void aggiorna();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QPushButton* bottone_;
  QWidget* finestra_;
  std::function<bool()> anche_;
  std::vector<QPointer<QAbstractSpinBox>> campi_;
};

CampoNumero* spin_numero(double minimo, double massimo, int decimali = 2, const QString& prefisso = {},
                         QWidget* parent = nullptr);
CampoIntero* spin_intero(int minimo, int massimo, QWidget* parent = nullptr);

}  // namespace desktop::ui
