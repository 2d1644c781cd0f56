/*
 * Reads photos from disk under size limits, turns them upright and converts between QImage and the
 * packed RGB Immagine. leggi_limitata checks the announced size, decodes, then applies the EXIF
 * orientation that the PNG and WebP scanners dig out of the file. normalizza_foto goes on from
 * there: it drops alpha, shrinks to the size misura_ridotta computes and copies the rows into an
 * Immagine. Unreadable or oversized images end in core::Errore, whereas missing or malformed
 * metadata just means orientation 1.
 */
#include "desktop/centratura/foto.h"

#include <libexif/exif-data.h>

#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <cmath>
#include <cstring>

#include "core/errore.h"

namespace desktop::centratura::foto {

namespace {

using core::centratura::Immagine;

// EXIF blocks bigger than this are not a photo's metadata.
constexpr quint32 EXIF_MAX = 16u * 1024 * 1024;

// The uchar casts stop bytes from 0x80 up being sign-extended into the higher bits.
quint32 be32(const char* p) {
  return (quint32(uchar(p[0])) << 24) | (quint32(uchar(p[1])) << 16) | (quint32(uchar(p[2])) << 8) | uchar(p[3]);
}
quint32 le32(const char* p) {
  return quint32(uchar(p[0])) | (quint32(uchar(p[1])) << 8) | (quint32(uchar(p[2])) << 16) |
         (quint32(uchar(p[3])) << 24);
}

// Walks the chunks, each a 4-byte length, a 4-byte type, the data and a 4-byte checksum. A short
// header read ends the walk, so a truncated file gives an empty result.
QByteArray exif_png(QFile& f) {
  if (f.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return {};
  for (;;) {
    const QByteArray testa = f.read(8);
    if (testa.size() < 8) return {};
    const quint32 n = be32(testa.constData());
    const QByteArray tipo = testa.mid(4, 4);
    if (tipo == "eXIf") return n <= EXIF_MAX ? f.read(n) : QByteArray();
    // The position is already past the header, so n + 4 skips data and checksum; qint64 keeps the
    // sum from wrapping.
    if (tipo == "IEND" || !f.seek(f.pos() + qint64(n) + 4)) return {};
  }
}

QByteArray exif_webp(QFile& f) {
  const QByteArray testa = f.read(12);
  if (testa.size() < 12 || !testa.startsWith("RIFF") || testa.mid(8, 4) != "WEBP") return {};
  for (;;) {
    const QByteArray c = f.read(8);
    if (c.size() < 8) return {};
    const quint32 n = le32(c.constData() + 4);
    if (c.left(4) == "EXIF") return n <= EXIF_MAX ? f.read(n) : QByteArray();
    // RIFF pads odd chunks to an even length: for n = 5 the next header is 6 bytes on.
    if (!f.seek(f.pos() + qint64(n) + (n & 1))) return {};
  }
}

// Anything unusable, from empty data to a value outside 1..8, gives 1, which orienta leaves
// unchanged.
int orientamento_da(QByteArray dati) {
  if (dati.isEmpty()) return 1;
  // libexif wants the APP1 header in front of the TIFF structure.
  if (!dati.startsWith(QByteArray("Exif\0\0", 6))) dati.prepend(QByteArray("Exif\0\0", 6));
  ExifData* ed = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(dati.constData()),
                                         static_cast<unsigned int>(dati.size()));
  if (!ed) return 1;
  int o = 1;
  // Type and size are checked before two bytes are read as a number in the file's own byte order.
  if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION); e && e->format == EXIF_FORMAT_SHORT && e->size >= 2)
    o = exif_get_short(e->data, exif_data_get_byte_order(ed));
  // The entry belongs to ed, so its value has to be read before this release.
  exif_data_unref(ed);
  return o >= 1 && o <= 8 ? o : 1;
}

QImage ruota(const QImage& im, int gradi) { return im.transformed(QTransform().rotate(gradi)); }

// An invalid size, as when a reader cannot tell it before decoding, passes. The product is taken
// in 64 bits because 60000 × 60000 already overflows an int.
void controlla_misura(QSize s) {
  if (s.isValid() && qint64(s.width()) * s.height() > PIXEL_MAX)
    throw core::Errore(QStringLiteral("immagine troppo grande (%1 × %2)").arg(s.width()).arg(s.height()).toStdString());
}

// 32-bit RGB with every alpha dropped: the colour values stay as they are stored.
QImage senza_alfa(const QImage& im) {
  if (!im.hasAlphaChannel()) return im.format() == QImage::Format_RGB32 ? im : im.convertToFormat(QImage::Format_RGB32);
  // ARGB32 is not premultiplied, so the colour bytes can be kept while alpha is forced to 255.
  QImage a = im.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); ++y) {
    auto* r = reinterpret_cast<QRgb*>(a.scanLine(y));
    for (int x = 0; x < a.width(); ++x) r[x] |= 0xff000000u;
  }
  // Only the format label changes; this works because both formats use 32 bits and alpha is
  // already 255.
  a.reinterpretAsFormat(QImage::Format_RGB32);
  return a;
}

