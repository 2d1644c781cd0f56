// The collection workbook of the real-scale store, and its floor: libxlsxwriter writing the
// same cells directly, from rows read beforehand.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench/store.h"
#include "core/esporta_excel.h"
#include "core/progresso.h"

namespace {

namespace ee = core::esporta_excel;

// The export as the program runs it: with a progress report, which the program always hands it.
void BM_esporta_collezione(benchmark::State& state) {
  // Static, so that entering the function again, as repetitions do, finds the connection open; the
  // opening is never inside the timed loop.
  static core::Db db = core::db::connect(bench::percorso_store());
  const auto out = (std::filesystem::temp_directory_path() / "brivalto-bench-collezione.xlsx").string();
  std::int64_t rapporti = 0;
  const core::Progresso progresso = [&](const std::string&, std::int64_t, std::int64_t) { ++rapporti; };
  ee::EsitoCollezione esito;
  for (auto _ : state) {
    esito = ee::esporta_collezione(db, out, core::prezzi::FONTE_DEFAULT, std::nullopt, progresso);
    benchmark::DoNotOptimize(esito);
  }
  std::filesystem::remove(out);
  state.counters["righe"] = static_cast<double>(esito.righe);
  // rapporti adds up over the runs; kAvgIterations divides it by their number, so the counter
  // reads as reports per export.
  state.counters["rapporti"] = benchmark::Counter(static_cast<double>(rapporti), benchmark::Counter::kAvgIterations);
}
// Real time: the export reads on two threads beside its own.
BENCHMARK(BM_esporta_collezione)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

using Orologio = std::chrono::steady_clock;
// Thrown by the progress callbacks to unwind out of the export. A type of its own lets the catch
// tell the requested stop from a real failure, which passes through and is not hidden.
struct Fermato {};

// From the call to the first report that moves the bar (a count above 0), when the export is
// stopped: what the user waits before the window shows the work going on.
void BM_esporta_collezione_primo_progresso(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  const auto out = (std::filesystem::temp_directory_path() / "brivalto-bench-primo.xlsx").string();
  double peggiore = 0;
  for (auto _ : state) {
    const auto inizio = Orologio::now();
    // The clock's zero value stands for "no report with rows done yet" and is tested after the
    // export ends.
    Orologio::time_point primo{};
    try {
      ee::esporta_collezione(db, out, core::prezzi::FONTE_DEFAULT, std::nullopt,
                             [&](const std::string&, std::int64_t fatto, std::int64_t) {
                               if (fatto <= 0) return;
                               // Taken before the throw, so the unwinding and the export's own
                               // clean-up are not counted in the wait.
                               primo = Orologio::now();
                               throw Fermato{};
                             });
    } catch (const Fermato&) {
    }
    // An export that ends without such a report leaves primo at zero, and the subtraction below
    // would give a meaningless time; the run is marked as failed and leaves the loop before
    // setting one.
    if (primo == Orologio::time_point{}) {
      state.SkipWithError("nessun rapporto con righe fatte");
      break;
    }
    const double s = std::chrono::duration<double>(primo - inizio).count();
    peggiore = std::max(peggiore, s);
    state.SetIterationTime(s);
  }
  std::filesystem::remove(out);
  state.counters["peggiore_ms"] = peggiore * 1000;
}
// Manual time makes the library report the seconds handed to SetIterationTime instead of the
// length of the whole call.
BENCHMARK(BM_esporta_collezione_primo_progresso)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// «Annulla» while the copies are valued: from the stop asked (by another thread, as the window's
// button would, 0.2 s after the export's first report: its rows counted, the valuation under
// way) to the export's end. No file may be left at the path.
void BM_esporta_collezione_annulla(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  const auto out = (std::filesystem::temp_directory_path() / "brivalto-bench-annulla.xlsx").string();
  // A file left by an earlier, interrupted run would otherwise be taken for one left behind by the
  // stop.
  std::filesystem::remove(out);
  double peggiore = 0;
  for (auto _ : state) {
    // Made anew in each run, because a promise can be fulfilled once only and both flags must
    // start from their first state.
    std::atomic<bool> fermo{false};
    std::promise<void> avviata;
    std::atomic<bool> primo{true};
    Orologio::time_point chiesto{};
    // Plays the button: it sleeps until the first report, waits 200 ms, notes the time and only
    // then raises fermo. chiesto needs no lock, since the export's side reads it after the join.
    std::thread pulsante([&, f = avviata.get_future()] {
      f.wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      chiesto = Orologio::now();
      fermo = true;
    });
    bool fermata = false;
    try {
      ee::esporta_collezione(db, out, core::prezzi::FONTE_DEFAULT, std::nullopt,
                             [&](const std::string&, std::int64_t, std::int64_t) {
                               // exchange gives back the old value, true for the first report
                               // alone, so set_value runs once; a second call on the same promise
                               // would throw.
                               if (primo.exchange(false)) avviata.set_value();
                               // The stop is seen only when a report arrives, so the measured
                               // delay includes the gap between two reports.
                               if (fermo) throw Fermato{};
                             });
    } catch (const Fermato&) {
      fermata = true;
    }
    // Read before the join and the check on the file, which are not part of what the user waits
    // for.
    const auto fine = Orologio::now();
    // If the export ended without a single report, the thread is still waiting on the promise;
    // fulfilling it here keeps the join from blocking forever.
    if (primo) avviata.set_value();
    pulsante.join();
    // Checked before the time is used: an export that finishes within the 200 ms ends before
    // chiesto, and the difference would be negative.
    if (!fermata || std::filesystem::exists(out)) {
      state.SkipWithError(fermata ? "file lasciato dopo lo stop" : "esportazione finita senza fermarsi");
      break;
    }
    const double s = std::chrono::duration<double>(fine - chiesto).count();
    peggiore = std::max(peggiore, s);
    state.SetIterationTime(s);
  }
  state.counters["peggiore_ms"] = peggiore * 1000;
}
BENCHMARK(BM_esporta_collezione_annulla)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The reads alone, to tell them apart from writing the file.
void BM_righe_collezione(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  std::size_t n = 0;
  for (auto _ : state) {
    // The rows are a temporary, so the timing covers building them and freeing them too.
    n = ee::righe_collezione(db).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["righe"] = static_cast<double>(n);
}
BENCHMARK(BM_righe_collezione)->Unit(benchmark::kMillisecond)->Iterations(3);

// The accounts export dialog's summary of the whole period, recomputed at every tick of a box.
void BM_esporta_anteprima(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  ee::Anteprima a;
  for (auto _ : state) {
    a = ee::anteprima(db, {});
    benchmark::DoNotOptimize(a);
  }
  state.counters["movimenti"] = static_cast<double>(a.n);
}
BENCHMARK(BM_esporta_anteprima)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the floor --------------------------------------------------------------------------------

// The collection sheet's cells, ready to be written: the rows' values, each data row's four
// formulas with their results, and the formats by column.
struct Celle {
  // The three vectors run in step: index i is the same data row in each. The four slots of formule
  // and risultati are columns Y, AB, AC and AD.
  std::vector<ee::RigaFoglio> righe;
  std::vector<std::array<std::string, 4>> formule;
  std::vector<std::array<std::optional<double>, 4>> risultati;
  std::array<double, 4> totali{};  // U, Y, AB, AC
};

// Text, dates and empty cells give nullopt, which keeps a missing price apart from a price of 0.
std::optional<double> numero(const ee::Cella& c) {
  if (const auto* d = std::get_if<double>(&c)) return *d;
  if (const auto* i = std::get_if<long long>(&c)) return static_cast<double>(*i);
  return std::nullopt;
}

// Built at the first call, which BM_xlsx_pavimento makes before its loop, so the reading of the
// store and the arithmetic stay out of the floor's time.
const Celle& celle() {
  static const Celle c = [] {
    core::Db db = core::db::connect(bench::percorso_store());
    Celle c;
    c.righe = ee::righe_collezione(db);
    char f[160];
    for (std::size_t i = 0; i < c.righe.size(); ++i) {
      const auto& v = c.righe[i];
      // Row number as the formulas write it: counted from 1, with the header on row 1, so i = 0
      // gives 2.
      const int x = static_cast<int>(i) + 2;
      const double q = numero(v[20]).value_or(0);
      const auto w = numero(v[22]), z = numero(v[25]);
      std::array<std::optional<double>, 4> r;
      // The same arithmetic as the formulas below, with an empty optional where they yield "".
      // With U = 2, W = 1.5 and Z = 2: Y = 3, AB = 4, AC = 1 and AD = 1/3. A cost of 0 leaves AD
      // empty, which avoids the division.
      if (w) r[0] = q * *w;
      if (z) r[1] = q * *z;
      if (w && z) r[2] = q * *z - q * *w;
      if (w && z && q * *w != 0) r[3] = (q * *z - q * *w) / (q * *w);
      std::array<std::string, 4> t;
      // For the first data row this gives =IF(W2="","",U2*W2). The texts must stay in line with
      // the results computed above, because both are stored in the same cell.
      std::snprintf(f, sizeof f, "=IF(W%d=\"\",\"\",U%d*W%d)", x, x, x);
      t[0] = f;
      std::snprintf(f, sizeof f, "=IF(Z%d=\"\",\"\",U%d*Z%d)", x, x, x);
      t[1] = f;
      std::snprintf(f, sizeof f, "=IF(OR(W%d=\"\",Z%d=\"\"),\"\",AB%d-Y%d)", x, x, x, x);
      t[2] = f;
      std::snprintf(f, sizeof f, "=IF(OR(Y%d=\"\",Y%d=0,AC%d=\"\"),\"\",AC%d/Y%d)", x, x, x, x, x);
      t[3] = f;
      c.totali[0] += q;
      // Stops before the fourth slot: AD is a ratio, and adding ratios up would mean nothing.
      for (int k = 0; k < 3; ++k)
        if (r[k]) c.totali[k + 1] += *r[k];
      c.formule.push_back(std::move(t));
      c.risultati.push_back(r);
    }
    return c;
  }();
  return c;
}

// The format belongs to the workbook, which frees it on closing; the caller must not. Each call
// adds a new one, so callers that can share a format keep the pointer.
lxw_format* formato(lxw_workbook* wb, const char* numeri, bool grassetto = false) {
  lxw_format* f = workbook_add_format(wb);
  format_set_font_name(f, "Arial");
  format_set_font_size(f, 10);
  if (grassetto) format_set_bold(f);
  if (*numeri) format_set_num_format(f, numeri);
  return f;
}

// Cells stay in the library's memory until workbook_close, which writes the file; the order of the
// calls is therefore free, and a later write to a cell replaces the earlier one.
void scrivi_pavimento(const Celle& c, const std::string& out) {
  lxw_workbook* wb = workbook_new(out.c_str());
  workbook_add_worksheet(wb, "Riepilogo");
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Collezione");
  workbook_add_worksheet(wb, "Per espansione");

  lxw_format* intest = formato(wb, "", true);
  format_set_font_color(intest, 0xFFFFFF);
  format_set_pattern(intest, LXW_PATTERN_SOLID);
  format_set_bg_color(intest, 0x1C1917);
  format_set_text_wrap(intest);
  format_set_align(intest, LXW_ALIGN_VERTICAL_CENTER);
  lxw_format* link = formato(wb, "");
  format_set_underline(link, LXW_UNDERLINE_SINGLE);
  format_set_font_color(link, 0x1D4ED8);
  auto totale = [&](const char* numeri) {
    lxw_format* f = formato(wb, numeri, true);
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, 0xF5F5F4);
    format_set_top(f, LXW_BORDER_THIN);
    format_set_top_color(f, 0xA8A29E);
    return f;
  };
  // One body format per number format, as the export makes them.
  std::vector<lxw_format*> corpo;
  std::vector<std::pair<std::string_view, lxw_format*>> fatti;
  // Columns with the same number format share one object, found by a linear search of fatti;
  // corpo[k] then gives the body format of column k.
  for (std::size_t k = 0; k < ee::COL_INTEST.size(); ++k) {
    const auto& col = ee::COL_INTEST[k];
    lxw_format* f = nullptr;
    for (const auto& [n, g] : fatti)
      if (n == col.formato) f = g;
    if (!f) {
      f = formato(wb, std::string(col.formato).c_str());
      fatti.emplace_back(col.formato, f);
    }
    corpo.push_back(f);
    const auto colonna = static_cast<lxw_col_t>(k);
    worksheet_write_string(ws, 0, colonna, std::string(col.titolo).c_str(), intest);
    worksheet_set_column(ws, colonna, colonna, col.larghezza, nullptr);
  }
  worksheet_set_row(ws, 0, 30, nullptr);
  worksheet_freeze_panes(ws, 1, 0);

  // Columns Y, AB, AC and AD counted from 0, in the slot order of Celle, so one index j picks the
  // column, its formula and its result.
  constexpr int FORMULE[4] = {24, 27, 28, 29};
  for (std::size_t i = 0; i < c.righe.size(); ++i) {
    // The library counts rows from 0 and the header takes row 0: data row i goes to i + 1, which
    // the formulas call i + 2.
    const auto r = static_cast<lxw_row_t>(i + 1);
    const auto& v = c.righe[i];
    for (std::size_t k = 0; k < v.size(); ++k) {
      const auto col = static_cast<lxw_col_t>(k);
      int formula = -1;
      for (int j = 0; j < 4; ++j)
        if (FORMULE[j] == static_cast<int>(k)) formula = j;
      if (formula >= 0) {
        const auto& ris = c.risultati[i][static_cast<std::size_t>(formula)];
        const char* testo = c.formule[i][static_cast<std::size_t>(formula)].c_str();
        // The result is stored beside the formula, so a reader that does not recalculate still
        // shows a value; a missing one is stored as empty text, which is what the formula returns.
        if (ris)
          worksheet_write_formula_num(ws, r, col, testo, corpo[k], *ris);
        else
          worksheet_write_formula_str(ws, r, col, testo, corpo[k], "");
        continue;
      }
      if (const auto* s = std::get_if<std::string>(&v[k])) {
        // Columns AT to AV hold addresses; text there that does not begin with "http" falls
        // through and is written as a plain string.
        if (k >= 45 && k <= 47 && !s->empty() && s->rfind("http", 0) == 0)
          worksheet_write_url(ws, r, col, s->c_str(), link);
        else if (s->empty())
          worksheet_write_blank(ws, r, col, corpo[k]);
        else
          worksheet_write_string(ws, r, col, s->c_str(), corpo[k]);
      } else if (const auto* d = std::get_if<core::xlsx::Data>(&v[k])) {
        lxw_datetime dt{d->anno, d->mese, d->giorno, 0, 0, 0.0};
        worksheet_write_datetime(ws, r, col, &dt, corpo[k]);
      } else if (const auto n = numero(v[k])) {
        // Integers are written as doubles too. A cell holding none of these kinds gets no write at
        // all.
        worksheet_write_number(ws, r, col, *n, corpo[k]);
      }
    }
  }
  // With the header on row 0, the last data row has the number of rows as its index: 3 rows give
  // ultima = 3 and the totals on t = 4, outside the filter's range.
  const auto ultima = static_cast<lxw_row_t>(c.righe.size());
  worksheet_autofilter(ws, 0, 0, ultima, static_cast<lxw_col_t>(ee::COL_INTEST.size() - 1));
  const auto t = ultima + 1;
  lxw_format* generale = totale("General");
  // Styles the whole totals row first; the label and the four sums then replace their own cells.
  for (std::size_t k = 0; k < ee::COL_INTEST.size(); ++k)
    worksheet_write_blank(ws, t, static_cast<lxw_col_t>(k), generale);
  lxw_format* etichetta = formato(wb, "", true);
  format_set_pattern(etichetta, LXW_PATTERN_SOLID);
  format_set_bg_color(etichetta, 0xF5F5F4);
  format_set_top(etichetta, LXW_BORDER_THIN);
  format_set_top_color(etichetta, 0xA8A29E);
  worksheet_write_string(ws, t, 0, "Totale", etichetta);
  const std::pair<const char*, int> somme[4] = {{"U", 20}, {"Y", 24}, {"AB", 27}, {"AC", 28}};
  char f[64];
  for (int j = 0; j < 4; ++j) {
    // t counts from 0, so printed in a formula it names the row just above the totals: with 3 data
    // rows, U2:U4. SUBTOTAL with 9 sums while skipping rows the filter hides, so the stored result
    // matches the unfiltered sheet.
    std::snprintf(f, sizeof f, "=SUBTOTAL(9,%s2:%s%u)", somme[j].first, somme[j].first, t);
    const auto k = static_cast<std::size_t>(somme[j].second);
    worksheet_write_formula_num(ws, t, static_cast<lxw_col_t>(k), f,
                                totale(std::string(ee::COL_INTEST[k].formato).c_str()), c.totali[j]);
  }
  // Closing also frees the workbook and its formats, so nothing may use them afterwards. A file
  // that cannot be written shows up here, which stops a failed run from passing for a fast one.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("pavimento: scrittura non riuscita");
}

// The floor of BM_esporta_collezione: the same cells (with the same hyperlinks, formats and
// stored results) written by the library, nothing read or checked.
void BM_xlsx_pavimento(benchmark::State& state) {
  const Celle& c = celle();
  const auto out = (std::filesystem::temp_directory_path() / "brivalto-bench-pavimento.xlsx").string();
  for (auto _ : state) scrivi_pavimento(c, out);
  std::filesystem::remove(out);
  state.counters["righe"] = static_cast<double>(c.righe.size());
}
BENCHMARK(BM_xlsx_pavimento)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
