#include "desktop/ui/rotella.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>

namespace desktop::ui {

namespace {

constexpr const char* SCELTO = "brivalto_fuoco_scelto";

// The field a widget belongs to: a spin box's or combo's own line edit answers for it.
QWidget* campo_di(QObject* o) {
  auto* w = qobject_cast<QWidget*>(o);
  for (int i = 0; w && i < 2; ++i, w = w->parentWidget())
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) return w;
  return nullptr;
}

class Rotella : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Polish:
        // Qt's own WheelFocus would hand the focus, and so the wheel, to a field the pointer crosses.
        if (auto* w = qobject_cast<QWidget*>(o);
            (qobject_cast<QAbstractSpinBox*>(o) || qobject_cast<QComboBox*>(o)) && w->focusPolicy() == Qt::WheelFocus)
          w->setFocusPolicy(Qt::StrongFocus);
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        // The window's activation and a combo's list moving the focus back and forth keep what the
        // user chose.
        const auto motivo = static_cast<QFocusEvent*>(e)->reason();
        if (motivo == Qt::ActiveWindowFocusReason || motivo == Qt::PopupFocusReason) break;
        if (QWidget* c = campo_di(o)) c->setProperty(SCELTO, e->type() == QEvent::FocusIn);
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
        // Already focused when its window opened, and now clicked or typed into.
        if (QWidget* c = campo_di(o); c && c->hasFocus()) c->setProperty(SCELTO, true);
        break;
      case QEvent::Wheel:
        if (QWidget* c = campo_di(o); c && c == o && !(c->hasFocus() && c->property(SCELTO).toBool())) {
          // Ignored, the wheel goes on to the parent (the scrolling panel).
          e->ignore();
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void rotella_solo_col_fuoco(QApplication& app) {
  static QPointer<Rotella> filtro;
  if (filtro) return;
  filtro = new Rotella(&app);
  app.installEventFilter(filtro);
}

}  // namespace desktop::ui
