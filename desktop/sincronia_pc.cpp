/*
 * Runs the background sync and keeps the state its status line is built from. Timers, local
 * changes and the pages' requests meet in sincronizza, which starts one sync worker at a time; the
 * worker executes esegui with copies of what it needs, and its outcome comes back to fine_ packed
 * in a QVariant. A request that cannot run now leaves ancora_ set and is served later by a full
 * run. epoca_ keeps the outcome of an old link from touching the present one, while sporco_ and
 * the change counters decide whether a light version check is enough.
 */
#include "desktop/sincronia_pc.h"

#include <qrencode.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "core/errore.h"
#include "core/http.h"
#include "core/log.h"
#include "core/sincronia.h"
#include "desktop/app_context.h"
#include "desktop/navigatore.h"
#include "desktop/servizi.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"

namespace desktop {

namespace sinc = core::sincronia;

namespace {

const core::log::Logger& registro() { return core::log::logger("sincronia"); }

// The worker's result is a QVariant, hence the map. The key ricevute is written only when there is
// a count, so da_variante can tell a run that received 0 rows from one that has no count.
QVariantMap in_variante(const FineLavoro& f) {
  QVariantMap m;
  if (f.ricevute) m[QStringLiteral("ricevute")] = *f.ricevute;
  m[QStringLiteral("inviato")] = f.inviato;
  m[QStringLiteral("versione")] = f.versione;
  m[QStringLiteral("errore")] = f.errore;
  return m;
}

FineLavoro da_variante(const QVariant& v) {
  const QVariantMap m = v.toMap();
  FineLavoro f;
  if (m.contains(QStringLiteral("ricevute"))) f.ricevute = m.value(QStringLiteral("ricevute")).toInt();
  f.inviato = m.value(QStringLiteral("inviato")).toBool();
  f.versione = m.value(QStringLiteral("versione")).toLongLong();
  f.errore = m.value(QStringLiteral("errore")).toString();
  return f;
}

FineLavoro esito(const sinc::Esito& e) {
  return {.ricevute = e.ricevute, .inviato = e.inviato, .versione = e.versione};
}

// The worker's job. It never throws: every failure becomes an error code.
FineLavoro esegui(const std::string& percorso, const sinc::Chiave& chiave, const std::string& url, bool scollega,
                  std::optional<long long> noto) {
  try {
    // An unlink leaves before a database connection is opened, and its empty outcome has neither a
    // count nor an error.
    if (scollega) {
      sinc::scollega(url, sinc::deriva(chiave));
      return {};
    }
    // The light check: with 41 known and 41 on the server the run ends as a success with 0 rows,
    // without opening the database. A different version, or none, falls through to the full sync.
    if (noto) {
      const std::optional<long long> v = sinc::versione_remota(url, sinc::deriva(chiave));
      if (v && *v == *noto) return {.ricevute = 0, .inviato = false, .versione = *v};
    }
    core::Db db = sinc::connessione_sincronia(percorso);
    return esito(sinc::sincronizza(db, chiave, {.url = url}));
  } catch (const sinc::CollegamentoRevocato& e) {
    registro().warning(std::string("sincronizzazione non riuscita: ") + e.what());
    return {.errore = ERRORE_SCOLLEGATO};
  } catch (const core::http::ErroreRete& e) {
    registro().warning(std::string("sincronizzazione non riuscita: ") + e.what());
    // Only a failed connection or a timeout is blamed on the network; an ErroreRete of another
    // kind gets the general code.
    const bool rete = e.tipo() == core::http::ErroreRete::Tipo::connessione ||
                      e.tipo() == core::http::ErroreRete::Tipo::tempo_scaduto;
    return {.errore = rete ? ERRORE_RETE : ERRORE_ALTRO};
  } catch (const std::exception& e) {
    registro().warning(std::string("sincronizzazione non riuscita: ") + e.what());
    return {.errore = ERRORE_ALTRO};
  } catch (...) {
    registro().warning("sincronizzazione non riuscita: errore imprevisto");
    return {.errore = ERRORE_ALTRO};
  }
}

QString testo_errore(const QString& codice) {
  // An empty code gives an empty text, which descrizione takes as no error; a code not listed here
  // ends in the general text.
  if (codice.isEmpty()) return {};
  if (codice == QLatin1String(ERRORE_RETE)) return QString::fromUtf8(TESTO_ERRORE_RETE);
  if (codice == QLatin1String(ERRORE_SCOLLEGATO)) return QString::fromUtf8(TESTO_ERRORE_SCOLLEGATO);
  return QString::fromUtf8(TESTO_ERRORE_ALTRO);
}

// Built during static initialisation, under a name that must match the entry in SERVIZI. The
// window becomes the parent: it owns the service and is the object fine_ asks to redraw.
const RegistraServizio registra(QStringLiteral("sincronia"),
                                [](AppContext& ctx, QWidget& w) -> Servizio* { return new Sincronizzatore(ctx, &w); });

}  // namespace

Sincronizzatore::Sincronizzatore(AppContext& ctx, QObject* parent, Intervalli intervalli)
    : ServizioSincronia(parent), ctx_(ctx), intervalli_(intervalli) {
  timer_.setInterval(intervalli_.controllo_ms);
  connect(&timer_, &QTimer::timeout, this, &Sincronizzatore::controlla);
  // Starting a single-shot timer again moves its deadline, so a burst of changes ends in one sync
  // after the last of them.
  ritardo_.setSingleShot(true);
  connect(&ritardo_, &QTimer::timeout, this, [this] { sincronizza(false); });
  connect(&ctx_, &AppContext::collezione_cambiata, this, &Sincronizzatore::modifica_);
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &Sincronizzatore::chiusura);
  connect(&ctx_.credenziali(), &Credenziali::letto, this, [this](const QString& nome) {
    if (nome == QLatin1String(CHIAVE_SYNC_CODICE)) codice_arrivato_();
  });
  // Earlier versions kept the code in clear: it is moved into the store once the store answers,
  // and used until then.
  ctx_.credenziali().richiedi(QLatin1String(CHIAVE_SYNC_CODICE), &ctx_.settings(), QLatin1String(CHIAVE_SYNC_CODICE));
  // What is known before the store answers; codice_arrivato_ compares its answer with this to see
  // whether the link state changed.
  collegato_noto_ = collegato();
}

