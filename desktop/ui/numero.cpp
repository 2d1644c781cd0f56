#include "desktop/ui/numero.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/numeri.h"

namespace desktop::ui {

namespace {

bool cifre(QStringView s) {
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// "1.234.567": a first group of one to three digits, then groups of exactly three.
bool migliaia_valide(QStringView s) {
  const auto gruppi = s.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < gruppi.size(); ++i) {
    const auto g = gruppi[i];
    if (!cifre(g) || g.isEmpty() || (i == 0 ? g.size() > 3 : g.size() != 3)) return false;
  }
  return true;
}

struct Segno {
  bool negativo = false;
  QString resto;
};

Segno togli_segno(const QString& testo) {
  Segno s{false, testo.trimmed()};
  if (!s.resto.isEmpty() && (s.resto[0] == QLatin1Char('-') || s.resto[0] == QChar(0x2212))) {
    s.negativo = true;
    s.resto.remove(0, 1);
  } else if (!s.resto.isEmpty() && s.resto[0] == QLatin1Char('+')) {
    s.resto.remove(0, 1);
  }
  return s;
}

QString togli_contorno(QString s, const QString& prefisso, const QString& suffisso) {
  s = s.trimmed();
  const QString p = prefisso.trimmed(), f = suffisso.trimmed();
  if (!p.isEmpty() && s.startsWith(p)) s.remove(0, p.size());
  if (!f.isEmpty() && s.endsWith(f)) s.chop(f.size());
  return s.trimmed();
}

}  // namespace

QString fmt_numero(double v, int decimali) {
  std::string t = core::numeri::fisso(v, decimali);
  std::string segno;
  if (!t.empty() && t[0] == '-') {
    segno = "-";
    t.erase(0, 1);
  }
  const auto punto = t.find('.');
  const std::string intera = t.substr(0, punto);
  // A value that rounds to zero shows no sign.
  if (t.find_first_not_of("0.") == std::string::npos) segno.clear();
  std::string out = segno;
  for (std::size_t i = 0; i < intera.size(); ++i) {
    if (i > 0 && (intera.size() - i) % 3 == 0) out += '.';
    out += intera[i];
  }
  if (punto != std::string::npos) out += "," + t.substr(punto + 1);
  return QString::fromStdString(out);
}

std::optional<double> leggi_numero(const QString& testo, int decimali) {
  const Segno s = togli_segno(testo);
  const QString& t = s.resto;
  if (t.isEmpty() || t.count(QLatin1Char(',')) > 1) return std::nullopt;
  QString intera, frazione;
  if (const auto virgola = t.indexOf(QLatin1Char(',')); virgola >= 0) {
    intera = t.left(virgola);
    frazione = t.mid(virgola + 1);
  } else if (const auto punto = t.indexOf(QLatin1Char('.')); punto >= 0 && t.count(QLatin1Char('.')) == 1 &&
                                                             t.size() - punto - 1 >= 1 &&
                                                             t.size() - punto - 1 <= std::min(decimali, 2)) {
    intera = t.left(punto);
    frazione = t.mid(punto + 1);
  } else {
    intera = t;
  }
  if (!cifre(frazione) || frazione.size() > decimali) return std::nullopt;
  if (intera.isEmpty() && frazione.isEmpty()) return std::nullopt;
  if (intera.contains(QLatin1Char('.')) ? !migliaia_valide(intera) : !cifre(intera)) return std::nullopt;
  intera.remove(QLatin1Char('.'));
  const std::string canonico = (s.negativo ? "-" : "") + (intera.isEmpty() ? std::string("0") : intera.toStdString()) +
                               (frazione.isEmpty() ? std::string() : "." + frazione.toStdString());
  const auto v = core::numeri::leggi_numero(canonico);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

QValidator::State stato_numero(const QString& testo, int decimali, double minimo, double massimo) {
  const Segno s = togli_segno(testo);
  const QString& t = s.resto;
  if (s.negativo && minimo >= 0) return QValidator::Invalid;
  for (QChar c : t)
    if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char(',')) return QValidator::Invalid;
  if (t.isEmpty()) return QValidator::Intermediate;
  const auto virgola = t.indexOf(QLatin1Char(','));
  if (virgola >= 0) {
    const QString frazione = t.mid(virgola + 1);
    if (decimali == 0 || !cifre(frazione) || frazione.size() > decimali) return QValidator::Invalid;
  }
  if (t.startsWith(QLatin1Char('.')) || t.contains(QStringLiteral(".."))) return QValidator::Invalid;
  const auto v = leggi_numero(testo, decimali);
  if (!v) return QValidator::Intermediate;
  // More digits only take a number further from zero.
  if (*v > massimo) return *v >= 0 ? QValidator::Invalid : QValidator::Intermediate;
  if (*v < minimo) return *v < 0 ? QValidator::Invalid : QValidator::Intermediate;
  return QValidator::Acceptable;
}

// --- CampoNumero ---

CampoNumero::CampoNumero(QWidget* parent) : QDoubleSpinBox(parent) {
  setLocale(QLocale(QLocale::Italian, QLocale::Italy));
}

QString CampoNumero::nudo(const QString& testo) const { return togli_contorno(testo, prefix(), suffix()); }

QString CampoNumero::textFromValue(double v) const { return fmt_numero(v, decimals()); }

double CampoNumero::valueFromText(const QString& testo) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return minimum();
  return leggi_numero(nudo(testo), decimals()).value_or(value());
}

QValidator::State CampoNumero::validate(QString& testo, int&) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return QValidator::Acceptable;
  return stato_numero(nudo(testo), decimals(), minimum(), maximum());
}

// Qt's own fix-up drops the thousands separators wherever they stand, which turns a mistyped
// "1.23,4" into 123,4: a text that is no number is left for the user to mend.
void CampoNumero::fixup(QString&) const {}

// --- CampoIntero ---

CampoIntero::CampoIntero(QWidget* parent) : QSpinBox(parent) { setLocale(QLocale(QLocale::Italian, QLocale::Italy)); }

QString CampoIntero::nudo(const QString& testo) const { return togli_contorno(testo, prefix(), suffix()); }

QString CampoIntero::textFromValue(int v) const { return fmt_numero(v, 0); }

int CampoIntero::valueFromText(const QString& testo) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return minimum();
  const auto v = leggi_numero(nudo(testo), 0);
  if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min()) return value();
  return static_cast<int>(*v);
}

QValidator::State CampoIntero::validate(QString& testo, int&) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return QValidator::Acceptable;
  return stato_numero(nudo(testo), 0, minimum(), maximum());
}

void CampoIntero::fixup(QString&) const {}

CampoNumero* spin_numero(double minimo, double massimo, int decimali, const QString& prefisso, QWidget* parent) {
  auto* s = new CampoNumero(parent);
  s->setDecimals(decimali);
  s->setRange(minimo, massimo);
  s->setPrefix(prefisso);
  return s;
}

CampoIntero* spin_intero(int minimo, int massimo, QWidget* parent) {
  auto* s = new CampoIntero(parent);
  s->setRange(minimo, massimo);
  return s;
}

}  // namespace desktop::ui
