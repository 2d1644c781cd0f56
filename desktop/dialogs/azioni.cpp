/*
 * Shows one owned copy with the actions that can be taken on it, and holds the edit and sale
 * dialogs opened from there. A button calls a method of AzioniDialog, which changes the database
 * through core and then ends in fine_: it announces the change and closes the panel, because the
 * row loaded at opening is out of date from then on. Actions that end a listing's reason to exist
 * pass through dopo_ritiro first, which may withdraw the listing on a worker and run the action
 * later. The two dialogs save for themselves, and the panel calls fine_ when they are accepted.
 */
#include "desktop/dialogs/azioni.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/bilancio.h"
#include "core/catalogo.h"
#include "core/errore.h"
#include "core/prezzi.h"
#include "core/sql.h"
#include "core/vendita.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace col = core::collezione;

namespace {

using desktop::ui::da_std;

const QString DOMANDA_ANNUNCIO = QStringLiteral("Questa copia ha un annuncio su CardTrader. Ritirarlo ora?");

// Takes any table of code and text pairs. A code that the table lacks is shown as it is, so an
// unexpected value stays visible.
QString etichetta(const auto& tabella, const std::string& codice) {
  for (const auto& [c, t] : tabella)
    if (c == codice) return da_std(t);
  return da_std(codice);
}

// The copy row's fields that v_collezione does not carry, as they are now.
struct Stato {
  // False when there is no such row or it carries a deletion date; the other fields then keep
  // their defaults, with a quantity of 0.
  bool esiste = false;
  long long quantita = 0;
  std::optional<long long> ct_product_id;
  std::optional<std::string> valore_fonte;
  std::optional<double> valore_personale;
};

Stato stato_copia(core::Db& db, const QString& id) {
  SQLite::Statement st(db,
                       "SELECT quantita, ct_product_id, valore_fonte, valore_personale FROM possessi "
                       "WHERE id = ? AND deleted_at IS NULL");
  st.bind(1, id.toStdString());
  Stato s;
  if (!st.executeStep()) return s;
  s.esiste = true;
  s.quantita = core::sql::intero_o(st.getColumn(0)).value_or(0);
  s.ct_product_id = core::sql::intero_o(st.getColumn(1));
  s.valore_fonte = core::sql::testo_o(st.getColumn(2));
  s.valore_personale = core::sql::reale_o(st.getColumn(3));
  return s;
}

// Asks about the copy's CardTrader listing when it has one, then runs `azione`: at once after
// No (or without a listing), after withdrawing the listing on a worker after Sì, never after
// Annulla or a failed withdrawal. `occupato` hears when a withdrawal starts and ends.
void dopo_ritiro(QWidget* w, AppContext& ctx, const QString& titolo, const QString& id,
                 const std::function<void(bool)>& occupato, const std::function<void()>& azione) {
  if (!stato_copia(ctx.db(), id).ct_product_id) {
    azione();
    return;
  }
  // Three answers: no value for Annulla, false for No, true for Sì.
  const auto risposta = ui::prompter().domanda_annullabile(w, titolo, DOMANDA_ANNUNCIO);
  if (!risposta) return;
  if (!*risposta) {
    azione();
    return;
  }
  // The token is read here, on the interface thread; the worker only carries it.
  const std::string token = ctx.cardtrader_token().toStdString();
  // The worker gets copies of what it needs and uses l.db(), not the connection of the interface
  // thread.
  auto* job = new ui::Lavoro(
      [token, pid = id.toStdString(), opz = AzioniDialog::opzioni_client](ui::Lavoro& l) {
        core::importers::cardtrader::CardTraderClient client(token, opz);
        const auto esito = core::vendita::ritira(l.db(), client, {pid});
        // A single copy was passed, so the first error is enough to tell. Throwing it keeps the
        // success handler, and with it the action, from running.
        if (!esito.errori.empty()) throw core::Errore(esito.errori.front());
        return QVariant();
      },
      {.db_path = ctx.db_path()});
  // The window is the context of both connections, so an answer that comes after it is destroyed
  // runs nothing.
  QObject::connect(job, &ui::Lavoro::riuscito, w, [w, titolo, occupato, azione](const QVariant&) {
    // The busy state ends before the action runs, because the action may close the window.
    occupato(false);
    // This runs from the job's signal, outside the protection that wrapped the original click, so
    // the action needs a guard of its own.
    ui::guardia(w, titolo, azione);
  });
  QObject::connect(job, &ui::Lavoro::fallito, w, [w, titolo, occupato](const QString& errore) {
    occupato(false);
    ui::prompter().avvisa(w, titolo, QStringLiteral("Annuncio non ritirato: ") + errore);
  });
  // Set before the launch, so the controls are already off while the job works.
  occupato(true);
  job->lancia();
}

// The range is set before the value, and the spin box clamps to it: 120000 with a maximum of 99999
// shows 99999.
QDoubleSpinBox* importo(double massimo, double valore) {
  auto* s = ui::spin_euro(0, massimo);
  s->setValue(valore);
  return s;
}

QLabel* didascalia(const QString& t) { return ui::label(t, QStringLiteral("Soft")); }

// Wires only Annulla. The confirming button is handed back through `ok`, and the caller must
// connect it; as the default button it also answers to Return.
QHBoxLayout* piede(QDialog* d, const QString& testo_ok, QPushButton** ok) {
  auto* h = new QHBoxLayout;
  h->addStretch();
  auto* annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  QObject::connect(annulla, &QPushButton::clicked, d, &QDialog::reject);
  *ok = ui::button(testo_ok, QStringLiteral("Primary"));
  (*ok)->setDefault(true);
  h->addWidget(annulla);
  h->addWidget(*ok);
  return h;
}

QVBoxLayout* corpo(QDialog* d, const QString& sottotitolo) {
  auto* v = new QVBoxLayout(d);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
  // The copy's name, however long, leaves the window its width.
  v->addWidget(new ui::ElidedLabel(sottotitolo, QStringLiteral("Subtitle")));
  return v;
}

// Column 0 holds the captions and is at least this wide, 0 meaning no minimum; the fields in
// column 1 take the rest.
QGridLayout* griglia(int larghezza_didascalie) {
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(12);
  g->setVerticalSpacing(8);
  g->setColumnMinimumWidth(0, larghezza_didascalie);
  g->setColumnStretch(1, 1);
  return g;
}

}  // namespace

