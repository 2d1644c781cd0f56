/*
 * Draws the catalogue page as a two-page stack: a list of expansions grouped by series, and a grid
 * of tiles for cards, sealed products or search results. User actions end in a request to a
 * Lettura, keyed on its inputs, whose answer is handed to a disegna_ method; the card search alone
 * reads and draws directly. The list also waits for the ownership counts in conti_letti_.
 * esp_corrente, the chips and the stack's index together say what is on show, and refresh()
 * chooses by them. Tiles are made as they come near the view, so the drawn data lives in shared
 * pointers held by their makers, and images that arrive later find their tile by key.
 */
#include "desktop/screens/catalogo.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>

#include "core/collezione.h"
#include "core/prezzi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/testata.h"

namespace desktop::screens {

static const Registra<CatalogoScreen> registrato{20};

namespace cat = core::catalogo;

// One expansion's cards with what their tiles read. The grid's maker keeps it alive through a
// shared pointer, and disegna_carte_ may replace its contents in place after a save.
struct CatalogoScreen::DatiCarte {
  QString id;
  cat::Espansione esp;
  std::vector<cat::Carta> carte;
  // Copies owned by card id; a card without an entry, or with zero, gets no badge.
  std::map<std::string, long long> posseduti;
  // Printed after the slash of a card's number, so it is already text: "?" when the expansion has
  // no total.
  QString tot;
  // The price source the data was asked for with, kept so that tiles made later show prices of the
  // same source as the first ones.
  std::string fonte;
};

namespace {

using desktop::ui::da_std;

QStringList lista(const std::vector<std::string>& v) {
  QStringList out;
  for (const auto& s : v) out << da_std(s);
  return out;
}

const QString AZIONE = QStringLiteral("Catalogo");
// The copies the counts of the expansion list go over.
const std::string COPIE = "SELECT 1 FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'";

// Rank of a product type for sorting, following the order of TIPI_PRODOTTO. An unknown type gets
// the table's size, one past the last index, and so sorts after the known ones.
int posizione_tipo(const std::string& tipo) {
  for (std::size_t i = 0; i < TIPI_PRODOTTO.size(); ++i)
    if (TIPI_PRODOTTO[i].first == da_std(tipo)) return static_cast<int>(i);
  return static_cast<int>(TIPI_PRODOTTO.size());
}

// The label shown for a product type; a type the table does not hold is shown as it is stored.
QString etichetta_tipo(const std::string& tipo) {
  for (const auto& [k, v] : TIPI_PRODOTTO)
    if (k == da_std(tipo)) return v;
  return da_std(tipo);
}

// Cards owned per expansion (distinct ids, every collection).
std::map<std::string, long long> posseduti_per_espansione(core::Db& db) {
  // The ids first, then their expansions: through v_collezione every copy would be joined and
  // sorted for the distinct count (twice as slow on a large collection).
  SQLite::Statement q(db,
                      "SELECT ca.espansione_id, COUNT(*) FROM (SELECT DISTINCT oggetto_id FROM possessi"
                      " WHERE oggetto_tipo = 'carta' AND deleted_at IS NULL AND stato = 'posseduto') po"
                      " JOIN carte ca ON ca.id = po.oggetto_id GROUP BY ca.espansione_id");
  // An expansion with nothing owned has no entry at all, so readers must look it up with find()
  // and take a miss as zero.
  std::map<std::string, long long> out;
  while (q.executeStep())
    if (!q.getColumn(0).isNull()) out[q.getColumn(0).getString()] = q.getColumn(1).getInt64();
  return out;
}

// Products per expansion; the key "" counts those without one.
std::map<std::string, long long> prodotti_per_espansione(core::Db& db) {
  SQLite::Statement q(db, "SELECT espansione_id, COUNT(*) FROM prodotti GROUP BY espansione_id");
  std::map<std::string, long long> out;
  while (q.executeStep()) out[q.getColumn(0).isNull() ? "" : q.getColumn(0).getString()] = q.getColumn(1).getInt64();
  return out;
}

// An unbound parameter stays NULL in SQLite, and the "IS NULL OR" tests then switch that filter
// off: no type and no text give every product without an expansion, up to the limit. The text is
// matched with instr, so "%" and "_" typed by the user are plain characters and not wildcards.
std::vector<cat::Prodotto> prodotti_senza_espansione(core::Db& db, const QString& q,
                                                     const std::optional<QString>& tipo) {
  SQLite::Statement s(db,
                      "SELECT id FROM prodotti WHERE espansione_id IS NULL AND (?1 IS NULL OR tipo = ?1)"
                      " AND (?2 IS NULL OR instr(lower(IFNULL(nome_it, '')), lower(?2)) > 0"
                      " OR instr(lower(IFNULL(nome_en, '')), lower(?2)) > 0)"
                      " ORDER BY tipo, nome_en LIMIT 600");
  if (tipo) s.bind(1, tipo->toStdString());
  if (!q.isEmpty()) s.bind(2, q.toStdString());
  std::vector<cat::Prodotto> out;
  // The query yields ids alone; the full products are then loaded one at a time by cat::prodotto,
  // and an id it returns nothing for is left out.
  std::vector<std::string> ids;
  while (s.executeStep()) ids.push_back(s.getColumn(0).getString());
  for (const auto& id : ids)
    if (auto p = cat::prodotto(db, id)) out.push_back(*p);
  return out;
}

}  // namespace

// Creates the widgets once and wires them. What is specific to a view (back button, logo, type
// chips, selection buttons) starts hidden, and the method that draws a view shows what it needs.
void CatalogoScreen::build() {
  ++costruzioni;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(16);
  auto* testa = new QHBoxLayout;
  testa->setSpacing(14);
  indietro = ui::button({}, QStringLiteral("Ghost"), {.icon = "back"});
  indietro->setFixedWidth(36);
  indietro->hide();
  logo_testa = new ui::CardArt({.width = 120, .radius = 6, .ratio = 0.42, .logo = true, .fit = true});
  logo_testa->hide();
  // An expansion's name and the grid's hint on the selection are long: under the title, they take
  // the title's width and are cut there with "…" (whole in the tooltip) rather than pushing the
  // search box out or wrapping into less height than they need.
  titolo_l = new ui::ElidedLabel(QStringLiteral("Catalogo"), QStringLiteral("Title"));
  sottotitolo = new ui::ElidedLabel({}, QStringLiteral("Muted"));
  cerca = new ui::SearchBox(QStringLiteral("Cerca carta (es. charizard 223) o set…"));
  cerca->setFixedWidth(340);
  testa->addWidget(indietro);
  testa->addWidget(logo_testa);
  auto* titoli = new QVBoxLayout;
  titoli->setSpacing(2);
  titoli->addWidget(titolo_l);
  titoli->addWidget(sottotitolo);
  testa->addLayout(titoli, 1);
  testa->addWidget(cerca);
  v->addLayout(testa);

  // The first two keys are regions and go to the expansion query as they are; "prodotti" is no
  // region but switches the page to sealed products, which is why the code compares the current
  // chip with it.
  chips = new ui::ChipBar({{"INT", "Occidentali"}, {"JP", "Giapponesi"}, {"prodotti", "Sigillati"}}, QString("INT"));
  // The empty key means no type filter: filtra_set and mostra_prodotti_ test for it.
  tipi = new ui::ChipBar({{"", "Tutti"},
                          {"booster", "Bustine"},
                          {"box", "Box"},
                          {"bundle", "ETB e bundle"},
                          {"tin", "Tin"},
                          {"deck", "Mazzi"},
                          {"other", "Altro"}},
                         QString());
  tipi->hide();
  modo = ui::bottone_selezione();
  modo->hide();
  aggiungi_set = ui::button(QStringLiteral("Aggiungi set o intervallo…"), QStringLiteral("Accent"));
  aggiungi_set->hide();
  // The two buttons go under the chips where one row does not hold them (a laptop at 125 %).
  v->addWidget(new ui::Testata(chips, {modo, aggiungi_set}));
  // A row of their own: beside the region chips they do not fit a 1280 px window.
  v->addWidget(tipi, 0, Qt::AlignLeft);

  barra = new ui::SelectionBar([this](const QString& a) { sel_set(a); }, [this] { sel_mode(false); }, this);
  aggiungi_sel = barra->add_action(
      QStringLiteral("Aggiungi selezionate"), [this] { add_sel(); }, true);
  v->addWidget(barra);

  // The order of insertion matters: index 0 is the list of expansions and index 1 the grid, and
  // the other methods test and set these numbers.
  stack = new QStackedWidget;
  elenco = new ui::ColonnaPigra(22, QMargins(2, 2, 2, 2));
  elenco->setStyleSheet(QStringLiteral("QLabel#Subtitle[tessera=\"true\"] { font-size: 14px; }"));
  griglia = new ui::FlowGrid(16, 170);
  // After the list's own answer to the scroll, which makes the blocks that come near.
  connect(elenco->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!rimandate_.empty()) ui::guardia(this, AZIONE, [this] { fai_rimandate_(true); });
  });
  stack->addWidget(elenco);
  stack->addWidget(griglia);
  v->addWidget(stack, 1);

  // Each resize event starts the timer again, so the columns are worked out once, 150 ms after the
  // last one, and not at every step of a drag.
  resize_timer_ = new QTimer(this);
  resize_timer_->setSingleShot(true);
  resize_timer_->setInterval(150);
  connect(resize_timer_, &QTimer::timeout, this, ui::protetto(this, AZIONE, [this](auto&&...) {
            if (stack->currentIndex() == 0) filtra_set();
          }));
  connect(ctx.immagini(), &ui::ImageCache::ready, this,
          [this](const QString& k, const QPixmap& p) { img_ready_(k, p); });
  // Enter searches the cards, while typing filters what is listed: two different paths, so the
  // text of an open card grid can change without touching the grid.
  connect(cerca, &QLineEdit::returnPressed, this, ui::protetto(this, AZIONE, [this](auto&&...) { cerca_carte(); }));
  connect(cerca, &QLineEdit::textChanged, this, ui::protetto(this, AZIONE, [this](auto&&...) { on_search_(); }));
  connect(chips, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { cambia_chip_(); }));
  connect(tipi, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { filtra_set(); }));
  connect(indietro, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { torna(); }));
  connect(modo, &QPushButton::toggled, this, [this](bool on) { sel_mode(on); });
  connect(aggiungi_set, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { add_set(); }));
  // Limited to this widget and its children, so Esc pressed with the focus elsewhere in the window
  // is not taken here.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, [this] { sel_mode(false); });
}

