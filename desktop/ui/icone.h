#pragma once
// The icon set: small line drawings kept as SVG markup, stroked in a colour the caller picks so
// one drawing serves light and dark surfaces.
#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace desktop::ui::icone {

inline constexpr const char* COLORE_PREDEFINITO = "#1C1917";

// The 34 names of the set, in the table's order.
const QStringList& nomi();

// The SVG document of one icon (UTF-8). An unknown name draws `card`.
QByteArray svg(const QString& name, const QString& color = COLORE_PREDEFINITO, int size = 24, double stroke = 2.0);

// A size x size picture with a transparent background.
QPixmap pixmap(const QString& name, const QString& color = COLORE_PREDEFINITO, int size = 20, double stroke = 2.0);

// An icon holding the picture drawn at twice `size`, sharp on high-density screens.
QIcon icon(const QString& name, const QString& color = COLORE_PREDEFINITO, int size = 20, double stroke = 2.0);

}  // namespace desktop::ui::icone
