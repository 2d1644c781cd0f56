/*
 * Shows a guide to card condition and grading beside a tool that measures centring from a photo.
 * The fixed tables at the top feed the guide: guida_ builds the condition scale, its detail card
 * and the criteria at once, then queues the other parts in resto_, which prosegui_ runs one per
 * turn of the event loop. Those parts append to the shared column colonna_, so the order of the
 * queue is the order on the page. A click on a Segmento reaches mostra_cond, which refills the
 * detail card. GrigliaCarte and ScorreDiLato keep the content within the page's width.
 */
#include "desktop/screens/valutazione.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <set>

#include "core/centratura.h"
#include "desktop/app_context.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/esempi.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"

namespace desktop::screens {

static const Registra<ValutazioneScreen> registrato{60};

namespace valutazione {

// The scale from best to worst; guida_ lays out its steps in this order. The entries are filled by
// position: code, name, colour, value relative to Near Mint, summary, then corners, edges, surface
// and the rest. The table is built on the first call and does not change afterwards.
const std::vector<Condizione>& CONDIZIONI() {
  static const std::vector<Condizione> t = {
      {"MT", "Mint", "#15803D", "100 %+",
       "Perfetta, come appena uscita dalla bustina. Su Cardmarket è rara: dichiarala solo se non c'è davvero nulla.",
       "Vivi e squadrati, nessun whitening", "Taglio pulito, nessun whitening", "Nessun graffio, holo intatta",
       "Nessuna piega né ammaccatura; centratura buona"},
      {"NM", "Near Mint", "#22A34A", "100 %",
       "Quasi perfetta: difetti minimi visibili solo da vicino. È la condizione a cui si riferisce il listino.",
       "Vivi; al massimo un punto di whitening appena visibile", "Al massimo qualche puntino di whitening sul retro",
       "Pulita; al massimo un micrograffio visibile solo in controluce", "Nessuna piega né ammaccatura (dent)"},
      {"EX", "Excellent", "#65A30D", "70–85 %", "Poco giocata o ben conservata, ma i segni d'uso si notano.",
       "Whitening leggero su uno o due angoli, ancora squadrati", "Whitening leggero su uno o più lati",
       "Qualche graffio leggero o lieve opacità della holo", "Nessuna piega; ammessa una leggera curvatura (bend)"},
      {"GD", "Good", "#CA8A04", "50–70 %", "Usura evidente su più lati, carta comunque integra.",
       "Whitening evidente, angoli leggermente smussati", "Whitening diffuso", "Graffi visibili, holo segnata o opaca",
       "Possibile piccola ammaccatura; nessuna piega netta"},
      {"LP", "Light Played", "#EA8A0C", "40–60 %", "Giocata: usura diffusa ma nessun danno strutturale importante.",
       "Smussati con whitening marcato", "Whitening e piccole sbeccature", "Graffi diffusi, opacità",
       "Piega leggera (crease) o curvatura evidente"},
      {"PL", "Played", "#EA580C", "25–40 %", "Molto usata, con danni visibili a colpo d'occhio.",
       "Arrotondati o sfilacciati", "Consumati e sbeccati", "Graffi profondi, segni d'uso",
       "Pieghe visibili, ammaccature"},
      {"PO", "Poor", "#DC2626", "10–25 %", "Danneggiata: conta soprattutto il fatto di averla.", "Rovinati o mancanti",
       "Strappi, delaminazione", "Macchie, scritte, danni da acqua", "Pieghe profonde, strappi, parti mancanti"},
  };
  // Returned by reference to a static, so the pointers that condizione hands out stay valid while
  // the program runs.
  return t;
}

// Finds a condition by its exact code, case included. An unknown code gives null, which the caller
// has to check.
const Condizione* condizione(const QString& codice) {
  for (const auto& c : CONDIZIONI())
    if (codice == QLatin1String(c.codice)) return &c;
  return nullptr;
}

// This and the other texts of the page are UTF-8 bytes, with signs outside ASCII such as "≈", so
// they must be turned into a QString through u8 and not as Latin-1.
const char* const CARDTRADER_MAP =
    "CardTrader usa la stessa scala con nomi diversi: Mint, Near Mint, Slightly Played (≈ EX), Moderately Played "
    "(≈ GD/LP), Played, Poor. Nel dubbio dichiara la condizione più bassa: un acquirente deluso costa più di "
    "qualche euro.";

// The position in this table is the number shown on the card, counted from 1, so moving an entry
// renumbers the criteria.
const std::vector<Criterio>& CRITERI() {
  static const std::vector<Criterio> t = {
      {"Angoli",
       "Osservali da vicino e in controluce: devono essere vivi e squadrati, senza whitening (il bianco del "
       "cartoncino che affiora). Il primo segno di whitening su un angolo è spesso la differenza tra NM ed EX."},
      {"Bordi",
       "Il whitening si vede subito sul retro blu. Sul fronte cerca sbeccature (edge chip) e irregolarità del "
       "taglio."},
      {"Superficie",
       "Inclina la carta sotto una luce radente: graffi, impronte, opacità, ammaccature (dent), print lines di "
       "fabbrica e, sulle holo, graffi circolari. Una piega (crease) si riconosce dal riflesso spezzato."},
      {"Centratura",
       "Rapporto tra i bordi sinistra/destra e alto/basso, sul fronte e sul retro. Misurala con «Centratura da "
       "foto»."},
      {"Autenticità",
       "Texture e lucentezza della holo, nitidezza del testo, motivo di stampa sotto la lente, spessore e "
       "rigidità del cartoncino. Con il test della luce una carta originale lascia passare poca luce."},
      {"Prima della gradazione",
       "Togli polvere e impronte con un panno in microfibra asciutto, senza liquidi. Non tentare di raddrizzare o "
       "«sistemare» la carta: viene considerata alterata."},
  };
  return t;
}

// The centring limits for a 10 are plain text here and are not computed from
// core::centratura::STANDARD, which limiti_ reads. A limit that changes has to be changed in both
// places. A dash stands where no limit is given.
const std::vector<Casa>& CASE() {
  static const std::vector<Casa> t = {
      {"PSA", "Professional Sports Authenticator", "Stati Uniti", "1–10; mezzi punti da 1,5 a 8,5", "55/45 · 75/25",
       "La più scambiata e la più quotata: un PSA 10 (GEM MINT) vale spesso più dei 10 delle altre case. Tempi "
       "lunghi nei periodi di picco.",
       "#B91C1C"},
      {"BGS", "Beckett Grading Services", "Stati Uniti (sito UE)", "1–10 a mezzi punti, con 4 subgrade",
       "50/50 · 50/50 (10 Pristine)",
       "Subgrade su centering, corners, edges e surface. Il 9.5 Gem Mint è il riferimento; il Black Label richiede "
       "quattro subgrade da 10.",
       "#1D4ED8"},
      {"CGC", "Certified Guaranty Company", "Stati Uniti", "1–10 a mezzi punti; 10 Pristine e 10 Gem Mint",
       "55/45 · 60/40",
       "Spesso più economica e rapida di PSA, molto diffusa in Europa. Subgrade disponibili su richiesta.", "#0F766E"},
      {"SGC", "Sportscard Guaranty", "Stati Uniti", "1–10 a mezzi punti; 10 Pristine e 10 Gem Mint", "55/45 · 55/45",
       "Stessi limiti di centratura sul fronte e sul retro; slab con etichetta nera. Meno diffusa sulle carte "
       "Pokémon.",
       "#111827"},
      {"GRAAD", "GRAAD", "Italia", "Scala decimale; subgrade con il servizio Digital", "—",
       "Società italiana nata nel 2018. Consegna anche tramite negozi partner e tempi brevi. Mercato soprattutto "
       "italiano.",
       "#7C3AED"},
      {"AIG", "AiGrading", "Italia", "Scala decimale; subgrade nei servizi Smart e Pro", "—",
       "Società italiana; valuta anche buste e box sigillati.", "#DB2777"},
      {"AP", "AP Grading", "Germania", "Scala decimale", "—",
       "Servizio europeo economico, usato anche dall'Italia. Slab meno riconosciuti sul mercato internazionale.",
       "#475569"},
  };
  return t;
}

// Gives the name that goes with a grade, or an empty text for a grade not listed: 9.5 gives "Gem
// Mint", 7.5 gives nothing.
QString nome_grado(double voto) {
  static const std::vector<std::pair<double, const char*>> t = {{10, "Gem Mint / Pristine"},
                                                                {9.5, "Gem Mint"},
                                                                {9, "Mint"},
                                                                {8.5, "NM-MT+"},
                                                                {8, "NM-MT"},
                                                                {7, "NM"},
                                                                {6, "EX-MT"},
                                                                {5, "EX"}};
  // Comparing doubles with == works because whole and half grades have an exact binary form. A
  // grade such as 9.1 would need another kind of comparison.
  for (const auto& [v, n] : t)
    if (v == voto) return QString::fromUtf8(n);
  return {};
}

const char* const FOTO =
    "Per lo strumento di centratura: carta fuori dalla bustina su sfondo scuro e uniforme, foto dall'alto in "
    "verticale, luce diffusa senza riflessi, la carta grande nell'inquadratura. Se la foto è un po' storta non "
    "importa: raddrizzi con i quattro angoli.";

}  // namespace valutazione

namespace {

namespace v = valutazione;

QString u8(const char* s) { return QString::fromUtf8(s); }

// A section header: title above its subtitle.
QWidget* sezione(const QString& titolo, const QString& sottotitolo) {
  // The widget is returned without a parent; adding it to the page's column gives it one.
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 6, 0, 0);
  col->setSpacing(2);
  auto* t = ui::label(titolo, QStringLiteral("Subtitle"));
  t->setStyleSheet(QStringLiteral("font-size:19px; font-weight:800;"));
  col->addWidget(t);
  col->addWidget(ui::label(sottotitolo, QStringLiteral("Muted")));
  return w;
}

// The object name is what style sheets select on, so "Card" and "Inset" give the same kind of
// frame two different looks.
QFrame* cornice(const QString& nome) {
  auto* f = new QFrame;
  f->setObjectName(nome);
  return f;
}

// Cards laid out `massimo` to a row where each can be `larghezza` pixels wide, else fewer, never
// fewer than two: the page's width never has to grow to hold a row.
class GrigliaCarte : public QWidget {
 public:
  // A row holds at most `massimo` cards. `larghezza` is the width wanted for a card, and may be
  // exceeded by a card whose content needs more.
  GrigliaCarte(int massimo, int larghezza, int spaziatura)
      : griglia_(new QGridLayout(this)), massimo_(massimo), larghezza_(larghezza), spaziatura_(spaziatura) {
    griglia_->setContentsMargins(0, 0, 0, 0);
    griglia_->setSpacing(spaziatura);
  }
  // All at once, each in its place before it is measured: each placing measures every card.
  void aggiungi(const QList<QWidget*>& carte) {
    // Once parented here the cards are owned by the grid, and those being added together are in
    // place before the first layout.
    for (QWidget* w : carte) w->setParent(this);
    carte_ << carte;
    // With no width yet, room for a full row is assumed: for 3 cards of 280 with a gap of 14 that
    // is 3 × 294 = 882, and (882 + 14) / 294 gives 3 columns. The layout is forced because the
    // cards are new even when the number of columns is not.
    disponi(colonne(width() > 0 ? width() : massimo_ * (larghezza_ + spaziatura_)), true);
  }
  // Reports the width of two cards and their gap at most. The inner layout would ask for the
  // columns it has now, so the content could not get narrower than its current row and the resize
  // that lowers the column count would not come.
  QSize minimumSizeHint() const override {
    const QSize m = QWidget::minimumSizeHint();
    return {std::min(m.width(), 2 * carta_minima() + spaziatura_), m.height()};
  }