// The sealed chip is tested first because filtra_set also handles an expansion open there; going
// on to apri_set would show its cards instead of its products. Search results have index 1 and no
// esp_corrente, so they match no branch and stay.
void CatalogoScreen::refresh() {
  // What the stack shows is read again only when its inputs moved on; the search results stay
  // as they were found.
  if (chips->current() == "prodotti")
    filtra_set();
  else if (esp_corrente)
    apri_set(*esp_corrente, true);
  else if (stack->currentIndex() == 0)
    filtra_set();
}

void CatalogoScreen::on_show() {
  Screen::on_show();
  // The list's columns follow the width the stack gives the page once it is laid out, after
  // this call: the same columns read nothing again.
  QTimer::singleShot(0, this, ui::protetto(this, AZIONE, [this](auto&&...) {
                       if (stack->currentIndex() == 0) filtra_set();
                     }));
}

void CatalogoScreen::apri(const Argomenti& argomenti) {
  // The page may not have been shown yet: its widgets must exist before apri_set draws into them.
  costruisci();
  const QString id = argomenti.value(QStringLiteral("espansione_id")).toString();
  if (!id.isEmpty()) ui::guardia(this, AZIONE, [&] { apri_set(id); });
}

void CatalogoScreen::resizeEvent(QResizeEvent* e) {
  Screen::resizeEvent(e);
  // Qt may send a resize before build() has run, when neither the timer nor the list exists yet.
  if (!built()) return;
  resize_timer_->start();
  // A taller view reaches more of the list's stand-ins.
  if (!rimandate_.empty()) prosegui_elenco_();
}

// Notes the modifier keys held at the press, for click() to read when the tile reports the click.
// It takes nothing away from the event, which goes on to the base class.
bool CatalogoScreen::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) mods_ = static_cast<QMouseEvent*>(e)->modifiers();
  return Screen::eventFilter(o, e);
}

// With an expansion's cards or the search results on show, typing does nothing until Enter; the
// list and the sealed products are filtered at every key.
void CatalogoScreen::on_search_() {
  if (stack->currentIndex() == 0 || chips->current() == "prodotti") filtra_set();
}

