#pragma once
// Unicode text rules shared by the core, on utf8proc: the stored files and searches were made on a
// runtime whose lower-casing, white space and "characters" are Unicode code points, so these
// helpers reproduce Python's str methods. Bytes that are not valid UTF-8 pass through unchanged
// and count as one non-space character each.
#include <string>
#include <string_view>
#include <vector>

namespace core::testo {

// Code points of a UTF-8 text (invalid bytes come back as themselves, 0x80..0xFF).
std::u32string decodifica(std::string_view s);
// UTF-8 of code points.
std::string codifica(std::u32string_view s);

// Python's str.isspace() for one code point (includes U+001C..U+001F, U+0085, U+00A0 ...).
bool spazio(char32_t c);

// Python's str.lower(): full lower-case mapping (U+0130 -> "i\u0307", final sigma -> U+03C2).
std::string minuscolo(std::string_view s);
// Python's str.upper() for the simple one-to-one mappings (ß and the ligatures keep their form).
std::string maiuscolo(std::string_view s);

// Python's str.split() without arguments: runs of white space separate, no empty words.
std::vector<std::string> dividi(std::string_view s);
// Python's str.strip() without arguments.
std::string rifila(std::string_view s);

// Compatibility decomposition (unicodedata.normalize("NFKD", s)).
std::string nfkd(std::string_view s);
// Drops the code points whose canonical combining class is not 0 (unicodedata.combining).
std::string togli_combinanti(std::string_view s);
// NFKD followed by togli_combinanti: "Pokémon" -> "Pokemon".
std::string senza_accenti(std::string_view s);

// Number of code points (Python's len).
size_t lunghezza(std::string_view s);
// Code-point order (Python's str comparison) is the order of the UTF-8 bytes: <0, 0, >0.
int confronta(std::string_view a, std::string_view b);

// NFKD with every code point above 0x7F dropped (Python's normalize("NFKD", s).encode("ascii",
// "ignore")): unlike senza_accenti, a letter with no decomposition such as "ø" goes too.
std::string solo_ascii(std::string_view s);
// Python's str.replace: one left-to-right pass, so removing "and" from "aandnd" leaves "and".
std::string sostituisci(std::string_view s, std::string_view da, std::string_view a);
// The first n code points (Python's s[:n]).
std::string primi_caratteri(std::string_view s, size_t n);

}  // namespace core::testo
