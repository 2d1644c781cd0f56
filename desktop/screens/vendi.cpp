/*
 * Builds the page of copies on sale and runs its actions: editing a price in place, publishing,
 * withdrawing, checking orders and exporting a CSV. refresh compares a key with the last read and,
 * when it differs, asks lettura_ for new rows, which mostra_ puts into the model and sums up in
 * the cards. Edits and finished marketplace jobs do not touch the rows directly: they emit
 * collezione_cambiata on the context. Marketplace actions pass through avvia_, which lets one job
 * run at a time through job_. The flag caricamento_ keeps a table fill from being taken for a
 * user's edit.
 */
#include "desktop/screens/vendi.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "core/collezione.h"
#include "core/errore.h"
#include "core/vendita.h"
#include "desktop/app_context.h"
#include "desktop/screens/vendi_modello.h"
#include "desktop/screens/vendi_testi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/testata.h"

namespace desktop::screens {

namespace {

const QString CARDTRADER = QStringLiteral("CardTrader");
const QString EXPORT = QStringLiteral("Export");

}  // namespace

VendiScreen::VendiScreen(AppContext& c, QWidget* parent)
    : Screen(c, parent), lettura_(c, this, QStringLiteral("Vendi")) {}

void VendiScreen::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(30, 26, 30, 22);
  root->setSpacing(18);

  esporta = ui::button(QStringLiteral("Esporta CSV"), QStringLiteral("Ghost"), {.icon = QStringLiteral("external")});
  ordini = ui::button(QStringLiteral("Controlla ordini"), {}, {.icon = QStringLiteral("refresh")});
  ritira = ui::button(QStringLiteral("Ritira da CardTrader"), {}, {.icon = QStringLiteral("minus")});
  pubblica = ui::button(QStringLiteral("Pubblica su CardTrader"), QStringLiteral("Primary"),
                        {.icon = QStringLiteral("external"), .icon_color = QStringLiteral("#FFFFFF")});
  root->addWidget(new ui::Testata(ui::label(QStringLiteral("In vendita"), QStringLiteral("Title")),
                                  {esporta, ordini, ritira, pubblica}));

  stato = ui::label({}, QStringLiteral("Muted"), {.wrap = true});
  root->addWidget(stato);

  auto* figure = new QHBoxLayout;
  figure->setSpacing(16);
  articoli = new ui::StatCard(QStringLiteral("Articoli in vendita"));
  tuoi = new ui::StatCard(QStringLiteral("Totale ai tuoi prezzi"));
  mercato = new ui::StatCard(QStringLiteral("Totale a prezzo di mercato"), true);
  for (auto* s : {articoli, tuoi, mercato}) figure->addWidget(s, 1);
  root->addLayout(figure);

  root->addWidget(ui::label(QStringLiteral("Doppio clic sulla colonna «Tuo prezzo» per modificarlo. Per mettere in "
                                           "vendita una carta: clicca la carta in Collezione → «Metti in vendita»."),
                            QStringLiteral("Muted"), {.wrap = true}));

  tabella = new QTableView;
  modello = new vendi::Modello(tabella);
  tabella->setModel(modello);
  // Column 0 takes the width the others leave, which is why the loops over the columns, here and
  // in mostra_, start at 1.
  tabella->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // Sized to their contents once per fill (_mostra), on the rows with the longest texts:
  // measuring every row again at each show and layout of the page cost more than the rest of
  // its drawing.
  for (int c = 1; c < vendi::COLONNE.size(); ++c)
    tabella->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
  tabella->verticalHeader()->setVisible(false);
  tabella->setAlternatingRowColors(true);
  tabella->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabella->setEditTriggers(QAbstractItemView::DoubleClicked);
  root->addWidget(tabella, 1);

  // The model hands each typed price back through this callback. The ui::protetto wrapper stands
  // around it and around the button handlers below, so those handlers carry no error handling of
  // their own, apart from the file error in esporta_csv_.
  modello->prezzo_scritto = ui::protetto(
      this, QStringLiteral("Vendi"), [this](const QString& pid, const QString& testo) { prezzo_scritto_(pid, testo); });
  connect(pubblica, &QPushButton::clicked, this, ui::protetto(this, CARDTRADER, [this](bool) { fai_pubblica_(); }));
  connect(ritira, &QPushButton::clicked, this, ui::protetto(this, CARDTRADER, [this](bool) { fai_ritira_(); }));
  connect(ordini, &QPushButton::clicked, this,
          ui::protetto(this, CARDTRADER, [this](bool) { avvia_(QStringLiteral("ordini"), {}); }));
  connect(esporta, &QPushButton::clicked, this, ui::protetto(this, EXPORT, [this](bool) { esporta_csv_(); }));
}