 protected:
  // A resize that leaves the number of columns as it is costs no new layout: disponi returns at
  // once.
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    disponi(colonne(width()), false);
  }

 private:
  // The widest minimum among the cards, 0 when there are none. One card with a long word is enough
  // to widen the step for the whole grid.
  int carta_minima() const {
    int m = 0;
    for (const QWidget* w : carte_) m = std::max(m, w->minimumSizeHint().width());
    return m;
  }
  // n cards have n - 1 gaps, so one gap is added to the width before dividing. With cards of 280
  // and a gap of 14, a width of 868 gives 882 / 294 = 3 columns, while 867 gives 2. The lower
  // bound of 2 holds even on a width where one card would fit.
  int colonne(int w) const {
    const int passo = std::max(larghezza_, carta_minima()) + spaziatura_;
    return std::clamp((w + spaziatura_) / passo, 2, massimo_);
  }
  // Places the cards for n columns. `sempre` forces the work when the set of cards has changed but
  // n has not.
  void disponi(int n, bool sempre) {
    if (n == colonne_ && !sempre) return;
    colonne_ = n;
    // removeWidget takes a card out of the layout without deleting it or changing its parent, so
    // the same widgets are placed again below.
    for (QWidget* w : carte_) griglia_->removeWidget(w);
    for (QWidget* w : vuoti_) griglia_->removeWidget(w);
    // Cards go row by row: with n = 3, card 4 lands in row 1, column 1.
    for (int i = 0; i < carte_.size(); ++i) griglia_->addWidget(carte_[i], i / n, i % n);
    // Equal columns, and the short last row filled with empty places: its cards are as wide as
    // the others.
    const int mancano = (n - int(carte_.size()) % n) % n;
    while (vuoti_.size() < mancano) vuoti_ << new QWidget(this);
    // Seven cards on 3 columns leave one in the last row, so (3 - 1) % 3 = 2 places are filled, in
    // columns 1 and 2 of row 2. With six cards the outer remainder turns 3 into 0 and no filler is
    // used. Fillers from an earlier layout that are not needed now are hidden, not deleted.
    for (int i = 0; i < vuoti_.size(); ++i) {
      vuoti_[i]->setVisible(i < mancano);
      if (i < mancano) griglia_->addWidget(vuoti_[i], int(carte_.size()) / n, int(carte_.size()) % n + i);
    }
    // QGridLayout keeps the columns it once had, so those past n go back to a stretch of 0;
    // otherwise they would still claim a share of the width after the grid has narrowed.
    for (int c = 0; c < massimo_; ++c) griglia_->setColumnStretch(c, c < n ? 1 : 0);
  }

