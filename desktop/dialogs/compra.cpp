/*
 * Lets the user pick a CardTrader offer for a card or product, put it in the cart, and review,
 * trim or pay that cart. Both dialogs share one pattern: a click builds a job from copied values,
 * the job makes its own client and calls the service, and its success or failure signal clears
 * lavoro_ and updates the widgets. The methods that start a job first ask occupato(), so a dialog
 * runs one at a time. Results landing after the dialog has closed are dropped, except that a
 * purchase still announces the changed collection.
 */
#include "desktop/dialogs/compra.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/numeri.h"
#include "desktop/app_context.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

using namespace compra;
using ui::button;
using ui::label;
using ui::Lavoro;
using ui::prompter;

const QString TITOLO_CT = QStringLiteral("CardTrader");
using ui::A_DESTRA;
using ui::cella;

// elastica is the index of the column that takes the spare width; the others fit their content.
// The table has no parent until the caller adds it to a layout.
QTableWidget* tabella_nuova(const QStringList& colonne, int elastica) {
  auto* t = new QTableWidget(0, int(colonne.size()));
  t->setHorizontalHeaderLabels(colonne);
  t->verticalHeader()->setVisible(false);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setAlternatingRowColors(true);
  t->setWordWrap(false);
  for (int c = 0; c < colonne.size(); ++c)
    t->horizontalHeader()->setSectionResizeMode(c,
                                                c == elastica ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  return t;
}

// The selected rows, top first.
std::vector<int> righe_scelte(QTableWidget* t) {
  std::vector<int> r;
  for (const QModelIndex& i : t->selectionModel()->selectedRows()) r.push_back(i.row());
  // selectedRows() promises no order, and the callers act on front(), so sorting makes that the
  // topmost row when several are selected.
  std::sort(r.begin(), r.end());
  return r;
}

void margini_dialogo(QVBoxLayout* v) {
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
}

// A kind other than "carta" is looked up as a product. An object the catalogue lacks, or one with
// an empty name, is shown by its id.
QString nome_oggetto(core::Db& db, const QString& tipo, const QString& oid) {
  const std::string id = oid.toStdString();
  std::optional<std::string> nome;
  if (tipo == QLatin1String("carta")) {
    if (auto c = core::catalogo::carta(db, id)) nome = c->nome;
  } else if (auto p = core::catalogo::prodotto(db, id)) {
    nome = p->nome;
  }
  return nome && !nome->empty() ? QString::fromStdString(*nome) : oid;
}

}  // namespace

// ---- OfferteDialog ----------------------------------------------------------------------------

