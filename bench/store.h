#pragma once
// The real-scale store that every benchmark runs on.
#include <string>

#include "core/db.h"

namespace bench {

// Writes the store at path unless a complete one is already there.
void genera(const std::string& path);

// Path of the store the benchmarks use: $BRIVALTO_BENCH_STORE, else bench-store.db in the
// current folder; generated on first use.
std::string percorso_store();

}  // namespace bench
