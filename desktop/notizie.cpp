/*
 * Fetches the news feed in the background and keeps the articles and the count of unseen ones. A
 * check starts from a timer or a direct call, downloads and parses on a worker, and comes back
 * through signals to the object, which stores the result and emits cambiato. The worker captures
 * only copies and hands articles over as variant maps, so the stored list and flags are touched
 * only by the object's own methods. Which articles count as seen is a date kept in the settings,
 * so it outlives the run.
 */
#include "desktop/notizie.h"

#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/errore.h"
#include "core/http.h"
#include "core/testo.h"
#include "core/versione.h"
#include "desktop/app_context.h"
#include "desktop/ui/lavoro.h"

namespace desktop::news {

namespace {

// A text member cut to `massimo` characters, "…" marking the cut.
QString membro(const nlohmann::json& o, const char* nome, std::size_t massimo = MASSIMO_TITOLO) {
  const auto it = o.find(nome);
  if (it == o.end() || !it->is_string()) return {};
  const auto& t = it->get_ref<const std::string&>();
  // The cut counts characters while the comparison counts bytes, which is enough to tell whether
  // anything was removed. A title of 301 characters keeps 300 and gains the mark.
  std::string corto = core::testo::primi_caratteri(t, massimo);
  if (corto.size() < t.size()) corto += "…";
  return QString::fromStdString(corto);
}

// An address member, or nothing when it is too long to be one.
QString indirizzo(const nlohmann::json& o, const char* nome) {
  const auto it = o.find(nome);
  // The limit is in bytes, and a longer address is dropped, not shortened, because a cut address
  // would lead elsewhere.
  if (it == o.end() || !it->is_string() || it->get_ref<const std::string&>().size() > MASSIMO_INDIRIZZO) return {};
  return QString::fromStdString(it->get<std::string>());
}

// Packs an article for the trip from the worker inside a QVariant. The keys must match those
// da_mappa reads: a misspelt one would come back as an empty text, with no error.
QVariantMap in_mappa(const Articolo& a) {
  return {{QStringLiteral("link"), a.link},         {QStringLiteral("titolo"), a.titolo},
          {QStringLiteral("immagine"), a.immagine}, {QStringLiteral("fonte"), a.fonte},
          {QStringLiteral("data"), a.data},         {QStringLiteral("riassunto"), a.riassunto}};
}

// The values fill Articolo by position, so their order must follow the order of its fields.
Articolo da_mappa(const QVariantMap& m) {
  return {m.value(QStringLiteral("link")).toString(),     m.value(QStringLiteral("titolo")).toString(),
          m.value(QStringLiteral("immagine")).toString(), m.value(QStringLiteral("fonte")).toString(),
          m.value(QStringLiteral("data")).toString(),     m.value(QStringLiteral("riassunto")).toString()};
}

const RegistraServizio registrato{QStringLiteral("news"),
                                  [](AppContext& ctx, QWidget& w) -> Servizio* { return new NotizieNuove(ctx, &w); }};

}  // namespace

QList<Articolo> leggi_feed(const std::string& corpo) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is turned into a
  // readable error below.
  const auto doc = nlohmann::json::parse(corpo, nullptr, false);
  if (doc.is_discarded()) throw core::Errore("risposta non leggibile");
  QList<Articolo> r;
  QString errore;
  if (doc.is_object()) {
    errore = membro(doc, "errore", MASSIMO_RIASSUNTO);
    if (const auto a = doc.find("articoli"); a != doc.end() && a->is_array())
      for (const auto& o : *a) {
        // The limit counts the articles kept: entries skipped for a missing link or title use up
        // none of the hundred.
        if (r.size() >= MASSIMO_ARTICOLI) break;
        if (!o.is_object()) continue;
        Articolo art{indirizzo(o, "link"),
                     membro(o, "titolo"),
                     indirizzo(o, "immagine"),
                     membro(o, "fonte", MASSIMO_FONTE),
                     membro(o, "data", MASSIMO_FONTE),
                     membro(o, "riassunto", MASSIMO_RIASSUNTO)};
        // A card needs both to be anything at all.
        if (art.link.isEmpty() || art.titolo.isEmpty()) continue;
        r << art;
      }
  }
  // The feed's own error matters only when no article survived. Articles that arrive together with
  // an error are returned and the message is dropped.
  if (r.isEmpty()) throw core::Errore(errore.isEmpty() ? "nessuna notizia" : errore.toStdString());
  return r;
}

