#pragma once
// How a page gets its data: the inputs a drawing was computed from (its key), and the read that
// makes it, at once on the page's own connection when the store is small or on a worker with a
// connection of its own, kept from one read to the next. One read runs at a time; a request made
// meanwhile waits (the newest only), and only the newest answer reaches the page.
//
//   Lettura<Tabella> tabella{ctx, this, QStringLiteral("Vendi")};
//   tabella.chiedi(Chiave::di(ctx, filtro), !Mole::di(ctx).grande(),
//                  [](core::Db& db, auto&) { return leggi(db); }, [this](Tabella& t) { mostra(t); });
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/db.h"

namespace desktop {
class AppContext;
namespace ui {
class Lavoro;
}

// The rows `scelta` (a "SELECT 1 FROM … WHERE …" whose other parameters stay null) gives on the
// context's connection, counted only as far as one past `soglia`: the count that decides whether a
// page reads on a worker must not itself grow with the collection.
long long righe_fino_a(AppContext& ctx, const std::string& scelta, long long soglia);

// Whether a context's store is large: above `soglia_lavoro` held copies its pages read on
// workers, below it at once on their own connection (a worker's start costs more than a small
// store's read). The copies are counted once per data version, only as far as one past the
// threshold. A test sets its context's threshold: 0 reads on workers, a huge one at once.
class Mole {
 public:
  static Mole& di(AppContext& ctx);
  long long soglia_lavoro = 2000;
  // The store's held copies are more than the threshold.
  bool grande();
  // `n` things to read (a snapshot's objects) are more than the threshold.
  bool molti(long long n) const { return n > soglia_lavoro; }

 private:
  explicit Mole(AppContext& ctx) : ctx_(ctx) {}
  AppContext& ctx_;
  struct Conta {
    quint64 versione = 0;
    QString path;
    long long soglia = 0;
    long long copie = 0;
  };
  std::optional<Conta> conta_;
};

// A page's own inputs (a filter, whether a token is set, the theme), typed and compared by value:
// two are the same only when they hold the same kinds of input, in the same order, equal.
class Ingressi {
 public:
  Ingressi() = default;
  template <class... T>
  requires(sizeof...(T) > 0 && (!std::is_pointer_v<std::decay_t<T>> && ...) &&
           !(sizeof...(T) == 1 && (std::is_same_v<std::decay_t<T>, Ingressi> && ...))) Ingressi(T... v)
      : v_(std::make_shared<const Di<T...>>(std::move(v)...)) {}  // NOLINT: a key's inputs convert
  bool operator==(const Ingressi& o) const { return v_ && o.v_ ? v_->uguale(*o.v_) : !v_ && !o.v_; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual bool uguale(const Base& o) const = 0;
  };
  template <class... T>
  struct Di final : Base {
    explicit Di(T... v) : t(std::move(v)...) {}
    std::tuple<T...> t;
    bool uguale(const Base& o) const override {
      const auto* d = dynamic_cast<const Di*>(&o);
      return d && d->t == t;
    }
  };
  std::shared_ptr<const Base> v_;
};

// What a drawing was computed from: while the store's data version, the price source and the
// page's own inputs stay the same, what is shown stands.
struct Chiave {
  quint64 versione = 0;
  QString fonte;
  Ingressi altro;
  bool operator==(const Chiave&) const = default;
  // Looks for another connection's writes first: they move the data version on.
  template <class... T>
  static Chiave di(AppContext& ctx, T... ingressi) {
    Chiave k = di_(ctx);
    if constexpr (sizeof...(T) > 0) k.altro = Ingressi(std::move(ingressi)...);
    return k;
  }

 private:
  static Chiave di_(AppContext& ctx);
};

struct ConnessioneLettura;

class LetturaBase {
 public:
  LetturaBase(const LetturaBase&) = delete;
  LetturaBase& operator=(const LetturaBase&) = delete;

  // What is shown, or being read, answers `k`.
  bool fresca(const Chiave& k) const;
  // The next request reads, whatever its key (a redraw its inputs alone would not ask for).
  void dimentica();
  // An answer is still awaited.
  bool in_corso() const { return corsa_.has_value() || pendente_.has_value(); }
  // Reads started and answers delivered so far (a test tells a reuse from a new read by them).
  quint64 avvii() const { return avvii_; }
  quint64 consegne() const { return consegne_; }

