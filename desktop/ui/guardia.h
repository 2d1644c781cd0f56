#pragma once
// The slot guard. An exception that leaves a Qt slot ends the process, so every slot that calls
// the core runs its work through here: a failure becomes a warning box titled by the action.
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QWidget;

namespace desktop::ui {

enum class Gravita { avviso, critico };

// How a failure reaches the user; a message box unless replaced (the tests record instead).
using Notifica = std::function<void(QWidget* parent, Gravita, const QString& titolo, const QString& testo)>;
void imposta_notifica(Notifica n);  // an empty function restores the message boxes
void notifica(QWidget* parent, Gravita g, const QString& titolo, const QString& testo);

// The text shown for an error: a fault of the store in the user's words (core::db::testo_errore),
// any other error its own text.
QString testo_errore(const std::exception& e);

// The text shown for an exception in flight (call inside a catch block).
QString testo_eccezione();

// Runs fn; any exception shows a warning box titled `azione` with the error text.
// Gives true when fn ran to its end.
bool guardia(QWidget* parent, const QString& azione, const std::function<void()>& fn);

// For connect(): a callable that runs fn(args...) under guardia.
template <class F>
auto protetto(QWidget* parent, QString azione, F fn) {
  return [parent, azione = std::move(azione), fn = std::move(fn)](auto&&... args) {
    guardia(parent, azione, [&] { fn(std::forward<decltype(args)>(args)...); });
  };
}

// Start-up: runs fn and gives its result; an exception shows one critical box and gives 1.
int guardia_avvio(const QString& titolo, const std::function<int()>& fn);

}  // namespace desktop::ui
