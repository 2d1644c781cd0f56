#pragma once
// Centring of a card: the measurement of its borders, the grading companies' limits, and the
// straightening of a photographed card onto an upright picture of card proportions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::centratura {

inline constexpr double MM_W = 63.0;
inline constexpr double MM_H = 88.0;

// A plain 8-bit RGB picture, rows packed without padding.
struct Immagine {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> dati;  // w * h * 3 bytes, R G B

  Immagine() = default;
  Immagine(int larghezza, int altezza) : w(larghezza), h(altezza), dati(std::size_t(larghezza) * altezza * 3, 0) {}
  std::uint8_t* pixel(int x, int y) { return dati.data() + (std::size_t(y) * w + x) * 3; }
  const std::uint8_t* pixel(int x, int y) const { return dati.data() + (std::size_t(y) * w + x) * 3; }
  bool vuota() const { return w <= 0 || h <= 0; }
};

struct Punto {
  double x = 0;
  double y = 0;
};

// One measured side, in pixels of the straightened picture.
struct Misura {
  double sx = 0;
  double dx = 0;
  double alto = 0;
  double basso = 0;
  double larg = 0;
  double alt = 0;

  struct Millimetri {
    double sx, dx, alto, basso;
  };

  double pct_sx() const;
  double pct_alto() const;
  Millimetri mm() const;
  // The worst ratio as the larger share: 58.3 for 41.7/58.3.
  double peggiore() const;
};

// A grade's largest admissible shares, front and back, in per cent.
struct Limite {
  double voto;
  double fronte;
  double retro;
};

struct Societa {
  std::string_view nome;
  std::array<Limite, 6> voti;  // highest grade first
};

inline constexpr std::array<Societa, 4> STANDARD = {{
    {"PSA", {{{10, 55, 75}, {9, 60, 90}, {8, 65, 90}, {7, 70, 90}, {6, 80, 90}, {5, 85, 90}}}},
    {"BGS", {{{10, 50, 50}, {9.5, 55, 60}, {9, 55, 70}, {8.5, 60, 75}, {8, 60, 80}, {7, 65, 90}}}},
    {"SGC", {{{10, 55, 55}, {9, 60, 60}, {8, 65, 65}, {7, 70, 70}, {6, 80, 80}, {5, 85, 85}}}},
    {"CGC", {{{10, 55, 60}, {9.5, 60, 65}, {9, 60, 70}, {8, 65, 80}, {7, 70, 85}, {6, 80, 90}}}},
}};

inline constexpr const char* NOTE_STANDARD =
    "Valori pubblicati dalle società (PSA ha allargato il Gem Mint 10 a 55/45 nel 2025; il 10 BGS «Pristine» "
    "richiede 50/50). La centratura è solo uno dei quattro criteri: contano anche angoli, bordi e superficie.";

// The limits of one company for one grade, none when the company has no such grade.
std::optional<Limite> limite(std::string_view societa, double voto);

// Best grade per company, in STANDARD order; none when no grade allows the measurement.
std::vector<std::pair<std::string, std::optional<double>>> voti(const Misura& m, bool retro = false);

// A grade in its shortest form with a point: "10", "9.5".
std::string testo_voto(double voto);

// Corners: top-left, top-right, bottom-right, bottom-left. Mid points: top, right, bottom, left
// side (side i starts at corner i).
using Angoli = std::array<Punto, 4>;
using Medi = std::array<Punto, 4>;

// The point of a side from a to b through its mid point m, at parameter t.
Punto punto_lato(Punto a, Punto m, Punto b, double t);

// The photo point of the straightened card's point (u, v), u across and v down, both 0..1.
Punto punto_coons(const Angoli& quad, const Medi& medi, double u, double v);

// One cell of the mesh: its output box (end excluded) and its source quadrilateral.
struct Cella {
  int x0, y0, x1, y1;
  Angoli quad;  // top-left, top-right, bottom-right, bottom-left
};

// The cells of the mesh for an output of larg × alt pixels.
std::vector<Cella> maglia(const Angoli& quad, const Medi& medi, int larg, int alt, int griglia = 24);

struct OpzioniRaddrizza {
  int larg = 630;
  std::optional<Medi> medi;  // curved sides: a mesh of griglia × griglia cells
  int griglia = 24;
};

// Height of the straightened picture for a width.
int altezza_per(int larg);

// Fills the box of `out` with the bilinear warp of the quadrilateral, resampled bicubically;
// source points outside the photo are black.
void deforma(const Immagine& foto, const Angoli& quad, int x0, int y0, int x1, int y1, Immagine& out);

// The card of the photo, given its corners, upright in a new larg × (larg·88/63) picture.
Immagine raddrizza(const Immagine& foto, const Angoli& quad, const OpzioniRaddrizza& o = {});

struct Bordi {
  double sx, dx, alto, basso;
};

struct OpzioniBordi {
  double soglia = 60.0;
  double max_frac = 0.25;
};

// The four border widths of a straightened card, each from its edge of the picture.
Bordi stima_bordi(const Immagine& img, const OpzioniBordi& o = {});

}  // namespace core::centratura
