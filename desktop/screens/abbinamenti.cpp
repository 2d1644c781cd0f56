/*
 * Lists the cards that still lack a Cardmarket match, with a text search and an owned-only filter,
 * and opens the matching dialog on a double click. Each filter change calls refresh, which turns
 * the controls into a filter and asks lettura_ for the rows; the answer is drawn by mostra_. The
 * card id travels hidden in the first cell of each row, where apri_riga picks it up. The widgets
 * exist only after build, so refresh does nothing before it.
 */
#include "desktop/screens/abbinamenti.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/catalogo_mappature.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"

namespace desktop::screens {

namespace {

namespace mappature = core::mappature;

const QString TITOLO = QStringLiteral("Abbinamenti");

QTableWidgetItem* cella(const QString& testo, bool centrata = false) {
  return ui::cella(testo, centrata ? Qt::AlignCenter : Qt::Alignment{});
}

}  // namespace

static const Registra<AbbinamentiScreen> registrato{60, false};

// One answer of the read: the rows that pass the filter, and a count taken without it.
struct AbbinamentiScreen::Righe {
  std::vector<mappature::CartaDaAbbinare> righe;
  long long conteggio = 0;
};

void AbbinamentiScreen::build() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(16);

  auto* testata = new QHBoxLayout;
  testata->setSpacing(14);
  testata->addWidget(ui::label(TITOLO, QStringLiteral("Title")));
  badge = ui::label({}, QStringLiteral("Badge"));
  testata->addWidget(badge);
  testata->addStretch(1);
  solo_posseduti = new QCheckBox(QStringLiteral("Solo carte che possiedo"));
  testata->addWidget(solo_posseduti);
  cerca = new ui::SearchBox(QStringLiteral("Cerca carta o set…"));
  cerca->setFixedWidth(280);
  testata->addWidget(cerca);
  v->addLayout(testata);

  v->addWidget(
      ui::label(QStringLiteral("Carte occidentali senza collegamento a Cardmarket: senza di esso mancano link e "
                               "immagine di riserva. Doppio clic per abbinarle."),
                QStringLiteral("Muted"), {.wrap = true}));

  tabella = new QTableWidget(0, 4);
  tabella->setHorizontalHeaderLabels(
      {QStringLiteral("Carta"), QStringLiteral("Set"), QStringLiteral("Numero"), QStringLiteral("Immagine")});
  tabella->verticalHeader()->setVisible(false);
  tabella->setAlternatingRowColors(true);
  tabella->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With editing off, a double click on a cell is free to open the dialog.
  tabella->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabella->setWordWrap(false);
  auto* h = tabella->horizontalHeader();
  h->setSectionResizeMode(0, QHeaderView::Stretch);
  h->setSectionResizeMode(1, QHeaderView::Stretch);
  h->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  h->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  v->addWidget(tabella, 1);

  // One handler serves both controls: its generic arguments accept the checkbox's bool and the
  // search box's text alike. It is connected after both widgets and the table have been created.
  auto rinfresca = ui::protetto(this, TITOLO, [this](auto&&...) { refresh(); });
  connect(solo_posseduti, &QCheckBox::toggled, this, rinfresca);
  connect(cerca, &QLineEdit::textChanged, this, rinfresca);
  connect(tabella, &QTableWidget::cellDoubleClicked, this,
          ui::protetto(this, TITOLO, [this](int riga, int) { apri_riga(riga); }));
}

void AbbinamentiScreen::refresh() {
  if (!built()) return;
  mappature::DaAbbinare filtro{.solo_posseduti = solo_posseduti->isChecked()};
  // Trimmed before it enters both the key and the filter, so typing a trailing space asks for the
  // same rows. A blank search leaves the filter's text unset.
  const QString testo = cerca->text().trimmed();
  if (!testo.isEmpty()) filtro.cerca = testo.toStdString();
  lettura_.chiedi(
      Chiave::di(ctx, filtro.solo_posseduti, testo), true,
      [filtro](core::Db& db, auto&) {
        // Works on the database it is handed and on its own copy of the filter, touching no
        // widget. The count ignores the filter on purpose of the badge, which tells the whole
        // backlog.
        return Righe{mappature::da_abbinare(db, filtro), mappature::conteggio_da_abbinare(db)};
      },
      [this](Righe& d) { mostra_(d); });
}

// The badge and the table can differ: with 120 cards unmatched and a search that finds 4, the
// badge says 120 above 4 rows.
void AbbinamentiScreen::mostra_(const Righe& d) {
  badge->setText(ui::fmt_intero(d.conteggio) + QStringLiteral(" da abbinare"));
  const auto& righe = d.righe;
  tabella->setRowCount(int(righe.size()));
  // Rows are filled by index, which holds because sorting is off; with sorting on, setting a cell
  // could move its row halfway through. The table owns the items and deletes those they replace.
  for (int i = 0; i < int(righe.size()); ++i) {
    const auto& r = righe[size_t(i)];
    auto* prima = cella(QString::fromStdString(r.nome));
    // The id sits only in column 0, so apri_riga must read that column whichever cell was clicked.
    prima->setData(Qt::UserRole, QString::fromStdString(r.id));
    tabella->setItem(i, 0, prima);
    tabella->setItem(i, 1, cella(QString::fromStdString(r.espansione)));
    tabella->setItem(i, 2, cella(QString::fromStdString(r.numero), true));
    tabella->setItem(i, 3, cella(r.ha_img ? QStringLiteral("sì") : QStringLiteral("no"), true));
  }
}

void AbbinamentiScreen::apri_riga(int riga) {
  QTableWidgetItem* it = tabella->item(riga, 0);
  // A row outside the table has no item. The id is copied into the dialog before exec, so a redraw
  // while the dialog is open may delete the item without harm.
  if (!it) return;
  dialogs::AbbinaDialog d(ctx, QStringLiteral("carta"), it->data(Qt::UserRole).toString(), this);
  d.exec();
}

}  // namespace desktop::screens
