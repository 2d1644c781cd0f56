#pragma once
// A page's heading: its title on the left and its buttons on the right, in one row where the page
// is wide enough; on a narrower page (a laptop's screen) the buttons take a row of their own under
// the title rather than run past the page's edge.
#include <QWidget>
#include <optional>
#include <vector>

class QGridLayout;

namespace desktop::ui {

class Testata : public QWidget {
 public:
  Testata(QWidget* titolo, std::vector<QWidget*> bottoni, QWidget* parent = nullptr);
  bool su_una_riga() const { return una_riga_.value_or(true); }
  // One more button, at `posto` among the others.
  void aggiungi(QWidget* bottone, std::size_t posto);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  int larghezza_una_riga_() const;
  void disponi_(bool una_riga);
  QGridLayout* griglia_;
  QWidget* titolo_;
  std::vector<QWidget*> bottoni_;
  std::optional<bool> una_riga_;
};

}  // namespace desktop::ui
