// The start of the program, the first visit of each page and the switches between pages, on the
// benchmark store, offscreen: the real main window with every registered page (the background
// services are not started), and the real program from its command. Time runs to the paint; the
// CPU time is the interface thread's, the workers' not counted (the program's: none of it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench/pagina_ambiente.h"
#include "bench/store.h"
#include "desktop/app_context.h"
#include "desktop/avvio.h"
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

// Until the current page has drawn everything it reads, its workers included, and made what it
// makes a part at a time from the event loop (it says so through Screen::occupata).
void fino_alla_pagina(MainWindow& w) {
  bench::attendi_lavori();
  while (static_cast<desktop::screens::Screen*>(w.stack->currentWidget())->occupata()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bench::attendi_lavori();
  }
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

// The start page filled, as the window announces it: its figures, count and first screenful of
// tiles drawn from its workers' answers, and painted. Other workers (pages made ready while the
// program is idle) are not waited for.
void fino_alla_prima_pagina(MainWindow& w) {
  while (!w.prima_pagina_piena()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The program's start-up path in-process, after the application object: the context (settings,
// theme, the store opened), the application's font and sheet, the main window shown at a
// laptop's size, to the start page filled and painted.
struct Avvio {
  // Without `prepara` no page is made ready while the program is idle.
  explicit Avvio(bool prepara = true) {
    ctx = std::make_unique<desktop::AppContext>(false);
    QApplication::setFont(desktop::font_applicazione(ctx->theme()));
    qApp->setStyleSheet(ctx->theme().qss());
    w = std::make_unique<MainWindow>(*ctx);
    if (!prepara) w->da_preparare.clear();
    w->resize(1366, 768);
    w->show();
    fino_alla_prima_pagina(*w);
  }
  ~Avvio() {
    w.reset();
    desktop::ui::Lavoro::attendi_tutti(60000);
    bench::attendi_lavori();
    ctx.reset();
  }
  std::unique_ptr<desktop::AppContext> ctx;
  std::unique_ptr<MainWindow> w;
};

// The real program from the command to its start page filled (it writes the file named by
// BRIVALTO_SEGNO_PAGINA_PIENA then), offscreen on a 1366 x 768 screen, with a private profile whose
// settings name the benchmark store: what the in-process start leaves out (the process's loading,
// the application object) counted too. Needs the program built beside the benchmarks.
void BM_avvio_programma(benchmark::State& state) {
  ambiente_qt();  // the application object, for the program's folder
  const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../desktop/brivalto"));
  if (!QFileInfo(exe).isExecutable()) return state.SkipWithError("brivalto non costruito");
  QTemporaryDir casa;
  const QDir d(casa.path());
  for (const char* c : {"config/Tamvero", "dati", "run", "cache"}) d.mkpath(QString::fromLatin1(c));
  QFile::setPermissions(d.filePath(QStringLiteral("run")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile conf(d.filePath(QStringLiteral("config/Tamvero/Brivalto.conf")));
  if (!conf.open(QIODevice::WriteOnly)) return state.SkipWithError("profilo non scrivibile");
  conf.write("[General]\ndb_path=" + QByteArray::fromStdString(bench::percorso_store()) +
             "\naggiornamento_auto=false\n");
  conf.close();
  QFile schermo(d.filePath(QStringLiteral("schermo.json")));
  if (!schermo.open(QIODevice::WriteOnly)) return state.SkipWithError("profilo non scrivibile");
  schermo.write(R"({"screens": [{"name": "Schermo", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96,)"
                R"( "logicalBaseDpi": 96, "dpr": 1}]})");
  schermo.close();
  const QString segno = d.filePath(QStringLiteral("pagina-piena"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), casa.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), d.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), d.filePath(QStringLiteral("dati")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), d.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), d.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + schermo.fileName());
  env.insert(QStringLiteral("BRIVALTO_SEGNO_PAGINA_PIENA"), segno);
  for (auto _ : state) {
    QFile::remove(segno);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(exe, {});
    while (!QFileInfo::exists(segno)) {
      if (p.state() == QProcess::NotRunning) return state.SkipWithError("il programma è finito prima della pagina");
      QThread::msleep(2);
    }
    state.PauseTiming();
    p.terminate();
    if (!p.waitForFinished(10000)) p.kill();
    p.waitForFinished();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_avvio_programma)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_avvio_pagina(benchmark::State& state) {
  ambiente_qt();
  long long righe = 0;
  double tratto = 0;
  for (auto _ : state) {
    bench::Battito battito;
    auto a = std::make_unique<Avvio>();
    state.PauseTiming();
    tratto = std::max(tratto, battito.piu_lungo());
    if (auto* c = qobject_cast<desktop::screens::CollezioneScreen*>(a->w->screens.value("collezione")))
      righe = static_cast<long long>(c->righe.size());
    a.reset();
    state.ResumeTiming();
  }
  state.counters["righe"] = static_cast<double>(righe);
  state.counters["tratto_ms"] = tratto;
}
BENCHMARK(BM_avvio_pagina)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first show of a page after the start, once the program has been idle a moment (what it
// makes ready meanwhile is made): until the page has drawn what its workers read, painted.
// `/fredda` nothing made ready: the page built, read and drawn on its show.
void BM_prima_visita(benchmark::State& state, const char* key, bool prepara) {
  ambiente_qt();
  double tratto = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<Avvio>(prepara);
    // Idle until what the program makes ready is made.
    for (int i = 0; prepara && i < 50; ++i) {
      bench::attendi_lavori();
      QEventLoop giro;
      QTimer::singleShot(a->w->riposo_ms + 50, &giro, &QEventLoop::quit);
      giro.exec();
      if (a->w->da_preparare.isEmpty()) break;
    }
    bench::attendi_lavori();
    state.ResumeTiming();
    {
      bench::Battito battito;
      a->w->mostra(QString::fromLatin1(key));
      fino_alla_pagina(*a->w);
      tratto = std::max(tratto, battito.piu_lungo());
    }
    state.PauseTiming();
    a.reset();
    state.ResumeTiming();
  }
  state.counters["tratto_ms"] = tratto;
}
#define PRIMA_VISITA(pagina)                                          \
  BENCHMARK_CAPTURE(BM_prima_visita, pagina, #pagina, true)           \
      ->Unit(benchmark::kMillisecond)                                 \
      ->UseRealTime()                                                 \
      ->Iterations(3);                                                \
  BENCHMARK_CAPTURE(BM_prima_visita, pagina##_fredda, #pagina, false) \
      ->Unit(benchmark::kMillisecond)                                 \
      ->UseRealTime()                                                 \
      ->Iterations(3)
PRIMA_VISITA(catalogo);
PRIMA_VISITA(news);
PRIMA_VISITA(andamento);
PRIMA_VISITA(bilancio);
PRIMA_VISITA(wishlist);
PRIMA_VISITA(scambi);
PRIMA_VISITA(vendi);
PRIMA_VISITA(negozi);
PRIMA_VISITA(valutazione);
PRIMA_VISITA(impostazioni);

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