// Makes the readings other than the one just drawn forget their key, as the widgets no longer show
// their data: otherwise, going back to a view with unchanged inputs would look like nothing to do.
// Null makes the three of them forget, for a grid that belongs to none. conti_ is left alone,
// since the counts do not depend on the view.
void CatalogoScreen::tieni_(const LetturaBase* vista) {
  for (LetturaBase* l :
       {static_cast<LetturaBase*>(&elenco_), static_cast<LetturaBase*>(&prodotti_), static_cast<LetturaBase*>(&carte_)})
    if (l != vista) l->dimentica();
}

// The counts over every copy and product and the series names: typing redraws the list at every
// key, they are read again only after a change of the store.
struct CatalogoScreen::ContiElenco {
  // The store version these counts were asked for; filtra_set puts it in the list's key so that
  // list and counts go together.
  quint64 versione = 0;
  std::map<std::string, long long> posseduti, prodotti;
  std::map<std::string, std::string> nomi_serie;
};

// Shared with the blocks' maker, which outlives the drawing.
struct CatalogoScreen::Elenco {
  bool sigillati = false;
  int colonne = 1;
  std::vector<cat::Espansione> esp;
  // The pointers aim at elements of esp, so esp must not be resized or reordered once the groups
  // are filled.
  std::vector<std::pair<QString, std::vector<const cat::Espansione*>>> gruppi;
  std::shared_ptr<const ContiElenco> conti;
};

// How many tiles fit side by side, never fewer than one. While the list is hidden or narrower than
// 400 px its own width is no use, so it is estimated from the window: 1280 px give 1280 - 232 - 70
// = 978, and (978 - 10) / 242 = 4 columns.
int CatalogoScreen::colonne_elenco_() const {
  int larghezza = elenco->isVisible() ? elenco->viewport()->width() : 0;
  if (larghezza < 400) larghezza = window()->width() - 232 - 70;
  return std::max(1, (larghezza - 10) / 242);
}

// Chooses between the sealed products and the list of expansions. The sealed chip alone shows the
// expansions that have products; a text, an open expansion or a type moves it on to the products
// themselves. For the list, the counts are asked for first and the expansions after, and the
// answer with new counts comes back here through refresh(). Any selection in progress ends,
// because mostra_bottoni_(false) leaves selection mode.
void CatalogoScreen::filtra_set() {
  const QString q = cerca->text().trimmed();
  const bool sigillati = chips->current() == "prodotti";
  mostra_bottoni_(false);
  tipi->setVisible(sigillati);
  if (sigillati && (!q.isEmpty() || esp_corrente || !tipi->current().isEmpty())) {
    mostra_prodotti_(q, esp_corrente);
    return;
  }
  // The counts over the whole collection first: on a worker for a large one (the list drawn
  // meanwhile keeps the counts it has, or says it is loading); the list follows their answer.
  if (auto chiave = Chiave::di(ctx); !conti_.fresca(chiave)) {
    const bool qui = !Mole::di(ctx).grande();
    // Copied out now because the key is moved away in the call below.
    const quint64 versione = chiave.versione;
    conti_.chiedi(
        std::move(chiave), qui,
        [versione](core::Db& db, auto&) {
          auto c = std::make_shared<ContiElenco>();
          c->versione = versione;
          c->posseduti = posseduti_per_espansione(db);
          c->prodotti = prodotti_per_espansione(db);
          for (const auto& x : cat::serie(db)) c->nomi_serie[x.id] = x.nome;
          return std::shared_ptr<const ContiElenco>(std::move(c));
        },
        [this](std::shared_ptr<const ContiElenco>& c) {
          // Through refresh() and not filtra_set(), because the user may have opened an expansion
          // while the counts were being read: the page then stays on it.
          conti_letti_ = c;
          refresh();
        });
  }
  // Null until the first answer arrives; from then on older counts stay in use while newer ones
  // are read.
  if (!conti_letti_) {
    sottotitolo->setText(ui::CARICO);
    return;
  }
  const int colonne = colonne_elenco_();
  const QString regione = chips->current();
  // Drawn from the data its counts were read at: while newer ones are read it stands.
  auto chiave = Chiave::di(ctx, QStringLiteral("elenco"), regione, q, colonne);
  // Replaces the store's current version with that of the counts. Until newer counts arrive the
  // key therefore stays the same, and a refresh does not draw the list with new expansions beside
  // old numbers.
  chiave.versione = conti_letti_->versione;
  elenco_.chiedi(
      std::move(chiave), true,
      [=, tenuti = conti_letti_](core::Db& db, auto&) {
        auto d = std::make_shared<Elenco>();
        d->sigillati = sigillati;
        d->colonne = colonne;
        d->conti = tenuti;
        const auto& conteggi = tenuti->prodotti;
        const std::optional<std::string> cerca_q = q.isEmpty() ? std::nullopt : std::optional(q.toStdString());
        auto& esp = d->esp;
        if (sigillati) {
          // The sealed list spans the regions and leaves out expansions without products.
          // tessera_set_ relies on this when it takes the count with at(), which throws on a
          // missing id.
          for (auto& e : cat::espansioni(db, {.cerca = cerca_q}))
            if (conteggi.count(e.id)) esp.push_back(std::move(e));
          // International expansions come first, then dated before undated, then the newest, with
          // the id to settle ties. Dates are compared as text: "2024-03-22" is greater than
          // "2023-11-03" and so goes before it.
          std::stable_sort(esp.begin(), esp.end(), [](const cat::Espansione& a, const cat::Espansione& b) {
            const bool ia = a.regione == "INT", ib = b.regione == "INT";
            if (ia != ib) return ia;
            const auto da = a.data_uscita.value_or(""), dbb = b.data_uscita.value_or("");
            if (da.empty() != dbb.empty()) return !da.empty();
            if (da != dbb) return da > dbb;
            return a.id < b.id;
          });
        } else {
          esp = cat::espansioni(db, {.regione = regione.toStdString(), .cerca = cerca_q});
        }
        const auto& nomi_serie = tenuti->nomi_serie;
        // Runs in step with gruppi: the same index means the same series in both. Series keep the
        // order in which they first appear, so expansions of series A, B, A give group A with two
        // members and then group B with one.
        std::vector<std::string> serie;
        for (const auto& e : esp) {
          auto it = std::find(serie.begin(), serie.end(), e.serie_id);
          if (it == serie.end()) {
            serie.push_back(e.serie_id);
            // A series without a known name is headed by its id.
            const auto n = nomi_serie.find(e.serie_id);
            d->gruppi.push_back({da_std(n != nomi_serie.end() ? n->second : e.serie_id), {}});
            // push_back may have moved the vector's storage and left the old iterator invalid, so
            // it is taken again.
            it = serie.end() - 1;
          }
          d->gruppi[std::size_t(it - serie.begin())].second.push_back(&e);
        }
        return d;
      },
      [this](std::shared_ptr<Elenco>& d) { disegna_elenco_(d); });
}

