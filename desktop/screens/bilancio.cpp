/*
 * Draws the ledger page: summary figures above a timeline of expandable event cards, with a
 * shipment tracking pane beside them. A worker reads the summary and the events, the answer fills
 * the page on the window's side, and the chips then filter the events already in memory. Cards are
 * made lazily from the filtered list and call back into the page for icons, images and edits. An
 * edit that goes through emits collezione_cambiata, which brings the page back to refresh().
 * Widgets exist only after build(), and the list behind the column must not change without the
 * column being filled again.
 */
#include "desktop/screens/bilancio.h"

#include <QDate>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/acquisti.h"
#include "core/catalogo.h"
#include "core/collezione.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/dialogs/bilancio_testi.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/testata.h"
#include "desktop/vista_web.h"

namespace desktop::screens {

namespace {

// Its constructor adds the page to REGISTRY() while the program's static objects are set up. Pages
// sort by 35 first; at equal numbers the stem of this source file, "bilancio", decides.
const Registra<BilancioScreen> registrato{35};

namespace bl = dialogs::bilancio;
using ui::button;
using ui::fmt_eur;
using ui::label;

using desktop::ui::da_std;

using dialogs::_big;

// A missing amount gives an empty label rather than none, so the row still has a widget in that
// place. Zero takes the Up style, as the test is >= 0.
QLabel* importo(std::optional<double> v) {
  if (!v) return label({}, QStringLiteral("Muted"));
  auto* l = _big(bl::_signed(v), *v >= 0 ? QStringLiteral("Up") : QStringLiteral("Down"), 16);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// For icon-only buttons: with no text on the button, the tooltip is what tells the user its
// action.
QPushButton* azione(const QString& icona, const QString& tip) {
  auto* b = button({}, QStringLiteral("Ghost"), {.icon = icona});
  b->setFixedWidth(34);
  b->setToolTip(tip);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

EventoCard::EventoCard(core::bilancio::Evento e, BilancioScreen& pagina, QWidget* parent)
    : ui::Card({.padding = 14, .spacing = 8}, parent), ev(std::move(e)), pagina_(pagina) {
  // ev is the card's own copy, so the card stays valid when the page refills its events. The ids
  // passed to the page below are references into that copy and live only as long as the card.
  setCursor(Qt::PointingHandCursor);
  auto* riga = new QHBoxLayout;
  riga->setSpacing(12);
  body->addLayout(riga);

  auto* ico = new QLabel;
  ico->setFixedWidth(26);
  ico->setPixmap(pagina_.icona_riga(ev.tipo));
  riga->addWidget(ico);

  auto* testi = new QVBoxLayout;
  testi->setSpacing(2);
  // A seller's or a card's name can be long: cut, whole in the tooltip, never widening the page.
  testi->addWidget(new ui::ElidedLabel(da_std(ev.titolo), QStringLiteral("Subtitle")));
  // The second line of text is left out when there is none, so closed rows come in two heights;
  // altezza_riga_ measures one of each for the column.
  if (const QString s = bl::sotto_testata(ev); !s.isEmpty())
    testi->addWidget(new ui::ElidedLabel(s, QStringLiteral("MutedSmall")));
  riga->addLayout(testi, 1);
  riga->addWidget(label(bl::_data(ev.data), QStringLiteral("Muted")));

  // An opening shows what it gained or lost (resa); the other kinds show the amount of the event
  // itself.
  QLabel* cifra = importo(ev.tipo == "apertura" ? ev.resa : ev.importo);
  cifra->setMinimumWidth(110);
  // Needed for a missing amount: importo returns that label before it sets an alignment.
  cifra->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  riga->addWidget(cifra);

  // An order is tested first and gets no trash button, since its removal goes through the edit
  // dialog. Openings and the remaining movements each get a trash button with its own question,
  // because undoing an opening is not the same operation as deleting a movement.
  if (ev.ordine) {
    auto* piu = azione(QStringLiteral("plus"), QStringLiteral("Aggiungi articoli all'ordine"));
    // The lambda accepts and drops whatever arguments the clicked signal brings along.
    connect(piu, &QPushButton::clicked, this, ui::protetto(&pagina_, QStringLiteral("Articoli"), [this](auto&&...) {
              pagina_.aggiungi_articoli(ev.id);
            }));
    riga->addWidget(piu);
    auto* mod = azione(QStringLiteral("edit"), QStringLiteral("Modifica o elimina l'ordine"));
    connect(mod, &QPushButton::clicked, this, ui::protetto(&pagina_, QStringLiteral("Acquisto"), [this](auto&&...) {
              pagina_.modifica_acquisto(ev.id);
            }));
    riga->addWidget(mod);
    if (ev.url_tracking && !ev.url_tracking->empty()) {
      auto* tr = azione(QStringLiteral("external"), QStringLiteral("Traccia la spedizione"));
      connect(tr, &QPushButton::clicked, this, [this] { pagina_.traccia(ev); });
      riga->addWidget(tr);
    }
  } else if (ev.tipo == "apertura") {
    auto* del = azione(QStringLiteral("trash"),
                       QStringLiteral("Annulla l'apertura (il sigillato torna chiuso, le carte trovate restano)"));
    connect(del, &QPushButton::clicked, this,
            ui::protetto(&pagina_, QStringLiteral("Annulla apertura"),
                         [this](auto&&...) { pagina_.elimina_apertura(ev); }));
    riga->addWidget(del);
  } else {
    auto* del = azione(QStringLiteral("trash"), QStringLiteral("Elimina il movimento"));
    connect(del, &QPushButton::clicked, this,
            ui::protetto(&pagina_, QStringLiteral("Elimina"), [this](auto&&...) { pagina_.elimina_movimento(ev.id); }));
    riga->addWidget(del);
  }

  // The button handles its own press, so a click on it toggles once and does not also count as a
  // press on the card.
  freccia = button(QStringLiteral("Dettagli"), QStringLiteral("Ghost"));
  freccia->setToolTip(QStringLiteral("Mostra o nascondi i dettagli"));
  connect(freccia, &QPushButton::clicked, this, &EventoCard::toggle);
  riga->addWidget(freccia);

  // Left empty until the first opening: a closed card costs no detail widgets and asks for no card
  // images.
  dettagli = new QWidget;
  dettagli->hide();
  body->addWidget(dettagli);
}

// A closed card opens from a press anywhere on it; an open one closes only from above its details.
// With details starting at y = 70, a press at y = 40 closes it and one at y = 120 does nothing, so
// the contents can be clicked. The event is accepted in both cases and does not travel on to the
// parent widget.
void EventoCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && (!aperta || e->position().y() < dettagli->geometry().top())) toggle();
  e->accept();
}

// The details are built on the first opening, before they become visible; later toggles just show
// or hide the same widgets.
void EventoCard::toggle() {
  aperta = !aperta;
  if (aperta && !costruiti_) costruisci_();
  dettagli->setVisible(aperta);
  freccia->setText(aperta ? QStringLiteral("Chiudi") : QStringLiteral("Dettagli"));
}

// Starts over with an empty widget, because costruisci_ installs a layout and a QWidget takes just
// one. tutte is set first, as costruisci_ reads it to decide how many cards to make.
void EventoCard::mostra_tutte_() {
  tutte = true;
  auto* nuovo = new QWidget;
  body->replaceWidget(dettagli, nuovo);
  dettagli->setParent(nullptr);
  // Deletion waits for the event loop: the button whose click is being handled is a child of this
  // widget.
  dettagli->deleteLater();
  dettagli = nuovo;
  costruisci_();
  dettagli->setVisible(aperta);
}

// Fills dettagli in one of three shapes: an opening with its figures and cards, an order with its
// articles and shipping, or the plain text of another movement. It expects dettagli to have no
// layout yet, which holds on the first toggle and after mostra_tutte_.
void EventoCard::costruisci_() {
  costruiti_ = true;
  auto* col = new QVBoxLayout(dettagli);
  // The left margin of 38 is the icon's width of 26 plus the row's spacing of 12, so the details
  // start under the title.
  col->setContentsMargins(38, 4, 0, 0);
  col->setSpacing(10);

  if (ev.tipo == "apertura") {
    auto* blocchi = new QHBoxLayout;
    blocchi->setSpacing(28);
    // A missing result counts as 0, and 0 falls on the gain side of both tests below: Up style and
    // the text of a gain.
    const double resa = ev.resa.value_or(0);
    const auto blocco = [&](const QString& t, const QString& v, const QString& nome, const QString& sotto) {
      auto* b = new QVBoxLayout;
      b->setSpacing(1);
      b->addWidget(label(t, QStringLiteral("StatLabel")));
      b->addWidget(_big(v, nome, 18));
      // A single space keeps the height of the third line where there is no note, so the three
      // blocks stay level.
      b->addWidget(label(sotto.isEmpty() ? QStringLiteral(" ") : sotto, QStringLiteral("MutedSmall")));
      blocchi->addLayout(b);
    };
    blocco(QStringLiteral("Pagato"), fmt_eur(ev.costo.value_or(0)), QStringLiteral("Subtitle"), {});
    blocco(QStringLiteral("Valgono oggi"), fmt_eur(ev.valore.value_or(0)), QStringLiteral("Subtitle"),
           QStringLiteral("ai prezzi del listino"));
    blocco(QStringLiteral("Differenza"), bl::_signed(resa), resa >= 0 ? QStringLiteral("Up") : QStringLiteral("Down"),
           resa >= 0 ? QStringLiteral("ci hai guadagnato") : QStringLiteral("ci hai rimesso"));
    blocchi->addStretch(1);
    col->addLayout(blocchi);

    // With no cards there is nothing to lay out: the three figures stay and a hint takes the place
    // of the grid.
    if (ev.carte.empty()) {
      col->addWidget(label(QStringLiteral("Non hai ancora registrato le carte trovate: aggiungile dal catalogo "
                                          "scegliendo «Sbustata» e questa apertura."),
                           QStringLiteral("MutedSmall"), {.wrap = true}));
      return;
    }
    col->addWidget(label(QStringLiteral("Carte trovate"), QStringLiteral("StatLabel")));
    auto* griglia = new QGridLayout;
    griglia->setHorizontalSpacing(12);
    griglia->setVerticalSpacing(10);
    // Limits how many cells, and so how many images, are made at first. When it leaves some out,
    // the button below runs this method again with tutte set.
    const std::size_t n = bl::carte_mostrate(ev.carte.size(), tutte);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& c = ev.carte[i];
      auto* cella = new QVBoxLayout;
      cella->setSpacing(4);
      cella->setContentsMargins(0, 0, 0, 0);
      auto* art = new ui::CardArt({.width = 86});
      cella->addWidget(art, 0, Qt::AlignHCenter);
      pagina_.carica_img(art, c.tipo, c.id);
      QString nome = da_std(c.nome);
      if (c.quantita > 1) nome += QStringLiteral(" ×") + QString::number(c.quantita);
      auto* ln = label(nome, QStringLiteral("Soft"), {.wrap = true, .align = Qt::AlignHCenter});
      ln->setFixedWidth(96);
      cella->addWidget(ln, 0, Qt::AlignHCenter);
      // A card without a value shows a placeholder instead of a total, so that it does not read as
      // worth zero.
      cella->addWidget(label(c.valore ? fmt_eur(c.valore_tot) : ui::TRATTINO, QStringLiteral("MutedSmall"),
                             {.align = Qt::AlignHCenter}));
      // Eight cells to a row: card 10, counted from 0, lands in row 1, column 2.
      griglia->addLayout(cella, int(i / 8), int(i % 8));
    }
    // Column 8 holds no cell and takes the spare width, which keeps a short row packed to the
    // left.
    griglia->setColumnStretch(8, 1);
    col->addLayout(griglia);
    if (n < ev.carte.size()) {
      auto* tutte_b = button(bl::testo_vedi_tutte(ev.carte, n), QStringLiteral("Ghost"));
      connect(tutte_b, &QPushButton::clicked, this, &EventoCard::mostra_tutte_);
      col->addWidget(tutte_b, 0, Qt::AlignLeft);
    }
    return;
  }