OfferteDialog::OfferteDialog(AppContext& ctx, const QString& tipo, const QString& oid, QWidget* parent,
                             OpzioniClient client)
    : QDialog(parent), ctx_(ctx), tipo_(tipo), oid_(oid), client_(std::move(client)) {
  setWindowTitle(QStringLiteral("Compra su CardTrader"));
  setObjectName(QStringLiteral("Root"));
  setMinimumSize(900, 600);
  auto* v = new QVBoxLayout(this);
  margini_dialogo(v);

  const auto esterni = core::catalogo::id_esterni(ctx_.db(), tipo.toStdString(), oid.toStdString());
  // blueprint_ stays empty when the object has no cardtrader id; the constructor then shows a
  // message in place of a search, and carica() refuses to run.
  if (auto it = esterni.find("cardtrader"); it != esterni.end()) blueprint_ = core::numeri::leggi_intero(it->second);

  v->addWidget(label(QStringLiteral("Offerte su CardTrader"), QStringLiteral("Muted")));
  v->addWidget(new ui::ElidedLabel(nome_oggetto(ctx_.db(), tipo, oid), QStringLiteral("Title")));
  stato = label(QStringLiteral("Cerco le offerte…"), QStringLiteral("Muted"), {.wrap = true});
  v->addWidget(stato);

  tabella =
      tabella_nuova({QStringLiteral("Prezzo"), QStringLiteral("Cond."), QStringLiteral("Lingua"), QStringLiteral("Qtà"),
                     QStringLiteral("Venditore"), QStringLiteral("Paese"), QStringLiteral("Zero")},
                    4);
  v->addWidget(tabella, 1);

  auto* riga = new QHBoxLayout;
  riga->setSpacing(12);
  riga->addWidget(label(QStringLiteral("Quantità"), QStringLiteral("Soft")));
  quantita = ui::spin_intero(1, 99);
  riga->addWidget(quantita);
  zero = new QCheckBox(QStringLiteral("via CardTrader Zero (spedizione unica dal magazzino CT)"));
  zero->setEnabled(false);
  riga->addWidget(zero);
  riga->addStretch(1);
  v->addLayout(riga);
  v->addWidget(label(QStringLiteral("CardTrader Zero: più venditori, un solo pacco e una sola spedizione; disponibile "
                                    "solo per i venditori con il bollino."),
                     QStringLiteral("MutedSmall"), {.wrap = true}));

  auto* fondo = new QHBoxLayout;
  fondo->addStretch(1);
  vedi_carrello = button(QStringLiteral("Vedi carrello"), QStringLiteral("Ghost"),
                         {.icon = QStringLiteral("sealed"), .icon_color = ctx_.theme().color(QStringLiteral("text"))});
  chiudi = button(QStringLiteral("Chiudi"), QStringLiteral("Ghost"));
  metti = button(QStringLiteral("Metti nel carrello"), QStringLiteral("Primary"),
                 {.icon = QStringLiteral("plus"), .icon_color = QStringLiteral("#FFFFFF")});
  metti->setDefault(true);
  fondo->addWidget(vedi_carrello);
  fondo->addWidget(chiudi);
  fondo->addWidget(metti);
  v->addLayout(fondo);
  // The add button needs a selected row and no running job. lancia() and selezione_cambiata() call
  // aggiorna() because either condition can change there.
  metti_valido_ = new ui::CampiValidi(metti, this, [this] { return !righe_scelte(tabella).empty() && !occupato(); });

  connect(tabella, &QTableWidget::itemSelectionChanged, this, [this] { selezione_cambiata(); });
  connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
  connect(vedi_carrello, &QPushButton::clicked, this,
          ui::protetto(this, TITOLO_CT, [this](auto&&...) { apri_carrello(); }));
  connect(metti, &QPushButton::clicked, this,
          ui::protetto(this, TITOLO_CT, [this](auto&&...) { metti_nel_carrello(); }));

  // Loading starts after the widgets are built because lancia() and the reply use the table, stato
  // and metti_valido_.
  if (!blueprint_)
    stato->setText(QStringLiteral("Questo articolo non è collegato a CardTrader (usa «Abbina» nel dettaglio)."));
  else
    carica();
  ui::adatta_allo_schermo(this);
}

// QDialog ends both accept() and reject() here, so one override catches them. The flag is raised
// before the base call so that a reply arriving afterwards leaves the widgets alone and opens no
// prompt.
void OfferteDialog::done(int r) {
  chiuso_ = true;
  QDialog::done(r);
}

// The job is recorded before the button is refreshed, so that occupato() already counts it and the
// button goes off before the work starts.
void OfferteDialog::lancia(Lavoro* job) {
  lavoro_ = job;
  metti_valido_->aggiorna();
  job->lancia();
}

void OfferteDialog::carica() {
  if (occupato() || !blueprint_) return;
  stato->setText(QStringLiteral("Cerco le offerte…"));
  // The job captures copies and no pointer to the dialog, so its work does not depend on the
  // dialog still being there.
  auto* job = new Lavoro([token = ctx_.cardtrader_token().toStdString(), opz = client_, bid = *blueprint_](Lavoro&) {
    auto c = nuovo_client(token, opz);
    return QVariant::fromValue(Risposta{c.offerte(bid)});
  });
  connect(job, &Lavoro::riuscito, this, [this](const QVariant& r) {
    lavoro_ = nullptr;
    if (chiuso_) return;
    mostra(compra::offerte(r.value<Risposta>().dati));
  });
  connect(job, &Lavoro::fallito, this, [this](const QString& e) {
    lavoro_ = nullptr;
    if (chiuso_) return;
    stato->setText(QStringLiteral("Errore: ") + e);
    selezione_cambiata();
  });
  lancia(job);
}

