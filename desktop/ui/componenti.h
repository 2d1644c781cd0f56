#pragma once
// The kit pages and dialogs are composed of: label, button and divider factories, the selection
// bar, the eliding label, cards, the statistic card, the search box and the chip bar. Widgets
// choose their look only by object names that the theme's style sheet styles; outside text
// is always shown as plain text.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QDoubleSpinBox;
class QHBoxLayout;

namespace desktop::ui {

// What a figure, list or grid shows while its page reads it.
inline const QString CARICO = QStringLiteral("Carico…");

inline constexpr const char* COLORE_ICONA = "#1C1917";
inline constexpr const char* COLORE_CERCA = "#78716C";

// A window given a minimum size of its own loses its layout's: Qt then draws the widgets over
// one another when the window is opened narrower (two thirds of the screen). This raises the
// window's minimum to its layout's; call it once the window is built.
void minimo_dal_layout(QWidget* finestra);

// Re-applies the style sheet after a change of object name.
void ripolisci(QWidget* w);
void imposta_nome(QWidget* w, const QString& nome);

struct OpzioniLabel {
  bool wrap = false;
  std::optional<Qt::Alignment> align;
};
QLabel* label(const QString& text = {}, const QString& nome = {}, const OpzioniLabel& o = {});

struct OpzioniBottone {
  QString icon;  // a name of the icon set; empty for none
  // Empty: the icon takes the button's text colour from the style sheet and follows it when the
  // theme changes (a fixed dark icon vanishes on the dark theme).
  QString icon_color;
  bool checkable = false;
};
QPushButton* button(const QString& text, const QString& nome = {}, const OpzioniBottone& o = {});
// The tile pages' "Seleziona più carte" button showing the selection mode on or off, without
// answering its own toggle.
QPushButton* bottone_selezione();
void segna_selezione(QPushButton* modo, bool on);

QFrame* divider();

// An amount field in euro: the kit's number field (desktop/ui/numero.h) with two decimals and
// the prefix.
QDoubleSpinBox* spin_euro(double minimo, double massimo, const QString& prefisso = QStringLiteral("€ "),
                          QWidget* parent = nullptr);

inline constexpr Qt::Alignment A_DESTRA = Qt::AlignRight | Qt::AlignVCenter;

// A table cell of plain text, not editable unless asked; an empty alignment leaves the view's.
QTableWidgetItem* cella(const QString& testo, Qt::Alignment allinea = {}, bool modificabile = false);

class Testata;

// The bar of a page's multi-selection mode. Hidden when made.
class SelectionBar : public QFrame {
  Q_OBJECT
 public:
  static inline const QString ISTRUZIONI =
      QStringLiteral("Clicca le carte per selezionarle · Shift+clic seleziona un intervallo");
  SelectionBar(std::function<void(const QString&)> on_set, std::function<void()> on_exit, QWidget* parent = nullptr);

  // A button at the end of the page's actions (SelPrimary when primary, else SelBtn).
  QPushButton* add_action(const QString& text, std::function<void()> slot, bool primary = false);
  void set_info(int n, const QString& extra = {});
  QString info() const { return info_->text(); }

 private:
  QLabel* info_;
  // Its title and count, then its buttons, which go to a row of their own where they do not fit.
  Testata* testata_;
  std::size_t azioni_ = 0;
};

// A one-line label that takes the width it is given and cuts its text with "…" to fit.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, const QString& nome = {}, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString testo_completo() const { return completo_; }
  // The text as painted at the current width.
  QString testo_visibile() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString completo_;
};

struct OpzioniCard {
  bool dark = false;
  int padding = 18;
  int spacing = 6;
};

class Card : public QFrame {
  Q_OBJECT
 public:
  explicit Card(const OpzioniCard& o = {}, QWidget* parent = nullptr);
  QVBoxLayout* body;
};

class StatCard : public Card {
  Q_OBJECT
 public:
  explicit StatCard(const QString& titolo, bool dark = false, QWidget* parent = nullptr);
  // tone "up" or "down" colours the sub-line; anything else leaves it soft.
  void set(const QString& valore, const QString& sotto = {}, const QString& tone = {});
  // While the page reads its figures: "Carico…" in place of the value, no sub-line.
  void in_carico();
  // Cut with "…" (the whole text as tooltip) where the card is narrower than a name: a card never
  // widens the page.
  ElidedLabel* titolo;
  ElidedLabel* valore;
  ElidedLabel* sotto;
};

class SearchBox : public QLineEdit {
  Q_OBJECT
 public:
  explicit SearchBox(const QString& placeholder = QStringLiteral("Cerca…"), QWidget* parent = nullptr);
};

// A combo whose items end in a count ("Box di buste … (×2 chiusi)", "… Box di buste ×1"): when
// the current item is wider than the field, the name is cut with "…" and the count stays whole.
// The field does not widen to its longest item; its list does.
class ComboConConteggio : public QComboBox {
  Q_OBJECT
 public:
  explicit ComboConConteggio(QWidget* parent = nullptr);
  // The current text as painted at the current width.
  QString testo_mostrato() const;
  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A row of exclusive chips; always one current key.
class ChipBar : public QWidget {
  Q_OBJECT
 public:
  using Voci = std::vector<std::pair<QString, QString>>;  // key, text
  explicit ChipBar(const Voci& items, const std::optional<QString>& current = std::nullopt, QWidget* parent = nullptr);
  void select(const QString& key, bool emetti = true);
  QString current() const { return current_; }
  QPushButton* chip(const QString& key) const;

 signals:
  void changed(const QString& key);

 private:
  std::vector<std::pair<QString, QPushButton*>> chips_;
  QString current_;
};

}  // namespace desktop::ui
