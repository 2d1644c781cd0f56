#pragma once
// The two painted charts of the kit: Sparkline (a small line of values without axes) and
// PriceChart (a price history with a value scale, date labels, a tinted area and dots).
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

namespace desktop::ui {

inline const QColor COLORE_LINEA("#15803D");

class Sparkline : public QWidget {
  Q_OBJECT
 public:
  static inline const QString VUOTO = QStringLiteral("Storico non ancora disponibile");
  explicit Sparkline(std::vector<double> points = {}, QColor color = COLORE_LINEA, int height = 120,
                     QWidget* parent = nullptr);
  // Replaces the points, and the colour when one is given.
  void set_points(std::vector<double> points, std::optional<QColor> color = std::nullopt);

  std::vector<double> points;
  QColor color;

  // Where point i lies in a widget of that size.
  static std::vector<QPointF> posizioni(const std::vector<double>& punti, QSize misura);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class PriceChart : public QWidget {
  Q_OBJECT
 public:
  using Serie = std::vector<std::pair<QString, double>>;  // YYYY-MM-DD, value
  static inline const QString VUOTO =
      QStringLiteral("Lo storico si costruisce a ogni aggiornamento del listino: serve più di un giorno.");
  static constexpr int MASSIMO_PUNTINI = 40;

  explicit PriceChart(Serie series = {}, QColor color = COLORE_LINEA, int height = 170, QWidget* parent = nullptr);

  // Callers may replace these and then call update().
  Serie series;
  QColor color;

  // "DD/MM" of an ISO date; a shorter text unchanged.
  static QString data_breve(const QString& data);

  // Everything the painting places, for a size and a font.
  struct Impianto {
    bool vuoto = true;
    double lo = 0, hi = 0;
    int left = 0, top = 10, right = 14, bottom = 0, fh = 0;
    std::vector<QPointF> punti;
    std::vector<std::pair<QString, QRect>> valori;  // money text and its box, for k = 0, 0.5, 1
    std::vector<int> righe;                         // y of the grid lines, same order
    std::vector<std::pair<QString, QRect>> date;    // short date and its box
    bool puntini = false;
  };
  Impianto impianto(QSize misura) const;
  QFont font_grafico() const;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace desktop::ui
