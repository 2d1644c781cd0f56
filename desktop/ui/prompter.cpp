/*
 * Puts questions, messages, inputs and file choices to the user through modal Qt windows, or
 * answers them from a prepared list. prompter() picks between the two through one shared pointer,
 * installato, which a scripted prompter takes on construction and hands back on destruction. On
 * the dialog side, simple boxes pass through scatola, input windows through Richiesta and file
 * choices through scegli_file. On the scripted side, whatever needs an answer passes through
 * prossima, which records the call before taking the next answer; information and warnings are
 * just recorded. In both, cancelling an input gives none, so callers need not know which one
 * replied.
 */
#include "desktop/ui/prompter.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "desktop/ui/componenti.h"
#include "desktop/ui/dialogo_file.h"
#include "desktop/ui/numero.h"

namespace desktop::ui {

// One button is both default and escape button, so Enter, Esc and closing the window all end on
// it. The box owns it.
QPushButton* bottone_chiudi(QMessageBox& box) {
  QPushButton* b = box.addButton(QStringLiteral("Chiudi"), QMessageBox::AcceptRole);
  box.setDefaultButton(b);
  box.setEscapeButton(b);
  return b;
}

namespace {

// Null means the real dialogs. Not owned: whoever installs a prompter must replace it here before
// destroying it.
Prompter* installato = nullptr;

// Gives the role of the clicked button, not the result of exec(), which is an opaque value for
// buttons added with their own text. Callers that only inform ignore it.
int scatola(QWidget* parent, QMessageBox::Icon icona, const QString& titolo, const QString& testo, bool si_no) {
  QMessageBox box(icona, titolo, testo, QMessageBox::NoButton, parent);
  // Qt's default guesses the format, and would render a message that contains tags as rich text.
  box.setTextFormat(Qt::PlainText);
  if (si_no) {
    box.addButton(QStringLiteral("Sì"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    // Enter and Esc both answer No, so a Yes takes a deliberate choice.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
  } else {
    bottone_chiudi(box);
  }
  box.exec();
  return box.buttonRole(box.clickedButton());
}

// An input window: the label, the field, then "Annulla" and the main button, in Italian whatever
// Qt's translations and without the platform's button icons. The main button waits for a text
// that the field accepts.
class Richiesta : public QDialog {
 public:
  // Takes over `campo`, which arrives without a parent: the layout makes it a child of this
  // window, and it is destroyed with it.
  Richiesta(QWidget* parent, const QString& titolo, const QString& etichetta, QWidget* campo, const QString& ok)
      : QDialog(parent), campo_(campo) {
    setObjectName(QStringLiteral("Root"));
    setWindowTitle(titolo);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 22, 24, 18);
    v->setSpacing(12);
    auto* l = label(etichetta, {}, {.wrap = true});
    l->setBuddy(campo);
    v->addWidget(l);
    v->addWidget(campo);
    auto* piede = new QHBoxLayout;
    piede->setSpacing(8);
    piede->addStretch();
    annulla = button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
    conferma = button(ok, QStringLiteral("Primary"));
    conferma->setDefault(true);
    piede->addWidget(annulla);
    piede->addWidget(conferma);
    v->addLayout(piede);
    connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
    connect(conferma, &QPushButton::clicked, this, &QDialog::accept);
    // Comes after the field has been laid out, since the window's fields must exist by now. A line
    // edit or a combo box is not a kit number field, so with those the main button stays on.
    new CampiValidi(conferma, this);
    // The title bar shows the whole title: the window is wider than its text plus the bar's buttons.
    setMinimumWidth(std::max(380, int(fontMetrics().horizontalAdvance(titolo) * 1.3) + 160));
  }

  // Selects the preset so that typing replaces it; a combo box matches neither cast and just gets
  // the focus. False when the window is cancelled or closed, and the field's content must then be
  // ignored.
  bool esegui() {
    campo_->setFocus();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(campo_)) spin->selectAll();
    if (auto* edit = qobject_cast<QLineEdit*>(campo_)) edit->selectAll();
    if (exec() != QDialog::Accepted) return false;
    // Makes the value follow the text still in the field, which may not have lost the focus when
    // Enter closed the window; callers read value() right after.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(campo_)) spin->interpretText();
    return true;
  }

  QPushButton* annulla;
  QPushButton* conferma;

 private:
  QWidget* campo_;
};

}  // namespace

// The dialogs are built at the first call and last until the program ends. Call this at each use:
// a reference kept across imposta_prompter still leads to the earlier prompter.
Prompter& prompter() {
  static PrompterDialoghi dialoghi;
  return installato ? *installato : dialoghi;
}

// Returning the previous pointer lets installations nest: the caller keeps it and passes it back
// when done.
Prompter* imposta_prompter(Prompter* p) { return std::exchange(installato, p); }

bool PrompterDialoghi::domanda(QWidget* parent, const QString& titolo, const QString& testo) {
  return scatola(parent, QMessageBox::Question, titolo, testo, true) == QMessageBox::YesRole;
}

// Compares the clicked button itself, as three outcomes must stay apart: none is not a No.
std::optional<bool> PrompterDialoghi::domanda_annullabile(QWidget* parent, const QString& titolo,
                                                          const QString& testo) {
  QMessageBox box(QMessageBox::Question, titolo, testo, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* si = box.addButton(QStringLiteral("Sì"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
  QPushButton* annulla = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
  // Enter, Esc and closing the window choose neither answer.
  box.setDefaultButton(annulla);
  box.setEscapeButton(annulla);
  box.exec();
  if (box.clickedButton() == si) return true;
  if (box.clickedButton() == no) return false;
  return std::nullopt;
}

void PrompterDialoghi::informa(QWidget* parent, const QString& titolo, const QString& testo) {
  scatola(parent, QMessageBox::Information, titolo, testo, false);
}

void PrompterDialoghi::avvisa(QWidget* parent, const QString& titolo, const QString& testo) {
  scatola(parent, QMessageBox::Warning, titolo, testo, false);
}

// The field dies with `d`, so its text is returned by value. An empty text that was confirmed
// comes back as an empty string, not as none.
std::optional<QString> PrompterDialoghi::chiedi_testo(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                      const QString& iniziale, const QString& ok) {
  auto* campo = new QLineEdit(iniziale);
  campo->setObjectName(QStringLiteral("Plain"));
  Richiesta d(parent, titolo, etichetta, campo, ok);
  if (!d.esegui()) return std::nullopt;
  return campo->text();
}

std::optional<double> PrompterDialoghi::chiedi_numero(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                      double iniziale, double minimo, double massimo, int decimali,
                                                      const QString& ok) {
  auto* campo = spin_numero(minimo, massimo, decimali);
  // The spin box bounds the preset to its range: in a field from 0 to 100, 120 opens as 100.
  campo->setValue(iniziale);
  Richiesta d(parent, titolo, etichetta, campo, ok);
  if (!d.esegui()) return std::nullopt;
  return campo->value();
}

std::optional<int> PrompterDialoghi::chiedi_intero(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                   int iniziale, int minimo, int massimo, const QString& ok) {
  auto* campo = spin_intero(minimo, massimo);
  campo->setValue(iniziale);
  Richiesta d(parent, titolo, etichetta, campo, ok);
  if (!d.esegui()) return std::nullopt;
  return campo->value();
}

std::optional<int> PrompterDialoghi::chiedi_elemento(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                     const QStringList& elementi, int corrente, const QString& ok) {
  // With nothing to choose from, no window opens and the result is the same as a cancel.
  if (elementi.isEmpty()) return std::nullopt;
  auto* campo = new QComboBox;
  campo->addItems(elementi);
  campo->setEditable(false);
  // An index outside the list falls back to the first item: with 3 items, both -1 and 3 select 0.
  // Without a selection, confirming would return -1.
  campo->setCurrentIndex(corrente >= 0 && corrente < elementi.size() ? corrente : 0);
  Richiesta d(parent, titolo, etichetta, campo, ok);
  if (!d.esegui()) return std::nullopt;
  // Items may repeat a text: the combo box's own index is the answer.
  return campo->currentIndex();
}

QString PrompterDialoghi::file_da_aprire(QWidget* parent, const QString& titolo, const QString& cartella,
                                         const QString& filtro) {
  return scegli_file(parent, titolo, cartella, filtro, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString PrompterDialoghi::file_da_salvare(QWidget* parent, const QString& titolo, const QString& percorso,
                                          const QString& filtro) {
  // AnyFile lets the user name a file that does not exist yet, unlike ExistingFile above.
  return scegli_file(parent, titolo, percorso, filtro, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString PrompterDialoghi::cartella(QWidget* parent, const QString& titolo, const QString& iniziale) {
  return scegli_file(parent, titolo, iniziale, {}, QFileDialog::AcceptOpen, QFileDialog::Directory);
}

// --- scripted ---

PrompterScritto::PrompterScritto() { precedente_ = imposta_prompter(this); }
// Moves the answers in first, then installs itself and remembers whom it replaced, possibly
// another scripted prompter.
PrompterScritto::PrompterScritto(std::deque<QVariant> r) : risposte(std::move(r)) {
  precedente_ = imposta_prompter(this);
}
// Scripted prompters must end in the reverse order of their making, as nested scopes do: with A
// made before B, ending A first would have B reinstall a destroyed A.
PrompterScritto::~PrompterScritto() { imposta_prompter(precedente_); }

// Gives "title: text" for each call whose kind matches exactly, in call order; an empty list when
// there was none.
QStringList PrompterScritto::testi(const QString& tipo) const {
  QStringList out;
  for (const auto& c : chiamate)
    if (c.tipo == tipo) out << c.titolo + ": " + c.testo;
  return out;
}

// Records the call even when no answer is left. Both an invalid answer and an empty list give
// none, but only the latter adds to senza_risposta: with the answers {true, QVariant()}, three
// calls give true, a cancel, and a cancel counted as 1.
std::optional<QVariant> PrompterScritto::prossima(const QString& tipo, const QString& titolo, const QString& testo,
                                                  const QStringList& elementi, const QString& iniziale,
                                                  const QString& ok) {
  chiamate.push_back({tipo, titolo, testo, elementi, iniziale, ok});
  if (risposte.empty()) {
    ++senza_risposta;
    qWarning().noquote() << "PrompterScritto: nessuna risposta per" << tipo << titolo;
    return std::nullopt;
  }
  // Copied before pop_front(), which destroys the element.
  QVariant r = risposte.front();
  risposte.pop_front();
  if (!r.isValid()) return std::nullopt;
  return r;
}

// A cancel counts as No. The answer is converted by toBool(), so a text other than "", "0" or
// "false" is a Yes.
bool PrompterScritto::domanda(QWidget*, const QString& titolo, const QString& testo) {
  const auto r = prossima(QStringLiteral("domanda"), titolo, testo);
  return r && r->toBool();
}

std::optional<bool> PrompterScritto::domanda_annullabile(QWidget*, const QString& titolo, const QString& testo) {
  const auto r = prossima(QStringLiteral("annullabile"), titolo, testo);
  if (!r) return std::nullopt;
  return r->toBool();
}

// Bypasses prossima: a message needs no reply, so it neither uses up an answer nor touches
// senza_risposta.
void PrompterScritto::informa(QWidget*, const QString& titolo, const QString& testo) {
  chiamate.push_back({QStringLiteral("informa"), titolo, testo, {}});
}

void PrompterScritto::avvisa(QWidget*, const QString& titolo, const QString& testo) {
  chiamate.push_back({QStringLiteral("avvisa"), titolo, testo, {}});
}

std::optional<QString> PrompterScritto::chiedi_testo(QWidget*, const QString& titolo, const QString& etichetta,
                                                     const QString& iniziale, const QString& ok) {
  const auto r = prossima(QStringLiteral("testo"), titolo, etichetta, {}, iniziale, ok);
  if (!r) return std::nullopt;
  return r->toString();
}

namespace {

// An answer to a number input: a number is taken as set (within the range), a text as typed.
std::optional<double> come_digitato(const QVariant& r, double minimo, double massimo, int decimali) {
  // A value outside the range is brought to its nearest end: 150 in 0 to 100 gives 100. `decimali`
  // plays no part here, and `minimo` must not exceed `massimo`.
  if (r.typeId() != QMetaType::QString) return std::clamp(r.toDouble(), minimo, massimo);
  const QString t = r.toString();
  if (!motivo_numero(t, decimali, minimo, massimo).isEmpty()) {
    qWarning().noquote() << "PrompterScritto: il campo non accetta" << t;
    return std::nullopt;
  }
  // A blank text gets here only if motivo_numero accepted it as 0; leggi_numero would give none
  // for it, which would look like a cancel.
  if (t.trimmed().isEmpty()) return std::clamp(0.0, minimo, massimo);
  return leggi_numero(t, decimali);
}

}  // namespace

std::optional<double> PrompterScritto::chiedi_numero(QWidget*, const QString& titolo, const QString& etichetta,
                                                     double iniziale, double minimo, double massimo, int decimali,
                                                     const QString& ok) {
  // The preset is recorded as formatted text, 7.2 with two decimals as "7,20", and is not bounded
  // to the range.
  const auto r = prossima(QStringLiteral("numero"), titolo, etichetta, {}, fmt_numero(iniziale, decimali), ok);
  if (!r) return std::nullopt;
  return come_digitato(*r, minimo, massimo, decimali);
}

std::optional<int> PrompterScritto::chiedi_intero(QWidget*, const QString& titolo, const QString& etichetta,
                                                  int iniziale, int minimo, int massimo, const QString& ok) {
  const auto r = prossima(QStringLiteral("intero"), titolo, etichetta, {}, fmt_numero(iniziale, 0), ok);
  if (!r) return std::nullopt;
  const auto v = come_digitato(*r, minimo, massimo, 0);
  if (!v) return std::nullopt;
  // The cast drops the fraction of an answer set as a number, 2.7 giving 2; the clamp to int
  // limits keeps the result within int.
  return static_cast<int>(*v);
}

std::optional<int> PrompterScritto::chiedi_elemento(QWidget*, const QString& titolo, const QString& etichetta,
                                                    const QStringList& elementi, int corrente, const QString& ok) {
  // value() gives an empty text for an index outside the list, so a wrong `corrente` is recorded
  // as an empty preset.
  const auto r = prossima(QStringLiteral("elemento"), titolo, etichetta, elementi, elementi.value(corrente), ok);
  if (!r) return std::nullopt;
  // An answer may name the item by its text or by its index.
  const int i = r->typeId() == QMetaType::QString ? int(elementi.indexOf(r->toString())) : r->toInt();
  // Catches a text not in the list (indexOf gives -1) as well as an index out of range; both end
  // as a cancel. For a repeated text indexOf finds the first: in A, B, A the last is reachable
  // only as 2.
  if (i < 0 || i >= elementi.size()) return std::nullopt;
  return i;
}

// The starting folder is recorded as the call's text, and the filter is left out. A cancel gives
// the empty text.
QString PrompterScritto::file_da_aprire(QWidget*, const QString& titolo, const QString& cartella, const QString&) {
  const auto r = prossima(QStringLiteral("apri"), titolo, cartella);
  return r ? r->toString() : QString();
}

QString PrompterScritto::file_da_salvare(QWidget*, const QString& titolo, const QString& percorso, const QString&) {
  const auto r = prossima(QStringLiteral("salva"), titolo, percorso);
  return r ? r->toString() : QString();
}

QString PrompterScritto::cartella(QWidget*, const QString& titolo, const QString& iniziale) {
  const auto r = prossima(QStringLiteral("cartella"), titolo, iniziale);
  return r ? r->toString() : QString();
}

}  // namespace desktop::ui
