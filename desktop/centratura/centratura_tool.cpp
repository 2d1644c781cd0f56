/*
 * Shows the photo of a card with movable handles over it and turns mouse, wheel and keys into
 * changes of those handles, of the zoom or of the pan. The mode "angoli" works on corners and side
 * midpoints, any other mode on the border lines. Handles are stored in photo pixels; mostrato()
 * gives the rectangle the picture fills, and a_widget and a_foto convert through it for drawing,
 * hit tests and drags. A press picks a handle, which moves or arrow keys then shift. Handle edits
 * by mouse or keys emit prima_di_modificare before the change and cambiato after it.
 */
#include "desktop/centratura/centratura_tool.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

namespace desktop::centratura {

namespace {

using foto::Maniglia;

const QColor SFONDO{"#E7E5E4"};
const QColor INVITO{"#78716C"};
const QColor TESTO_LEGENDA{"#44403C"};
const QColor AIUTO{"#A8A29E"};

// A locked group keeps its hue but is drawn at alpha 110 of 255, so it looks faded beside the
// lines that can move.
QColor con_alfa(QColor c, bool bloccata) {
  if (bloccata) c.setAlpha(110);
  return c;
}

}  // namespace

FotoWidget::FotoWidget(QWidget* parent) : QWidget(parent) {
  // Small enough for a laptop at 125 % beside the side panel (the picture scales to what it gets),
  // tall enough for a card and its legend.
  setMinimumSize(300, 300);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Keys reach the widget only with the focus, which a click or Tab gives.
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves arrive only while a button is down, and the cursor could not change
  // over a handle.
  setMouseTracking(true);
}

// Worked out afresh at each call, so a resize, a zoom or a legend that takes another row is
// followed at once.
QRectF FotoWidget::mostrato() const { return foto::rettangolo_mostrato(size(), pm.size(), zoom, pan, legenda_()); }

// posti_legenda_ measures this list and paintEvent draws it by the same index, so the order must
// depend on the widget's state alone. The help entry is always added, so the list is never empty.
std::vector<std::pair<QColor, QString>> FotoWidget::voci_legenda_() const {
  std::vector<std::pair<QColor, QString>> voci;
  if (modo == QLatin1String("angoli")) {
    voci.emplace_back(ROSSO, QStringLiteral("angoli della carta"));
    if (curvi) voci.emplace_back(ARANCIO, QStringLiteral("metà dei lati: portali sul bordo curvo"));
  } else {
    const QString bloccato = QStringLiteral(" (bloccato)");
    voci.emplace_back(AZZURRO,
                      QStringLiteral("azzurro = bordo esterno") + (bloccate.contains("ext") ? bloccato : QString()));
    voci.emplace_back(ROSSO,
                      QStringLiteral("rosso = bordo interno") + (bloccate.contains("int") ? bloccato : QString()));
  }
  voci.emplace_back(AIUTO, QStringLiteral("rotella: zoom · mano o spazio: sposta · frecce: rifinisci"));
  return voci;
}

// One point smaller than the widget's font but at least 8: 10 gives 9, 8.5 gives 8. A font sized
// in pixels reports -1 and also ends at 8. Measuring and drawing both use it, so the widths agree.
QFont FotoWidget::font_legenda_() const {
  QFont f = font();
  f.setPointSizeF(std::max(8.0, f.pointSizeF() - 1));
  f.setBold(true);
  return f;
}

std::vector<foto::PostoLegenda> FotoWidget::posti_legenda_() const {
  const QFontMetricsF fm(font_legenda_(), this);
  std::vector<double> testi;
  for (const auto& [colore, testo] : voci_legenda_()) testi.push_back(fm.horizontalAdvance(testo));
  return foto::disponi_legenda(testi, width());
}

// Rows count from 0, so a last entry on row 1 means two rows.
double FotoWidget::legenda_() const {
  const auto posti = posti_legenda_();
  return foto::altezza_legenda(posti.empty() ? 1 : posti.back().riga + 1);
}
QPointF FotoWidget::a_widget(QPointF p) const { return foto::a_widget(mostrato(), pm.size(), p); }
QPointF FotoWidget::a_foto(QPointF w, bool limita) const { return foto::a_foto(mostrato(), pm.size(), w, limita); }

void FotoWidget::set_pixmap(const QPixmap& p, const QString& m, bool mantieni) {
  pm = p;
  modo = m;
  // New corners sit 6 % inside the photo, clockwise from the top left: for 1000 x 1400 they are
  // (60, 84), (940, 84), (940, 1316) and (60, 1316). `mantieni` keeps the present corners only if
  // there are some.
  if (!pm.isNull() && modo == QLatin1String("angoli") && !(mantieni && !angoli.isEmpty())) {
    const double w = pm.width(), h = pm.height();
    angoli = {{0.06 * w, 0.06 * h}, {0.94 * w, 0.06 * h}, {0.94 * w, 0.94 * h}, {0.06 * w, 0.94 * h}};
    medi = foto::medi_dritti(angoli);
  }
  // A handle of the previous picture or mode may not exist in the new one, so neither the
  // selection nor a drag outlives the change.
  selezione.reset();
  drag_.reset();
  adatta();
}

// Puts the midpoints back on straight sides. It does not emit cambiato, so a caller whose figures
// depend on them must refresh those itself.
void FotoWidget::raddrizza_lati() {
  medi = foto::medi_dritti(angoli);
  update();
}

void FotoWidget::adatta() {
  zoom = 1.0;
  pan = {0, 0};
  update();
  emit zoom_cambiato(1.0);
}

void FotoWidget::zooma(double fattore, std::optional<QPointF> centro) {
  if (pm.isNull()) return;
  // With no centre given, the middle of the area above the legend is used: a height of 600 with a
  // legend of 40 gives y = 280.
  const QPointF c = centro.value_or(QPointF(width() / 2.0, (height() - legenda_()) / 2.0));
  // Must be taken before zoom changes, since a_foto uses the current one. Afterwards the pan is
  // corrected by how far this photo point slid: if it was at x = 200 and lands at 230, pan loses
  // 30 and the point stays under the cursor.
  const QPointF sotto = a_foto(c, false);
  zoom = foto::zoom_limitato(zoom * fattore);
  if (zoom == 1.0) {
    pan = {0, 0};
  } else {
    pan += c - a_widget(sotto);
  }
  update();
  emit zoom_cambiato(zoom);
}

// Handles are compared with the pointer in widget coordinates, so the reach of a grab is measured
// on the screen and not in photo pixels.
std::optional<Maniglia> FotoWidget::presa_(QPointF p) const {
  if (pm.isNull()) return std::nullopt;
  if (modo == QLatin1String("angoli")) {
    QList<QPointF> a, m;
    for (const auto& q : angoli) a.append(a_widget(q));
    for (const auto& q : medi) m.append(a_widget(q));
    return foto::presa_punti(a, m, curvi, p);
  }
  return foto::presa_linee(
      linee, bloccate,
      [this](const QString& nome, double v) {
        // A vertical line stores an x and a horizontal one a y; the 0 only fills the axis that is
        // not read.
        return foto::verticale(nome) ? a_widget({v, 0}).x() : a_widget({0, v}).y();
      },
      p);
}

// Drags and arrow keys both pass here, so neither can skip the limits vincola sets against the
// other lines.
void FotoWidget::sposta_linea_(const QString& nome, double v) { linee.imposta(nome, foto::vincola(linee, nome, v)); }

// `p` is in photo pixels. A corner move also hands over the midpoints, which belong to the sides
// it changes.
void FotoWidget::sposta_(const Maniglia& m, QPointF p) {
  switch (m.tipo) {
    case Maniglia::angolo:
      foto::sposta_angolo(angoli, medi, curvi, m.indice, p);
      break;
    case Maniglia::medio:
      if (m.indice >= 0 && m.indice < medi.size()) medi[m.indice] = p;
      break;
    case Maniglia::linea:
      sposta_linea_(m.nome, foto::verticale(m.nome) ? p.x() : p.y());
      break;
  }
  update();
  emit cambiato();
}

// Follows what a left press would do: Space pans even over a handle, while without it a handle
// wins over panning a zoomed picture.
void FotoWidget::aggiorna_cursore_(QPointF p) {
  const bool sopra = presa_(p).has_value();
  if (spazio_ || (zoom > 1.0 && !sopra))
    setCursor(Qt::OpenHandCursor);
  else if (sopra)
    setCursor(Qt::PointingHandCursor);
  else
    setCursor(Qt::ArrowCursor);
}

void FotoWidget::mousePressEvent(QMouseEvent* e) {
  if (pm.isNull()) return;
  setFocus(Qt::MouseFocusReason);
  const QPointF p = e->position();
  if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
    ancora_pan_ = p;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  const auto m = presa_(p);
  if (m && !spazio_) {
    // Emitted once per drag, before anything moves, so a receiver can still read the state from
    // before the whole drag.
    emit prima_di_modificare();
    drag_ = m;
    selezione = m;
    update();
  } else if (zoom > 1.0 || spazio_) {
    ancora_pan_ = p;
    setCursor(Qt::ClosedHandCursor);
  }
}

void FotoWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPointF p = e->position();
  if (ancora_pan_) {
    // Only the step since the last event is added, so the anchor must advance too: moving 10, 15,
    // 20 adds 5 and 5, whereas a fixed anchor would add 5 and then 10.
    pan += p - *ancora_pan_;
    ancora_pan_ = p;
    update();
    return;
  }
  if (pm.isNull()) return;
  if (!drag_) {
    aggiorna_cursore_(p);
    return;
  }
  sposta_(*drag_, a_foto(p));
}

