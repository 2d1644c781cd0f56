// brivalto_bench: the speed targets, measured on the real-scale store.
//   brivalto_bench --genera PATH [--scala K]   writes the store once (reused when it is there), every
//                                              count multiplied by K (default 1)
//   brivalto_bench [google benchmark flags]   runs on $BRIVALTO_BENCH_STORE or ./bench-store.db
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <iostream>

#include "bench/store.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--genera") == 0) {
      if (i + 1 >= argc) {
        std::cerr << "uso: brivalto_bench --genera PERCORSO [--scala K]\n";
        return 2;
      }
      double scala = 1.0;
      for (int j = 1; j + 1 < argc; ++j)
        if (std::strcmp(argv[j], "--scala") == 0) {
          const char* k = argv[j + 1];
          if (std::from_chars(k, k + std::strlen(k), scala).ec != std::errc()) scala = 0;
        }
      try {
        bench::genera(argv[i + 1], scala);
      } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
      }
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
