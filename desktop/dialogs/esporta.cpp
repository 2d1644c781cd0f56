/*
 * Gathers the choices for an Excel export, previews the figures and has the workbook written on a
 * worker while a dialog follows its progress. In the accounts dialog a change to a box, chip or
 * date leads to ricalcola(), which turns the widgets into a Selezione and asks anteprima_ for the
 * figures that mostra_anteprima_() prints. Exporting takes a fresh Selezione, keeps the running
 * job in job_ and passes through fine_lavoro() on success and on failure. job_ and fermato_ are
 * the shared state: they decide whether a new export can start and whether reject() stops the
 * writing or closes the window.
 */
#include "desktop/dialogs/esporta.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/app_context.h"
#include "desktop/dialogs/esporta_lavoro.h"
#include "desktop/lettura.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace ee = core::esporta_excel;

namespace {

const QString FILTRO = QStringLiteral("Excel (*.xlsx)");

// The static lives inside the function, so it is built on first use and does not depend on the
// initialisation order of other files. An empty function means there is nothing to check, and
// pronto() then succeeds.
ControlloModulo& controllo() {
  static ControlloModulo c;
  return c;
}
bool& modulo_pronto() {
  static bool p = false;
  return p;
}

using desktop::ui::da_std;

// Wraps a layout in a card, which takes ownership of the layout. The card itself has no parent
// until the caller adds it to a layout of the dialog.
QWidget* scheda(QLayout* contenuto) {
  auto* c = new ui::Card({.padding = 16, .spacing = 6});
  c->body->addLayout(contenuto);
  return c;
}

}  // namespace

// Only a success is remembered: after a failure the flag stays false, so the next call runs the
// check again and warns again.
bool pronto(QWidget* parent) {
  if (modulo_pronto()) return true;
  try {
    if (controllo()) controllo()();
  } catch (const std::exception& e) {
    ui::prompter().avvisa(
        parent, QStringLiteral("Excel"),
        QStringLiteral("Componente per Excel mancante nell'installazione: ") + QString::fromUtf8(e.what()));
    return false;
  }
  modulo_pronto() = true;
  return true;
}

// The flag must be cleared along with the swap, otherwise an earlier success would make pronto()
// return before it ever ran the new check.
ControlloModulo imposta_controllo_modulo(ControlloModulo c) {
  modulo_pronto() = false;
  return std::exchange(controllo(), std::move(c));
}

// The two-argument arg() fills both places in one pass, so a percent sign inside tipo is not taken
// for a placeholder. The ISO date has no slashes, which would otherwise split the file name into
// folders.
QString file_predefinito(const QString& tipo, QDate oggi) {
  return QDir::home().filePath(QStringLiteral("Brivalto - %1 %2.xlsx").arg(tipo, oggi.toString(Qt::ISODate)));
}

