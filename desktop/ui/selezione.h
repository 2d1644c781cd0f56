#pragma once
// The multi-selection of the tile pages, without widgets: a plain click opens the object, Shift
// or Ctrl (or the mode already on) toggles, Shift adds the range from the anchor in display order.
#include <QString>
#include <optional>
#include <set>
#include <vector>

namespace desktop::ui {

class SelezioneTile {
 public:
  // The ids on show, in display order.
  using Ordine = std::vector<QString>;

  // Gives false when the click is not a selection click (the page opens the object); otherwise
  // switches the mode on and toggles or adds the range.
  bool clic(const QString& id, const Ordine& ordine, bool shift, bool ctrl);
  void tutte(const Ordine& ordine);
  void nessuna();
  void inverti(const Ordine& ordine);
  // The selection bar's keys: "tutte", "nessuna", "inverti"; any other leaves it as it is.
  void applica(const QString& azione, const Ordine& ordine);
  // Keeps only the selected ids still on show.
  void pota(const Ordine& ordine);
  // Mode off, selection and anchor gone (the exit button, Escape).
  void esci();
  void entra() { attiva_ = true; }

  bool attiva() const { return attiva_; }
  bool contiene(const QString& id) const { return scelti_.count(id) > 0; }
  int quante() const { return static_cast<int>(scelti_.size()); }
  // Sorted as text.
  std::vector<QString> ids() const { return {scelti_.begin(), scelti_.end()}; }
  const std::optional<QString>& ancora() const { return ancora_; }

 private:
  bool attiva_ = false;
  std::set<QString> scelti_;
  std::optional<QString> ancora_;
};

}  // namespace desktop::ui