void OfferteDialog::mostra(const std::vector<Offerta>& lista) {
  // offerte_ is replaced before the table is touched, because clearing the selection can fire
  // selezione_cambiata(), which reads it. Row i of the table stands for offerte_[i], so the rows
  // must not be sorted on their own.
  offerte_ = lista;
  tabella->clearSelection();
  tabella->setRowCount(int(lista.size()));
  for (int i = 0; i < int(lista.size()); ++i) {
    const auto& o = lista[size_t(i)];
    tabella->setItem(i, 0, cella(ui::fmt_eur(o.prezzo), A_DESTRA));
    tabella->setItem(i, 1, cella(o.condizione));
    tabella->setItem(i, 2, cella(o.lingua));
    tabella->setItem(i, 3, cella(QString::number(o.quantita), A_DESTRA));
    tabella->setItem(i, 4, cella(o.venditore));
    tabella->setItem(i, 5, cella(o.paese));
    tabella->setItem(i, 6, cella(o.zero ? QStringLiteral("✓") : QString(), Qt::AlignCenter));
  }
  stato->setText(lista.empty()
                     ? QStringLiteral("Nessuna offerta al momento.")
                     : QStringLiteral("%1 offerte (le più economiche). Prezzi del venditore, spedizione esclusa.")
                           .arg(lista.size()));
  // Called by hand because no signal comes if nothing was selected, and the button's state still
  // has to be refreshed after the job.
  selezione_cambiata();
}

void OfferteDialog::selezione_cambiata() {
  const auto righe = righe_scelte(tabella);
  // The button is refreshed before the early return, so losing the selection turns it off.
  metti_valido_->aggiorna();
  if (righe.empty() || size_t(righe.front()) >= offerte_.size()) return;
  const auto& o = offerte_[size_t(righe.front())];
  zero->setEnabled(o.zero);
  zero->setChecked(o.zero);
  // The stock is kept between 1 and 1000000, so it fits an int and allows at least one piece: 0
  // gives 1, 3 gives 3. Lowering the maximum also lowers a larger quantity already entered, so 5
  // becomes 3.
  quantita->setMaximum(int(std::clamp<long long>(o.quantita, 1, 1000000)));
}

void OfferteDialog::metti_nel_carrello() {
  if (occupato()) return;
  const auto righe = righe_scelte(tabella);
  if (righe.empty() || size_t(righe.front()) >= offerte_.size()) return;
  // The address is checked before a job starts, since the cart call sends it along with the item.
  const auto campi = ctx_.indirizzo();
  if (!indirizzo_completo(campi)) {
    prompter().informa(this, QStringLiteral("Indirizzo"),
                       QStringLiteral("Prima inserisci il tuo indirizzo in Impostazioni → CardTrader."));
    return;
  }
  const auto& o = offerte_[size_t(righe.front())];
  if (!o.id) {
    stato->setText(QStringLiteral("Errore: l'offerta non ha un id prodotto."));
    return;
  }
  stato->setText(QStringLiteral("Aggiungo al carrello…"));
  // Quantity, shipping choice and address are read at the click, so changes made while the job
  // runs do not alter the request.
  auto* job = new Lavoro([token = ctx_.cardtrader_token().toStdString(), opz = client_, id = *o.id,
                          q = quantita->value(), via_zero = zero->isChecked(), a = indirizzo(campi)](Lavoro&) {
    auto c = nuovo_client(token, opz);
    return QVariant::fromValue(Risposta{c.carrello_aggiungi(id, q, via_zero, a)});
  });
  connect(job, &Lavoro::riuscito, this, [this](const QVariant&) {
    lavoro_ = nullptr;
    if (chiuso_) return;
    selezione_cambiata();
    stato->setText(QStringLiteral("Aggiunto al carrello."));
    // This runs from a job's signal, outside the wrapper used for the button slots, so opening the
    // cart gets a guard of its own.
    if (prompter().domanda(this, QStringLiteral("Carrello"),
                           QStringLiteral("Articolo nel carrello. Vuoi vedere il carrello e concludere l'ordine?")))
      ui::guardia(this, TITOLO_CT, [this] { apri_carrello(); });
  });
  connect(job, &Lavoro::fallito, this, [this](const QString& e) {
    lavoro_ = nullptr;
    if (chiuso_) return;
    selezione_cambiata();
    stato->setText(QStringLiteral("Errore: ") + e);
    prompter().avvisa(this, TITOLO_CT, e);
  });
  lancia(job);
}

