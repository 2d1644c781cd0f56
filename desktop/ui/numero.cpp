/*
 * Reads, writes and checks figures in the Italian form, such as "1.234,56", for two spin boxes.
 * leggi_numero gives the value of a text and motivo_numero the reason to refuse it; validation,
 * tooltip and error look all follow from that reason, so they agree. A refused text stays in the
 * field to be mended, and CampiValidi keeps a button disabled while a field in use holds one.
 */
#include "desktop/ui/numero.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/numeri.h"

namespace desktop::ui {

namespace {

// Gives true for empty text, so callers check for emptiness where it matters. Digits of other
// scripts, which QChar::isDigit would accept, are refused.
bool cifre(QStringView s) {
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// "1.234.567": a first group of one to three digits, then groups of exactly three.
bool migliaia_valide(QStringView s) {
  // "1.234" passes; "12.34" fails on its second group, "1234.567" on its first, and ".234" on the
  // empty group before the point.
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
  // The typographic minus (U+2212) counts too, as pasted figures may carry it. One sign is taken:
  // "--5" leaves "-5", which the digit check then refuses.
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
  // The affixes are trimmed as well, so they match even if the user deleted the space beside them:
  // with the prefix "€ ", the text "€5" gives "5".
  const QString p = prefisso.trimmed(), f = suffisso.trimmed();
  if (!p.isEmpty() && s.startsWith(p)) s.remove(0, p.size());
  if (!f.isEmpty() && s.endsWith(f)) s.chop(f.size());
  return s.trimmed();
}

}  // namespace

QString fmt_numero(double v, int decimali) { return QString::fromStdString(core::numeri::italiano(v, decimali)); }

// With two decimals allowed, "1.234,5" gives 1234.5, "1.5" gives 1.5 and "1.234" gives 1234. With
// none allowed, "1.5" is not a number.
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
    // A single point followed by one or two digits is taken as a decimal mark. Three digits make a
    // thousands group, even in a field that allows three decimals.
    intera = t.left(punto);
    frazione = t.mid(punto + 1);
  } else {
    intera = t;
  }
  // Surplus decimals are refused, not rounded: "1,234" has no value in a field with two.
  if (!cifre(frazione) || frazione.size() > decimali) return std::nullopt;
  // Refuses a lone comma. One side may be missing: ",5" is 0.5 and "5," is 5.
  if (intera.isEmpty() && frazione.isEmpty()) return std::nullopt;
  if (intera.contains(QLatin1Char('.')) ? !migliaia_valide(intera) : !cifre(intera)) return std::nullopt;
  intera.remove(QLatin1Char('.'));
  // Rewritten with a point for the decimals and no separators: "-1.234,5" becomes "-1234.5".
  const std::string canonico = (s.negativo ? "-" : "") + (intera.isEmpty() ? std::string("0") : intera.toStdString()) +
                               (frazione.isEmpty() ? std::string() : "." + frazione.toStdString());
  const auto v = core::numeri::leggi_numero(canonico);
  // A run of digits too long for a double must not come through as infinity.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

QString motivo_numero(const QString& testo, int decimali, double minimo, double massimo) {
  if (testo.trimmed().isEmpty()) {
    // An empty amount counts as zero, matching CampoNumero::valueFromText, so it is accepted where
    // the range includes zero. Without decimals a figure must be typed.
    if (decimali > 0 && minimo <= 0 && massimo >= 0) return {};
    return decimali > 0 ? QStringLiteral("scrivi un importo") : QStringLiteral("scrivi un numero");
  }
  const auto v = leggi_numero(testo, decimali);
  if (!v) return decimali > 0 ? QStringLiteral("non è un importo valido") : QStringLiteral("non è un numero intero");
  if (*v > massimo) return QStringLiteral("al massimo ") + fmt_numero(massimo, decimali);
  if (*v < minimo) return QStringLiteral("almeno ") + fmt_numero(minimo, decimali);
  return {};
}

namespace {

constexpr const char* ERRATO = "errato";

// The look and tooltip of a field whose text is, or is no longer, not valid.
void segna(QAbstractSpinBox* campo, const QString& motivo) {
  // Set before the early return, because the reason can change while the field stays wrong, say
  // from too large to not a number.
  campo->setToolTip(motivo);
  const bool errato = !motivo.isEmpty();
  // This runs at each change of the text, and polishing again is needed only when the state flips.
  if (campo->property(ERRATO).toBool() == errato) return;
  campo->setProperty(ERRATO, errato);
  // Style sheet rules that test a property are applied at polish time, so without these calls the
  // old look would remain.
  campo->style()->unpolish(campo);
  campo->style()->polish(campo);
  campo->update();
}

bool invio(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// Qt puts the last valid value back as the focus leaves: the user would see a figure they did not
// type, or believe the one they typed was taken. `base` is the spin box's own handling.
void esci_tenendo_il_testo(QLineEdit* edit, bool valido, const std::function<void()>& base) {
  // Taken before base() runs, since that call may rewrite the text.
  const QString t = edit->text();
  base();
  if (!valido && edit->text() != t) edit->setText(t);
}

}  // namespace

// --- CampoNumero ---

CampoNumero::CampoNumero(QWidget* parent) : QDoubleSpinBox(parent) {
  // Keeps what Qt itself does by locale in line with the Italian text of fmt_numero, whatever the
  // system language.
  setLocale(QLocale(QLocale::Italian, QLocale::Italy));
  // Follows the text and not the value, so the mark appears while the user types.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] { segna(this, motivo()); });
}

QString CampoNumero::nudo(const QString& testo) const { return togli_contorno(testo, prefix(), suffix()); }

QString CampoNumero::textFromValue(double v) const { return fmt_numero(v, decimals()); }

double CampoNumero::valueFromText(const QString& testo) const {
  // The special text stands for the minimum, as in Qt, and is tested first because it need not be
  // a number.
  if (!specialValueText().isEmpty() && testo == specialValueText()) return minimum();
  const QString t = nudo(testo);
  // Zero is moved into the range: a field from 5 to 10 reads empty text as 5.
  if (t.isEmpty()) return std::clamp(0.0, minimum(), maximum());
  // Text that cannot be read leaves the current value as it was.
  return leggi_numero(t, decimals()).value_or(value());
}

QString CampoNumero::motivo() const {
  const QString t = text();
  if (!specialValueText().isEmpty() && t == specialValueText()) return {};
  return motivo_numero(nudo(t), decimals(), minimum(), maximum());
}

// Anything may be typed or pasted: a text that is not a number stays to be mended, shown as such.
QValidator::State CampoNumero::validate(QString& testo, int&) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return QValidator::Acceptable;
  // Never Invalid, because Qt would then refuse the keystroke itself.
  return motivo_numero(nudo(testo), decimals(), minimum(), maximum()).isEmpty() ? QValidator::Acceptable
                                                                                : QValidator::Intermediate;
}

// Qt's own fix-up drops the thousands separators wherever they stand, which turns a mistyped
// "1.23,4" into 123,4: a text that is no number is left for the user to mend.
void CampoNumero::fixup(QString&) const {}

void CampoNumero::focusOutEvent(QFocusEvent* e) {
  // hasAcceptableInput() is evaluated before the call, and so judges the text as the user left it.
  esci_tenendo_il_testo(lineEdit(), hasAcceptableInput(), [&] { QDoubleSpinBox::focusOutEvent(e); });
}

// Return would put the last valid value back and press the window's main button with it.
void CampoNumero::keyPressEvent(QKeyEvent* e) {
  if (invio(e) && !hasAcceptableInput()) return e->accept();
  QDoubleSpinBox::keyPressEvent(e);
}

// --- CampoIntero ---

CampoIntero::CampoIntero(QWidget* parent) : QSpinBox(parent) {
  setLocale(QLocale(QLocale::Italian, QLocale::Italy));
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] { segna(this, motivo()); });
}