// Puts the list on show and drops what the grid held. The lookup maps, the deferred tiles and the
// tiles vector are emptied before the widgets they point to are replaced, or an image arriving
// later would be written to a tile that is gone. The blocks themselves are made later by the list,
// through the two functions given to set_blocchi.
void CatalogoScreen::disegna_elenco_(std::shared_ptr<const Elenco> d) {
  tieni_(&elenco_);
  ++disegni_elenco;
  stack->setCurrentIndex(0);
  indietro->hide();
  logo_testa->hide();
  esp_corrente.reset();
  titolo_l->setText(d->sigillati ? QStringLiteral("Sigillati") : QStringLiteral("Catalogo"));
  set_tiles.clear();
  sym_tiles.clear();
  rimandate_.clear();
  tiles.clear();
  ordine_.clear();
  carte_set_.reset();
  griglia->clear();
  const bool sigillati = d->sigillati;
  const int colonne = d->colonne;
  // One more block after the series, for the products counted under the empty key; i equal to
  // gruppi.size() stands for it in both functions below.
  const bool senza = sigillati && d->conti->prodotti.count("");
  const auto [alta, testa] = altezze_elenco_();
  elenco->set_blocchi(
      static_cast<int>(d->gruppi.size()) + (senza ? 1 : 0),
      [this, d](int i) -> QWidget* {
        if (std::size_t(i) < d->gruppi.size()) return blocco_serie_(d, std::size_t(i), elenco->cima(i));
        auto* blocco = new QWidget;
        auto* bv = new QVBoxLayout(blocco);
        bv->setContentsMargins(0, 0, 0, 0);
        bv->setSpacing(10);
        bv->addWidget(ui::label(QStringLiteral("Senza espansione"), QStringLiteral("Subtitle")));
        auto* b = ui::button(QStringLiteral("Accessori, collezioni e altri prodotti · %1")
                                 .arg(ui::fmt_intero(d->conti->prodotti.at(""))),
                             QStringLiteral("Ghost"));
        connect(b, &QPushButton::clicked, this,
                ui::protetto(this, AZIONE, [this](auto&&...) { apri_prodotti(SENZA_ESPANSIONE); }));
        bv->addWidget(b, 0, Qt::AlignLeft);
        bv->addStretch(1);
        return blocco;
      },
      [d, colonne, alta, testa](int i, int) {
        // The heading, the layout's spacing of 10, and 36 px allowed for the button.
        if (std::size_t(i) >= d->gruppi.size()) return testa + 10 + 36;
        const int n = static_cast<int>(d->gruppi[std::size_t(i)].second.size());
        // Rounds up to whole rows: 7 expansions in 3 columns make (7 + 2) / 3 = 3 rows, so the
        // block is the heading, 10, three tiles and two gaps of 14.
        const int file = (n + colonne - 1) / colonne;
        return testa + 10 + file * alta + std::max(0, file - 1) * 14;
      });
  sottotitolo->setText(QStringLiteral("%1 espansioni").arg(ui::fmt_intero(d->esp.size())));
}

// Heights of an expansion tile and of a series heading, measured once on samples and then kept; a
// first value of 0 means not measured yet. The samples are children of the list so that its style
// sheet applies to them, and are polished before sizeHint() so that the styled fonts count. The
// tile sample goes away at the end of its scope, the label by the delete.
std::pair<int, int> CatalogoScreen::altezze_elenco_() {
  if (altezze_.first == 0) {
    SetTile prova(
        cat::Espansione{.id = "x", .nome = "X"}, 1, [](const QString&) {}, QStringLiteral("X"), elenco);
    auto* testa = ui::label(QStringLiteral("X"), QStringLiteral("Subtitle"));
    testa->setParent(elenco);
    prova.ensurePolished();
    testa->ensurePolished();
    altezze_ = {prova.sizeHint().height(), testa->sizeHint().height()};
    delete testa;
  }
  return altezze_;
}

QWidget* CatalogoScreen::blocco_serie_(const std::shared_ptr<const Elenco>& d, std::size_t gruppo, int cima) {
  const auto& [titolo, membri] = d->gruppi[gruppo];
  const int colonne = d->colonne;
  auto* blocco = new QWidget;
  auto* bv = new QVBoxLayout(blocco);
  bv->setContentsMargins(0, 0, 0, 0);
  bv->setSpacing(10);
  bv->addWidget(ui::label(titolo, QStringLiteral("Subtitle")));
  auto* g = new QGridLayout;
  g->setSpacing(14);
  g->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The rows out of view have stand-ins of the tiles' size, replaced by their tiles as they near
  // the view: a block may be many windows tall, and the list makes two windows' worth of blocks.
  const auto [alta, testa] = altezze_elenco_();
  const int y = elenco->verticalScrollBar()->value(), vista = vista_elenco_();
  int i = 0;
  for (const auto* e : membri) {
    const int fila = i / colonne;
    // Top of the row inside the block: heading, spacing, then one tile and one gap for each row
    // above. Row 2 starts at testa + 10 + 2 * (alta + 14).
    const int dy = testa + 10 + fila * (alta + 14);
    QWidget* w;
    // True when the tile's span touches the visible span, edges included.
    if (cima + dy <= y + vista && cima + dy + alta >= y) {
      w = tessera_set_(*d, *e);
    } else {
      w = new QWidget;
      w->setFixedSize(SetTile::LARGHEZZA, alta);
      // The position is asked of the block each time, since the block may be moved after this.
      // Once the block is deleted the answer is -1, which tells fai_rimandate_ to drop the entry.
      rimandate_.push_back({[b = QPointer<QWidget>(blocco), dy] { return b ? b->y() + dy : -1; },
                            [this, d, e, g, posto = QPointer<QWidget>(w)] {
                              if (!posto) return;
                              SetTile* t = tessera_set_(*d, *e);
                              delete g->replaceWidget(posto, t);
                              delete posto.data();
                            }});
    }
    g->addWidget(w, fila, i % colonne);
    ++i;
  }
  // An empty column after the last one takes the spare width, so the tiles stay together on the
  // left.
  g->setColumnStretch(colonne, 1);
  bv->addLayout(g);
  bv->addStretch(1);
  if (!rimandate_.empty()) prosegui_elenco_();
  return blocco;
}