void OfferteDialog::apri_carrello() {
  CarrelloDialog d(ctx_, this, client_);
  d.exec();
}

// ---- CarrelloDialog ---------------------------------------------------------------------------

CarrelloDialog::CarrelloDialog(AppContext& ctx, QWidget* parent, OpzioniClient client)
    : QDialog(parent), ctx_(ctx), client_(std::move(client)) {
  setWindowTitle(QStringLiteral("Carrello CardTrader"));
  setObjectName(QStringLiteral("Root"));
  setMinimumSize(860, 560);
  auto* v = new QVBoxLayout(this);
  margini_dialogo(v);
  v->addWidget(label(QStringLiteral("Carrello CardTrader"), QStringLiteral("Title")));
  stato = label(QStringLiteral("Carico il carrello…"), QStringLiteral("Muted"), {.wrap = true});
  v->addWidget(stato);
  tabella = tabella_nuova(
      {QStringLiteral("Articolo"), QStringLiteral("Venditore"), QStringLiteral("Qtà"), QStringLiteral("Prezzo"), {}},
      0);
  v->addWidget(tabella, 1);

  auto* scheda = new ui::Card({.padding = 14, .spacing = 4});
  riepilogo = label({}, QStringLiteral("Soft"), {.wrap = true});
  scheda->body->addWidget(riepilogo);
  v->addWidget(scheda);

  auto* fondo = new QHBoxLayout;
  togli = button(QStringLiteral("Togli selezionato"), QStringLiteral("Ghost"),
                 {.icon = QStringLiteral("minus"), .icon_color = ctx_.theme().color(QStringLiteral("text"))});
  chiudi = button(QStringLiteral("Chiudi"), QStringLiteral("Ghost"));
  paga = button(QStringLiteral("Conferma e paga"), QStringLiteral("Primary"));
  paga->setEnabled(false);
  paga->setDefault(true);
  fondo->addWidget(togli);
  fondo->addStretch(1);
  fondo->addWidget(chiudi);
  fondo->addWidget(paga);
  v->addLayout(fondo);

  connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
  connect(togli, &QPushButton::clicked, this,
          ui::protetto(this, TITOLO_CT, [this](auto&&...) { togli_selezionato(); }));
  connect(paga, &QPushButton::clicked, this, ui::protetto(this, TITOLO_CT, [this](auto&&...) { conferma_e_paga(); }));
  carica();
  ui::adatta_allo_schermo(this);
}

// Closing raises the flag and does not itself stop the job: a purchase under way has its messages
// skipped, but the context is still told if the collection changed.
void CarrelloDialog::done(int r) {
  chiuso_ = true;
  QDialog::done(r);
}

void CarrelloDialog::lancia(Lavoro* job) {
  lavoro_ = job;
  job->lancia();
}