// --- the panel ---

AzioniDialog::AzioniDialog(AppContext& ctx, const QString& possesso_id, QWidget* parent)
    : QDialog(parent), ctx_(ctx), id_(possesso_id) {
  setObjectName(QStringLiteral("Root"));
  setMinimumWidth(820);
  riga_ = col::riga(ctx_.db(), id_.toStdString());
  // With no row for this id nothing is built and the widgets do not exist; exec() then refuses to
  // open.
  if (!riga_) return;
  setWindowTitle(da_std(riga_->nome));
  build_();
  // A closed panel may live on for a while, and an image that arrives then should not reach it.
  // The destructor disconnects as well, for a panel that was never closed; doing it twice does no
  // harm.
  connect(this, &QDialog::finished, this, [this] { disconnect_(); });
  ui::adatta_allo_schermo(this);
}

AzioniDialog::~AzioniDialog() { disconnect_(); }

int AzioniDialog::exec() { return riga_ ? QDialog::exec() : QDialog::Rejected; }

// When `esegui` is set it takes the place of the modal run, and its answer counts as accepted or
// not.
bool AzioniDialog::esegui_(QDialog& d) { return esegui ? esegui(d) : d.exec() == QDialog::Accepted; }

void AzioniDialog::build_() {
  auto& db = ctx_.db();
  const auto& r = *riga_;
  const bool carta = r.oggetto_tipo == "carta";
  const std::string fonte = ctx_.fonte_prezzi().toStdString();
  const Stato st = stato_copia(db, id_);
  // Kept as a member because vendita proposes it as the asking price.
  valore_ = core::prezzi::valore_possesso(db, col::come_riga(r), fonte);

  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(26, 24, 26, 20);
  h->setSpacing(22);
  immagine = new ui::CardArt({.width = 200, .radius = 12, .ratio = carta ? ui::RAPPORTO_CARTA : 1.0});
  h->addWidget(immagine, 0, Qt::AlignTop);
  QStringList candidati;
  for (const auto& u : core::catalogo::immagini(db, r.oggetto_tipo, r.oggetto_id)) candidati << da_std(u);
  if (!candidati.isEmpty()) {
    // `ready` is emitted for other images too, so the key made from this list of candidates tells
    // which one belongs here. The connection is needed only when the cache has no image yet.
    chiave_ = ui::ImageCache::key_of(candidati);
    if (auto px = ctx_.immagini()->get(candidati))
      immagine->set_pixmap(*px);
    else
      conn_img_ = connect(ctx_.immagini(), &ui::ImageCache::ready, this,
                          [this](const QString& k, const QPixmap& p) { on_img_(k, p); });
  }

  auto* v = new QVBoxLayout;
  v->setSpacing(12);
  h->addLayout(v, 1);

  QStringList parti;
  parti << da_std(r.espansione);
  // Number and set total, such as "12/102", or "12/?" when the total is not known.
  if (r.numero) parti << da_std(*r.numero) + "/" + (r.tot_carte ? QString::number(*r.tot_carte) : QStringLiteral("?"));
  parti << da_std(r.condizione);
  if (r.variante && *r.variante != "normal") parti << etichetta(col::VARIANTI_LABEL, *r.variante);
  parti << da_std(r.lingua) << da_std(r.graded);
  // Missing details were added as empty texts. Without this, "Base", "" and "NM" would be joined
  // with two separators in a row instead of "Base · NM".
  parti.removeAll(QString());
  sopra = ui::label(parti.join(QStringLiteral(" · ")), QStringLiteral("Muted"));
  titolo = ui::label(da_std(r.nome), QStringLiteral("Title"), {.wrap = true});
  v->addWidget(sopra);
  v->addWidget(titolo);

  auto* schede = new QHBoxLayout;
  schede->setSpacing(12);
  const std::pair<QString, QString> voci[] = {
      {QStringLiteral("Copie"), QString::number(r.quantita)},
      {QStringLiteral("Valore cad."), ui::fmt_eur(valore_)},
      {QStringLiteral("Pagato cad."), ui::fmt_eur(r.prezzo_pagato)},
      {QStringLiteral("Origine"), r.origine ? etichetta(col::ORIGINI_LABEL, *r.origine) : ui::TRATTINO},
  };
  for (const auto& [didas, valore] : voci) {
    auto* c = new ui::Card({.padding = 12, .spacing = 2});
    c->body->addWidget(ui::label(didas, QStringLiteral("StatLabel")));
    auto* l = ui::label(valore, QStringLiteral("Subtitle"));
    // The value labels are kept in the order of `voci`: copies, value, price paid, origin.
    valori.push_back(l);
    c->body->addWidget(l);
    schede->addWidget(c, 1);
  }
  v->addLayout(schede);

  if (r.graded) {
    const auto vg = core::prezzi::valore_gradata(db, r.oggetto_tipo, r.oggetto_id, *r.graded,
                                                 {.variante = r.variante.value_or("normal"),
                                                  .valore_fonte = st.valore_fonte,
                                                  .valore_personale = st.valore_personale,
                                                  .fonte = fonte});
    gradata = ui::label(
        QStringLiteral("Valore della gradata: %1. Puoi cambiarlo da «Modifica…».").arg(da_std(vg.spiegazione)),
        QStringLiteral("MutedSmall"), {.wrap = true});
    v->addWidget(gradata);
  }

  // Text, icon and method of a button in one place: the loop below needs no case for each action.
  struct Voce {
    QString testo;
    const char* icona;
    void (AzioniDialog::*fn)();
  };
  std::vector<Voce> azioni = {
      {QStringLiteral("Dettaglio e prezzi"), "card", &AzioniDialog::dettaglio},
      {QStringLiteral("Aggiungi una copia"), "plus", &AzioniDialog::aggiungi_copia},
      {QStringLiteral("Togli una copia"), "minus", &AzioniDialog::togli_copia},
      {QStringLiteral("Modifica…"), "edit", &AzioniDialog::modifica},
  };
  // The order of insertion is the order on screen, so for a sealed product the entries that follow
  // move on by one cell.
  if (!carta) azioni.push_back({QStringLiteral("Apri il sigillato…"), "sealed", &AzioniDialog::apri_sigillato});
  azioni.push_back({r.in_vendita ? QStringLiteral("Togli dalla vendita") : QStringLiteral("Metti in vendita…"), "vendi",
                    &AzioniDialog::vendita});
  azioni.push_back({QStringLiteral("Segna come venduta…"), "check", &AzioniDialog::segna_venduta});
  azioni.push_back({QStringLiteral("Sposta in un'altra collezione…"), "collezione", &AzioniDialog::sposta});
  azioni.push_back({QStringLiteral("Rimuovi dalla collezione"), "trash", &AzioniDialog::rimuovi});
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(10);
  g->setVerticalSpacing(10);
  g->setColumnStretch(0, 1);
  g->setColumnStretch(1, 1);
  for (std::size_t i = 0; i < azioni.size(); ++i) {
    const auto& a = azioni[i];
    auto* b = ui::button(a.testo, {}, {.icon = QString::fromLatin1(a.icona)});
    // The method pointer is copied into the handler, because `azioni` is local and gone by the
    // time of a click.
    connect(b, &QPushButton::clicked, this,
            ui::protetto(this, a.testo, [this, fn = a.fn](auto&&...) { (this->*fn)(); }));
    // Fills row by row: entry 5 lands in row 5 / 2 = 2, column 5 % 2 = 1.
    g->addWidget(b, static_cast<int>(i / 2), static_cast<int>(i % 2));
    // Kept so that dopo_ritiro_ can switch them all off during a withdrawal. Chiudi is not among
    // them and is switched separately.
    bottoni.push_back(b);
  }
  // Two columns of one width, whatever their labels.
  int largo = 0;
  for (auto* b : bottoni) largo = std::max(largo, b->sizeHint().width());
  for (auto* b : bottoni) b->setMinimumWidth(largo);
  v->addLayout(g);

  if (r.note && !r.note->empty()) {
    note = ui::label(QStringLiteral("Note: ") + da_std(*r.note), QStringLiteral("Muted"), {.wrap = true});
    v->addWidget(note);
  }
  v->addStretch();
  auto* fondo = new QHBoxLayout;
  fondo->addStretch();
  chiudi = ui::button(QStringLiteral("Chiudi"), QStringLiteral("Ghost"));
  connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
  fondo->addWidget(chiudi);
  v->addLayout(fondo);
}

