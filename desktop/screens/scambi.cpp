/*
 * Runs the trades page on one piece of shared state, cur_, the id of the selected trade. The list
 * goes through lettura_ and reaches mostra_elenco_, while the selected trade is read straight from
 * the page's own connection by mostra_, which refills both tables, the head fields and the
 * figures. An edit writes to the store, calls scritto_ so that the list is read again at the next
 * refresh, then redraws through mostra_; creating, deleting and concluding a trade call refresh
 * instead. caricamento_ is true while mostra_ fills the widgets, so that the filling is not taken
 * for an edit.
 */
#include "desktop/screens/scambi.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "core/collezione.h"
#include "core/scambi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/scegli_carta.h"
#include "desktop/screens/scambi_testi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/prompter.h"

namespace desktop::screens {

namespace {

// The title handed to ui::protetto with each slot of this page.
const QString AZIONE = QStringLiteral("Scambi");

// Makes one side's empty table. Both sides come from here, so their columns match and mostra_ can
// fill either with the same code.
QTableWidget* tabella_lato() {
  auto* t = new QTableWidget(0, scambi::COLONNE.size());
  t->setHorizontalHeaderLabels(scambi::COLONNE);
  t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The details share the free width with the name (whole in their tooltip), so that neither
  // pushes the other out of sight.
  t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // Quantity, value and source are short, so they take the width of their content and leave the
  // rest to the two stretched columns.
  for (int c = 2; c < scambi::COLONNE.size(); ++c)
    t->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  t->verticalHeader()->setVisible(false);
  t->setAlternatingRowColors(true);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A double click opens an editor only on cells whose item is editable; mostra_ decides that for
  // the value cells from the trade's state.
  t->setEditTriggers(QAbstractItemView::DoubleClicked);
  return t;
}

}  // namespace

ScambiScreen::ScambiScreen(AppContext& c, QWidget* parent) : Screen(c, parent) {}

// Builds the widgets first and connects them last, so no slot can run while a field it uses is
// still null. It fills nothing: the data come with refresh.
void ScambiScreen::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(30, 26, 30, 22);
  root->setSpacing(16);

  auto* testa = new QHBoxLayout;
  testa->addWidget(ui::label(QStringLiteral("Scambi"), QStringLiteral("Title")));
  testa->addStretch();
  nuovo = ui::button(QStringLiteral("+ Nuovo scambio"), QStringLiteral("Primary"));
  testa->addWidget(nuovo);
  root->addLayout(testa);

  auto* corpo = new QHBoxLayout;
  corpo->setSpacing(16);
  auto* sinistra = new QVBoxLayout;
  sinistra->setSpacing(8);
  elenco = new QListWidget;
  elenco->setMaximumWidth(300);
  sinistra->addWidget(elenco, 1);
  elimina = ui::button(QStringLiteral("Elimina"), QStringLiteral("Danger"));
  sinistra->addWidget(elimina);
  corpo->addLayout(sinistra);

  auto* destra = new QVBoxLayout;
  destra->setSpacing(12);
  auto* figure = new QHBoxLayout;
  figure->setSpacing(12);
  fig_do = new ui::StatCard(QStringLiteral("Do"));
  fig_ricevo = new ui::StatCard(QStringLiteral("Ricevo"));
  fig_verdetto = new ui::StatCard(QStringLiteral("Verdetto"), true);
  for (auto* f : {fig_do, fig_ricevo, fig_verdetto}) figure->addWidget(f, 1);
  destra->addLayout(figure);

  auto* riga_testa = new QHBoxLayout;
  riga_testa->setSpacing(10);
  controparte = new QLineEdit;
  controparte->setObjectName(QStringLiteral("Plain"));
  controparte->setPlaceholderText(QStringLiteral("Controparte"));
  riga_testa->addWidget(controparte, 1);
  riga_testa->addWidget(ui::label(QStringLiteral("Conguaglio"), QStringLiteral("Soft")));
  // Negative amounts are allowed because the balance has a direction: -20 is money given, 20 is
  // money received.
  conguaglio = ui::spin_euro(-99999, 99999);
  conguaglio->setToolTip(QStringLiteral("Conguaglio in denaro: positivo se lo ricevi, negativo se lo dai"));
  riga_testa->addWidget(conguaglio);
  destra->addLayout(riga_testa);

