// The accounts page on the benchmark store's ledger, offscreen: its timeline of 300 events
// built and painted from the events already read, and the whole page after a change (figures
// and timeline read on its worker, then drawn). The CPU time is the interface thread's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <memory>

#include "bench/pagina_ambiente.h"
#include "desktop/screens/bilancio.h"

namespace {

namespace ds = desktop::screens;
using bench::ambiente_qt;

ds::BilancioScreen& pagina() {
  static std::unique_ptr<ds::BilancioScreen> p = [] {
    auto x = std::make_unique<ds::BilancioScreen>(*ambiente_qt().ctx);
    x->resize(1366 - 232, 768 - 40);
    x->show();
    x->on_show();
    bench::attendi_lavori();
    return x;
  }();
  return *p;
}

void dipingi(QWidget& w) {
  bench::attendi_lavori();
  auto px = w.grab();
  benchmark::DoNotOptimize(px);
}

void BM_bilancio_timeline_pagina(benchmark::State& state) {
  auto& p = pagina();
  for (auto _ : state) {
    p.rebuild_timeline();
    dipingi(p);
  }
  state.counters["righe_fatte"] = static_cast<double>(p.findChildren<ds::EventoCard*>().size());
}
BENCHMARK(BM_bilancio_timeline_pagina)->Unit(benchmark::kMillisecond)->UseRealTime();

// A change of the store: the page reads its figures and timeline again on its worker.
void BM_bilancio_pagina(benchmark::State& state) {
  auto& p = pagina();
  double tratto = 0;
  for (auto _ : state) {
    bench::Battito battito;
    emit ambiente_qt().ctx->collezione_cambiata();
    dipingi(p);
    tratto = std::max(tratto, battito.piu_lungo());
  }
  state.counters["righe_fatte"] = static_cast<double>(p.findChildren<ds::EventoCard*>().size());
  state.counters["tratto_ms"] = tratto;
}
BENCHMARK(BM_bilancio_pagina)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
