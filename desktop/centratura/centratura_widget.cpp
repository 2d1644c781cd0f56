// The centring tool: toolbar, the two steps, loading, straightening, the estimate, the figures
// and undo. The card choice and the memo live in centratura_carta.cpp.
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/errore.h"
#include "core/numeri.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/foto.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/prompter.h"

namespace desktop::centratura {

namespace {

using core::centratura::Immagine;

// The rules match by object name, as given in strumento, gruppo, Segmenti and the zoom label. They
// are set once on the bar and reach its children from there, so a changed object name loses its
// look without any error.
const QString BAR_QSS = QStringLiteral(
    "QFrame#ToolBar{background:#FFFFFF; border:1px solid #E7E5E4; border-radius:14px;}"
    "QFrame#ToolGroup{background:#F5F5F4; border:none; border-radius:10px;}"
    "QPushButton#Tool{background:transparent; border:1px solid transparent; border-radius:8px; padding:5px 10px;"
    " color:#44403C; font-weight:600; min-height:22px;}"
    "QPushButton#Tool:hover{background:#E7E5E4;}"
    "QPushButton#Tool:checked{background:#FFFFFF; border:1px solid #D6D3D1; color:#1C1917;}"
    "QPushButton#Tool:disabled{color:#A8A29E;}"
    "QPushButton#ToolPrimary{background:#1C1917; color:#FFFFFF; border:none; border-radius:8px; padding:6px 12px;"
    " font-weight:700; min-height:22px;}"
    "QPushButton#ToolPrimary:hover{background:#000000;}"
    "QPushButton#ToolPrimary:disabled{background:#D6D3D1; color:#FFFFFF;}"
    "QLabel#ToolZoom{color:#57534E; font-weight:700; min-width:44px;}");

const QString ISTRUZIONE_QSS =
    QStringLiteral("background:#1C1917; color:white; border-radius:10px; padding:9px 14px; font-weight:600;");

// Zooming in multiplies by this and zooming out by its inverse, so the two steps cancel: 100% to
// 140% and back to 100%.
constexpr double ZOOM_PASSO = 1.4;

// Callers fill this with designated initialisers, which must follow the order of the fields here.
struct OpzioniStrumento {
  QString tip;
  bool checkable = false;
  QString colore = QStringLiteral("#44403C");
  bool primario = false;
};

// Makes one toolbar button. Without a tip the text doubles as the tooltip, and a button without
// text gets a fixed 34 pixels, the same width adatta_barra_ gives a button reduced to its icon. A
// primary button has a white icon whatever colour was asked for.
QPushButton* strumento(const QString& testo, const QString& icona = {}, const OpzioniStrumento& o = {}) {
  auto* b = new QPushButton(testo);
  b->setObjectName(o.primario ? QStringLiteral("ToolPrimary") : QStringLiteral("Tool"));
  b->setCursor(Qt::PointingHandCursor);
  b->setToolTip(o.tip.isEmpty() ? testo : o.tip);
  b->setCheckable(o.checkable);
  if (!icona.isEmpty()) {
    b->setIcon(ui::icone::icon(icona, o.primario ? QStringLiteral("#FFFFFF") : o.colore, 16));
    b->setIconSize(QSize(16, 16));
  }
  if (testo.isEmpty()) b->setFixedWidth(34);
  return b;
}

// The frame has no parent here and takes over the widgets given to it. The caller must put it in a
// layout, which then owns it.
QFrame* gruppo(std::initializer_list<QWidget*> widgets) {
  auto* f = new QFrame;
  f->setObjectName(QStringLiteral("ToolGroup"));
  auto* riga = new QHBoxLayout(f);
  riga->setContentsMargins(3, 3, 3, 3);
  riga->setSpacing(2);
  for (auto* w : widgets) riga->addWidget(w);
  return f;
}

// The current step wins over a finished one; a step that is neither is grey.
QString stile_passo(bool corrente, bool fatto) {
  const QString base = corrente ? QStringLiteral("background:#1C1917; color:white;")
                       : fatto  ? QStringLiteral("background:#DCFCE7; color:#15803D;")
                                : QStringLiteral("background:#F5F5F4; color:#A8A29E;");
  return base + QStringLiteral(" border-radius:13px; padding:5px 12px; font-weight:700;");
}

QString testo_zoom(double zoom) {
  return QString::fromStdString(core::numeri::fisso(zoom * 100, 0)) + QLatin1Char('%');
}

// Pictures are shared as const because undo snapshots hold the same object. A changed picture must
// be a new object, since ripristina_ tells pictures apart by their pointer.
std::shared_ptr<const Immagine> condivisa(Immagine im) { return std::make_shared<const Immagine>(std::move(im)); }

// No picture gives a null pixmap, which the view takes as nothing to show.
QPixmap pixmap_di(const centratura::ImmaginePtr& im) {
  return im ? QPixmap::fromImage(foto::a_qimage(*im)) : QPixmap();
}

}  // namespace

// ---- side control ------------------------------------------------------------------------

Segmenti::Segmenti(const std::vector<Voce>& voci, const QMap<QString, QString>& tips, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("ToolGroup"));
  auto* riga = new QHBoxLayout(this);
  riga->setContentsMargins(3, 3, 3, 3);
  riga->setSpacing(2);
  for (const auto& v : voci) {
    auto* b = strumento(v.text, v.icon, {.tip = tips.value(v.key), .checkable = true});
    // The click has already toggled the button by itself. Going through select sets the checks
    // again, so clicking the current entry cannot leave the group with none checked.
    connect(b, &QPushButton::clicked, this, [this, k = v.key] { select(k); });
    riga->addWidget(b);
    bottoni_.emplace_back(v.key, b);
  }
  // The first entry is current from the start, without a signal, so lato_corrente has a valid side
  // before anything is clicked.
  if (!voci.empty()) select(voci.front().key, false);
}