  auto* lati = new QHBoxLayout;
  lati->setSpacing(12);
  // Builds one side of the trade. The buttons and the table are passed as references to pointers,
  // so each call fills the page's own fields (carta_do, tab_do and so on), which the connections
  // below rely on.
  const auto lato = [&](const QString& titolo, QPushButton*& carta, QPushButton*& cestino, QTableWidget*& tab) {
    auto* card = new ui::Card({.padding = 12, .spacing = 8});
    auto* r = new QHBoxLayout;
    r->addWidget(ui::label(titolo, QStringLiteral("Subtitle")));
    r->addStretch();
    // The plus icon says "add": a "+" in the text beside it would read twice.
    carta = ui::button(QStringLiteral("Carta"), {}, {.icon = QStringLiteral("plus")});
    cestino = ui::button({}, QStringLiteral("Ghost"), {.icon = QStringLiteral("trash")});
    cestino->setFixedWidth(36);
    r->addWidget(carta);
    r->addWidget(cestino);
    card->body->addLayout(r);
    tab = tabella_lato();
    card->body->addWidget(tab, 1);
    lati->addWidget(card, 1);
  };
  lato(QStringLiteral("Do"), carta_do, cestino_do, tab_do);
  lato(QStringLiteral("Ricevo"), carta_ricevo, cestino_ricevo, tab_ricevo);
  destra->addLayout(lati, 1);

  destra->addWidget(ui::label(QStringLiteral("Doppio clic su «Valore» per modificarlo (carte gradate, offerte "
                                             "particolari). ") +
                                  QString::fromUtf8(core::scambi::CONSIGLI_GRADATE),
                              QStringLiteral("MutedSmall"), {.wrap = true}));
  auto* basso = new QHBoxLayout;
  basso->addStretch();
  concludi = ui::button(QStringLiteral("Concludi lo scambio"), QStringLiteral("Accent"),
                        {.icon = QStringLiteral("check"), .icon_color = QStringLiteral("#FFFFFF")});
  basso->addWidget(concludi);
  destra->addLayout(basso);
  corpo->addLayout(destra, 1);
  root->addLayout(corpo, 1);

  // The clicked signal carries a bool that the page has no use for, hence the unnamed parameter in
  // these lambdas.
  connect(nuovo, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](bool) { nuovo_scambio_(); }));
  connect(elimina, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](bool) { elimina_scambio_(); }));
  connect(elenco, &QListWidget::itemSelectionChanged, this, ui::protetto(this, AZIONE, [this] { selezione_(); }));
  // editingFinished comes on Enter or when the field loses focus, so the store is not written at
  // each keystroke. Both head fields share one slot, which saves them together.
  connect(controparte, &QLineEdit::editingFinished, this, ui::protetto(this, AZIONE, [this] { salva_testata_(); }));
  connect(conguaglio, &QDoubleSpinBox::editingFinished, this, ui::protetto(this, AZIONE, [this] { salva_testata_(); }));
  // The two sides differ only in the value passed to aggiungi_carta_, which goes unchanged into
  // the new line as its side.
  connect(carta_do, &QPushButton::clicked, this,
          ui::protetto(this, AZIONE, [this](bool) { aggiungi_carta_(QString::fromUtf8(core::scambi::LATO_DO)); }));
  connect(carta_ricevo, &QPushButton::clicked, this,
          ui::protetto(this, AZIONE, [this](bool) { aggiungi_carta_(QString::fromUtf8(core::scambi::LATO_RICEVO)); }));
  connect(cestino_do, &QPushButton::clicked, this,
          ui::protetto(this, AZIONE, [this](bool) { rimuovi_righe_(tab_do); }));
  connect(cestino_ricevo, &QPushButton::clicked, this,
          ui::protetto(this, AZIONE, [this](bool) { rimuovi_righe_(tab_ricevo); }));
  // itemChanged also fires for the cells that mostra_ itself inserts; valore_cambiato_ drops those
  // by looking at caricamento_.
  for (auto* t : {tab_do, tab_ricevo})
    connect(t, &QTableWidget::itemChanged, this,
            ui::protetto(this, AZIONE, [this](QTableWidgetItem* it) { valore_cambiato_(it); }));
  connect(concludi, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](bool) { concludi_scambio_(); }));
  colora_icone_();
  connect(&ctx, &AppContext::tema_cambiato, this, [this] { colora_icone_(); });
}

