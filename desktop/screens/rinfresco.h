#pragma once
// What a page's figures were last computed from, and the worker that computes the figures that
// read the whole store. While the store's data version and the page's other inputs stay the
// same, a refresh (a page switch, the second refresh of a first show, a theme change) reuses
// what is shown; a page hidden when the data change redraws when it is next shown.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/db.h"
#include "desktop/app_context.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"

namespace desktop::screens {

class Rinfresco {
 public:
  struct Chiave {
    quint64 versione = 0;
    QString fonte;
    QString altro;  // the page's own inputs (a filter, whether a token is set)
    bool operator==(const Chiave&) const = default;
  };
  static Chiave di(const AppContext& ctx, QString altro = {}) {
    return {ctx.versione_dati(), ctx.fonte_prezzi(), std::move(altro)};
  }

  // True when what is shown was computed from these inputs.
  bool fresco(const Chiave& k) const { return fatto_ && *fatto_ == k; }
  void segna(Chiave k) { fatto_ = std::move(k); }
  void dimentica() { fatto_.reset(); }

 private:
  std::optional<Chiave> fatto_;
};

// The collezione_cambiata handler of a page: a shown page redraws at once, a hidden one waits
// (its next refresh finds the data version moved on).
template <class F>
void al_cambio(const QWidget& pagina, F&& ridisegna) {
  if (pagina.isVisible()) ridisegna();
}

// Whole-store reads of a page on a worker with its own connection. Each start supersedes the
// ones before: only the result of the latest reaches the page, so a refresh that a change
// interrupts never shows a mix. The page may be destroyed while one runs (its connections
// lapse; the job ends by itself and is waited for at quit).
class Calcolo {
 public:
  Calcolo() = default;
  Calcolo(const Calcolo&) = delete;
  Calcolo& operator=(const Calcolo&) = delete;
  // The page goes (at quit, say): its reads end before it does, none outlives the program.
  ~Calcolo() {
    for (const auto& j : lavori_)
      if (j) {
        j->interrompi();
        j->wait();
      }
  }

  template <class R>
  void avvia(QWidget* pagina, const QString& titolo, const QString& db_path, std::function<R(core::Db&)> calcola,
             std::function<void(R&)> consegna, std::function<void()> fallito = {}) {
    const quint64 g = ++generazione_;
    auto esito = std::make_shared<std::optional<R>>();
    auto* job = new ui::Lavoro(
        [calcola = std::move(calcola), esito](ui::Lavoro& l) {
          // A new connection starts with an empty page cache: mapped, it reads the pages the
          // system already holds instead of copying each one in.
          l.db().exec("PRAGMA mmap_size = 1073741824");
          *esito = calcola(l.db());
          return QVariant();
        },
        {.db_path = db_path, .migra = false});
    in_corso_ = job;
    std::erase_if(lavori_, [](const QPointer<ui::Lavoro>& j) { return j.isNull(); });
    lavori_.emplace_back(job);
    QObject::connect(job, &ui::Lavoro::riuscito, pagina,
                     [this, g, esito, pagina, titolo, consegna = std::move(consegna)](const QVariant&) {
                       if (g != generazione_) return;
                       in_corso_ = nullptr;
                       ++consegne_;
                       ui::guardia(pagina, titolo, [&] { consegna(**esito); });
                     });
    QObject::connect(job, &ui::Lavoro::fallito, pagina,
                     [this, g, pagina, titolo, fallito = std::move(fallito)](const QString& errore) {
                       if (g != generazione_) return;
                       in_corso_ = nullptr;
                       if (fallito) fallito();
                       ui::notifica(pagina, ui::Gravita::avviso, titolo, errore);
                     });
    job->lancia();
  }

  // The same read done at once on the page's own connection, for a store small enough that it
  // costs less than a worker's start: it supersedes any read still running.
  template <class R>
  void subito(core::Db& db, const std::function<R(core::Db&)>& calcola, const std::function<void(R&)>& consegna) {
    ++generazione_;
    in_corso_ = nullptr;
    R r = calcola(db);
    ++consegne_;
    consegna(r);
  }
  // At once when `qui`, else on a worker.
  template <class R>
  void esegui(bool qui, AppContext& ctx, QWidget* pagina, const QString& titolo, std::function<R(core::Db&)> calcola,
              std::function<void(R&)> consegna, std::function<void()> fallito = {}) {
    if (qui) {
      try {
        subito<R>(ctx.db(), calcola, consegna);
      } catch (...) {
        if (fallito) fallito();
        throw;
      }
    } else {
      avvia<R>(pagina, titolo, ctx.db_path(), std::move(calcola), std::move(consegna), std::move(fallito));
    }
  }

  // The reads still running are no longer wanted: none of them reaches the page.
  void abbandona() {
    ++generazione_;
    in_corso_ = nullptr;
  }

  // A result is still awaited.
  bool in_corso() const { return !in_corso_.isNull(); }
  // Starts counted so far (the tests tell a reuse from a new read by it).
  quint64 avvii() const { return generazione_; }
  // Results that reached the page.
  quint64 consegne() const { return consegne_; }

 private:
  quint64 generazione_ = 0, consegne_ = 0;
  QPointer<ui::Lavoro> in_corso_;
  std::vector<QPointer<ui::Lavoro>> lavori_;
};

}  // namespace desktop::screens