// The first matching image ends the wait, so later signals of the cache no longer reach the panel.
void AzioniDialog::on_img_(const QString& key, const QPixmap& p) {
  if (key != chiave_) return;
  immagine->set_pixmap(p);
  disconnect_();
}

void AzioniDialog::disconnect_() {
  if (conn_img_) disconnect(conn_img_);
  conn_img_ = {};
}

// The common end of an action that changed something. Call it after the database write, since
// listeners may read the collection again during the signal.
void AzioniDialog::fine_() {
  emit ctx_.collezione_cambiata();
  accept();
}

// While a withdrawal runs, neither another action nor Chiudi can be pressed. ritiro_concluso is
// emitted once the buttons are back on: before the action runs on success, before the message on
// failure.
void AzioniDialog::dopo_ritiro_(const QString& titolo_azione, std::function<void()> azione) {
  dopo_ritiro(
      this, ctx_, titolo_azione, id_,
      [this](bool occupato) {
        ritiro_ = occupato;
        for (auto* b : bottoni) b->setEnabled(!occupato);
        chiudi->setEnabled(!occupato);
        if (!occupato) emit ritiro_concluso();
      },
      azione);
}

// Does not call fine_: the panel stays open behind the detail view and remains afterwards.
void AzioniDialog::dettaglio() {
  DettaglioDialog d(ctx_, da_std(riga_->oggetto_tipo), da_std(riga_->oggetto_id), this);
  esegui_(d);
}

