// The order-lines dialog: search, pending lines, repricing and removals, saved all at once.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>

#include "core/acquisti.h"
#include "core/collezione.h"
#include "core/errore.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/dialogs/bilancio_testi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

using ui::button;
using ui::label;

using desktop::ui::da_std;

const QString TITOLO = QStringLiteral("Articoli");
const QString NESSUNA_RIGA = QStringLiteral("Seleziona prima una riga nell'ordine.");
// The code itself is both shown and stored: aggiungi() reads the combo's text, so editing an entry
// here changes what is written for new lines. The first entry is the one selected when the dialog
// opens.
inline constexpr std::array<const char*, 6> LINGUE = {"IT", "EN", "JP", "FR", "DE", "ES"};

// The order's date and its seller, or its channel when it has no seller.
QString intestazione(const core::acquisti::Ordine& o) {
  QString chi;
  // An empty seller text counts as no seller, so the channel gets its turn. If neither gives a
  // name, or the channel is not in CANALI, chi stays empty and the heading ends after the
  // separator.
  if (o.venditore && !o.venditore->empty())
    chi = QString::fromStdString(*o.venditore);
  else if (o.canale)
    for (const auto& [k, l] : core::acquisti::CANALI)
      if (k == *o.canale) chi = da_std(l);
  return bilancio::_data(o.data) + QStringLiteral(" · ") + chi;
}

}  // namespace

