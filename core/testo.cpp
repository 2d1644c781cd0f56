/*
 * Handles UTF-8 text by code point on top of utf8proc: case, spaces, accents, search and cutting.
 * Most functions decode to a u32string, work there and encode again; `mappa` instead feeds runs of
 * valid bytes straight to utf8proc. An invalid byte travels through the decoded form as a value
 * above the Unicode range, so code that asks utf8proc about a character has to test `grezzo`
 * first. The functions share no state.
 */
#include "core/testo.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace core::testo {

namespace {

// An invalid byte is kept as a marker above the Unicode range so that it re-encodes as itself.
constexpr char32_t GREZZO = 0x110000;

bool grezzo(char32_t c) { return c >= GREZZO; }

// Inverse of one step of `decodifica`: the marker 0x1100FF goes back to the single byte 0xFF.
// Anything else takes at most four bytes, the size of the buffer.
void aggiungi(std::string& out, char32_t c) {
  if (grezzo(c)) {
    out += static_cast<char>(c - GREZZO);
    return;
  }
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// A marker counts as unassigned, so it is neither cased nor ignorable.
utf8proc_category_t categoria(char32_t c) {
  return grezzo(c) ? UTF8PROC_CATEGORY_CN : utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

// Unicode's Cased and Case_Ignorable properties, as far as the final-sigma rule needs them.
bool con_maiuscole(char32_t c) {
  if (grezzo(c)) return false;
  const auto cat = categoria(c);
  if (cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT) return true;
  const auto i = static_cast<utf8proc_int32_t>(c);
  // Catches characters that have a case mapping without being letters by category, such as the
  // circled letters and the small Roman numerals.
  return utf8proc_tolower(i) != i || utf8proc_toupper(i) != i;
}

bool ignora_maiuscole(char32_t c) {
  switch (categoria(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  // Punctuation that can stand inside a word, such as the apostrophes 0x27 and 0x2019, which the
  // categories above do not cover.
  switch (c) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0xB7:
    case 0x387:
    case 0x55F:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Looks back past ignorable characters for a cased one, then ahead to make sure that no cased one
// follows. In "ΟΔΟΣ." the sigma is final, as the full stop is skipped and the text ends; a sigma
// on its own is not, having nothing before it.
bool sigma_finale(const std::u32string& s, size_t i) {
  size_t j = i;
  char32_t c = 0;
  bool trovato = false;
  while (j > 0) {
    c = s[--j];
    if (!ignora_maiuscole(c)) {
      trovato = true;
      break;
    }
  }
  if (!trovato || !con_maiuscole(c)) return false;
  for (j = i + 1; j < s.size(); ++j) {
    if (!ignora_maiuscole(s[j])) return !con_maiuscole(s[j]);
  }
  return true;
}

std::string mappa(std::string_view s, int opzioni) {
  // utf8proc wants valid text; decode leniently first so invalid bytes survive untouched
  // around the valid runs.
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size()) {
      utf8proc_int32_t cp;
      const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + j),
                                      static_cast<utf8proc_ssize_t>(s.size() - j), &cp);
      // Stops at the first invalid byte, so [i, j) is a valid run, possibly empty. That byte is
      // copied as it is further down and the scan resumes after it.
      if (n <= 0) break;
      j += static_cast<size_t>(n);
    }
    if (j > i) {
      utf8proc_uint8_t* buf = nullptr;
      const auto n =
          utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i), static_cast<utf8proc_ssize_t>(j - i),
                       &buf, static_cast<utf8proc_option_t>(opzioni | UTF8PROC_STABLE));
      // utf8proc allocates the result with malloc, so it has to be released with free, on the
      // error path too.
      std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> guardia(buf, &std::free);
      // A run that cannot be mapped is kept in its original form.
      if (n < 0) {
        out.append(s.substr(i, j - i));
      } else {
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      }
    }
    if (j < s.size()) out += s[j++];
    i = j;
  }
  return out;
}

}  // namespace

std::u32string decodifica(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      // One element per invalid byte, so "a", 0xFF, "b" decodes to three elements and encodes back
      // to the same bytes.
      out += GREZZO + static_cast<unsigned char>(s[i]);
      ++i;
    } else {
      out += static_cast<char32_t>(cp);
      i += static_cast<size_t>(n);
    }
  }
  return out;
}

std::string codifica(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) aggiungi(out, c);
  return out;
}

