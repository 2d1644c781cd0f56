/*
 * One pass over the characters keeps a count of open brackets outside strings and stops at the
 * first that exceeds the bound, without recursion.
 */
#include "core/json_limite.h"

namespace core::json_limite {

bool troppo_profondo(std::string_view testo, int massimo) {
  int livello = 0;
  bool in_testo = false;
  for (std::size_t i = 0; i < testo.size(); ++i) {
    const char c = testo[i];
    if (in_testo) {
      // Skips the escaped character, so `\"` does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_testo = false;
    } else if (c == '"') {
      in_testo = true;
    } else if (c == '[' || c == '{') {
      if (++livello > massimo) return true;
    } else if ((c == ']' || c == '}') && livello > 0) {
      // A stray closing bracket at level zero is ignored, so the count never goes negative.
      --livello;
    }
  }
  return false;
}

}  // namespace core::json_limite
