/*
 * Turns an icon name into a drawing. One static table pairs the names with SVG elements; svg wraps
 * the elements in a document with the requested colour, size and stroke, pixmap renders that
 * document onto a transparent square, and icon wraps a pixmap of twice the side. The order of the
 * table also sets the order of the name list and the fallback drawing.
 */
#include "desktop/ui/icone.h"

#include <QPainter>
#include <QSvgRenderer>
#include <utility>
#include <vector>

namespace desktop::ui::icone {

namespace {

// A vector of pairs keeps the order that nomi returns and that corpo's fallback relies on.
// Coordinates belong to the 24 x 24 view box svg declares. The entries carry geometry alone and
// inherit fill, colour and line style from the root element.
const std::vector<std::pair<QString, QString>>& _PATHS() {
  static const std::vector<std::pair<QString, QString>> t = {
      {"collezione", R"(<rect x="3" y="4" width="18" height="16" rx="3"/><path d="M3 10h18"/>)"},
      {"catalogo", R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4"/>)"},
      {"andamento", R"(<path d="M3 17l5-6 4 4 5-8 4 3"/>)"},
      {"wishlist", R"(<path d="M12 3l2.5 5 5.5.8-4 3.9.9 5.5-4.9-2.6L7.1 18.2l.9-5.5-4-3.9L9.5 8z"/>)"},
      {"vendi", R"(<path d="M3 7h18l-2 12H5zM9 11v4M15 11v4"/>)"},
      {"impostazioni",
       R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M5 19l2-2M17 7l2-2"/>)"},
      {"negozi",
       R"(<path d="M4 9l1.5-5h13L20 9M4 9h16v11H4zM4 9a2.7 2.7 0 0 0 5.3 0 2.7 2.7 0 0 0 5.4 0 2.7 2.7 0 0 0 5.3 0M10 20v-5h4v5"/>)"},
      {"news",
       R"(<rect x="3" y="4" width="15" height="16" rx="2"/><path d="M18 8h3v10a2 2 0 0 1-4 0M7 8h7M7 12h7M7 16h4"/>)"},
      {"plus", R"(<path d="M12 5v14M5 12h14"/>)"},
      {"minus", R"(<path d="M5 12h14"/>)"},
      {"back", R"(<path d="M15 5l-7 7 7 7"/>)"},
      {"check", R"(<path d="M5 12l4 4 10-10"/>)"},
      {"x", R"(<path d="M6 6l12 12M18 6L6 18"/>)"},
      {"edit", R"(<path d="M4 20h4l10-10-4-4L4 16zM13 7l4 4"/>)"},
      {"trash", R"(<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13"/>)"},
      {"external", R"(<path d="M14 4h6v6M20 4l-9 9M19 14v6H4V5h6"/>)"},
      {"camera", R"(<path d="M4 8h3l2-3h6l2 3h3v11H4z"/><circle cx="12" cy="13" r="3"/>)"},
      {"refresh", R"(<path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5"/>)"},
      {"search", R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4"/>)"},
      {"lock", R"(<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>)"},
      {"sealed", R"(<path d="M4 7l8-4 8 4v10l-8 4-8-4zM4 7l8 4 8-4M12 11v10"/>)"},
      {"grade",
       R"(<rect x="4" y="3" width="16" height="18" rx="2"/><rect x="7" y="6" width="10" height="12" rx="1"/><path d="M2 12h2M20 12h2M12 1v2M12 21v2"/>)"},
      {"undo", R"(<path d="M9 14L4 9l5-5"/><path d="M4 9h11a5 5 0 0 1 0 10h-3"/>)"},
      {"redo", R"(<path d="M15 14l5-5-5-5"/><path d="M20 9H9a5 5 0 0 0 0 10h3"/>)"},
      {"zoomin", R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4M11 8v6M8 11h6"/>)"},
      {"zoomout", R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4M8 11h6"/>)"},
      {"fit", R"(<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/>)"},
      {"corners", R"(<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/><circle cx="12" cy="12" r="2"/>)"},
      {"lines", R"(<path d="M7 3v18M17 3v18M3 7h18M3 17h18"/>)"},
      {"paste", R"(<rect x="6" y="4" width="12" height="17" rx="2"/><path d="M9 4V3h6v1M9 10h6M9 14h4"/>)"},
      {"curve",
       R"(<circle cx="5" cy="18" r="2"/><circle cx="19" cy="6" r="2"/><path d="M6.5 16.5C8 9 15 15 17.5 7.5"/>)"},
      {"wand", R"(<path d="M4 20L15 9M14 4v3M17 7h3M18 3l-1.5 1.5M19.5 10.5L18 9"/>)"},
      {"image",
       R"(<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="M21 16l-5-5-8 9"/>)"},
      {"card", R"(<rect x="5" y="3" width="14" height="18" rx="2"/><path d="M8 7h8M8 11h5"/>)"},
  };
  return t;
}

// A linear, case-sensitive search. The reference points into the static table, so it stays valid
// after the call.
const QString& corpo(const QString& name) {
  const auto& t = _PATHS();
  for (const auto& [n, c] : t)
    if (n == name) return c;
  // The fallback goes by position: an entry added after `card` would become the drawing for
  // unknown names.
  return t.back().second;  // card
}

// The stroke as a number prints ("2.0", "2.2"): always with a decimal part.
QString numero(double x) {
  // The 'g' format drops trailing zeros, so 2.0 prints as "2" and gets ".0" back, while 2.2 is
  // left as it is. A value such as 0.00001 prints with an exponent and is left alone too.
  // QString::number ignores the system locale, so the decimal mark is a point, as SVG needs.
  QString s = QString::number(x, 'g', 12);
  if (!s.contains('.') && !s.contains('e')) s += QStringLiteral(".0");
  return s;
}

// Colour text goes into an attribute: keep it from closing the quotes.
QString attributo(QString s) { return s.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;"); }

}  // namespace

const QStringList& nomi() {
  // Filled once from the table, so the list cannot drift from the drawings.
  static const QStringList n = [] {
    QStringList l;
    for (const auto& [nome, c] : _PATHS()) l << nome;
    return l;
  }();
  return n;
}

QByteArray svg(const QString& name, const QString& color, int size, double stroke) {
  // The arg overload with several strings replaces the markers in one pass, so a "%4" inside the
  // colour text is not expanded in turn. Marker %1 serves both width and height.
  const QString doc =
      QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%1" viewBox="0 0 24 24" )"
                     R"(fill="none" stroke="%2" stroke-width="%3" stroke-linecap="round" )"
                     R"(stroke-linejoin="round">%4</svg>)")
          .arg(QString::number(size), attributo(color), numero(stroke), corpo(name));
  return doc.toUtf8();
}

QPixmap pixmap(const QString& name, const QString& color, int size, double stroke) {
  QPixmap pm(size, size);
  // A new QPixmap has undefined contents, so it must be filled before painting.
  pm.fill(Qt::transparent);
  // The document is made at 24 whatever the requested size, and render scales it to the target
  // square. The stroke scales with it: at size 48 a stroke of 2.0 comes out 4 pixels wide.
  QSvgRenderer r(svg(name, color, 24, stroke));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  r.render(&p, QRectF(0, 0, size, size));
  return pm;
}

QIcon icon(const QString& name, const QString& color, int size, double stroke) {
  // For size 20 the pixmap is 40 x 40. Its device pixel ratio stays at 1, so QIcon sees a 40-pixel
  // picture to scale down from.
  return QIcon(pixmap(name, color, size * 2, stroke));
}

}  // namespace desktop::ui::icone