QString CampoIntero::nudo(const QString& testo) const { return togli_contorno(testo, prefix(), suffix()); }

QString CampoIntero::textFromValue(int v) const { return fmt_numero(v, 0); }

int CampoIntero::valueFromText(const QString& testo) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return minimum();
  const auto v = leggi_numero(nudo(testo), 0);
  // Checked before the cast, as converting a double outside the range of int is undefined
  // behaviour. The current value is kept instead.
  if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min()) return value();
  return static_cast<int>(*v);
}

QString CampoIntero::motivo() const {
  const QString t = text();
  if (!specialValueText().isEmpty() && t == specialValueText()) return {};
  return motivo_numero(nudo(t), 0, minimum(), maximum());
}

QValidator::State CampoIntero::validate(QString& testo, int&) const {
  if (!specialValueText().isEmpty() && testo == specialValueText()) return QValidator::Acceptable;
  return motivo_numero(nudo(testo), 0, minimum(), maximum()).isEmpty() ? QValidator::Acceptable
                                                                       : QValidator::Intermediate;
}

// Left empty for the same reason as in CampoNumero: Qt must not mend the text by itself.
void CampoIntero::fixup(QString&) const {}

void CampoIntero::focusOutEvent(QFocusEvent* e) {
  esci_tenendo_il_testo(lineEdit(), hasAcceptableInput(), [&] { QSpinBox::focusOutEvent(e); });
}