void VendiScreen::refresh() {
  // Until build has run the widget pointers used below are not set, so an earlier call has to stop
  // here.
  if (!built()) return;
  const bool token = !ctx.cardtrader_token().isEmpty();
  const auto chiave = Chiave::di(ctx, token);
  // With an unchanged key the rows on screen still stand. Only the buttons are set again, since
  // their state also depends on job_, which is not part of what the key is built from here.
  if (lettura_.fresca(chiave)) {
    aggiorna_bottoni_();
    return;
  }
  // Kept for later, because mostra_ may run after this call has returned and needs it for the
  // status text and the buttons.
  token_ = token;
  aggiorna_bottoni_();
  // Finding and valuing the copies on sale grows with the store: a store of some size is read on
  // a worker, its texts made there too, and the table filled when it answers, whole.
  lettura_.chiedi(
      chiave, !Mole::di(ctx).grande(),
      [fonte = chiave.fonte.toStdString()](core::Db& db, auto&) {
        // The lambda owns its copy of the price source and uses the database handed to it. It must
        // not reach for ctx or the widgets, since it may run on a worker thread.
        return vendi::tabella(core::vendita::righe_in_vendita(db, fonte));
      },
      [this](vendi::Tabella& t) { mostra_(t); });
}

// Forgetting the last read makes the key count as stale, so refresh fills the table again even
// though the data has not changed.
void VendiScreen::ridisegna() {
  lettura_.dimentica();
  refresh();
}

// Takes over the rows of t and shows them. While caricamento_ is true prezzo_scritto_ returns at
// once, so nothing the model reports during the fill is written to the store.
void VendiScreen::mostra_(vendi::Tabella& t) {
  caricamento_ = true;
  modello->imposta(std::move(t));
  // The widths are measured before mostra_tutte, while the model still offers the few rows meant
  // for measuring. After it, every row would be measured.
  for (int c = 1; c < vendi::COLONNE.size(); ++c) tabella->resizeColumnToContents(c);
  modello->mostra_tutte();
  // The table was moved into the model above, so the figures must be read from there and no longer
  // from t.
  const auto& f = modello->tabella();
  // The large figure counts pieces and the small one rows, so the two may differ.
  articoli->set(ui::fmt_intero(f.pezzi),
                QStringLiteral("%1 righe").arg(ui::fmt_intero(static_cast<long long>(f.righe.size()))));
  tuoi->set(ui::fmt_eur(f.tuoi), QStringLiteral("somma dei prezzi che hai impostato"));
  mercato->set(ui::fmt_eur(f.mercato), QStringLiteral("riferimento listino"));
  stato->setText(vendi::testo_stato(token_, f.pubblicate));
  aggiorna_bottoni_();
  caricamento_ = false;
}

// The three marketplace buttons need a token and no running job. The export button is left out
// because it works from the local store alone. Call this after each change of token_ or job_.
void VendiScreen::aggiorna_bottoni_() {
  const bool attivi = token_ && !job_;
  for (auto* b : {ordini, ritira, pubblica}) b->setEnabled(attivi);
}

void VendiScreen::prezzo_scritto_(const QString& possesso_id, const QString& testo) {
  if (caricamento_) return;
  const auto letto = vendi::leggi_prezzo(testo);
  // Text that does not parse as a price leaves the stored one untouched.
  if (!letto.valido) return;
  core::collezione::Campi campi;
  if (letto.prezzo)
    campi["prezzo_vendita"] = *letto.prezzo;
  else
    campi["prezzo_vendita"] = std::monostate{};
  // A valid text without a number arrives here as std::monostate, which clears the price instead
  // of setting it to zero.
  core::collezione::aggiorna(ctx.db(), possesso_id.toStdString(), campi);
  // The refresh replaces the rows: never inside the edit being committed.
  QTimer::singleShot(0, this, [this] { emit ctx.collezione_cambiata(); });
}

// Returns the ids of the selected rows from top to bottom, whatever order they were clicked in.
// The selection comes as ranges, and the set sorts their rows and drops repeats: ranges 4–5 and
// 1–2 give rows 1, 2, 4, 5. With nothing selected the result is empty.
std::vector<std::string> VendiScreen::selezionati_() const {
  std::set<int> righe;
  for (const auto& r : tabella->selectionModel()->selection())
    for (int i = r.top(); i <= r.bottom(); ++i) righe.insert(i);
  std::vector<std::string> ids;
  for (int r : righe) ids.push_back(modello->possesso(r).toStdString());
  return ids;
}

