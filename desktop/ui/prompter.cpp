#include "desktop/ui/prompter.h"

#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <utility>

namespace desktop::ui {

namespace {

Prompter* installato = nullptr;

// Titles and texts often carry outside names: never let them be read as markup.
void solo_testo(QWidget* w) {
  for (QLabel* l : w->findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
}

int scatola(QWidget* parent, QMessageBox::Icon icona, const QString& titolo, const QString& testo, bool si_no) {
  QMessageBox box(icona, titolo, testo, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  if (si_no) {
    box.addButton(QStringLiteral("Sì"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
  } else {
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  }
  box.exec();
  return box.buttonRole(box.clickedButton());
}

bool accettato(QInputDialog& d) {
  solo_testo(&d);
  return d.exec() == QDialog::Accepted;
}

}  // namespace

Prompter& prompter() {
  static PrompterDialoghi dialoghi;
  return installato ? *installato : dialoghi;
}

Prompter* imposta_prompter(Prompter* p) { return std::exchange(installato, p); }

bool PrompterDialoghi::domanda(QWidget* parent, const QString& titolo, const QString& testo) {
  return scatola(parent, QMessageBox::Question, titolo, testo, true) == QMessageBox::YesRole;
}

std::optional<bool> PrompterDialoghi::domanda_annullabile(QWidget* parent, const QString& titolo,
                                                          const QString& testo) {
  QMessageBox box(QMessageBox::Question, titolo, testo, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* si = box.addButton(QStringLiteral("Sì"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
  QPushButton* annulla = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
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

std::optional<QString> PrompterDialoghi::chiedi_testo(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                      const QString& iniziale) {
  QInputDialog d(parent);
  d.setWindowTitle(titolo);
  d.setLabelText(etichetta);
  d.setInputMode(QInputDialog::TextInput);
  d.setTextValue(iniziale);
  if (!accettato(d)) return std::nullopt;
  return d.textValue();
}

std::optional<double> PrompterDialoghi::chiedi_numero(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                      double iniziale, double minimo, double massimo, int decimali) {
  QInputDialog d(parent);
  d.setWindowTitle(titolo);
  d.setLabelText(etichetta);
  d.setInputMode(QInputDialog::DoubleInput);
  d.setDoubleRange(minimo, massimo);
  d.setDoubleDecimals(decimali);
  d.setDoubleValue(iniziale);
  if (!accettato(d)) return std::nullopt;
  return d.doubleValue();
}

std::optional<int> PrompterDialoghi::chiedi_intero(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                   int iniziale, int minimo, int massimo) {
  QInputDialog d(parent);
  d.setWindowTitle(titolo);
  d.setLabelText(etichetta);
  d.setInputMode(QInputDialog::IntInput);
  d.setIntRange(minimo, massimo);
  d.setIntValue(iniziale);
  if (!accettato(d)) return std::nullopt;
  return d.intValue();
}

std::optional<int> PrompterDialoghi::chiedi_elemento(QWidget* parent, const QString& titolo, const QString& etichetta,
                                                     const QStringList& elementi, int corrente) {
  if (elementi.isEmpty()) return std::nullopt;
  QInputDialog d(parent);
  d.setWindowTitle(titolo);
  d.setLabelText(etichetta);
  d.setComboBoxItems(elementi);
  d.setComboBoxEditable(false);
  d.setTextValue(elementi.value(corrente, elementi.front()));
  if (!accettato(d)) return std::nullopt;
  // Items may repeat a text: the combo box's own index is the answer.
  if (auto* combo = d.findChild<QComboBox*>()) return combo->currentIndex();
  const int i = int(elementi.indexOf(d.textValue()));
  return i < 0 ? std::nullopt : std::optional<int>(i);
}

QString PrompterDialoghi::file_da_aprire(QWidget* parent, const QString& titolo, const QString& cartella,
                                         const QString& filtro) {
  return QFileDialog::getOpenFileName(parent, titolo, cartella, filtro);
}

QString PrompterDialoghi::file_da_salvare(QWidget* parent, const QString& titolo, const QString& percorso,
                                          const QString& filtro) {
  return QFileDialog::getSaveFileName(parent, titolo, percorso, filtro);
}

QString PrompterDialoghi::cartella(QWidget* parent, const QString& titolo, const QString& iniziale) {
  return QFileDialog::getExistingDirectory(parent, titolo, iniziale);
}

// --- scripted ---

PrompterScritto::PrompterScritto() { precedente_ = imposta_prompter(this); }
PrompterScritto::PrompterScritto(std::deque<QVariant> r) : risposte(std::move(r)) {
  precedente_ = imposta_prompter(this);
}
PrompterScritto::~PrompterScritto() { imposta_prompter(precedente_); }

QStringList PrompterScritto::testi(const QString& tipo) const {
  QStringList out;
  for (const auto& c : chiamate)
    if (c.tipo == tipo) out << c.titolo + ": " + c.testo;
  return out;
}

std::optional<QVariant> PrompterScritto::prossima(const QString& tipo, const QString& titolo, const QString& testo,
                                                  const QStringList& elementi) {
  chiamate.push_back({tipo, titolo, testo, elementi});
  if (risposte.empty()) {
    ++senza_risposta;
    qWarning().noquote() << "PrompterScritto: nessuna risposta per" << tipo << titolo;
    return std::nullopt;
  }
  QVariant r = risposte.front();
  risposte.pop_front();
  if (!r.isValid()) return std::nullopt;
  return r;
}

bool PrompterScritto::domanda(QWidget*, const QString& titolo, const QString& testo) {
  const auto r = prossima(QStringLiteral("domanda"), titolo, testo);
  return r && r->toBool();
}

std::optional<bool> PrompterScritto::domanda_annullabile(QWidget*, const QString& titolo, const QString& testo) {
  const auto r = prossima(QStringLiteral("annullabile"), titolo, testo);
  if (!r) return std::nullopt;
  return r->toBool();
}

void PrompterScritto::informa(QWidget*, const QString& titolo, const QString& testo) {
  chiamate.push_back({QStringLiteral("informa"), titolo, testo, {}});
}

void PrompterScritto::avvisa(QWidget*, const QString& titolo, const QString& testo) {
  chiamate.push_back({QStringLiteral("avvisa"), titolo, testo, {}});
}

std::optional<QString> PrompterScritto::chiedi_testo(QWidget*, const QString& titolo, const QString& etichetta,
                                                     const QString&) {
  const auto r = prossima(QStringLiteral("testo"), titolo, etichetta);
  if (!r) return std::nullopt;
  return r->toString();
}

std::optional<double> PrompterScritto::chiedi_numero(QWidget*, const QString& titolo, const QString& etichetta, double,
                                                     double minimo, double massimo, int) {
  const auto r = prossima(QStringLiteral("numero"), titolo, etichetta);
  if (!r) return std::nullopt;
  return std::clamp(r->toDouble(), minimo, massimo);
}

std::optional<int> PrompterScritto::chiedi_intero(QWidget*, const QString& titolo, const QString& etichetta, int,
                                                  int minimo, int massimo) {
  const auto r = prossima(QStringLiteral("intero"), titolo, etichetta);
  if (!r) return std::nullopt;
  return std::clamp(r->toInt(), minimo, massimo);
}

std::optional<int> PrompterScritto::chiedi_elemento(QWidget*, const QString& titolo, const QString& etichetta,
                                                    const QStringList& elementi, int) {
  const auto r = prossima(QStringLiteral("elemento"), titolo, etichetta, elementi);
  if (!r) return std::nullopt;
  // An answer may name the item by its text or by its index.
  const int i = r->typeId() == QMetaType::QString ? int(elementi.indexOf(r->toString())) : r->toInt();
  if (i < 0 || i >= elementi.size()) return std::nullopt;
  return i;
}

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
