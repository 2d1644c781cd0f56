/*
 * Runs one function on a thread of its own and keeps a locked set of the jobs alive. After lancia,
 * run opens the store if a path was given, calls the function, closes the store and emits riuscito
 * or fallito. The set lets the program count its jobs and wait for them at quit.
 */
#include "desktop/ui/lavoro.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <exception>

#include "core/errore.h"
#include "desktop/ui/guardia.h"

namespace desktop::ui {

namespace {
QMutex& guardia_vivi() {
  static QMutex m;
  return m;
}
QSet<Lavoro*>& insieme_vivi() {
  static QSet<Lavoro*> s;
  return s;
}
}  // namespace

Lavoro::Lavoro(Funzione fn, Opzioni opzioni) : QThread(nullptr), fn_(std::move(fn)), opzioni_(std::move(opzioni)) {
  QMutexLocker l(&guardia_vivi());
  insieme_vivi().insert(this);
}

Lavoro::~Lavoro() {
  if (isRunning()) {
    requestInterruption();
    wait();
  }
  // Left only after the wait, so a job whose thread still runs stays in the set.
  QMutexLocker l(&guardia_vivi());
  insieme_vivi().remove(this);
}

void Lavoro::lancia() {
  // Connected before start(), or a very short job could finish unheard and never be deleted.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  start();
}

core::Db& Lavoro::db() {
  if (!db_) throw core::Errore("il lavoro non ha un archivio");
  return *db_;
}

void Lavoro::progresso(const QString& messaggio, qint64 fatti, qint64 totale) {
  emit avanzamento(messaggio, fatti, totale);
}

void Lavoro::run() {
  QVariant risultato;
  QString errore;
  bool ok = false;
  try {
    if (!opzioni_.db_path.isEmpty()) {
      // Opened inside the try, so a store that cannot be opened is reported through fallito.
      db_.emplace(core::db::connect(opzioni_.db_path.toStdString(), opzioni_.migra));
      if (opzioni_.attesa_blocco_ms > 0) db_->setBusyTimeout(opzioni_.attesa_blocco_ms);
    }
    risultato = fn_(*this);
    ok = true;
  } catch (const std::exception& e) {
    errore = testo_errore(e);
  } catch (...) {
    errore = QStringLiteral("errore imprevisto");
  }
  // The connection was opened on this thread and is closed on it.
  db_.reset();
  if (ok)
    emit riuscito(risultato);
  else
    emit fallito(errore.isEmpty() ? QStringLiteral("errore imprevisto") : errore);
}

int Lavoro::vivi() {
  QMutexLocker l(&guardia_vivi());
  return int(insieme_vivi().size());
}

bool Lavoro::attendi_tutti(int ms) {
  // One deadline for the whole list: of 3000 ms, a first job that takes 2000 leaves 1000 for the
  // others.
  QDeadlineTimer scadenza(ms);
  QList<Lavoro*> lista;
  {
    QMutexLocker l(&guardia_vivi());
    lista = insieme_vivi().values();
  }
  bool tutti = true;
  for (Lavoro* j : lista) {
    {
      // A job may have been deleted since the list was taken.
      QMutexLocker l(&guardia_vivi());
      if (!insieme_vivi().contains(j)) continue;
      j->requestInterruption();
    }
    // wait stands first so that it still runs for the later jobs once one has timed out.
    tutti = j->wait(scadenza) && tutti;
  }
  return tutti;
}

}  // namespace desktop::ui
