// The number and text readers: Python-exact number reads, the Unicode helpers, the regex
// wrapper on any bytes, and the typed link code.
#include <cstdint>
#include <string_view>

#include "core/errore.h"
#include "core/numeri.h"
#include "core/regex.h"
#include "core/sincronia_chiave.h"
#include "core/testo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  namespace t = core::testo;
  std::string_view s(reinterpret_cast<const char*>(dati), n);
  if (auto x = core::numeri::leggi_numero(s)) {
    const auto testo = core::numeri::testo(*x);
    // What the program writes it reads back the same.
    const auto di_nuovo = core::numeri::leggi_numero(testo);
    if (!di_nuovo || (*di_nuovo != *x && *di_nuovo == *di_nuovo)) __builtin_trap();
    core::numeri::round2(*x);
    if (std::abs(*x) < 1e300) core::numeri::fisso(*x, 2);
  }
  if (auto i = core::numeri::leggi_intero(s))
    if (core::numeri::leggi_intero(core::numeri::testo(*i)) != i) __builtin_trap();
  t::minuscolo(s);
  t::maiuscolo(s);
  t::dividi(s);
  t::rifila(s);
  t::senza_accenti(s);
  t::lunghezza(s);
  static const core::Regex r("(?<!\\w)(ex|gx|v(?:max|star)?)\\b", true);
  r.cerca(s);
  r.tutte(s);
  r.sostituisci(s, "-");
  try {
    core::sincronia::da_codice(s);
  } catch (const core::Errore&) {
  }
  return 0;
}
