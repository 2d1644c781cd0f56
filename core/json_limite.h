#pragma once
// The bound on the nesting of JSON that comes from outside (sync files, the drawer, CardTrader's
// answers). The parser, the writers and nlohmann's dump walk a document by recursion, one call per
// level: a small document nested thousands of levels deep would exhaust a thread's stack, so such
// a document is refused before it is parsed. No real row comes near the bound.
#include <string_view>

namespace core::json_limite {

inline constexpr int PROFONDITA_MASSIMA = 64;

// True when the text nests arrays and objects deeper than `massimo` (texts inside strings do not
// count). A text that is no JSON at all is left to the parser.
bool troppo_profondo(std::string_view testo, int massimo = PROFONDITA_MASSIMA);

}  // namespace core::json_limite
