#include "desktop/lettura.h"

#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "core/db.h"
#include "desktop/app_context.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"

namespace desktop {

namespace {
std::atomic<int> aperte{0};

// The reading's states are checked in every build, the tests' included: a broken one shows an
// old drawing, or none, and says nothing.
[[noreturn]] void violato(const char* condizione, int riga) {
  qFatal("Lettura: violato %s (lettura.cpp:%d)", condizione, riga);
}
#define LETTURA_VALE(c) ((c) ? void(0) : violato(#c, __LINE__))

std::mutex guardia_soglia;
std::function<void()>& soglia() {
  static std::function<void()> f;
  return f;
}
void alla_soglia() {
  std::function<void()> f;
  {
    const std::lock_guard l(guardia_soglia);
    f = soglia();
  }
  if (f) f();
}
}  // namespace

long long righe_fino_a(AppContext& ctx, const std::string& scelta, long long soglia) {
  SQLite::Statement q(ctx.db(), "SELECT COUNT(*) FROM (" + scelta + " LIMIT :soglia)");
  q.bind(":soglia", static_cast<std::int64_t>(std::max<long long>(0, soglia) + 1));
  q.executeStep();
  return q.getColumn(0).getInt64();
}

Mole& Mole::di(AppContext& ctx) {
  // One per context, gone with it; the interface thread's alone.
  static auto* moli = new std::map<const AppContext*, std::unique_ptr<Mole>>;
  auto& m = (*moli)[&ctx];
  if (!m) {
    m.reset(new Mole(ctx));
    QObject::connect(&ctx, &QObject::destroyed, [c = &ctx] { moli->erase(c); });
  }
  return *m;
}

bool Mole::grande() {
  const quint64 v = ctx_.versione_dati();
  const QString path = ctx_.db_path();
  if (!conta_ || conta_->versione != v || conta_->path != path || conta_->soglia != soglia_lavoro) {
    const long long s = soglia_lavoro;
    conta_ = Conta{v, path, s,
                   righe_fino_a(ctx_, "SELECT 1 FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'", s)};
  }
  return molti(conta_->copie);
}

void LetturaBase::imposta_soglia(std::function<void()> f) {
  const std::lock_guard l(guardia_soglia);
  soglia() = std::move(f);
}

Chiave Chiave::di_(AppContext& ctx) {
  ctx.scritture_altrui();
  return {ctx.versione_dati(), ctx.fonte_prezzi(), {}};
}

// The worker's connection, used by one read at a time: a new one would read the schema and start
// with an empty page cache at every letter typed. Whichever side lets it go last closes it, on its
// own thread.
struct ConnessioneLettura {
  QString path;
  std::shared_ptr<void> stato;
  std::mutex uso;
  std::optional<core::Db> db;
  bool mappata = false;
  std::atomic<bool> lasciata = false;

