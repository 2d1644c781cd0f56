#pragma once
// What a user sees of a window once it is shown: the buttons of its bottom row, in order; the
// work a change leaves to the event loop, run to its end; and the next modal window, reached
// from inside the loop of the call that opened it.
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace prova {

// The texts of the visible push buttons of the row lowest in the window, left to right.
inline QStringList bottoni_in_fondo(QWidget* finestra) {
  std::vector<std::pair<QRect, QString>> bottoni;
  for (auto* b : finestra->findChildren<QPushButton*>())
    if (b->isVisibleTo(finestra)) bottoni.emplace_back(QRect(b->mapTo(finestra, QPoint()), b->size()), b->text());
  int fondo = 0;
  for (const auto& [r, _] : bottoni) fondo = std::max(fondo, r.center().y());
  std::erase_if(bottoni, [fondo](const auto& b) { return std::abs(b.first.center().y() - fondo) > 6; });
  std::sort(bottoni.begin(), bottoni.end(), [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); });
  QStringList testi;
  for (const auto& [_, t] : bottoni) testi << t;
  return testi;
}

// Runs what the event loop holds now and what that posts in turn (a layout that asks for another
// pass, a redraw posted by a slot), for `giri` rounds; no time passes for it, so it waits for
// nothing that a timer starts.
inline void lavoro_in_coda(int giri = 10) {
  for (int i = 0; i < giri; ++i) QCoreApplication::processEvents();
}

// Offers each modal window that shows to `prendi` until it takes one (returns true). The wait is
// polled because the call that opens a window blocks in the window's own loop; it stops while
// `prendi` runs (which may run a loop of its own), and ends with `durata` when one is given,
// so that a window that never showed leaves no wait behind for the next test.
inline void a_ogni_finestra(std::function<bool(QWidget*)> prendi, QObject* durata = nullptr) {
  auto* t = new QTimer(durata);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, prendi] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    t->stop();
    if (prendi(w))
      t->deleteLater();
    else
      t->start();
  });
  t->start();
}

// Runs `fn` on the next modal window of type `W` that shows (any window for QWidget); windows of
// another type are left as they are.
template <class W = QWidget>
void alla_finestra(std::type_identity_t<std::function<void(W*)>> fn, QObject* durata = nullptr) {
  a_ogni_finestra(
      [fn](QWidget* w) {
        auto* x = qobject_cast<W*>(w);
        if (!x) return false;
        fn(x);
        return true;
      },
      durata);
}

}  // namespace prova
