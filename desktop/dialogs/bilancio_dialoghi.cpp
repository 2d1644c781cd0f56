// The starting point, a manual movement and the explanation of the trend figure.
#include "desktop/dialogs/bilancio_dialoghi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <tuple>

#include "core/bilancio.h"
#include "core/report.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/bilancio_testi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

namespace bl = core::bilancio;
using bilancio::_signed;
using ui::fmt_eur;
using ui::label;

using desktop::ui::da_std;

// Gives the dialogs here the same frame: margins, window title and heading. The layout is
// installed on d by its constructor, and callers append to the one returned. Pass testa to keep
// hold of the heading label.
QVBoxLayout* radice(QDialog* d, const QString& titolo, const QString& intestazione, QLabel** testa = nullptr) {
  d->setObjectName(QStringLiteral("Root"));
  d->setWindowTitle(titolo);
  auto* v = new QVBoxLayout(d);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
  auto* l = label(intestazione, QStringLiteral("Title"));
  v->addWidget(l);
  if (testa) *testa = l;
  return v;
}

// Column 0 holds the labels and column 1 takes the spare width, so fields grow with the dialog.
// The grid has no parent until the caller adds it to a layout.
QGridLayout* griglia() {
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(14);
  g->setVerticalSpacing(10);
  g->setColumnStretch(1, 1);
  return g;
}

// A fixed pattern with the year first and padded month and day, so the text handed on does not
// depend on how the field displays the date, and sorts by day.
std::string giorno(const QDateEdit* d) { return d->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

// Text made only of spaces counts as empty and gives no value.
std::optional<std::string> testo_o_nulla(const QLineEdit* e) {
  const QString t = e->text().trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<std::string>(t.toStdString());
}

// Kinds a movement typed by hand can have, in the order offered.
constexpr std::array<std::string_view, 4> TIPI_MANUALI = {"spesa", "vendita", "budget", "altro"};

}  // namespace

// ---------------------------------------------------------------------------------------------

PartenzaDialog::PartenzaDialog(AppContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  // The same price source feeds the summary and the proposed value, so the two are comparable.
  const std::string fonte = ctx_.fonte_prezzi().toStdString();
  const auto r = bl::riepilogo(ctx_.db(), fonte);
  const double proposta = bl::valore_senza_costo(ctx_.db(), fonte);
  // Adds up only the budget movements bearing the initial-budget description. With 200 recorded
  // that way and a separate budget entry of 50, the field starts at 200.
  double iniziale = 0;
  for (const auto& m : bl::movimenti(ctx_.db(), std::string("budget"), 1000000))
    if (m.descrizione && *m.descrizione == bl::DESCRIZIONE_BUDGET_INIZIALE) iniziale += m.importo;

  auto* v = radice(this, QStringLiteral("Da dove partiamo"), QStringLiteral("Da dove partiamo"));
  setMinimumWidth(540);
  v->addWidget(label(QStringLiteral("Il bilancio misura quello che succede da qui in poi. Le carte che possiedi da "
                                    "prima e di cui non ricordi il prezzo contano nel valore della collezione, non "
                                    "come spesa."),
                     QStringLiteral("Muted"), {.wrap = true}));
  auto* g = griglia();
  budget = _spin(9999999);
  budget->setValue(iniziale);
  valore = _spin(99999999);
  // A starting value saved earlier wins; the proposal fills the field only when there is none. The
  // hint below shows the proposal in both cases.
  valore->setValue(r.valore_partenza.value_or(proposta));
  data = _date();
  g->addWidget(label(QStringLiteral("Budget iniziale (cassa)"), QStringLiteral("Soft")), 0, 0);
  g->addWidget(budget, 0, 1);
  g->addWidget(label(QStringLiteral("Valore di partenza della collezione"), QStringLiteral("Soft")), 1, 0);
  g->addWidget(valore, 1, 1);
  g->addWidget(
      label(QStringLiteral("proposto dal listino di oggi: ") + fmt_eur(proposta), QStringLiteral("MutedSmall")), 2, 1);
  g->addWidget(label(QStringLiteral("Data"), QStringLiteral("Soft")), 3, 0);
  g->addWidget(data, 3, 1);
  v->addLayout(g);
  misura = new QCheckBox(QStringLiteral("Misura anche l'andamento delle carte già possedute rispetto a questo valore"));
  // Ticked only if a starting value is already saved. On a first visit the field shows the
  // proposal, but nothing is measured against it unless the user ticks the box.
  misura->setChecked(r.valore_partenza.has_value());
  v->addWidget(misura);
  v->addStretch(1);
  ok = _foot(this, v, QStringLiteral("Salva"),
             [this] { ui::guardia(this, QStringLiteral("Da dove partiamo"), [this] { salva(); }); });
  ui::adatta_allo_schermo(this);
}

void PartenzaDialog::salva() {
  // The box decides, not the field: while it is unticked, no starting value is passed on, whatever
  // figure valore shows. The budget and the date are passed either way.
  bl::imposta_partenza(ctx_.db(), budget->value(),
                       misura->isChecked() ? std::optional<double>(valore->value()) : std::nullopt, giorno(data));
  accept();
}