void VendiScreen::fai_pubblica_() {
  // The candidates are read from the store at the click, not taken from the table. An empty
  // selection is passed on as it is, whereas fai_ritira_ refuses one.
  const auto p = vendi::da_pubblicare(core::vendita::righe_pubblicabili(ctx.db(), ctx.fonte_prezzi().toStdString()),
                                      selezionati_());
  if (p.ids.empty()) {
    ui::prompter().informa(
        this, CARDTRADER,
        QStringLiteral("Nessuna riga pubblicabile: servono il collegamento a CardTrader e un prezzo."));
    return;
  }
  if (!ui::prompter().domanda(this, QStringLiteral("Pubblica su CardTrader"), vendi::domanda_pubblica(p))) return;
  // The job gets p.ids, the same list the question was worded from, and not the raw selection.
  avvia_(QStringLiteral("pubblica"), p.ids);
}

void VendiScreen::fai_ritira_() {
  const auto ids = selezionati_();
  if (ids.empty()) {
    ui::prompter().informa(this, CARDTRADER, QStringLiteral("Seleziona le righe da ritirare."));
    return;
  }
  if (!ui::prompter().domanda(this, QStringLiteral("Ritira"),
                              QStringLiteral("Togliere %1 inserzioni da CardTrader? Le carte restano in collezione.")
                                  .arg(ui::fmt_intero(static_cast<long long>(ids.size())))))
    return;
  avvia_(QStringLiteral("ritira"), ids);
}

// Starts one job, named by cosa, on the given copies; the order check passes no ids. The job
// receives the database path rather than the open connection of ctx. Both outcomes clear job_
// before they emit collezione_cambiata, because a refresh set off by the signal would otherwise
// find the job still running and leave the buttons disabled.
void VendiScreen::avvia_(const QString& cosa, const std::vector<std::string>& ids) {
  // A second job would overwrite job_, and the first one to end would then enable the buttons
  // while the other was still running.
  if (job_) return;
  QStringList copie;
  for (const auto& id : ids) copie << QString::fromStdString(id);
  auto* job = new CTJob(ctx.db_path(), ctx.cardtrader_token(), cosa, copie, ctx.fonte_prezzi(), opzioni_client);
  job_ = job;
  connect(job, &ui::Lavoro::riuscito, this, [this](const QVariant& testo) {
    job_ = nullptr;
    ui::guardia(this, CARDTRADER, [this] { emit ctx.collezione_cambiata(); });
    ui::prompter().informa(this, CARDTRADER, testo.toString());
  });
  connect(job, &ui::Lavoro::fallito, this, [this](const QString& errore) {
    job_ = nullptr;
    // A task may have booked sales before failing: every page and the sync must see them.
    ui::guardia(this, CARDTRADER, [this] { emit ctx.collezione_cambiata(); });
    ui::prompter().avvisa(this, CARDTRADER, errore);
  });
  aggiorna_bottoni_();
  // This text stays until the next mostra_ replaces it with the usual status.
  stato->setText(cosa == QLatin1String("pubblica") ? QStringLiteral("Pubblicazione in corso…")
                 : cosa == QLatin1String("ritira") ? QStringLiteral("Ritiro in corso…")
                                                   : QStringLiteral("Controllo ordini…"));
  // Launched last, once both outcomes are connected and the buttons are disabled.
  job->lancia();
}

void VendiScreen::esporta_csv_() {
  // Checked before the file dialog, so nobody picks a name for an export with no rows.
  if (core::collezione::elenco(ctx.db(), {.solo_in_vendita = true}).empty()) {
    ui::prompter().informa(this, EXPORT, QStringLiteral("Non hai articoli in vendita."));
    return;
  }
  const QString percorso = ui::prompter().file_da_salvare(this, QStringLiteral("Salva CSV"),
                                                          QDir::home().filePath(QStringLiteral("brivalto_vendita.csv")),
                                                          QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled, which ends the export without a message.
  if (percorso.isEmpty()) return;
  try {
    vendi::scrivi_csv(ctx.db(), percorso.toStdString());
  } catch (const core::Errore& e) {
    // Only core::Errore is turned into a message here; any other exception goes on to the wrapper
    // around the click.
    ui::prompter().avvisa(this, EXPORT, ui::testo_errore(e));
    return;
  }
  ui::prompter().informa(this, EXPORT, QStringLiteral("Salvato: ") + percorso);
}

// Built during static initialisation, so the page registers itself without being called from
// anywhere in this code.
static const Registra<VendiScreen> registrato{50};

}  // namespace desktop::screens
