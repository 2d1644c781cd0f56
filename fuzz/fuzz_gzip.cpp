// The bounded gzip reader, alone and as the sync file reads it.
#include <cstdint>
#include <string_view>

#include "core/errore.h"
#include "core/gzip.h"
#include "core/sincronia_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  std::string_view ingresso(reinterpret_cast<const char*>(dati), n);
  std::string a, b;
  bool ok_a = true, ok_b = true;
  try {
    a = core::gzip::decomprimi(ingresso, 1u << 22);
  } catch (const core::Errore&) {
    ok_a = false;
  }
  try {
    b = core::sincronia::decomprimi(ingresso, 1u << 22);
  } catch (const core::Errore&) {
    ok_b = false;
  }
  // One reader under two names: they must agree.
  if (ok_a != ok_b || a != b) __builtin_trap();
  return 0;
}