// ---------------------------------------------------------------------------------------------

MovimentoDialog::MovimentoDialog(AppContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  auto* v = radice(this, QStringLiteral("Movimento"), QStringLiteral("Nuovo movimento"));
  setMinimumWidth(460);
  auto* g = griglia();
  tipo = new QComboBox;
  {
    const QSignalBlocker b(tipo);
    // The label is what the user sees and the code is what salva() reads from the item data. The
    // first kind in TIPI_MANUALI is the one preselected.
    for (const auto k : TIPI_MANUALI) tipo->addItem(da_std(bl::etichetta(bl::TIPI, k)), da_std(k));
  }
  importo = _spin(9999999);
  data = _date();
  descrizione = new QLineEdit;
  descrizione->setObjectName(QStringLiteral("Plain"));
  descrizione->setPlaceholderText(QStringLiteral("es. bustine protettive, spedizione, fiera…"));
  controparte = new QLineEdit;
  controparte->setObjectName(QStringLiteral("Plain"));
  const std::vector<std::pair<QString, QWidget*>> campi = {{QStringLiteral("Tipo"), tipo},
                                                           {QStringLiteral("Importo"), importo},
                                                           {QStringLiteral("Data"), data},
                                                           {QStringLiteral("Descrizione"), descrizione},
                                                           {QStringLiteral("Controparte"), controparte}};
  // The order of campi is the order of the rows. The label uses r before the field's call advances
  // it, so both land on the same row.
  int r = 0;
  for (const auto& [t, w] : campi) {
    g->addWidget(label(t, QStringLiteral("Soft")), r, 0);
    g->addWidget(w, r++, 1);
  }
  v->addLayout(g);
  v->addWidget(label(QStringLiteral("Spese e acquisti escono dalla cassa; vendite e budget entrano."),
                     QStringLiteral("MutedSmall")));
  v->addStretch(1);
  ok = _foot(this, v, QStringLiteral("Salva"),
             [this] { ui::guardia(this, QStringLiteral("Movimento"), [this] { salva(); }); });
  ui::adatta_allo_schermo(this);
}

void MovimentoDialog::salva() {
  // Zero is refused with a message and the dialog stays open, so the other fields keep what was
  // typed.
  if (importo->value() == 0) {
    ui::prompter().avvisa(this, QStringLiteral("Movimento"), QStringLiteral("Inserisci un importo."));
    return;
  }
  const std::string k = tipo->currentData().toString().toStdString();
  // Only an expense leaves the cash; "Altro" always enters it.
  const double segno = k == "spesa" ? -1.0 : 1.0;
  // A blank description is replaced by the label of the kind, so the movement still has a text to
  // show. A blank counterparty stays without a value.
  auto desc = testo_o_nulla(descrizione);
  if (!desc) desc = std::string(bl::etichetta(bl::TIPI, k));
  // The user types a plain amount and the kind sets the sign: 12.50 as "spesa" is recorded as
  // -12.50, as "vendita" as +12.50.
  bl::registra(ctx_.db(), k, segno * importo->value(),
               {.data = giorno(data), .descrizione = desc, .controparte = testo_o_nulla(controparte)});
  accept();
}

// ---------------------------------------------------------------------------------------------