void AzioniDialog::aggiungi_copia() {
  // The quantity of now: a sync may have changed it since the panel opened.
  const Stato st = stato_copia(ctx_.db(), id_);
  if (!st.esiste) throw core::Errore("La copia non è più in collezione.");
  // If the panel opened at 2 copies and a sync has made them 3, this writes 4 and not 3.
  col::aggiorna(ctx_.db(), id_.toStdString(), {{"quantita", st.quantita + 1}});
  fine_();
}

void AzioniDialog::togli_copia() {
  // Captures only `this`, because after a withdrawal it runs when togli_copia has long returned.
  auto togli = [this] {
    col::rimuovi(ctx_.db(), id_.toStdString(), 1);
    fine_();
  };
  // A listing is in question only when the last copy goes. From 3 copies to 2 it is left alone and
  // nothing is asked.
  if (stato_copia(ctx_.db(), id_).quantita <= 1)
    dopo_ritiro_(QStringLiteral("Togli una copia"), togli);
  else
    togli();
}

void AzioniDialog::modifica() {
  ModificaDialog d(ctx_, *riga_, this);
  if (esegui_(d)) fine_();
}

void AzioniDialog::apri_sigillato() {
  // The lower bound of the question is 1, so the upper one must not fall below it when the row
  // says 0.
  const int massimo = static_cast<int>(std::max<long long>(1, riga_->quantita));
  const auto n =
      ui::prompter().chiedi_intero(this, QStringLiteral("Apri il sigillato"), QStringLiteral("Quante copie apri?"), 1,
                                   1, massimo, QStringLiteral("Apri"));
  if (!n) return;
  core::bilancio::apri_sigillato(ctx_.db(), id_.toStdString(), *n);
  // Shown before fine_, which closes the panel that is the parent of this message.
  ui::prompter().informa(this, QStringLiteral("Aperto"),
                         QStringLiteral("Segnato come aperto. Le carte che trovi dentro le aggiungi dal Catalogo con "
                                        "origine «Sbustata», collegandole a questo prodotto."));
  fine_();
}