  // The workers' connections open in the process (a test sees them closed).
  static int connessioni_aperte();
  // For tests: called on the worker before a read looks for its stop (a test holds a read there,
  // not yet begun). An empty function removes it.
  static void imposta_soglia(std::function<void()> f);

 protected:
  // Runs the read on a connection with its state and gives back what delivers its answer.
  using Leggi = std::function<std::function<void()>(core::Db&, void* stato)>;
  using NuovoStato = std::function<std::shared_ptr<void>()>;

  LetturaBase(AppContext& ctx, QWidget* pagina, QString titolo, NuovoStato nuovo_stato);
  // A read still running is told to stop; its answer reaches nobody, and its connection is
  // closed on the worker's thread when it ends.
  ~LetturaBase();

  bool chiedi_(Chiave k, bool qui, Leggi leggi, std::function<void()> fallito);
  void* stato_qui_();

 private:
  struct Richiesta {
    Chiave chiave;
    bool qui = false;
    Leggi leggi;
    std::function<void()> fallito;
  };
  std::optional<Chiave> voluta_() const;
  void verifica_() const;
  void esegui_(Richiesta r);
  void avvia_(Richiesta r);
  void finita_(const std::function<void()>* consegna, const QString* errore);
  std::shared_ptr<ConnessioneLettura> connessione_();

  AppContext& ctx_;
  QPointer<QWidget> pagina_;
  QString titolo_;
  NuovoStato nuovo_stato_;
  // The answers' receiver: gone with this object, so no answer finds it destroyed.
  std::unique_ptr<QObject> ricevente_;
  std::shared_ptr<ConnessioneLettura> conn_;
  std::shared_ptr<void> stato_qui_ptr_;
  QString path_qui_;
  std::optional<Chiave> mostrata_;
  // The read on the worker, and whether its answer is still wanted.
  std::optional<Richiesta> corsa_;
  bool consegna_corsa_ = false;
  bool corsa_dimenticata_ = false;  // its inputs were forgotten while it ran
  QPointer<ui::Lavoro> lavoro_;
  std::optional<Richiesta> pendente_;
  quint64 avvii_ = 0, consegne_ = 0;
};

// A page's reading of an `R`. `S` is what a read keeps with its connection from one read to the
// next (prices already valued, a copied listing); the page's own connection has one too.
template <class R, class S = std::monostate>
class Lettura : public LetturaBase {
 public:
  using Calcola = std::function<R(core::Db&, S&)>;
  using Consegna = std::function<void(R&)>;

  // `titolo` names the page in the message shown when a read fails.
  Lettura(AppContext& ctx, QWidget* pagina, QString titolo)
      : LetturaBase(ctx, pagina, std::move(titolo),
                    [] { return std::static_pointer_cast<void>(std::make_shared<S>()); }) {}

  // Reads the data for `k` unless what is shown or being read answers it; true when it reads.
  // `qui` reads at once on the page's connection (a small store: cheaper than a worker's start),
  // else on the worker. `calcola` runs on either thread and must touch nothing of the page:
  // it gets what it needs by copy. `consegna` runs on the interface thread. After a failure
  // (`fallito` runs, the error is shown) the next request reads again.
  bool chiedi(Chiave k, bool qui, Calcola calcola, Consegna consegna, std::function<void()> fallito = {}) {
    Leggi leggi = [calcola = std::move(calcola), consegna = std::move(consegna)](core::Db& db, void* s) {
      auto r = std::make_shared<R>(calcola(db, *static_cast<S*>(s)));
      return std::function<void()>([r, consegna] { consegna(*r); });
    };
    return chiedi_(std::move(k), qui, std::move(leggi), std::move(fallito));
  }

  // The state kept with the page's own connection.
  S& stato_qui() { return *static_cast<S*>(stato_qui_()); }
};

// The export dialog names them from the pages' namespace, where they were.
}  // namespace desktop