// The key must be one of those given to the constructor, as it becomes the current one without a
// check. The signal goes out even when the key was already current, so receivers must bear a
// repeat.
void Segmenti::select(const QString& key, bool emetti) {
  for (auto& [k, b] : bottoni_) b->setChecked(k == key);
  current_ = key;
  if (emetti) emit changed(key);
}

QPushButton* Segmenti::bottone(const QString& key) const {
  for (const auto& [k, b] : bottoni_)
    if (k == key) return b;
  return nullptr;
}

// ---- step indicator ----------------------------------------------------------------------

Passi::Passi(QWidget* parent) : QWidget(parent) {
  auto* riga = new QHBoxLayout(this);
  riga->setContentsMargins(4, 0, 4, 0);
  riga->setSpacing(8);
  uno_ = new QLabel;
  due_ = new QLabel;
  auto* freccia = new QLabel(QStringLiteral("→"));
  freccia->setStyleSheet(QStringLiteral("color:#A8A29E; font-weight:700;"));
  // A QLabel has no clicked signal, so this object watches the mouse presses of both labels in
  // eventFilter.
  for (auto* l : {uno_, due_}) {
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
  }
  riga->addWidget(uno_);
  riga->addWidget(freccia);
  riga->addWidget(due_);
  imposta(1, false, false);
}

// The tick belongs to step 1 and shows only while step 2 is open: with step 2 active the labels
// read "✓  Angoli" and "2  Bordi". Back at step 1 the number returns. With `attivo` false neither
// step is highlighted.
void Passi::imposta(int passo, bool angoli_fatti, bool attivo) {
  for (int n = 1; n <= 2; ++n) {
    QLabel* l = etichetta(n);
    const bool corrente = n == passo && attivo;
    const bool fatto = n == 1 && angoli_fatti && passo == 2;
    l->setText((fatto ? QStringLiteral("✓") : QString::number(n)) + QStringLiteral("  ") +
               (n == 1 ? QStringLiteral("Angoli") : QStringLiteral("Bordi")));
    l->setStyleSheet(stile_passo(corrente, fatto));
    l->setToolTip(fatto ? QStringLiteral("Torna agli angoli") : QString());
  }
}

// Only asks for a step and changes no label itself; the labels follow when the tool calls imposta.
// The press is not consumed, so the label still receives it.
bool Passi::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    if (o == uno_) emit vai(1);
    if (o == due_) emit vai(2);
  }
  return QWidget::eventFilter(o, e);
}

// ---- the tool ----------------------------------------------------------------------------