// The workers have no parent and end on their own; their signals to this object lapse.
Sincronizzatore::~Sincronizzatore() = default;

QString Sincronizzatore::url() const {
  // Read again for each worker, so a changed address counts from the next run; one made of spaces
  // only means the default.
  const QString u = ctx_.settings().value(QLatin1String(CHIAVE_SYNC_URL)).toString().trimmed();
  return u.isEmpty() ? QString::fromUtf8(sinc::URL_PREDEFINITO) : u;
}

QString Sincronizzatore::codice_() { return ctx_.credenziali().attuale(QLatin1String(CHIAVE_SYNC_CODICE)); }

// The store's answer arrived (or its deadline passed): a start asked for meanwhile happens now.
void Sincronizzatore::codice_arrivato_() {
  const bool ora = collegato();
  // An avvia that found no link left avvio_chiesto_ set and the timer idle; that start is repeated
  // here. A running timer means it has already happened.
  if (ora && avvio_chiesto_ && !timer_.isActive()) avvia();
  if (ora != collegato_noto_) {
    collegato_noto_ = ora;
    emit stato_cambiato();
  } else if (!ora && ctx_.credenziali().stato(QLatin1String(CHIAVE_SYNC_CODICE)) != Credenziali::Stato::letto) {
    emit stato_cambiato();  // the status line now says why
  }
}

std::optional<sinc::Chiave> Sincronizzatore::chiave() {
  const QString c = codice_();
  if (c.isEmpty()) return std::nullopt;
  try {
    return sinc::da_codice(c.toStdString());
  } catch (const core::Errore&) {
    return std::nullopt;
  }
}

// Busy until its outcome is handled, not only while its thread runs: the outcome arrives after.
bool Sincronizzatore::occupato() const { return !lavoro_.isNull(); }

void Sincronizzatore::collega(const sinc::Chiave& chiave) {
  const QString c = QString::fromStdString(sinc::codice(chiave));
  // First of the changes, because it may throw: the epoch, the timers and the known version are
  // then still those of the old state.
  ctx_.credenziali().scrivi(QLatin1String(CHIAVE_SYNC_CODICE), c);
  // A clear copy left by an earlier version would come back as the link on the next start.
  ctx_.settings().remove(QLatin1String(CHIAVE_SYNC_CODICE));
  ctx_.settings().sync();
  collegato_noto_ = true;
  // A worker of the previous link may still be running. Its outcome carries the old number, so its
  // version is not taken for one of the new link.
  ++epoca_;
  ultimo_.reset();
  errore_.clear();
  versione_.reset();
  sporco_ = true;
  avvia();
  // avvia only arms the timers. If an old worker is still busy, this call just sets ancora_ and
  // the sync follows when that worker ends.
  sincronizza(false);
}

