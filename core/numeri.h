#pragma once
// Numbers and their texts, independent of the C locale (the desktop runs under an Italian
// locale, where printf writes commas), with the rounding rules the stored files rely on.
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace core::numeri {

// Money to cents exactly as Python's round(x, 2): half-to-even on the exact binary value,
// so 2.675 -> 2.67 and 0.125 -> 0.12.
double round2(double x);

// Python's round(x, n) for any n >= 0.
double arrotonda(double x, int decimali);

// Whole-number rounding, half-to-even (Python's round(x)).
double arrotonda_intero(double x);

// Python's repr of a float: shortest text that reads back the same, "1.0", "0.1", "1e-05", "1e+16".
std::string testo(double x);

// Python's f"{x:.{decimali}f}": fixed decimals with a point, correctly rounded.
std::string fisso(double x, int decimali);

// "1.234,56": "." between thousands, "," before the decimals, correctly rounded as fisso; a value
// that rounds to zero shows no sign. What the user reads, whatever the computer's locale.
std::string italiano(double x, int decimali = 2);

// Money as the user reads it: "€ 1.234,50", "€ -3,00"; an amount below 0.005 in absolute value is
// zero; "—" for an amount that is not finite.
std::string euro(double x);

// An amount that may be negative, in a sentence the user reads: "−€ 3,00" (U+2212 before the euro
// text of the absolute value), as the signed amounts of the interface write it; else as euro.
std::string euro_meno(double x);

// Integer to text.
std::string testo(long long n);

// Text to number, like Python's float(): surrounding white space allowed, a point as separator.
// nullopt when the text is not a number.
std::optional<double> leggi_numero(std::string_view s);

// Text to integer, like Python's int() on a decimal text; nullopt when not an integer.
std::optional<long long> leggi_intero(std::string_view s);

// No real amount of a collector's comes near this many euros: beyond it (or not finite) an amount
// from outside (CardTrader, a sync peer) is a fault of who sent it, refused rather than booked.
inline constexpr double IMPORTO_MASSIMO = 10'000'000;

// a + b, held at the largest or smallest long long instead of wrapping: a count summed over rows
// that a store holds from anywhere cannot turn negative.
inline long long somma_limitata(long long a, long long b) {
  long long r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

}  // namespace core::numeri
