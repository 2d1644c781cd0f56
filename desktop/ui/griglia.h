#pragma once
// Card pictures and the grids of cards and products: CardArt (a rounded picture with a
// placeholder), Tile (one grid cell carrying a payload), FlowGrid (a scrolling grid whose
// column count follows its width) and ColonnaPigra (a scrolling column of blocks of different
// heights). A grid of tens of thousands of copies cannot hold a widget each: the lazy forms take
// a count and a maker, and make a widget only when its place comes near the viewport.
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QGridLayout;

namespace desktop::ui {

class ElidedLabel;

// Trading cards are 63 by 88.
inline constexpr double RAPPORTO_CARTA = 88.0 / 63.0;

struct OpzioniArt {
  int width = 150;
  int radius = 10;
  double ratio = RAPPORTO_CARTA;
  // Empty: the theme's colour for a picture not there yet, or for a logo box with `logo`.
  QString placeholder;
  bool logo = false;
  bool fit = false;
  QString placeholder_text;
  // Empty: the theme's.
  QString text_color;
  // Hidden while it has no picture: a symbol that never arrives leaves no empty slot before a name.
  bool solo_con_immagine = false;
};

class CardArt : public QWidget {
  Q_OBJECT
 public:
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
  bool logo;
  bool solo_con_immagine;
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
  // colours the delta. The price keeps its whole width; the delta takes what is left of the row
  // and is cut with "…" there (its whole text in the tooltip).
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
  ElidedLabel* delta;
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

// Makes the widget of cell i (the container takes it).
using Fabbrica = std::function<QWidget*(int)>;

class FlowGrid : public QScrollArea {
  Q_OBJECT
 public:
  explicit FlowGrid(int spacing = 16, int min_col = 170, QWidget* parent = nullptr);

  // Replaces every widget of the grid (the old ones are deleted).
  void set_items(const std::vector<QWidget*>& widgets);
  void add(QWidget* w);
  // Removes and deletes every widget, of either form.
  void clear();
  const std::vector<QWidget*>& items() const { return items_; }
  // Columns for a viewport width: max(1, (width - 8) / (min_col + spacing)).
  int colonne_per(int larghezza) const;
  int colonne() const { return colonne_; }

  // The lazy form: n cells, cell i at row i / columns and column i % columns as in set_items,
  // each made by `fabbrica` once its row comes within half a viewport's height of the view. Cells
  // are as large as the first one made (taller ones raise every row). Earlier widgets go.
  void set_celle(int n, Fabbrica fabbrica);
  int celle() const { return n_celle_; }
  // The widget of cell i, or null while it is not made.
  QWidget* cella(int i) const;
  // The cells made so far, by index.
  const std::map<int, QWidget*>& fatte() const { return fatte_; }
  // Scrolls cell i into view (making it).
  void mostra_cella(int i);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void disponi(bool forza);
  void usa(QWidget* contenuto);
  void riempi();
  void colloca(int i, QWidget* w);
  QWidget* contenuto_;
  QGridLayout* griglia_;
  QWidget* pigro_;
  int min_col_;
  int colonne_ = 0;
  std::vector<QWidget*> items_;
  int n_celle_ = 0;
  Fabbrica fabbrica_;
  std::map<int, QWidget*> fatte_;
  QSize cella_;
};

// A scrolling column of n blocks with the given spacing and margins, block i made by `fabbrica`
// once it comes within a viewport's height of the view. Until it is made a block takes the
// height that `stima` gives for the current width; once made, its own height, followed when it
// changes (a row that opens its details moves the ones below it).
class ColonnaPigra : public QScrollArea {
  Q_OBJECT
 public:
  using Stima = std::function<int(int indice, int larghezza)>;
  explicit ColonnaPigra(int spacing = 18, const QMargins& margini = {2, 2, 2, 2}, QWidget* parent = nullptr);

  // Replaces every block (the old ones are deleted).
  void set_blocchi(int n, Fabbrica fabbrica, Stima stima);
  void clear() { set_blocchi(0, {}, {}); }
  int blocchi() const { return static_cast<int>(alti_.size()); }
  QWidget* blocco(int i) const;
  const std::map<int, QWidget*>& fatti() const { return fatti_; }
  void mostra_blocco(int i);
  // The top of block i in the content.
  int cima(int i) const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void riempi();
  void ricalcola();
  // The made blocks measured again; true when one changed.
  bool rimisura();
  QWidget* contenuto_;
  int spacing_;
  QMargins margini_;
  Fabbrica fabbrica_;
  Stima stima_;
  std::vector<int> alti_;  // height of each block: its own once made, else the estimate
  std::vector<int> cime_;  // top of each block
  std::map<int, QWidget*> fatti_;
  int larghezza_ = -1;
  bool in_riempi_ = false;
};

}  // namespace desktop::ui