void Sincronizzatore::scollega(bool anche_server) {
  // Read before the code is removed, since the worker that dissolves the link on the server needs
  // the key.
  const std::optional<sinc::Chiave> vecchia = chiave();
  // Forgotten here and now, clear copy included, whatever the credential store answers.
  collegato_noto_ = false;
  // The removal starts here but is waited for in the last line, so a slow or failing store cannot
  // hold back the stopped timers, the server's unlink or the signal.
  const Credenziali::Attesa rimozione;
  ctx_.credenziali().elimina(QLatin1String(CHIAVE_SYNC_CODICE), nullptr, rimozione.fatto());
  ctx_.settings().remove(QLatin1String(CHIAVE_SYNC_CODICE));
  ctx_.settings().sync();
  ++epoca_;
  avvio_chiesto_ = false;
  timer_.stop();
  ritardo_.stop();
  ancora_ = false;
  ultimo_.reset();
  errore_.clear();
  versione_.reset();
  if (anche_server && vecchia) {
    ui::Lavoro* l = nuovo_lavoro(*vecchia, true, std::nullopt);
    // Kept apart from lavoro_, so an unlink under way does not make occupato true, yet chiusura
    // can still wait for it.
    scollegamento_ = l;
    l->lancia();
  }
  emit stato_cambiato();
  rimozione.attendi();
}

QString Sincronizzatore::descrizione() {
  if (!collegato()) {
    // A store that failed or stays silent: unlinked for this run, and the reason is shown.
    const QString motivo = ctx_.credenziali().motivo(QLatin1String(CHIAVE_SYNC_CODICE));
    if (!motivo.isEmpty()) return QStringLiteral("Non collegato: %1.").arg(motivo);
    return QString::fromUtf8(TESTO_NON_COLLEGATO);
  }
  // The first state that applies wins. An error must come before the time, because fine_ sets
  // ultimo_ after failed runs too.
  if (occupato()) return QString::fromUtf8(TESTO_IN_CORSO);
  if (!errore_.isEmpty()) return errore_;
  if (ultimo_) return QString::fromUtf8(TESTO_ULTIMA) + ultimo_->toString(QStringLiteral("HH:mm"));
  return QString::fromUtf8(TESTO_COLLEGATO);
}

void Sincronizzatore::avvia() {
  avvio_chiesto_ = true;
  if (!collegato() || !moduli_pronti()) return;
  timer_.start(intervalli_.controllo_ms);
  ritardo_.start(intervalli_.avvio_ms);
}

bool Sincronizzatore::aggiornamento_visibile() const {
  const ServizioCatalogo* c = ctx_.servizio<ServizioCatalogo>();
  return c && c->finestra_visibile();
}

void Sincronizzatore::sincronizza(bool leggero) {
  const std::optional<sinc::Chiave> k = chiave();
  if (!k || !moduli_pronti()) return;
  // Requests are remembered, not counted: ten of them during one run give one repeat. When the
  // catalogue window is the obstacle no worker will end to trigger it, so ancora_ waits for the
  // next call, such as the timer's.
  if (occupato() || aggiornamento_visibile()) {
    ancora_ = true;
    return;
  }
  // A request still pending is served by this run, which is then a full one.
  if (ancora_) leggero = false;
  ancora_ = false;
  // With no version known yet, a light request passes none and esegui makes a full run of it.
  ui::Lavoro* l = nuovo_lavoro(*k, false, leggero ? versione_ : std::nullopt);
  lavoro_ = l;
  modifiche_al_via_ = modifiche_;
  l->lancia();
  emit stato_cambiato();
}

// Unsent local changes demand a full run: a light one would stop at an unchanged remote version
// and never send them.
void Sincronizzatore::controlla() { sincronizza(!sporco_); }

ui::Lavoro* Sincronizzatore::nuovo_lavoro(const sinc::Chiave& chiave, bool scollega, std::optional<long long> noto) {
  // Path and address are read here, on the caller's thread, and copied into the job, which
  // therefore uses neither ctx_ nor this object and can outlive it.
  const std::string percorso = ctx_.db_path().toStdString(), indirizzo = url().toStdString();
  auto* l = new ui::Lavoro(
      [=](ui::Lavoro&) { return QVariant(in_variante(esegui(percorso, chiave, indirizzo, scollega, noto))); });
  // The unlink's outcome is not examined.
  if (scollega) return l;
  // Fixed when the worker is created; reading epoca_ on arrival would always match and let stale
  // outcomes through.
  const quint64 epoca = epoca_;
  connect(l, &ui::Lavoro::riuscito, this, [this, epoca](const QVariant& r) { fine_(da_variante(r), epoca); });
  connect(l, &ui::Lavoro::fallito, this, [this, epoca](const QString&) { fine_({.errore = ERRORE_ALTRO}, epoca); });
  return l;
}

