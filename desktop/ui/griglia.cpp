/*
 * Draws card pictures, wraps them in clickable cells and lays cells or blocks out in scrolling
 * containers. A press on a picture becomes a signal of its tile, which adds the payload. The grid
 * swaps between two contents, one run by a layout and one placed by hand; the column is placed by
 * hand too. In the hand-placed ones scrolling and resizing lead to riempi, which makes what is
 * missing near the view, measures it and repeats when a measure moved the rest. Widgets made this
 * way stay in a map by index until the contents are replaced.
 */
#include "desktop/ui/griglia.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/ui/colori_disegno.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"

namespace desktop::ui {

// --- CardArt ---

CardArt::CardArt(const OpzioniArt& o, QWidget* parent)
    : QWidget(parent),
      ratio(o.ratio),
      fit(o.fit),
      logo(o.logo),
      solo_con_immagine(o.solo_con_immagine),
      radius(o.radius),
      placeholder(o.placeholder),
      placeholder_text(o.placeholder_text),
      text_color(o.text_color) {
  setCursor(Qt::PointingHandCursor);
  set_width(o.width);
  // Stays hidden until set_pixmap brings a picture that is not null; a null one hides it again.
  if (solo_con_immagine) hide();
}

void CardArt::set_width(int w) { setFixedSize(w, int(w * ratio)); }

void CardArt::set_pixmap(const QPixmap& p) {
  pixmap_ = p;
  if (solo_con_immagine) setVisible(!p.isNull());
  update();
}

void CardArt::set_dim(bool d) {
  dim = d;
  update();
}

void CardArt::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  // Accepted here, so the tile around it does not report the same press again.
  e->accept();
  emit clicked();
}

// A double click belongs to the tile around the picture.
void CardArt::mouseDoubleClickEvent(QMouseEvent* e) { e->ignore(); }

void CardArt::paintEvent(QPaintEvent*) {
  const ColoriDisegno& colori = colori_disegno();
  const QColor fondo = !placeholder.isEmpty() ? QColor(placeholder) : logo ? colori.segnaposto_logo : colori.segnaposto;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const int w = width(), h = height();
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
  p.setClipPath(clip);
  const qreal dpr = devicePixelRatioF();
  if (!pixmap_.isNull()) {
    QSize area(w, h);
    if (fit) {
      p.fillRect(rect(), fondo);
      // Leaves 8 pixels of background on each side of a fitted picture; the lower limit of 1 keeps
      // the size valid in a tiny box.
      area = QSize(std::max(1, w - 16), std::max(1, h - 16));
    }
    // Scaled in device pixels to stay sharp: a box of 150 by 209 at a ratio of 2 asks for 300 by
    // 418, and the ratio set next brings it back to 150 wide when drawn. Without fit the picture
    // covers the box, and the rounded clip cuts what sticks out.
    QPixmap s = pixmap_.scaled(area * dpr, fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding,
                               Qt::SmoothTransformation);
    s.setDevicePixelRatio(dpr);
    const int sw = int(s.width() / dpr), sh = int(s.height() / dpr);
    // Set after the background fill, so only the picture fades.
    if (dim) p.setOpacity(0.22);
    p.drawPixmap((w - sw) / 2, (h - sh) / 2, s);
    return;
  }
  p.fillRect(rect(), dim ? colori.spento : fondo);
  if (!placeholder_text.isEmpty()) {
    QFont f = font();
    f.setBold(true);
    f.setPointSize(std::max(9, h / 4));
    p.setFont(f);
    p.setPen(text_color.isEmpty() ? colori.testo_segnaposto : QColor(text_color));
    p.drawText(rect(), Qt::AlignCenter, placeholder_text);
  }
}

// --- Tile ---

