// The purchase-order dialog, and the builders every accounts dialog shares.
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/acquisti.h"
#include "core/errore.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

namespace acq = core::acquisti;
using ui::button;
using ui::label;

using desktop::ui::da_std;

// Surrounding spaces are dropped before the test, so a field holding only blanks counts as empty:
// "  " gives nullopt and " fiera " gives "fiera". salva() relies on this to tell a missing
// tracking number from a typed one.
std::optional<std::string> testo_o_nulla(const QLineEdit* e) {
  const QString t = e->text().trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<std::string>(t.toStdString());
}

// Lets salva() put optional texts in the same field list as plain ones: an absent text becomes a
// default-constructed Valore, not an empty string.
core::prezzi::Valore valore(const std::optional<std::string>& s) {
  return s ? core::prezzi::Valore(*s) : core::prezzi::Valore();
}

// Selects the entry carrying `chiave`, the first one when none does.
void seleziona(QComboBox* c, const std::optional<std::string>& chiave) {
  const QSignalBlocker blocco(c);
  // findData gives -1 for a key that is not in the list, which lands on entry 0 like a missing
  // key. In the courier list, entry 0 is the one that asks for recognition from the number.
  const int i = chiave ? c->findData(QString::fromStdString(*chiave)) : -1;
  c->setCurrentIndex(i < 0 ? 0 : i);
}

const QString TITOLO = QStringLiteral("Acquisto");

}  // namespace

// Lays out the bottom row: `extra` on the left when there is one (null is accepted), then the
// stretch, cancel and confirm. The confirm button only runs `ok` and does not close the dialog, so
// the callback must call accept() itself once its work has succeeded.
QPushButton* _foot(QDialog* dialog, QBoxLayout* layout, const QString& testo_ok, std::function<void()> ok,
                   QWidget* extra) {
  auto* riga = new QHBoxLayout;
  if (extra) riga->addWidget(extra);
  riga->addStretch(1);
  auto* annulla = button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  QObject::connect(annulla, &QPushButton::clicked, dialog, &QDialog::reject);
  riga->addWidget(annulla);
  auto* b = button(testo_ok, QStringLiteral("Primary"));
  // Enter pressed in a text field triggers this button.
  b->setDefault(true);
  QObject::connect(b, &QPushButton::clicked, dialog, [ok = std::move(ok)] { ok(); });
  riga->addWidget(b);
  layout->addLayout(riga);
  new ui::CampiValidi(b, dialog);
  return b;
}

QDoubleSpinBox* _spin(double massimo, const QString& prefisso) { return ui::spin_euro(0, massimo, prefisso); }

QDateEdit* _date() {
  // The user's calendar day, not UTC's: near midnight the two differ.
  auto* d = new QDateEdit(QDate::currentDate());
  d->setCalendarPopup(true);
  // Only the display uses this format; loading and saving convert the date through yyyy-MM-dd.
  d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  return d;
}

// `size` is in pixels. The style is set on the label itself, so it wins over conflicting rules
// inherited from a parent's style sheet.
QLabel* _big(const QString& testo, const QString& nome, int size) {
  auto* l = label(testo, nome);
  l->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 800;").arg(size));
  return l;
}

