/*
 * Holds the chosen ids, the mode flag and the anchor of the last toggle, and changes them on
 * clicks and bar keys. The display order is never stored: a caller passes the current one to each
 * method that needs it.
 */
#include "desktop/ui/selezione.h"

#include <algorithm>

namespace desktop::ui {

namespace {

std::optional<std::size_t> posizione(const SelezioneTile::Ordine& ordine, const QString& id) {
  const auto it = std::find(ordine.begin(), ordine.end(), id);
  if (it == ordine.end()) return std::nullopt;
  return static_cast<std::size_t>(it - ordine.begin());
}

}  // namespace

bool SelezioneTile::clic(const QString& id, const Ordine& ordine, bool shift, bool ctrl) {
  if (!attiva_ && !shift && !ctrl) return false;
  attiva_ = true;
  const auto da = ancora_ ? posizione(ordine, *ancora_) : std::nullopt;
  const auto a = posizione(ordine, id);
  // With A B C D on show, the anchor on C and a Shift click on A, lo is 0 and hi is 2, so A, B and
  // C go in. The anchor stays on C for the next range.
  if (shift && da && a) {
    const auto [lo, hi] = std::minmax(*da, *a);
    for (auto i = lo; i <= hi; ++i) scelti_.insert(ordine[i]);
    return true;
  }
  if (!scelti_.erase(id)) scelti_.insert(id);
  ancora_ = id;
  return true;
}

void SelezioneTile::tutte(const Ordine& ordine) { scelti_.insert(ordine.begin(), ordine.end()); }

void SelezioneTile::nessuna() { scelti_.clear(); }

void SelezioneTile::inverti(const Ordine& ordine) {
  // Built from the ids on show, so a selected id missing from the order is dropped.
  std::set<QString> nuovi;
  for (const auto& id : ordine)
    if (!scelti_.count(id)) nuovi.insert(id);
  scelti_ = std::move(nuovi);
}

void SelezioneTile::applica(const QString& azione, const Ordine& ordine) {
  if (azione == QLatin1String("tutte"))
    tutte(ordine);
  else if (azione == QLatin1String("nessuna"))
    nessuna();
  else if (azione == QLatin1String("inverti"))
    inverti(ordine);
}

void SelezioneTile::pota(const Ordine& ordine) {
  const std::set<QString> visti(ordine.begin(), ordine.end());
  std::erase_if(scelti_, [&](const QString& id) { return !visti.count(id); });
}

void SelezioneTile::esci() {
  attiva_ = false;
  scelti_.clear();
  ancora_.reset();
}

}  // namespace desktop::ui