void Sincronizzatore::fine_(const FineLavoro& f, quint64 epoca) {
  // Cleared first, so that whoever reacts to the signals below already finds the driver free.
  lavoro_ = nullptr;
  // A worker of a link that has since been changed or removed tells nothing about this one; the
  // rows it wrote are announced all the same.
  if (epoca == epoca_) {
    ultimo_ = QDateTime::currentDateTime();
    // A failed run has no count and leaves versione_ and sporco_ alone. After a good one, a start
    // at 5 changes and an end at 6 keeps sporco_ set, as the sixth may have missed the run.
    if (f.ricevute) {
      versione_ = f.versione;
      if (modifiche_ == modifiche_al_via_) sporco_ = false;
    }
    errore_ = testo_errore(f.errore);
  }
  if (f.ricevute.value_or(0) > 0) {
    // The signal below also reaches modifica_. Without this flag the rows just received would
    // count as a local change and schedule another sync.
    ignora_modifica_ = true;
    ctx_.prezzi_cambiati();
    emit ctx_.collezione_cambiata();
    if (auto* w = dynamic_cast<Navigatore*>(parent())) w->refresh_all();
    ignora_modifica_ = false;
  }
  emit stato_cambiato();
  if (ancora_) {
    ancora_ = false;
    QTimer::singleShot(intervalli_.ripeti_ms, this, [this] { sincronizza(false); });
  }
}

void Sincronizzatore::modifica_() {
  if (ignora_modifica_) return;
  // Recorded even while unlinked; only the timer needs a link.
  sporco_ = true;
  ++modifiche_;
  if (collegato()) ritardo_.start(intervalli_.dopo_modifica_ms);
}

void Sincronizzatore::chiusura() {
  timer_.stop();
  ritardo_.stop();
  ancora_ = false;
  // One deadline for both workers: if the first takes 4 of the 5 seconds, the second has 1 left.
  const QDeadlineTimer scadenza(intervalli_.chiusura_ms);
  for (const QPointer<ui::Lavoro>& l : {lavoro_, scollegamento_})
    if (l && l->isRunning() && !l->wait(scadenza))
      registro().warning("un lavoro di sincronizzazione è ancora in corso");
}

// The self-test runs at the first call and its result holds for the whole run. avvia and
// sincronizza pass no parent, so a failure stays silent there.
bool moduli_pronti(QWidget* parent) {
  // Both facilities are linked in; a self-test finds a crypto library that refuses AES-GCM.
  static const bool pronti = [] {
    try {
      const sinc::ChiaveCifra k{};
      sinc::Json doc = sinc::Json::object();
      doc["formato"] = sinc::FORMATO;
      if (sinc::decifra(k, sinc::cifra(k, doc)) != doc) return false;
      QRcode* qr = QRcode_encodeString("brivalto", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
      if (!qr) return false;
      QRcode_free(qr);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }();
  if (!pronti && parent)
    ui::prompter().avvisa(parent, QStringLiteral("Collega un telefono"),
                          QStringLiteral("Il collegamento con il telefono non è disponibile in questa versione di "
                                         "Brivalto.\n\nScarica e installa la versione più recente, poi riprova."));
  return pronti;
}

QPixmap qr_pixmap(const QString& testo, int lato) {
  const QByteArray utf8 = testo.toUtf8();
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!qr) throw core::Errore("impossibile disegnare il codice QR: il testo è troppo lungo");
  constexpr int BORDO = 2;
  // The smallest code has 21 modules, so 25 pixels with the borders; scaled to 240 each module is
  // 9 or 10 pixels wide, with hard edges.
  const int n = qr->width, tot = n + 2 * BORDO;
  QImage img(tot, tot, QImage::Format_RGB32);
  img.fill(Qt::white);
  // The lowest bit of each byte says whether the module is dark; the others describe its role and
  // are masked out.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (qr->data[y * n + x] & 1) img.setPixel(x + BORDO, y + BORDO, qRgb(0, 0, 0));
  return QPixmap::fromImage(img.scaled(lato, lato, Qt::KeepAspectRatio, Qt::FastTransformation));
}

}  // namespace desktop
