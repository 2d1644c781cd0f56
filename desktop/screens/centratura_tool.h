#pragma once
// The centring tool's picture view: the photo with its corner and mid-side handles, or the
// straightened card with its eight border lines; zoom, pan, mouse and arrow keys.
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QWidget>
#include <optional>

#include "desktop/foto_geometria.h"

namespace desktop::screens {

inline const QColor AZZURRO{"#0EA5E9"};
inline const QColor ROSSO{"#E11D48"};
inline const QColor ARANCIO{"#F59E0B"};

class FotoWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FotoWidget(QWidget* parent = nullptr);

  QPixmap pm;  // null: none
  QString modo = QStringLiteral("angoli");
  QList<QPointF> angoli;
  QList<QPointF> medi;
  bool curvi = false;
  foto::Linee linee;
  QSet<QString> bloccate;
  double zoom = 1.0;
  QPointF pan{0, 0};
  std::optional<foto::Maniglia> selezione;

  void set_pixmap(const QPixmap& p, const QString& modo, bool mantieni = false);
  void raddrizza_lati();
  void adatta();
  // Zooms about `centro` (widget pixels), by default the picture area's centre.
  void zooma(double fattore, std::optional<QPointF> centro = std::nullopt);

  // Where the picture shows now.
  QRectF mostrato() const;
  QPointF a_widget(QPointF p) const;
  QPointF a_foto(QPointF w, bool limita = true) const;

 signals:
  void cambiato();
  void prima_di_modificare();
  void zoom_cambiato(double zoom);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;

 private:
  std::optional<foto::Maniglia> presa(QPointF p) const;
  void sposta(const foto::Maniglia& m, QPointF p);
  void sposta_linea(const QString& nome, double v);
  void aggiorna_cursore(QPointF p);

  std::optional<foto::Maniglia> drag_;
  std::optional<QPointF> ancora_pan_;
  bool spazio_ = false;
};

}  // namespace desktop::screens
