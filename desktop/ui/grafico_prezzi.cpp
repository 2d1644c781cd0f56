/*
 * Two widgets draw a series of values as a line, each with a painter made anew for every paint.
 * The geometry is worked out apart from the drawing: the paint handler passes the current size to
 * a function that turns values into pixel positions, then strokes the result. Nothing computed is
 * kept between paints, so new data or a new size needs only a repaint. A series of fewer than two
 * values has no line and shows a centred message instead.
 */
#include "desktop/ui/grafico_prezzi.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "desktop/ui/colori_disegno.h"
#include "desktop/ui/formato.h"

namespace desktop::ui {

namespace {

QPen penna_linea(const QColor& c) {
  QPen p(c, 2.2);
  p.setCapStyle(Qt::RoundCap);
  p.setJoinStyle(Qt::RoundJoin);
  return p;
}

// A 1-pixel line filling pixel row y exactly (an antialiased line on y itself would smear
// over two rows).
void riga_griglia(QPainter& p, int x0, int x1, int y) { p.drawLine(QLineF(x0, y + 0.5, x1, y + 0.5)); }

}  // namespace

// --- Sparkline ---

Sparkline::Sparkline(std::vector<double> p, QColor c, int height, QWidget* parent)
    : QWidget(parent), points(std::move(p)), color(std::move(c)) {
  setMinimumHeight(height);
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Sparkline::set_points(std::vector<double> p, std::optional<QColor> c) {
  points = std::move(p);
  if (c) color = *c;
  update();
}

// Spreads the points evenly in x and scales y between the lowest and highest value, with 8 pixels
// free on each side. In a 116 by 56 widget the values 1, 3, 2 land at (8, 48), (58, 8) and (108,
// 28). Fewer than two points give an empty list, which also keeps n - 1 from being zero.
std::vector<QPointF> Sparkline::posizioni(const std::vector<double>& punti, QSize misura) {
  std::vector<QPointF> out;
  const std::size_t n = punti.size();
  if (n < 2) return out;
  const auto [mn, mx] = std::minmax_element(punti.begin(), punti.end());
  // Equal values would divide by zero; a range of 1 puts the whole line on the bottom edge, at h -
  // 8.
  const double lo = *mn, range = (*mx - *mn) == 0 ? 1.0 : *mx - *mn;
  const double w = misura.width(), h = misura.height();
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back(8 + (w - 16) * double(i) / double(n - 1), 8 + (h - 16) * (1 - (punti[i] - lo) / range));
  return out;
}

void Sparkline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  p.setPen(QPen(colori_disegno().griglia, 1));
  // The same inset of 8 as the points, so the line for k = 1 runs at the height of the lowest
  // value.
  for (double k : {0.25, 0.5, 0.75, 1.0}) riga_griglia(p, 0, w, int(8 + (h - 16) * k));
  if (points.size() < 2) {
    p.setPen(colori_disegno().vuoto);
    p.drawText(rect(), Qt::AlignCenter, VUOTO);
    return;
  }
  const auto pos = posizioni(points, size());
  p.setPen(penna_linea(color));
  p.drawPolyline(pos.data(), int(pos.size()));
}

// --- PriceChart ---

PriceChart::PriceChart(Serie s, QColor c, int height, QWidget* parent)
    : QWidget(parent), series(std::move(s)), color(std::move(c)) {
  setMinimumHeight(height);
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString PriceChart::data_breve(const QString& d) {
  if (d.size() < 10) return d;
  return d.mid(8, 2) + QLatin1Char('/') + d.mid(5, 2);
}

QFont PriceChart::font_grafico() const {
  QFont f = font();
  // The sheet may give the size in pixels: go through the resolved point size.
  f.setPointSizeF(std::max(7.0, QFontInfo(font()).pointSizeF() - 1.0));
  return f;
}

// Measures with the font that paintEvent sets on its painter, so the boxes fit the drawn texts.
// With fewer than two points it returns early: vuoto stays true and only fh and bottom are filled
// in.
PriceChart::Impianto PriceChart::impianto(QSize misura) const {
  Impianto im;
  const QFontMetrics fm(font_grafico());
  im.fh = fm.height();
  im.bottom = im.fh + 8;
  const std::size_t n = series.size();
  if (n < 2) return im;
  im.vuoto = false;
  double lo = series.front().second, hi = lo;
  for (const auto& [d, v] : series) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // A flat series is widened so that its line runs mid-height: 100 throughout gives a scale from
  // 95 to 105. All zeros would stay flat, hence 0 to 1.
  if (hi - lo < 0.01) {
    lo = lo * 0.95;
    hi = hi * 1.05;
    if (hi == 0) hi = 1.0;
  }
  // Only when the values are not finite or negative and equal; keeps the division sound.
  if (!(hi > lo)) hi = lo + 1.0;
  im.lo = lo;
  im.hi = hi;
  const int w = misura.width(), h = misura.height();
  // The scale column takes the wider of the two end labels plus 10 pixels; the label boxes end 6
  // pixels before the plot.
  im.left = std::max(fm.horizontalAdvance(fmt_eur(hi)), fm.horizontalAdvance(fmt_eur(lo))) + 10;
  const double gw = w - im.left - im.right, gh = h - im.top - im.bottom;
  // The y axis grows downwards, so hi maps to the top margin and lo to h - bottom.
  auto y_di = [&](double v) { return im.top + gh * (1 - (v - lo) / (hi - lo)); };
  for (std::size_t i = 0; i < n; ++i)
    im.punti.emplace_back(im.left + gw * double(i) / double(n - 1), y_di(series[i].second));
  for (double k : {0.0, 0.5, 1.0}) {
    const double v = lo + (hi - lo) * k;
    const int y = int(y_di(v));
    im.righe.push_back(y);
    im.valori.emplace_back(fmt_eur(v), QRect(0, y - im.fh / 2, im.left - 6, im.fh));
  }
  im.puntini = n <= std::size_t(MASSIMO_PUNTINI);
  // First, middle and last point get a date: 0, 2 and 4 of five. With two points n / 2 is already
  // the last index, and its label would be drawn twice.
  std::vector<std::size_t> indici = {0};
  if (n > 2) indici.push_back(n / 2);
  indici.push_back(n - 1);
  for (std::size_t i : indici) {
    const QString t = data_breve(series[i].first);
    const int lw = fm.horizontalAdvance(t);
    int x = int(im.punti[i].x() - lw / 2.0);
    // Centred under its point, then pushed inside the plot: the first label would otherwise reach
    // under the scale, the last past the right margin. The right limit is applied last and wins
    // when both cannot hold.
    x = std::max(x, im.left);
    x = std::min(x, w - im.right - lw);
    im.date.emplace_back(t, QRect(x, h - im.fh - 2, lw + 2, im.fh));
  }
  return im;
}

void PriceChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font_grafico());
  const Impianto im = impianto(size());
  if (im.vuoto) {
    p.setPen(colori_disegno().testo);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, VUOTO);
    return;
  }
  const int w = width();
  for (std::size_t k = 0; k < im.righe.size(); ++k) {
    p.setPen(QPen(colori_disegno().griglia, 1));
    riga_griglia(p, im.left, w - im.right, im.righe[k]);
    p.setPen(colori_disegno().testo);
    p.drawText(im.valori[k].second, Qt::AlignRight | Qt::AlignVCenter, im.valori[k].first);
  }
  QPainterPath linea;
  linea.moveTo(im.punti.front());
  for (std::size_t i = 1; i < im.punti.size(); ++i) linea.lineTo(im.punti[i]);
  const double fondo = height() - im.bottom;
  // The area is a copy of the line closed along the bottom of the scale. The line itself stays
  // open, so its stroke does not run round the area.
  QPainterPath area = linea;
  area.lineTo(im.punti.back().x(), fondo);
  area.lineTo(im.punti.front().x(), fondo);
  area.closeSubpath();
  QColor tinta = color;
  tinta.setAlpha(28);
  p.fillPath(area, tinta);
  p.setPen(penna_linea(color));
  p.setBrush(Qt::NoBrush);
  p.drawPath(linea);
  if (im.puntini) {
    p.setBrush(color);
    for (const auto& pt : im.punti) p.drawEllipse(pt, 3.0, 3.0);
  }
  p.setPen(colori_disegno().testo);
  for (const auto& [t, r] : im.date) p.drawText(r, Qt::AlignLeft, t);
}

}  // namespace desktop::ui