CentraturaWidget::CentraturaWidget(AppContext& c, QWidget* parent) : QWidget(parent), ctx(c) {
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  radice->setSpacing(10);
  foto = new FotoWidget;
  radice->addWidget(crea_barra_());

  auto* corpo = new QHBoxLayout;
  corpo->setSpacing(16);
  auto* sinistra = new QVBoxLayout;
  sinistra->setSpacing(8);
  istruzione = new QLabel;
  istruzione->setTextFormat(Qt::PlainText);
  istruzione->setWordWrap(true);
  istruzione->setStyleSheet(ISTRUZIONE_QSS);
  sinistra->addWidget(istruzione);
  sinistra->addWidget(foto, 1);
  corpo->addLayout(sinistra, 1);
  corpo->addWidget(crea_pannello_());
  radice->addLayout(corpo, 1);

  // The view announces an edit before making it and again afterwards. The first signal stores the
  // state to go back to, the second measures the result; in the opposite order undo would restore
  // the edited state.
  connect(foto, &FotoWidget::cambiato, this, [this] { ricalcola(); });
  connect(foto, &FotoWidget::prima_di_modificare, this, [this] { salva_stato(); });
  connect(foto, &FotoWidget::zoom_cambiato, this, [this](double z) { zoom_l->setText(testo_zoom(z)); });
  // Changing side must not record: the picture on show was measured for the side just left, and
  // recording it would overwrite the other side's entry in the memo. The grades still need a
  // refresh, as they depend on the side.
  connect(lato, &Segmenti::changed, this, [this] { ricalcola(false); });
  connect(passi, &Passi::vai, this, [this](int n) {
    if (n == 1)
      modifica_gli_angoli();
    else
      raddrizza_foto();
  });
  // These calls come last because they read or fill widgets of the bar, the view and the side
  // panel, which must all exist by now.
  scorciatoie_();
  aggiorna_controlli();
  aggiorna_report();
}