QString testo_errore(const QImageReader& r) {
  switch (r.error()) {
    case QImageReader::FileNotFoundError:
      return QStringLiteral("file non trovato");
    case QImageReader::UnsupportedFormatError:
      return QStringLiteral("formato non riconosciuto");
    case QImageReader::DeviceError:
      return QStringLiteral("file non leggibile");
    default:
      return r.errorString();
  }
}

}  // namespace

// Fits the longer side to lato, never enlarges, and returns empty sizes as they are. For 3001 ×
// 2000 and lato 1000 the height is 666.4; 666 gives a proportion nearer to 1.5005 than 667 does,
// so the result is 1000 × 666.
QSize misura_ridotta(QSize s, int lato) {
  const int w = s.width(), h = s.height();
  if (w <= 0 || h <= 0 || (lato >= w && lato >= h)) return s;
  const double aspetto = double(w) / h;
  // Of floor and ceiling, the one whose proportion is nearer; floor on a tie; at least 1.
  const auto scegli = [](double n, auto scarto) {
    const double a = std::floor(n), b = std::ceil(n);
    return std::max(int(scarto(b) < scarto(a) ? b : a), 1);
  };
  if (1.0 >= aspetto) return {scegli(lato * aspetto, [&](double n) { return std::abs(aspetto - n / lato); }), lato};
  // Floor can be 0 for a very thin image; the test avoids dividing by it, and scegli then raises
  // the side to 1.
  return {lato, scegli(lato / aspetto, [&](double n) { return n == 0 ? 0.0 : std::abs(aspetto - lato / n); })};
}

int orientamento_exif(const QString& percorso) {
  QFile f(percorso);
  if (!f.open(QIODevice::ReadOnly)) return 1;
  // peek leaves the position at the start, where both scanners expect to read the signature
  // themselves.
  const QByteArray firma = f.peek(12);
  if (firma.startsWith("\x89PNG")) return orientamento_da(exif_png(f));
  if (firma.startsWith("RIFF") && firma.mid(8, 4) == "WEBP") return orientamento_da(exif_webp(f));
  return 1;
}

// Applies the transform that makes an image tagged o upright. Values 5 to 8 swap width and height;
// 5 and 7 are the two diagonal flips, made from a clockwise quarter turn and a mirror.
QImage orienta(const QImage& im, int o) {
  switch (o) {
    case 2:
      return im.mirrored(true, false);
    case 3:
      return im.mirrored(true, true);
    case 4:
      return im.mirrored(false, true);
    case 5:
      return ruota(im, 90).mirrored(true, false);
    case 6:
      return ruota(im, 90);
    case 7:
      return ruota(im, 90).mirrored(false, true);
    case 8:
      return ruota(im, 270);
    default:
      return im;
  }
}

// Immagine rows are packed at 3 bytes per pixel, hence the copy row by row: at width 5 a row is 15
// bytes here and 16 in the QImage.
Immagine da_qimage(const QImage& im) {
  const QImage r = senza_alfa(im).convertToFormat(QImage::Format_RGB888);
  Immagine out(r.width(), r.height());
  const std::size_t riga = std::size_t(r.width()) * 3;
  // QImage rows are padded to 4 bytes.
  for (int y = 0; y < r.height(); ++y) std::memcpy(out.dati.data() + y * riga, r.constScanLine(y), riga);
  return out;
}

QImage a_qimage(const Immagine& im) {
  QImage out(im.w, im.h, QImage::Format_RGB888);
  const std::size_t riga = std::size_t(im.w) * 3;
  for (int y = 0; y < im.h; ++y) std::memcpy(out.scanLine(y), im.dati.data() + y * riga, riga);
  return out;
}

Immagine normalizza_foto(const QImage& im) {
  if (im.isNull()) throw core::Errore("immagine vuota");
  controlla_misura(im.size());
  // Alpha goes before scaling so that smoothing does not weight colours by their transparency.
  QImage rgb = senza_alfa(im);
  const QSize s = misura_ridotta(rgb.size());
  // s already holds both rounded sides, so Qt must not fit the proportions again.
  if (s != rgb.size()) rgb = rgb.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return da_qimage(rgb);
}

QImage leggi_limitata(const QString& percorso) {
  QImageReader r(percorso);
  r.setAllocationLimit(LIMITE_ALLOCAZIONE_MB);
  // JPEG and TIFF carry their orientation to Qt; PNG and WebP do not.
  r.setAutoTransform(true);
  // This check comes before read so that an oversized image is refused without decoding its
  // pixels; when the size is unknown, the allocation limit still applies.
  controlla_misura(r.size());
  QImage im;
  if (!r.read(&im)) throw core::Errore(testo_errore(r).toStdString());
  // Only PNG and WebP files give a tag here (by their signature); JPEG and TIFF are upright already.
  return orienta(im, orientamento_exif(percorso));
}

Immagine normalizza_foto(const QString& percorso) { return normalizza_foto(leggi_limitata(percorso)); }

}  // namespace desktop::centratura::foto