  if (ev.ordine) {
    for (const auto& a : ev.articoli) {
      auto* r = new QHBoxLayout;
      r->setSpacing(10);
      QString nome = da_std(a.nome.value_or(""));
      if (a.numero && !a.numero->empty()) nome += QLatin1Char(' ') + da_std(*a.numero);
      if (a.quantita > 1) nome += QStringLiteral(" ×") + QString::number(a.quantita);
      r->addWidget(label(nome, QStringLiteral("Soft")), 1);
      r->addWidget(label(da_std(a.espansione.value_or("")), QStringLiteral("MutedSmall")));
      // The stored price is for one copy, so the line shows the price times the quantity: 3 copies
      // at 2.50 read 7.50. A missing price counts as 0.
      QString pagato = fmt_eur(a.prezzo_pagato.value_or(0) * double(a.quantita));
      if (a.costo_stimato) pagato += QStringLiteral(" (stima)");
      r->addWidget(label(pagato, QStringLiteral("Soft")));
      col->addLayout(r);
    }
    if (ev.articoli.empty())
      col->addWidget(label(QStringLiteral("Nessun articolo ancora: aggiungili con il tasto qui sotto."),
                           QStringLiteral("MutedSmall")));
    // Shipping gets a line of its own only when it is known and not zero.
    if (ev.spedizione && *ev.spedizione != 0) {
      auto* r = new QHBoxLayout;
      r->addWidget(label(QStringLiteral("Spedizione"), QStringLiteral("Soft")), 1);
      r->addWidget(label(fmt_eur(*ev.spedizione), QStringLiteral("Soft")));
      col->addLayout(r);
    }
    if (ev.note && !ev.note->empty())
      col->addWidget(label(da_std(*ev.note), QStringLiteral("MutedSmall"), {.wrap = true}));
    auto* azioni = new QHBoxLayout;
    azioni->setSpacing(8);
    if (ev.tracking && !ev.tracking->empty()) {
      azioni->addWidget(label(bl::testo_tracking(ev), QStringLiteral("MutedSmall")));
      auto* tr = button(QStringLiteral("Traccia"), QStringLiteral("Primary"),
                        {.icon = QStringLiteral("external"), .icon_color = QStringLiteral("#FFFFFF")});
      connect(tr, &QPushButton::clicked, this, [this] { pagina_.traccia(ev); });
      azioni->addWidget(tr);
    }
    azioni->addStretch(1);
    col->addLayout(azioni);
    return;
  }

