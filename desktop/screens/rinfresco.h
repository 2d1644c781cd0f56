#pragma once
// The worker that computes the figures of a page that read the whole store, and the change
// handler of a page: a page hidden when the data change redraws when it is next shown. What a
// drawing was computed from is a Rinfresco (base.h).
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
#include "desktop/screens/base.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"

namespace desktop::screens {

// The collezione_cambiata handler of a page: a page in view redraws at once, one out of view
// waits (its next refresh finds the data version moved on).
template <class F>
void al_cambio(const Screen& pagina, F&& ridisegna) {
  if (pagina.in_vista()) ridisegna();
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
  // A worker's new connection starts with an empty page cache: mapped, it reads the pages the
  // system already holds instead of copying each one in. A read that passes over whole tables
  // goes faster unmapped, where every mapped page costs a fault at its first touch.
  bool mappata = true;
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
        [calcola = std::move(calcola), esito, mappata = mappata](ui::Lavoro& l) {
          if (mappata) l.db().exec("PRAGMA mmap_size = 1073741824");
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
