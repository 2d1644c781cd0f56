#pragma once
// The photo view's geometry without widgets: where the picture shows, widget ↔ picture points,
// which handle a press grabs, how a line is held by its neighbours and how a corner drags its
// mid points.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace desktop::centratura::foto {

// The legend row under the picture.
inline constexpr double ALTEZZA_LEGENDA = 30;
inline constexpr double ZOOM_MIN = 1.0;
inline constexpr double ZOOM_MAX = 12.0;
// Below these (Manhattan for points, across for lines) a press grabs a handle.
inline constexpr double PRESA_PUNTO = 24;
inline constexpr double PRESA_LINEA = 12;
inline constexpr double DISTACCO = 1.0;

// Line name → position, in the order the lines were made (which is also the order in which they
// are hit-tested and painted).
class Linee {
 public:
  std::vector<std::pair<QString, double>> voci;

  bool vuote() const { return voci.empty(); }
  bool contiene(const QString& nome) const;
  std::optional<double> valore(const QString& nome) const;
  // Changes the value in place, or appends the line.
  void imposta(const QString& nome, double v);
  bool operator==(const Linee&) const = default;
};

inline const QStringList NOMI_LINEE = {"ext_sx", "ext_dx", "ext_alto", "ext_basso",
                                       "int_sx", "int_dx", "int_alto", "int_basso"};

// "ext" or "int".
QString gruppo(const QString& nome);
// A sx/dx line is vertical (an x); an alto/basso line horizontal (a y).
bool verticale(const QString& nome);

// `legenda`: the height of the legend under the picture area (more than one row on a narrow view).
QRectF rettangolo_adattato(QSizeF widget, QSizeF foto, double legenda = ALTEZZA_LEGENDA);
QRectF rettangolo_mostrato(QSizeF widget, QSizeF foto, double zoom, QPointF pan, double legenda = ALTEZZA_LEGENDA);

// The legend's rows: each entry (a colour mark, then its text of the given advance) takes
// 17 + advance + 22 pixels from x = 12; an entry that would pass the right edge less 12 pixels
// starts a new row (a first entry too wide for any row stays on its own). Gives each entry's x
// and row, rows counted from the top.
struct PostoLegenda {
  double x;
  int riga;
  bool operator==(const PostoLegenda&) const = default;
};
std::vector<PostoLegenda> disponi_legenda(const std::vector<double>& testi, double larghezza);
// The legend's height for `righe` rows: one row takes ALTEZZA_LEGENDA, each further row 16 more.
double altezza_legenda(int righe);
inline constexpr double RIGA_LEGENDA = 16;
QPointF a_widget(const QRectF& mostrato, QSizeF foto, QPointF p);
QPointF a_foto(const QRectF& mostrato, QSizeF foto, QPointF w, bool limita = true);

struct Maniglia {
  enum Tipo { angolo, medio, linea } tipo;
  int indice = 0;  // corners and mid points
  QString nome;    // lines
  bool operator==(const Maniglia&) const = default;
};

// The corner (then, with curved sides, the mid point) nearest the pointer by Manhattan distance,
// the earlier on a tie, when nearer than PRESA_PUNTO; points in widget pixels.
std::optional<Maniglia> presa_punti(const QList<QPointF>& angoli, const QList<QPointF>& medi, bool curvi, QPointF p);

// The nearest unlocked line within PRESA_LINEA across, the earlier on a tie; `mostra` gives a
// line's shown coordinate (x or y) in widget pixels.
std::optional<Maniglia> presa_linee(const Linee& linee, const QSet<QString>& bloccate,
                                    const std::function<double(const QString&, double)>& mostra, QPointF p);

// The asked position of a line after the constraints of its neighbours.
double vincola(const Linee& linee, const QString& nome, double v);

QList<QPointF> medi_dritti(const QList<QPointF>& angoli);

// Moves corner i; the mid points follow (straight sides) or move by half its displacement
// (curved sides, the two sides that meet at the corner).
void sposta_angolo(QList<QPointF>& angoli, QList<QPointF>& medi, bool curvi, int i, QPointF p);

// The next zoom, clamped to ZOOM_MIN..ZOOM_MAX.
double zoom_limitato(double z);

}  // namespace desktop::centratura::foto
