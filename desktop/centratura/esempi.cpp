/*
 * Glues SVG fragments into whole documents in a 200 × 200 space and renders them on request. Small
 * helpers return the text of one shape or scene, costruisci joins them into the list, and ESEMPI
 * keeps that list for the life of the program. Worn edges come from whitening, which walks a
 * contour of points with inward normals and shapes patches from Generatore's draws, so the
 * contours have to trace the same edges that angolo and bordo paint. pixmap finds an entry by key,
 * tries the photo folder if one is given, and otherwise renders the stored SVG.
 */
#include "desktop/centratura/esempi.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/errore.h"
#include "core/numeri.h"
#include "desktop/centratura/foto.h"
#include "desktop/ui/formato.h"

namespace desktop::centratura::esempi {

namespace {

using core::numeri::fisso;

using desktop::ui::da_std;

// A coordinate in its shortest form ("154", "11.2").
QString n(double v) {
  // Whole values go through long long so that no fraction is printed; the 1e15 bound keeps the
  // cast in range.
  if (v == std::floor(v) && std::abs(v) < 1e15) return da_std(core::numeri::testo(static_cast<long long>(v)));
  return da_std(core::numeri::testo(v));
}

const QString TESTA =
    QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 200\" width=\"200\" height=\"200\">");

// Defines the ids "g" and "r" that angolo and bordo fill with. "g" is the opaque diagonal blue,
// "r" a lighter glow near the top left that fades to nothing, so it has to be painted over "g".
QString gradienti() {
  return QStringLiteral(
             "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
             "<stop offset=\"0\" stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/></linearGradient>"
             "<radialGradient id=\"r\" cx=\"0.2\" cy=\"0.2\" r=\"1\">"
             "<stop offset=\"0\" stop-color=\"#5C8FE0\" stop-opacity=\"0.55\"/>"
             "<stop offset=\"1\" stop-color=\"%2\" stop-opacity=\"0\"/></radialGradient></defs>")
      .arg(BLU2, BLU);
}

QString fondo() {
  return QStringLiteral("<rect x=\"0\" y=\"0\" width=\"200\" height=\"200\" fill=\"%1\"/>").arg(FONDO);
}

// Without an opacity the fourth placeholder becomes empty text and the attribute is left out.
QString tratto(const QString& d, const QString& colore, double larghezza, std::optional<double> opacita = {}) {
  return QStringLiteral("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\"%4/>")
      .arg(d, colore, n(larghezza), opacita ? QStringLiteral(" opacity=\"%1\"").arg(n(*opacita)) : QString());
}

QString pieno(const QString& d, const QString& colore) {
  return QStringLiteral("<path d=\"%1\" fill=\"%2\"/>").arg(d, colore);
}

// The card fills 0..170 on both axes and its visible corner is at the bottom right. The corner is
// a quadratic curve, while contorno_angolo follows a circular arc of the same r; they nearly
// coincide: for r = 16 the midpoints are at 166 and about 165.3 on both axes.
QString angolo(double r) {
  const QString d = QStringLiteral("M0,0 L170,0 L170,%1 Q170,170 %1,170 L0,170 Z").arg(n(170 - r));
  return fondo() + pieno(d, "url(#g)") + pieno(d, "url(#r)") +
         tratto("M0,26 Q60,60 120,20 T170,40", "#6E9BE6", 2, 0.5) +
         tratto("M0,96 Q70,130 130,90 T170,110", "#6E9BE6", 2, 0.35);
}

// The card's lower edge is y = 150, the same y that costruisci gives to contorno_retta; move both
// together or the whitening leaves the edge.
QString bordo() {
  const QString r = QStringLiteral("<rect x=\"0\" y=\"0\" width=\"200\" height=\"150\" fill=\"%1\"/>");
  return fondo() + r.arg("url(#g)") + r.arg("url(#r)");
}

// sx is the left border's percentage of the 28 units that the 120-wide card leaves around its
// 92-wide inner panel. For sx = 40 the left border is 11.2, the panel starts at 51.2 and the right
// border is 16.8.
QString fronte(double sx, bool segni) {
  const double bs = 28 * sx / 100, ix = 40 + bs;
  QString s = fondo();
  const auto rett = [](double x, double y, double w, double h, double raggio, const char* colore) {
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"%5 fill=\"%6\"/>")
        .arg(n(x), n(y), n(w), n(h), raggio > 0 ? QStringLiteral(" rx=\"%1\"").arg(n(raggio)) : QString(),
             QString::fromLatin1(colore));
  };
  s += rett(40, 8, 120, 172, 7, "#F2C531");
  s += rett(ix, 20, 92, 148, 3, "#E9E4D8");
  s += rett(ix + 5, 34, 82, 56, 0, "#8FB7D9");
  s += QStringLiteral("<circle cx=\"%1\" cy=\"62\" r=\"15\" fill=\"#E8875A\"/>").arg(n(ix + 46));
  for (int i = 0; i < 4; ++i) s += rett(ix + 7, 102 + 14 * i, i % 2 == 0 ? 78 : 58, 5, 2, "#B9B2A3");
  // The percentages are left out only for a centred card with segni set, which is how the print
  // line drawing asks for it.
  if (sx != 50 || !segni) {
    const auto etichetta = [](double x, double v) {
      return QStringLiteral(
                 "<text x=\"%1\" y=\"196\" font-family=\"Arial\" font-size=\"11\" font-weight=\"700\" "
                 "fill=\"#F2C531\" text-anchor=\"middle\">%2</text>")
          .arg(n(x), da_std(core::numeri::testo(static_cast<long long>(core::numeri::arrotonda_intero(v)))));
    };
    // Each label is centred under its own border: for sx = 40, "40" at x = 45.6 and "60" at x =
    // 151.6.
    s += etichetta(40 + bs / 2, sx) + etichetta(40 + 120 - (28 - bs) / 2, 100 - sx);
  }
  return s;
}

