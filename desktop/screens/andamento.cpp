/*
 * Shows how the collection's value moved: today's value, the oldest snapshot, the change between
 * them, a chart, and a comparison of a chosen snapshot with today's prices. refresh starts two
 * separate reads, one for today's value and one for the snapshot list, and each answer calls
 * mostra_variazione_, which needs both. Choosing a snapshot starts a third read, whose answer
 * fills the table and only then enables deletion. The code relies on snap_ being ordered from
 * newest to oldest.
 */
#include "desktop/screens/andamento.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "core/catalogo.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "desktop/app_context.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/grafico_prezzi.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"

namespace desktop::screens {

static const Registra<AndamentoScreen> registrato{30};

namespace {

const QString VERDE = QStringLiteral("#008000");
const QString ROSSO = QStringLiteral("#800000");

// Any type other than "carta" is looked up as a product. An object no longer found gives "?", so
// its row stays in the comparison.
QString nome_oggetto(core::Db& db, const std::string& tipo, const std::string& id) {
  if (tipo == "carta") {
    if (auto c = core::catalogo::carta(db, id)) return QString::fromStdString(c->nome);
  } else if (auto p = core::catalogo::prodotto(db, id)) {
    return QString::fromStdString(p->nome);
  }
  return QStringLiteral("?");
}

using ui::cella;

}  // namespace

// The day shown is the local one: 2024-03-01T23:30:00Z reads 02/03/2024 where the clock is one
// hour ahead of UTC.
QString data_locale(const std::string& iso) {
  const QString testo = QString::fromStdString(iso);
  const QDateTime t = QDateTime::fromString(testo, Qt::ISODate);
  if (t.isValid()) return t.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
  // A text Qt cannot parse is cut by position: day from 8, month from 5, year from the first four
  // characters.
  return QStringLiteral("%1/%2/%3").arg(testo.mid(8, 2), testo.mid(5, 2), testo.left(4));
}

QString percento_dal_primo(double differenza, double totale_primo) {
  // A first total of zero would divide by zero, so the change counts as 0 percent. Otherwise 25
  // more on a first total of 200 gives 12.5, with a plus added in front; a negative figure already
  // carries its sign.
  const double pct = totale_primo != 0 ? differenza / totale_primo * 100 : 0.0;
  std::string t = core::numeri::fisso(pct, 1);
  if (t.empty() || t[0] != '-') t = "+" + t;
  return QString::fromStdString(t) + QStringLiteral(" %");
}

void AndamentoScreen::build() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(18);

  auto* testa = new QHBoxLayout;
  testa->addWidget(ui::label(QStringLiteral("Andamento"), QStringLiteral("Title")));
  testa->addStretch();
  v->addLayout(testa);

  auto* cifre = new QHBoxLayout;
  cifre->setSpacing(16);
  valore_oggi = new ui::StatCard(QStringLiteral("Valore oggi"));
  primo = new ui::StatCard(QStringLiteral("Primo snapshot"));
  variazione = new ui::StatCard(QStringLiteral("Variazione"), true);
  for (auto* c : {valore_oggi, primo, variazione}) cifre->addWidget(c, 1);
  v->addLayout(cifre);

  auto* riquadro = new ui::Card({.padding = 16, .spacing = 8});
  riquadro->body->addWidget(ui::label(QStringLiteral("Valore degli snapshot nel tempo"), QStringLiteral("Subtitle")));
  grafico = new ui::Sparkline({}, ui::COLORE_LINEA, 140);
  riquadro->body->addWidget(grafico);
  v->addWidget(riquadro);

  auto* corpo = new QHBoxLayout;
  corpo->setSpacing(16);
  auto* sinistra = new QVBoxLayout;
  sinistra->setSpacing(8);
  sinistra->addWidget(ui::label(QStringLiteral("Snapshot"), QStringLiteral("Subtitle")));
  lista = new QListWidget;
  lista->setMaximumWidth(320);
  sinistra->addWidget(lista, 1);
  elimina = ui::button(QStringLiteral("Elimina snapshot"), QStringLiteral("Danger"));
  sinistra->addWidget(elimina);
  corpo->addLayout(sinistra);

  auto* destra = new QVBoxLayout;
  destra->setSpacing(8);
  confronto = ui::label(INVITO, QStringLiteral("Subtitle"));
  destra->addWidget(confronto);
  tabella = new QTableWidget(0, 5);
  tabella->setHorizontalHeaderLabels({QStringLiteral("Oggetto"), QStringLiteral("Qtà"), QStringLiteral("Allora"),
                                      QStringLiteral("Oggi"), QStringLiteral("Differenza")});
  tabella->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tabella->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  tabella->verticalHeader()->setVisible(false);
  tabella->setAlternatingRowColors(true);
  tabella->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabella->setSelectionBehavior(QAbstractItemView::SelectRows);
  destra->addWidget(tabella, 1);
  corpo->addLayout(destra, 1);
  v->addLayout(corpo, 1);

