// The collection page on the real-scale store, on the offscreen platform: from the call to a
// painted page (grab), pictures not counted (the image cache starts empty and downloads nothing
// in time to matter). The page reads a large collection on a worker: the time is until its
// answer is drawn, the CPU time the interface thread's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bench/pagina_ambiente.h"
#include "bench/store.h"
#include "desktop/app_context.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/masterset.h"
#include "desktop/ui/componenti.h"

namespace {

namespace ds = desktop::screens;
using bench::ambiente_qt;

// One application, one profile of its own pointing at the benchmark store, one page.
struct Banco {
  Banco() : ctx(ambiente_qt().ctx.get()) {
    pagina = std::make_unique<ds::CollezioneScreen>(*ctx);
    pagina->resize(1650, 960);
    pagina->show();
    pagina->on_show();
    bench::attendi_lavori();
  }
  void dipingi() {
    bench::attendi_lavori();
    auto p = pagina->grab();
    benchmark::DoNotOptimize(p);
  }
  desktop::AppContext* ctx;
  std::unique_ptr<ds::CollezioneScreen> pagina;
};

Banco& banco() {
  static Banco b;
  return b;
}

// The page alone: the windows that other benchmarks of the program leave shown (the catalogue
// page, the main window with every page) would redraw on the same change, on the same thread.
struct SoloLaPagina {
  explicit SoloLaPagina(QWidget* pagina) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != pagina && w->isVisible()) {
        w->hide();
        nascoste.emplace_back(w);
      }
  }
  ~SoloLaPagina() {
    for (auto& w : nascoste)
      if (w) w->show();
  }
  std::vector<QPointer<QWidget>> nascoste;
};

void vista(Banco& b, const char* v) {
  b.pagina->cerca->clear();
  b.pagina->filtri->select(QStringLiteral("tutte"));
  b.pagina->viste->select(QString::fromLatin1(v));
  bench::attendi_lavori();
}

void BM_collezione_pagina(benchmark::State& state, const char* v) {
  auto& b = banco();
  const SoloLaPagina sola(b.pagina.get());
  vista(b, v);
  // A refresh after a change: with nothing changed the page would keep its drawing.
  for (auto _ : state) {
    emit b.ctx->collezione_cambiata();
    b.dipingi();
  }
  state.counters["copie"] = static_cast<double>(b.pagina->righe.size());
}
BENCHMARK_CAPTURE(BM_collezione_pagina, griglia, "griglia")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_collezione_pagina, espansioni, "espansioni")->Unit(benchmark::kMillisecond)->UseRealTime();

// One more letter in the search box redraws the grid.
void BM_collezione_pagina_cerca(benchmark::State& state) {
  auto& b = banco();
  const SoloLaPagina sola(b.pagina.get());
  vista(b, "griglia");
  for (auto _ : state) {
    state.PauseTiming();
    // The letter before drawn first: a search the page shows already reads nothing.
    b.pagina->cerca->setText(QStringLiteral("Pik"));
    b.dipingi();
    state.ResumeTiming();
    b.pagina->cerca->setText(QStringLiteral("Pika"));
    b.dipingi();
  }
  state.counters["righe"] = static_cast<double>(b.pagina->righe.size());
}
BENCHMARK(BM_collezione_pagina_cerca)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_masterset_elenco(benchmark::State& state) {
  auto& b = banco();
  vista(b, "masterset");
  for (auto _ : state) {
    b.pagina->masterset->ridisegna();
    b.dipingi();
  }
  state.counters["espansioni"] = static_cast<double>(b.pagina->masterset->voci.size());
  state.counters["letture"] = static_cast<double>(b.pagina->masterset->lettura().avvii());
  state.counters["consegne"] = static_cast<double>(b.pagina->masterset->lettura().consegne());
}
BENCHMARK(BM_masterset_elenco)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
