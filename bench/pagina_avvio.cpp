// The start of the program and the switches between its pages, on the benchmark store, offscreen:
// the real main window with every registered page (the background services are not started).
// Time runs to the paint; the CPU time is the interface thread's, the workers' not counted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>
#include <memory>

#include "bench/pagina_ambiente.h"
#include "desktop/main_window.h"
#include "desktop/screens/collezione.h"
#include "desktop/ui/lavoro.h"

namespace {

using bench::ambiente_qt;
using desktop::MainWindow;

// `dipinta` runs when the window announces its first paint, before the start page fills.
std::unique_ptr<MainWindow> nuova_finestra(std::function<void()> dipinta) {
  auto w = std::make_unique<MainWindow>(*ambiente_qt().ctx);
  QObject::connect(w.get(), &MainWindow::prima_pittura, w.get(), std::move(dipinta));
  w->resize(1650, 960);
  w->show();
  return w;
}

// Until the window's first paint has been flushed and announced.
void fino_alla_pittura(const bool& dipinta) {
  while (!dipinta) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Until the current page has drawn everything it reads, its workers included.
void fino_alla_pagina(MainWindow& w) {
  bench::attendi_lavori();
  auto p = w.grab();
  benchmark::DoNotOptimize(p);
}

void chiudi(std::unique_ptr<MainWindow>& w) {
  w.reset();
  desktop::ui::Lavoro::attendi_tutti(60000);
  bench::attendi_lavori();
}

void BM_avvio_finestra(benchmark::State& state) {
  for (auto _ : state) {
    bool dipinta = false;
    auto w = nuova_finestra([&] {
      state.PauseTiming();
      dipinta = true;
    });
    fino_alla_pittura(dipinta);
    fino_alla_pagina(*w);
    chiudi(w);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_avvio_finestra)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_avvio_pagina(benchmark::State& state) {
  long long righe = 0;
  for (auto _ : state) {
    bool dipinta = false;
    auto w = nuova_finestra([&] { dipinta = true; });
    fino_alla_pittura(dipinta);
    fino_alla_pagina(*w);
    state.PauseTiming();
    if (auto* c = qobject_cast<desktop::screens::CollezioneScreen*>(w->screens.value("collezione")))
      righe = static_cast<long long>(c->righe.size());
    chiudi(w);
    state.ResumeTiming();
  }
  state.counters["righe"] = static_cast<double>(righe);
}
BENCHMARK(BM_avvio_pagina)->Unit(benchmark::kMillisecond)->UseRealTime();

// One window for the switches, on its start page with every page already built once.
MainWindow& finestra() {
  static bool dipinta = false;
  static std::unique_ptr<MainWindow> w = [] {
    auto x = nuova_finestra([] { dipinta = true; });
    fino_alla_pittura(dipinta);
    fino_alla_pagina(*x);
    return x;
  }();
  return *w;
}

// A switch to a page and back, nothing changed meanwhile (from the catalogue for the start page).
void BM_cambio_pagina(benchmark::State& state, const char* key) {
  MainWindow& w = finestra();
  const QString k = QString::fromLatin1(key);
  const QString ritorno = k == "collezione" ? QStringLiteral("catalogo") : QStringLiteral("collezione");
  for (const QString& p : {ritorno, k, ritorno}) {
    w.mostra(p);
    fino_alla_pagina(w);
  }
  for (auto _ : state) {
    w.mostra(k);
    fino_alla_pagina(w);
    w.mostra(ritorno);
    fino_alla_pagina(w);
  }
}
BENCHMARK_CAPTURE(BM_cambio_pagina, collezione, "collezione")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, catalogo, "catalogo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, news, "news")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, andamento, "andamento")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, bilancio, "bilancio")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, wishlist, "wishlist")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, scambi, "scambi")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, vendi, "vendi")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, negozi, "negozi")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, valutazione, "valutazione")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cambio_pagina, impostazioni, "impostazioni")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
