#pragma once
// A worker job: a thread that runs one function and reports its result or its error text by
// signal. It has no parent and deletes itself once its thread has ended, so closing the
// dialog that started it never destroys it while it runs; the dialog's connections simply
// lapse. A job that needs the store opens its own connection, which belongs to it.
//
//   auto* job = new Lavoro([](Lavoro& l) { return QVariant(conta(l.db())); }, {.db_path = path});
//   connect(job, &Lavoro::riuscito, this, [this](const QVariant& r) { ... });
//   connect(job, &Lavoro::fallito, this, [this](const QString& e) { ... });
//   job->lancia();
#include <QString>
#include <QThread>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "core/db.h"

namespace desktop::ui {

struct OpzioniLavoro {
  QString db_path;           // empty: no connection
  bool migra = true;         // run pending migrations at open
  int attesa_blocco_ms = 0;  // busy time-out; 0 keeps the store's default
};

class Lavoro : public QThread {
  Q_OBJECT
 public:
  using Opzioni = OpzioniLavoro;
  using Funzione = std::function<QVariant(Lavoro&)>;

  explicit Lavoro(Funzione fn, Opzioni opzioni = {});
  // Never runs while its thread runs: waits for it (the job is told to stop first).
  ~Lavoro() override;

  // Starts the thread; the job deletes itself after it ended. Connect before calling.
  void lancia();

  // Inside the function: the job's own connection (an error when it has none).
  core::Db& db();
  // Inside the function: reports progress through `avanzamento` (0 total: indeterminate).
  void progresso(const QString& messaggio, qint64 fatti, qint64 totale);
  // Asks the function to stop early; it checks `interrotto()` where it can.
  void interrompi() { requestInterruption(); }
  bool interrotto() const { return isInterruptionRequested(); }

  // Jobs alive in the process, and a wait for them all (at quit). True when all ended.
  static int vivi();
  static bool attendi_tutti(int ms);

 signals:
  void riuscito(const QVariant& risultato);
  void fallito(const QString& errore);
  void avanzamento(const QString& messaggio, qint64 fatti, qint64 totale);

 protected:
  void run() override;

 private:
  Funzione fn_;
  Opzioni opzioni_;
  std::optional<core::Db> db_;
};

}  // namespace desktop::ui
