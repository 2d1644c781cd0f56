// The collection page on the real-scale store, on the offscreen platform: from the call to a
// painted page (grab), pictures not counted (the image cache starts empty and downloads nothing
// in time to matter).
#ifdef BRIVALTO_BENCH_PAGINE
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "bench/store.h"
#include "desktop/app_context.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/masterset.h"
#include "desktop/ui/componenti.h"

namespace {

namespace ds = desktop::screens;

// One application, one profile of its own pointing at the benchmark store, one page.
struct Banco {
  Banco() {
    // QApplication reads the platform when it is built, so this must come first; a platform
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QDir(casa.path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(casa.path()).filePath("dati").toUtf8());
    app = std::make_unique<QApplication>(argc, argv);
    desktop::APP_NAME = QStringLiteral("Brivalto-bench");
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    QCoreApplication::setOrganizationName(desktop::ORG);
    // The path is stored under the names just set and before the context is built, so that the
    // context starts from a profile already pointing at the benchmark store.
    QSettings(desktop::ORG, desktop::APP_NAME)
        .setValue(QStringLiteral("db_path"), QString::fromStdString(bench::percorso_store()));
    ctx = std::make_unique<desktop::AppContext>();
    app->setStyleSheet(ctx->theme().qss());
    pagina = std::make_unique<ds::CollezioneScreen>(*ctx);
    pagina->resize(1650, 960);
    pagina->show();
    pagina->on_show();
    QCoreApplication::processEvents();
  }
  // grab renders the page into a pixmap before returning, which puts the painting inside the timed
  // run; events go first so that queued changes are in the picture.
  void dipingi() {
    QCoreApplication::processEvents();
    auto p = pagina->grab();
    benchmark::DoNotOptimize(p);
  }
  // QApplication keeps references to argc and argv while it lives, so they are members declared
  // before app: destruction goes in reverse, from the page to the context, the application, the
  // folder and these.
  int argc = 1;
  char nome[16] = "brivalto_bench";
  char* argv[2] = {nome, nullptr};
  QTemporaryDir casa;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<desktop::AppContext> ctx;
  std::unique_ptr<ds::CollezioneScreen> pagina;
};

Banco& banco() {
  static Banco b;
  return b;
}

// The page is shared, so a benchmark inherits the text and filter left by the one before;
// resetting both keeps the order of the runs from changing what is counted.
void vista(Banco& b, const char* v) {
  b.pagina->cerca->clear();
  b.pagina->filtri->select(QStringLiteral("tutte"));
  b.pagina->viste->select(QString::fromLatin1(v));
}

void BM_collezione_pagina(benchmark::State& state, const char* v) {
  auto& b = banco();
  vista(b, v);
  for (auto _ : state) {
    b.pagina->refresh();
    b.dipingi();
  }
  state.counters["copie"] = static_cast<double>(b.pagina->righe.size());
}
BENCHMARK_CAPTURE(BM_collezione_pagina, griglia, "griglia")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_collezione_pagina, espansioni, "espansioni")->Unit(benchmark::kMillisecond);

// One more letter in the search box redraws the grid.
void BM_collezione_pagina_cerca(benchmark::State& state) {
  auto& b = banco();
  vista(b, "griglia");
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Going back to "Pik" makes the timed "Pika" a real change on each run; without it the
      // second run would set the text already there. The blocked signals keep the page from
      // reacting during the pause.
      const QSignalBlocker blocco(b.pagina->cerca);
      b.pagina->cerca->setText(QStringLiteral("Pik"));
    }
    state.ResumeTiming();
    b.pagina->cerca->setText(QStringLiteral("Pika"));
    b.dipingi();
  }
  state.counters["righe"] = static_cast<double>(b.pagina->righe.size());
}
BENCHMARK(BM_collezione_pagina_cerca)->Unit(benchmark::kMillisecond);

void BM_masterset_elenco(benchmark::State& state) {
  auto& b = banco();
  vista(b, "masterset");
  for (auto _ : state) {
    b.pagina->masterset->refresh();
    b.dipingi();
  }
  state.counters["espansioni"] = static_cast<double>(b.pagina->masterset->voci.size());
}
BENCHMARK(BM_masterset_elenco)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