  if (!ev.sottotitolo.empty())
    col->addWidget(label(da_std(ev.sottotitolo), QStringLiteral("Soft"), {.wrap = true}));
  else
    col->addWidget(label(QStringLiteral("Nessun altro dettaglio."), QStringLiteral("MutedSmall")));
}

// ---------------------------------------------------------------------------------------------

void BilancioScreen::build() {
  // Runs once, before the first refresh(), and makes the widgets without reading the store. The
  // tracking pane is not made here: traccia() adds it to this splitter when it is first needed.
  auto* radice = new QHBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  splitter = new QSplitter(Qt::Horizontal);
  // Dragging the handle can shrink the page or the tracking pane to its minimum size but not make
  // it vanish.
  splitter->setChildrenCollapsible(false);
  radice->addWidget(splitter);

  // On a short window (a laptop at 125 %) the figures above the timeline take most of the height:
  // the page scrolls, and the timeline keeps a usable height of its own.
  auto* scorre = new QScrollArea;
  scorre->setFrameShape(QFrame::NoFrame);
  scorre->setWidgetResizable(true);
  // The contents are held to the width of the view with no sideways scrolling, so long texts have
  // to wrap or be elided.
  scorre->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* sinistra = new QWidget;
  auto* v = new QVBoxLayout(sinistra);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(16);
  // The layout is already on the widget at this point; QScrollArea needs that for the contents to
  // show.
  scorre->setWidget(sinistra);
  splitter->addWidget(scorre);

  btn_partenza = button(QStringLiteral("Da dove partiamo"), QStringLiteral("Ghost"), {.icon = QStringLiteral("edit")});
  btn_import =
      button(QStringLiteral("Importa da CardTrader"), QStringLiteral("Ghost"), {.icon = QStringLiteral("refresh")});
  btn_import->setToolTip(
      QStringLiteral("Scarica gli ordini fatti con il tuo account CardTrader e li registra come acquisti"));
  btn_excel = button(QStringLiteral("Excel"), QStringLiteral("Ghost"), {.icon = QStringLiteral("external")});
  btn_excel->setToolTip(QStringLiteral("Esporta il bilancio in Excel scegliendo fogli, voci e periodo"));
  btn_movimento = button(QStringLiteral("+ Movimento"));
  btn_acquisto = button(QStringLiteral("Nuovo acquisto"), QStringLiteral("Primary"),
                        {.icon = QStringLiteral("plus"), .icon_color = QStringLiteral("#FFFFFF")});
  v->addWidget(new ui::Testata(label(QStringLiteral("Bilancio"), QStringLiteral("Title")),
                               {btn_partenza, btn_import, btn_excel, btn_movimento, btn_acquisto}));
  connect(btn_partenza, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Da dove partiamo"), [this](auto&&...) { partenza(); }));
  connect(btn_import, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("CardTrader"), [this](auto&&...) { importa(); }));
  // Connected directly, without the wrapper of its neighbours: esporta() catches exceptions itself
  // and words its own message.
  connect(btn_excel, &QPushButton::clicked, this, &BilancioScreen::esporta);
  connect(btn_movimento, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Movimento"), [this](auto&&...) { movimento(); }));
  connect(btn_acquisto, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Acquisto"), [this](auto&&...) { nuovo_acquisto(); }));

  auto* r1 = new QHBoxLayout;
  r1->setSpacing(16);
  card_valore = new ui::StatCard(QStringLiteral("La collezione vale oggi"));
  card_andamento = new ui::StatCard(QStringLiteral("Come sta andando"), true);
  card_andamento->setCursor(Qt::PointingHandCursor);
  card_andamento->setToolTip(QStringLiteral("Clicca per vedere il perché, riga per riga"));
  btn_perche = button(QStringLiteral("Perché?"), QStringLiteral("Ghost"));
  card_andamento->body->addWidget(btn_perche, 0, Qt::AlignLeft);
  // The button takes its own presses, so one click on it opens one explanation.
  connect(btn_perche, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Come sta andando"), [this](auto&&...) { perche(); }));
  // Presses on the card's surface arrive in eventFilter(), which opens the same explanation as the
  // button.
  card_andamento->installEventFilter(this);
  r1->addWidget(card_valore, 1);
  r1->addWidget(card_andamento, 1);
  v->addLayout(r1);

  auto* r2 = new QHBoxLayout;
  r2->setSpacing(16);
  card_speso = new ui::StatCard(QStringLiteral("Hai speso"));
  card_incassato = new ui::StatCard(QStringLiteral("Hai incassato"));
  card_cassa = new ui::StatCard(QStringLiteral("Cassa"));
  for (auto* c : {card_speso, card_incassato, card_cassa}) r2->addWidget(c, 1);
  v->addLayout(r2);

  frase = label({}, QStringLiteral("Muted"), {.wrap = true});
  v->addWidget(frase);

  chip_tipi = new ui::ChipBar(bl::CHIP_TIPI);
  chip_periodi = new ui::ChipBar(bl::CHIP_PERIODI, QStringLiteral("tutto"));
  // The periods at the right, under the kinds where one row does not hold both.
  v->addWidget(new ui::Testata(chip_tipi, {chip_periodi}));
  // A change of kind or period filters the events already in memory; nothing is read again.
  connect(chip_tipi, &ui::ChipBar::changed, this, &BilancioScreen::rebuild_timeline);
  connect(chip_periodi, &ui::ChipBar::changed, this, &BilancioScreen::rebuild_timeline);

  colonna = new ui::ColonnaPigra(10, QMargins(0, 4, 6, 8));
  colonna->setMinimumHeight(240);
  v->addWidget(colonna, 1);

  // Delivers an image that was not at hand when carica_img asked for it: the key here matches the
  // one the waiting art was filed under.
  connect(ctx.immagini(), &ui::ImageCache::ready, this,
          [this](const QString& k, const QPixmap& p) { arts.consegna(k, p); });
}

// Asks for a new reading when the inputs changed and otherwise leaves the page as it is. Before
// build() there is no column to fill, so it does nothing.
void BilancioScreen::refresh() {
  if (!colonna) return;
  btn_import->setEnabled(!job_);
  const auto chiave = Chiave::di(ctx);
  // Valuing every copy and reading the ledger grow with the store: on a worker, the page filled
  // when both are read.
  const bool legge = lettura_.chiedi(
      chiave, false,
      [fonte = chiave.fonte.toStdString()](core::Db& db, auto&) {
        // This part runs on the worker with the connection it is handed. It captures the price
        // source as a string of its own and touches neither the page nor ctx.
        Letto l;
        l.riepilogo = core::bilancio::riepilogo(db, fonte);
        l.eventi = core::bilancio::timeline(db, fonte);
        return l;
      },
      [this](Letto& l) {
        // The events must be in place before mostra_, which ends by rebuilding the timeline from
        // them.
        eventi_ = std::move(l.eventi);
        mostra_(l.riepilogo);
      });
  // While a reading is still running, a theme change is left to its answer, which rebuilds the
  // rows in the theme of that moment.
  if (!legge) {
    // The rows' icons are drawn in the theme's colours: a new theme draws them again, from the
    // events already read.
    if (tema_ != ctx.theme().name() && !in_calcolo()) rebuild_timeline();
    return;
  }
  // Until the first answer the page says it is reading; later reads keep what it shows.
  if (!riempita_) {
    for (auto* c : {card_valore, card_andamento, card_speso, card_incassato, card_cassa}) c->in_carico();
    colonna->set_blocchi(1, [](int) { return label(ui::CARICO, QStringLiteral("Muted")); }, {});
  }
}

// riempita_ is what stops later refreshes from putting the reading placeholders back over real
// figures.
void BilancioScreen::mostra_(const core::bilancio::Riepilogo& r) {
  riempita_ = true;
  const auto f = bl::figure(r);
  card_valore->set(f.valore, f.valore_sotto);
  card_andamento->set(f.andamento, f.andamento_sotto);
  card_speso->set(f.speso, f.speso_sotto);
  card_incassato->set(f.incassato, f.incassato_sotto);
  card_cassa->set(f.cassa, f.cassa_sotto);
  frase->setText(f.frase);
  rebuild_timeline();
}

// Redraws the rows from eventi_ with the current chips and theme. It is called after a reading, on
// a chip change and on a theme change, and never reads the store for the list.
void BilancioScreen::rebuild_timeline() {
  // The arts still waiting for an image belong to rows about to be replaced, so they are dropped
  // before the new rows register theirs.
  arts.svuota();
  tema_ = ctx.theme().name();
  // The filtered list is kept as a member because the column makes its rows later, while the user
  // scrolls. Its callbacks index this vector, so each new assignment has to be followed by
  // set_blocchi.
  mostrati_ = bl::filtra(eventi_, chip_tipi->current(), chip_periodi->current(), bl::oggi_locale());
  if (mostrati_.empty()) {
    colonna->set_blocchi(
        1, [](int) { return label(QString::fromUtf8(bl::TESTO_VUOTO), QStringLiteral("Muted"), {.wrap = true}); }, {});
    return;
  }
  // A screenful of rows is made now, the others as they come near the view: a ledger of 300
  // events costs what the first dozen do. The rows not made yet keep the place of a closed row.
  const int alto[2] = {altezza_riga_(false), altezza_riga_(true)};
  // The height callback copies the two measured heights, since it outlives this call. A row with a
  // second line of text uses alto[1], one without uses alto[0].
  colonna->set_blocchi(
      int(mostrati_.size()), [this](int i) { return new EventoCard(mostrati_[std::size_t(i)], *this); },
      [this, alto](int i, int) { return alto[bl::sotto_testata(mostrati_[std::size_t(i)]).isEmpty() ? 0 : 1]; });
}

// Measures a closed row by building a sample card, once for each kind and theme. A stored 0 means
// not measured yet, and a theme change resets both heights.
int BilancioScreen::altezza_riga_(bool con_sotto) {
  if (tema_alti_ != ctx.theme().name()) {
    tema_alti_ = ctx.theme().name();
    alti_[0] = alti_[1] = 0;
  }
  // A reference into alti_, so the assignment at the end also stores the result for the next call.
  int& h = alti_[con_sotto ? 1 : 0];
  if (h) return h;
  // The sample is neither an order nor an opening, so it takes the constructor's last branch, with
  // a single trash button.
  core::bilancio::Evento e;
  e.tipo = "altro";
  e.titolo = "Movimento";
  e.data = "2025-01-01";
  e.importo = 1;
  if (con_sotto) e.sottotitolo = "Nota";
  // Made inside the page, so the style sheet that the window carries applies to it.
  EventoCard prova(e, *this, colonna->widget());
  // The style sheet's fonts and padding must be applied before the size is asked for, or the
  // height would be that of an unstyled card. The sample is a local object and leaves its parent
  // when the function returns.
  prova.ensurePolished();
  h = prova.sizeHint().height();
  return h;
}

// Null when the block is not an event card, such as the label shown while reading or when the
// filter leaves nothing.
EventoCard* BilancioScreen::riga(int i) const { return qobject_cast<EventoCard*>(colonna->blocco(i)); }

// Each kind's icon is drawn once per theme and shared by its rows. The returned reference holds
// until a theme change clears the cache, so callers should use it at once, as EventoCard does.
const QPixmap& BilancioScreen::icona_riga(const std::string& tipo) {
  if (tema_icone_ != ctx.theme().name()) {
    tema_icone_ = ctx.theme().name();
    icone_.clear();
  }
  auto it = icone_.find(tipo);
  if (it == icone_.end())
    it = icone_.emplace(tipo, ui::icone::pixmap(bl::icona(tipo), colore(QStringLiteral("text_soft")), 22, 2.0)).first;
  return it->second;
}

// Sets the image now if the cache has it; otherwise the art waits under its key until the cache's
// ready signal. An object with no image addresses leaves the art as it was made.
void BilancioScreen::carica_img(ui::CardArt* art, const std::string& tipo, const std::string& oid) {
  QStringList urls;
  for (const auto& u : core::catalogo::immagini(ctx.db(), tipo, oid, true)) urls << da_std(u);
  if (urls.isEmpty()) return;
  const QString chiave = ui::ImageCache::key_of(urls);
  if (chiave.isEmpty()) return;
  if (auto p = ctx.immagini()->get(urls)) {
    art->set_pixmap(*p);
    return;
  }
  arts.attendi(chiave, art);
}

QString BilancioScreen::colore(const QString& chiave) const { return ctx.theme().color(chiave); }

// When esegui is set it answers for the dialog, and no modal loop is started. The callers below go
// through here for that reason.
bool BilancioScreen::esegui_dialogo_(QDialog& d) { return esegui ? esegui(d) : d.exec() == QDialog::Accepted; }

// Any mouse button on the card opens the explanation, and the press goes no further. The guard
// keeps an exception from crossing Qt's event delivery.
bool BilancioScreen::eventFilter(QObject* o, QEvent* e) {
  if (o == card_andamento && e->type() == QEvent::MouseButtonPress) {
    ui::guardia(this, QStringLiteral("Come sta andando"), [this] { perche(); });
    return true;
  }
  return Screen::eventFilter(o, e);
}

// The dialog only explains the figures, so its result is ignored and no change is announced.
void BilancioScreen::perche() {
  dialogs::PercheDialog d(ctx, this);
  esegui_dialogo_(d);
}

// An accepted dialog announces the change instead of calling refresh(): the base class redraws
// this page in answer, and the other pages hear of it too. movimento() works the same way.
void BilancioScreen::partenza() {
  dialogs::PartenzaDialog d(ctx, this);
  if (esegui_dialogo_(d)) emit ctx.collezione_cambiata();
}

void BilancioScreen::movimento() {
  dialogs::MovimentoDialog d(ctx, this);
  if (esegui_dialogo_(d)) emit ctx.collezione_cambiata();
}

void BilancioScreen::nuovo_acquisto() {
  dialogs::AcquistoDialog d(ctx, this);
  if (!esegui_dialogo_(d)) return;
  // Announced before the articles dialog opens, so the new purchase is on the page even if the
  // user cancels that second step.
  emit ctx.collezione_cambiata();
  // The articles need the purchase's id, so this step is skipped when the dialog gives none.
  if (d.aid) aggiungi_articoli(*d.aid);
}

void BilancioScreen::modifica_acquisto(const std::string& id) {
  const std::string aid = id;  // the row that passed it goes with the next rebuild
  dialogs::AcquistoDialog d(ctx, this, aid);
  if (esegui_dialogo_(d)) emit ctx.collezione_cambiata();
}

void BilancioScreen::aggiungi_articoli(const std::string& id) {
  // Copied for the same reason as in modifica_acquisto: the id may belong to a row that a rebuild
  // removes while the dialog is open.
  const std::string aid = id;
  dialogs::ArticoliDialog d(ctx, aid, this);
  if (esegui_dialogo_(d)) emit ctx.collezione_cambiata();
}

// A refused question leaves the ledger untouched and announces nothing.
void BilancioScreen::elimina_movimento(const std::string& mid) {
  if (!ui::prompter().domanda(this, QStringLiteral("Elimina"),
                              QStringLiteral("Eliminare questo movimento dal bilancio? Le copie in collezione non "
                                             "cambiano.")))
    return;
  core::bilancio::elimina(ctx.db(), mid);
  emit ctx.collezione_cambiata();
}

void BilancioScreen::elimina_apertura(const core::bilancio::Evento& ev) {
  if (!ui::prompter().domanda(this, QStringLiteral("Annulla apertura"),
                              QStringLiteral("Annullare questa apertura? Il sigillato torna tra i chiusi; le carte "
                                             "trovate restano in collezione ma non più collegate all'apertura.")))
    return;
  // Goes through its own core call rather than elimina(), because the sealed product has to return
  // to the closed ones and the found cards have to be unlinked.
  core::bilancio::annulla_apertura(ctx.db(), ev.id);
  emit ctx.collezione_cambiata();
}

void BilancioScreen::esporta() {
  const QString titolo = QStringLiteral("Excel");
  try {
    if (!dialogs::pronto(this)) return;
    // Not modal: while the workbook is written the user may go on browsing. One at a time.
    if (esportazione_) {
      esportazione_->raise();
      esportazione_->activateWindow();
      return;
    }
    auto* d = new dialogs::EsportaBilancioDialog(ctx, this);
    // The window frees itself on closing, so the test above counts on esportazione_ being null
    // from then on.
    d->setAttribute(Qt::WA_DeleteOnClose);
    esportazione_ = d;
    d->show();
  } catch (const std::exception& e) {
    ui::prompter().avvisa(this, titolo, QStringLiteral("Esportazione non disponibile: ") + QString::fromUtf8(e.what()));
  }
}

// Runs the order import on a worker, one at a time: job_ is set from here until fine_import_
// clears it, and refresh() reads it to keep the button disabled meanwhile.
void BilancioScreen::importa() {
  if (job_) return;
  const QString token = ctx.cardtrader_token();
  if (token.isEmpty()) {
    ui::prompter().informa(this, QStringLiteral("CardTrader"),
                           QStringLiteral("Per importare gli ordini serve il token del tuo account CardTrader: "
                                          "inseriscilo in Impostazioni."));
    return;
  }
  // The target collection is settled before the worker starts; its id, the token and the client
  // options travel as copies.
  const std::string cid = core::collezione::collezione_default(ctx.db()).id;
  auto opzioni = opzioni_client;
  auto* j = new ui::Lavoro(
      [t = token.toStdString(), cid, opzioni](ui::Lavoro& l) {
        // Runs on the worker, with the job's own database connection. The result is a pair, the
        // message and whether there were errors, which the riuscito handler unpacks in the same
        // order.
        core::importers::cardtrader::CardTraderClient client(t, opzioni);
        const auto esito = core::acquisti::importa_cardtrader(l.db(), client, cid);
        return QVariant(QVariantList{bl::testo_importazione(esito), !esito.errori.empty()});
      },
      {.db_path = ctx.db_path()});
  job_ = j;
  // Both outcomes are connected before lancia() starts the job, so neither can be missed, and both
  // end in fine_import_.
  connect(j, &ui::Lavoro::riuscito, this, [this](const QVariant& r) {
    const auto l = r.toList();
    fine_import_(l.value(0).toString(), l.value(1).toBool());
  });
  connect(j, &ui::Lavoro::fallito, this,
          [this](const QString& e) { fine_import_(QString::fromUtf8(bl::PREFISSO_ERRORE_IMPORT) + e); });
  btn_import->setEnabled(false);
  btn_import->setText(QStringLiteral("Importazione…"));
  j->lancia();
}

// Closes the import after success and failure alike. job_ is cleared first, because the
// announcement below can lead to refresh(), which would disable the button again if a job were
// still set.
void BilancioScreen::fine_import_(const QString& testo, bool avviso) {
  job_ = nullptr;
  btn_import->setText(QStringLiteral("Importa da CardTrader"));
  // A hidden page redraws only when shown again: the button must not wait for it.
  btn_import->setEnabled(true);
  // Announced before the message, so the page is already being brought up to date when the user
  // reads it.
  emit ctx.collezione_cambiata();
  if (avviso)
    ui::prompter().avvisa(this, QStringLiteral("CardTrader"), testo);
  else
    ui::prompter().informa(this, QStringLiteral("CardTrader"), testo);
}

// Builds the tracking pane on first use, so a session that follows no shipment never creates a web
// view.
void BilancioScreen::crea_pannello_() {
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("Root"));
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(12, 20, 20, 20);
  v->setSpacing(8);
  auto* testa = new QHBoxLayout;
  testa->setSpacing(8);
  lbl_track = label({}, QStringLiteral("Subtitle"));
  testa->addWidget(lbl_track, 1);
  auto* browser =
      button(QStringLiteral("Apri nel browser"), QStringLiteral("Ghost"), {.icon = QStringLiteral("external")});
  // The address is read at the moment of the click, so this one connection serves whichever
  // shipment is shown.
  connect(browser, &QPushButton::clicked, this, [this] { ui::apri_url(url_corrente); });
  testa->addWidget(browser);
  auto* chiudi = button({}, QStringLiteral("Ghost"), {.icon = QStringLiteral("x")});
  chiudi->setFixedWidth(36);
  // Closing only hides the pane; the next tracking reuses it with its web view.
  connect(chiudi, &QPushButton::clicked, frame, &QWidget::hide);
  testa->addWidget(chiudi);
  v->addLayout(testa);
  try {
    web = web::crea_vista({}, frame);
  } catch (...) {
    // Without a web view the pane stays hidden and traccia() uses the external browser. The
    // attempt is not repeated, since pannello is set all the same.
    web = nullptr;
  }
  if (web) v->addWidget(web, 1);
  // Hidden before it joins the splitter, which would otherwise show it as soon as it is added to a
  // visible page.
  frame->hide();
  splitter->addWidget(frame);
  pannello = frame;
}

// Shows a shipment in the side pane, or in the browser when no web view could be made. An event
// with no tracking address does nothing.
void BilancioScreen::traccia(const core::bilancio::Evento& ev) {
  if (!ev.url_tracking || ev.url_tracking->empty()) return;
  if (!pannello) crea_pannello_();
  url_corrente = da_std(*ev.url_tracking);
  const QUrl url(url_corrente);
  if (!web) {
    ui::apri_url(url);
    return;
  }
  // Checked before the label and the pane are touched, so an address that may not be opened brings
  // up nothing.
  if (!ui::url_apribile(url)) return;
  lbl_track->setText(bl::testo_tracking(ev));
  web->carica(url);
  pannello->show();
  // The pane asks for 600 and the page for the rest, but at least 560: a width of 1400 gives 780
  // and 600, while 1000 gives 560 and 600, which QSplitter scales down to fit. It follows show(),
  // as a hidden pane takes no share of the space.
  splitter->setSizes({std::max(560, width() - 620), 600});
}

}  // namespace desktop::screens