// The order's lines are read into stato in the initializer list, before the body looks the order
// up; an unknown order ends in an exception, so no dialog opens on it. Widgets are created and
// filled first, the signals are connected after that, and the closing ridisegna() puts the lines
// and the total on screen.
ArticoliDialog::ArticoliDialog(AppContext& ctx, const std::string& aid, QWidget* parent)
    : QDialog(parent), stato(ctx.db(), aid), ctx_(ctx) {
  const auto ordine = core::acquisti::acquisto(ctx_.db(), aid);
  if (!ordine) throw core::Errore("ordine non trovato");
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(QStringLiteral("Articoli dell'ordine"));
  setMinimumSize(960, 640);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
  v->addWidget(new ui::ElidedLabel(intestazione(*ordine), QStringLiteral("Muted")));
  v->addWidget(label(QStringLiteral("Articoli dell'ordine"), QStringLiteral("Title")));

  auto* carte = new QHBoxLayout;
  carte->setSpacing(18);
  auto* sinistra = new ui::Card({.padding = 16, .spacing = 8});
  auto* destra = new ui::Card({.padding = 16, .spacing = 8});
  carte->addWidget(sinistra, 3);
  carte->addWidget(destra, 2);
  v->addLayout(carte, 1);

  auto* s = sinistra->body;
  s->addWidget(label(QStringLiteral("Aggiungi un articolo"), QStringLiteral("Subtitle")));
  cerca = new ui::SearchBox(QStringLiteral("Scrivi il nome: es. «etb phantasmal», «charizard 30th», «151 booster»"));
  s->addWidget(cerca);
  // The placeholder is the example of what to type: never cut (the padding, the search icon and
  // the clear button around it take about 90 px).
  cerca->ensurePolished();
  // The width is measured only after ensurePolished(), which applies the style's font; measured
  // earlier, the text could get the width of a different font.
  cerca->setMinimumWidth(cerca->fontMetrics().horizontalAdvance(cerca->placeholderText()) + 90);
  risultati = new QListWidget;
  risultati->setMaximumHeight(200);
  risultati->hide();
  s->addWidget(risultati);
  scelta = label(QStringLiteral("Nessun articolo scelto: cerca e clicca un risultato."), QStringLiteral("MutedSmall"),
                 {.wrap = true});
  s->addWidget(scelta);

  quantita = ui::spin_intero(1, 999);
  quantita->setValue(1);
  prezzo = _spin(99999);
  // Qt shows this text in place of the number while the box is at its minimum value.
  prezzo->setSpecialValueText(QStringLiteral("—"));
  condizione = new QComboBox;
  variante = new QComboBox;
  lingua = new QComboBox;
  {
    // Condition and variant carry their code as item data, which is what aggiungi() reads; the
    // visible text can change freely. Language has no data and is read from its text.
    const QSignalBlocker a(condizione), b(variante), c(lingua);
    for (const auto& k : core::collezione::CONDIZIONI) condizione->addItem(da_std(k), da_std(k));
    // Preselects the second entry of CONDIZIONI, so reordering that list changes the default
    // condition.
    condizione->setCurrentIndex(1);
    for (const auto& [k, l] : core::collezione::VARIANTI_LABEL) variante->addItem(da_std(l), da_std(k));
    for (const char* l : LINGUE) lingua->addItem(QString::fromLatin1(l));
  }
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(10);
  g->setVerticalSpacing(6);
  const std::vector<std::pair<QString, QWidget*>> campi = {{QStringLiteral("Quantità"), quantita},
                                                           {QStringLiteral("Prezzo per copia"), prezzo},
                                                           {QStringLiteral("Condizione"), condizione},
                                                           {QStringLiteral("Variante"), variante},
                                                           {QStringLiteral("Lingua"), lingua}};
  // Two label and field pairs per row: Variante (i = 3) lands on row 1, columns 2 and 3; Lingua (i
  // = 4) on row 2, columns 0 and 1. That leaves columns 2 and 3 of row 2 free for the estimate box
  // placed below, so a sixth field here would overlap it.
  for (int i = 0; i < int(campi.size()); ++i) {
    g->addWidget(label(campi[std::size_t(i)].first, QStringLiteral("Soft")), i / 2, 2 * (i % 2));
    g->addWidget(campi[std::size_t(i)].second, i / 2, 2 * (i % 2) + 1);
  }
  stima = new QCheckBox(QStringLiteral("Il prezzo è una stima"));
  g->addWidget(stima, 2, 2, 1, 2);
  s->addLayout(g);
  btn_aggiungi = button(QStringLiteral("Aggiungi all'ordine"), QStringLiteral("Primary"),
                        {.icon = QStringLiteral("plus"), .icon_color = QStringLiteral("#FFFFFF")});
  s->addWidget(btn_aggiungi, 0, Qt::AlignLeft);
  s->addStretch(1);

  auto* d = destra->body;
  d->addWidget(label(QStringLiteral("Nell'ordine"), QStringLiteral("Subtitle")));
  righe = new QListWidget;
  righe->setWordWrap(true);
  d->addWidget(righe, 1);
  auto* bottoni = new QHBoxLayout;
  bottoni->setSpacing(8);
  btn_prezzo = button(QStringLiteral("Cambia prezzo"), QStringLiteral("Ghost"), {.icon = QStringLiteral("edit")});
  btn_togli = button(QStringLiteral("Togli"), QStringLiteral("Ghost"), {.icon = QStringLiteral("minus")});
  bottoni->addWidget(btn_prezzo);
  bottoni->addWidget(btn_togli);
  bottoni->addStretch(1);
  d->addLayout(bottoni);
  totale = label({}, QStringLiteral("Subtitle"));
  d->addWidget(totale);

  auto* riga_dest = new QHBoxLayout;
  riga_dest->addWidget(label(QStringLiteral("Collezione di destinazione dei nuovi articoli"), QStringLiteral("Soft")));
  destinazione = new QComboBox;
  {
    const QSignalBlocker b(destinazione);
    // The id travels as item data and salva() reads it back. The placeholder entry added below has
    // an empty id, which salva() passes on as "no collection given".
    for (const auto& c : core::collezione::collezioni(ctx_.db()))
      destinazione->addItem(QString::fromStdString(c.nome), QString::fromStdString(c.id));
    // No collection yet: the save makes "Principale" for these lines.
    if (destinazione->count() == 0) destinazione->addItem(QStringLiteral("Principale"), QString());
    destinazione->setCurrentIndex(0);
  }
  riga_dest->addWidget(destinazione, 1);
  v->addLayout(riga_dest);
  ok = _foot(this, v, QStringLiteral("Salva"), [this] { ui::guardia(this, TITOLO, [this] { salva(); }); });
  // Return adds or picks; it must not also press the main button.
  ok->setDefault(false);
  ok->setAutoDefault(false);
  campi_riga_ = new ui::CampiValidi(btn_aggiungi, this);
  ui::adatta_allo_schermo(this);

  // textEdited is used instead of textChanged because scegli() writes the picked name into this
  // box: a search started by that write would reset the pick just made.
  connect(cerca, &QLineEdit::textEdited, this,
          ui::protetto(this, TITOLO, [this](const QString& t) { cerca_testo(t); }));
  connect(cerca, &QLineEdit::returnPressed, this, ui::protetto(this, TITOLO, [this](auto&&...) { invio(); }));
  // A single gesture may raise both itemClicked and itemActivated. That does no harm, since
  // trovati_ is left intact by a pick and the second call just repeats it.
  connect(risultati, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { scegli(risultati->row(it)); });
  connect(risultati, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) { scegli(risultati->row(it)); });
  connect(btn_aggiungi, &QPushButton::clicked, this, [this] { aggiungi(); });
  connect(btn_togli, &QPushButton::clicked, this, [this] { togli(); });
  connect(btn_prezzo, &QPushButton::clicked, this, [this] { cambia_prezzo(); });
  ridisegna();
}