  QGridLayout* griglia_;
  QList<QWidget*> carte_;
  // The fillers made so far. The list grows when a layout needs more of them and is reused by the
  // next ones.
  QList<QWidget*> vuoti_;
  int massimo_, larghezza_, spaziatura_;
  // 0 means not laid out yet. It cannot equal a computed count, which is at least 2, so the first
  // layout is done in any case.
  int colonne_ = 0;
};

// A table wider than the page scrolls sideways inside its card; never up and down.
class ScorreDiLato : public QScrollArea {
 public:
  // Takes ownership of `contenuto` through setWidget. The vertical bar is off and the vertical
  // policy is Fixed, so the height has to come from the hints below for the whole table to be
  // visible.
  explicit ScorreDiLato(QWidget* contenuto) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setWidget(contenuto);
  }
  QSize sizeHint() const override {
    const QSize c = widget()->sizeHint();
    return {c.width(), altezza()};
  }
  // The small width lets the page shrink below the width of the table, which is what brings up the
  // horizontal bar.
  QSize minimumSizeHint() const override { return {100, altezza()}; }

 protected:
  // The height depends on the width only through the scroll bar, so the parent layout is asked to
  // measure again only when the table stops fitting or fits again, not at each step of a resize.
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    if (stretta() != stretta_) {
      stretta_ = stretta();
      updateGeometry();
    }
  }

 private:
  // True when the table cannot shrink to the width at hand, so it has to scroll.
  bool stretta() const { return width() < widget()->minimumSizeHint().width(); }
  // Room for the bar is added to the table's own height; without it the bar would cover the bottom
  // of the last row.
  int altezza() const {
    return widget()->minimumSizeHint().height() + (stretta_ ? horizontalScrollBar()->sizeHint().height() : 0);
  }
  bool stretta_ = false;
};

