// The selling page on the real-scale store (2,000 copy rows on sale), on the offscreen platform:
// a redraw after a change of the store, from the signal to the painted page. The rows are read
// on a worker: the time is until its answer is drawn, the CPU time the interface thread's.
#include <benchmark/benchmark.h>

#include <QTableWidget>
#include <memory>

#include "bench/pagina_ambiente.h"
#include "desktop/app_context.h"
#include "desktop/screens/vendi.h"

namespace {

void BM_vendi_pagina(benchmark::State& state) {
  // A context of its own: the change it announces reaches this page only, not the pages of a
  // main window that another benchmark left open.
  const auto& ambiente = bench::ambiente_qt();
  desktop::AppContext ctx;
  ctx.set_db_path(ambiente.ctx->db_path());
  auto pagina = std::make_unique<desktop::screens::VendiScreen>(ctx);
  pagina->resize(1650, 960);
  pagina->show();
  pagina->on_show();
  bench::attendi_lavori();
  for (auto _ : state) {
    emit ctx.collezione_cambiata();
    bench::attendi_lavori();
    auto p = pagina->grab();
    benchmark::DoNotOptimize(p);
  }
  state.counters["righe"] = static_cast<double>(pagina->tabella->rowCount());
}
BENCHMARK(BM_vendi_pagina)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
