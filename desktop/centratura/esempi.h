#pragma once
// The condition guide's pictures: fifteen drawings of card defects as SVG documents (whitening
// drawn from a seeded generator, so every run draws the same), or the user's own photo of one.
#include <QByteArray>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace desktop::centratura::esempi {

inline constexpr const char* BLU = "#1F4E9C";
inline constexpr const char* BLU2 = "#2F6BC4";
inline constexpr const char* BIANCO = "#F4F1EA";
inline constexpr const char* FONDO = "#2B2A28";

struct Esempio {
  QString chiave;
  QString titolo;
  QString didascalia;
  QByteArray svg;
};

// The fifteen drawings, in the guide's order.
const std::vector<Esempio>& ESEMPI();
const Esempio* esempio(const QString& chiave);

// Condition (MT, NM, EX, GD, LP, PL, PO) → drawing key.
const QMap<QString, QString>& ANGOLO_PER_CONDIZIONE();
const QMap<QString, QString>& BORDO_PER_CONDIZIONE();

// The user's photo key.jpg, .jpeg, .png or .webp from `cartella_foto` (the first that decodes),
// scaled to cover lato × lato; else the drawing on a transparent square. Throws for a key that
// is not a drawing.
QPixmap pixmap(const QString& chiave, int lato = 180, const std::optional<QString>& cartella_foto = std::nullopt);

// MT19937 seeded by init_by_array with the one-word key {seme}, with the integer and real draws
// of the reference generator.
class Generatore {
 public:
  explicit Generatore(std::uint32_t seme);
  std::uint32_t prossimo();
  long long intero(long long a, long long b);  // a..b, ends included
  double reale(double a, double b);            // a + (b - a)·u, u in [0, 1)

 private:
  std::array<std::uint32_t, 624> mt_{};
  int i_ = 624;
};

struct PuntoContorno {
  double x, y, nx, ny;  // the normal points into the card
};

std::vector<PuntoContorno> contorno_angolo(double r, int passi = 140);
std::pair<double, double> finestra_angolo(double r, double mezza);
std::vector<PuntoContorno> contorno_retta(double x0, double x1, double y, int passi = 120);

struct Whitening {
  std::uint32_t seme;
  int macchie;
  int lung_min, lung_max;
  double prof_min, prof_max;
  double da = 0, a = 1;  // the window, as fractions of the contour
};

// The patches' SVG path elements.
QString whitening(const std::vector<PuntoContorno>& contorno, const Whitening& w);

}  // namespace desktop::centratura::esempi