void CarrelloDialog::carica() {
  if (occupato()) return;
  stato->setText(QStringLiteral("Carico il carrello…"));
  auto* job = new Lavoro([token = ctx_.cardtrader_token().toStdString(), opz = client_](Lavoro&) {
    auto c = nuovo_client(token, opz);
    return QVariant::fromValue(Risposta{c.carrello()});
  });
  connect(job, &Lavoro::riuscito, this, [this](const QVariant& r) {
    lavoro_ = nullptr;
    if (!chiuso_) mostra(r.value<Risposta>().dati);
  });
  connect(job, &Lavoro::fallito, this, [this](const QString& e) {
    lavoro_ = nullptr;
    if (!chiuso_) fallito(e);
  });
  lancia(job);
}

void CarrelloDialog::mostra(const json& dati) {
  // The raw reply is kept beside the parsed cart because fallito() looks into it to set the pay
  // button.
  dati_ = dati;
  carrello_ = compra::carrello(dati);
  tabella->clearSelection();
  tabella->setRowCount(int(carrello_.righe.size()));
  for (int i = 0; i < int(carrello_.righe.size()); ++i) {
    const auto& r = carrello_.righe[size_t(i)];
    QTableWidgetItem* celle[] = {cella(r.articolo), cella(r.venditore), cella(QString::number(r.quantita), A_DESTRA),
                                 cella(ui::fmt_eur(r.prezzo), A_DESTRA), cella({})};
    for (int c = 0; c < 5; ++c) {
      // togli_selezionato() reads the id back from the first cell of the selected row. A line
      // without one leaves the data invalid, and the removal then does nothing.
      if (r.product_id) celle[c]->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(*r.product_id));
      tabella->setItem(i, c, celle[c]);
    }
  }
  riepilogo->setText(compra::riepilogo(carrello_));
  // nota_ is a message for one redraw: it takes the place of the normal cart status and is then
  // cleared, so the next load shows the status again.
  stato->setText(nota_.isEmpty() ? compra::stato(carrello_) : nota_);
  nota_.clear();
  paga->setEnabled(!carrello_.righe.empty());
}

void CarrelloDialog::fallito(const QString& errore) {
  nota_.clear();
  stato->setText(QStringLiteral("Errore: ") + errore);
  // The table still shows the last cart read, so the pay button is set from that reply: on if its
  // subcarts field is a non-empty array, off otherwise.
  const auto& sotto = core::importers::cardtrader::campo(dati_, "subcarts");
  paga->setEnabled(sotto.is_array() && !sotto.empty());
  prompter().avvisa(this, TITOLO_CT, errore);
}

void CarrelloDialog::togli_selezionato() {
  if (occupato()) return;
  const auto righe = righe_scelte(tabella);
  if (righe.empty()) return;
  const QVariant pid = tabella->item(righe.front(), 0)->data(Qt::UserRole);
  if (!pid.isValid()) return;
  // The whole line is removed: its quantity is read back from the column where mostra() wrote it
  // as plain digits. Text that is no number reads as 0 and is raised to 1 below.
  const long long q = tabella->item(righe.front(), 2)->text().toLongLong();
  auto* job = new Lavoro([token = ctx_.cardtrader_token().toStdString(), opz = client_, id = pid.toLongLong(),
                          q = std::max(1LL, q)](Lavoro&) {
    auto c = nuovo_client(token, opz);
    return QVariant::fromValue(Risposta{c.carrello_rimuovi(id, q)});
  });
  connect(job, &Lavoro::riuscito, this, [this](const QVariant&) {
    // lavoro_ must be empty before carica(), which returns at once while a job is running.
    lavoro_ = nullptr;
    if (!chiuso_) carica();
  });
  connect(job, &Lavoro::fallito, this, [this](const QString& e) {
    lavoro_ = nullptr;
    if (!chiuso_) fallito(e);
  });
  lancia(job);
}