  // Follows the current item, so the arrow keys choose a snapshot as a click does. It also fires
  // with no item when the list loses its choice, which scegli_ ignores.
  connect(lista, &QListWidget::currentItemChanged, this,
          ui::protetto(this, QStringLiteral("Andamento"),
                       [this](QListWidgetItem* corrente, QListWidgetItem*) { scegli_(corrente); }));
  connect(elimina, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Elimina"), [this](auto&&...) { elimina_(); }));
}

void AndamentoScreen::refresh() {
  // The list is null until build has run, and so are the other widgets.
  if (!lista) return;
  const auto chiave = Chiave::di(ctx);
  // Valuing every copy grows with the collection: on a worker, the two figures filled after.
  if (valore_.chiedi(
          chiave, false,
          [fonte = chiave.fonte.toStdString()](core::Db& db, auto&) {
            return core::prezzi::valore_possessi(db, std::nullopt, {.fonte = fonte});
          },
          [this](core::prezzi::ValorePossessi& v) {
            oggi_ = v;
            valore_oggi->set(ui::fmt_eur(v.valore),
                             QStringLiteral("%1 copie in collezione").arg(ui::fmt_intero(v.copie)));
            mostra_variazione_();
          })) {
    // The loading look appears only when there was no value to keep on show. The old value is then
    // forgotten, so that the change is not worked out from it against a newer list. This order
    // counts on the answer arriving after chiedi returns: an immediate one would be erased here.
    if (!oggi_) valore_oggi->in_carico();
    oggi_.reset();
  }
  // Snapshots are made and removed without a change signal: their own trace tells.
  SQLite::Statement traccia(
      ctx.db(), "SELECT COUNT(*) || '/' || COUNT(deleted_at) || '/' || IFNULL(MAX(updated_at), '') FROM snapshot");
  // The query has no grouping, so there is exactly one row to step to, even on an empty table.
  traccia.executeStep();
  // The chart is drawn in the theme's colours.
  elenco_.chiedi(
      Chiave::di(ctx, traccia.getColumn(0).getString(), ctx.theme().name()), true,
      [](core::Db& db, auto&) { return core::prezzi::snapshots(db); },
      [this](std::vector<core::prezzi::Snapshot>& s) {
        snap_ = std::move(s);
        mostra_snapshot_();
      });
}

// Rebuilds all that depends on the snapshot list, then drops the chosen comparison, since the new
// list starts without a choice.
void AndamentoScreen::mostra_snapshot_() {
  const auto& snap = snap_;
  lista->clear();
  for (const auto& s : snap) {
    const QString riga1 = data_locale(s.data) + QStringLiteral("  ·  ") + ui::fmt_eur(s.totale);
    const QString nome = s.nome ? QString::fromStdString(*s.nome) : QStringLiteral("senza nome");
    auto* it = new QListWidgetItem(riga1 + QLatin1Char('\n') + nome +
                                   QStringLiteral(" · %1 copie").arg(ui::fmt_intero(s.n_oggetti)));
    // The id goes with the item, so choosing and deleting do not depend on its position in the
    // list.
    it->setData(Qt::UserRole, QString::fromStdString(s.id));
    lista->addItem(it);
  }
  lista->setCurrentItem(nullptr);

  std::vector<double> totali;
  // Walked backwards, because the chart runs from the oldest total to the newest.
  for (auto it = snap.rbegin(); it != snap.rend(); ++it) totali.push_back(it->totale);
  // Only the two ends decide the colour: 100, 80, 120 counts as rising although it dipped. The
  // empty check comes first because front and back need at least one element.
  const bool sale = totali.empty() || totali.back() >= totali.front();
  grafico->set_points(totali, QColor(ctx.theme().color(sale ? QStringLiteral("up") : QStringLiteral("down"))));

  if (!snap.empty()) {
    const auto& vecchio = snap.back();
    primo->set(ui::fmt_eur(vecchio.totale), data_locale(vecchio.data));
  } else {
    primo->set(ui::TRATTINO, QStringLiteral("nessuno snapshot ancora"));
  }
  // Today's value may have arrived before the list, so the change is worked out here as well as in
  // that read's answer.
  mostra_variazione_();

  // The choice is gone: choosing the same snapshot again compares it again.
  paragone_.dimentica();
  tabella->setRowCount(0);
  confronto->setText(INVITO);
  // Stays off until a comparison has been drawn for a choice made in the new list.
  elimina->setEnabled(false);
}

// Called from both reads, in whichever order they finish. With no snapshot it shows a hint;
// without today's value it waits for the other call.
void AndamentoScreen::mostra_variazione_() {
  if (snap_.empty()) {
    variazione->set(ui::TRATTINO, QStringLiteral("Seleziona carte in Collezione e premi «Fissa il valore di oggi»"));
    return;
  }
  // Until today's value arrives the change keeps what it showed.
  if (!oggi_) return;
  const auto& vecchio = snap_.back();
  // Measured from the oldest snapshot, not the latest: 150 today against 120 then gives +30, which
  // is 25 percent.
  const double d = oggi_->valore - vecchio.totale;
  variazione->set(ui::fmt_eur_segnato(d),
                  percento_dal_primo(d, vecchio.totale) + QStringLiteral(" dal primo snapshot"));
}

void AndamentoScreen::scegli_(QListWidgetItem* item) {
  if (!item) return;
  const std::string id = item->data(Qt::UserRole).toString().toStdString();
  // The copy count only decides where the comparison is read: a small snapshot is compared at
  // once, a large one on a worker. It stays 0 if the id is not in the list.
  long long copie = 0;
  for (const auto& s : snap_)
    if (s.id == id) copie = s.n_oggetti;
  // Until the comparison on show is the chosen snapshot's.
  elimina->setEnabled(false);
  // A large snapshot is valued again copy by copy: on a worker, the table filled whole when it
  // answers.
  paragone_.chiedi(
      Chiave::di(ctx, QString::fromStdString(id)), !Mole::di(ctx).molti(copie),
      [id, fonte = ctx.fonte_prezzi().toStdString()](core::Db& db, auto&) {
        Confronto c;
        c.righe = core::prezzi::confronta_snapshot(db, id, fonte);
        c.nomi.reserve(c.righe.size());
        // Names are looked up within the same read, so drawing needs no database. Each name shares
        // its index with its row, and mostra_confronto_ relies on the two lists having equal
        // length.
        for (const auto& r : c.righe) c.nomi.push_back(nome_oggetto(db, r.oggetto_tipo, r.oggetto_id));
        return c;
      },
      [this, id](Confronto& c) {
        // A comparison still being read when the list was drawn again belongs to a choice that
        // is gone.
        const QListWidgetItem* scelto = lista->currentItem();
        if (scelto && scelto->data(Qt::UserRole).toString().toStdString() == id) mostra_confronto_(c);
      });
}

void AndamentoScreen::mostra_confronto_(const Confronto& c) {
  const auto& righe = c.righe;
  // Going through zero rows deletes the cells of the previous comparison before the new ones are
  // made.
  tabella->setRowCount(0);
  tabella->setRowCount(static_cast<int>(righe.size()));
  double allora = 0, adesso = 0;
  const Qt::Alignment destra = ui::A_DESTRA;
  const QColor verde = ctx.theme().colore_fisso(VERDE, QStringLiteral("up"));
  const QColor rosso = ctx.theme().colore_fisso(ROSSO, QStringLiteral("down"));
  for (int r = 0; r < static_cast<int>(righe.size()); ++r) {
    const auto& x = righe[static_cast<std::size_t>(r)];
    tabella->setItem(r, 0, cella(c.nomi[static_cast<std::size_t>(r)]));
    tabella->setItem(r, 1, cella(ui::fmt_intero(x.quantita), destra));
    tabella->setItem(r, 2, cella(ui::fmt_eur(x.allora), destra));
    tabella->setItem(r, 3, cella(ui::fmt_eur(x.oggi), destra));
    auto* diff = cella(QString(), destra);
    // Without a price today the difference cell stays blank instead of showing a total loss.
    if (x.oggi) {
      // A difference supplied with the row wins; otherwise it is today's unit price minus the old
      // one, not multiplied by the quantity.
      const double delta = x.delta.value_or(*x.oggi - x.allora);
      diff->setText(ui::fmt_eur_segnato(delta));
      diff->setForeground(delta >= 0 ? verde : rosso);
    }
    tabella->setItem(r, 4, diff);
    // The totals do count quantities: 3 copies at 2.00 then and 2.50 now add 6.00 and 7.50. A row
    // without a price today adds nothing to the second sum but still weighs on the first.
    allora += x.allora * static_cast<double>(x.quantita);
    adesso += x.oggi.value_or(0.0) * static_cast<double>(x.quantita);
  }
  confronto->setText(QStringLiteral("Allora %1  →  oggi %2").arg(ui::fmt_eur(allora), ui::fmt_eur(adesso)));
  // The comparison on show now belongs to the current choice, so deleting acts on what the user
  // sees.
  elimina->setEnabled(true);
}

// Deletes the current snapshot after a confirmation; with no choice or a refusal nothing changes.
// The closing refresh reads the trace again, which is how the list, chart and figures learn of the
// removal.
void AndamentoScreen::elimina_() {
  QListWidgetItem* item = lista->currentItem();
  if (!item) return;
  if (!ui::prompter().domanda(this, QStringLiteral("Elimina"), QStringLiteral("Eliminare questo snapshot?"))) return;
  core::prezzi::elimina_snapshot(ctx.db(), item->data(Qt::UserRole).toString().toStdString());
  refresh();
}

}  // namespace desktop::screens
