#pragma once
// Windows that fit the screen they open on: a laptop's 1366 x 768 with a task bar, 1280 x 720,
// a scaled screen. The sizes the windows ask for are a large screen's; here they meet the room
// there is.
#include <QScrollArea>
#include <QSize>

class QWidget;

namespace desktop::ui {

// The room a window's content has on its screen: the screen's free area (without the task bar)
// less the window's frame, the one it has once shown or else its parent's or a title bar's.
QSize spazio_libero(const QWidget* finestra);

// A scroll area that asks for its content's whole size, so that a window opens without a scroll
// bar where the screen has room for everything, and scrolls where it has not.
class Scorrevole : public QScrollArea {
 public:
  explicit Scorrevole(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// Makes a built window fit its screen from now on: its minimum and its size never exceed the room
// there is (`voluta`, when given, is the size it opens at on a screen large enough); when its
// layout needs more than that, what lies above its bottom row of buttons scrolls, and the buttons
// stay in view. Once shown, its frame stays inside the screen's free area. Call it at the end of
// the window's constructor.
void adatta_allo_schermo(QWidget* finestra, QSize voluta = {});

}  // namespace desktop::ui
