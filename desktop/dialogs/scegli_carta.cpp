/*
 * Builds the trade picker and turns the selected row plus the form fields into a Scelta. Each
 * change of the search text refills voci_ and the visible list together, and conferma uses the
 * current row number as an index into voci_. The result is left in scelta before accept() closes
 * the dialog, so the caller reads it after acceptance; cancelling leaves it empty.
 */
#include "desktop/dialogs/scegli_carta.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/collezione.h"
#include "desktop/app_context.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

ScegliCartaDialog::ScegliCartaDialog(AppContext& ctx, const QString& lato, QWidget* parent)
    : QDialog(parent), ctx_(ctx), do_(lato == QLatin1String("do")) {
  setObjectName(QStringLiteral("Root"));
  setMinimumSize(640, 560);
  setWindowTitle(do_ ? QStringLiteral("Carta che do") : QStringLiteral("Carta che ricevo"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 22, 24, 18);
  root->setSpacing(10);

  root->addWidget(ui::label(do_ ? QStringLiteral("Dalla mia collezione") : QStringLiteral("Dal catalogo"),
                            QStringLiteral("Title")));
  cerca = new ui::SearchBox(QStringLiteral("Cerca (es. charizard 223)"));
  root->addWidget(cerca);
  risultati = new QListWidget;
  root->addWidget(risultati, 1);

  auto* griglia = new QGridLayout;
  griglia->setHorizontalSpacing(10);
  quantita = ui::spin_intero(1, 99);
  quantita->setValue(1);
  condizione = new QComboBox;
  for (auto c : core::collezione::CONDIZIONI) condizione->addItem(QString::fromUtf8(c.data(), qsizetype(c.size())));
  // The second entry of CONDIZIONI is preselected, so reordering that list changes the default.
  condizione->setCurrentIndex(1);
  variante = new QComboBox;
  for (auto v : core::collezione::VARIANTI) {
    const std::string chiave(v);
    // The label is what the user sees and the key travels as item data; conferma reads the data,
    // so labels can change without affecting the stored variant.
    variante->addItem(
        QString::fromStdString(std::string(core::collezione::etichetta(core::collezione::VARIANTI_LABEL, chiave))),
        QString::fromStdString(chiave));
  }
  graded = new QLineEdit;
  graded->setObjectName(QStringLiteral("Plain"));
  graded->setPlaceholderText(QStringLiteral("Gradata? es. PSA 9"));
  valore = ui::spin_euro(0, 99999);
  // Qt shows this text in place of the number at the spin box's minimum, here 0. scelta_da reads
  // that same 0 as "no price given" and leaves the unit price unset.
  valore->setSpecialValueText(QStringLiteral("listino"));
  valore->setValue(0);
  const std::vector<std::pair<QString, QWidget*>> campi = {{QStringLiteral("Quantità"), quantita},
                                                           {QStringLiteral("Condizione"), condizione},
                                                           {QStringLiteral("Variante"), variante},
                                                           {QStringLiteral("Gradata"), graded},
                                                           {QStringLiteral("Valore (vuoto = listino)"), valore}};
  for (int i = 0; i < static_cast<int>(campi.size()); ++i) {
    // Two fields per row, each taking a label column and an editor column: i = 3 (Gradata) gives
    // row 1, label in column 2 and editor in column 3.
    const int riga = i / 2, colonna = 2 * (i % 2);
    griglia->addWidget(ui::label(campi[size_t(i)].first), riga, colonna);
    griglia->addWidget(campi[size_t(i)].second, riga, colonna + 1);
  }
  root->addLayout(griglia);

  auto* basso = new QHBoxLayout;
  basso->addStretch();
  aggiungi = ui::button(QStringLiteral("Aggiungi"), QStringLiteral("Primary"));
  aggiungi->setDefault(true);
  annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  basso->addWidget(annulla);
  basso->addWidget(aggiungi);
  root->addLayout(basso);
  validi_ = new ui::CampiValidi(aggiungi, this);

  const QString titolo = windowTitle();
  connect(cerca, &QLineEdit::textChanged, this,
          ui::protetto(this, titolo, [this](const QString& t) { esegui_ricerca(t); }));
  connect(risultati, &QListWidget::itemDoubleClicked, this,
          ui::protetto(this, titolo, [this](QListWidgetItem*) { conferma(); }));
  connect(aggiungi, &QPushButton::clicked, this, ui::protetto(this, titolo, [this](bool) { conferma(); }));
  connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
  // The first search runs with empty text: the give side starts with the collection listed, while
  // the receive side starts empty because the catalogue search needs two characters.
  ui::guardia(this, titolo, [this] { esegui_ricerca({}); });
  ui::adatta_allo_schermo(this);
}

void ScegliCartaDialog::esegui_ricerca(const QString& testo) {
  // List rows must stay in the same order and number as voci_; sorting or filtering only the
  // widget would make conferma pick another entry.
  voci_ = do_ ? cerca_collezione(ctx_.db(), testo) : cerca_catalogo(ctx_.db(), testo);
  risultati->clear();
  for (const auto& v : voci_) risultati->addItem(v.testo);
}

void ScegliCartaDialog::conferma() {
  // A double click on a result must not take a figure shown as not valid either.
  if (!validi_->validi()) return;
  const int i = risultati->currentRow();
  // With nothing selected currentRow() is -1, and the dialog simply stays open.
  if (i < 0 || i >= static_cast<int>(voci_.size())) return;
  CampiScelta c;
  c.quantita = quantita->value();
  c.condizione = condizione->currentText().toStdString();
  c.variante = variante->currentData().toString().toStdString();
  c.graded = graded->text();
  c.valore = valore->value();
  scelta = scelta_da(voci_[size_t(i)], c);
  accept();
}

}  // namespace desktop::dialogs