// retro adds the gradient definitions, so a body that uses url(#g) or url(#r) needs it true; the
// fronte scenes use flat colours and pass false.
QByteArray documento(bool retro, const QString& corpo) {
  return (TESTA + (retro ? gradienti() : QString()) + corpo + QStringLiteral("</svg>")).toUtf8();
}

Whitening bianco(std::uint32_t seme, int macchie, int l0, int l1, double p0, double p1,
                 std::pair<double, double> finestra = {0, 1}) {
  return {seme, macchie, l0, l1, p0, p1, finestra.first, finestra.second};
}

// SVG paints in document order, so in each body the card comes first and the damage is appended
// over it. The fixed seeds are part of the artwork: changing a seed, a patch count or a range
// reshapes the patches.
std::vector<Esempio> costruisci() {
  const auto retta = contorno_retta(0, 200, 150);
  const auto sull_angolo = [](double r, const Whitening& w) { return whitening(contorno_angolo(r), w); };
  std::vector<Esempio> e;
  const auto aggiungi = [&](const char* k, const char* t, const char* d, bool retro, const QString& corpo) {
    e.push_back({QString::fromUtf8(k), QString::fromUtf8(t), QString::fromUtf8(d), documento(retro, corpo)});
  };
  aggiungi("angolo_vivo", "Angolo vivo", "Taglio netto e regolare, nessun whitening. Mint / Near Mint.", true,
           angolo(16));
  aggiungi("angolo_whitening", "Whitening sull'angolo",
           "Il cartoncino bianco affiora sul bordo dell'angolo. Primo segno che porta a Excellent.", true,
           angolo(16) + sull_angolo(16, bianco(3, 5, 5, 12, 1.5, 3.2, finestra_angolo(16, 14))));
  // Two passes with different seeds: nine patches spread around the corner, then four longer ones
  // that start close to the arc.
  aggiungi("angolo_smussato", "Angolo smussato",
           "Angolo arrotondato dall'usura con whitening marcato. Good / Light Played.", true,
           angolo(36) + sull_angolo(36, bianco(5, 9, 10, 26, 3, 6.5, finestra_angolo(36, 26))) +
               sull_angolo(36, bianco(15, 4, 30, 40, 2.5, 4, finestra_angolo(36, 8))));
  // The triangle is appended after the whitening and hides what lies beneath it, so the fold reads
  // as a flap with a white crease and a dark shadow line.
  aggiungi("angolo_piegato", "Angolo piegato o sfilacciato", "Cartoncino aperto, piega sull'angolo. Played / Poor.",
           true,
           angolo(10) + sull_angolo(10, bianco(6, 10, 12, 30, 3, 7, finestra_angolo(10, 70))) +
               pieno("M112,170 L170,112 L170,170 Z", "#C9D6EC") + tratto("M112,170 L170,112", BIANCO, 3.5) +
               tratto("M114,172 L172,114", "#0F2D5E", 1.5, 0.7));
  aggiungi("bordo_pulito", "Bordo pulito", "Linea di taglio uniforme, nessun segno.", true, bordo());
  aggiungi("bordo_puntini", "Puntini di whitening",
           "Qualche puntino isolato sul bordo del retro. Ancora Near Mint se minimo.", true,
           bordo() + whitening(retta, bianco(7, 6, 3, 5, 2.2, 3.4)));
  aggiungi("bordo_diffuso", "Whitening diffuso", "Bordo segnato per gran parte della lunghezza. Good o inferiore.",
           true, bordo() + whitening(retta, bianco(8, 16, 6, 18, 2, 5)));
  // The chip is a white shape with a smaller one in the background colour on top, which leaves a
  // white rim. Both start at y = 151, just below the card's edge, so no blue line remains under
  // the gap.
  aggiungi("bordo_sbeccato", "Sbeccatura", "Piccola mancanza o ammaccatura sul bordo (edge chip / ding).", true,
           bordo() + whitening(retta, bianco(9, 9, 5, 14, 2, 4)) +
               pieno("M80,151 L88,141 L95,137 L104,139 L111,145 L116,151 Z", BIANCO) +
               pieno("M84,151 L90,144 L97,141 L104,143 L110,151 Z", FONDO));
  aggiungi("graffio", "Graffio (scratch)", "Segno lucido che si vede inclinando la carta sotto la luce.", true,
           bordo() + tratto("M30,40 Q90,70 170,52", "#DCE7F8", 2, 0.9) + tratto("M40,96 L150,84", "#DCE7F8", 1.3, 0.7));
  // The stripe's x = 54 and width 92 match the inner panel that fronte draws for sx = 50.
  aggiungi(
      "print_line", "Print line", "Riga di stampa di fabbrica: non è usura ma in gradazione viene penalizzata.", false,
      fronte(50, true) +
          QStringLiteral("<rect x=\"54\" y=\"52\" width=\"92\" height=\"2.2\" fill=\"#FFFFFF\" opacity=\"0.9\"/>"));
  aggiungi(
      "ammaccatura", "Ammaccatura (dent)", "Piccola impronta in rilievo o incavo: si vede di taglio con luce radente.",
      true,
      bordo() + QStringLiteral("<ellipse cx=\"100\" cy=\"72\" rx=\"16\" ry=\"9\" fill=\"#173B78\" opacity=\"0.8\"/>"
                               "<ellipse cx=\"96\" cy=\"68\" rx=\"12\" ry=\"5\" fill=\"#7FA6E8\" opacity=\"0.6\"/>"));
  aggiungi("piega", "Piega (crease)", "Linea di rottura del cartoncino: abbassa la condizione a Played o meno.", true,
           bordo() + tratto("M0,120 L200,30", BIANCO, 2.6, 0.9) + tratto("M0,123 L200,33", "#163A73", 2, 0.8));
  aggiungi("centratura_50", "Centratura 50/50", "Bordi uguali sui due lati: centratura perfetta.", false,
           fronte(50, false));
  aggiungi("centratura_60", "Centratura 60/40", "Bordo sinistro più stretto: il limite per un PSA 9 sul fronte.", false,
           fronte(40, false));
  aggiungi("centratura_70", "Centratura 70/30", "Decentratura evidente: sul fronte non va oltre PSA 7.", false,
           fronte(30, false));
  return e;
}

}  // namespace