// Height of the visible part of the list. While it is hidden or not laid out yet (under 200 px)
// the window's height is used, which makes a few tiles too many rather than leave gaps.
int CatalogoScreen::vista_elenco_() const {
  const int h = elenco->isVisible() ? elenco->viewport()->height() : 0;
  return h < 200 ? window()->height() : h;
}

// Makes one expansion's tile and asks for its logo and symbol. The tile is noted under the first
// candidate of each image, where img_ready_ looks for it when a picture arrives. The click leads
// to products or cards according to the list the tile was made for.
SetTile* CatalogoScreen::tessera_set_(const Elenco& d, const cat::Espansione& e) {
  const bool sigillati = d.sigillati;
  const auto p = d.conti->posseduti.find(e.id);
  const QString sotto =
      sigillati ? QStringLiteral("%1 prodotti").arg(ui::fmt_intero(d.conti->prodotti.at(e.id))) : QString();
  auto* t = new SetTile(
      e, p != d.conti->posseduti.end() ? p->second : 0,
      [this, sigillati](const QString& id) {
        ui::guardia(this, AZIONE, [&] {
          if (sigillati)
            apri_prodotti(id);
          else
            apri_set(id);
        });
      },
      sotto);
  const QStringList loghi = lista(cat::immagini_set(e, "logo"));
  const QStringList simboli = lista(cat::immagini_set(e, "symbol"));
  if (!loghi.isEmpty()) {
    t->logo->set_pixmap(ctx.immagini()->get(loghi));
    set_tiles[loghi.first()] = t;
  }
  if (!simboli.isEmpty()) {
    t->simbolo->set_pixmap(ctx.immagini()->get(simboli));
    sym_tiles[simboli.first()] = t;
  } else {
    t->simbolo->hide();
  }
  return t;
}

// Queues one pass over the deferred tiles, however often it is called before that pass runs. The
// zero timer goes through the event loop, so input and painting get their turn between passes. The
// flag is lowered before the pass because the pass may need to queue the next one.
void CatalogoScreen::prosegui_elenco_() {
  if (elenco_in_coda_) return;
  elenco_in_coda_ = true;
  QTimer::singleShot(0, this, [this] {
    elenco_in_coda_ = false;
    fai_rimandate_(false);
  });
}

void CatalogoScreen::fai_rimandate_(bool solo_in_vista) {
  const int y = elenco->verticalScrollBar()->value(), vista = vista_elenco_();
  const int alta = altezze_elenco_().first;
  QElapsedTimer tempo;
  tempo.start();
  bool vicine = false;
  // Taken out while they are made: an error shown meanwhile runs the event loop, which may come
  // back here.
  std::vector<Rimandata> tutte = std::move(rimandate_), restano;
  rimandate_.clear();
  for (auto& r : tutte) {
    const int dove = r.dove();
    // The block it belonged to is gone.
    if (dove < 0) continue;
    const bool in_vista = dove <= y + vista && dove + alta >= y;
    // Near means up to one view above or below. With y = 1000, a view of 800 and tiles of 200,
    // tops from 800 to 1800 are in view and tops from 0 to 2600 are near.
    const bool vicina = dove <= y + 2 * vista && dove + alta >= y - vista;
    // Those in view at once, the others near it a few milliseconds' worth at a time.
    if (in_vista || (vicina && !solo_in_vista && tempo.elapsed() < 12)) {
      ui::guardia(this, AZIONE, r.fai);
      continue;
    }
    vicine = vicine || vicina;
    restano.push_back(std::move(r));
  }
  std::move(rimandate_.begin(), rimandate_.end(), std::back_inserter(restano));
  rimandate_ = std::move(restano);
  if (vicine) prosegui_elenco_();
}

// The sealed products on show, and what their tiles read as they are made.
struct CatalogoScreen::Prodotti {
  // No value means products of any expansion, SENZA_ESPANSIONE those without one, anything else an
  // expansion's id.
  std::optional<QString> id;
  QString q;
  bool per_tipo = false;
  std::vector<cat::Prodotto> prodotti;
  std::optional<cat::Espansione> esp;
  // Expansion names by id, filled as the tiles are made, so that each name is read from the store
  // once per drawing.
  std::map<std::string, std::string> nomi_esp;
  std::string fonte;
};

// Setting esp_corrente keeps the page inside this expansion: when the text or the type changes,
// filtra_set passes it on to mostra_prodotti_ again.
void CatalogoScreen::apri_prodotti(const std::optional<QString>& id) {
  esp_corrente = id;
  mostra_prodotti_(cerca->text().trimmed(), id);
}

void CatalogoScreen::mostra_prodotti_(const QString& q, const std::optional<QString>& id) {
  const std::optional<QString> tipo = tipi->current().isEmpty() ? std::nullopt : std::optional(tipi->current());
  auto chiave = Chiave::di(ctx, QStringLiteral("prodotti"), q, id, tipi->current());
  // Taken before the key is moved into the request.
  const std::string fonte = chiave.fonte.toStdString();
  prodotti_.chiedi(
      std::move(chiave), true,
      [=](core::Db& db, auto&) {
        auto d = std::make_shared<Prodotti>();
        d->id = id;
        d->q = q;
        d->per_tipo = tipo.has_value();
        d->fonte = fonte;
        if (id && *id != SENZA_ESPANSIONE) d->esp = cat::espansione(db, id->toStdString());
        const auto& esp = d->esp;
        auto& prodotti = d->prodotti;
        const auto tipo_s = tipo ? std::optional(tipo->toStdString()) : std::nullopt;
        const auto q_s = q.isEmpty() ? std::nullopt : std::optional(q.toStdString());
        // Three sources: products without an expansion, products of any expansion when no id is
        // given, or those of a known one. An id that matches no expansion falls through and leaves
        // the list empty, where a query without esp_id would have returned products of every
        // expansion.
        if (id == SENZA_ESPANSIONE)
          prodotti = prodotti_senza_espansione(db, q, tipo);
        else if (!id || esp)
          prodotti = cat::prodotti_di(
              db, {.esp_id = esp ? std::optional(esp->id) : std::nullopt, .cerca = q_s, .tipo = tipo_s, .limite = 600});
        // Sorts by the name the tile will show, which inside an expansion is the short one; the
        // tile maker below follows the same rule.
        auto nome_di = [&](const cat::Prodotto& p) { return esp ? nome_breve(da_std(p.nome), *esp) : da_std(p.nome); };
        std::stable_sort(prodotti.begin(), prodotti.end(), [&](const cat::Prodotto& a, const cat::Prodotto& b) {
          const int pa = posizione_tipo(a.tipo), pb = posizione_tipo(b.tipo);
          if (pa != pb) return pa < pb;
          return nome_di(a) < nome_di(b);
        });
        return d;
      },
      [this](std::shared_ptr<Prodotti>& d) { disegna_prodotti_(d); });
}

