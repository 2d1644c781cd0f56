#pragma once
// Contrast as WCAG measures it, between two colours and between a picture's pixels and a ground.
#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace prova {

// The WCAG contrast ratio of two opaque colours.
inline double contrasto(const QColor& x, const QColor& y) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto luminanza = [&](const QColor& c) {
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double a = luminanza(x), b = luminanza(y);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The strongest contrast of a pixel of `zona` (the whole picture when empty) against `fondo`:
// how well the text drawn there reads.
inline double contrasto_massimo(const QImage& img, const QColor& fondo, QRect zona = {}) {
  if (zona.isEmpty()) zona = img.rect();
  zona &= img.rect();
  double m = 1;
  for (int y = zona.top(); y <= zona.bottom(); ++y)
    for (int x = zona.left(); x <= zona.right(); ++x) m = std::max(m, contrasto(img.pixelColor(x, y), fondo));
  return m;
}

}  // namespace prova