void ScambiScreen::colora_icone_() {
  // The plain buttons' icons take the theme's text colour: the kit's dark default vanishes on
  // the dark theme.
  const QString colore = ctx.theme().color(QStringLiteral("text"));
  // Each name must be the icon the button was given in build, since setIcon replaces it whole.
  for (auto [b, nome] :
       {std::pair{carta_do, "plus"}, {carta_ricevo, "plus"}, {cestino_do, "trash"}, {cestino_ricevo, "trash"}})
    b->setIcon(ui::icone::icon(QString::fromLatin1(nome), colore));
}

// A trade of the list: its id and its line.
struct ScambiScreen::Voce {
  // Kept beside the text so that the selection can be matched by id after the list is rebuilt,
  // when row numbers may have shifted.
  std::string id;
  QString testo;
};

// Asks lettura_ for the list. The first lambda works on the connection it is handed and touches no
// widget; the second puts the result on the page.
void ScambiScreen::refresh() {
  if (!built()) return;
  lettura_.chiedi(
      Chiave::di(ctx), true,
      [](core::Db& db, auto&) {
        // The text of each entry is made here, during the read, so filling the list widget needs
        // no further access to the store.
        std::vector<Voce> out;
        // Each trade is valued on its own to show its verdict in the list, so the cost of this
        // read grows with the number of trades and their lines.
        for (const auto& s : core::scambi::elenco(db))
          out.push_back({s.id, scambi::voce_elenco(s, core::scambi::valuta(db, s.id))});
        return out;
      },
      [this](std::vector<Voce>& voci) { mostra_elenco_(voci); });
}

void ScambiScreen::mostra_elenco_(const std::vector<Voce>& voci) {
  // A trade deleted elsewhere (the sync) is not shown any more.
  if (cur_ && std::none_of(voci.begin(), voci.end(), [&](const Voce& v) { return v.id == *cur_; })) cur_.reset();
  {
    // Without the blocker, clearing the list would emit itemSelectionChanged, and selezione_ would
    // reset cur_ before the same trade could be selected again below.
    const QSignalBlocker blocco(elenco);
    elenco->clear();
    for (const auto& v : voci) {
      auto* voce = new QListWidgetItem(v.testo);
      // The id travels with the entry: selezione_ reads it back from this role to set cur_.
      voce->setData(Qt::UserRole, QString::fromStdString(v.id));
      elenco->addItem(voce);
      if (cur_ && v.id == *cur_) elenco->setCurrentItem(voce);
    }
  }
  // With nothing selected the first trade is taken. The blocker is gone by now, so the change of
  // selection reaches selezione_, which sets cur_. An empty list leaves cur_ empty.
  if (!cur_ && elenco->count() > 0) elenco->setCurrentRow(0);
  // Needed even when the selection did not change: the trade's lines may have, and an empty list
  // has to clear the right-hand side.
  mostra_();
}

void ScambiScreen::scritto_() {
  // The list's lines follow at the next refresh.
  lettura_.dimentica();
}

// The list's selection is the source of cur_ here; elsewhere, as in nuovo_scambio_, cur_ is set
// first and the list follows it.
void ScambiScreen::selezione_() {
  const auto scelte = elenco->selectedItems();
  if (scelte.isEmpty())
    cur_.reset();
  else
    cur_ = scelte.first()->data(Qt::UserRole).toString().toStdString();
  mostra_();
}