// The presence of `id` picks the mode: with one the dialog edits that order, without one it
// creates a new order. modifica_ reads `aid` because `id` has already been moved from, so `aid`
// must stay declared before modifica_. In edit mode the constructor throws when the order does not
// exist.
AcquistoDialog::AcquistoDialog(AppContext& ctx, QWidget* parent, std::optional<std::string> id)
    : QDialog(parent), aid(std::move(id)), ctx_(ctx), modifica_(aid.has_value()) {
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(TITOLO);
  setMinimumWidth(560);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
  v->addWidget(label(modifica_ ? QStringLiteral("Modifica acquisto") : QStringLiteral("Nuovo acquisto"),
                     QStringLiteral("Title")));

  auto* g = new QGridLayout;
  g->setHorizontalSpacing(14);
  g->setVerticalSpacing(10);
  g->setColumnStretch(1, 1);
  data = _date();
  venditore = new QLineEdit;
  venditore->setObjectName(QStringLiteral("Plain"));
  venditore->setPlaceholderText(QStringLiteral("negozio, utente Cardmarket, fiera…"));
  canale = new QComboBox;
  spedizione = _spin(9999);
  tracking = new QLineEdit;
  tracking->setObjectName(QStringLiteral("Plain"));
  tracking->setPlaceholderText(QStringLiteral("numero di tracciamento"));
  corriere = new QComboBox;
  stato = new QComboBox;
  note = new QLineEdit;
  note->setObjectName(QStringLiteral("Plain"));
  {
    // Adding the first item to an empty combo box changes its current index; the blockers keep
    // that from emitting signals while the lists fill.
    const QSignalBlocker a(canale), b(corriere), c(stato);
    for (const auto& [k, l] : acq::CANALI) canale->addItem(da_std(l), da_std(k));
    // This entry carries no data on purpose: salva() sees an invalid currentData() and works the
    // courier out from the tracking number.
    corriere->addItem(QStringLiteral("riconosci dal numero"));
    for (const auto& c : acq::CORRIERI) corriere->addItem(da_std(c.etichetta), da_std(c.chiave));
    for (const auto& [k, l] : acq::STATI) stato->addItem(da_std(l), da_std(k));
  }
  const std::vector<std::pair<QString, QWidget*>> campi = {
      {QStringLiteral("Data"), data},         {QStringLiteral("Venditore"), venditore},
      {QStringLiteral("Canale"), canale},     {QStringLiteral("Spedizione pagata"), spedizione},
      {QStringLiteral("Tracking"), tracking}, {QStringLiteral("Corriere"), corriere},
      {QStringLiteral("Stato"), stato},       {QStringLiteral("Note"), note}};
  // The row advances only after the field is placed, so label and field share it. The eight fields
  // take rows 0 to 7 and the hint below goes to row 8, under the field column.
  int r = 0;
  for (const auto& [t, w] : campi) {
    g->addWidget(label(t, QStringLiteral("Soft")), r, 0);
    g->addWidget(w, r++, 1);
  }
  suggerimento = label({}, QStringLiteral("MutedSmall"));
  g->addWidget(suggerimento, r, 1);
  v->addLayout(g);
  if (!modifica_)
    v->addWidget(label(QStringLiteral("Dopo il salvataggio scegli gli articoli: ogni carta avrà il suo prezzo e "
                                      "finirà in collezione come «acquistata»."),
                       QStringLiteral("MutedSmall"), {.wrap = true}));
  v->addStretch(1);

  if (modifica_) {
    // Built before the _foot call, which takes it as the extra button on the left of the row.
    btn_elimina =
        button(QStringLiteral("Elimina acquisto"), QStringLiteral("Danger"),
               {.icon = QStringLiteral("trash"),
                .icon_color = ctx_.theme().colore_fisso(QStringLiteral("#B91C1C"), QStringLiteral("down")).name()});
    connect(btn_elimina, &QPushButton::clicked, this,
            ui::protetto(this, QStringLiteral("Elimina ordine"), [this](auto&&...) { elimina(); }));
  }
  // accept() is the last step of salva(), so an exception on the way leaves the dialog open with
  // what was typed.
  ok = _foot(
      this, v, modifica_ ? QStringLiteral("Salva") : QStringLiteral("Salva e scegli gli articoli"),
      [this] { ui::guardia(this, TITOLO, [this] { salva(); }); }, btn_elimina);
  connect(tracking, &QLineEdit::textChanged, this, &AcquistoDialog::riconosci);

  if (modifica_) {
    const auto o = acq::acquisto(ctx_.db(), *aid);
    if (!o) throw core::Errore("ordine non trovato");
    data->setDate(QDate::fromString(QString::fromStdString(o->data), QStringLiteral("yyyy-MM-dd")));
    venditore->setText(QString::fromStdString(o->venditore.value_or("")));
    seleziona(canale, o->canale);
    spedizione->setValue(o->spedizione.value_or(0));
    // Setting a non-empty number fires textChanged, so riconosci() runs here and may change the
    // courier. The stored courier must therefore be selected after this line, not before.
    tracking->setText(QString::fromStdString(o->tracking.value_or("")));
    // What is stored wins over what the number suggests.
    seleziona(corriere, o->corriere);
    seleziona(stato, o->stato);
    note->setText(QString::fromStdString(o->note.value_or("")));
  }
  ui::adatta_allo_schermo(this);
}

