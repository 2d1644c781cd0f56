/*
 * Builds the styled widgets that pages and dialogs are put together from. The widget factories can
 * set an object name, by which the style sheet picks the look; changing that name later goes
 * through imposta_nome, which polishes the widget again. The factory for buttons also attaches
 * event filters for the icon's colour and the Return key, and both bars get their buttons from it.
 * The eliding label and the combo keep their full text and shorten it only when painting, so a
 * resize needs no new text.
 */
#include "desktop/ui/componenti.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "desktop/ui/formato.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/testata.h"

namespace desktop::ui {

// Style sheet rules are matched to a widget when it is polished, so one already polished would
// keep the look of its old name without this round.
void ripolisci(QWidget* w) {
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

void minimo_dal_layout(QWidget* finestra) {
  // The larger of the two is taken side by side: a minimum of 400×600 with a layout needing
  // 520×300 becomes 520×600.
  if (QLayout* l = finestra->layout()) finestra->setMinimumSize(finestra->minimumSize().expandedTo(l->minimumSize()));
}

void imposta_nome(QWidget* w, const QString& nome) {
  // StatCard::set comes here on each call, mostly with the name unchanged, and polishing again
  // would be wasted work.
  if (w->objectName() == nome) return;
  w->setObjectName(nome);
  ripolisci(w);
}

QLabel* label(const QString& text, const QString& nome, const OpzioniLabel& o) {
  auto* l = new QLabel;
  // Set before the text, so that text holding markup is not taken for rich text.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  if (!nome.isEmpty()) l->setObjectName(nome);
  l->setWordWrap(o.wrap);
  if (o.align) l->setAlignment(*o.align);
  return l;
}

namespace {

// Repaints a button's icon in the button's text colour whenever the style sheet gives it a new
// palette (a theme change, a new object name).
class IconaColoreTesto : public QObject {
 public:
  IconaColoreTesto(QPushButton* b, QString nome) : QObject(b), b_(b), nome_(std::move(nome)) { aggiorna(); }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == b_ && e->type() == QEvent::PaletteChange) aggiorna();
    // Not consumed: the button must still handle its own palette change.
    return false;
  }

 private:
  void aggiorna() {
    const QColor c = b_->palette().color(QPalette::Active, QPalette::ButtonText);
    // The stored colour starts out invalid, so the constructor's call draws the first icon; later
    // palette changes redraw it only when the text colour differs.
    if (c == colore_) return;
    colore_ = c;
    b_->setIcon(icone::icon(nome_, c.name()));
  }

  QPushButton* b_;
  QString nome_;
  QColor colore_;
};

// Return on a button the user moved the focus to presses that button, as on every desktop: off
// the default list, it would otherwise press the dialog's main button behind it.
class InvioPremeIlPulsante : public QObject {
 public:
  explicit InvioPremeIlPulsante(QPushButton* b) : QObject(b), b_(b) {}

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    // Enter on the keypad carries KeypadModifier, so that one is masked out. Return with Ctrl,
    // Shift or Alt goes on to the normal handling, as does any Return while the button is disabled
    // or without focus.
    if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) ||
        (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !b_->hasFocus() || !b_->isEnabled())
      return false;
    b_->click();
    // Consumed, so the dialog does not also press its default button for the same key.
    return true;
  }

 private:
  QPushButton* b_;
};

}  // namespace

QPushButton* button(const QString& text, const QString& nome, const OpzioniBottone& o) {
  auto* b = new QPushButton(text);
  if (!nome.isEmpty()) b->setObjectName(nome);
  if (!o.icon.isEmpty()) {
    // A main button's icon is drawn in its text's colour (white asked for the light theme's black
    // button), which the dark theme turns dark on a light button.
    if (o.icon_color.isEmpty() || nome == QLatin1String("Primary")) {
      // The style sheet changes the palette at polishing. The filter reads the text colour as soon
      // as it is made, so the name must be set and the button polished before that.
      b->ensurePolished();
      b->installEventFilter(new IconaColoreTesto(b, o.icon));
    } else {
      b->setIcon(icone::icon(o.icon, o.icon_color));
    }
    b->setIconSize(QSize(18, 18));
  }
  b->setCheckable(o.checkable);
  // Inside a dialog Qt makes every button a default candidate: Return in a field would press
  // whichever one had the focus last, or the first in the tab order. Only a dialog's main button
  // is its default, by its own setDefault; a focused button still takes its own Return.
  b->setAutoDefault(false);
  b->installEventFilter(new InvioPremeIlPulsante(b));
  b->setCursor(Qt::PointingHandCursor);
  if (!text.isEmpty()) {
    // Measured in the font the style sheet gives this object name (weight and size).
    b->ensurePolished();
    // Text 90 pixels wide on a "Primary" button with an icon gives int(103.5) = 103, plus 30 for
    // the icon, plus 56 for the padding: 189. Under another name, without icon, it gives 143.
    int w = int(b->fontMetrics().horizontalAdvance(text) * 1.15);
    if (!o.icon.isEmpty()) w += 30;
    w += (nome == QLatin1String("Primary") || nome == QLatin1String("Accent")) ? 56 : 40;
    b->setMinimumWidth(w);
  }
  return b;
}

