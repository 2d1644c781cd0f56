#include "desktop/ui/testata.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace desktop::ui {

namespace {
constexpr int SPAZIO = 14;
}

Testata::Testata(QWidget* titolo, std::vector<QWidget*> bottoni, QWidget* parent)
    : QWidget(parent), colonna_(new QVBoxLayout(this)), titolo_(titolo), bottoni_(std::move(bottoni)) {
  colonna_->setContentsMargins(0, 0, 0, 0);
  colonna_->setSpacing(12);
  // The widget's minimum is ours (one button a row), not the layout's of the moment: in one row the
  // layout would hold the page wider than the window and never let the heading fold.
  colonna_->setSizeConstraint(QLayout::SetNoConstraint);
  disponi_(std::vector<int>(bottoni_.size(), 0));
}

void Testata::aggiungi(QWidget* bottone, std::size_t posto) {
  bottoni_.insert(bottoni_.begin() + static_cast<std::ptrdiff_t>(std::min(posto, bottoni_.size())), bottone);
  righe_.reset();
  disponi_(width() == 0 ? std::vector<int>(bottoni_.size(), 0) : righe_per_(width()));
}

int Testata::larghezza_(const QWidget* b) const {
  // Measured with the style sheet's paddings and fonts, which a widget takes only when polished;
  // the kit's buttons carry a minimum width of their own, above their size hint.
  const_cast<QWidget*>(b)->ensurePolished();
  return std::max(b->sizeHint().width(), b->minimumWidth());
}

std::vector<int> Testata::righe_per_(int larghezza) const {
  titolo_->ensurePolished();
  // Each row takes the buttons that fit, in order: the first beside the title, the others under it
  // after the empty space that pushes them right.
  std::vector<int> righe(bottoni_.size(), 0);
  int riga = 0, usata = titolo_->sizeHint().width() + SPAZIO, in_riga = 0;
  for (std::size_t i = 0; i < bottoni_.size(); ++i) {
    righe[i] = riga;
    if (bottoni_[i]->isHidden()) continue;
    const int w = larghezza_(bottoni_[i]) + SPAZIO;
    if (usata + w > larghezza && (in_riga > 0 || riga == 0)) {
      righe[i] = ++riga;
      usata = SPAZIO;
      in_riga = 0;
    }
    usata += w;
    ++in_riga;
  }
  return righe;
}

QSize Testata::minimumSizeHint() const {
  int w = 0;
  for (auto* b : bottoni_)
    if (!b->isHidden()) w = std::max(w, std::max(b->minimumSizeHint().width(), b->minimumWidth()));
  return {std::max(w + 2 * SPAZIO, titolo_->minimumSizeHint().width()), colonna_->minimumSize().height()};
}

void Testata::disponi_(std::vector<int> righe) {
  if (righe_ == righe) return;
  righe_ = std::move(righe);
  while (QLayoutItem* it = colonna_->takeAt(0)) delete it;
  auto* riga = new QHBoxLayout;
  riga->setSpacing(SPAZIO);
  riga->addWidget(titolo_);
  riga->addStretch(1);
  colonna_->addLayout(riga);
  int n = 0;
  for (std::size_t i = 0; i < bottoni_.size(); ++i) {
    while ((*righe_)[i] > n) {
      riga = new QHBoxLayout;
      riga->setSpacing(SPAZIO);
      riga->addStretch(1);
      colonna_->addLayout(riga);
      ++n;
    }
    riga->addWidget(bottoni_[i]);
  }
  updateGeometry();
}

void Testata::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  disponi_(righe_per_(e->size().width()));
}

bool Testata::event(QEvent* e) {
  // A button's text or the style changed, or one was shown or hidden: the rows may change.
  if (e->type() == QEvent::LayoutRequest && width() > 0) disponi_(righe_per_(width()));
  return QWidget::event(e);
}

}  // namespace desktop::ui