QWidget* CentraturaWidget::crea_barra_() {
  barra = new QFrame;
  barra->setObjectName(QStringLiteral("ToolBar"));
  barra->setStyleSheet(BAR_QSS);
  auto* righe = new QVBoxLayout(barra);
  righe->setContentsMargins(8, 6, 8, 6);
  righe->setSpacing(6);
  auto* riga = riga_barra_ = new QHBoxLayout;
  riga->setSpacing(8);
  righe->addLayout(riga);
  riga_barra_due_ = new QHBoxLayout;
  riga_barra_due_->setSpacing(8);
  // The stretch comes first in the second row, so groups moved there line up on the right, as they
  // do in the first row.
  riga_barra_due_->addStretch(1);
  righe->addLayout(riga_barra_due_);

  apri = strumento(QStringLiteral("Apri"), QStringLiteral("image"),
                   {.tip = QStringLiteral("Apri una scansione o una foto della carta")});
  incolla = strumento({}, QStringLiteral("paste"), {.tip = QStringLiteral("Incolla un'immagine dagli appunti")});
  riga->addWidget(gruppo({apri, incolla}));
  connect(apri, &QPushButton::clicked, this, [this] { apri_foto(); });
  connect(incolla, &QPushButton::clicked, this, [this] { incolla_foto(); });

  lato = new Segmenti({{QStringLiteral("fronte"), QStringLiteral("Fronte"), {}},
                       {QStringLiteral("retro"), QStringLiteral("Retro"), {}}},
                      {{QStringLiteral("fronte"), QStringLiteral("Stai misurando il fronte")},
                       {QStringLiteral("retro"), QStringLiteral("Stai misurando il retro")}});
  riga->addWidget(lato);
  passi = new Passi;
  riga->addWidget(passi);

  curvi = strumento(QStringLiteral("Lati curvi"), QStringLiteral("curve"),
                    {.tip = QStringLiteral("Aggiunge un punto a metà di ogni lato per seguire i bordi curvi "
                                           "(distorsione dell'obiettivo). Togli la spunta per tornare ai lati dritti."),
                     .checkable = true});
  raddrizza =
      strumento(QStringLiteral("Raddrizza  →"), QStringLiteral("check"),
                {.tip = QStringLiteral("Riporta la carta a 63×88 e passa al passo 2: i bordi"), .primario = true});
  // Each step's buttons sit in a container of their own, so aggiorna_controlli swaps the whole set
  // by showing one container and hiding the other.
  set_passo1 = new QWidget;
  auto* r1 = new QHBoxLayout(set_passo1);
  r1->setContentsMargins(0, 0, 0, 0);
  r1->setSpacing(8);
  r1->addWidget(gruppo({curvi}));
  r1->addWidget(raddrizza);
  riga->addWidget(set_passo1);
  // Uses clicked rather than toggled: clicked comes only from the user, so ripristina_ can set the
  // check without starting a new edit and storing another snapshot. The lock buttons depend on the
  // same difference.
  connect(curvi, &QPushButton::clicked, this, [this](bool on) { usa_curvi(on); });
  connect(raddrizza, &QPushButton::clicked, this, [this] { raddrizza_foto(); });

  modifica_angoli = strumento(QStringLiteral("Modifica angoli"), QStringLiteral("back"),
                              {.tip = QStringLiteral("Torna al passo 1 per correggere angoli e lati: le linee dei "
                                                     "bordi restano dove sono")});
  stima = strumento(QStringLiteral("Stima"), QStringLiteral("wand"),
                    {.tip = QStringLiteral("Stima di nuovo le linee interne (rosse) dall'immagine")});
  blocca_ext = strumento(QStringLiteral("Azzurre"), QStringLiteral("lock"),
                         {.tip = QStringLiteral("Blocca le linee azzurre (bordo esterno)"),
                          .checkable = true,
                          .colore = QStringLiteral("#0EA5E9")});
  blocca_int = strumento(QStringLiteral("Rosse"), QStringLiteral("lock"),
                         {.tip = QStringLiteral("Blocca le linee rosse (bordo interno)"),
                          .checkable = true,
                          .colore = QStringLiteral("#E11D48")});
  set_passo2 = new QWidget;
  auto* r2 = new QHBoxLayout(set_passo2);
  r2->setContentsMargins(0, 0, 0, 0);
  r2->setSpacing(8);
  r2->addWidget(gruppo({modifica_angoli}));
  r2->addWidget(gruppo({stima}));
  r2->addWidget(gruppo({blocca_ext, blocca_int}));
  riga->addWidget(set_passo2);
  connect(modifica_angoli, &QPushButton::clicked, this, [this] { modifica_gli_angoli(); });
  connect(stima, &QPushButton::clicked, this, [this] { stima_bordi(); });
  connect(blocca_ext, &QPushButton::clicked, this, [this](bool on) { blocca(QStringLiteral("ext"), on); });
  connect(blocca_int, &QPushButton::clicked, this, [this](bool on) { blocca(QStringLiteral("int"), on); });

  riga->addStretch(1);

  annulla_b = strumento({}, QStringLiteral("undo"), {.tip = QStringLiteral("Annulla (Ctrl+Z)")});
  ripeti_b = strumento({}, QStringLiteral("redo"), {.tip = QStringLiteral("Ripeti (Ctrl+Y)")});
  // The undo and zoom groups are remembered in their order on the bar, which is also the order
  // barra_su_due_righe_ puts them back in.
  gruppi_a_capo_.push_back(gruppo({annulla_b, ripeti_b}));
  riga->addWidget(gruppi_a_capo_.back());
  connect(annulla_b, &QPushButton::clicked, this, [this] { annulla(); });
  connect(ripeti_b, &QPushButton::clicked, this, [this] { ripeti(); });

  riduci = strumento({}, QStringLiteral("zoomout"), {.tip = QStringLiteral("Riduci")});
  zoom_l = new QLabel(QStringLiteral("100%"));
  zoom_l->setObjectName(QStringLiteral("ToolZoom"));
  zoom_l->setAlignment(Qt::AlignCenter);
  ingrandisci = strumento({}, QStringLiteral("zoomin"), {.tip = QStringLiteral("Ingrandisci (anche con la rotella)")});
  adatta = strumento({}, QStringLiteral("fit"), {.tip = QStringLiteral("Adatta alla finestra")});
  gruppi_a_capo_.push_back(gruppo({riduci, zoom_l, ingrandisci, adatta}));
  riga->addWidget(gruppi_a_capo_.back());
  // The texts are copied now, while the buttons still have them, because adatta_barra_ empties the
  // buttons and restores them from here. «Apri» and «Raddrizza» are not in the list and keep their
  // text at any width.
  for (auto* b : {curvi, modifica_angoli, stima, blocca_ext, blocca_int}) testi_barra_.emplace_back(b, b->text());
  connect(riduci, &QPushButton::clicked, this, [this] { foto->zooma(1 / ZOOM_PASSO); });
  connect(ingrandisci, &QPushButton::clicked, this, [this] { foto->zooma(ZOOM_PASSO); });
  connect(adatta, &QPushButton::clicked, this, [this] { foto->adatta(); });
  return barra;
}

