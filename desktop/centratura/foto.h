#pragma once
// Photos of cards as the centring tool takes them: upright as their EXIF orientation says, 8-bit
// RGB without alpha, longer side at most 2400 pixels; decoding is bounded.
#include <QImage>
#include <QSize>
#include <QString>

#include "core/centratura.h"

namespace desktop::centratura::foto {

inline constexpr int LATO_MAX = 2400;
inline constexpr long long PIXEL_MAX = 120'000'000;
// Qt's own 128 MB refuses a common 48-megapixel photo.
inline constexpr int LIMITE_ALLOCAZIONE_MB = 600;

// The size that fits within lato × lato with the proportions kept, rounded as the reference
// thumbnail rounds (floor or ceiling, whichever keeps the proportion better); the size itself
// when it already fits.
QSize misura_ridotta(QSize s, int lato = LATO_MAX);

// The EXIF orientation tag (1..8) of a PNG's eXIf chunk or a WebP's EXIF chunk; 1 when absent.
int orientamento_exif(const QString& percorso);

// Turns and mirrors the picture as the orientation tag says.
QImage orienta(const QImage& im, int orientamento);

// Any picture to 8-bit RGB: alpha dropped (not composited), palette and grey expanded.
core::centratura::Immagine da_qimage(const QImage& im);
// An 8-bit RGB copy of the core's picture.
QImage a_qimage(const core::centratura::Immagine& im);

// Reads a picture file with its size bounded and stands it upright. Throws core::Errore.
QImage leggi_limitata(const QString& percorso);

// Reads and normalises a photo file. Throws core::Errore with the reason (the caller prefixes
// "Non riesco ad aprire l'immagine: ").
core::centratura::Immagine normalizza_foto(const QString& percorso);
// A picture already decoded (pasted): the same bounds, conversion and downscaling.
core::centratura::Immagine normalizza_foto(const QImage& im);

}  // namespace desktop::centratura::foto
