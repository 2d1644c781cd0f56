// The selling page on the real-scale store, on the offscreen platform: a redraw after a change of
// the store, from the signal to the painted page, with 200 or 2,000 copy rows on sale (the store's
// own, or the first of them by id on a copy). Many rows are read on a worker: the time is until
// its answer is drawn, the CPU time the interface thread's, which stays the same for any number.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/pagina_ambiente.h"
#include "bench/store.h"
#include "core/db.h"
#include "desktop/app_context.h"
#include "desktop/screens/vendi.h"

namespace {

// A copy of the benchmark store whose copies on sale can be cut down, made once.
struct Copia {
  Copia() {
    percorso = QDir(cartella.path()).filePath("vendi.db").toStdString();
    std::filesystem::copy_file(bench::percorso_store(), percorso);
    auto db = core::db::connect(percorso);
    SQLite::Statement q(db, "SELECT id FROM possessi WHERE in_vendita = 1 AND deleted_at IS NULL ORDER BY id");
    while (q.executeStep()) in_vendita.push_back(q.getColumn(0).getString());
  }
  // Only the first n of the store's copies on sale stay on sale.
  void lascia(std::size_t n) {
    auto db = core::db::connect(percorso);
    db.exec("UPDATE possessi SET in_vendita = 0 WHERE in_vendita = 1");
    SQLite::Statement q(db, "UPDATE possessi SET in_vendita = 1 WHERE id IN (SELECT value FROM json_each(?))");
    q.bind(1, nlohmann::json(std::vector<std::string>(
                                 in_vendita.begin(),
                                 in_vendita.begin() + static_cast<std::ptrdiff_t>(std::min(n, in_vendita.size()))))
                  .dump());
    q.exec();
  }
  QTemporaryDir cartella;
  std::string percorso;
  std::vector<std::string> in_vendita;
};

void BM_vendi_pagina(benchmark::State& state) {
  bench::ambiente_qt();
  static Copia copia;
  copia.lascia(static_cast<std::size_t>(state.range(0)));
  // A context of its own: the change it announces reaches this page only, not the pages of a
  // main window that another benchmark left open.
  desktop::AppContext ctx;
  ctx.set_db_path(QString::fromStdString(copia.percorso));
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
  state.counters["righe"] = static_cast<double>(pagina->tabella->model()->rowCount());
}
BENCHMARK(BM_vendi_pagina)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
