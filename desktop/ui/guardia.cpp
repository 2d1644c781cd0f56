/*
 * Turns exceptions into something the user can read. Both guards run the caller's function, catch
 * whatever leaves it, take its text from the exception still in flight and pass that to notifica,
 * which calls the installed replacement or, when there is none, opens a modal message box. The
 * replacement is one value shared by the whole process.
 */
#include "desktop/ui/guardia.h"

#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "core/db.h"
#include "desktop/ui/prompter.h"

namespace desktop::ui {

namespace {
// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
Notifica& corrente() {
  static Notifica n;
  return n;
}
}  // namespace

void imposta_notifica(Notifica n) { corrente() = std::move(n); }

void notifica(QWidget* parent, Gravita g, const QString& titolo, const QString& testo) {
  if (corrente()) {
    corrente()(parent, g, titolo, testo);
    return;
  }
  QMessageBox box(g == Gravita::critico ? QMessageBox::Critical : QMessageBox::Warning, titolo, testo,
                  QMessageBox::NoButton, parent);
  bottone_chiudi(box);
  box.exec();
}

QString testo_errore(const std::exception& e) {
  const QString t = QString::fromStdString(core::db::testo_errore(e));
  return t.isEmpty() ? QStringLiteral("errore imprevisto") : t;
}

QString testo_eccezione() {
  try {
    // Rethrows the exception being handled so that its type can be matched here. With none in
    // flight a bare throw ends the process.
    throw;
  } catch (const std::exception& e) {
    return testo_errore(e);
  } catch (...) {
    return QStringLiteral("errore imprevisto");
  }
}

bool guardia(QWidget* parent, const QString& azione, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    const QString testo = testo_eccezione();
    // Showing the box must not throw out of the slot either.
    try {
      notifica(parent, Gravita::avviso, azione, testo);
    } catch (...) {
    }
    return false;
  }
}

int guardia_avvio(const QString& titolo, const std::function<int()>& fn) {
  try {
    return fn();
  } catch (...) {
    const QString testo = testo_eccezione();
    try {
      notifica(nullptr, Gravita::critico, titolo, testo);
    } catch (...) {
    }
    return 1;
  }
}

}  // namespace desktop::ui