PercheDialog::PercheDialog(AppContext& ctx, QWidget* parent) : QDialog(parent) {
  // One call supplies the heading, the four figures, the table and the closing note, so they all
  // describe the same moment and can be checked against each other.
  const auto s = bl::spiegazione(ctx.db(), ctx.fonte_prezzi().toStdString());
  const auto& r = s.riepilogo;
  auto* v =
      radice(this, QStringLiteral("Come sta andando"), QStringLiteral("Perché ") + _signed(r.andamento()), &titolo);
  setMinimumSize(860, 600);
  v->addWidget(label(QStringLiteral("Confronto tra quanto hai pagato e quanto valgono oggi a listino le copie di cui "
                                    "conosci il costo; poi le voci di cassa che non hanno una carta dietro "
                                    "(spedizioni, spese, vendite)."),
                     QStringLiteral("Muted"), {.wrap = true}));

  // Zero counts as a gain here, and differenza below draws the line at the same point; keep the
  // two alike, or a figure and its table cell could disagree.
  const auto segno = [](double x) { return x >= 0 ? QStringLiteral("Up") : QStringLiteral("Down"); };
  // Each entry is a caption, a figure already formatted as text, and the style name for that
  // figure. Only the two differences are styled by their sign.
  const std::vector<std::tuple<QString, QString, QString>> quadri = {
      {QStringLiteral("Pagato per queste copie"), fmt_eur(s.tot_pagato), QStringLiteral("Subtitle")},
      {QStringLiteral("Valgono oggi"), fmt_eur(s.tot_valore), QStringLiteral("Subtitle")},
      {QStringLiteral("Differenza sulle copie"), _signed(s.guadagno_carte), segno(s.guadagno_carte)},
      {QStringLiteral("Altre voci di cassa"), _signed(s.altre_tot), segno(s.altre_tot)}};
  auto* fila = new QHBoxLayout;
  fila->setSpacing(16);
  for (const auto& [t, val, nome] : quadri) {
    auto* c = new ui::Card({.padding = 12, .spacing = 2});
    c->body->addWidget(label(t, QStringLiteral("StatLabel")));
    auto* l = _big(val, nome, 18);
    // The labels are kept in the order of quadri: paid, worth today, difference on the copies,
    // other cash entries.
    cifre.push_back(l);
    c->body->addWidget(l);
    fila->addWidget(c, 1);
  }
  v->addLayout(fila);

  tabella = new QTableWidget(0, 6);
  tabella->setHorizontalHeaderLabels({QStringLiteral("Articolo"), QStringLiteral("Set / note"), QStringLiteral("Qtà"),
                                      QStringLiteral("Pagato"), QStringLiteral("Vale oggi"),
                                      QStringLiteral("Differenza")});
  tabella->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The figures take what they need, so the names keep the width.
  for (int c = 1; c < 6; ++c) tabella->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  tabella->verticalHeader()->setVisible(false);
  tabella->setAlternatingRowColors(true);
  tabella->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabella->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Creates one cell and hands it to the table, which then owns it; the pointer is returned so the
  // caller can still colour it. The row must already exist, because the table does not grow by
  // itself.
  const auto cella = [this](int riga, int col, const QString& t, bool destra) {
    auto* it = new QTableWidgetItem(t);
    if (destra) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabella->setItem(riga, col, it);
    return it;
  };
  // Captures by reference, which works because it is called only while this constructor runs. It
  // must not be stored or connected to a signal.
  const auto differenza = [&](int riga, double x) {
    cella(riga, 5, _signed(x), true)
        ->setForeground(x >= 0 ? ctx.theme().colore_fisso(QStringLiteral("#008000"), QStringLiteral("up"))
                               : ctx.theme().colore_fisso(QStringLiteral("#FF0000"), QStringLiteral("down")));
  };
  // Room for both groups is made before any cell is set: 3 copies and 2 cash entries give 5 rows.
  // i is not reset between the loops, so the cash entries follow the copies.
  tabella->setRowCount(int(s.righe.size() + s.altre.size()));
  int i = 0;
  for (const auto& x : s.righe) {
    QString set = QString::fromStdString(x.set);
    if (!x.nota.empty()) set += QStringLiteral(" · ") + QString::fromStdString(x.nota);
    cella(i, 0, QString::fromStdString(x.nome), false);
    cella(i, 1, set, false);
    cella(i, 2, QString::number(x.quantita), true);
    cella(i, 3, fmt_eur(x.pagato), true);
    cella(i, 4, fmt_eur(x.valore), true);
    // The row advances here, in the last cell written, so a new column has to be filled above this
    // call.
    differenza(i++, x.diff);
  }
  for (const auto& [descr, importo] : s.altre) {
    cella(i, 0, QString::fromStdString(descr), false);
    // A cash entry has only a description and an amount, so columns 1 to 4 get empty cells and the
    // amount goes under the difference.
    for (int c = 1; c < 5; ++c) cella(i, c, {}, false);
    differenza(i++, importo);
  }
  v->addWidget(tabella, 1);

  if (r.valore_partenza) {
    // What remains of the collection's value once the copies with a known cost are taken out. For
    // example 500 - 320 = 180, which against a starting value of 150 reads as +30.
    const double senza = r.valore_collezione - r.valore_con_costo;
    // The three texts go in through a single arg() call, which replaces all the markers in one
    // pass, so nothing inside an inserted text is taken for a marker. Without a starting value
    // this label is not created.
    in_piu =
        label(QStringLiteral("In più: le carte senza costo valgono oggi %1 contro un valore di partenza di %2 (%3).")
                  .arg(fmt_eur(senza), fmt_eur(*r.valore_partenza), _signed(senza - *r.valore_partenza)),
              QStringLiteral("Muted"), {.wrap = true});
    v->addWidget(in_piu);
  }
  v->addWidget(label(QStringLiteral("Differenza sulle copie + altre voci di cassa = come sta andando. Un sigillato "
                                    "aperto compare come «apertura»: pagato la scatola, valgono le carte trovate."),
                     QStringLiteral("MutedSmall"), {.wrap = true}));
  auto* fondo = new QHBoxLayout;
  fondo->addStretch(1);
  auto* chiudi = ui::button(QStringLiteral("Chiudi"), QStringLiteral("Primary"));
  // Makes Return close the dialog. There is nothing to save here, so accepting it has no other
  // effect in this class.
  chiudi->setDefault(true);
  connect(chiudi, &QPushButton::clicked, this, &QDialog::accept);
  fondo->addWidget(chiudi);
  v->addLayout(fondo);
  ui::adatta_allo_schermo(this);
}

}  // namespace desktop::dialogs
