#pragma once
// The real-scale store that every benchmark runs on.
#include <string>

#include "core/db.h"

namespace bench {

// Writes the store at path unless a complete one of that scale is already there. Every count of
// the store is multiplied by `scala` (at least one of each); scale 1 is the real-scale store.
void genera(const std::string& path, double scala = 1.0);

// Path of the store the benchmarks use: $BRIVALTO_BENCH_STORE, else bench-store.db in the
// current folder; a store of any scale found there is used, else the scale-1 store is written.
std::string percorso_store();

}  // namespace bench
