/*
 * Measures how well a card is centred and straightens its photo. `raddrizza` makes the output
 * picture and fills it through `deforma`, once for straight sides or once per cell of `maglia` for
 * curved ones; `deforma` maps each output pixel back to a photo point and samples it there.
 * `stima_bordi` scans a straightened picture for its border widths, and `Misura` turns such widths
 * into shares that `voti` holds against the `STANDARD` table. Nothing is kept between calls.
 */
#include "core/centratura.h"

#include <algorithm>
#include <cmath>

#include "core/errore.h"
#include "core/numeri.h"

// This file is compiled without contracting a*b+c into fused multiply-adds: the warps must give
// the same last bits as the reference resampler, whose truncation to 8 bits flips on them.

namespace core::centratura {

namespace {

// Cubic convolution with a = -1, in this Horner form (the last bits matter).
inline double cubica(double v1, double v2, double v3, double v4, double d) {
  // At d = 0 the result is v2 and at d = 1 it is v3; v1 and v4 only bend the curve between them.
  const double p1 = v2;
  const double p2 = -v1 + v3;
  const double p3 = 2 * (v1 - v2) + v3 - v4;
  const double p4 = -v1 + v2 - v3 + v4;
  return p1 + d * (p2 + d * (p3 + d * p4));
}

// Repeats the edge pixel beyond the picture: for n = 100, -1 becomes 0 and 100 becomes 99. It
// needs n of at least 1.
inline int stringi(int v, int n) { return v < 0 ? 0 : (v < n ? v : n - 1); }

// The cubic overshoots near sharp edges: 0, 255, 255, 0 at d = 0.5 gives 318.75, and casting a
// value out of range is undefined. Inside the range the fraction is cut, so 127.9 becomes 127.
inline std::uint8_t a_byte(double v) {
  if (v <= 0.0) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(v);
}

// Bicubic sample at the continuous point (xin, yin); false outside the photo.
inline bool campiona(const Immagine& im, double xin, double yin, std::uint8_t* out) {
  if (xin < 0.0 || xin >= im.w || yin < 0.0 || yin >= im.h) return false;
  // Pixel k has its centre at k + 0.5. For xin = 10.75 the shift gives 10.25, so x = 10 and dx =
  // 0.25, and the four columns read are 9 to 12.
  xin -= 0.5;
  yin -= 0.5;
  // A plain cast would round towards zero: xin = 0.2 becomes -0.3, which must give x = -1 and dx =
  // 0.7.
  int x = static_cast<int>(std::floor(xin));
  int y = static_cast<int>(std::floor(yin));
  const double dx = xin - x;
  const double dy = yin - y;
  --x;
  --y;
  const std::size_t riga = std::size_t(im.w) * 3;
  const std::uint8_t* r[4];
  for (int k = 0; k < 4; ++k) r[k] = im.dati.data() + std::size_t(stringi(y + k, im.h)) * riga;
  int c[4];
  for (int k = 0; k < 4; ++k) c[k] = stringi(x + k, im.w) * 3;
  // Four rows are blended across, then their results down; the values between stay unrounded.
  for (int b = 0; b < 3; ++b) {
    double v[4];
    for (int k = 0; k < 4; ++k) v[k] = cubica(r[k][c[0] + b], r[k][c[1] + b], r[k][c[2] + b], r[k][c[3] + b], dx);
    out[b] = a_byte(cubica(v[0], v[1], v[2], v[3], dy));
  }
  return true;
}

Punto combina(double a, Punto p, double b, Punto q) { return {a * p.x + b * q.x, a * p.y + b * q.y}; }

// Per-channel Euclidean distance between a pixel and a base colour.
double distanza(const std::uint8_t* p, const std::array<double, 3>& base) {
  const double r = p[0] - base[0], g = p[1] - base[1], b = p[2] - base[2];
  return std::sqrt(r * r + g * g + b * b);
}

// One scan from an edge: the border's width, or none when no run of three distant pixels appears.
template <class Pixel>
std::optional<double> scansiona(int lunghezza, double max_frac, double soglia, Pixel pixel) {
  // Limits the search to the outer part of the picture: 630 pixels at 0.25 scan 157.
  const int n = static_cast<int>(lunghezza * max_frac);
  if (n <= 0) return std::nullopt;
  std::array<double, 3> base{};
  const std::uint8_t* p0 = pixel(0);
  for (int c = 0; c < 3; ++c) base[c] = p0[c];
  int serie = 0;
  for (int i = 1; i < n; ++i) {
    const std::uint8_t* p = pixel(i);
    // The first three pixels set the border colour, weighing 1/4, 1/4 and 1/2, and are never
    // tested, so the smallest width found is 3.
    if (i < 3) {
      for (int c = 0; c < 3; ++c) base[c] = (base[c] + p[c]) / 2;
      continue;
    }
    if (distanza(p, base) > soglia) {
      // The width is where the run began: distant pixels at 20, 21 and 22 return 20. Shorter runs,
      // such as a speck, are dropped.
      if (++serie == 3) return double(i - 2);
    } else {
      serie = 0;
      // Near pixels pull the base slowly along, so gradual shading is not taken for the border's
      // end. Distant ones are left out of it.
      for (int c = 0; c < 3; ++c) base[c] = 0.9 * base[c] + 0.1 * p[c];
    }
  }
  return std::nullopt;
}

// Takes the upper of the two middle values for an even count; the fallback is used only when no
// scan found a border.
double mediana_o(std::vector<double> v, double ripiego) {
  if (v.empty()) return ripiego;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// With no border on either side the share is an even 50 instead of 0 divided by 0.
double Misura::pct_sx() const { return sx + dx == 0 ? 50.0 : 100 * sx / (sx + dx); }
double Misura::pct_alto() const { return alto + basso == 0 ? 50.0 : 100 * alto / (alto + basso); }

// `larg` and `alt` must hold the measured picture's size: at 630 wide, 21 pixels are 2.1 mm.
Misura::Millimetri Misura::mm() const {
  const double kx = MM_W / larg, ky = MM_H / alt;
  return {sx * kx, dx * kx, alto * ky, basso * ky};
}

// The two sides of a direction add up to 100, so a share and its complement cover both.
double Misura::peggiore() const {
  const double a = pct_sx(), b = pct_alto();
  return std::max({a, 100 - a, b, 100 - b});
}

// Exact comparison works because grades such as 9.5 have an exact binary form.
std::optional<Limite> limite(std::string_view societa, double voto) {
  for (const auto& s : STANDARD)
    if (s.nome == societa)
      for (const auto& l : s.voti)
        if (l.voto == voto) return l;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::optional<double>>> voti(const Misura& m, bool retro) {
  const double p = m.peggiore();
  std::vector<std::pair<std::string, std::optional<double>>> out;
  for (const auto& s : STANDARD) {
    std::optional<double> migliore;
    for (const auto& l : s.voti) {
      // Half a point of tolerance: with a limit of 55, a share of 55.4 passes and 55.6 does not.
      // Grades run from the highest down, so the first that passes is the best.
      if ((retro ? l.retro : l.fronte) + 0.5 >= p) {
        migliore = l.voto;
        break;
      }
    }
    out.emplace_back(std::string(s.nome), migliore);
  }
  return out;
}

std::string testo_voto(double voto) {
  if (voto == std::floor(voto)) return numeri::testo(static_cast<long long>(voto));
  return numeri::testo(voto);
}

Punto punto_lato(Punto a, Punto m, Punto b, double t) {
  // Control point so that the curve passes through m at t = 0.5.
  const Punto c{2 * m.x - (a.x + b.x) / 2, 2 * m.y - (a.y + b.y) / 2};
  // A quadratic Bézier curve: from (0, 0) to (10, 0) through (5, 1) the control point is (5, 2),
  // and t = 0.5 gives (5, 1) back.
  const double s = 1 - t;
  return {s * s * a.x + 2 * s * t * c.x + t * t * b.x, s * s * a.y + 2 * s * t * c.y + t * t * b.y};
}

// A Coons patch: the blend of top and bottom plus the blend of left and right, less the bilinear
// blend of the corners, which both contain. On the outline this leaves the curved side itself; at
// u = 0 it is the left side at v.
Punto punto_coons(const Angoli& q, const Medi& m, double u, double v) {
  const Punto tl = q[0], tr = q[1], br = q[2], bl = q[3];
  const Punto alto = punto_lato(tl, m[0], tr, u);
  const Punto basso = punto_lato(bl, m[2], br, u);
  const Punto sx = punto_lato(tl, m[3], bl, v);
  const Punto dx = punto_lato(tr, m[1], br, v);
  const Punto a = combina(1 - v, alto, v, basso);
  const Punto b = combina(1 - u, sx, u, dx);
  const double w00 = (1 - u) * (1 - v), w10 = u * (1 - v), w01 = (1 - u) * v, w11 = u * v;
  return {a.x + b.x - (w00 * tl.x + w10 * tr.x + w01 * bl.x + w11 * br.x),
          a.y + b.y - (w00 * tl.y + w10 * tr.y + w01 * bl.y + w11 * br.y)};
}

int altezza_per(int larg) { return static_cast<int>(numeri::arrotonda_intero(larg * MM_H / MM_W)); }

std::vector<Cella> maglia(const Angoli& quad, const Medi& medi, int larg, int alt, int griglia) {
  if (griglia <= 0) throw Errore("griglia non valida");
  // A cell's right edge and its neighbour's left edge come from the same k, so the rounded boxes
  // meet without gap or overlap.
  const auto bordo = [&](int k, int lato) {
    return static_cast<int>(numeri::arrotonda_intero(static_cast<double>(k) / griglia * lato));
  };
  std::vector<Cella> out;
  out.reserve(std::size_t(griglia) * griglia);
  for (int i = 0; i < griglia; ++i) {
    const double v0 = static_cast<double>(i) / griglia, v1 = static_cast<double>(i + 1) / griglia;
    for (int j = 0; j < griglia; ++j) {
      const double u0 = static_cast<double>(j) / griglia, u1 = static_cast<double>(j + 1) / griglia;
      out.push_back({bordo(j, larg),
                     bordo(i, alt),
                     bordo(j + 1, larg),
                     bordo(i + 1, alt),
                     {punto_coons(quad, medi, u0, v0), punto_coons(quad, medi, u1, v0), punto_coons(quad, medi, u1, v1),
                      punto_coons(quad, medi, u0, v1)}});
    }
  }
  return out;
}

void deforma(const Immagine& foto, const Angoli& quad, int x0, int y0, int x1, int y1, Immagine& out) {
  const int w = x1 - x0, h = y1 - y0;
  // Keeps the divisions below away from zero, and skips cells left empty when the output has fewer
  // pixels than the grid has cells.
  if (w <= 0 || h <= 0) return;
  const Punto nw = quad[0], ne = quad[1], se = quad[2], sw = quad[3];
  const double As = 1.0 / w, At = 1.0 / h;
  // Bilinear coefficients over the box: offset (0, 0) gives the top-left corner and (w, h) the
  // bottom-right.
  const double a0 = nw.x, a1 = (ne.x - nw.x) * As, a2 = (sw.x - nw.x) * At, a3 = (se.x - sw.x - ne.x + nw.x) * As * At;
  const double a4 = nw.y, a5 = (ne.y - nw.y) * As, a6 = (sw.y - nw.y) * At, a7 = (se.y - sw.y - ne.y + nw.y) * As * At;
  // Only the loop is clipped to the output; the coefficients keep the full box, so a box that
  // sticks out is cut, not squeezed.
  const int xa = std::max(x0, 0), ya = std::max(y0, 0), xb = std::min(x1, out.w), yb = std::min(y1, out.h);
  for (int y = ya; y < yb; ++y) {
    // Samples at pixel centres, matching the half pixel that `campiona` takes off.
    const double yi = (y - y0) + 0.5;
    for (int x = xa; x < xb; ++x) {
      const double xi = (x - x0) + 0.5;
      const double sx = a0 + a1 * xi + a2 * yi + a3 * xi * yi;
      const double sy = a4 + a5 * xi + a6 * yi + a7 * xi * yi;
      std::uint8_t* p = out.pixel(x, y);
      // A failed sample writes nothing, so the black has to be set here.
      if (!campiona(foto, sx, sy, p)) p[0] = p[1] = p[2] = 0;
    }
  }
}

Immagine raddrizza(const Immagine& foto, const Angoli& quad, const OpzioniRaddrizza& o) {
  if (o.larg <= 0) throw Errore("larghezza non valida");
  if (foto.vuota()) throw Errore("immagine vuota");
  Immagine out(o.larg, altezza_per(o.larg));
  // Without mid points the sides are straight and one warp covers the whole picture; `griglia`
  // then plays no part.
  if (!o.medi) {
    deforma(foto, quad, 0, 0, out.w, out.h, out);
    return out;
  }
  for (const Cella& c : maglia(quad, *o.medi, out.w, out.h, o.griglia))
    deforma(foto, c.quad, c.x0, c.y0, c.x1, c.y1, out);
  return out;
}

Bordi stima_bordi(const Immagine& img, const OpzioniBordi& o) {
  const int w = img.w, h = img.h;
  if (img.vuota()) throw Errore("immagine vuota");
  // Five scan lines around the middle of each side stay clear of the corners, and their median
  // ignores a stray reading.
  static constexpr double FRAZIONI[] = {0.35, 0.45, 0.5, 0.55, 0.65};
  std::vector<double> sx, dx, alto, basso;
  for (double f : FRAZIONI) {
    const int r = std::min(static_cast<int>(h * f), h - 1);
    const int c = std::min(static_cast<int>(w * f), w - 1);
    // Each scan counts inward from its own edge, which is why the right and bottom ones mirror the
    // index.
    if (auto v = scansiona(w, o.max_frac, o.soglia, [&](int i) { return img.pixel(i, r); })) sx.push_back(*v);
    if (auto v = scansiona(w, o.max_frac, o.soglia, [&](int i) { return img.pixel(w - 1 - i, r); })) dx.push_back(*v);
    if (auto v = scansiona(h, o.max_frac, o.soglia, [&](int i) { return img.pixel(c, i); })) alto.push_back(*v);
    if (auto v = scansiona(h, o.max_frac, o.soglia, [&](int i) { return img.pixel(c, h - 1 - i); }))
      basso.push_back(*v);
  }
  // A side with no border found on any line falls back to 4% of the picture, 25.2 pixels for a
  // width of 630, independently of the other sides.
  return {mediana_o(sx, w * 0.04), mediana_o(dx, w * 0.04), mediana_o(alto, h * 0.04), mediana_o(basso, h * 0.04)};
}

}  // namespace core::centratura