// Redraws the selected trade from the store, so what is on screen is what was saved and not what
// was typed. It is called after the page's own writes as well as on a new selection.
void ScambiScreen::mostra_() {
  // Set before the first cell is touched and cleared on both ways out. While it is true,
  // valore_cambiato_ and salva_testata_ return without writing.
  caricamento_ = true;
  tab_do->setRowCount(0);
  tab_ricevo->setRowCount(0);
  // No selection and an id with no trade behind it end in the same empty view.
  const auto s = cur_ ? core::scambi::scambio(ctx.db(), *cur_) : std::nullopt;
  if (!s) {
    const auto f = scambi::figure_vuote();
    fig_do->set(f.do_, f.do_sotto);
    fig_ricevo->set(f.ricevo, f.ricevo_sotto);
    fig_verdetto->set(f.verdetto, f.verdetto_sotto);
    controparte->clear();
    conguaglio->setValue(0);
    concludi->setEnabled(false);
    caricamento_ = false;
    return;
  }
  controparte->setText(s->controparte ? QString::fromStdString(*s->controparte) : QString());
  conguaglio->setValue(s->conguaglio);
  // The state decides what can be edited, so the controls are set again at each redraw: a trade
  // just concluded comes back with its head fields and values locked.
  const auto ab = scambi::abilitati(s->stato);
  controparte->setEnabled(ab.testata);
  conguaglio->setEnabled(ab.testata);
  concludi->setEnabled(ab.concludi);
  for (auto* b : {carta_do, carta_ricevo, cestino_do, cestino_ricevo}) b->setEnabled(ab.righe);

  for (const auto& r : core::scambi::righe(ctx.db(), *cur_)) {
    // A line whose side is not LATO_DO goes to the received table.
    QTableWidget* t = r.lato == core::scambi::LATO_DO ? tab_do : tab_ricevo;
    const int i = t->rowCount();
    t->insertRow(i);
    // A line without a name shows the id of its object, so the row can still be told from the
    // others.
    auto* prima = ui::cella(r.nome ? QString::fromStdString(*r.nome) : QString::fromStdString(r.oggetto_id));
    // The line's id sits on the item of column 0. valore_cambiato_ and rimuovi_righe_ find the
    // line through it, so this column must have an item in each row.
    prima->setData(Qt::UserRole, QString::fromStdString(r.id));
    t->setItem(i, 0, prima);
    auto* det = ui::cella(scambi::dettagli(r));
    // The tooltip goes through tooltip_sicuro because Qt shows a tooltip that looks like HTML as
    // rich text, and these texts come from stored data.
    det->setToolTip(ui::tooltip_sicuro(det->text()));
    prima->setToolTip(ui::tooltip_sicuro(prima->text()));
    t->setItem(i, 1, det);
    t->setItem(i, 2, ui::cella(QString::number(r.quantita), ui::A_DESTRA));
    t->setItem(i, scambi::COL_VALORE, ui::cella(scambi::valore(r), ui::A_DESTRA, ab.valore));
    t->setItem(i, 4, ui::cella(scambi::fonte(r.prezzo_fonte)));
  }
  // The counts are table rows, not copies: one line with quantity 4 counts as 1.
  const auto f = scambi::figure(core::scambi::valuta(ctx.db(), *cur_), tab_do->rowCount(), tab_ricevo->rowCount());
  fig_do->set(f.do_, f.do_sotto);
  fig_ricevo->set(f.ricevo, f.ricevo_sotto);
  fig_verdetto->set(f.verdetto, f.verdetto_sotto);
  caricamento_ = false;
}

// Stores a unit price typed by hand. Changes made by mostra_, changes in other columns and changes
// with no trade selected are left out.
void ScambiScreen::valore_cambiato_(QTableWidgetItem* item) {
  if (caricamento_ || !item || item->column() != scambi::COL_VALORE || !cur_) return;
  // Text that does not read as an amount gives no value, and nothing is written.
  const auto v = ui::leggi_importo_cella(item->text());
  if (!v) return;
  QTableWidget* t = item->tableWidget();
  // The edited item is in the value column, so the line's id is fetched from column 0 of the same
  // row.
  const std::string riga = t->item(item->row(), 0)->data(Qt::UserRole).toString().toStdString();
  core::scambi::aggiorna_riga(ctx.db(), riga, {{"prezzo_unit", *v}});
  scritto_();
  // Redrawing deletes the item being committed: not inside its own signal.
  QTimer::singleShot(0, this, ui::protetto(this, AZIONE, [this] { mostra_(); }));
}

