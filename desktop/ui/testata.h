#pragma once
// A page's heading: its title on the left and its buttons on the right, in one row where the page
// is wide enough; on a narrower page (a laptop's screen, 125 %) the buttons that do not fit beside
// the title go under it, in as many right-aligned rows as they need, rather than run past the page's
// edge.
#include <QWidget>
#include <algorithm>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace desktop::ui {

class Testata : public QWidget {
 public:
  Testata(QWidget* titolo, std::vector<QWidget*> bottoni, QWidget* parent = nullptr);
  bool su_una_riga() const {
    return righe_.has_value() && std::all_of(righe_->begin(), righe_->end(), [](int r) { return r == 0; });
  }
  // One more button, at `posto` among the others.
  void aggiungi(QWidget* bottone, std::size_t posto);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // The row of each button at `larghezza`: 0 beside the title, then the rows under it.
  std::vector<int> righe_per_(int larghezza) const;
  int larghezza_(const QWidget* b) const;
  void disponi_(std::vector<int> righe);
  QVBoxLayout* colonna_;
  QWidget* titolo_;
  std::vector<QWidget*> bottoni_;
  std::optional<std::vector<int>> righe_;
};

}  // namespace desktop::ui