QPushButton* bottone_selezione() { return button(QStringLiteral("Seleziona più carte"), {}, {.checkable = true}); }

void segna_selezione(QPushButton* modo, bool on) {
  const QSignalBlocker b(modo);
  modo->setChecked(on);
  modo->setText(on ? QStringLiteral("Selezione attiva") : QStringLiteral("Seleziona più carte"));
}

QDoubleSpinBox* spin_euro(double minimo, double massimo, const QString& prefisso, QWidget* parent) {
  return spin_numero(minimo, massimo, 2, prefisso, parent);
}

QTableWidgetItem* cella(const QString& testo, Qt::Alignment allinea, bool modificabile) {
  auto* it = new QTableWidgetItem(testo);
  if (allinea) it->setTextAlignment(allinea);
  // New items are editable by default; only that flag is taken off, so the cell can still be
  // selected.
  if (!modificabile) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
  return it;
}

QFrame* divider() {
  auto* f = new QFrame;
  f->setFrameShape(QFrame::NoFrame);
  f->setObjectName(QStringLiteral("Divider"));
  return f;
}

// --- SelectionBar ---

SelectionBar::SelectionBar(std::function<void(const QString&)> on_set, std::function<void()> on_exit, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("SelBar"));
  auto* riga = new QHBoxLayout(this);
  riga->setContentsMargins(18, 10, 12, 10);
  auto* titolo = new QWidget;
  auto* th = new QHBoxLayout(titolo);
  th->setContentsMargins(0, 0, 0, 0);
  th->setSpacing(8);
  th->addWidget(label(QStringLiteral("Modalità selezione"), QStringLiteral("SelTitle")));
  info_ = label({}, {});
  th->addWidget(info_, 1);
  std::vector<QWidget*> bottoni;
  // add_action counts on exactly three choices here: its first button goes to index 3, the next to
  // 4. Adding or removing a choice means changing that number too.
  const std::pair<const char*, const char*> scelte[] = {
      {"Tutte", "tutte"}, {"Nessuna", "nessuna"}, {"Inverti", "inverti"}};
  for (const auto& [testo, chiave] : scelte) {
    auto* b = button(QString::fromUtf8(testo), QStringLiteral("SelBtn"));
    const QString k = QString::fromLatin1(chiave);
    // Callback and key are captured by value, because the loop's variables and the constructor's
    // parameters are gone by the time of a click.
    connect(b, &QPushButton::clicked, this, [on_set, k] {
      if (on_set) on_set(k);
    });
    bottoni.push_back(b);
  }
  auto* esci = button(QStringLiteral("Esci  (Esc)"), QStringLiteral("SelBtn"));
  connect(esci, &QPushButton::clicked, this, [on_exit] {
    if (on_exit) on_exit();
  });
  bottoni.push_back(esci);
  testata_ = new Testata(titolo, bottoni);
  riga->addWidget(testata_);
  set_info(0);
  hide();
}

QPushButton* SelectionBar::add_action(const QString& text, std::function<void()> slot, bool primary) {
  auto* b = button(text, primary ? QStringLiteral("SelPrimary") : QStringLiteral("SelBtn"));
  connect(b, &QPushButton::clicked, this, [slot] {
    if (slot) slot();
  });
  // After the three choices and the actions before it, before "Esci".
  testata_->aggiungi(b, 3 + azioni_++);
  return b;
}

void SelectionBar::set_info(int n, const QString& extra) {
  // With n = 3 and extra "12 copie" this reads "3 selezionate · 12 copie"; with n = 0 the
  // instructions take the place of the count, and extra still follows them.
  QString t = n == 0 ? ISTRUZIONI : QString::number(n) + QStringLiteral(" selezionate");
  if (!extra.isEmpty()) t += QStringLiteral(" · ") + extra;
  info_->setText(t);
}

// --- ElidedLabel ---

ElidedLabel::ElidedLabel(const QString& text, const QString& nome, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  if (!nome.isEmpty()) setObjectName(nome);
  // Ignored makes the layout disregard the text's width, so a long text cannot widen the card or
  // row that holds it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setText(text);
}

void ElidedLabel::setText(const QString& text) {
  // QLabel::setText is not virtual: a call through a QLabel pointer would miss this copy, and the
  // painted text would stay the old one.
  completo_ = text;
  QLabel::setText(text);
  setToolTip(tooltip_sicuro(text));
  update();
}

QString ElidedLabel::testo_visibile() const {
  return fontMetrics().elidedText(completo_, Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Drawn here from the shortened text, with the label's own alignment and palette, since QLabel
  // would paint the full text.
  style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), testo_visibile(),
                        foregroundRole());
}

// --- Card, StatCard ---

Card::Card(const OpzioniCard& o, QWidget* parent) : QFrame(parent) {
  setObjectName(o.dark ? QStringLiteral("CardDark") : QStringLiteral("Card"));
  body = new QVBoxLayout(this);
  body->setContentsMargins(o.padding, o.padding, o.padding, o.padding);
  body->setSpacing(o.spacing);
}