void FotoWidget::mouseReleaseEvent(QMouseEvent* e) {
  // The selection stays, so the arrow keys can refine the handle just dropped.
  drag_.reset();
  if (ancora_pan_) {
    ancora_pan_.reset();
    aggiorna_cursore_(e->position());
  }
}

void FotoWidget::wheelEvent(QWheelEvent* e) {
  // The factors are reciprocal, so a notch out undoes a notch in: 1.25 x 0.8 = 1.
  zooma(e->angleDelta().y() > 0 ? 1.25 : 0.8, e->position());
  e->accept();
}

void FotoWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    if (!e->isAutoRepeat()) {
      spazio_ = true;
      setCursor(Qt::OpenHandCursor);
    }
    return;
  }
  const int k = e->key();
  const bool freccia = k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down;
  if (!freccia || !selezione || pm.isNull()) {
    QWidget::keyPressEvent(e);
    return;
  }
  const Maniglia m = *selezione;
  if (m.tipo == Maniglia::linea && bloccate.contains(foto::gruppo(m.nome))) return;
  // Steps are in photo pixels whatever the zoom: a line at 120 goes to 120.5, or to 125 with
  // Shift.
  const double passo = (e->modifiers() & Qt::ShiftModifier) ? 5.0 : 0.5;
  const QPointF d = k == Qt::Key_Left    ? QPointF(-passo, 0)
                    : k == Qt::Key_Right ? QPointF(passo, 0)
                    : k == Qt::Key_Up    ? QPointF(0, -passo)
                                         : QPointF(0, passo);
  emit prima_di_modificare();
  if (m.tipo == Maniglia::linea) {
    const auto v = linee.valore(m.nome);
    // Left and Right move only vertical lines, Up and Down only horizontal ones; a key along the
    // line leaves its value alone.
    const bool orizzontale_tasto = d.y() == 0;
    if (v && orizzontale_tasto == foto::verticale(m.nome))
      sposta_linea_(m.nome, *v + (foto::verticale(m.nome) ? d.x() : d.y()));
    update();
    emit cambiato();
    return;
  }
  const QList<QPointF>& punti = m.tipo == Maniglia::angolo ? angoli : medi;
  if (m.indice < 0 || m.indice >= punti.size()) return;
  // Nudges are not held inside the photo.
  sposta_(m, punti[m.indice] + d);
}