// Keeps one rule for the other methods: row n of the result list is entry n of trovati_. Both are
// emptied before each search and filled in the same order.
void ArticoliDialog::cerca_testo(const QString& testo) {
  {
    const QSignalBlocker b(risultati);
    risultati->clear();
  }
  trovati_.clear();
  // Any typing undoes the earlier pick. Otherwise aggiungi() could add an article whose name is no
  // longer the one in the box.
  stato.scelto.reset();
  // Same threshold as articoli::cerca(), repeated here so that a single letter just hides the
  // list, while a real search with no hits also shows the "no result" text.
  if (testo.trimmed().size() < 2) {
    risultati->hide();
    return;
  }
  trovati_ = articoli::cerca(ctx_.db(), testo);
  if (trovati_.empty()) {
    risultati->hide();
    scelta->setText(articoli::NESSUN_RISULTATO);
    return;
  }
  {
    const QSignalBlocker b(risultati);
    for (const auto& r : trovati_) risultati->addItem(r.testo);
    // The first hit is made current so that Return, through invio(), can pick it without touching
    // the list.
    risultati->setCurrentRow(0);
  }
  risultati->show();
}

void ArticoliDialog::scegli(int riga) {
  // Covers row -1, which Qt gives when there is no item, as well as a row beyond the current
  // results.
  if (riga < 0 || riga >= int(trovati_.size())) return;
  // This is a reference into trovati_, so nothing below may start a search or clear that vector
  // while r is in use.
  const auto& r = trovati_[std::size_t(riga)];
  stato.scelto = r.scelto;
  risultati->hide();
  cerca->setText(r.testo);  // setText is not an edit: no new search
  scelta->setText(QStringLiteral("Scelto: ") + r.testo +
                  QStringLiteral(". Imposta quantità e prezzo, poi «Aggiungi all'ordine»."));
  // Sealed products have no condition or variant to choose. The disabled boxes keep their old
  // values, which aggiungi() ignores for such an article.
  const bool carta = r.scelto.tipo == "carta";
  condizione->setEnabled(carta);
  variante->setEnabled(carta);
  prezzo->setFocus();
  prezzo->selectAll();
}

// Return in the search box does one of two things. With a pick already made it adds the line;
// without one it picks the highlighted result, provided the list is showing. With neither, it does
// nothing.
void ArticoliDialog::invio() {
  if (stato.scelto)
    aggiungi();
  else if (risultati->isVisibleTo(this) && risultati->currentRow() >= 0)
    scegli(risultati->currentRow());
}