Tile::Tile(const QVariant& payload, int art_width, QWidget* parent) : QFrame(parent), payload_(payload) {
  setObjectName(QStringLiteral("Tile"));
  setCursor(Qt::PointingHandCursor);
  // The picture plus the layout's left and right margins of 10 each.
  setFixedWidth(art_width + 20);
  // One sheet for the tile, set before its labels exist: a sheet per label costs a parse and a
  // style of its own each, and a grid makes hundreds of tiles.
  static const QString FOGLIO = QStringLiteral(
      "QLabel[riga_tile=\"nome\"] { font-size: 14px; }"
      " QLabel[riga_tile=\"prezzo\"] { font-size: 15px; }");
  setStyleSheet(FOGLIO);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(10, 10, 10, 10);
  v->setSpacing(6);
  art = new CardArt({.width = art_width});
  v->addWidget(art, 0, Qt::AlignHCenter);
  nome = label({}, QStringLiteral("Subtitle"));
  nome->setProperty("riga_tile", QStringLiteral("nome"));
  v->addWidget(nome);
  sotto = label({}, QStringLiteral("MutedSmall"));
  v->addWidget(sotto);
  auto* riga = new QHBoxLayout;
  riga->setContentsMargins(0, 0, 0, 0);
  riga->setSpacing(6);
  prezzo = label({}, QStringLiteral("Subtitle"));
  prezzo->setProperty("riga_tile", QStringLiteral("prezzo"));
  // A copy bought cheap years ago has a four-digit change: it gives way, the price never does.
  prezzo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  delta = new ElidedLabel({}, QStringLiteral("MutedSmall"));
  delta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  riga->addWidget(prezzo);
  riga->addWidget(delta, 1);
  v->addLayout(riga);
  badge = label({}, QStringLiteral("Badge"));
  // The badge lies over the picture, outside the layout, so its position is set here and its size
  // in set_badge.
  badge->setParent(art);
  badge->move(8, 8);
  badge->hide();
  connect(art, &CardArt::clicked, this, [this] { emit clicked(payload_); });
}

// The tile's width is fixed in the constructor, so the texts can be cut before it is ever shown: a
// picture of 150 gives a tile of 170 and 146 pixels of text. The full text goes into the tooltip.
void Tile::set_text(const QString& n, const QString& s, const QString& p, const QString& d, const QString& tone) {
  const int spazio = width() - 24;
  for (auto [l, testo] : {std::pair{nome, n}, std::pair{sotto, s}}) {
    // The style sheet sets the font size; without polishing first, the text would be measured in
    // the font held before it applies.
    l->ensurePolished();
    l->setText(l->fontMetrics().elidedText(testo, Qt::ElideRight, spazio));
    l->setToolTip(tooltip_sicuro(testo));
  }
  prezzo->setText(p);
  delta->setText(d);
  // A tone other than the two known ones, the empty one included, gives the neutral name back, so
  // a tile filled again loses its old tone.
  imposta_nome(delta, tone == QLatin1String("up")     ? QStringLiteral("Up")
                      : tone == QLatin1String("down") ? QStringLiteral("Down")
                                                      : QStringLiteral("MutedSmall"));
}

void Tile::set_badge(const QString& testo) {
  if (testo.isEmpty()) {
    badge->hide();
    return;
  }
  badge->setText(testo);
  // No layout sizes the badge, so it must be fitted to each new text.
  badge->adjustSize();
  badge->show();
  badge->raise();
}

void Tile::set_selected(bool on) {
  selezionata_ = on;
  imposta_nome(this, on ? QStringLiteral("TileSelected") : QStringLiteral("Tile"));
}

void Tile::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QFrame::mousePressEvent(e);
  e->accept();
  emit clicked(payload_);
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so a left double
// click gives one clicked and then double_clicked. One on the picture arrives too, since CardArt
// ignores it.
void Tile::mouseDoubleClickEvent(QMouseEvent* e) {
  emit double_clicked(payload_);
  e->accept();
}

// --- FlowGrid ---

namespace {

// What a cell asks for: its size hint, else its own size, never below its minimum.
QSize misura(QWidget* w) {
  QSize s = w->sizeHint();
  if (!s.isValid()) s = w->size();
  return s.expandedTo(w->minimumSize()).expandedTo(QSize(1, 1));
}

// Height of a block at a given width. Widgets whose height depends on width, such as wrapped text,
// are asked for it; the others give their plain measured height.
int altezza_a(QWidget* w, int larghezza) {
  return w->hasHeightForWidth() ? std::max(w->heightForWidth(larghezza), w->minimumHeight()) : misura(w).height();
}

}  // namespace

