#pragma once
// What a user sees of a window once it is shown: the buttons of its bottom row, in order; and
// the work a change leaves to the event loop, run to its end.
#include <QCoreApplication>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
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

}  // namespace prova