QWidget* CentraturaWidget::crea_pannello_() {
  pannello_scorre = new QScrollArea;
  pannello_scorre->setFrameShape(QFrame::NoFrame);
  pannello_scorre->setWidgetResizable(true);
  pannello_scorre->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The panel inside is 28 pixels narrower (400 − 372), which leaves room for the vertical scroll
  // bar without covering the cards.
  pannello_scorre->setFixedWidth(400);
  pannello = new QWidget;
  pannello->setFixedWidth(372);
  auto* col = new QVBoxLayout(pannello);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  // The panel may not shrink below what its cards need. A low window therefore scrolls, where a
  // resizable scroll area would otherwise squeeze the cards; the card bodies get the same rule
  // below.
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->addWidget(crea_card_carta_());
  col->addWidget(crea_card_risultato_());
  col->addWidget(crea_card_report_());
  col->addStretch(1);
  for (auto* card : {card_carta, card_risultato, card_report}) card->body->setSizeConstraint(QLayout::SetMinimumSize);
  pannello_scorre->setWidget(pannello);
  return pannello_scorre;
}

ui::Card* CentraturaWidget::crea_card_risultato_() {
  card_risultato = new ui::Card({.dark = true, .padding = 16, .spacing = 6});
  auto* b = card_risultato->body;
  b->addWidget(ui::label(QStringLiteral("Risultato"), QStringLiteral("StatLabel")));
  auto* griglia = new QGridLayout;
  griglia->setHorizontalSpacing(20);
  quota_lr = ui::label(QStringLiteral("—"), QStringLiteral("StatValue"));
  quota_ab = ui::label(QStringLiteral("—"), QStringLiteral("StatValue"));
  griglia->addWidget(quota_lr, 0, 0);
  griglia->addWidget(ui::label(QStringLiteral("sinistra / destra"), QStringLiteral("Soft")), 1, 0);
  griglia->addWidget(quota_ab, 0, 1);
  griglia->addWidget(ui::label(QStringLiteral("alto / basso"), QStringLiteral("Soft")), 1, 1);
  b->addLayout(griglia);
  mm_l = ui::label({}, QStringLiteral("Soft"), {.wrap = true});
  voti_l = ui::label({}, QStringLiteral("Soft"), {.wrap = true});
  for (auto* l : {mm_l, voti_l}) {
    // With this policy the size hint is also the minimum height, so the layout cannot cut off
    // lines of a wrapped text.
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    b->addWidget(l);
  }
  return card_risultato;
}

void CentraturaWidget::scorciatoie_() {
  // Binds one action to several key sequences. Duplicates are dropped within one call only, so two
  // actions must not be given the same keys.
  const auto lega = [this](QList<QKeySequence> tasti, auto fn) {
    QList<QKeySequence> visti;
    for (const auto& k : tasti) {
      // The same keys twice would make both shortcuts ambiguous, and neither would fire.
      if (k.isEmpty() || visti.contains(k)) continue;
      visti << k;
      auto* s = new QShortcut(k, this);
      // The shortcuts work only while the focus is in this tool or one of its children, so they
      // leave other parts of the window alone.
      s->setContext(Qt::WidgetWithChildrenShortcut);
      connect(s, &QShortcut::activated, this, fn);
    }
  };
  lega(QKeySequence::keyBindings(QKeySequence::Undo), [this] { annulla(); });
  // Ctrl+Y is added by hand because not every platform lists it for redo. Where the platform does,
  // the duplicate check drops the second one.
  lega(QKeySequence::keyBindings(QKeySequence::Redo) << QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { ripeti(); });
  lega(QKeySequence::keyBindings(QKeySequence::ZoomIn), [this] { foto->zooma(ZOOM_PASSO); });
  lega(QKeySequence::keyBindings(QKeySequence::ZoomOut), [this] { foto->zooma(1 / ZOOM_PASSO); });
}

QString CentraturaWidget::lato_corrente() const { return lato->current(); }

// The mode alone is not enough: step 2 also needs a straightened picture to draw and measure on.
bool CentraturaWidget::in_passo2() const { return foto->modo == QLatin1String("bordi") && img_radd; }