FlowGrid::FlowGrid(int spacing, int min_col, QWidget* parent) : QScrollArea(parent), min_col_(min_col) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  contenuto_ = new QWidget;
  griglia_ = new QGridLayout(contenuto_);
  griglia_->setSpacing(spacing);
  griglia_->setContentsMargins(2, 2, 2, 2);
  griglia_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setWidget(contenuto_);
  // The lazy form's content: cells placed by hand, since a layout would want them all.
  pigro_ = new QWidget(this);
  pigro_->hide();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (widget() == pigro_) riempi();
  });
}

int FlowGrid::colonne_per(int larghezza) const {
  return std::max(1, (larghezza - 8) / (min_col_ + griglia_->spacing()));
}

// Makes c the scrolled content and keeps the other one. QScrollArea deletes its old widget in
// setWidget, so that one is taken out first and parked, hidden, under the grid.
void FlowGrid::usa(QWidget* c) {
  if (widget() == c) return;
  QWidget* prima = takeWidget();
  if (prima) {
    prima->setParent(this);
    prima->hide();
  }
  setWidget(c);
  c->show();
}

// Places everything for the current viewport width. Unless forced, an unchanged column count ends
// it at once, which keeps most resize steps cheap.
void FlowGrid::disponi(bool forza) {
  const int n = colonne_per(viewport()->width());
  if (!forza && n == colonne_) return;
  colonne_ = n;
  if (widget() == pigro_) {
    for (auto [i, w] : fatte_) colloca(i, w);
    riempi();
    return;
  }
  // All items leave the layout before going back in at their new places; with 4 columns item 5
  // goes to row 1, column 1.
  for (QWidget* w : items_) griglia_->removeWidget(w);
  for (std::size_t i = 0; i < items_.size(); ++i) griglia_->addWidget(items_[i], int(i) / n, int(i) % n);
}

// Empties both forms whichever is shown. The pointers are dropped at once though the widgets die
// later, so no later call touches a dying one. The null maker and zero count stop riempi, and the
// emptied cella_ makes the next lazy grid measure afresh.
void FlowGrid::clear() {
  for (QWidget* w : items_) {
    griglia_->removeWidget(w);
    w->hide();
    // Later, not now: the widget may be the sender of the signal that asked for the clear.
    w->deleteLater();
  }
  items_.clear();
  for (auto [i, w] : fatte_) {
    w->hide();
    w->deleteLater();
  }
  fatte_.clear();
  n_celle_ = 0;
  fabbrica_ = nullptr;
  cella_ = {};
  pigro_->setMinimumHeight(0);
}

// The list must not hold widgets already in the grid: clear has them deleted.
void FlowGrid::set_items(const std::vector<QWidget*>& widgets) {
  clear();
  usa(contenuto_);
  items_ = widgets;
  disponi(true);
}

// Adding to a lazy grid first drops its cells and returns to the layout form. Each call lays out
// every item again, so set_items suits a long list better.
void FlowGrid::add(QWidget* w) {
  if (widget() != contenuto_) {
    clear();
    usa(contenuto_);
  }
  items_.push_back(w);
  disponi(true);
}

void FlowGrid::set_celle(int n, Fabbrica fabbrica) {
  clear();
  usa(pigro_);
  n_celle_ = std::max(0, n);
  fabbrica_ = std::move(fabbrica);
  // Needed before riempi, which does nothing while the column count is zero.
  colonne_ = colonne_per(viewport()->width());
  riempi();
}

QWidget* FlowGrid::cella(int i) const {
  const auto it = fatte_.find(i);
  return it == fatte_.end() ? nullptr : it->second;
}

// Cells sit on a fixed pitch after a margin of 2. With cells of 170 by 300, spacing 16 and 4
// columns, cell 5 goes to x = 2 + 186 = 188 and y = 2 + 316 = 318. The height is capped at the
// common one so that it cannot cover the next row.
void FlowGrid::colloca(int i, QWidget* w) {
  const int sp = griglia_->spacing();
  const int r = i / colonne_, c = i % colonne_;
  const QSize s = misura(w);
  w->setGeometry(2 + c * (cella_.width() + sp), 2 + r * (cella_.height() + sp), s.width(),
                 std::min(s.height(), cella_.height()));
}

