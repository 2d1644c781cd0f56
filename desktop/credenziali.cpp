#include "desktop/credenziali.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include "core/errore.h"

namespace desktop {

namespace {

// A store that does not answer in this time counts as missing (it never prompts here).
constexpr int ATTESA_MS = 15000;

// Runs a job to its end. On a time-out the job is left to delete itself when it finishes.
bool esegui(QKeychain::Job* job) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  QEventLoop attesa;
  bool finito = false;
  QObject::connect(job, &QKeychain::Job::finished, &attesa, [&] {
    finito = true;
    attesa.quit();
  });
  QTimer::singleShot(ATTESA_MS, &attesa, &QEventLoop::quit);
  job->start();
  if (!finito) attesa.exec(QEventLoop::ExcludeUserInputEvents);
  if (!finito) job->setAutoDelete(true);
  return finito;
}

core::Errore errore(const QString& cosa, const QString& nome, const QString& dettaglio) {
  return core::Errore(QStringLiteral("impossibile %1 «%2» nell'archivio delle credenziali del sistema: %3")
                          .arg(cosa, nome, dettaglio.isEmpty() ? QStringLiteral("archivio non disponibile") : dettaglio)
                          .toStdString());
}

const QString NON_RISPONDE = QStringLiteral("l'archivio non risponde");

}  // namespace

Credenziali::Credenziali(QString servizio) : servizio_(std::move(servizio)) {}

std::optional<QString> Credenziali::leggi(const QString& nome) const {
  auto* job = new QKeychain::ReadPasswordJob(servizio_);
  job->setKey(nome);
  if (!esegui(job)) throw errore(QStringLiteral("leggere"), nome, NON_RISPONDE);
  const QKeychain::Error e = job->error();
  const QString testo = job->textData(), dettaglio = job->errorString();
  delete job;
  if (e == QKeychain::EntryNotFound) return std::nullopt;
  if (e != QKeychain::NoError) throw errore(QStringLiteral("leggere"), nome, dettaglio);
  return testo;
}

void Credenziali::scrivi(const QString& nome, const QString& valore) const {
  auto* job = new QKeychain::WritePasswordJob(servizio_);
  job->setKey(nome);
  job->setTextData(valore);
  if (!esegui(job)) throw errore(QStringLiteral("salvare"), nome, NON_RISPONDE);
  const QKeychain::Error e = job->error();
  const QString dettaglio = job->errorString();
  delete job;
  if (e != QKeychain::NoError) throw errore(QStringLiteral("salvare"), nome, dettaglio);
}

void Credenziali::elimina(const QString& nome) const {
  auto* job = new QKeychain::DeletePasswordJob(servizio_);
  job->setKey(nome);
  if (!esegui(job)) throw errore(QStringLiteral("eliminare"), nome, NON_RISPONDE);
  const QKeychain::Error e = job->error();
  const QString dettaglio = job->errorString();
  delete job;
  if (e != QKeychain::NoError && e != QKeychain::EntryNotFound)
    throw errore(QStringLiteral("eliminare"), nome, dettaglio);
}

QString Credenziali::sposta_da_impostazioni(QSettings& impostazioni, const QString& chiave, const QString& nome) const {
  if (!impostazioni.contains(chiave)) return {};
  const QString valore = impostazioni.value(chiave).toString().trimmed();
  if (valore.isEmpty()) {
    impostazioni.remove(chiave);
    return {};
  }
  try {
    scrivi(nome, valore);
    if (leggi(nome) != valore) return valore;  // not confirmed: keep the old copy for the next try
  } catch (const core::Errore&) {
    return valore;
  }
  impostazioni.remove(chiave);
  impostazioni.sync();
  return valore;
}

}  // namespace desktop
