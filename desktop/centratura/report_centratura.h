#pragma once
// The centring memo: a one-page A4 PDF with the straightened pictures of one or both sides,
// their ratios, borders, best grades and the published limits, under a reference code.
#include <QColor>
#include <QDate>
#include <QImage>
#include <QString>
#include <map>

#include "core/centratura.h"
#include "desktop/centratura/foto_geometria.h"

namespace desktop::centratura::report {

inline const QColor ORO{"#B08D3C"};
inline const QColor INCHIOSTRO{"#1C1917"};
inline const QColor GRIGIO{"#78716C"};
inline const QColor CHIARO{"#F5F1E6"};
inline const QString FAMIGLIA = QStringLiteral("Arial");

// The card the memo is about; any field may be empty.
struct Carta {
  QString nome;
  QString espansione;
  QString numero_completo;
  QString rarita;
  QString anno;
};

struct Lato {
  core::centratura::Misura misura;
  QImage immagine;  // the measured picture
};

// Side ("fronte", "retro") → its measure; the map's order is the sorted key order.
using Misure = std::map<QString, Lato>;

// A 32-bit RGB copy of the straightened picture with every line drawn across it.
QImage immagine_misurata(const QImage& img, const foto::Linee& linee);

// "BR-M-YYYYMMDD-XXXXXX": the day and the first six digits of the measures' SHA-1.
QString codice(const Misure& misure, QDate giorno = QDate::currentDate());

// Writes the memo at `percorso` (under a temporary name, then renamed) and gives its code.
// Throws core::Errore naming the file when it cannot be written.
QString esporta_pdf(const QString& percorso, const Carta& carta, const Misure& misure, bool scanner = false);

}  // namespace desktop::centratura::report
