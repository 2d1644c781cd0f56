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

#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"

namespace desktop::ui {

// --- CardArt ---

CardArt::CardArt(const OpzioniArt& o, QWidget* parent)
    : QWidget(parent),
      ratio(o.ratio),
      fit(o.fit),
      radius(o.radius),
      placeholder(o.placeholder),
      placeholder_text(o.placeholder_text),
      text_color(o.text_color) {
  setCursor(Qt::PointingHandCursor);
  set_width(o.width);
}

void CardArt::set_width(int w) { setFixedSize(w, int(w * ratio)); }

void CardArt::set_pixmap(const QPixmap& p) {
  pixmap_ = p;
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
      p.fillRect(rect(), QColor(placeholder));
      area = QSize(std::max(1, w - 16), std::max(1, h - 16));
    }
    QPixmap s = pixmap_.scaled(area * dpr, fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding,
                               Qt::SmoothTransformation);
    s.setDevicePixelRatio(dpr);
    const int sw = int(s.width() / dpr), sh = int(s.height() / dpr);
    if (dim) p.setOpacity(0.22);
    p.drawPixmap((w - sw) / 2, (h - sh) / 2, s);
    return;
  }
  p.fillRect(rect(), QColor(dim ? COLORE_SPENTO : placeholder));
  if (!placeholder_text.isEmpty()) {
    QFont f = font();
    f.setBold(true);
    f.setPointSize(std::max(9, h / 4));
    p.setFont(f);
    p.setPen(QColor(text_color));
    p.drawText(rect(), Qt::AlignCenter, placeholder_text);
  }
}

// --- Tile ---

Tile::Tile(const QVariant& payload, int art_width, QWidget* parent) : QFrame(parent), payload_(payload) {
  setObjectName(QStringLiteral("Tile"));
  setCursor(Qt::PointingHandCursor);
  setFixedWidth(art_width + 20);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(10, 10, 10, 10);
  v->setSpacing(6);
  art = new CardArt({.width = art_width});
  v->addWidget(art, 0, Qt::AlignHCenter);
  nome = label({}, QStringLiteral("Subtitle"));
  nome->setStyleSheet(QStringLiteral("font-size: 14px;"));
  v->addWidget(nome);
  sotto = label({}, QStringLiteral("MutedSmall"));
  v->addWidget(sotto);
  auto* riga = new QHBoxLayout;
  riga->setContentsMargins(0, 0, 0, 0);
  prezzo = label({}, QStringLiteral("Subtitle"));
  prezzo->setStyleSheet(QStringLiteral("font-size: 15px;"));
  delta = label({}, QStringLiteral("MutedSmall"));
  riga->addWidget(prezzo);
  riga->addStretch(1);
  riga->addWidget(delta);
  v->addLayout(riga);
  badge = label({}, QStringLiteral("Badge"));
  badge->setParent(art);
  badge->move(8, 8);
  badge->hide();
  connect(art, &CardArt::clicked, this, [this] { emit clicked(payload_); });
}

void Tile::set_text(const QString& n, const QString& s, const QString& p, const QString& d, const QString& tone) {
  const int spazio = width() - 24;
  for (auto [l, testo] : {std::pair{nome, n}, std::pair{sotto, s}}) {
    l->ensurePolished();
    l->setText(l->fontMetrics().elidedText(testo, Qt::ElideRight, spazio));
    l->setToolTip(tooltip_sicuro(testo));
  }
  prezzo->setText(p);
  delta->setText(d);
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

void Tile::mouseDoubleClickEvent(QMouseEvent* e) {
  emit double_clicked(payload_);
  e->accept();
}

// --- FlowGrid ---

FlowGrid::FlowGrid(int spacing, int min_col, QWidget* parent) : QScrollArea(parent), min_col_(min_col) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  contenuto_ = new QWidget;
  griglia_ = new QGridLayout(contenuto_);
  griglia_->setSpacing(spacing);
  griglia_->setContentsMargins(2, 2, 2, 2);
  griglia_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setWidget(contenuto_);
}

int FlowGrid::colonne_per(int larghezza) const {
  return std::max(1, (larghezza - 8) / (min_col_ + griglia_->spacing()));
}

void FlowGrid::disponi(bool forza) {
  const int n = colonne_per(viewport()->width());
  if (!forza && n == colonne_) return;
  colonne_ = n;
  for (QWidget* w : items_) griglia_->removeWidget(w);
  for (std::size_t i = 0; i < items_.size(); ++i) griglia_->addWidget(items_[i], int(i) / n, int(i) % n);
}

void FlowGrid::clear() {
  for (QWidget* w : items_) {
    griglia_->removeWidget(w);
    w->hide();
    // Later, not now: the widget may be the sender of the signal that asked for the clear.
    w->deleteLater();
  }
  items_.clear();
}

void FlowGrid::set_items(const std::vector<QWidget*>& widgets) {
  clear();
  items_ = widgets;
  disponi(true);
}

void FlowGrid::add(QWidget* w) {
  items_.push_back(w);
  disponi(true);
}

void FlowGrid::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  disponi(false);
}

}  // namespace desktop::ui