// Writes the larger share first and derives the other from it: 55 gives "55/45", 62.5 gives
// "62.5/37.5".
QString limite_testo(double quota) { return QString::number(quota) + QLatin1Char('/') + QString::number(100 - quota); }

}  // namespace

// One clickable step of the condition scale. It reports its code through `callback` and does not
// mark itself as active: mostra_cond does that, so the steps stay in agreement with the detail
// shown.
Segmento::Segmento(const QString& codice, const QString& nome, const QString& colore, const QString& valore,
                   std::function<void(const QString&)> callback, QWidget* parent)
    : QFrame(parent), codice_(codice), colore_(colore), callback_(std::move(callback)) {
  setObjectName(QStringLiteral("Segmento"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(96);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(2);
  codice_l = new QLabel(codice);
  nome_l = new QLabel(nome);
  valore_l = new QLabel(valore);
  for (auto* l : {codice_l, nome_l, valore_l}) {
    l->setTextFormat(Qt::PlainText);
    // Mouse events pass through the labels to the frame, so a click on the text counts as a click
    // on the step.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(l);
  }
  // The labels exist by now, as set_attivo needs. The theme's own colours arrive with the first
  // call to colora.
  set_attivo(false);
}

// Applies one of two looks: filled with the step's colour and white text when active, or the
// theme's surface with a coloured top edge when not. It rebuilds the style sheets at each call,
// which is why mostra_cond calls it only for the steps that change.
void Segmento::set_attivo(bool on) {
  attivo_ = on;
  // The selector keeps the frame's look off its labels.
  const QString principale = on ? QStringLiteral("white") : testo_;
  const QString secondario = on ? QStringLiteral("rgba(255,255,255,0.85)") : tenue_;
  setStyleSheet(on ? QStringLiteral("QFrame#Segmento{background:%1; border-radius:14px;}").arg(colore_)
                   : QStringLiteral("QFrame#Segmento{background:%2; border:1px solid %3; border-top:5px solid "
                                    "%1; border-radius:14px;}")
                         .arg(colore_, fondo_, bordo_));
  // When the step is off, its code takes codice_spento_ if colora has set one for a dark theme,
  // else the plain colour of the step.
  codice_l->setStyleSheet(QStringLiteral("font-size:22px; font-weight:900; color:%1;")
                              .arg(on                         ? QStringLiteral("white")
                                   : codice_spento_.isEmpty() ? colore_
                                                              : codice_spento_));
  nome_l->setStyleSheet(QStringLiteral("font-weight:700; color:%1;").arg(principale));
  valore_l->setStyleSheet(QStringLiteral("font-size:11px; color:%1;").arg(secondario));
}

// Stores the theme's colours for the inactive look. It is called once when the step is made and
// again at each change of theme.
void Segmento::colora(const theme::Theme& t) {
  fondo_ = t.color(QStringLiteral("surface"));
  bordo_ = t.color(QStringLiteral("border"));
  testo_ = t.color(QStringLiteral("text"));
  tenue_ = t.color(QStringLiteral("text_muted"));
  // The scale's darker steps (green, red) need lifting to read on a dark card.
  codice_spento_ = t.scuro() ? QColor(colore_).lighter(150).name() : QString();
  // The stored colours reach the screen only through set_attivo; passing the current state keeps
  // the selected step selected across a theme change.
  set_attivo(attivo_);
}

void Segmento::mousePressEvent(QMouseEvent* e) {
  // Only the left button selects, and an empty callback is allowed.
  if (e->button() == Qt::LeftButton && callback_) callback_(codice_);
  QFrame::mousePressEvent(e);
}

ValutazioneScreen::ValutazioneScreen(AppContext& ctx, QWidget* parent) : Screen(ctx, parent) {}

// The folder where the user's own example photos are looked for. It uses native separators because
// esempi_ also prints this path on the page for the user to follow.
QString ValutazioneScreen::cartella_foto() const {
  return QDir::toNativeSeparators(QDir(ctx.data_dir()).filePath(QStringLiteral("esempi")));
}

// Puts the two chips and the stack in place and builds the guide. The centring tool is left out
// until its chip is chosen.
void ValutazioneScreen::build() {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(30, 26, 30, 22);
  col->setSpacing(16);

  auto* testa = new QHBoxLayout;
  testa->addWidget(ui::label(QStringLiteral("Valutazione"), QStringLiteral("Title")));
  testa->addStretch();
  // The first text of each pair is the key that the changed signal carries; the handler below
  // compares it with "guida".
  chips = new ui::ChipBar({{QStringLiteral("guida"), QStringLiteral("Condizioni e gradazione")},
                           {QStringLiteral("centratura"), QStringLiteral("Centratura da foto")}});
  testa->addWidget(chips);
  col->addLayout(testa);

  // The guide is made from the top down, each part inside the page before its own parts go in:
  // a styled widget moved into another parent is styled again with all it holds.
  stack = new QStackedWidget;
  col->addWidget(stack, 1);
  // Must come before the tool can be added: the guide takes index 0 of the stack, and the chip
  // handler counts on that.
  guida_();
  // The tool is made on its first use, then kept with its work across the page's visits.
  connect(chips, &ui::ChipBar::changed, this, [this](const QString& k) {
    const bool sua = k == QLatin1String("guida");
    if (!sua && !centratura) {
      centratura = new centratura::CentraturaWidget(ctx);
      stack->addWidget(centratura);
    }
    // Index 1 exists at this point, since the tool was added just above or on an earlier visit.
    stack->setCurrentIndex(sua ? 0 : 1);
  });
}

// Builds the first screenful of the guide: the scale, the detail card and the criteria. It also
// creates the fields that mostra_cond and the queued parts write to.
void ValutazioneScreen::guida_() {
  guida = new QScrollArea;
  guida->setFrameShape(QFrame::NoFrame);
  guida->setWidgetResizable(true);
  // With no sideways scrolling the guide has to fit the width it gets, so labels wrap, card grids
  // drop columns and the limits table scrolls inside its own card.
  guida->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stack->addWidget(guida);
  auto* contenuto = new QWidget;
  guida->setWidget(contenuto);
  // Kept in colonna_ because the queued parts go on appending to this same column after the
  // function has returned.
  auto* col = colonna_ = new QVBoxLayout(contenuto);
  col->setContentsMargins(0, 0, 10, 10);
  col->setSpacing(22);

  // 1-3. The scale and the detail of one condition.
  col->addWidget(sezione(QStringLiteral("La scala delle condizioni"),
                         QStringLiteral("Clicca una condizione per vedere cosa ammette.")));
  auto* scala = new QHBoxLayout;
  scala->setSpacing(6);
  for (const auto& c : v::CONDIZIONI()) {
    auto* s = new Segmento(u8(c.codice), u8(c.nome), u8(c.colore), u8(c.valore),
                           [this](const QString& k) { mostra_cond(k); });
    s->colora(ctx.theme());
    // The segment is the receiver, so the connection ends with it.
    connect(&ctx, &AppContext::tema_cambiato, s, &Segmento::colora);
    // Filed under its code, which mostra_cond uses to find the step to light up.
    segmenti.insert(u8(c.codice), s);
    scala->addWidget(s, 1);
  }
  col->addLayout(scala);

  auto* dettaglio = cornice(QStringLiteral("Card"));
  auto* riga = new QHBoxLayout(dettaglio);
  riga->setContentsMargins(22, 20, 22, 20);
  riga->setSpacing(26);
  badge = new QLabel;
  badge->setFixedSize(84, 84);
  badge->setAlignment(Qt::AlignCenter);
  riga->addWidget(badge, 0, Qt::AlignTop);
  auto* centro = new QVBoxLayout;
  centro->setSpacing(6);
  titolo_cond = ui::label({}, QStringLiteral("Title"));
  sommario = ui::label({}, QStringLiteral("Soft"), {.wrap = true});
  centro->addWidget(titolo_cond);
  centro->addWidget(sommario);
  auto* griglia = new QGridLayout;
  griglia->setHorizontalSpacing(18);
  griglia->setVerticalSpacing(10);
  const QStringList didascalie = {QStringLiteral("Angoli"), QStringLiteral("Bordi"), QStringLiteral("Superficie"),
                                  QStringLiteral("Pieghe e altro")};
  // The captions go in the order corners, edges, surface, rest, two to a row. mostra_cond fills
  // testi_cond by the same index, so the two orders must be changed together.
  for (int i = 0; i < 4; ++i) {
    auto* inset = cornice(QStringLiteral("Inset"));
    auto* ic = new QVBoxLayout(inset);
    ic->setContentsMargins(12, 10, 12, 10);
    ic->setSpacing(2);
    ic->addWidget(ui::label(didascalie[i], QStringLiteral("StatLabel")));
    auto* t = ui::label({}, QStringLiteral("Soft"), {.wrap = true});
    ic->addWidget(t);
    testi_cond << t;
    griglia->addWidget(inset, i / 2, i % 2);
  }
  centro->addLayout(griglia);
  valore = ui::label({}, QStringLiteral("MutedSmall"));
  centro->addWidget(valore);
  riga->addLayout(centro, 1);
  auto* figure = new QVBoxLayout;
  figure->setSpacing(6);
  auto* coppia = new QHBoxLayout;
  coppia->setSpacing(8);
  foto_angolo = new QLabel;
  foto_bordo = new QLabel;
  for (auto* f : {foto_angolo, foto_bordo}) {
    // The same 132 pixels that mostra_cond asks of pixmap, so the picture and its square agree.
    f->setFixedSize(132, 132);
    // A photo comes back covering the square: show its middle.
    f->setAlignment(Qt::AlignCenter);
    f->setStyleSheet(QStringLiteral("border-radius:10px;"));
    coppia->addWidget(f);
  }
  figure->addLayout(coppia);
  didascalia = ui::label({}, QStringLiteral("MutedSmall"), {.wrap = true});
  // The width of the two photos and the gap between them: 132 + 8 + 132 = 272. The caption then
  // wraps under the pair without widening the column.
  didascalia->setFixedWidth(272);
  figure->addWidget(didascalia);
  figure->addStretch();
  riga->addLayout(figure);
  col->addWidget(dettaglio);

  // 4.
  col->addWidget(ui::label(u8(v::CARDTRADER_MAP), QStringLiteral("MutedSmall"), {.wrap = true}));
  // The page opens on Near Mint. This has to follow the creation of the badge, texts, photos and
  // segments, since mostra_cond writes to them without checking that they exist.
  mostra_cond(QStringLiteral("NM"));

  // 5. What to look at.
  col->addWidget(
      sezione(QStringLiteral("Cosa guardare"), QStringLiteral("I criteri che usano anche le case di gradazione.")));
  auto* criteri = new GrigliaCarte(3, 280, 14);
  // The empty grid joins the page before its cards are made, so the cards are parented into a
  // widget already in its final place.
  col->addWidget(criteri);
  int n = 0;
  // Cards are gathered here and handed over in one go, because aggiungi lays out the whole grid at
  // each call.
  QList<QWidget*> carte;
  for (const auto& c : v::CRITERI()) {
    auto* f = cornice(QStringLiteral("Card"));
    auto* fc = new QVBoxLayout(f);
    fc->setContentsMargins(18, 16, 18, 16);
    fc->setSpacing(6);
    auto* numero = new QLabel(QString::number(n + 1));
    numero->setFixedSize(28, 28);
    numero->setAlignment(Qt::AlignCenter);
    // Its colours come from the theme's sheet: a fixed dark disc vanishes on a dark card.
    numero->setObjectName(QStringLiteral("Numero"));
    fc->addWidget(numero);
    fc->addWidget(ui::label(u8(c.titolo), QStringLiteral("Subtitle"), {.wrap = true}));
    fc->addWidget(ui::label(u8(c.descrizione), QStringLiteral("Soft"), {.wrap = true}));
    fc->addStretch();
    carte << f;
    ++n;
  }
  criteri->aggiungi(carte);

  // What lies below the first screenful is made in the next turns of the event loop, a part at a
  // time: the window answers in between.
  resto_ = {[this] { esempi_(0, 2); }, [this] { esempi_(2, 4); }, [this] { case_(); }, [this] { limiti_(); }};
  // Starts the chain; nothing in resto_ runs before control returns to the event loop.
  prosegui_();
}

// Runs the queued parts one after the other, each in its own turn, and stops when the queue is
// empty.
void ValutazioneScreen::prosegui_() {
  if (resto_.empty()) return;
  // With the page as context the call is dropped if the page is destroyed first, so a part cannot
  // run on a page that is gone.
  QTimer::singleShot(0, this, [this] {
    // The part is moved out and its slot erased before it runs, so the queue already holds just
    // what is left and no part is run twice.
    const std::function<void()> parte = std::move(resto_.front());
    resto_.erase(resto_.begin());
    ui::guardia(this, QStringLiteral("Valutazione"), parte);
    // The next part is scheduled after this one has returned, which keeps them in order and gives
    // events a chance in between.
    prosegui_();
  });
}

// 6-7. Examples of defects, the groups from `da` to `a`.
void ValutazioneScreen::esempi_(int da, int a) {
  // Appends to the column built by guida_, which has to have run before.
  QVBoxLayout* col = colonna_;
  const QString cartella = cartella_foto();
  // The groups come in two calls, and only the one that starts from the first group writes the
  // heading.
  if (da == 0)
    col->addWidget(sezione(QStringLiteral("Esempi di difetti"),
                           QStringLiteral("Illustrazioni dei difetti più comuni, dal più lieve al più grave.")));
  // The keys must be known to centratura::esempi. A group added here is drawn only if the ranges
  // queued in guida_ are widened to reach it.
  static const std::vector<std::pair<QString, QStringList>> gruppi = {
      {QStringLiteral("Angoli"),
       {QStringLiteral("angolo_vivo"), QStringLiteral("angolo_whitening"), QStringLiteral("angolo_smussato"),
        QStringLiteral("angolo_piegato")}},
      {QStringLiteral("Bordi"),
       {QStringLiteral("bordo_pulito"), QStringLiteral("bordo_puntini"), QStringLiteral("bordo_diffuso"),
        QStringLiteral("bordo_sbeccato")}},
      {QStringLiteral("Superficie"),
       {QStringLiteral("graffio"), QStringLiteral("print_line"), QStringLiteral("ammaccatura"),
        QStringLiteral("piega")}},
      {QStringLiteral("Centratura"),
       {QStringLiteral("centratura_50"), QStringLiteral("centratura_60"), QStringLiteral("centratura_70")}},
  };
  // The end is excluded: with four groups, (0, 2) draws corners and edges, and (2, 4) surface and
  // centring.
  for (int g = da; g < a; ++g) {
    const auto& [nome, chiavi] = gruppi[std::size_t(g)];
    col->addWidget(ui::label(nome, QStringLiteral("StatLabel")));
    auto* fila = new GrigliaCarte(4, 210, 14);
    col->addWidget(fila);
    QList<QWidget*> carte;
    for (const auto& k : chiavi) {
      // The result is used below without a check, so a key with no example behind it must not get
      // into `gruppi`.
      const auto* e = centratura::esempi::esempio(k);
      auto* f = cornice(QStringLiteral("Card"));
      // Ties the card to its example: the key can be read back from the widget, as with the two
      // photos of the detail card.
      f->setProperty("chiave", k);
      auto* fc = new QVBoxLayout(f);
      fc->setContentsMargins(12, 12, 12, 14);
      fc->setSpacing(6);
      auto* img = new QLabel;
      // The folder is passed along so that a photo of the user's with the example's name can take
      // the place of the drawing.
      img->setPixmap(centratura::esempi::pixmap(k, 180, cartella));
      img->setAlignment(Qt::AlignCenter);
      fc->addWidget(img);
      fc->addWidget(ui::label(e->titolo, QStringLiteral("Subtitle"), {.wrap = true}));
      fc->addWidget(ui::label(e->didascalia, QStringLiteral("MutedSmall"), {.wrap = true}));
      fc->addStretch();
      carte << f;
      // Collects the cards of both calls, whereas `carte` holds those of one group.
      esempi << f;
    }
    fila->aggiungi(carte);
  }
  // The closing note belongs after the last group: a call ending at 2 of 4 returns here, the one
  // ending at 4 goes on.
  if (a < int(gruppi.size())) return;

  // 7.
  col->addWidget(ui::label(QStringLiteral("Vuoi usare foto tue? Mettile in ") + cartella +
                               QStringLiteral(" con lo stesso nome dell'esempio (es. angolo_whitening.jpg): verranno "
                                              "mostrate al posto dei disegni."),
                           QStringLiteral("MutedSmall"), {.wrap = true}));
}

// 8. The grading companies.
void ValutazioneScreen::case_() {
  // Makes one card per grading company, in the order of CASE.
  QVBoxLayout* col = colonna_;
  col->addWidget(sezione(QStringLiteral("Case di gradazione"),
                         QStringLiteral("Le più usate per le carte Pokémon, comprese le italiane.")));
  // With seven companies a full width gives rows of 3, 3 and 1, and the grid fills the two places
  // left.
  auto* griglia = new GrigliaCarte(3, 320, 14);
  col->addWidget(griglia);
  QList<QWidget*> carte;
  for (const auto& c : v::CASE()) {
    const QString codice = u8(c.codice);
    auto* f = cornice(QStringLiteral("Card"));
    auto* fc = new QVBoxLayout(f);
    fc->setContentsMargins(18, 16, 18, 16);
    fc->setSpacing(8);
    auto* alto = new QHBoxLayout;
    alto->setSpacing(12);
    auto* mono = new QLabel(codice);
    mono->setFixedSize(54, 54);
    mono->setAlignment(Qt::AlignCenter);
    // The square has a fixed size, so codes longer than three characters get smaller type: "PSA"
    // is drawn at 15 pixels, "GRAAD" at 12.
    mono->setStyleSheet(
        QStringLiteral("background:%1; color:white; border-radius:12px; font-weight:900; font-size:%2px;")
            .arg(u8(c.colore))
            .arg(codice.size() > 3 ? 12 : 15));
    monogrammi << mono;
    alto->addWidget(mono);
    auto* nome_col = new QVBoxLayout;
    nome_col->setSpacing(2);
    nome_col->addWidget(ui::label(u8(c.nome), QStringLiteral("Subtitle"), {.wrap = true}));
    const QString paese = u8(c.paese);
    auto* tag = ui::label(paese);
    // Background and text colours are both fixed, so the tag reads the same on a light and a dark
    // card. Green marks the companies whose country is exactly "Italia".
    tag->setStyleSheet(
        QStringLiteral("background:#F5F5F4; border-radius:9px; padding:2px 9px; font-size:11px; font-weight:700;") +
        (paese == QLatin1String("Italia") ? QStringLiteral("color:#15803D;") : QStringLiteral("color:#57534E;")));
    paesi << tag;
    nome_col->addWidget(tag, 0, Qt::AlignLeft);
    alto->addLayout(nome_col, 1);
    fc->addLayout(alto);
    // The two rows share one layout: caption on the left, value on the right, wrapping in the
    // width that is left.
    for (const auto& [didasc, val] : {std::pair{QStringLiteral("Scala"), u8(c.scala)},
                                      std::pair{QStringLiteral("Centratura per il 10"), u8(c.centratura)}}) {
      auto* r = new QHBoxLayout;
      r->setSpacing(12);
      r->addWidget(ui::label(didasc, QStringLiteral("MutedSmall")), 0, Qt::AlignTop);
      auto* valore_l = ui::label(val, QStringLiteral("Soft"), {.wrap = true, .align = Qt::AlignRight | Qt::AlignTop});
      r->addWidget(valore_l, 1);
      fc->addLayout(r);
    }
    fc->addWidget(ui::label(u8(c.nota), QStringLiteral("MutedSmall"), {.wrap = true}));
    fc->addStretch();
    carte << f;
  }
  griglia->aggiungi(carte);
}

// 9-11. The centring limits per grade and the notes below them.
void ValutazioneScreen::limiti_() {
  // Builds the table from core::centratura::STANDARD, one column per standard and one row per
  // grade, then closes the page with the notes.
  QVBoxLayout* col = colonna_;
  col->addWidget(sezione(QStringLiteral("Centratura massima per voto"),
                         QStringLiteral("Rapporto peggiore ammesso: fronte · retro.")));
  auto* tabella = cornice(QStringLiteral("Card"));
  col->addWidget(tabella);
  auto* dentro = new QVBoxLayout(tabella);
  dentro->setContentsMargins(0, 0, 0, 0);
  auto* celle = new QWidget;
  limiti = new QGridLayout(celle);
  // The grid sits in a widget of its own inside the scrolling area, so a table too wide for the
  // page moves sideways while the card around it stays put.
  dentro->addWidget(new ScorreDiLato(celle));
  limiti->setContentsMargins(18, 14, 18, 14);
  limiti->setSpacing(0);
  const auto& standard = core::centratura::STANDARD;
  // Gathers the grades of all the standards without repeats, highest first. A grade used by a
  // single standard still gets its row.
  std::set<double, std::greater<>> gradi;
  for (const auto& s : standard)
    for (const auto& l : s.voti) gradi.insert(l.voto);
  // The stripes and the header stay readable on the dark theme's cards as on the light ones.
  auto cella = [&](const QString& testo, int r, int c, bool testa, bool fascia) {
    // The header's colour is the theme's soft text (a fixed grey is too faint on a dark card).
    auto* l = ui::label(testo, testa ? QStringLiteral("Soft") : QString());
    QString stile = QStringLiteral("padding:8px 10px; background:%1;")
                        .arg(fascia ? QStringLiteral("rgba(120,113,108,0.10)") : QStringLiteral("transparent"));
    if (testa) stile += QStringLiteral("font-weight:800; font-size:12px;");
    // Setting the style sheet here replaces the label's own one, so the cell's whole style is put
    // together in `stile` first.
    l->setStyleSheet(stile);
    // Grades line up on the left, limits are centred under their heading.
    l->setAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    limiti->addWidget(l, r, c);
  };
  cella(QStringLiteral("Voto"), 0, 0, true, false);
  // The name is passed with its length and so does not rely on a closing zero byte. Column 0
  // belongs to the grades, hence the + 1.
  for (std::size_t i = 0; i < standard.size(); ++i)
    cella(QString::fromUtf8(standard[i].nome.data(), qsizetype(standard[i].nome.size())), 0, int(i) + 1, true, false);
  // Row 0 is the header, so the grades start from 1.
  int r = 1;
  for (double g : gradi) {
    // Rows 2, 4, 6 and so on are shaded, so the first row under the header stays plain. The shade
    // is mostly transparent and tints whatever card colour lies beneath.
    const bool fascia = r % 2 == 0;
    cella(QString::fromStdString(core::centratura::testo_voto(g)) + QStringLiteral("  ") + v::nome_grado(g), r, 0,
          false, fascia);
    for (std::size_t i = 0; i < standard.size(); ++i) {
      // A standard that has no limit for this grade gives an empty result and a dash in the cell.
      // Otherwise front and back are joined: 55 and 75 become "55/45  ·  75/25".
      const auto l = core::centratura::limite(standard[i].nome, g);
      cella(l ? limite_testo(l->fronte) + QStringLiteral("  ·  ") + limite_testo(l->retro) : QStringLiteral("—"), r,
            int(i) + 1, false, fascia);
    }
    ++r;
  }
  // Runs up to and including the number of standards, because the grade column comes in addition
  // to theirs.
  for (int c = 0; c <= int(standard.size()); ++c) limiti->setColumnStretch(c, 1);

  // 10-11.
  col->addWidget(
      ui::label(u8(core::centratura::NOTE_STANDARD) +
                    QStringLiteral(" Prezzi e tempi delle case cambiano spesso: controlla sempre i loro siti."),
                QStringLiteral("MutedSmall"), {.wrap = true}));
  col->addWidget(ui::label(u8(v::FOTO), QStringLiteral("MutedSmall"), {.wrap = true}));
  // Takes up the spare height below the content, so the sections are not spread apart. It has to
  // stay last in the column, which is why this part is the last one in resto_.
  col->addStretch();
}

// Shows one condition: lights its step, then refills the badge, the texts and the two photos. It
// serves both the clicks on the scale and the first drawing from guida_.
void ValutazioneScreen::mostra_cond(const QString& codice) {
  const auto* c = v::condizione(codice);
  // An unknown code leaves the page as it was, with the earlier condition still shown.
  if (!c) return;
  condizione_mostrata = codice;
  // Only the steps that change are styled again.
  for (auto it = segmenti.begin(); it != segmenti.end(); ++it)
    if (it.value()->attivo() != (it.key() == codice)) it.value()->set_attivo(it.key() == codice);
  badge->setText(codice);
  badge->setStyleSheet(
      QStringLiteral("background:%1; color:white; border-radius:20px; font-size:26px; font-weight:900;")
          .arg(u8(c->colore)));
  titolo_cond->setText(u8(c->nome));
  sommario->setText(u8(c->sommario));
  // The order must match the captions laid out in guida_, as the texts are paired with them by
  // index alone.
  const char* testi[] = {c->angoli, c->bordi, c->superficie, c->altro};
  for (int i = 0; i < 4; ++i) testi_cond[i]->setText(u8(testi[i]));
  valore->setText(QStringLiteral("Valore indicativo rispetto al Near Mint: ") + u8(c->valore));
  const QString cartella = cartella_foto();
  // value gives an empty key for a code missing from the map, and the example is used below
  // without a check. A condition added to CONDIZIONI therefore needs an entry in both maps and an
  // example behind each.
  const QString angolo = centratura::esempi::ANGOLO_PER_CONDIZIONE().value(codice);
  const QString bordo = centratura::esempi::BORDO_PER_CONDIZIONE().value(codice);
  foto_angolo->setPixmap(centratura::esempi::pixmap(angolo, 132, cartella));
  foto_bordo->setPixmap(centratura::esempi::pixmap(bordo, 132, cartella));
  // Records which example each photo shows, since the pixmap itself does not tell.
  foto_angolo->setProperty("chiave", angolo);
  foto_bordo->setProperty("chiave", bordo);
  didascalia->setText(QStringLiteral("Esempio tipico · ") + centratura::esempi::esempio(angolo)->titolo +
                      QStringLiteral(" · ") + centratura::esempi::esempio(bordo)->titolo);
}

}  // namespace desktop::screens