void AzioniDialog::vendita() {
  if (riga_->in_vendita) {
    // The flag is cleared only in the deferred action, so after Annulla or a failed withdrawal the
    // copy is still marked for sale.
    dopo_ritiro_(QStringLiteral("Togli dalla vendita"), [this] {
      col::aggiorna(ctx_.db(), id_.toStdString(), {{"in_vendita", 0LL}});
      fine_();
    });
    return;
  }
  // Proposes the value shown in the panel, or 0 when there is none. A cancelled question returns
  // no number and nothing is written.
  const auto prezzo = ui::prompter().chiedi_numero(
      this, QStringLiteral("Metti in vendita"), QStringLiteral("Prezzo di vendita per copia (€):"), valore_.value_or(0),
      0, 99999, 2, QStringLiteral("Metti in vendita"));
  if (!prezzo) return;
  // Flag and price go in one update, so the copy is not put on sale without the price just given.
  col::aggiorna(ctx_.db(), id_.toStdString(), {{"in_vendita", 1LL}, {"prezzo_vendita", *prezzo}});
  fine_();
}

void AzioniDialog::segna_venduta() {
  VenditaDialog d(ctx_, *riga_, this);
  if (esegui_(d)) fine_();
}

void AzioniDialog::sposta() {
  std::vector<col::Collezione> altre;
  // Leaves out the collection the copy is in. A copy that belongs to none is offered them all.
  for (auto& c : col::collezioni(ctx_.db()))
    if (!riga_->collezione_id || c.id != *riga_->collezione_id) altre.push_back(std::move(c));
  if (altre.empty()) {
    ui::prompter().informa(this, QStringLiteral("Sposta"),
                           QStringLiteral("Non ci sono altre collezioni. Creane una dalla schermata Collezione."));
    return;
  }
  QStringList nomi;
  for (const auto& c : altre) nomi << da_std(c.nome);
  const auto i = ui::prompter().chiedi_elemento(this, QStringLiteral("Sposta"), QStringLiteral("In quale collezione?"),
                                                nomi, 0, QStringLiteral("Sposta"));
  if (!i) return;
  const std::string nome = nomi.at(*i).toStdString();
  const auto meta = std::find_if(altre.begin(), altre.end(), [&](const col::Collezione& c) { return c.nome == nome; });
  col::aggiorna(ctx_.db(), id_.toStdString(), {{"collezione_id", meta->id}});
  fine_();
}