// Fills the grid with sealed products. Selection does not apply here, so no order of ids is passed
// to mostra_tiles_.
void CatalogoScreen::disegna_prodotti_(const std::shared_ptr<Prodotti>& d) {
  tieni_(&prodotti_);
  stack->setCurrentIndex(1);
  logo_testa->hide();
  // Offered when there is something to go back from: an expansion, a text or a type, the same
  // three things torna() clears.
  indietro->setVisible(d->id || !d->q.isEmpty() || d->per_tipo);
  // Cleared first, so a logo requested for the expansion shown before cannot land in the header
  // now.
  chiave_logo_.clear();
  if (d->esp) {
    titolo_l->setText(da_std(d->esp->nome));
    const QStringList loghi = lista(cat::immagini_set(*d->esp, "logo"));
    if (!loghi.isEmpty()) {
      chiave_logo_ = loghi.first();
      logo_testa->set_pixmap(ctx.immagini()->get(loghi));
      logo_testa->show();
    }
  } else if (d->id == SENZA_ESPANSIONE) {
    titolo_l->setText(QStringLiteral("Altri prodotti"));
  } else {
    titolo_l->setText(d->q.isEmpty() ? QStringLiteral("Sigillati") : QStringLiteral("Sigillati · «%1»").arg(d->q));
  }
  mostra_tiles_(static_cast<int>(d->prodotti.size()),
                [this, d](int i) {
                  auto& db = ctx.db();
                  const auto& p = d->prodotti[std::size_t(i)];
                  auto* t = new ui::Tile(QVariantList{QStringLiteral("prodotto"), da_std(p.id)}, 150);
                  t->art->ratio = 1.0;
                  t->art->set_width(150);
                  const auto valore = core::prezzi::valore_unitario(db, "prodotto", p.id, "normal", d->fonte);
                  QStringList sotto;
                  sotto << etichetta_tipo(p.tipo);
                  if (!d->esp && p.espansione_id) {
                    // An expansion that is not found is stored as an empty name, which also avoids
                    // asking for it again at the next tile.
                    if (!d->nomi_esp.count(*p.espansione_id)) {
                      const auto e = cat::espansione(db, *p.espansione_id);
                      d->nomi_esp[*p.espansione_id] = e ? e->nome : "";
                    }
                    sotto << da_std(d->nomi_esp[*p.espansione_id]);
                  }
                  sotto << da_std(p.lingua).toUpper();
                  // Drops the empty pieces, so that a missing name does not leave two separators
                  // in a row: "Box", "" and "IT" become "Box · IT".
                  sotto.removeAll(QString());
                  const QString nome = d->esp ? nome_breve(da_std(p.nome), *d->esp) : da_std(p.nome);
                  if (nome != da_std(p.nome)) t->setToolTip(ui::tooltip_sicuro(da_std(p.nome)));
                  t->set_text(nome, sotto.join(QStringLiteral(" · ")), ui::fmt_eur(valore));
                  bind_(t, cat::immagini(db, "prodotto", p.id, true));
                  return t;
                },
                {});
  griglia->verticalScrollBar()->setValue(0);
  const auto n = d->prodotti.size();
  // 600 is the limit of both product queries, so reaching it means the list may have been cut. The
  // two must change together.
  sottotitolo->setText(QStringLiteral("%1 prodotti").arg(ui::fmt_intero(n)) +
                       (n >= 600 ? QStringLiteral(" (affina la ricerca)") : ""));
}

// Opens an expansion's cards. With keep false the reading forgets its key first, so the grid is
// drawn even if the same expansion was the last one read; refresh() passes true, which leaves an
// unchanged grid alone and otherwise tries to hold the scroll position.
void CatalogoScreen::apri_set(const QString& id, bool keep) {
  if (!keep) carte_.dimentica();
  auto chiave = Chiave::di(ctx, QStringLiteral("carte"), id);
  const std::string fonte = chiave.fonte.toStdString();
  carte_.chiedi(
      std::move(chiave), true,
      [id, fonte](core::Db& db, auto&) {
        auto esp = cat::espansione(db, id.toStdString());
        if (!esp) return std::shared_ptr<DatiCarte>();
        auto d = std::make_shared<DatiCarte>();
        d->id = id;
        d->posseduti = core::collezione::posseduti_in_espansione(db, esp->id);
        d->carte = cat::carte_di(db, esp->id);
        d->tot = esp->tot_carte ? QString::number(*esp->tot_carte) : QStringLiteral("?");
        d->fonte = fonte;
        // Moved last, since the lines above still read the id and the total from esp.
        d->esp = std::move(*esp);
        return d;
      },
      [this, keep](std::shared_ptr<DatiCarte>& d) {
        // An unknown expansion changes nothing, and the grid shown keeps no key of its own.
        if (!d) return carte_.dimentica();
        disegna_carte_(d, keep);
      });
}