  core::Db& apri() {
    if (!db) {
      db.emplace(core::db::connect(path.toStdString(), false));
      ++aperte;
      // Its first read touches most pages once, beside the other pages' first reads: copied
      // through a small cache they cost less than mapped or copied into a large one (each
      // page mapped, or each slot of the cache, is memory touched for the first time).
      db->exec("PRAGMA cache_size = " + std::to_string(core::db::CACHE_DI_UNA_LETTURA));
      db->exec("PRAGMA temp_store = MEMORY");
      mappata = false;
    }
    return *db;
  }
  // After its first read it reads mapped the pages the system already holds instead of copying
  // each one in: the same pages read again cost nearly nothing.
  void dopo_una_lettura() {
    if (!db || mappata) return;
    db->exec("PRAGMA mmap_size = " + std::to_string(core::db::MAPPA_LETTURA));
    db->exec("PRAGMA cache_size = " + std::to_string(core::db::CACHE_CONNESSIONE));
    mappata = true;
  }
  void chiudi() {
    if (!db) return;
    db.reset();
    --aperte;
  }
  void chiudi_se_lasciata() {
    if (!lasciata.load()) return;
    std::unique_lock l(uso, std::try_to_lock);
    if (l.owns_lock()) chiudi();
  }
  void lascia() {
    lasciata.store(true);
    chiudi_se_lasciata();
  }
};

int LetturaBase::connessioni_aperte() { return aperte.load(); }

LetturaBase::LetturaBase(AppContext& ctx, QWidget* pagina, QString titolo, NuovoStato nuovo_stato)
    : ctx_(ctx),
      pagina_(pagina),
      titolo_(std::move(titolo)),
      nuovo_stato_(std::move(nuovo_stato)),
      ricevente_(std::make_unique<QObject>()) {}

LetturaBase::~LetturaBase() {
  ricevente_.reset();
  if (lavoro_) lavoro_->interrompi();
  if (conn_) conn_->lascia();
}

std::optional<Chiave> LetturaBase::voluta_() const {
  if (pendente_) return pendente_->chiave;
  if (corsa_ && consegna_corsa_) return corsa_dimenticata_ ? std::nullopt : std::optional(corsa_->chiave);
  return mostrata_;
}

bool LetturaBase::fresca(const Chiave& k) const { return voluta_() == k; }

void LetturaBase::dimentica() {
  mostrata_.reset();
  if (corsa_) corsa_dimenticata_ = true;
  verifica_();
}

void LetturaBase::verifica_() const {
  // Idle, reading, or reading with the newest request waiting: never a request waiting alone.
  LETTURA_VALE(!pendente_ || corsa_);
  LETTURA_VALE(!lavoro_ || corsa_);
  // A request waits only while the read running is not wanted, and for data not shown.
  LETTURA_VALE(!pendente_ || !consegna_corsa_);
  LETTURA_VALE(!pendente_ || mostrata_ != pendente_->chiave);
}

bool LetturaBase::chiedi_(Chiave k, bool qui, Leggi leggi, std::function<void()> fallito) {
  verifica_();
  const auto verificata = qScopeGuard([this] { verifica_(); });
  if (voluta_() == k) return false;
  Richiesta r{std::move(k), qui, std::move(leggi), std::move(fallito)};
  if (!corsa_) {
    esegui_(std::move(r));
    return true;
  }
  if (!corsa_dimenticata_ && corsa_->chiave == r.chiave) {
    // The read running answers it after all.
    pendente_.reset();
    consegna_corsa_ = true;
    return false;
  }
  consegna_corsa_ = false;
  if (mostrata_ == r.chiave) {
    // Back to what is shown: the read running is no longer wanted.
    pendente_.reset();
    return false;
  }
  pendente_ = std::move(r);
  if (lavoro_) lavoro_->interrompi();
  return true;
}

void LetturaBase::esegui_(Richiesta r) {
  ++avvii_;
  if (!r.qui) {
    avvia_(std::move(r));
    return;
  }
  mostrata_.reset();
  try {
    const auto consegna = r.leggi(ctx_.db(), stato_qui_());
    mostrata_ = r.chiave;
    ++consegne_;
    consegna();
  } catch (...) {
    mostrata_.reset();
    if (r.fallito) r.fallito();
    throw;
  }
}

void* LetturaBase::stato_qui_() {
  // Another store file: what was kept of the one before does not hold.
  if (!stato_qui_ptr_ || path_qui_ != ctx_.db_path()) {
    stato_qui_ptr_ = nuovo_stato_();
    path_qui_ = ctx_.db_path();
  }
  return stato_qui_ptr_.get();
}

std::shared_ptr<ConnessioneLettura> LetturaBase::connessione_() {
  // Another store file: the old connection goes with the read that may still hold it.
  if (conn_ && conn_->path != ctx_.db_path()) {
    conn_->lascia();
    conn_.reset();
  }
  if (!conn_) {
    conn_ = std::make_shared<ConnessioneLettura>();
    conn_->path = ctx_.db_path();
    conn_->stato = nuovo_stato_();
  }
  return conn_;
}

void LetturaBase::avvia_(Richiesta r) {
  auto c = connessione_();
  auto esito = std::make_shared<std::function<void()>>();
  auto* job = new ui::Lavoro([c, leggi = r.leggi, esito](ui::Lavoro& l) {
    alla_soglia();
    {
      const std::lock_guard uso(c->uso);
      if (!l.interrotto() && !c->lasciata.load()) {
        *esito = leggi(c->apri(), c->stato.get());
        c->dopo_una_lettura();
      }
    }
    c->chiudi_se_lasciata();
    return QVariant();
  });
  corsa_ = std::move(r);
  consegna_corsa_ = true;
  corsa_dimenticata_ = false;
  lavoro_ = job;
  QObject::connect(job, &ui::Lavoro::riuscito, ricevente_.get(),
                   [this, esito](const QVariant&) { finita_(esito.get(), nullptr); });
  QObject::connect(job, &ui::Lavoro::fallito, ricevente_.get(), [this](const QString& e) { finita_(nullptr, &e); });
  job->lancia();
  LETTURA_VALE(corsa_);
}

void LetturaBase::finita_(const std::function<void()>* consegna, const QString* errore) {
  LETTURA_VALE(corsa_);
  const auto verificata = qScopeGuard([this] { verifica_(); });
  Richiesta r = std::move(*corsa_);
  corsa_.reset();
  lavoro_ = nullptr;
  const bool voluta = consegna_corsa_;
  const bool dimenticata = corsa_dimenticata_;
  if (voluta && errore) {
    mostrata_.reset();
    if (r.fallito) ui::guardia(pagina_, titolo_, r.fallito);
    ui::notifica(pagina_, ui::Gravita::avviso, titolo_, *errore);
  } else if (voluta && consegna && *consegna) {
    mostrata_ = r.chiave;
    if (dimenticata) mostrata_.reset();
    ++consegne_;
    if (!ui::guardia(pagina_, titolo_, *consegna)) mostrata_.reset();
  } else if (voluta) {
    // Told to stop before it began and then wanted again: it has no answer, so it reads again.
    pendente_ = std::move(r);
  }
  if (!pendente_) return;
  Richiesta p = std::move(*pendente_);
  pendente_.reset();
  ui::guardia(pagina_, titolo_, [&] { esegui_(std::move(p)); });
}

}  // namespace desktop