void CarrelloDialog::conferma_e_paga() {
  if (occupato() || carrello_.righe.empty()) return;
  const QString domanda =
      QStringLiteral(
          "Stai per acquistare su CardTrader per circa %1.\n\nL'importo viene addebitato sul metodo di "
          "pagamento o sul credito del tuo account CardTrader. L'operazione non si può annullare da qui. "
          "Confermi?")
          .arg(ui::fmt_eur(carrello_.totale));
  if (!prompter().domanda(this, QStringLiteral("Conferma acquisto"), domanda)) return;
  // The default collection is looked up here on the context's database; the job itself works
  // through l.db().
  const std::string collezione = core::collezione::collezione_default(ctx_.db()).id;
  paga->setEnabled(false);
  stato->setText(QStringLiteral("Acquisto in corso…"));
  // firma(carrello_) is taken from the cart the user has just confirmed, and the cambiato outcome
  // handled below is for a cart that no longer is that one.
  auto* job = new Lavoro(
      [token = ctx_.cardtrader_token().toStdString(), opz = client_, f = firma(carrello_), collezione](Lavoro& l) {
        auto c = nuovo_client(token, opz);
        return QVariant::fromValue(acquista(c, f, l.db(), collezione));
      },
      {.db_path = ctx_.db_path()});
  // The store changed once the purchase went through, whether or not this dialog is still open.
  AppContext* ctx = &ctx_;
  // The receiver is the context and the lambda holds no dialog pointer, so this connection
  // outlives the dialog. It is made before the dialog's own because Qt calls slots in connection
  // order: listeners hear of the change before a prompt holds things up. The cambiato and ignoto
  // outcomes announce nothing.
  connect(job, &Lavoro::riuscito, ctx, [ctx](const QVariant& r) {
    const auto tipo = r.value<EsitoAcquisto>().tipo;
    if (tipo == EsitoAcquisto::Tipo::fatto || tipo == EsitoAcquisto::Tipo::non_registrato)
      emit ctx->collezione_cambiata();
  });
  connect(job, &Lavoro::riuscito, this, [this](const QVariant& r) {
    lavoro_ = nullptr;
    if (!chiuso_) acquisto_riuscito(r.value<EsitoAcquisto>());
  });
  connect(job, &Lavoro::fallito, this, [this](const QString& e) {
    lavoro_ = nullptr;
    if (!chiuso_) fallito(e);
  });
  lancia(job);
}

void CarrelloDialog::acquisto_riuscito(const EsitoAcquisto& esito) {
  switch (esito.tipo) {
    case EsitoAcquisto::Tipo::fatto:
      // Both prompts carry the same text; import errors just turn it into a warning. The purchase
      // is done either way, so the dialog accepts.
      if (esito.importazione.errori.empty())
        prompter().informa(this, QStringLiteral("Acquisto"), testo_acquisto(esito.importazione));
      else
        prompter().avvisa(this, QStringLiteral("Acquisto"), testo_acquisto(esito.importazione));
      accept();
      return;
    case EsitoAcquisto::Tipo::non_registrato:
      prompter().avvisa(this, QStringLiteral("Acquisto"), testo_non_registrato(esito.errore));
      carica();
      return;
    case EsitoAcquisto::Tipo::cambiato:
      // The outcome brings the new cart, so no reload is needed. mostra() writes stato itself,
      // hence the notice is set after it. With rows in the cart the pay button is on again, and
      // another click asks for confirmation with the new total.
      mostra(esito.carrello);
      stato->setText(CARRELLO_CAMBIATO);
      prompter().avvisa(this, TITOLO_CT, CARRELLO_CAMBIATO);
      return;
    case EsitoAcquisto::Tipo::ignoto:
      stato->setText(ESITO_IGNOTO);
      prompter().avvisa(this, TITOLO_CT, ESITO_IGNOTO);
      // carica() overwrites stato with its loading text, so the notice is handed to nota_ for
      // mostra() to put back when the cart arrives.
      nota_ = ESITO_IGNOTO;
      carica();
      return;
  }
}

}  // namespace desktop::dialogs