// Runs at every change of the tracking text. A recognised number replaces the selected courier,
// even one picked by hand; an unrecognised or emptied one leaves the selection alone and changes
// only the hint.
void AcquistoDialog::riconosci(const QString& testo) {
  const auto c = acq::riconosci_corriere(testo.toStdString());
  if (c) seleziona(corriere, c);
  if (testo.trimmed().isEmpty())
    suggerimento->clear();
  else if (c)
    suggerimento->setText(QStringLiteral("corriere riconosciuto dal numero"));
  else
    suggerimento->setText(QStringLiteral("non riconosco il corriere: scegli tu dall'elenco"));
}

void AcquistoDialog::salva() {
  std::optional<std::string> corr;
  // A courier picked in the list wins over the number; only the entry without data falls back to
  // recognition, which may also find none.
  if (const QVariant k = corriere->currentData(); k.isValid())
    corr = k.toString().toStdString();
  else
    corr = acq::riconosci_corriere(tracking->text().toStdString());
  const std::string giorno = data->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  const auto vend = testo_o_nulla(venditore);
  const std::string can = canale->currentData().toString().toStdString();
  const auto track = testo_o_nulla(tracking);
  std::string st = stato->currentData().toString().toStdString();
  // A tracking number means the parcel has left, so "ordinato" is saved as "spedito", in edits as
  // well as new orders. Other states are kept as chosen.
  if (track && st == "ordinato") st = "spedito";
  const auto nt = testo_o_nulla(note);

  if (modifica_) {
    // A courier of none with a number it cannot place keeps the stored one (the core's rule).
    acq::aggiorna(ctx_.db(), *aid,
                  {{"data", giorno},
                   {"venditore", valore(vend)},
                   {"canale", can},
                   {"spedizione", spedizione->value()},
                   {"tracking", valore(track)},
                   {"corriere", valore(corr)},
                   {"stato", st},
                   {"note", valore(nt)}});
  } else {
    // The new order's id is kept in `aid`, where the caller can read it after the dialog is
    // accepted.
    aid = acq::crea(ctx_.db(), {.data = giorno,
                                .venditore = vend,
                                .canale = can,
                                .spedizione = spedizione->value(),
                                .tracking = track,
                                .corriere = corr,
                                .stato = st,
                                .note = nt});
  }
  accept();
}

// Deletes the order after a confirmation whose choices depend on its articles: with some, the user
// decides whether they leave the collection too; with none, there is a single delete button.
void AcquistoDialog::elimina() {
  if (!aid) return;
  const auto linee = acq::articoli(ctx_.db(), *aid).size();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Elimina ordine"), {}, QMessageBox::NoButton, this);
  box.setTextFormat(Qt::PlainText);
  QString testo = QStringLiteral("Eliminare questo ordine dal bilancio?");
  // `tutto` stays null for an order without articles, so the checks after exec() must rule out a
  // null clicked button before comparing.
  QPushButton *tutto = nullptr, *solo = nullptr;
  if (linee > 0) {
    testo += QStringLiteral("\n\nContiene %1 articoli: vuoi togliere anche quelli dalla collezione?").arg(linee);
    tutto = box.addButton(QStringLiteral("Elimina ordine e articoli"), QMessageBox::DestructiveRole);
    solo = box.addButton(QStringLiteral("Solo l'ordine"), QMessageBox::AcceptRole);
  } else {
    solo = box.addButton(QStringLiteral("Elimina"), QMessageBox::AcceptRole);
  }
  // Cancel is the default, so Enter does not delete; as the only button with the reject role it
  // also answers Esc.
  box.setDefaultButton(box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole));
  box.setText(testo);
  box.exec();
  const auto* premuto = box.clickedButton();
  if (!premuto || (premuto != tutto && premuto != solo)) return;
  // The last argument is true only when the button that includes the articles was pressed.
  acq::elimina(ctx_.db(), *aid, premuto == tutto);
  // An accepted dialog with an empty `aid` means the order was deleted; after a save `aid` always
  // holds the order's id.
  aid.reset();
  accept();
}

}  // namespace desktop::dialogs
