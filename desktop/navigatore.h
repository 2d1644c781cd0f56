#pragma once
// What pages and services ask of the window that holds them: to show a page, and to redraw
// every page after data came from elsewhere. The main window implements it; tests stand in.
#include <QString>
#include <QVariantMap>

namespace desktop {

class Navigatore {
 public:
  virtual ~Navigatore() = default;
  // Shows the page of a registered key, handing it `argomenti` first.
  virtual void mostra(const QString& key, const QVariantMap& argomenti = {}) = 0;
  // Redraws the pages after a write this window did not make (a sync, a catalogue swap).
  virtual void refresh_all() = 0;
};

}  // namespace desktop