// Makes and shows the cells of the rows near the view. Called again with nothing new in range it
// makes nothing, so every scroll step may call it.
void FlowGrid::riempi() {
  if (n_celle_ == 0 || !fabbrica_ || colonne_ <= 0) return;
  const int sp = griglia_->spacing();
  const auto fai = [&](int i) {
    QWidget* w = fabbrica_(i);
    // Parent first, then polish: the styles inherited from the parent affect the size measured
    // afterwards.
    w->setParent(pigro_);
    w->ensurePolished();
    fatte_[i] = w;
    return w;
  };
  // Cell 0 gives the common size, so it is made even when the view is far below. It stays hidden
  // until its row comes near.
  if (cella_.isEmpty()) cella_ = misura(fai(0));
  // A taller cell changes the row pitch, and with it the rows in range, so the pass is repeated,
  // three times at most.
  for (int giro = 0; giro < 3; ++giro) {
    const int passo = cella_.height() + sp;
    const int righe = (n_celle_ + colonne_ - 1) / colonne_;
    // Margins of 2 above and below, and no spacing after the last row: 10 cells in 4 columns make
    // 3 rows, which at a pitch of 316 with spacing 16 need 4 + 948 - 16 = 936.
    pigro_->setMinimumHeight(4 + righe * passo - sp);
    const int y = verticalScrollBar()->value(), h = std::max(1, viewport()->height());
    // Half a viewport is added on both sides. With the bar at 1000, a view of 600 and a pitch of
    // 316, rows 2 to 6 are filled if the grid has that many.
    const int da = std::max(0, (y - h / 2 - 2) / passo), a = std::min(righe - 1, (y + h + h / 2) / passo);
    bool cresciuta = false;
    for (int r = da; r <= a; ++r)
      for (int c = 0; c < colonne_; ++c) {
        const int i = r * colonne_ + c;
        if (i >= n_celle_) break;
        QWidget* w = cella(i);
        const bool nuova = !w;
        if (nuova) w = fai(i);
        const int alta = misura(w).height();
        if (alta > cella_.height()) {
          cella_.setHeight(alta);
          cresciuta = true;
        }
        // The visibility test catches cell 0 when it was made only for its size.
        if (nuova || !w->isVisibleTo(pigro_)) {
          colloca(i, w);
          w->show();
        }
      }
    if (!cresciuta) return;
    // Every row below the first has moved, so cells outside the range are placed again too.
    for (auto [i, w] : fatte_) colloca(i, w);
  }
}

// In the layout form the count is zero, so the call does nothing there.
void FlowGrid::mostra_cella(int i) {
  if (i < 0 || i >= n_celle_ || colonne_ <= 0) return;
  const int passo = cella_.height() + griglia_->spacing();
  verticalScrollBar()->setValue(2 + (i / colonne_) * passo);
  // An unchanged bar value sends no signal, so the cells are filled explicitly. A taller cell may
  // then shift the row, which ensureWidgetVisible makes up for.
  riempi();
  if (QWidget* w = cella(i)) ensureWidgetVisible(w, 0, 0);
}

void FlowGrid::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  disponi(false);
  // With the same column count a taller viewport still brings new rows into range.
  if (widget() == pigro_) riempi();
}

// --- ColonnaPigra ---

ColonnaPigra::ColonnaPigra(int spacing, const QMargins& margini, QWidget* parent)
    : QScrollArea(parent), spacing_(spacing), margini_(margini) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  contenuto_ = new QWidget;
  setWidget(contenuto_);
  // A block whose size hint changes asks its parent, which has no layout, to lay out again.
  contenuto_->installEventFilter(this);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { riempi(); });
}

// Requests that arrive while riempi works are passed over, since it measures its new blocks
// itself. The event is not consumed.
bool ColonnaPigra::eventFilter(QObject* o, QEvent* e) {
  if (o == contenuto_ && e->type() == QEvent::LayoutRequest && !in_riempi_ && rimisura()) {
    ricalcola();
    riempi();
  }
  return QScrollArea::eventFilter(o, e);
}

// Updates the heights only; the tops are stale until the caller runs ricalcola.
bool ColonnaPigra::rimisura() {
  bool cambiato = false;
  for (auto [i, w] : fatti_) {
    const int h = altezza_a(w, larghezza_);
    if (h == alti_[i]) continue;
    alti_[i] = h;
    cambiato = true;
  }
  return cambiato;
}

