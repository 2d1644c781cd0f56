// Straightening a full-size photo with curved sides: the user waits on it.
#include <benchmark/benchmark.h>

#include <random>

#include "core/centratura.h"

namespace {

using namespace core::centratura;

void BM_raddrizza(benchmark::State& state) {
  Immagine foto(2400, 3200);
  std::mt19937 gen(5);
  for (auto& b : foto.dati) b = static_cast<std::uint8_t>(gen());
  const Angoli quad{{{180.5, 210.25}, {2230, 260}, {2290.75, 3020}, {130, 2960.5}}};
  const Medi medi{{{1200, 190}, {2300, 1640}, {1210, 3050}, {110, 1580}}};
  for (auto _ : state) {
    Immagine out = raddrizza(foto, quad, {.medi = medi});
    benchmark::DoNotOptimize(out.dati.data());
  }
}
BENCHMARK(BM_raddrizza)->Unit(benchmark::kMillisecond);

}  // namespace