StatCard::StatCard(const QString& t, bool dark, QWidget* parent) : Card({.dark = dark}, parent) {
  titolo = new ElidedLabel(t, QStringLiteral("StatLabel"));
  valore = new ElidedLabel(TRATTINO, QStringLiteral("StatValue"));
  sotto = new ElidedLabel({}, QStringLiteral("Soft"));
  body->addWidget(titolo);
  body->addWidget(valore);
  body->addWidget(sotto);
}

// The defaults of set empty the sub-line and bring its name back to "Soft", so an earlier "Up" or
// "Down" does not linger while loading.
void StatCard::in_carico() { set(CARICO); }

void StatCard::set(const QString& v, const QString& s, const QString& tone) {
  valore->setText(v);
  sotto->setText(s);
  imposta_nome(sotto, tone == QLatin1String("up")     ? QStringLiteral("Up")
                      : tone == QLatin1String("down") ? QStringLiteral("Down")
                                                      : QStringLiteral("Soft"));
}

// --- SearchBox ---

SearchBox::SearchBox(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  setClearButtonEnabled(true);
  addAction(icone::icon(QStringLiteral("search"), COLORE_CERCA), QLineEdit::LeadingPosition);
}

// --- ChipBar ---

ChipBar::ChipBar(const Voci& items, const std::optional<QString>& current, QWidget* parent) : QWidget(parent) {
  auto* riga = new QHBoxLayout(this);
  riga->setContentsMargins(0, 0, 0, 0);
  riga->setSpacing(8);
  for (const auto& [key, text] : items) {
    auto* b = button(text, QStringLiteral("Chip"), {.checkable = true});
    // Tied to clicked, which setChecked does not emit, so select cannot call itself through the
    // chips. A click on the current chip unchecks it first; select checks it again and emits
    // changed once more.
    connect(b, &QPushButton::clicked, this, [this, k = key] { select(k); });
    riga->addWidget(b);
    chips_.emplace_back(key, b);
  }
  riga->addStretch(1);
  // Silent, as nothing can be connected to changed during construction. With neither a current key
  // nor items, current_ stays empty.
  if (current)
    select(*current, false);
  else if (!items.empty())
    select(items.front().first, false);
}

void ChipBar::select(const QString& key, bool emetti) {
  // Exclusivity is kept here, by setting all the chips each time. A key that no chip has leaves
  // them all unchecked and still becomes the current one.
  for (auto& [k, b] : chips_) b->setChecked(k == key);
  current_ = key;
  if (emetti) emit changed(key);
}

QPushButton* ChipBar::chip(const QString& key) const {
  for (const auto& [k, b] : chips_)
    if (k == key) return b;
  return nullptr;
}

}  // namespace desktop::ui

namespace desktop::ui {

// --- ComboConConteggio ---

ComboConConteggio::ComboConConteggio(QWidget* parent) : QComboBox(parent) {
  // Not as wide as its longest item: the field takes the width its row gives and cuts the name.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Under this policy the width hint comes from 12 characters and the icon, not from the items.
  setMinimumContentsLength(12);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) { setToolTip(tooltip_sicuro(t)); });
}

QString ComboConConteggio::testo_mostrato() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The style is asked for the text's room, because frame and arrow take a different width in each
  // style.
  const int spazio = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width() - 2;
  const QString testo = currentText();
  const QFontMetrics fm = fontMetrics();
  if (fm.horizontalAdvance(testo) <= spazio) return testo;
  // The count closes the text: " (×2 chiusi)" or " ×2".
  static const QRegularExpression conteggio(QStringLiteral(" (\\(×\\d+[^()]*\\)|×\\d+)$"));
  const auto m = conteggio.match(testo);
  if (!m.hasMatch() || m.capturedStart() <= 0) return fm.elidedText(testo, Qt::ElideRight, spazio);
  // The tail keeps its leading space. For "Box di buste (×2 chiusi)" with 120 pixels of room and a
  // tail of 70, the name is cut to 50; when the tail alone is too wide, the name gets 0.
  const QString coda = testo.mid(m.capturedStart());
  return fm.elidedText(testo.left(m.capturedStart()), Qt::ElideRight,
                       std::max(0, spazio - fm.horizontalAdvance(coda))) +
         coda;
}

void ComboConConteggio::showPopup() {
  // The list shows whole names, however narrow the field.
  if (QAbstractItemView* v = view()) {
    const int massimo = screen() ? screen()->availableGeometry().width() / 2 : 800;
    // Set before the base class opens the list. Names needing 500 pixels in a frame of 1 give 526;
    // on a screen 1920 wide the cap is 960.
    v->setMinimumWidth(std::min(massimo, v->sizeHintForColumn(0) + 2 * v->frameWidth() + 24));
  }
  QComboBox::showPopup();
}

void ComboConConteggio::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  // Only the style option gets the shortened text: currentText() and the items keep the whole
  // name, which the next paint measures again.
  opt.currentText = testo_mostrato();
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

}  // namespace desktop::ui