void CatalogoScreen::disegna_carte_(const std::shared_ptr<DatiCarte>& d, bool keep) {
  tieni_(&carte_);
  const auto& esp = d->esp;
  // Compared before esp_corrente takes the new id on the next line; afterwards the two would
  // always be equal.
  const bool cambio = esp_corrente != d->id;
  esp_corrente = d->id;
  stack->setCurrentIndex(1);
  indietro->show();
  mostra_bottoni_(true);
  titolo_l->setText(da_std(esp.nome));
  const QStringList loghi = lista(cat::immagini_set(esp, "logo"));
  chiave_logo_ = loghi.isEmpty() ? QString() : ui::ImageCache::key_of(loghi);
  logo_testa->set_pixmap(loghi.isEmpty() ? std::optional<QPixmap>() : ctx.immagini()->get(loghi));
  logo_testa->setVisible(!loghi.isEmpty());
  // Counts cards and not copies: a card owned three times adds one.
  long long possedute = 0;
  for (const auto& c : d->carte)
    if (auto it = d->posseduti.find(c.id); it != d->posseduti.end() && it->second > 0) ++possedute;
  QString sotto =
      QStringLiteral("%1 / %2 possedute").arg(ui::fmt_intero(possedute)).arg(ui::fmt_intero(d->carte.size()));
  // The first four characters are the year: "2023-11-03" gives "2023".
  if (esp.data_uscita && !esp.data_uscita->empty()) sotto += QStringLiteral(" · ") + da_std(esp.data_uscita).left(4);
  sotto += QStringLiteral("  ·  clic per i dettagli, Shift+clic o Ctrl+clic per selezionare");
  sottotitolo->setText(sotto);
  // Read before the grid is filled again, so that a refresh which has to make the tiles anew can
  // go back to it.
  const int scroll = griglia->verticalScrollBar()->value();
  std::vector<QString> ordine;
  ordine.reserve(d->carte.size());
  for (const auto& c : d->carte) ordine.push_back(da_std(c.id));
  // carte_set_ is null whenever the grid holds products or search results, because mostra_tiles_
  // resets it, so their tiles are never refilled as cards of an expansion.
  if (keep && !cambio && carte_set_ && ordine == ordine_) {
    // The same cards after a save: the tiles made are filled again where they are, so the
    // position and the cells not yet made (their maker holds carte_set_) stay as they were.
    *carte_set_ = std::move(*d);
    for (auto [i, w] : griglia->fatte()) compila_carta_(*carte_set_, static_cast<ui::Tile*>(w), i);
  } else {
    mostra_tiles_(
        static_cast<int>(d->carte.size()),
        [this, d](int i) {
          auto* t = new ui::Tile(QVariantList{QStringLiteral("carta"), da_std(d->carte[std::size_t(i)].id)}, 150);
          compila_carta_(*d, t, i);
          bind_(t, {});
          return t;
        },
        std::move(ordine));
    // Has to follow mostra_tiles_, which resets it.
    carte_set_ = d;
    // The ids selected belong to the expansion just left. A refresh of the same one keeps the
    // selection.
    if (cambio) selezione.esci();
    griglia->verticalScrollBar()->setValue(keep && !cambio ? scroll : 0);
  }
  // After the grid is filled, because the selection is checked against ordine_, which has just
  // been replaced. The repaint then corrects tiles made before the selection changed.
  selezione.pota(ordine_);
  paint_sel_();
  refresh_sel_();
}

// Fills a tile with card i, whether the tile is new or already on show. For that reason the badge
// is set even when nothing is owned: an empty text removes the one left from before. Prices are
// read here, tile by tile, so cards never scrolled to cost nothing.
void CatalogoScreen::compila_carta_(const DatiCarte& d, ui::Tile* t, int i) {
  auto& db = ctx.db();
  const auto& c = d.carte[std::size_t(i)];
  const auto valore = core::prezzi::valore_unitario(db, "carta", c.id, "normal", d.fonte);
  QString riga = da_std(c.numero) + "/" + d.tot;
  if (c.rarita) riga += QStringLiteral(" · ") + da_std(c.rarita);
  t->set_text(da_std(c.nome), riga, ui::fmt_eur(valore));
  const auto it = d.posseduti.find(c.id);
  t->set_badge(it != d.posseduti.end() && it->second > 0 ? QStringLiteral("×%1").arg(ui::fmt_intero(it->second))
                                                         : QString());
  immagine_(t, cat::immagini(db, "carta", c.id, true));
}

// Gives a tile its picture and stores the image's key in the "chiave" property, which img_ready_
// compares when a download ends. Without candidates both key and picture are cleared.
void CatalogoScreen::immagine_(ui::Tile* t, const std::vector<std::string>& candidati) {
  const QStringList c = lista(candidati);
  t->setProperty("chiave", c.isEmpty() ? QString() : ui::ImageCache::key_of(c));
  t->art->set_pixmap(c.isEmpty() ? std::optional<QPixmap>() : ctx.immagini()->get(c));
}

// Connects a new tile to the page. To be called once per tile, as a second call would connect the
// click twice; refilling a tile goes through compila_carta_ alone. The event filter is what lets
// eventFilter see the modifiers at the press.
void CatalogoScreen::bind_(ui::Tile* t, const std::vector<std::string>& candidati) {
  if (!candidati.empty()) immagine_(t, candidati);
  t->installEventFilter(this);
  connect(t, &ui::Tile::clicked, this, ui::protetto(this, AZIONE, [this](const QVariant& p) { click(p); }));
}

// Hands the grid n cells to be made on demand by fai. The list of made tiles is emptied before the
// grid replaces them, so it does not keep pointers to old ones, and it grows as cells are made.
// ordine is the order of ids that range selection works on; products leave it empty.
void CatalogoScreen::mostra_tiles_(int n, std::function<ui::Tile*(int)> fai, std::vector<QString> ordine) {
  tiles.clear();
  carte_set_.reset();
  ordine_ = std::move(ordine);
  griglia->set_celle(n, [this, fai = std::move(fai)](int i) -> QWidget* {
    ui::Tile* t = fai(i);
    const auto l = t->payload().toList();
    // paint_sel_ reaches the tiles already made, so one made later, after "select all" for
    // example, must take its mark here.
    t->set_selected(l.value(0).toString() == "carta" && selezione.contiene(l.value(1).toString()));
    tiles.push_back(t);
    return t;
  });
}

// Delivers a picture that has just arrived to whatever is waiting for its key: the header's logo,
// grid tiles, and an expansion's logo or symbol. Several grid tiles may share a key, so the loop
// does not stop at the first match.
void CatalogoScreen::img_ready_(const QString& key, const QPixmap& p) {
  if (!built()) return;
  if (!chiave_logo_.isEmpty() && key == chiave_logo_) logo_testa->set_pixmap(p);
  for (auto* t : tiles)
    if (t->property("chiave").toString() == key) t->art->set_pixmap(p);
  if (auto it = set_tiles.find(key); it != set_tiles.end()) it->second->logo->set_pixmap(p);
  if (auto it = sym_tiles.find(key); it != sym_tiles.end()) it->second->simbolo->set_pixmap(p);
}

void CatalogoScreen::click(const QVariant& payload) {
  const auto l = payload.toList();
  const QString tipo = l.value(0).toString(), id = l.value(1).toString();
  // Joins the keys held at the press with those held now, so letting go of Shift just before the
  // mouse button still selects. They are then cleared, so the next click does not inherit them.
  const auto m = mods_ | QApplication::keyboardModifiers();
  mods_ = {};
  // Cards can be selected inside an open expansion and not among search results, for which
  // esp_corrente is empty.
  const bool in_set = esp_corrente && *esp_corrente != SENZA_ESPANSIONE && chips->current() != "prodotti";
  if (tipo == "carta" && in_set &&
      selezione.clic(id, ordine_, m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier))) {
    // The first click with a modifier turns selection mode on by itself. When selezione.clic
    // returns false the click was not a selection and opens the details.
    if (!modo->isChecked()) sel_mode(true);
    paint_sel_();
    refresh_sel_();
    return;
  }
  dialogs::DettaglioDialog d(ctx, tipo, id, this);
  esegui_(d);
}