void CampoIntero::keyPressEvent(QKeyEvent* e) {
  if (invio(e) && !hasAcceptableInput()) return e->accept();
  QSpinBox::keyPressEvent(e);
}

// lineEdit() is protected in QAbstractSpinBox, so code outside the fields reaches the editor as a
// child object.
QLineEdit* testo_del_campo(QAbstractSpinBox* campo) { return campo->findChild<QLineEdit*>(); }

// --- CampiValidi ---

CampiValidi::CampiValidi(QPushButton* bottone, QWidget* finestra, std::function<bool()> anche)
    : QObject(bottone), bottone_(bottone), finestra_(finestra), anche_(std::move(anche)) {
  // The fields are gathered once, so this object must be made after them; one added to the window
  // later is not watched.
  for (auto* s : finestra->findChildren<QAbstractSpinBox*>()) {
    if (!dynamic_cast<CampoNumero*>(s) && !dynamic_cast<CampoIntero*>(s)) continue;
    campi_.emplace_back(s);
    connect(testo_del_campo(s), &QLineEdit::textChanged, this, [this] { aggiorna(); });
    s->installEventFilter(this);
  }
  // Sets the button for the texts already present, before any signal arrives.
  aggiorna();
}

// A hidden or disabled field does not count, as the user could not mend it. isVisibleTo asks
// whether the field would show along with the window, so the answer also holds before the window
// opens, when isVisible() is still false.
bool CampiValidi::validi() const {
  for (const auto& c : campi_)
    if (c && c->isVisibleTo(finestra_) && c->isEnabled() && !c->hasAcceptableInput()) return false;
  return true;
}

// anche_ is an optional further condition, asked only once the fields are valid. A change in what
// it depends on is not noticed here.
void CampiValidi::aggiorna() { bottone_->setEnabled(validi() && (!anche_ || anche_())); }

bool CampiValidi::eventFilter(QObject*, QEvent* e) {
  // These events change which fields count without any change of text.
  if (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::EnabledChange) aggiorna();
  // The event is only observed; the field still handles it.
  return false;
}

CampoNumero* spin_numero(double minimo, double massimo, int decimali, const QString& prefisso, QWidget* parent) {
  auto* s = new CampoNumero(parent);
  // Decimals come before the range, since Qt rounds the bounds to the decimals in force: at the
  // default two, a minimum of 0.001 would become 0.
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
