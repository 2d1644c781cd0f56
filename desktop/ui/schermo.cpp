#include "desktop/ui/schermo.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace desktop::ui {

namespace {

QMargins margini(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The frame a window has or will have: its own once the window system has drawn it, else the one
// of the window it opens over, else a title bar's and thin borders'.
QMargins cornice(const QWidget* finestra) {
  // While the window system reframes a window its frame may lag behind: only a whole one counts.
  const auto intera = [](const QMargins& m) {
    return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
  };
  if (finestra->isVisible()) {
    const QMargins m = margini(finestra);
    if (intera(m)) return m;
  }
  if (const QWidget* p = finestra->parentWidget(); p && p->window()->isVisible()) {
    const QMargins m = margini(p->window());
    if (intera(m))
      return {std::max(m.left(), 4), std::max(m.top(), 24), std::max(m.right(), 4), std::max(m.bottom(), 4)};
  }
  return {4, 32, 4, 4};
}

bool ha_bottoni(QLayout* l) {
  for (int i = 0; i < l->count(); ++i) {
    QLayoutItem* it = l->itemAt(i);
    if (qobject_cast<const QAbstractButton*>(it->widget())) return true;
    if (it->layout() && ha_bottoni(it->layout())) return true;
  }
  return false;
}

// Moves what lies above the window's bottom row of buttons into a scroll area, in the same order
// and with the same stretch; the row stays below it, always in view. A window laid out in a row
// (a picture beside its column) scrolls whole, margins included.
bool scorri(QWidget* finestra) {
  auto* fuori = qobject_cast<QBoxLayout*>(finestra->layout());
  if (!fuori) return false;
  const bool colonna = fuori->direction() == QBoxLayout::TopToBottom;
  int n = fuori->count();
  if (colonna && n > 1 && fuori->itemAt(n - 1)->layout() && ha_bottoni(fuori->itemAt(n - 1)->layout())) --n;
  if (n == 0) return false;
  auto* area = new Scorrevole;
  auto* dentro = new QWidget;
  auto* v = new QBoxLayout(fuori->direction(), dentro);
  v->setContentsMargins(0, 0, 0, 0);
  if (!colonna) {
    v->setContentsMargins(fuori->contentsMargins());
    fuori->setContentsMargins(0, 0, 0, 0);
  }
  v->setSpacing(fuori->spacing());
  for (int i = 0; i < n; ++i) {
    const int stretch = fuori->stretch(0);
    QLayoutItem* it = fuori->takeAt(0);
    if (QWidget* w = it->widget()) {
      v->addWidget(w, stretch, it->alignment());
      delete it;
    } else if (QLayout* l = it->layout()) {
      l->setParent(nullptr);
      v->addLayout(l, stretch);
    } else {
      v->addItem(it);
      v->setStretch(v->count() - 1, stretch);
    }
  }
  area->setWidget(dentro);
  fuori->insertWidget(0, area, 1);
  return true;
}

class Adattatore : public QObject {
 public:
  Adattatore(QWidget* f, QSize voluta) : QObject(f), f_(f), minimo_(f->minimumSize()) {
    misura();
    if (voluta.isValid()) f_->resize(voluta.expandedTo(f_->minimumSize()).boundedTo(spazio_libero(f_)));
    f_->installEventFilter(this);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != f_ || occupato_) return false;
    switch (e->type()) {
      case QEvent::LayoutRequest:
        misura();
        break;
      case QEvent::Show:
        if (QWindow* w = f_->windowHandle(); w && !seguito_) {
          seguito_ = true;
          connect(w, &QWindow::screenChanged, this, [this] {
            misura();
            collocata_ = false;
            colloca();
          });
        }
        misura();
        rientra();
        collocata_ = false;
        break;
      case QEvent::Paint:
        // Framed and shown by the window system: a frame it put past the free area comes back.
        if (!collocata_)
          QMetaObject::invokeMethod(
              this, [this] { colloca(); }, Qt::QueuedConnection);
        break;
      case QEvent::Move:
      case QEvent::Resize:
        // Until it lies inside with its frame; then a move of the user's own stays where it is
        // put, as long as the title bar stays reachable (a resize may have the window system put
        // the frame above the screen's top).
        if (!f_->isVisible()) break;
        if (!collocata_)
          colloca();
        else if (e->type() == QEvent::Resize)
          rientra();
        else if (const QScreen* s = f_->screen(); s && f_->frameGeometry().top() < s->availableGeometry().top())
          QMetaObject::invokeMethod(
              this, [this] { rientra(); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The minimum the window asked for, or its layout's, as far as the room allows; a layout that
  // needs more scrolls.
  void misura() {
    occupato_ = true;
    const QSize libero = spazio_libero(f_);
    if (QLayout* l = f_->layout()) {
      QSize serve = l->totalMinimumSize();
      if (!scorre_ && (serve.width() > libero.width() || serve.height() > libero.height()) && scorri(f_)) {
        scorre_ = true;
        serve = l->totalMinimumSize();
      }
      const QSize minimo = minimo_.expandedTo(serve).boundedTo(libero);
      if (f_->minimumSize() != minimo) f_->setMinimumSize(minimo);
      if (f_->isVisible() && (f_->width() > libero.width() || f_->height() > libero.height()))
        f_->resize(f_->size().boundedTo(libero));
    } else if (!minimo_.boundedTo(libero).isEmpty()) {
      f_->setMinimumSize(minimo_.boundedTo(libero));
    }
    occupato_ = false;
  }

  // No larger than the room and, once placed, with its frame inside the free area.
  void rientra() {
    QScreen* s = f_->screen();
    if (!s || f_->isMaximized() || f_->isFullScreen()) return;
    occupato_ = true;
    const QSize libero = spazio_libero(f_);
    if (f_->width() > libero.width() || f_->height() > libero.height()) f_->resize(f_->size().boundedTo(libero));
    const QRect area = s->availableGeometry();
    const QRect f = f_->frameGeometry();
    const int x = std::clamp(f.x(), area.left(), std::max(area.left(), area.right() + 1 - f.width()));
    const int y = std::clamp(f.y(), area.top(), std::max(area.top(), area.bottom() + 1 - f.height()));
    if (QPoint(x, y) != f.topLeft()) f_->move(x, y);
    occupato_ = false;
  }

  void colloca() {
    if (collocata_ || !f_->isVisible()) return;
    rientra();
    const QScreen* s = f_->screen();
    collocata_ = !margini(f_).isNull() && s && s->availableGeometry().contains(f_->frameGeometry());
  }

  QWidget* f_;
  QSize minimo_;
  bool scorre_ = false;
  bool seguito_ = false;
  bool occupato_ = false;
  bool collocata_ = false;
};

}  // namespace

QSize spazio_libero(const QWidget* finestra) {
  const QScreen* s = finestra->screen();
  if (!s) s = QGuiApplication::primaryScreen();
  if (!s) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const QRect area = s->availableGeometry();
  const QMargins m = cornice(finestra);
  return {std::max(0, area.width() - m.left() - m.right()), std::max(0, area.height() - m.top() - m.bottom())};
}

Scorrevole::Scorrevole(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
}

QSize Scorrevole::sizeHint() const {
  const QSize s = widget() ? widget()->sizeHint() : QSize();
  return {s.width() + verticalScrollBar()->sizeHint().width(), s.height()};
}

QSize Scorrevole::minimumSizeHint() const {
  const QSize s = widget() ? widget()->minimumSizeHint() : QSize();
  return {s.width() + verticalScrollBar()->sizeHint().width(), std::min(s.height(), 160)};
}

void adatta_allo_schermo(QWidget* finestra, QSize voluta) {
  finestra->ensurePolished();
  new Adattatore(finestra, voluta);
}

}  // namespace desktop::ui
