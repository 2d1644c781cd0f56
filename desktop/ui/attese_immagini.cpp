/*
 * Keeps callbacks by image key until the picture arrives: attendi stores them, consegna runs and
 * drops those of one key, and entries whose object has died are skipped or pruned.
 */
#include "desktop/ui/attese_immagini.h"

#include <QList>

#include "desktop/ui/griglia.h"

namespace desktop::ui {

void AtteseImmagini::pota() {
  for (auto it = attese_.begin(); it != attese_.end();) it = it->w ? std::next(it) : attese_.erase(it);
}

void AtteseImmagini::attendi(const QString& key, QObject* w, Consegna consegna) {
  if (key.isEmpty() || !w || !consegna) return;
  // Widgets of earlier redraws are gone by now: their entries go too, so the table stays small.
  if (attese_.size() > 64) pota();
  attese_.insert(key, Attesa{QPointer<QObject>(w), std::move(consegna)});
}

void AtteseImmagini::attendi(const QString& key, CardArt* art) {
  attendi(key, art, [art](const QPixmap& p) { art->set_pixmap(p); });
}

int AtteseImmagini::consegna(const QString& key, const QPixmap& picture) {
  const QList<Attesa> lista = attese_.values(key);
  // Copied out and removed before the callbacks run, so one of them may call attendi for the same
  // key: its new entry stays for the next picture.
  attese_.remove(key);
  int n = 0;
  for (const Attesa& a : lista) {
    if (!a.w) continue;
    a.consegna(picture);
    ++n;
  }
  return n;
}

int AtteseImmagini::in_attesa() const {
  int n = 0;
  for (const Attesa& a : attese_)
    if (a.w) ++n;
  return n;
}

}  // namespace desktop::ui