// Turns the fields and the pick into a pending line held in memory. The database is untouched
// until salva(), so closing the dialog another way loses these lines.
void ArticoliDialog::aggiungi() {
  if (!campi_riga_->validi()) return;
  if (!stato.scelto) {
    ui::prompter().informa(this, TITOLO, QStringLiteral("Prima cerca e scegli un articolo dall'elenco."));
    return;
  }
  // s refers to the value inside stato.scelto, so the reset further down has to wait until n has
  // copied its strings.
  const auto& s = *stato.scelto;
  const bool carta = s.tipo == "carta";
  // A price of 0 is stored as no price, so 0 gives none and 2.50 gives 2.50 per copy. A sealed
  // product gets no condition and the "normal" variant, whatever the two disabled boxes show.
  articoli::Nuova n{.tipo = s.tipo,
                    .id = s.id,
                    .nome = s.nome,
                    .quantita = quantita->value(),
                    .prezzo = prezzo->value() == 0 ? std::nullopt : std::optional<double>(prezzo->value()),
                    .condizione = carta ? std::optional<std::string>(condizione->currentData().toString().toStdString())
                                        : std::nullopt,
                    .variante = carta ? variante->currentData().toString().toStdString() : std::string("normal"),
                    .lingua = lingua->currentText().toStdString(),
                    .stima = stima->isChecked()};
  stato.nuove.push_back(std::move(n));
  stato.scelto.reset();
  cerca->clear();
  scelta->setText(QStringLiteral("Aggiunto. Cerca il prossimo articolo oppure salva."));
  // Price, quantity and the estimate mark go back to their start values; condition, variant and
  // language stay as they are and apply to the next article too.
  prezzo->setValue(0);
  quantita->setValue(1);
  stima->setChecked(false);
  cerca->setFocus();
  ridisegna();
}

// Translates the highlighted row into its line. A row can be current in Qt without being selected,
// hence the extra isSelected() check. The result is a copy, so it outlives the rebuilding of
// mostrate_.
std::optional<articoli::Riga> ArticoliDialog::selezionata() const {
  const int r = righe->currentRow();
  if (r < 0 || r >= int(mostrate_.size()) || !righe->item(r)->isSelected()) return std::nullopt;
  return mostrate_[std::size_t(r)];
}

void ArticoliDialog::togli() {
  const auto r = selezionata();
  if (!r) {
    ui::prompter().informa(this, TITOLO, NESSUNA_RIGA);
    return;
  }
  // Only a line already in the order needs a confirmation, as a pending one exists nowhere but in
  // this dialog. Even after a yes the line is just marked, and the removal happens on save.
  if (!r->nuova && !ui::prompter().domanda(this, QStringLiteral("Togli"),
                                           QStringLiteral("Togliere questa riga dall'ordine? La copia sparisce dalla "
                                                          "collezione e il suo costo dal bilancio.")))
    return;
  stato.togli(*r);
  ridisegna();
}

void ArticoliDialog::cambia_prezzo() {
  const auto r = selezionata();
  if (!r) {
    ui::prompter().informa(this, TITOLO, NESSUNA_RIGA);
    return;
  }
  const auto p = ui::prompter().chiedi_numero(this, QStringLiteral("Prezzo per copia"),
                                              QStringLiteral("Prezzo pagato per copia (0 = sconosciuto)"),
                                              stato.prezzo_corrente(*r), 0, 99999, 2);
  // No number means the question was cancelled and the line stays as it was. An answer of 0 does
  // count: riprezza() records it as no price.
  if (!p) return;
  stato.riprezza(*r, *p);
  ridisegna();
}

// accept() comes last, so if the save throws, the dialog stays open with its pending changes still
// in stato.
void ArticoliDialog::salva() {
  const QString cid = destinazione->currentData().toString();
  stato.salva(ctx_.db(), cid.isEmpty() ? std::nullopt : std::optional<std::string>(cid.toStdString()));
  accept();
}

// Has to run after each change to stato's lines: it refreshes mostrate_ and the list together, so
// row n stays entry n and the stored indices stay valid. Rebuilding also drops the selection, so
// the user picks a row again before the next action.
void ArticoliDialog::ridisegna() {
  mostrate_ = stato.righe();
  {
    const QSignalBlocker b(righe);
    righe->clear();
    for (const auto& r : mostrate_) righe->addItem(r.testo);
  }
  totale->setText(stato.totale());
}

}  // namespace desktop::dialogs