// When set, esegui takes the place of the modal run and must tell whether the dialog was accepted,
// since add_sel acts on the answer.
bool CatalogoScreen::esegui_(QDialog& d) { return esegui ? esegui(d) : d.exec() == QDialog::Accepted; }

// Brings the marks of the tiles already made in line with the selection. The kind is checked as
// well as the id, so a product is not marked for having a selected card's id.
void CatalogoScreen::paint_sel_() {
  for (auto* t : tiles)
    t->set_selected(selezione.contiene(t->payload().toList().value(1).toString()) &&
                    t->payload().toList().value(0).toString() == "carta");
}

void CatalogoScreen::sel_set(const QString& azione) {
  selezione.applica(azione, ordine_);
  paint_sel_();
  refresh_sel_();
}

// Shows or hides what belongs to an open expansion. Hiding also ends selection mode; showing
// leaves it as it is, so a refresh keeps a selection in progress.
void CatalogoScreen::mostra_bottoni_(bool on) {
  modo->setVisible(on);
  aggiungi_set->setVisible(on);
  if (!on) sel_mode(false);
  barra->setVisible(on && selezione.attiva());
}

void CatalogoScreen::sel_mode(bool on) {
  if (on)
    selezione.entra();
  else
    selezione.esci();
  ui::segna_selezione(modo, on);
  // The bar needs an expansion's grid on show, not just the mode: the list has nothing it could
  // select.
  barra->setVisible(on && stack->currentIndex() == 1 && esp_corrente.has_value());
  paint_sel_();
  refresh_sel_();
}

// With nothing selected the button goes back to its plain text and is disabled.
void CatalogoScreen::refresh_sel_() {
  const int n = selezione.quante();
  aggiungi_sel->setText(n ? QStringLiteral("Aggiungi %1 selezionate").arg(ui::fmt_intero(n))
                          : QStringLiteral("Aggiungi selezionate"));
  aggiungi_sel->setEnabled(n > 0);
  barra->set_info(n);
}

void CatalogoScreen::add_sel() {
  if (!selezione.quante()) return;
  dialogs::InserisciDialog d(ctx, {.modalita = "selezione", .carte_ids = selezione.ids()}, this);
  // A cancelled dialog keeps the selection, so the user can try again without choosing the cards
  // anew.
  if (esegui_(d)) sel_mode(false);
}

void CatalogoScreen::add_set() {
  if (!esp_corrente) return;
  dialogs::InserisciDialog d(ctx, {.modalita = "set", .espansione_id = *esp_corrente}, this);
  esegui_(d);
}

// Clears the expansion, the type and the text before calling filtra_set: with the sealed chip, any
// one of them left over would lead back to the products instead of the list.
void CatalogoScreen::torna() {
  esp_corrente.reset();
  tipi->select(QString(), false);
  {
    // Clearing the box would otherwise emit textChanged and run filtra_set once more than needed.
    const QSignalBlocker b(cerca);
    cerca->clear();
  }
  filtra_set();
}

// The expansion and the type belong to the chip just left, so they are dropped; the search text is
// kept and applied to the new one.
void CatalogoScreen::cambia_chip_() {
  esp_corrente.reset();
  tipi->select(QString(), false);
  filtra_set();
}

// Searches cards by text in the chosen region and shows them in the grid. It runs on Enter, reads
// at once without a Lettura, and its results stay until the user moves on. When nothing is found
// the page is left as it was.
void CatalogoScreen::cerca_carte() {
  const QString q = cerca->text().trimmed();
  if (q.isEmpty() || chips->current() == "prodotti") return;
  auto& db = ctx.db();
  auto carte = cat::cerca_carte(db, q.toStdString(), chips->current().toStdString());
  if (carte.empty()) return;
  // The grid is about to show something none of the readings produced, so they all forget their
  // key and the next view is drawn in full.
  tieni_(nullptr);
  esp_corrente.reset();
  stack->setCurrentIndex(1);
  indietro->show();
  logo_testa->hide();
  mostra_bottoni_(false);
  titolo_l->setText(QStringLiteral("Risultati per «%1»").arg(q));
  sottotitolo->setText(QStringLiteral("%1 carte").arg(ui::fmt_intero(carte.size())));
  const std::string fonte = ctx.fonte_prezzi().toStdString();
  // Held by the tile maker through a shared pointer, since cells are made long after this method
  // has returned.
  struct Risultati {
    std::vector<cat::Carta> carte;
    std::map<std::string, std::string> nomi;
    std::string fonte;
  };
  auto d = std::make_shared<Risultati>();
  d->fonte = ctx.fonte_prezzi().toStdString();
  std::vector<QString> ordine;
  for (const auto& c : carte) ordine.push_back(da_std(c.id));
  // Moved once the subtitle and the order no longer need carte.
  d->carte = std::move(carte);
  mostra_tiles_(
      static_cast<int>(d->carte.size()),
      [this, d](int i) {
        auto& db = ctx.db();
        const auto& c = d->carte[std::size_t(i)];
        auto* t = new ui::Tile(QVariantList{QStringLiteral("carta"), da_std(c.id)}, 150);
        // Results often share an expansion, so its name is read once and kept, empty if the
        // expansion is not found.
        if (!d->nomi.count(c.espansione_id)) {
          const auto e = cat::espansione(db, c.espansione_id);
          d->nomi[c.espansione_id] = e ? e->nome : "";
        }
        t->set_text(da_std(c.nome), da_std(d->nomi[c.espansione_id]) + QStringLiteral(" · ") + da_std(c.numero),
                    ui::fmt_eur(core::prezzi::valore_unitario(db, "carta", c.id, "normal", d->fonte)));
        // Zero copies leave the new tile without a badge. The quantity is asked for card by card,
        // because results span expansions and have no shared map of counts.
        if (const auto n = core::collezione::quantita_posseduta(db, "carta", c.id))
          t->set_badge(QStringLiteral("×%1").arg(ui::fmt_intero(n)));
        bind_(t, cat::immagini(db, "carta", c.id, true));
        return t;
      },
      std::move(ordine));
  griglia->verticalScrollBar()->setValue(0);
}

}  // namespace desktop::screens
