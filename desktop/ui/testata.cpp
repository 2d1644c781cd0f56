#include "desktop/ui/testata.h"

#include <QEvent>
#include <QGridLayout>
#include <QResizeEvent>
#include <algorithm>

namespace desktop::ui {

namespace {
constexpr int SPAZIO = 14;
}

Testata::Testata(QWidget* titolo, std::vector<QWidget*> bottoni, QWidget* parent)
    : QWidget(parent), griglia_(new QGridLayout(this)), titolo_(titolo), bottoni_(std::move(bottoni)) {
  griglia_->setContentsMargins(0, 0, 0, 0);
  griglia_->setHorizontalSpacing(SPAZIO);
  griglia_->setVerticalSpacing(12);
  // The widget's minimum is ours (the two-row one), not the layout's of the moment: in one row the
  // layout would hold the page wider than the window and never let the heading fold.
  griglia_->setSizeConstraint(QLayout::SetNoConstraint);
  disponi_(true);
}

void Testata::aggiungi(QWidget* bottone, std::size_t posto) {
  bottoni_.insert(bottoni_.begin() + static_cast<std::ptrdiff_t>(std::min(posto, bottoni_.size())), bottone);
  const bool una_riga = !una_riga_ || width() == 0 || larghezza_una_riga_() <= width();
  una_riga_.reset();
  disponi_(una_riga);
}

int Testata::larghezza_una_riga_() const {
  // Measured with the style sheet's paddings and fonts, which a widget takes only when polished.
  titolo_->ensurePolished();
  int w = titolo_->sizeHint().width();
  for (auto* b : bottoni_) {
    b->ensurePolished();
    // The kit's buttons carry a minimum width of their own, above their size hint.
    if (!b->isHidden()) w += SPAZIO + std::max(b->sizeHint().width(), b->minimumWidth());
  }
  return w + SPAZIO;
}

QSize Testata::minimumSizeHint() const {
  int w = 0;
  for (auto* b : bottoni_)
    if (!b->isHidden()) w += (w ? SPAZIO : 0) + std::max(b->minimumSizeHint().width(), b->minimumWidth());
  // In two rows the buttons start after the empty column that pushes them right, and its spacing.
  return {std::max(w + SPAZIO, titolo_->minimumSizeHint().width()), griglia_->minimumSize().height()};
}

void Testata::disponi_(bool una_riga) {
  if (una_riga_ == una_riga) return;
  una_riga_ = una_riga;
  griglia_->removeWidget(titolo_);
  for (auto* b : bottoni_) griglia_->removeWidget(b);
  for (int c = 0; c < griglia_->columnCount(); ++c) griglia_->setColumnStretch(c, 0);
  const int n = static_cast<int>(bottoni_.size());
  if (una_riga) {
    griglia_->addWidget(titolo_, 0, 0);
    griglia_->setColumnStretch(1, 1);
    for (int i = 0; i < n; ++i) griglia_->addWidget(bottoni_[std::size_t(i)], 0, 2 + i);
  } else {
    griglia_->addWidget(titolo_, 0, 0, 1, n + 1);
    griglia_->setColumnStretch(0, 1);
    for (int i = 0; i < n; ++i) griglia_->addWidget(bottoni_[std::size_t(i)], 1, 1 + i);
  }
  updateGeometry();
}

void Testata::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  disponi_(larghezza_una_riga_() <= e->size().width());
}

bool Testata::event(QEvent* e) {
  // A button's text or the style changed: the one-row width may no longer fit.
  if (e->type() == QEvent::LayoutRequest && width() > 0) disponi_(larghezza_una_riga_() <= width());
  return QWidget::event(e);
}

}  // namespace desktop::ui