void AzioniDialog::rimuovi() {
  // The name is put in by the last arg, so a percent sign followed by a digit inside it is not
  // taken for a placeholder.
  const QString testo = QStringLiteral(
                            "Rimuovere %1 copie di «%2» dalla collezione?\n(Non registra una vendita: usa "
                            "«Segna come venduta» se l'hai venduta.)")
                            .arg(riga_->quantita)
                            .arg(da_std(riga_->nome));
  // The removal is confirmed before the listing is mentioned: a No here leaves both as they are.
  if (!ui::prompter().domanda(this, QStringLiteral("Rimuovi"), testo)) return;
  dopo_ritiro_(QStringLiteral("Rimuovi dalla collezione"), [this] {
    // No count is passed, unlike in togli_copia: the whole entry goes, not one copy.
    col::rimuovi(ctx_.db(), id_.toStdString());
    fine_();
  });
}

// --- the edit ---

ModificaDialog::ModificaDialog(AppContext& ctx, const col::RigaCollezione& r, QWidget* parent)
    : QDialog(parent), ctx_(ctx), r_(r) {
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(QStringLiteral("Modifica copia"));
  setMinimumWidth(620);
  const bool carta = r_.oggetto_tipo == "carta";
  auto* v = corpo(this, da_std(r_.nome));
  auto* g = griglia(130);
  int riga = 0;
  // Adds a caption and its field on the same line; `riga` moves on only after the second widget is
  // placed.
  auto aggiungi = [&](const QString& didas, QWidget* w) {
    g->addWidget(didascalia(didas), riga, 0);
    g->addWidget(w, riga++, 1);
  };

  quantita = ui::spin_intero(1, 999);
  // Brought into the range of the field: a quantity of 0 shows as 1.
  quantita->setValue(static_cast<int>(std::clamp<long long>(r_.quantita, 1, 999)));
  aggiungi(QStringLiteral("Quantità"), quantita);
  if (carta) {
    condizione = new QComboBox;
    // The item shows code and description, while its data is the bare code: findData looks for
    // that and campi() saves it.
    for (const auto& [c, t] : col::CONDIZIONI_LABEL)
      condizione->addItem(QStringLiteral("%1 · %2").arg(da_std(c), da_std(t)), da_std(c));
    // findData gives -1 for a code that is not in the list, and that index would leave the box
    // with no choice. The first entry is taken instead.
    if (r_.condizione) condizione->setCurrentIndex(std::max(0, condizione->findData(da_std(*r_.condizione))));
    aggiungi(QStringLiteral("Condizione"), condizione);
    variante = new QComboBox;
    for (const auto& [c, t] : col::VARIANTI_LABEL) variante->addItem(da_std(t), da_std(c));
    variante->setCurrentIndex(std::max(0, variante->findData(da_std(r_.variante.value_or("normal")))));
    aggiungi(QStringLiteral("Variante"), variante);
  }
  lingua = new QComboBox;
  for (auto c : col::LINGUE) lingua->addItem(da_std(c), da_std(c));
  // A code the list does not offer (KO, ZH from CardTrader) stays choosable, so saving keeps it.
  if (r_.lingua && !r_.lingua->empty()) {
    int i = lingua->findData(da_std(*r_.lingua));
    if (i < 0) {
      lingua->addItem(da_std(*r_.lingua), da_std(*r_.lingua));
      i = lingua->count() - 1;
    }
    lingua->setCurrentIndex(i);
  }
  aggiungi(QStringLiteral("Lingua"), lingua);
  // A missing price is shown as 0, and campi() turns 0 back into no price.
  prezzo = importo(99999, r_.prezzo_pagato.value_or(0));
  aggiungi(QStringLiteral("Prezzo pagato cad."), prezzo);
  note = new QLineEdit(da_std(r_.note));
  note->setObjectName(QStringLiteral("Plain"));
  aggiungi(QStringLiteral("Note"), note);
  v->addLayout(g);

  if (carta) {
    // Read from the table because the row handed to this dialog lacks the source and the personal
    // value of a graded copy.
    const Stato st = stato_copia(ctx_.db(), da_std(r_.possesso_id));
    OpzioniGradataBox o;
    if (r_.graded) o.graded = da_std(*r_.graded);
    if (st.valore_fonte) o.valore_fonte = da_std(*st.valore_fonte);
    o.valore_personale = st.valore_personale;
    o.variante = da_std(r_.variante.value_or("normal"));
    // The same width as the captions of the grid above, so the two blocks line up.
    o.larghezza_etichette = 130;
    o.fonte = ctx_.fonte_prezzi();
    gradata = new GradataBox(ctx_.db(), da_std(r_.oggetto_tipo), da_std(r_.oggetto_id), o);
    v->addWidget(gradata);
  }
  v->addWidget(ui::label(QStringLiteral("Il prezzo pagato modificato qui non crea movimenti nel bilancio."),
                         QStringLiteral("MutedSmall"), {.wrap = true}));
  v->addStretch();
  v->addLayout(piede(this, QStringLiteral("Salva"), &salva_btn));
  new ui::CampiValidi(salva_btn, this);
  // Connected without ui::protetto because salva() has its own guard.
  connect(salva_btn, &QPushButton::clicked, this, [this] { salva(); });
  ui::adatta_allo_schermo(this);
}

