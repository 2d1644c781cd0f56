#pragma once
// "X, else Y": the first value that is really there. Stored rows and peers' answers write a
// missing name as null or as the empty text alike, and a missing amount as null or 0, so every
// such choice in the core goes through these few functions and treats them the same way.
//   oppure({nome_it, nome_en})            first non-empty text, none when all are missing
//   oppure({venditore, etichetta}, "Acquisto")   the same with a last resort
//   oppure_numero({buyer_price, price})   first number that is not none and not 0
// Texts made only of blanks are texts: callers that mean "blank is missing" trim first.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace core::ripiego {

inline bool vuoto(const std::optional<std::string>& s) { return !s || s->empty(); }

// The first non-empty text, or none.
inline std::optional<std::string> oppure(std::initializer_list<std::optional<std::string>> candidati) {
  for (const auto& c : candidati)
    if (!vuoto(c)) return c;
  return std::nullopt;
}

// The first non-empty text, or `altrimenti`.
inline std::string oppure(std::initializer_list<std::optional<std::string>> candidati, std::string_view altrimenti) {
  for (const auto& c : candidati)
    if (!vuoto(c)) return *c;
  return std::string(altrimenti);
}

// The first number that is neither none nor 0, or none.
template <class T>
requires std::is_arithmetic_v<T> std::optional<T> oppure_numero(std::initializer_list<std::optional<T>> candidati) {
  for (const auto& c : candidati)
    if (c && *c != T{}) return c;
  return std::nullopt;
}

// The first number that is neither none nor 0, or `altrimenti`.
template <class T>
requires std::is_arithmetic_v<T> T oppure_numero(std::initializer_list<std::optional<T>> candidati, T altrimenti) {
  auto r = oppure_numero<T>(candidati);
  return r ? *r : altrimenti;
}

// A text as it is stored when it may be missing: the empty text becomes none.
inline std::optional<std::string> o_nulla(std::optional<std::string> s) {
  if (vuoto(s)) return std::nullopt;
  return s;
}

}  // namespace core::ripiego
