#pragma once
// Card pictures and the grids of cards and products: CardArt (a rounded picture with a
// placeholder), Tile (one grid cell carrying a payload) and FlowGrid (a scrolling grid whose
// column count follows its width).
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

class QGridLayout;

namespace desktop::ui {

// Trading cards are 63 by 88.
inline constexpr double RAPPORTO_CARTA = 88.0 / 63.0;

struct OpzioniArt {
  int width = 150;
  int radius = 10;
  double ratio = RAPPORTO_CARTA;
  QString placeholder = QStringLiteral("#D6D3D1");
  bool fit = false;
  QString placeholder_text;
  QString text_color = QStringLiteral("#A8A29E");
};

class CardArt : public QWidget {
  Q_OBJECT
 public:
  static inline const QString COLORE_SPENTO = QStringLiteral("#EFEDEB");
  explicit CardArt(const OpzioniArt& o = {}, QWidget* parent = nullptr);

  // Fixes the size at w by w * ratio (truncated).
  void set_width(int w);
  // A null picture shows the placeholder.
  void set_pixmap(const QPixmap& p);
  void set_pixmap(const std::optional<QPixmap>& p) { set_pixmap(p.value_or(QPixmap())); }
  void set_dim(bool d);
  const QPixmap& pixmap() const { return pixmap_; }

  double ratio;
  bool dim = false;
  bool fit;
  int radius;
  QString placeholder, placeholder_text, text_color;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QPixmap pixmap_;
};

class Tile : public QFrame {
  Q_OBJECT
 public:
  explicit Tile(const QVariant& payload, int art_width = 150, QWidget* parent = nullptr);

  // Name and sub-line are cut with "…" to the tile's width less 24 pixels; tone "up"/"down"
  // colours the delta.
  void set_text(const QString& nome, const QString& sotto = {}, const QString& prezzo = {}, const QString& delta = {},
                const QString& tone = {});
  void set_badge(const QString& testo);
  void set_selected(bool on);
  bool selected() const { return selezionata_; }
  const QVariant& payload() const { return payload_; }

  CardArt* art;
  QLabel* nome;
  QLabel* sotto;
  QLabel* prezzo;
  QLabel* delta;
  QLabel* badge;

 signals:
  void clicked(const QVariant& payload);
  void double_clicked(const QVariant& payload);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QVariant payload_;
  bool selezionata_ = false;
};

class FlowGrid : public QScrollArea {
  Q_OBJECT
 public:
  explicit FlowGrid(int spacing = 16, int min_col = 170, QWidget* parent = nullptr);

  // Replaces every widget of the grid (the old ones are deleted).
  void set_items(const std::vector<QWidget*>& widgets);
  void add(QWidget* w);
  void clear();
  const std::vector<QWidget*>& items() const { return items_; }
  // Columns for a viewport width: max(1, (width - 8) / (min_col + spacing)).
  int colonne_per(int larghezza) const;
  int colonne() const { return colonne_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void disponi(bool forza);
  QWidget* contenuto_;
  QGridLayout* griglia_;
  int min_col_;
  int colonne_ = 0;
  std::vector<QWidget*> items_;
};

}  // namespace desktop::ui
