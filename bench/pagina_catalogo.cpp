// The catalogue page on the real-scale store, on the offscreen platform: timed from the call to a
// painted page (grab), pictures not counted (none arrives; a missing one only starts a request).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <memory>

#include "bench/pagina_ambiente.h"
#include "bench/store.h"
#include "desktop/app_context.h"
#include "desktop/screens/catalogo.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/griglia.h"

namespace {

struct Ambiente {
  desktop::AppContext* ctx;
  std::unique_ptr<desktop::screens::CatalogoScreen> pagina;
};

// One page for every benchmark of the program, never torn down.
Ambiente& ambiente() {
  static Ambiente* a = [] {
    auto* x = new Ambiente;
    x->ctx = bench::ambiente_qt().ctx.get();
    x->pagina = std::make_unique<desktop::screens::CatalogoScreen>(*x->ctx);
    // The page's share of a 1920 px window beside the navigation.
    x->pagina->resize(1688, 1000);
    x->pagina->show();
    x->pagina->on_show();
    bench::attendi_lavori();
    return x;
  }();
  return *a;
}

// One untimed round first: the pictures it asks for are then already on their way (or failed),
// and the timed rounds only look them up.
template <class F>
void prepara(QWidget& w, F&& chiamata) {
  chiamata();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  w.grab();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Shows what the call built, paints it and lets the replaced widgets go (outside the timing).
void dipingi(benchmark::State& state, QWidget& w) {
  QCoreApplication::processEvents();
  QPixmap p = w.grab();
  benchmark::DoNotOptimize(p);
  state.PauseTiming();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  state.ResumeTiming();
}

void BM_catalogo_griglia(benchmark::State& state) {
  auto& a = ambiente();
  auto& s = *a.pagina;
  prepara(s, [&] { s.apri_set(QStringLiteral("sv01")); });
  for (auto _ : state) {
    s.apri_set(QStringLiteral("sv01"));
    dipingi(state, s);
  }
  // Cells of the grid, and the tiles actually made (those near the view).
  state.counters["tessere"] = static_cast<double>(s.griglia->celle());
  state.counters["fatte"] = static_cast<double>(s.tiles.size());
}
BENCHMARK(BM_catalogo_griglia)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_catalogo_elenco(benchmark::State& state) {
  auto& a = ambiente();
  auto& s = *a.pagina;
  s.torna();
  s.chips->select(QStringLiteral("INT"));
  // With nothing changed the page keeps the list it drew: a change of the store draws it again,
  // once its worker has counted the collection's copies anew.
  const auto cambio = [&] {
    emit a.ctx->collezione_cambiata();
    bench::attendi_lavori();
  };
  prepara(s, cambio);
  for (auto _ : state) {
    cambio();
    dipingi(state, s);
  }
  state.counters["espansioni"] = s.sottotitolo->text().section(' ', 0, 0).toDouble();
  state.counters["fatte"] = static_cast<double>(s.findChildren<desktop::screens::SetTile*>().size());
}
BENCHMARK(BM_catalogo_elenco)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One more letter in the search box on the expansion list: the list filtered by the store, the
// blocks on screen made and painted.
void BM_catalogo_cerca_lettera(benchmark::State& state) {
  auto& a = ambiente();
  auto& s = *a.pagina;
  s.torna();
  s.chips->select(QStringLiteral("INT"));
  const auto lettere = [&](const char* testo) { s.cerca->setText(QString::fromLatin1(testo)); };
  prepara(s, [&] {
    lettere("Sca");
    lettere("Scar");
  });
  for (auto _ : state) {
    // The list of the text before, as the user saw it.
    state.PauseTiming();
    lettere("Sca");
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
    lettere("Scar");
    dipingi(state, s);
  }
  state.counters["espansioni"] = s.sottotitolo->text().section(' ', 0, 0).toDouble();
  state.counters["fatte"] = static_cast<double>(s.findChildren<desktop::screens::SetTile*>().size());
  s.torna();
}
BENCHMARK(BM_catalogo_cerca_lettera)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