void FotoWidget::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    // A held key repeats as release and press pairs; without this check panning would switch off
    // while Space is still down.
    if (!e->isAutoRepeat()) {
      spazio_ = false;
      setCursor(Qt::ArrowCursor);
    }
    return;
  }
  QWidget::keyReleaseEvent(e);
}

void FotoWidget::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setRenderHint(QPainter::SmoothPixmapTransform);
  g.fillRect(rect(), SFONDO);
  if (pm.isNull()) {
    g.setPen(INVITO);
    g.drawText(rect(), Qt::AlignCenter, QStringLiteral("Apri o incolla una scansione della carta (barra in alto)"));
    return;
  }
  const QRectF r = mostrato();
  g.save();
  const double alta = legenda_();
  // Keeps a zoomed picture and its handles off the legend; the restore() further down lifts the
  // clip before the legend is drawn.
  g.setClipRect(QRectF(0, 0, width(), height() - alta));
  g.drawPixmap(r, pm, QRectF(pm.rect()));

  if (modo == QLatin1String("angoli")) {
    if (angoli.size() == 4) {
      const QList<QPointF> m = medi.size() == 4 ? medi : foto::medi_dritti(angoli);
      QPainterPath contorno;
      contorno.moveTo(a_widget(angoli[0]));
      for (int i = 0; i < 4; ++i) {
        const QPointF a = angoli[i], b = angoli[(i + 1) % 4];
        // This control point makes the curve pass through the midpoint halfway along. From (0, 0)
        // to (100, 0) with the midpoint at (50, 10), it is (50, 20) and the curve peaks at y = 10;
        // a midpoint on the straight side gives a straight line.
        contorno.quadTo(a_widget(2 * m[i] - (a + b) / 2), a_widget(b));
      }
      g.setPen(QPen(ROSSO, 1.6));
      g.setBrush(Qt::NoBrush);
      g.drawPath(contorno);
    }
    for (int i = 0; i < angoli.size(); ++i) {
      const bool sel = selezione == Maniglia{Maniglia::angolo, i, {}};
      const QPointF c = a_widget(angoli[i]);
      g.setPen(QPen(Qt::white, sel ? 2 : 1));
      g.setBrush(ROSSO);
      g.drawEllipse(c, sel ? 8 : 6, sel ? 8 : 6);
      g.setPen(QPen(Qt::white, 1));
      g.drawLine(c - QPointF(3, 0), c + QPointF(3, 0));
      g.drawLine(c - QPointF(0, 3), c + QPointF(0, 3));
    }
    if (curvi) {
      for (int i = 0; i < medi.size(); ++i) {
        const bool sel = selezione == Maniglia{Maniglia::medio, i, {}};
        g.setPen(QPen(Qt::white, sel ? 2 : 1));
        g.setBrush(ARANCIO);
        g.drawEllipse(a_widget(medi[i]), sel ? 7 : 5, sel ? 7 : 5);
      }
    }
  } else {
    for (const auto& [nome, v] : linee.voci) {
      const bool esterna = foto::gruppo(nome) == QLatin1String("ext");
      const QColor colore = con_alfa(esterna ? AZZURRO : ROSSO, bloccate.contains(foto::gruppo(nome)));
      const bool sel = selezione == Maniglia{Maniglia::linea, 0, nome};
      g.setPen(QPen(colore, sel ? 2.6 : 1.6, esterna ? Qt::DashLine : Qt::SolidLine));
      // Outer and inner grips are shifted opposite ways along their lines, so they stay apart when
      // two lines nearly coincide: around a centre of 300 they sit at 316 and 284.
      const double scarto = esterna ? 16 : -16;
      QPointF punto;
      if (foto::verticale(nome)) {
        const double x = a_widget({v, 0}).x();
        g.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        punto = {x, r.center().y() + scarto};
      } else {
        const double y = a_widget({0, v}).y();
        g.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        punto = {r.center().x() + scarto, y};
      }
      g.setPen(Qt::NoPen);
      g.setBrush(colore);
      g.drawEllipse(punto, 6, 6);
    }
  }
  g.restore();

  const QFont f = font_legenda_();
  g.setFont(f);
  const QFontMetricsF fm(f, this);
  const auto voci = voci_legenda_();
  const auto posti = posti_legenda_();
  for (std::size_t i = 0; i < voci.size(); ++i) {
    const auto& [colore, testo] = voci[i];
    // The first row where one row used to be; the others under it, in the legend's own height.
    const double x = posti[i].x, y = height() - alta + 8 + posti[i].riga * foto::RIGA_LEGENDA;
    // A single entry wider than the view is cut rather than run off the edge.
    const QString visibile = fm.elidedText(testo, Qt::ElideRight, width() - 12 - x - 17);
    g.setPen(Qt::NoPen);
    g.setBrush(colore);
    // The swatch is 12 wide with a gap of 5, hence the text at x + 17; its y is the baseline, not
    // the top.
    g.drawRoundedRect(QRectF(x, y + 3, 12, 9), 3, 3);
    g.setPen(TESTO_LEGENDA);
    g.drawText(QPointF(x + 17, y + 12), visibile);
  }
}

}  // namespace desktop::centratura