// A missing bound leaves that side of the period open. With oggi = 2025-03-15, "anno" gives
// 2025-01-01 and no end, and "30" gives 2025-02-13 and no end. Only the custom chip reads dal and
// al; "tutto" and unknown keys set no bound at all.
std::pair<std::optional<QString>, std::optional<QString>> periodo(const QString& chiave, QDate oggi, QDate dal,
                                                                  QDate al) {
  const auto iso = [](QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
  if (chiave == QStringLiteral("anno")) return {iso(QDate(oggi.year(), 1, 1)), std::nullopt};
  if (chiave == QStringLiteral("30")) return {iso(oggi.addDays(-30)), std::nullopt};
  if (chiave == EsportaBilancioDialog::CUSTOM) return {iso(dal), iso(al)};
  return {std::nullopt, std::nullopt};
}

void esporta_collezione(QWidget* parent, AppContext& ctx, const std::optional<QString>& collezione_id) {
  if (!pronto(parent)) return;
  const QString percorso = ui::prompter().file_da_salvare(parent, QStringLiteral("Esporta la collezione in Excel"),
                                                          file_predefinito(QStringLiteral("collezione")), FILTRO);
  // An empty path means the save dialog was cancelled, so nothing is created. Otherwise show()
  // returns at once and the export carries on in its own window after this function has ended.
  if (percorso.isEmpty()) return;
  (new EsportaCollezioneDialog(ctx, percorso, collezione_id, parent))->show();
}

EsportaBilancioDialog::EsportaBilancioDialog(AppContext& ctx, QWidget* parent, QDate oggi)
    : QDialog(parent), ctx_(ctx), oggi_(oggi), anteprima_(ctx, this, QStringLiteral("Esporta il bilancio")) {
  setWindowTitle(QStringLiteral("Esporta il bilancio"));
  setObjectName(QStringLiteral("Root"));
  setMinimumSize(820, 560);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(14);
  v->addWidget(ui::label(QStringLiteral("Esporta il bilancio in Excel"), QStringLiteral("Title")));
  v->addWidget(ui::label(QStringLiteral("Scegli cosa mettere nel file: il riepilogo a destra si ricalcola a ogni "
                                        "modifica."),
                         QStringLiteral("Muted")));

  auto* corpo = new QHBoxLayout;
  corpo->setSpacing(16);
  auto* sinistra = new QVBoxLayout;
  sinistra->setSpacing(12);

  auto* primo = new QVBoxLayout;
  primo->setSpacing(6);
  primo->addWidget(ui::label(QStringLiteral("Fogli"), QStringLiteral("Subtitle")));
  for (const auto& [k, testo] : ee::SEZIONI) {
    auto* b = new QCheckBox(da_std(testo));
    b->setChecked(true);
    // The key is stored next to its box, so selezione() can build the set from the pairs without
    // going back to the labels.
    fogli.emplace_back(std::string(k), b);
    primo->addWidget(b);
  }
  sinistra->addWidget(scheda(primo));

  auto* secondo = new QVBoxLayout;
  secondo->setSpacing(6);
  secondo->addWidget(ui::label(QStringLiteral("Voci del bilancio"), QStringLiteral("Subtitle")));
  auto* griglia = new QGridLayout;
  griglia->setHorizontalSpacing(18);
  for (std::size_t i = 0; i < ee::TIPI_MOV.size(); ++i) {
    const auto& [k, testo] = ee::TIPI_MOV[i];
    auto* b = new QCheckBox(da_std(testo));
    b->setChecked(true);
    voci.emplace_back(std::string(k), b);
    // Fills two columns row by row: i = 2 goes to row 1, column 0 and i = 3 to row 1, column 1.
    griglia->addWidget(b, static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  secondo->addLayout(griglia);
  secondo->addWidget(ui::label(QStringLiteral("Periodo"), QStringLiteral("Subtitle")));
  chips = new ui::ChipBar({{QStringLiteral("tutto"), QStringLiteral("Tutto")},
                           {QStringLiteral("anno"), QStringLiteral("Quest'anno")},
                           {QStringLiteral("30"), QStringLiteral("Ultimi 30 giorni")},
                           {CUSTOM, QStringLiteral("Dal… al…")}},
                          QStringLiteral("tutto"));
  secondo->addWidget(chips);
  riga_date = new QWidget;
  auto* date = new QHBoxLayout(riga_date);
  date->setContentsMargins(0, 0, 0, 0);
  date->setSpacing(8);
  // The range starts from oggi_, not from the clock, so the dialog keeps one idea of today.
  // addMonths() falls back to the last valid day: 2025-03-31 gives 2025-02-28.
  dal = new QDateEdit(oggi_.addMonths(-1));
  al = new QDateEdit(oggi_);
  date->addWidget(ui::label(QStringLiteral("dal"), QStringLiteral("Soft")));
  date->addWidget(dal);
  date->addWidget(ui::label(QStringLiteral("al"), QStringLiteral("Soft")));
  date->addWidget(al);
  for (auto* d : {dal, al}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setMinimumWidth(150);
  }
  date->addStretch();
  riga_date->setVisible(false);
  secondo->addWidget(riga_date);
  sinistra->addWidget(scheda(secondo));
  sinistra->addStretch();
  corpo->addLayout(sinistra, 3);

  auto* anteprima = new ui::Card({.dark = true, .padding = 18, .spacing = 6});
  anteprima->body->addWidget(ui::label(QStringLiteral("Ricalcolo della selezione"), QStringLiteral("StatLabel")));
  saldo = ui::label(ui::TRATTINO, QStringLiteral("StatValue"));
  anteprima->body->addWidget(saldo);
  anteprima->body->addWidget(ui::label(QStringLiteral("saldo del periodo"), QStringLiteral("Soft")));
  dettagli = ui::label({}, QStringLiteral("Soft"));
  per_tipo = ui::label({}, QStringLiteral("Soft"));
  totali = ui::label({}, QStringLiteral("Soft"));
  for (auto* l : {dettagli, per_tipo, totali}) anteprima->body->addWidget(l);
  anteprima->body->addStretch();
  ricalcola_btn = ui::button(QStringLiteral("Ricalcola"), QStringLiteral("Ghost"),
                             {.icon = QStringLiteral("refresh"), .icon_color = QStringLiteral("#FFFFFF")});
  ricalcola_btn->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
  anteprima->body->addWidget(ricalcola_btn, 0, Qt::AlignLeft);
  corpo->addWidget(anteprima, 2);
  v->addLayout(corpo, 1);

  auto* fondo = new QHBoxLayout;
  fondo->addStretch();
  annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  esporta = ui::button(QStringLiteral("Esporta Excel…"), QStringLiteral("Primary"),
                       {.icon = QStringLiteral("external"), .icon_color = QStringLiteral("#FFFFFF")});
  // Makes Enter trigger the export from elsewhere in the dialog.
  esporta->setDefault(true);
  fondo->addWidget(annulla);
  fondo->addWidget(esporta);
  avanzamento = new Avanzamento;
  avanzamento->hide();
  v->addWidget(avanzamento);
  v->addLayout(fondo);

  // The generic parameter list lets one handler serve toggled(bool), dateChanged(QDate) and
  // clicked(bool). The connections come after the boxes and dates have their starting values, so
  // building the dialog does not set off a recalculation for each of them.
  const auto ricalcolo = ui::protetto(this, QStringLiteral("Esporta il bilancio"), [this](auto&&...) { ricalcola(); });
  for (auto* gruppo : {&fogli, &voci})
    for (const auto& [_, b] : *gruppo) connect(b, &QCheckBox::toggled, this, ricalcolo);
  connect(dal, &QDateEdit::dateChanged, this, ricalcolo);
  connect(al, &QDateEdit::dateChanged, this, ricalcolo);
  // The chips need their own handler because the date row has to appear or vanish with the custom
  // choice before the figures are asked for again.
  connect(chips, &ui::ChipBar::changed, this,
          ui::protetto(this, QStringLiteral("Esporta il bilancio"), [this](const QString& k) {
            riga_date->setVisible(k == CUSTOM);
            // The dialog grows to hold the date row rather than squeezing the boxes above it.
            if (isVisible()) resize(size().expandedTo(sizeHint()));
            ricalcola();
          }));
  connect(ricalcola_btn, &QPushButton::clicked, this, ricalcolo);
  connect(annulla, &QPushButton::clicked, this, &EsportaBilancioDialog::reject);
  connect(esporta, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Esporta il bilancio"), [this](auto&&...) { esporta_excel(); }));
  // No signal has fired yet, so this call fills the first preview and sets the state of the export
  // button.
  ricalcola();
  ui::adatta_allo_schermo(this);
}

// Reads the widgets afresh on each call and keeps no copy. The sets are cleared first so that they
// hold just the ticked keys, whatever a default Selezione contains. The dates are passed along
// even when their row is hidden, since periodo() ignores them unless the custom chip is chosen.
ee::Selezione EsportaBilancioDialog::selezione() const {
  ee::Selezione s;
  s.sezioni.clear();
  s.tipi.clear();
  for (const auto& [k, b] : fogli)
    if (b->isChecked()) s.sezioni.insert(k);
  for (const auto& [k, b] : voci)
    if (b->isChecked()) s.tipi.insert(k);
  const auto [da, a] = periodo(chips->current(), oggi_, dal->date(), al->date());
  if (da) s.da = da->toStdString();
  if (a) s.a = a->toStdString();
  return s;
}

void EsportaBilancioDialog::ricalcola() {
  const ee::Selezione s = selezione();
  // At least one sheet is required, while an empty choice of movements is allowed. The boxes stay
  // usable during a write, so the job is checked here too, or ticking one would re-enable the
  // button.
  esporta->setEnabled(!s.sezioni.empty() && !job_);
  // The key has four fields separated by newlines: sheets, kinds, start, end. Sheets a and b with
  // kind x from 2025-01-01 onwards give "a,b\nx\n2025-01-01\n". Anything new in Selezione that
  // alters the figures must be added here, so that two different selections do not share a key.
  QStringList chiave;
  for (const auto* insieme : {&s.sezioni, &s.tipi}) {
    QStringList parti;
    for (const auto& k : *insieme) parti << QString::fromStdString(k);
    chiave << parti.join(QLatin1Char(','));
  }
  chiave << QString::fromStdString(s.da.value_or("")) << QString::fromStdString(s.a.value_or(""));
  // With the default threshold, 2000 held rows still count as few enough to compute here, and 2001
  // do not.
  const bool qui = righe_fino_a(ctx_, "SELECT 1 FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'",
                                soglia_lavoro) <= soglia_lavoro;
  // The computation may run on a worker, so it captures the selection and price source by value
  // and uses the Db it is handed, never the widgets or ctx_. The second function gets the same s,
  // so the printed lines match the figures even if the boxes have changed since.
  anteprima_.chiedi(
      Chiave::di(ctx_, chiave.join(QLatin1Char('\n'))), qui,
      [s, fonte = ctx_.fonte_prezzi().toStdString()](core::Db& db, std::monostate&) {
        return ee::anteprima(db, s, fonte);
      },
      [this, s](ee::Anteprima& an) { mostra_anteprima_(s, an); });
}

void EsportaBilancioDialog::mostra_anteprima_(const ee::Selezione& s, const ee::Anteprima& an) {
  saldo->setText(ui::fmt_eur_segnato(an.saldo));
  dettagli->setText(QStringLiteral("Entrate ") + ui::fmt_eur(an.entrate) + QStringLiteral(" · Uscite ") +
                    ui::fmt_eur(an.uscite) + QStringLiteral("\n%1 movimenti").arg(ui::fmt_intero(an.n)));
  QStringList righe;
  for (const auto& [k, testo] : ee::TIPI_MOV) {
    if (!s.tipi.count(std::string(k))) continue;
    const auto it = an.per_tipo.find(std::string(k));
    // A chosen kind with no entry in the result is still listed, with zero, so it can be told
    // apart from one that was left out.
    righe << da_std(testo) + QStringLiteral(": ") + ui::fmt_eur_meno(it == an.per_tipo.end() ? 0.0 : it->second);
  }
  per_tipo->setText(righe.isEmpty() ? QStringLiteral("Nessuna voce scelta") : righe.join(QLatin1Char('\n')));
  const auto& r = an.riepilogo;
  totali->setText(QStringLiteral("\nOggi, su tutto il bilancio:\nla collezione vale ") +
                  ui::fmt_eur(r.valore_collezione) + QStringLiteral("\ncome sta andando ") +
                  ui::fmt_eur_segnato(r.andamento()) + QStringLiteral("\ncassa ") + ui::fmt_eur_meno(r.cassa()));
}

void EsportaBilancioDialog::esporta_excel() {
  // One write at a time: job_ is the guard, and it is set only once a path has been chosen.
  if (job_) return;
  // The selection is fixed before the save dialog opens, and the worker gets this copy, so later
  // changes to the boxes do not reach the file being written.
  const ee::Selezione s = selezione();
  if (s.sezioni.empty()) return;
  const QString percorso = ui::prompter().file_da_salvare(this, QStringLiteral("Esporta il bilancio in Excel"),
                                                          file_predefinito(QStringLiteral("bilancio"), oggi_), FILTRO);
  if (percorso.isEmpty()) return;
  auto* j = lavoro_excel(
      ctx_,
      [p = percorso.toStdString(), s, fonte = ctx_.fonte_prezzi().toStdString()](
          core::Db& db, const core::Progresso& progresso) -> QVariant {
        const auto esito = ee::esporta_bilancio(db, p, s, fonte, progresso);
        QStringList nomi;
        for (const auto& f : esito.fogli) nomi << QString::fromStdString(f);
        // The "fogli" entry also marks success: the riuscito handler treats a result without it as
        // an error.
        return QVariantMap{{QStringLiteral("movimenti"), esito.movimenti}, {QStringLiteral("fogli"), nomi}};
      });
  job_ = j;
  fermato_ = false;
  esporta->setEnabled(false);
  avanzamento->mostra(QStringLiteral("Movimenti"), 0, 0);
  avanzamento->show();
  // The dialog grows to hold the bar rather than squeezing the boxes above it.
  resize(size().expandedTo(sizeHint()));
  connect(j, &ui::Lavoro::avanzamento, this, [this](const QString& foglio, qint64 fatte, qint64 totale) {
    // Progress already on its way when the user stops is dropped, otherwise it would overwrite the
    // cancelling message and enable the button again.
    if (fermato_) return;
    avanzamento->mostra(foglio, fatte, totale);
    // Once the file is being put together it is written whole.
    annulla->setEnabled(foglio != QLatin1String(ee::SALVATAGGIO));
  });
  // A write that completes despite a late stop request lands here too and counts as an ordinary
  // success, because fermato_ is not consulted.
  connect(j, &ui::Lavoro::riuscito, this, [this, percorso](const QVariant& r) {
    fine_lavoro();
    const auto m = r.toMap();
    if (!m.contains(QStringLiteral("fogli"))) return avvisa_errore(this, r);
    // The parent is read before accept() closes this dialog, because the offer to open the file is
    // shown over the window beneath.
    QWidget* sopra = parentWidget();
    accept();
    offri_apertura(sopra, percorso,
                   QStringLiteral("Bilancio esportato: %1 movimenti, fogli %2.")
                       .arg(ui::fmt_intero(m.value(QStringLiteral("movimenti")).toLongLong()))
                       .arg(m.value(QStringLiteral("fogli")).toStringList().join(", ")));
  });
  connect(j, &ui::Lavoro::fallito, this, [this](const QString& e) {
    // Copied first because fine_lavoro() resets the flag, and it is the only thing that separates
    // a requested stop from a real failure.
    const bool fermato = fermato_;
    fine_lavoro();
    if (fermato) {
      avanzamento->testo->setText(QStringLiteral("Esportazione annullata: nessun file scritto."));
      avanzamento->barra->hide();
      // fine_lavoro() has just hidden the whole strip, so it is shown again with the message
      // alone.
      avanzamento->show();
      return;
    }
    avvisa_errore(this, {}, e);
  });
  // Started last, after the handlers are connected, so that no signal from the job can be missed.
  j->lancia();
}

// Returns the dialog to its idle state and must run before either handler does anything else. With
// job_ empty, reject() closes the window again, and the export button follows the same rule as in
// ricalcola().
void EsportaBilancioDialog::fine_lavoro() {
  job_ = nullptr;
  fermato_ = false;
  avanzamento->hide();
  avanzamento->barra->show();
  annulla->setEnabled(true);
  esporta->setEnabled(!selezione().sezioni.empty());
}

// Reached from the cancel button, Escape and the window's close button. The first call during a
// write raises fermato_ before asking the job to stop, so the failure that follows reads as a
// cancellation; further calls do nothing until the job reports back. After that, another call
// closes the dialog.
void EsportaBilancioDialog::reject() {
  // While it writes, «Annulla» stops the writing and the dialog stays.
  if (job_) {
    if (fermato_) return;
    fermato_ = true;
    job_->interrompi();
    annulla->setEnabled(false);
    avanzamento->testo->setText(QStringLiteral("Annullo l'esportazione…"));
    return;
  }
  QDialog::reject();
}

// The dialog can be destroyed with its parent during a write, so the job is told to stop. job_ is
// a QPointer and turns null if the job has already been deleted.
EsportaBilancioDialog::~EsportaBilancioDialog() {
  if (job_) job_->interrompi();
}

}  // namespace desktop::dialogs