// The set that Python's str.isspace accepts, including the separators 0x1C to 0x1F. The zero-width
// space 0x200B lies just past the range and is not a space here.
bool spazio(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string minuscolo(std::string_view s) {
  bool ascii = true;
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII needs no decoding, and only A to Z change there.
  if (ascii) {
    std::string out(s);
    for (auto& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  const auto cp = decodifica(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < cp.size(); ++i) {
    const char32_t c = cp[i];
    if (grezzo(c)) {
      aggiungi(out, c);
    } else if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {
      // The only letter whose lowercase depends on its neighbours: 0x3C2 at the end of a word,
      // 0x3C3 elsewhere.
      aggiungi(out, sigma_finale(cp, i) ? 0x3C2 : 0x3C3);
    } else {
      aggiungi(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

// Maps one code point to one, so "ß" does not turn into "SS".
std::string maiuscolo(std::string_view s) {
  const auto cp = decodifica(s);
  std::string out;
  out.reserve(s.size());
  for (char32_t c : cp)
    aggiungi(out, grezzo(c) ? c : static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
  return out;
}

// Runs of spaces, also at either end, produce no empty words: "  a  b " gives "a" and "b", and
// blank text gives an empty list.
std::vector<std::string> dividi(std::string_view s) {
  std::vector<std::string> out;
  const auto cp = decodifica(s);
  std::u32string parola;
  for (char32_t c : cp) {
    if (!grezzo(c) && spazio(c)) {
      if (!parola.empty()) out.push_back(codifica(parola));
      parola.clear();
    } else {
      parola += c;
    }
  }
  if (!parola.empty()) out.push_back(codifica(parola));
  return out;
}

std::string rifila(std::string_view s) {
  const auto cp = decodifica(s);
  size_t a = 0, b = cp.size();
  while (a < b && !grezzo(cp[a]) && spazio(cp[a])) ++a;
  while (b > a && !grezzo(cp[b - 1]) && spazio(cp[b - 1])) --b;
  // For blank text the first loop has already brought `a` up to `b`, so this is an empty slice.
  return codifica(std::u32string_view(cp).substr(a, b - a));
}

std::string nfkd(std::string_view s) { return mappa(s, UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT); }

// Removes combining marks that stand as separate code points. A precomposed "é" has class 0 and
// stays, which is why `senza_accenti` decomposes first.
std::string togli_combinanti(std::string_view s) {
  const auto cp = decodifica(s);
  std::string out;
  out.reserve(s.size());
  for (char32_t c : cp) {
    if (!grezzo(c) && utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class != 0) continue;
    aggiungi(out, c);
  }
  return out;
}

std::string senza_accenti(std::string_view s) { return togli_combinanti(nfkd(s)); }

// Counts code points, not bytes or visible characters: "é" is 1 when precomposed and 2 when
// decomposed.
size_t lunghezza(std::string_view s) { return decodifica(s).size(); }

// Byte order is also code point order for valid UTF-8, so nothing needs decoding.
int confronta(std::string_view a, std::string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Decomposing first saves the base letter: "é" leaves "e", while "ø", which has no decomposition,
// disappears.
std::string solo_ascii(std::string_view s) {
  std::string out;
  for (char c : nfkd(s))
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  return out;
}

std::string sostituisci(std::string_view s, std::string_view da, std::string_view a) {
  std::string out;
  if (da.empty()) {
    // Python puts the replacement before every code point and at the end.
    for (char32_t c : decodifica(s)) {
      out.append(a);
      out += codifica(std::u32string(1, c));
    }
    out.append(a);
    return out;
  }
  size_t pos = 0;
  // Matches are taken from the left without overlap, and inserted text is not searched again:
  // "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t trovato; (trovato = s.find(da, pos)) != std::string_view::npos; pos = trovato + da.size())
    out.append(s.substr(pos, trovato - pos)).append(a);
  out.append(s.substr(pos));
  return out;
}

// Counts without decoding: each step takes one byte plus the continuation bytes (10xxxxxx) after
// it, so the cut does not split a character. "éa" with n = 1 keeps two bytes, and an n beyond the
// length returns the whole text.
std::string primi_caratteri(std::string_view s, size_t n) {
  size_t i = 0, contati = 0;
  while (i < s.size() && contati < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++contati;
  }
  return std::string(s.substr(0, i));
}

}  // namespace core::testo