// Fills the state in three passes, with unsigned arithmetic wrapping modulo 2^32. i_ stays at 624,
// so the first call of prossimo generates a block before it returns anything.
Generatore::Generatore(std::uint32_t seme) {
  // init_genrand(19650218), then init_by_array with the key {seme}.
  mt_[0] = 19650218u;
  for (int i = 1; i < 624; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + std::uint32_t(i);
  const std::uint32_t chiave[1] = {seme};
  int i = 1, j = 0;
  for (int k = 624; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + chiave[j] + std::uint32_t(j);
    ++i;
    // Copying the last word into slot 0 lets the next step, at i = 1, read its predecessor as
    // mt_[i - 1].
    if (i >= 624) {
      mt_[0] = mt_[623];
      i = 1;
    }
    // With a one-word key j returns to 0 at each step, so the same word is mixed in every time.
    if (++j >= 1) j = 0;
  }
  // i carries over from the pass above: its 624 steps from 1 wrap once and leave it at 2.
  for (int k = 623; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - std::uint32_t(i);
    ++i;
    if (i >= 624) {
      mt_[0] = mt_[623];
      i = 1;
    }
  }
  // The set top bit guarantees a state that is not all zero, from which the recurrence would yield
  // only zeros.
  mt_[0] = 0x80000000u;
}

// Hands out one word per call and regenerates all 624 when they run out.
std::uint32_t Generatore::prossimo() {
  if (i_ >= 624) {
    // The update is in place and the order matters: from k = 227 on, the word at k + 397 wraps
    // round to one already renewed in this pass.
    for (int k = 0; k < 624; ++k) {
      const std::uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % 624] & 0x7fffffffu);
      mt_[k] = mt_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    i_ = 0;
  }
  // Tempering works on a copy; the stored word must stay untempered for the next block.
  std::uint32_t y = mt_[i_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// Takes as many top bits as n needs and redraws until the value is below n, which avoids the bias
// of a remainder. For 5..12, n = 8 takes 4 bits, so 8..15 are redrawn. The number of words used
// therefore varies, and even a == b uses at least one. b must not be below a.
long long Generatore::intero(long long a, long long b) {
  const unsigned long long n = static_cast<unsigned long long>(b - a + 1);
  int k = 0;
  while ((n >> k) != 0) ++k;
  if (k > 32) throw std::invalid_argument("intervallo troppo ampio");
  std::uint32_t r;
  do {
    r = prossimo() >> (32 - k);
  } while (r >= n);
  return a + r;
}

// Joins 27 and 26 bits from two words into a 53-bit fraction, (x·2^26 + y) / 2^53. Each call uses
// exactly two words, the high part first.
double Generatore::reale(double a, double b) {
  const double x = prossimo() >> 5, y = prossimo() >> 6;
  const double u = (x * 67108864.0 + y) * (1.0 / 9007199254740992.0);
  return a + (b - a) * u;
}

// Returns passi + 1 points evenly spaced by length: along the bottom edge from the left, round the
// arc, then up the right edge to y = 0. For r = 16 the lengths are 154 + 25.13 + 154, and point 70
// of 140 falls mid-arc at about (165.3, 165.3) with normal (-0.71, -0.71).
std::vector<PuntoContorno> contorno_angolo(double r, int passi) {
  const double l1 = 170 - r, arco = std::numbers::pi / 2 * r, totale = 2 * l1 + arco;
  std::vector<PuntoContorno> out;
  for (int i = 0; i <= passi; ++i) {
    const double d = totale * i / passi;
    if (d <= l1) {
      out.push_back({d, 170, 0, -1});
    } else if (d <= l1 + arco) {
      const double a = r == 0 ? 0 : (d - l1) / r;
      const double x = 170 - r + r * std::sin(a), y = 170 - r + r * std::cos(a);
      // The normal is the unit vector towards the arc's centre; a zero length has no direction and
      // gets the bottom edge's normal.
      const double dx = (170 - r) - x, dy = (170 - r) - y, l = std::sqrt(dx * dx + dy * dy);
      out.push_back(l == 0 ? PuntoContorno{x, y, 0, -1} : PuntoContorno{x, y, dx / l, dy / l});
    } else {
      out.push_back({170, 170 - r - (d - l1 - arco), -1, 0});
    }
  }
  return out;
}

// Gives the arc plus mezza units on either side as fractions of the contour, clamped to 0..1. It
// must measure the length as contorno_angolo does. For r = 16 and mezza = 14 the result is about
// 0.42 to 0.58.
std::pair<double, double> finestra_angolo(double r, double mezza) {
  const double l1 = 170 - r, arco = std::numbers::pi / 2 * r, totale = 2 * l1 + arco;
  return {std::max(0.0, (l1 - mezza) / totale), std::min(1.0, (l1 + arco + mezza) / totale)};
}

// y grows downwards, so the normal (0, -1) points up into the card. passi must be positive.
std::vector<PuntoContorno> contorno_retta(double x0, double x1, double y, int passi) {
  std::vector<PuntoContorno> out;
  for (int i = 0; i <= passi; ++i) out.push_back({x0 + (x1 - x0) * i / passi, y, 0, -1});
  return out;
}

// Each patch is a closed shape between the contour and an inner line of varying depth. All draws
// share one generator, so their order is part of the result: an added, removed or moved draw
// changes everything after it.
QString whitening(const std::vector<PuntoContorno>& c, const Whitening& w) {
  Generatore g(w.seme);
  const long long npunti = static_cast<long long>(c.size());
  const long long a0 = static_cast<long long>(npunti * w.da), a1 = static_cast<long long>(npunti * w.a) - 1;
  QString out;
  for (int p = 0; p < w.macchie; ++p) {
    const long long lung = g.intero(w.lung_min, w.lung_max);
    // The window limits where a patch starts, not where it ends. With indices 54..85 and a length
    // of 40, the latest start would be 45, so max holds it at 54 and the patch runs on to 93.
    const long long i0 = g.intero(a0, std::max(a0, a1 - lung));
    std::vector<PuntoContorno> tratto;
    for (long long i = i0; i < i0 + lung && i < npunti; ++i)
      if (i >= 0) tratto.push_back(c[std::size_t(i)]);
    // One point encloses no area, and m - 1 below would divide by zero.
    if (tratto.size() < 2) continue;
    const double pmax = g.reale(w.prof_min, w.prof_max);
    const std::size_t m = tratto.size();
    std::vector<std::pair<double, double>> interni;
    for (std::size_t k = 0; k < m; ++k) {
      // Depth is zero at both ends and full in the middle; the 0.7 power makes the patch fuller
      // towards its ends: with five points the second gets 0.78 instead of 0.71. max stops a
      // negative rounding error from giving NaN in pow.
      const double f = std::pow(std::max(0.0, std::sin(std::numbers::pi * double(k) / double(m - 1))), 0.7);
      const double prof = pmax * f * g.reale(0.55, 1.0);
      interni.emplace_back(tratto[k].x + tratto[k].nx * prof, tratto[k].y + tratto[k].ny * prof);
    }
    QStringList punti;
    // The outer side is pushed 0.6 outwards to cover the card's edge; the inner side is then added
    // backwards so that the outline closes without crossing itself.
    for (const auto& t : tratto) punti << da_std(fisso(t.x - t.nx * 0.6, 1)) + "," + da_std(fisso(t.y - t.ny * 0.6, 1));
    for (auto it = interni.rbegin(); it != interni.rend(); ++it)
      punti << da_std(fisso(it->first, 1)) + "," + da_std(fisso(it->second, 1));
    const double opacita = g.reale(0.82, 1);
    out += QStringLiteral("<path d=\"M%1 Z\" fill=\"%2\" opacity=\"%3\"/>")
               .arg(punti.join(QStringLiteral(" L")), QString::fromLatin1(BIANCO), da_std(fisso(opacita, 2)));
  }
  return out;
}

const std::vector<Esempio>& ESEMPI() {
  // Built on the first call and never changed, so references and pointers into it stay valid.
  static const std::vector<Esempio> e = costruisci();
  return e;
}

// Returns a pointer into the ESEMPI list, which the caller does not own, or null for an unknown
// key.
const Esempio* esempio(const QString& chiave) {
  for (const auto& e : ESEMPI())
    if (e.chiave == chiave) return &e;
  return nullptr;
}

// Each value here and in BORDO_PER_CONDIZIONE must be a key added in costruisci, because pixmap
// throws for any other.
const QMap<QString, QString>& ANGOLO_PER_CONDIZIONE() {
  static const QMap<QString, QString> m{
      {"MT", "angolo_vivo"},     {"NM", "angolo_vivo"},    {"EX", "angolo_whitening"}, {"GD", "angolo_smussato"},
      {"LP", "angolo_smussato"}, {"PL", "angolo_piegato"}, {"PO", "angolo_piegato"}};
  return m;
}

const QMap<QString, QString>& BORDO_PER_CONDIZIONE() {
  static const QMap<QString, QString> m{{"MT", "bordo_pulito"},  {"NM", "bordo_puntini"}, {"EX", "bordo_puntini"},
                                        {"GD", "bordo_diffuso"}, {"LP", "bordo_diffuso"}, {"PL", "bordo_sbeccato"},
                                        {"PO", "bordo_sbeccato"}};
  return m;
}

QPixmap pixmap(const QString& chiave, int lato, const std::optional<QString>& cartella_foto) {
  const Esempio* e = esempio(chiave);
  // The key is checked before the folder, so a photo cannot stand in for a key without a drawing.
  if (!e) throw core::Errore(("illustrazione sconosciuta: " + chiave).toStdString());
  if (cartella_foto) {
    const QDir dir(*cartella_foto);
    for (const char* est : {"jpg", "jpeg", "png", "webp"}) {
      const QString f = dir.filePath(chiave + "." + est);
      if (!QFileInfo(f).isFile()) continue;
      try {
        // Expanding fills the square without cropping, so the result can exceed it on one side: a
        // 3000 × 4000 photo with lato 180 gives 180 × 240.
        const QImage im = foto::leggi_limitata(f);
        if (!im.isNull())
          return QPixmap::fromImage(im.scaled(lato, lato, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
      } catch (const core::Errore&) {
        // A photo that does not decode lets the next one through.
      }
    }
  }
  QPixmap p(lato, lato);
  // A new pixmap's contents are undefined, so it is cleared before painting.
  p.fill(Qt::transparent);
  QSvgRenderer r(e->svg);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  r.render(&g, QRectF(0, 0, lato, lato));
  return p;
}

}  // namespace desktop::centratura::esempi