// Derives the whole state of the bar from the picture, the mode and the undo lists, and keeps
// nothing of its own. It can be called at any time, and must be called after any of these change.
void CentraturaWidget::aggiorna_controlli() {
  const bool con = img != nullptr;
  const bool p2 = in_passo2();
  passi->imposta(p2 ? 2 : 1, img_radd != nullptr, con);
  set_passo1->setVisible(con && !p2);
  set_passo2->setVisible(p2);
  for (auto* b : {curvi, raddrizza, ingrandisci, riduci, adatta}) b->setEnabled(con);
  istruzione->setText(centratura::testo_istruzione(con, p2, foto->curvi));
  annulla_b->setEnabled(!storia.storia.empty());
  ripeti_b->setEnabled(!storia.futuro.empty());
  zoom_l->setText(testo_zoom(foto->zoom));
  // Comes after the step sets are shown or hidden, since the fitting depends on which of them
  // takes up room.
  adatta_barra_();
}

// Fits the bar to the width by trying four forms in order: one row with texts, one row with icons,
// two rows with texts, two rows with icons. The first that fits stays, and the last stays even if
// it does not. The width and the step in view form the key that skips a repeat, so a change to the
// button texts alone would not trigger a new fit.
void CentraturaWidget::adatta_barra_() {
  // The bar spans the tool: its width is the tool's, also before its own layout has run.
  const std::pair<int, int> forma{width(), set_passo2->isVisibleTo(this) ? 2 : set_passo1->isVisibleTo(this)};
  if (forma == forma_barra_) return;
  forma_barra_ = forma;
  const auto testi = [this](bool con) {
    for (auto& [b, t] : testi_barra_) {
      b->setText(con ? t : QString());
      if (con) {
        // setFixedWidth below sets both the minimum and the maximum, so both must be released
        // before the text has room again.
        b->setMinimumWidth(0);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
      } else {
        b->setFixedWidth(34);
      }
    }
  };
  // The groups' layouts keep the sizes of the old texts until the event loop runs: asked afresh,
  // the bar measures the texts just put back.
  const auto entra = [this] {
    for (auto* w : barra->findChildren<QWidget*>()) w->updateGeometry();
    for (auto* l : barra->findChildren<QLayout*>()) l->invalidate();
    barra->layout()->invalidate();
    return barra->layout()->sizeHint().width() <= width();
  };
  // One row, with texts, else icons alone; where even that does not hold (a laptop at 125 %), the
  // undo and zoom groups go to a second row.
  for (const bool due : {false, true}) {
    barra_su_due_righe_(due);
    testi(true);
    if (entra()) return;
    testi(false);
    if (entra()) return;
  }
}

// Takes each group out of both rows first, so it need not know where the group was, and calling it
// twice with the same value changes nothing.
void CentraturaWidget::barra_su_due_righe_(bool due) {
  for (auto* g : gruppi_a_capo_) {
    riga_barra_->removeWidget(g);
    riga_barra_due_->removeWidget(g);
    (due ? riga_barra_due_ : riga_barra_)->addWidget(g);
  }
}

void CentraturaWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  adatta_barra_();
}

void CentraturaWidget::azzera_figure_() {
  quota_lr->setText(QStringLiteral("—"));
  quota_ab->setText(QStringLiteral("—"));
  mm_l->clear();
  voti_l->clear();
}

void CentraturaWidget::mostra_foto_(const QString& modo, bool mantieni) {
  foto->set_pixmap(modo == QLatin1String("bordi") ? pm_radd_ : pm_foto_, modo, mantieni);
}

// Starts again at step 1 with a new photo. The snapshot comes first, so undo can bring back the
// earlier photo with its corners and lines. The recorded measures are left alone: that is how the
// back can be loaded after the front and both end up in the memo.
void CentraturaWidget::carica(Immagine im) {
  if (img) salva_stato();
  img = condivisa(std::move(im));
  pm_foto_ = pixmap_di(img);
  // The straightened picture and the lines belong to the old photo. Lines left here would make
  // raddrizza_foto reuse them instead of estimating new ones.
  img_radd.reset();
  pm_radd_ = {};
  foto->linee = {};
  mostra_foto_(QStringLiteral("angoli"), false);
  azzera_figure_();
  aggiorna_controlli();
}