// ---- the checker -------------------------------------------------------------------------------

NotizieNuove::NotizieNuove(AppContext& c, QObject* parent, Opzioni opzioni)
    : ServizioNotizie(parent), ctx(c), opzioni_(std::move(opzioni)), timer_(new QTimer(this)) {
  timer_->setInterval(opzioni_.intervallo_ms);
  connect(timer_, &QTimer::timeout, this, [this] { controlla(false); });
}

// Only asks the running job to stop, without waiting for it. The QPointer reads as null once the
// job has been destroyed.
NotizieNuove::~NotizieNuove() {
  if (th_) th_->interrompi();
}

// Two timers: the first check comes after primo_ms (6 seconds by default), while the repeating one
// counts its two hours from this same moment, not from the end of the first check.
void NotizieNuove::avvia() {
  QTimer::singleShot(opzioni_.primo_ms, this, [this] { controlla(false); });
  timer_->start();
}

void NotizieNuove::controlla(bool forza) {
  // One check at a time: a request made meanwhile is dropped, even a forced one. Both outcomes
  // pass through esito, which clears the flag; a path that skipped it would block every later
  // check.
  if (in_corso_) return;
  in_corso_ = true;
  const std::string url = opzioni_.url.toStdString();
  auto* job = new ui::Lavoro([url, forza](ui::Lavoro&) -> QVariant {
    core::http::Client c({.user_agent = std::string("Brivalto/") + core::versione::VERSIONE});
    core::http::Richiesta r;
    r.url = url;
    if (forza) r.query = {{"aggiorna", "1"}};
    r.timeout = TIMEOUT;
    r.connect_timeout = TIMEOUT;
    r.massimo_corpo = MASSIMO_FEED;
    // The status is not looked at: a server in trouble may still hand out its cached articles.
    core::http::Risposta risposta;
    try {
      risposta = c.esegui(r);
    } catch (const core::http::ErroreRete& e) {
      // Only the size limit gets a message of its own; other network errors go on unchanged.
      if (e.tipo() != core::http::ErroreRete::Tipo::troppo_grande) throw;
      throw core::Errore("risposta delle news troppo grande (oltre " + core::http::testo_byte(MASSIMO_FEED) + ")");
    }
    QVariantList lista;
    for (const Articolo& a : leggi_feed(risposta.corpo)) lista << in_mappa(a);
    return lista;
  });
  th_ = job;
  // Both outcomes are connected before the job is launched, so a quick answer cannot be missed.
  connect(job, &ui::Lavoro::riuscito, this, [this](const QVariant& v) {
    QList<Articolo> lista;
    for (const QVariant& m : v.toList()) lista << da_mappa(m.toMap());
    esito(lista, {});
  });
  connect(job, &ui::Lavoro::fallito, this, [this](const QString& e) { esito({}, e); });
  job->lancia();
}

void NotizieNuove::esito(const QList<Articolo>& nuovi, const QString& errore) {
  in_corso_ = false;
  // A failed check arrives with an empty list and leaves the earlier articles in place. After a
  // success the stored error is an empty text, not an empty optional.
  if (!nuovi.isEmpty()) articoli_ = nuovi;
  ultimo_errore_ = errore;
  emit cambiato();
}

int NotizieNuove::nuove() const {
  const QString visto = ctx.settings().value(QString::fromUtf8(CHIAVE_VISTO)).toString();
  // Before anything was marked as seen the badge stops at 3: ten articles give 3, two give 2.
  // Afterwards dates are compared as text, so they must be written in a form that sorts by time,
  // and an article dated exactly at the mark is not new.
  if (visto.isEmpty()) return std::min<int>(3, int(articoli_.size()));
  return int(std::count_if(articoli_.begin(), articoli_.end(), [&](const Articolo& a) { return a.data > visto; }));
}

void NotizieNuove::segna_viste() {
  if (articoli_.isEmpty()) return;
  QString massimo;
  for (const Articolo& a : articoli_) massimo = std::max(massimo, a.data);
  const QString chiave = QString::fromUtf8(CHIAVE_VISTO);
  // An unchanged mark emits nothing, so a listener that calls this again on cambiato does not go
  // round forever.
  if (ctx.settings().value(chiave).toString() == massimo) return;
  ctx.settings().setValue(chiave, massimo);
  emit cambiato();
}

}  // namespace desktop::news
