#include "bench/store.h"

#include <cstdlib>
#include <filesystem>

namespace bench {

std::string percorso_store() {
  const char* env = std::getenv("BRIVALTO_BENCH_STORE");
  std::string p = env && *env ? env : "bench-store.db";
  genera(p);
  return p;
}

void genera(const std::string& path) {
  // The catalogue and collection generator arrives with the catalogue reads; until then the
  // store is an empty migrated one.
  auto db = core::db::connect(path);
  (void)db;
}

}  // namespace bench