void CentraturaWidget::apri_foto() {
  const QString percorso =
      ui::prompter().file_da_aprire(this, QStringLiteral("Scansione o foto della carta"), {},
                                    QStringLiteral("Immagini (*.jpg *.jpeg *.png *.webp *.tif *.tiff *.bmp)"));
  if (percorso.isEmpty()) return;
  // The photo is normalised completely before carica is called, so a file that cannot be read
  // leaves the current work and its undo list untouched.
  Immagine im;
  try {
    im = foto::normalizza_foto(percorso);
  } catch (const std::exception& e) {
    ui::prompter().avvisa(this, QStringLiteral("Immagine"),
                          QStringLiteral("Non riesco ad aprire l'immagine: ") + QString::fromUtf8(e.what()));
    return;
  }
  carica(std::move(im));
}

void CentraturaWidget::incolla_foto() {
  const QImage im = QApplication::clipboard()->image();
  if (im.isNull()) {
    ui::prompter().informa(this, QStringLiteral("Incolla"), QStringLiteral("Negli appunti non c'è un'immagine."));
    return;
  }
  Immagine n;
  try {
    n = foto::normalizza_foto(im);
  } catch (const std::exception& e) {
    ui::prompter().avvisa(this, QStringLiteral("Incolla"),
                          QStringLiteral("Non riesco ad aprire l'immagine: ") + QString::fromUtf8(e.what()));
    return;
  }
  carica(std::move(n));
}

// The snapshot is taken before the flag changes, so one undo restores both the flag and the side
// points that raddrizza_lati is about to move.
void CentraturaWidget::usa_curvi(bool on) {
  salva_stato();
  foto->curvi = on;
  if (!on) foto->raddrizza_lati();
  foto->update();
  aggiorna_controlli();
}

// At most one group is locked at a time, though both may be free. Locks are not part of the
// snapshots, so undo leaves them as they are.
void CentraturaWidget::blocca(const QString& gruppo, bool on) {
  const bool esterne = gruppo == QLatin1String("ext");
  QPushButton* altro = esterne ? blocca_int : blocca_ext;
  if (on) {
    foto->bloccate.insert(gruppo);
    // setChecked does not emit clicked, so this function does not run for the other button. Its
    // group has to be removed from the locked set by hand.
    altro->setChecked(false);
    foto->bloccate.remove(esterne ? QStringLiteral("int") : QStringLiteral("ext"));
  } else {
    foto->bloccate.remove(gruppo);
  }
  foto->update();
}

// Keeps the straightened picture and the lines, so the figures stay valid while the corners are
// corrected and the lines are found again on return to step 2. A call while already at step 1
// stores no snapshot.
void CentraturaWidget::modifica_gli_angoli() {
  if (!img) return;
  if (foto->modo != QLatin1String("angoli")) {
    salva_stato();
    mostra_foto_(QStringLiteral("angoli"), true);
  }
  aggiorna_controlli();
}

// Goes from step 1 to step 2. If step 2 is already open it only refreshes the controls, so a click
// on the step label neither straightens again nor adds an undo entry. To straighten with new
// corners, the user goes back to step 1 first.
void CentraturaWidget::raddrizza_foto() {
  if (!img) return;
  if (in_passo2()) {
    aggiorna_controlli();
    return;
  }
  // Exactly four corners are needed, as the loop below reads them by index. The check precedes the
  // snapshot, so a refused call leaves no undo entry.
  if (foto->angoli.size() != 4) return;
  salva_stato();
  core::centratura::Angoli quad;
  for (int i = 0; i < 4; ++i) quad[i] = {foto->angoli[i].x(), foto->angoli[i].y()};
  // At 630 pixels for a 63 mm card, the straightened picture has 10 pixels per millimetre.
  core::centratura::OpzioniRaddrizza o{.larg = 630};
  // The side points count only while curved sides are switched on; otherwise the sides are taken
  // as straight between the corners.
  if (foto->curvi && foto->medi.size() == 4) {
    core::centratura::Medi m;
    for (int i = 0; i < 4; ++i) m[i] = {foto->medi[i].x(), foto->medi[i].y()};
    o.medi = m;
  }
  img_radd = condivisa(core::centratura::raddrizza(*img, quad, o));
  pm_radd_ = pixmap_di(img_radd);
  // Copied before the view changes picture and put back afterwards, so lines the user has already
  // placed survive a correction of the corners. Only when there were none is an estimate made.
  const foto::Linee prima = foto->linee;
  mostra_foto_(QStringLiteral("bordi"), false);
  if (!prima.vuote()) {
    foto->linee = prima;
    foto->update();
    ricalcola();
  } else {
    // The snapshot above already covers this change, so the estimate adds none and a single undo
    // returns to step 1.
    stima_bordi(false);
  }
  aggiorna_controlli();
}