// Collects the columns to write with their values; monostate stands for no value. For a sealed
// product `condizione` and `variante` are null pointers, so both fields are decided by type before
// any widget is touched.
col::Campi ModificaDialog::campi() const {
  auto testo = [](const std::optional<QString>& s) -> core::prezzi::Valore {
    if (s) return s->toStdString();
    return std::monostate{};
  };
  const bool carta = r_.oggetto_tipo == "carta";
  col::Campi c;
  c["quantita"] = static_cast<long long>(quantita->value());
  if (carta)
    c["condizione"] = condizione->currentData().toString().toStdString();
  else
    c["condizione"] = std::monostate{};
  c["variante"] = carta ? variante->currentData().toString().toStdString() : std::string("normal");
  c["lingua"] = lingua->currentData().toString().toStdString();
  // 0 means that no price is known: the field is emptied and no cost of zero is recorded.
  if (prezzo->value() != 0)
    c["prezzo_pagato"] = prezzo->value();
  else
    c["prezzo_pagato"] = std::monostate{};
  const QString n = note->text().trimmed();
  c["note"] = testo(n.isEmpty() ? std::nullopt : std::optional(n));
  // Without this box, as for a sealed product, the three grading columns are left out of the
  // update altogether, which differs from writing them empty.
  if (gradata) {
    const auto v = gradata->valori();
    c["graded"] = testo(v.graded);
    c["valore_fonte"] = testo(v.valore_fonte);
    if (v.valore_personale)
      c["valore_personale"] = *v.valore_personale;
    else
      c["valore_personale"] = std::monostate{};
  }
  return c;
}

void ModificaDialog::salva() {
  ui::guardia(this, QStringLiteral("Modifica copia"), [&] {
    col::aggiorna(ctx_.db(), r_.possesso_id, campi());
    // Reached only if the update did not throw, so after a failure the dialog stays open with what
    // was typed.
    accept();
  });
}

// --- the sale ---

