/*
 * Runs keychain jobs on a worker thread and brings their answers back to the object's own thread,
 * where voci_ keeps one record per name. Store access goes through lancia, whose callback arrives
 * as a queued event, and the deadlines are single-shot timers on that same thread. Callbacks and
 * timers therefore take turns on voci_, which has no lock: public calls belong on that thread too.
 * Two counters decide what a late answer is worth: cambi tells a read that the value has changed
 * since it started, generazione tells a write that a newer operation followed. The waiting forms
 * run a nested event loop over the same machinery.
 */
#include "desktop/credenziali.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <mutex>

#include "core/errore.h"
#include "core/log.h"

namespace desktop {

namespace {

const core::log::Logger& registro() { return core::log::logger("credenziali"); }

enum Tipo { LEGGI, SCRIVI, ELIMINA };

// The one thread on which every job of the process runs (QtKeychain queues its jobs per process,
// so they must all start from one thread). It ends with the application.
QObject* esecutore() {
  // The object has no parent because moveToThread refuses one that has. A functor queued to it
  // runs in the event loop of the new thread.
  static QObject* e = [] {
    auto* filo = new QThread;
    filo->setObjectName(QStringLiteral("portachiavi"));
    auto* o = new QObject;
    o->moveToThread(filo);
    filo->start();
    // qAddPostRoutine takes a plain function pointer, so the lambda cannot capture the thread and
    // reaches it through this static.
    static QThread* da_fermare = filo;
    // A job that never ends is left behind: the thread is not waited for longer than this.
    qAddPostRoutine([] {
      da_fermare->quit();
      da_fermare->wait(2000);
    });
    return o;
  }();
  return e;
}

// Makes a sentence of one of the TESTO_ constants, which start in lower case so that messaggio can
// put them after a colon.
QString frase(const char* t) {
  QString s = QString::fromUtf8(t);
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s + QLatin1Char('.');
}

}  // namespace

struct Credenziali::Risposta {
  QKeychain::Error errore = QKeychain::NoError;
  QString testo;     // the secret read
  QString libreria;  // the library's own text, for the log
  // Set by the deadline in leggi alone; answers built in lancia leave it false.
  bool scaduta = false;
};

// Answers reach the object only while it lives; the worker posts under the lock.
struct Credenziali::Recapito {
  // Guards destinatario. The destructor clears it under this lock, so the worker either posts to a
  // live object or sees null. An event posted just before that is dropped by QObject's own
  // destructor.
  std::mutex m;
  Credenziali* destinatario = nullptr;
};

namespace {

// Reads and removals deal with EntryNotFound before they call this, since here it would fall into
// the default and be told as a broken store.
const char* motivo_di(QKeychain::Error e) {
  switch (e) {
    case QKeychain::NoBackendAvailable:
      return TESTO_ARCHIVIO_ASSENTE;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      return TESTO_ARCHIVIO_NEGATO;
    default:
      return TESTO_ARCHIVIO_GUASTO;
  }
}

QString azione(int tipo) {
  if (tipo == SCRIVI) return QStringLiteral("salvare");
  if (tipo == ELIMINA) return QStringLiteral("eliminare");
  return QStringLiteral("leggere");
}

QString messaggio(int tipo, const QString& nome, const QString& motivo) {
  // The three texts go in with one arg call, which replaces in a single pass: a name that contains
  // %3 is shown as it is.
  return QStringLiteral("Impossibile %1 «%2» nell'archivio delle credenziali: %3.").arg(azione(tipo), nome, motivo);
}

void annota(int tipo, const QString& nome, const QString& libreria) {
  registro().warning(QStringLiteral("impossibile %1 «%2»: %3").arg(azione(tipo), nome, libreria).toStdString());
}

}  // namespace

Credenziali::Credenziali(QString servizio, QObject* parent, Tempi tempi)
    : QObject(parent), servizio_(std::move(servizio)), tempi_(tempi), recapito_(std::make_shared<Recapito>()) {
  recapito_->destinatario = this;
}

Credenziali::~Credenziali() {
  std::lock_guard<std::mutex> l(recapito_->m);
  recapito_->destinatario = nullptr;
}

// `fine` runs on this object's thread, and not before lancia has returned to the event loop, so a
// caller can start its deadline after this call. It does not run if the object is destroyed first.
// `valore` counts for SCRIVI only.
void Credenziali::lancia(int tipo, const QString& nome, const QString& valore,
                         std::function<void(const Risposta&)> fine) {
  // Copies, because the functor runs on the worker and may do so after this object is gone: it
  // must not capture `this`.
  const std::shared_ptr<Recapito> rec = recapito_;
  const QString servizio = servizio_;
  QMetaObject::invokeMethod(
      esecutore(),
      [rec, servizio, tipo, nome, valore, fine = std::move(fine)] {
        QKeychain::Job* job = nullptr;
        if (tipo == LEGGI) {
          job = new QKeychain::ReadPasswordJob(servizio);
        } else if (tipo == SCRIVI) {
          auto* w = new QKeychain::WritePasswordJob(servizio);
          w->setTextData(valore);
          job = w;
        } else {
          job = new QKeychain::DeletePasswordJob(servizio);
        }
        // The job frees itself after `finished`, which is why the handler copies error and text
        // into a Risposta.
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(nome);
        QObject::connect(job, &QKeychain::Job::finished, [rec, tipo, fine](QKeychain::Job* j) {
          Risposta r{.errore = j->error(), .libreria = j->errorString()};
          // The cast holds because LEGGI is the kind for which a ReadPasswordJob was created
          // above.
          if (tipo == LEGGI) r.testo = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
          std::lock_guard<std::mutex> l(rec->m);
          if (rec->destinatario)
            QMetaObject::invokeMethod(
                rec->destinatario, [fine, r] { fine(r); }, Qt::QueuedConnection);
        });
        job->start();
      },
      Qt::QueuedConnection);
}

void Credenziali::richiedi(const QString& nome, QSettings* impostazioni, const QString& chiave) {
  Voce& v = voci_[nome];
  if (impostazioni) {
    // Stored even when the name was already read, so a later call that brings the settings can
    // still move the clear copy. The pointer is borrowed and is used again by later calls, so the
    // settings must outlive them.
    v.impostazioni = impostazioni;
    v.chiave = chiave.isEmpty() ? nome : chiave;
  }
  // A read that failed or passed its deadline is not started again either: only da_leggere
  // launches a job.
  if (v.stato != Stato::da_leggere) {
    sposta_(nome);
    return;
  }
  v.stato = Stato::in_lettura;
  const quint64 gen = v.cambi;
  lancia(LEGGI, nome, {}, [this, nome, gen](const Risposta& r) { letto_(nome, gen, r); });
  QTimer::singleShot(tempi_.lettura_ms, this, [this, nome, gen] {
    // Looked up again by name: an insertion into the hash while events ran may have moved the
    // record, and a kept reference would dangle.
    Voce& v = voci_[nome];
    if (v.stato != Stato::in_lettura || v.cambi != gen) return;
    v.stato = Stato::non_risponde;
    v.motivo = QString::fromUtf8(TESTO_ARCHIVIO_NON_RISPONDE);
    annota(LEGGI, nome, QStringLiteral("nessuna risposta entro %1 ms").arg(tempi_.lettura_ms));
    emit letto(nome);
  });
}

// Takes the answer even after the deadline: non_risponde turns into letto if cambi is still the
// same. A missing entry also ends as letto, with no value, which is how sposta_ knows that the
// store has none of its own.
void Credenziali::letto_(const QString& nome, quint64 gen, const Risposta& r) {
  Voce& v = voci_[nome];
  // A write or removal that took effect since then knows better than this answer.
  if (v.cambi != gen) return;
  if (r.errore == QKeychain::NoError) {
    v.stato = Stato::letto;
    v.valore = r.testo;
    v.motivo.clear();
  } else if (r.errore == QKeychain::EntryNotFound) {
    v.stato = Stato::letto;
    v.valore.reset();
    v.motivo.clear();
  } else {
    annota(LEGGI, nome, r.libreria);
    // The failure that ends a silent wait says no more than the silence did.
    if (v.stato != Stato::non_risponde) {
      v.stato = Stato::errore;
      v.motivo = QString::fromUtf8(motivo_di(r.errore));
    }
  }
  sposta_(nome);
  emit letto(nome);
}

// Called after each answer and by repeated requests, and does nothing until the store's content is
// known. in_spostamento keeps a second call from starting another write while the first is
// pending.
void Credenziali::sposta_(const QString& nome) {
  Voce& v = voci_[nome];
  if (!v.impostazioni || v.stato != Stato::letto || v.in_spostamento) return;
  QSettings& s = *v.impostazioni;
  if (!s.contains(v.chiave)) return;
  const QString chiaro = s.value(v.chiave).toString().trimmed();
  // The store's own entry wins over a clear copy; an empty copy means nothing.
  if (v.valore || chiaro.isEmpty()) {
    s.remove(v.chiave);
    s.sync();
    return;
  }
  v.in_spostamento = true;
  scrivi(nome, chiaro, this, [this, nome, chiaro](const QString& errore) {
    Voce& v = voci_[nome];
    v.in_spostamento = false;
    // Until the store has it, the clear copy stays and is still used; the next start tries again.
    if (!errore.isEmpty() || !v.impostazioni) return;
    // The setting is dropped only if it still holds the text that was stored. If "abc" was moved
    // and the setting has become "xyz" meanwhile, "xyz" stays.
    if (v.impostazioni->value(v.chiave).toString().trimmed() == chiaro) v.impostazioni->remove(v.chiave);
    v.impostazioni->sync();
  });
}

Credenziali::Stato Credenziali::stato(const QString& nome) const {
  const auto it = voci_.constFind(nome);
  return it == voci_.cend() ? Stato::da_leggere : it->stato;
}

std::optional<QString> Credenziali::valore(const QString& nome) const {
  const auto it = voci_.constFind(nome);
  if (it == voci_.cend() || it->stato != Stato::letto) return std::nullopt;
  return it->valore;
}

// Falls back to the clear copy also while the read is pending or after it failed, so a value still
// in the settings remains usable without the store.
QString Credenziali::attuale(const QString& nome) const {
  const auto it = voci_.constFind(nome);
  if (it == voci_.cend()) return {};
  if (it->stato == Stato::letto && it->valore) return *it->valore;
  if (it->impostazioni) return it->impostazioni->value(it->chiave).toString().trimmed();
  return {};
}

QString Credenziali::motivo(const QString& nome) const {
  const auto it = voci_.constFind(nome);
  return it == voci_.cend() ? QString() : it->motivo;
}

// Three endings are possible: an answer in time updates memory and reports, the deadline reports a
// failure, and a success after the deadline is undone without a second report.
void Credenziali::scrivi(const QString& nome, const QString& valore, QObject* contesto, Fatto fatto) {
  Voce& v = voci_[nome];
  const quint64 gen = ++v.generazione;
  // What the store holds as far as is known: put back if a given-up write lands after all.
  const std::optional<QString> precedente = v.stato == Stato::letto ? v.valore : std::nullopt;
  // Shared by the answer and the timer. Both run on this object's thread, so plain bools are
  // enough.
  auto risposto = std::make_shared<bool>(false);
  auto abbandonata = std::make_shared<bool>(false);
  const QPointer<QObject> destinatario(contesto);
  // A null QPointer alone could mean that no context was given or that it has died. Without a
  // context the report is made; with a dead one it is dropped.
  const bool con_contesto = contesto != nullptr;
  auto riferisci = [destinatario, con_contesto, fatto](const QString& e) {
    if (fatto && (!con_contesto || destinatario)) fatto(e);
  };
  lancia(SCRIVI, nome, valore, [=, this](const Risposta& r) {
    *risposto = true;
    Voce& v = voci_[nome];
    if (r.errore != QKeychain::NoError) {
      annota(SCRIVI, nome, r.libreria);
      if (!*abbandonata) riferisci(messaggio(SCRIVI, nome, QString::fromUtf8(motivo_di(r.errore))));
      return;
    }
    if (!*abbandonata) {
      // Makes a read that started before this write discard its answer, which may be the old
      // value.
      ++v.cambi;
      // With two writes under way, numbered 1 and 2, the answer to 1 finds generazione at 2 and
      // leaves the memory to 2.
      if (v.generazione == gen) {
        v.stato = Stato::letto;
        v.valore = valore;
        v.motivo.clear();
      }
      riferisci({});
      emit letto(nome);
      return;
    }
    // The user was told this write failed: it must not stay, unless something newer followed.
    if (v.generazione != gen) return;
    registro().warning(
        QStringLiteral("«%1» salvato dopo la scadenza: il salvataggio viene annullato").arg(nome).toStdString());
    ++v.generazione;
    // With no earlier value known, undoing means deleting the entry. The memory needs no repair,
    // since an abandoned write did not touch it.
    if (precedente)
      lancia(SCRIVI, nome, *precedente, [](const Risposta&) {});
    else
      lancia(ELIMINA, nome, {}, [](const Risposta&) {});
  });
  QTimer::singleShot(tempi_.scrittura_ms, this, [=, this] {
    if (*risposto) return;
    *abbandonata = true;
    annota(SCRIVI, nome, QStringLiteral("nessuna risposta entro %1 ms").arg(tempi_.scrittura_ms));
    riferisci(messaggio(SCRIVI, nome, QString::fromUtf8(TESTO_ARCHIVIO_NON_RISPONDE)));
  });
}

void Credenziali::elimina(const QString& nome, QObject* contesto, Fatto fatto) {
  Voce& v = voci_[nome];
  ++v.generazione;
  // A read still in flight would otherwise bring the removed value back into memory.
  ++v.cambi;
  v.stato = Stato::letto;
  v.valore.reset();
  v.motivo.clear();
  // The clear copy goes too: attuale would go on returning it, and sposta_ could write it back
  // into the store.
  if (v.impostazioni) {
    v.impostazioni->remove(v.chiave);
    v.impostazioni->sync();
  }
  // One flag is enough here: whichever comes first, answer or deadline, makes the report, and the
  // other returns at once.
  auto risposto = std::make_shared<bool>(false);
  const QPointer<QObject> destinatario(contesto);
  const bool con_contesto = contesto != nullptr;
  auto riferisci = [destinatario, con_contesto, fatto](const QString& e) {
    if (fatto && (!con_contesto || destinatario)) fatto(e);
  };
  // A removal that lands late does what was asked: nothing to undo.
  lancia(ELIMINA, nome, {}, [=](const Risposta& r) {
    if (*risposto) return;
    *risposto = true;
    if (r.errore == QKeychain::NoError || r.errore == QKeychain::EntryNotFound) {
      riferisci({});
      return;
    }
    annota(ELIMINA, nome, r.libreria);
    riferisci(messaggio(ELIMINA, nome, QString::fromUtf8(motivo_di(r.errore))));
  });
  QTimer::singleShot(tempi_.scrittura_ms, this, [=, this] {
    if (*risposto) return;
    *risposto = true;
    annota(ELIMINA, nome, QStringLiteral("nessuna risposta entro %1 ms").arg(tempi_.scrittura_ms));
    riferisci(messaggio(ELIMINA, nome, QString::fromUtf8(TESTO_ARCHIVIO_NON_RISPONDE)));
  });
  emit letto(nome);
}

// Held jointly by the Attesa and the functions from fatto(), so a report that comes late still
// finds a living loop. `esito` is unset until the report; an empty text then means success.
struct Credenziali::Attesa::Dati {
  QEventLoop ciclo;
  std::optional<QString> esito;
};

Credenziali::Attesa::Attesa() : d_(std::make_shared<Dati>()) {}

Credenziali::Fatto Credenziali::Attesa::fatto() const {
  return [d = d_](const QString& e) {
    d->esito = e;
    d->ciclo.quit();
  };
}

void Credenziali::Attesa::attendi() const {
  // Not ExcludeUserInputEvents: the interface stays live while the store thinks.
  if (!d_->esito) d_->ciclo.exec();
  if (!d_->esito->isEmpty()) throw core::Errore(d_->esito->toStdString());
}

// The nested loop keeps handling clicks, so the same name could be started again from inside the
// wait. in_attesa turns that into an error, and is cleared on both ways out of the wait.
void Credenziali::attendi(const QString& nome, const std::function<void(Fatto)>& avvio) {
  if (voci_[nome].in_attesa) throw core::Errore(frase(TESTO_ARCHIVIO_OCCUPATO).toStdString());
  voci_[nome].in_attesa = true;
  const Attesa a;
  avvio(a.fatto());
  try {
    a.attendi();
  } catch (...) {
    voci_[nome].in_attesa = false;
    throw;
  }
  voci_[nome].in_attesa = false;
}

void Credenziali::scrivi(const QString& nome, const QString& valore) {
  // The null context makes sure that the report comes, since nothing else would end the wait.
  attendi(nome, [&](Fatto f) { scrivi(nome, valore, nullptr, std::move(f)); });
}

void Credenziali::elimina(const QString& nome) {
  attendi(nome, [&](Fatto f) { elimina(nome, nullptr, std::move(f)); });
}

// Goes straight to the store and neither reads nor changes voci_, so stato and valore stay as they
// were.
std::optional<QString> Credenziali::leggi(const QString& nome) {
  struct Attesa {
    QEventLoop ciclo;
    bool finita = false;
    Risposta r;
  };
  // On the heap because an answer may come after the deadline has made this function throw. The
  // callbacks keep loop and result alive until then.
  auto a = std::make_shared<Attesa>();
  lancia(LEGGI, nome, {}, [a](const Risposta& r) {
    if (a->finita) return;
    a->r = r;
    a->finita = true;
    a->ciclo.quit();
  });
  QTimer::singleShot(tempi_.lettura_ms, &a->ciclo, [a] {
    a->r.scaduta = true;
    a->finita = true;
    a->ciclo.quit();
  });
  if (!a->finita) a->ciclo.exec();
  if (a->r.scaduta)
    throw core::Errore(messaggio(LEGGI, nome, QString::fromUtf8(TESTO_ARCHIVIO_NON_RISPONDE)).toStdString());
  if (a->r.errore == QKeychain::EntryNotFound) return std::nullopt;
  if (a->r.errore != QKeychain::NoError) {
    annota(LEGGI, nome, a->r.libreria);
    throw core::Errore(messaggio(LEGGI, nome, QString::fromUtf8(motivo_di(a->r.errore))).toStdString());
  }
  return a->r.testo;
}

}  // namespace desktop