// Places the lines anew, except for a locked group. Asked for by the button it is a change of its
// own and can be undone by itself; called from raddrizza_foto it is part of a larger one.
void CentraturaWidget::stima_bordi(bool da_bottone) {
  if (!img_radd) return;
  if (da_bottone) salva_stato();
  foto->linee = centratura::stima(*img_radd, foto->linee, foto->bloccate);
  foto->update();
  ricalcola();
}

// Depends on the straightened picture and not on the step, so there is still a measure after going
// back to the corners.
std::optional<core::centratura::Misura> CentraturaWidget::misura() const {
  if (!img_radd) return std::nullopt;
  return centratura::misura(foto->linee);
}

// The single path from the lines to the figures, the grades, the recorded side and the memo. The
// controls are refreshed before the measure is asked for, so they are right even when there is
// none.
void CentraturaWidget::ricalcola(bool registra) {
  aggiorna_controlli();
  const auto m = misura();
  if (!m) return;
  quota_lr->setText(centratura::testo_quote(m->pct_sx()));
  quota_ab->setText(centratura::testo_quote(m->pct_alto()));
  mm_l->setText(centratura::testo_mm(*m));
  voti_l->setText(centratura::testo_voti(*m, lato_corrente()));
  // The card grows with its text now, not at the next layout pass.
  card_risultato->body->activate();
  pannello->layout()->activate();
  // Each side has one entry, replaced on every recorded change, so the memo follows the latest
  // lines. The picture with its lines is stored along with the figures, because the view may show
  // the other side by the time the memo is made.
  if (registra) misure[lato_corrente()] = {*m, report::immagine_misurata(pm_radd_.toImage(), foto->linee)};
  aggiorna_report();
}

// The values follow the order of Istantanea's fields. The pictures are shared pointers, so a
// snapshot does not copy any pixels. Zoom, pan, locks and the chosen side are left out, so undo
// does not change them.
centratura::Istantanea CentraturaWidget::istantanea_() const {
  return {foto->modo, foto->angoli, foto->medi, foto->curvi, foto->linee, img, img_radd};
}

// Must be called before a change, since it stores the state as it is now. Without a photo there is
// nothing to return to, and nothing is stored.
void CentraturaWidget::salva_stato() {
  if (!img) return;
  storia.salva(istantanea_());
  aggiorna_controlli();
}

// Puts a snapshot back into the view and the tool. The zoom and pan are those of the moment, saved
// here and set again at the end, so undoing a small move does not lose the enlarged spot the user
// is working on.
void CentraturaWidget::ripristina_(const centratura::Istantanea& s) {
  const double zoom = foto->zoom;
  const QPointF pan = foto->pan;
  // Compares pointers, not pixels: most steps share the same picture, and its pixmap is made again
  // only when the picture really is another one.
  if (s.img != img) {
    img = s.img;
    pm_foto_ = pixmap_di(img);
  }
  if (s.img_radd != img_radd) {
    img_radd = s.img_radd;
    pm_radd_ = pixmap_di(img_radd);
  }
  foto->curvi = s.curvi;
  curvi->setChecked(s.curvi);
  foto->angoli = s.angoli;
  foto->medi = s.medi;
  // Opens the borders only if the snapshot has a straightened picture to show, else the corners.
  mostra_foto_(s.modo == QLatin1String("bordi") && img_radd ? QStringLiteral("bordi") : QStringLiteral("angoli"), true);
  // Corners and side points are set a second time, so the snapshot's values hold whatever
  // set_pixmap did to them while changing the picture.
  foto->angoli = s.angoli;
  foto->medi = s.medi;
  foto->linee = s.linee;
  foto->zoom = zoom;
  foto->pan = pan;
  foto->update();
  // Recording is on here, so an undo also corrects the figures and picture kept for the current
  // side, and the memo does not stay with the undone lines.
  ricalcola();
  aggiorna_controlli();
}

// The current state is handed over so that ripeti can come back to it. With an empty list nothing
// is returned and the view stays untouched.
void CentraturaWidget::annulla() {
  if (auto s = storia.annulla(istantanea_())) ripristina_(*s);
}

void CentraturaWidget::ripeti() {
  if (auto s = storia.ripeti(istantanea_())) ripristina_(*s);
}

}  // namespace desktop::centratura