// Saves counterpart and balance together, whichever of the two was edited, then redraws because
// the balance weighs on the verdict.
void ScambiScreen::salva_testata_() {
  // A balance shown as not valid is not stored, nor is the last figure before it.
  if (caricamento_ || !cur_ || !conguaglio->hasAcceptableInput()) return;
  // A name made of spaces counts as none: t.controparte stays unset and no empty string is passed.
  const QString chi = controparte->text().trimmed();
  core::scambi::Testata t;
  if (!chi.isEmpty()) t.controparte = chi.toStdString();
  t.conguaglio = conguaglio->value();
  core::scambi::imposta(ctx.db(), *cur_, t);
  scritto_();
  mostra_();
}

// Returns false when the question is cancelled and true once a trade exists, which lets
// aggiungi_carta_ use it as a first step. An empty answer is not a cancel: the trade is created
// without a counterpart.
bool ScambiScreen::nuovo_scambio_() {
  const auto chi = ui::prompter().chiedi_testo(this, QStringLiteral("Nuovo scambio"), QStringLiteral("Con chi?"));
  if (!chi) return false;
  const QString t = chi->trimmed();
  // cur_ takes the new id before refresh, so that mostra_elenco_ selects this trade and not the
  // first of the list.
  cur_ = core::scambi::crea(ctx.db(), t.isEmpty() ? std::nullopt : std::optional<std::string>(t.toStdString()));
  scritto_();
  refresh();
  return true;
}

void ScambiScreen::aggiungi_carta_(const QString& lato) {
  // Adding a card with no trade selected starts a new one; if the user cancels that question,
  // nothing is added.
  if (!cur_ && !nuovo_scambio_()) return;
  dialogs::ScegliCartaDialog dlg(ctx, lato, this);
  // cur_ is checked again because exec runs an event loop: a refresh arriving while the dialog is
  // open can find the trade deleted and reset cur_.
  if (dlg.exec() != QDialog::Accepted || !dlg.scelta || !cur_) return;
  // A reference into the dialog, which lives on this function's stack until the line has been
  // written.
  const auto& s = *dlg.scelta;
  core::scambi::OpzioniRiga o;
  o.possesso_id = s.possesso_id;
  o.quantita = s.quantita;
  o.condizione = s.condizione;
  o.variante = s.variante;
  o.graded = s.graded;
  o.prezzo_unit = s.prezzo_unit;
  // The source recorded with the line is the one set for the application at this moment; the
  // dialog's choice carries only the price.
  o.fonte = ctx.fonte_prezzi().toStdString();
  core::scambi::aggiungi_riga(ctx.db(), *cur_, lato.toStdString(), s.oggetto_tipo, s.oggetto_id, o);
  scritto_();
  mostra_();
}

void ScambiScreen::rimuovi_righe_(QTableWidget* t) {
  // selectedItems gives one item per cell, so a selected row of five cells appears five times; the
  // set reduces it to one removal.
  std::set<int> righe;
  for (const auto* it : t->selectedItems()) righe.insert(it->row());
  // Only the store changes in this loop. The table keeps its rows until mostra_, so the row
  // numbers gathered above stay valid throughout.
  for (int r : righe) core::scambi::rimuovi_riga(ctx.db(), t->item(r, 0)->data(Qt::UserRole).toString().toStdString());
  if (!righe.empty()) scritto_();
  mostra_();
}

void ScambiScreen::elimina_scambio_() {
  if (!cur_) return;
  if (!ui::prompter().domanda(this, QStringLiteral("Elimina"), QStringLiteral("Eliminare questo scambio?"))) return;
  core::scambi::elimina(ctx.db(), *cur_);
  // Reset before refresh, so that mostra_elenco_ falls back to the first remaining trade.
  cur_.reset();
  scritto_();
  refresh();
}

void ScambiScreen::concludi_scambio_() {
  if (!cur_) return;
  // The valuation is taken before asking, so the question states the verdict and the difference
  // being accepted.
  const auto v = core::scambi::valuta(ctx.db(), *cur_);
  if (!ui::prompter().domanda(this, QStringLiteral("Concludi"), scambi::domanda_concludi(v))) return;
  // The collection the trade acts on is the default one, looked up only after the user has
  // confirmed.
  core::scambi::concludi(ctx.db(), *cur_, core::collezione::collezione_default(ctx.db()).id);
  // Every page is told; this one redraws even when another one is in view.
  emit ctx.collezione_cambiata();
  refresh();
}

static const Registra<ScambiScreen> registrato{45};

}  // namespace desktop::screens