void ColonnaPigra::set_blocchi(int n, Fabbrica fabbrica, Stima stima) {
  for (auto [i, w] : fatti_) {
    w->hide();
    w->deleteLater();
  }
  fatti_.clear();
  fabbrica_ = std::move(fabbrica);
  stima_ = std::move(stima);
  // The width comes before the heights, because the estimates depend on it.
  larghezza_ = std::max(1, viewport()->width() - margini_.left() - margini_.right());
  alti_.assign(static_cast<std::size_t>(std::max(0, n)), 0);
  // Without an estimate a block counts as 0 high until made. Negative estimates are raised to 0,
  // since riempi searches the tops as a sorted list.
  for (int i = 0; i < n; ++i) alti_[i] = std::max(0, stima_ ? stima_(i, larghezza_) : 0);
  ricalcola();
  riempi();
}

QWidget* ColonnaPigra::blocco(int i) const {
  const auto it = fatti_.find(i);
  return it == fatti_.end() ? nullptr : it->second;
}

int ColonnaPigra::cima(int i) const { return i >= 0 && i < int(cime_.size()) ? cime_[i] : 0; }

// Turns heights into tops and moves the blocks already made. Heights 100 and 50 with spacing 18
// and margins of 2 give tops 2 and 120 and a content height of 172.
void ColonnaPigra::ricalcola() {
  cime_.resize(alti_.size());
  int y = margini_.top();
  for (std::size_t i = 0; i < alti_.size(); ++i) {
    cime_[i] = y;
    y += alti_[i] + spacing_;
  }
  if (!alti_.empty()) y -= spacing_;
  contenuto_->setMinimumHeight(y + margini_.bottom());
  for (auto [i, w] : fatti_) w->setGeometry(margini_.left(), cime_[i], larghezza_, alti_[i]);
}

void ColonnaPigra::riempi() {
  // Making blocks and changing the content height can move the scroll bar, whose signal calls back
  // here; the flag stops that nested run.
  if (in_riempi_ || alti_.empty() || !fabbrica_) return;
  in_riempi_ = true;
  for (int giro = 0; giro < 4; ++giro) {
    const int y = verticalScrollBar()->value(), h = std::max(1, viewport()->height());
    const int da = y - h, a = y + 2 * h;
    // The first block whose bottom reaches the window.
    auto it = std::lower_bound(cime_.begin(), cime_.end(), da);
    // The search finds the first top at or below the window's start, and the block before it may
    // still reach in. With tops 2, 120, 500 and a start of 400 it finds index 2, so the loop
    // begins at 1.
    int i = std::max(0, int(it - cime_.begin()) - 1);
    bool cambiato = false;
    for (; i < int(alti_.size()) && cime_[i] <= a; ++i) {
      if (fatti_.count(i)) continue;
      QWidget* w = fabbrica_(i);
      w->setParent(contenuto_);
      w->ensurePolished();
      fatti_[i] = w;
      const int altezza = altezza_a(w, larghezza_);
      if (altezza != alti_[i]) {
        // The true height replaces the estimate; the blocks below keep their old tops until
        // ricalcola at the end of the pass.
        alti_[i] = altezza;
        cambiato = true;
      }
      w->setGeometry(margini_.left(), cime_[i], larghezza_, alti_[i]);
      w->show();
    }
    // Blocks shorter than estimated pull others into the window, hence another pass, up to four.
    // Leaving by break lets the flag be reset below.
    if (!cambiato) break;
    ricalcola();
  }
  in_riempi_ = false;
}

void ColonnaPigra::mostra_blocco(int i) {
  if (i < 0 || i >= blocchi()) return;
  verticalScrollBar()->setValue(cime_[i]);
  riempi();
}

void ColonnaPigra::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  const int l = std::max(1, viewport()->width() - margini_.left() - margini_.right());
  // At the same width all heights still hold; only a taller view can need more blocks.
  if (l == larghezza_) return riempi();
  larghezza_ = l;
  // A new width changes the heights: made blocks are measured again, the others estimated again,
  // or left as they were when there is no estimate.
  for (std::size_t i = 0; i < alti_.size(); ++i) {
    auto it = fatti_.find(int(i));
    if (it != fatti_.end())
      alti_[i] = altezza_a(it->second, l);
    else if (stima_)
      alti_[i] = std::max(0, stima_(int(i), l));
  }
  ricalcola();
  riempi();
}

}  // namespace desktop::ui