VenditaDialog::VenditaDialog(AppContext& ctx, const col::RigaCollezione& r, QWidget* parent)
    : QDialog(parent), ctx_(ctx), r_(r) {
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(QStringLiteral("Segna come venduta"));
  setMinimumWidth(480);
  auto* v = corpo(this, da_std(r_.nome));
  auto* g = griglia(0);
  // No more copies can be chosen than the row held when it was loaded, and at least one.
  copie = ui::spin_intero(1, static_cast<int>(std::max<long long>(1, r_.quantita)));
  copie->setValue(1);
  // The price starts from the asking price of the copy, else from its computed value, else from 0.
  std::optional<double> iniziale = r_.prezzo_vendita;
  if (!iniziale)
    ui::guardia(this, windowTitle(), [&] {
      iniziale = core::prezzi::valore_possesso(ctx_.db(), col::come_riga(r_), ctx_.fonte_prezzi().toStdString());
    });
  prezzo = importo(99999, iniziale.value_or(0));
  commissioni = importo(9999, 0);
  dove = new QLineEdit;
  dove->setObjectName(QStringLiteral("Plain"));
  dove->setPlaceholderText(QStringLiteral("Cardmarket, CardTrader, privato…"));
  int riga = 0;
  // Only the first pair spells out its type, from which the list takes that of the others. The
  // order here is the order on screen.
  for (auto [didas, w] : {std::pair<const char*, QWidget*>{"Copie vendute", copie},
                          {"Prezzo per copia", prezzo},
                          {"Commissioni/spedizione", commissioni},
                          {"Dove", dove}}) {
    g->addWidget(didascalia(QString::fromUtf8(didas)), riga, 0);
    g->addWidget(w, riga++, 1);
  }
  v->addLayout(g);
  incasso = ui::label({}, QStringLiteral("Soft"), {.wrap = true});
  v->addWidget(incasso);
  v->addStretch();
  v->addLayout(piede(this, QStringLiteral("Registra vendita"), &registra_btn));
  // Besides valid fields the button needs that no withdrawal is running. registra() asks for a new
  // check whenever ritiro_ changes.
  validi_ = new ui::CampiValidi(registra_btn, this, [this] { return !ritiro_; });
  // On the text too: one that is not valid leaves the value as it was.
  connect(copie, &QSpinBox::valueChanged, this, [this] { aggiorna_(); });
  connect(prezzo, &QDoubleSpinBox::valueChanged, this, [this] { aggiorna_(); });
  connect(commissioni, &QDoubleSpinBox::valueChanged, this, [this] { aggiorna_(); });
  for (QAbstractSpinBox* c : {static_cast<QAbstractSpinBox*>(copie), static_cast<QAbstractSpinBox*>(prezzo),
                              static_cast<QAbstractSpinBox*>(commissioni)})
    connect(ui::testo_del_campo(c), &QLineEdit::textChanged, this, [this] { aggiorna_(); });
  connect(registra_btn, &QPushButton::clicked, this,
          ui::protetto(this, windowTitle(), [this](auto&&...) { registra(); }));
  // Nothing has changed yet, so no signal has filled the label: the first text is set here.
  aggiorna_();
  ui::adatta_allo_schermo(this);
}

// Two copies at 10.00 with 3.00 of costs give 2 × 10 − 3 = 17.00 net. If each was paid 6.00, the
// gain is 17 − 12 = 5.00. Costs are counted once for the sale, not per copy.
QString VenditaDialog::testo_incasso() const {
  // No figure from a text shown as not valid.
  if (!copie->hasAcceptableInput() || !prezzo->hasAcceptableInput() || !commissioni->hasAcceptableInput())
    return QStringLiteral("Incasso netto ") + ui::fmt_eur(std::nullopt);
  const double n = copie->value();
  const double netto = n * prezzo->value() - commissioni->value();
  QString t = QStringLiteral("Incasso netto ") + ui::fmt_eur_meno(netto);
  const double pagato = r_.prezzo_pagato.value_or(0) * n;
  // With no price paid, or one of 0, a gain would merely repeat the net figure, so it is left out.
  if (pagato != 0) t += QStringLiteral(" · guadagno ") + ui::fmt_eur_meno(netto - pagato);
  return t;
}

void VenditaDialog::aggiorna_() { incasso->setText(testo_incasso()); }

void VenditaDialog::registra() {
  // Stops a second sale from being started while the withdrawal for the first is still running.
  if (ritiro_) return;
  const QString id = da_std(r_.possesso_id);
  const Stato st = stato_copia(ctx_.db(), id);
  // Uses the quantity of now, not that of the loaded row. With 3 copies held, selling 2 is
  // recorded at once and leaves the listing alone; selling 3 asks about it first.
  if (copie->value() < st.quantita) {
    vendi_();
    return;
  }
  dopo_ritiro(
      this, ctx_, windowTitle(), id,
      [this](bool occupato) {
        // The flag must change before aggiorna(), which evaluates the condition given in the
        // constructor.
        ritiro_ = occupato;
        validi_->aggiorna();
      },
      [this] { vendi_(); });
}

// Records the sale and closes. An empty place is passed as no counterparty instead of an empty
// text.
void VenditaDialog::vendi_() {
  const QString dove_t = dove->text().trimmed();
  core::bilancio::vendi(ctx_.db(), r_.possesso_id, prezzo->value(),
                        {.quantita = copie->value(),
                         .controparte = dove_t.isEmpty() ? std::nullopt : std::optional(dove_t.toStdString()),
                         .spese = commissioni->value()});
  // Tells segna_venduta that the sale went through, and the panel then announces the change. An
  // exception from vendi skips this and leaves the dialog open.
  accept();
}

}  // namespace desktop::dialogs
