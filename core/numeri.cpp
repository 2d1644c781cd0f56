/*
 * Converts between numbers and texts with to_chars and from_chars, which ignore the locale. fisso
 * is the base of the fixed-decimal side: italiano regroups its digits, euro and euro_meno add the
 * currency sign, and arrotonda reads its text back as a number. The repr-style testo lays out
 * shortest digits by itself, and the two readers accept a text only when all of it is a number.
 */
#include "core/numeri.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace core::numeri {

namespace {

std::string_view spoglia(std::string_view s) {
  const char* spazi = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(spazi);
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(spazi);
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string fisso(double x, int decimali) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // The largest double has 309 digits before the point, so with sign and point there is room for
  // 89 decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimali);
  return std::string(buf, r.ptr);
}

std::string italiano(double x, int decimali) {
  std::string t = fisso(x, decimali);
  std::string out;
  if (!t.empty() && t[0] == '-') {
    t.erase(0, 1);
    // The sign comes back only if some digit is not zero: -0.001 with two decimals is "-0.00" and
    // becomes "0,00".
    if (t.find_first_not_of("0.") != std::string::npos) out = "-";
  }
  if (!std::isfinite(x)) return out + t;
  const auto punto = t.find('.');
  const std::string intera = t.substr(0, punto);
  for (std::size_t i = 0; i < intera.size(); ++i) {
    // A point goes in wherever a multiple of three digits remains: in "1234" that is before the
    // "2", giving "1.234".
    if (i > 0 && (intera.size() - i) % 3 == 0) out += '.';
    out += intera[i];
  }
  if (punto != std::string::npos) out += "," + t.substr(punto + 1);
  return out;
}

std::string euro(double x) {
  if (!std::isfinite(x)) return "\u2014";
  return "\u20ac " + italiano(std::fabs(x) < 0.005 ? 0.0 : x, 2);
}

std::string euro_meno(double x) { return std::isfinite(x) && x <= -0.005 ? "\u2212" + euro(-x) : euro(x); }

double arrotonda(double x, int decimali) {
  if (!std::isfinite(x)) return x;
  // The exact decimal expansion rounded half-to-even, read back: what CPython does.
  const std::string t = fisso(x, decimali);
  double out = 0;
  std::from_chars(t.data(), t.data() + t.size(), out);
  // A result of zero keeps the sign of x, so -0.001 gives -0.0.
  if (out == 0) return std::copysign(0.0, x);
  return out;
}

double round2(double x) { return arrotonda(x, 2); }

// nearbyint follows the current rounding mode, by default half-to-even: 2.5 gives 2 and 3.5 gives
// 4.
double arrotonda_intero(double x) {
  // Python's round(x) gives an int, which has no negative zero.
  const double r = std::nearbyint(x);
  return r == 0 ? 0.0 : r;
}

std::string testo(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form, then laid out by Python's repr rules:
  // positional when -4 <= exponent < 16, else scientific with at least two exponent digits.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  std::string segno;
  if (s[0] == '-') {
    segno = "-";
    s.erase(0, 1);
  }
  const auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  const int esp = std::atoi(s.c_str() + e + 1);
  std::string cifre;
  for (char c : mantissa)
    if (c != '.') cifre += c;
  if (esp >= -4 && esp < 16) {
    std::string out;
    // The digits are placed by the exponent: 1.2e-04 gets three zeros and becomes "0.00012",
    // 1.5e+03 is padded to "1500.0", and 1.25e+01 is split after two digits as "12.5".
    if (esp < 0) {
      out = "0." + std::string(static_cast<size_t>(-esp - 1), '0') + cifre;
    } else if (static_cast<int>(cifre.size()) <= esp + 1) {
      out = cifre + std::string(static_cast<size_t>(esp + 1 - static_cast<int>(cifre.size())), '0') + ".0";
    } else {
      out = cifre.substr(0, static_cast<size_t>(esp + 1)) + "." + cifre.substr(static_cast<size_t>(esp + 1));
    }
    return segno + out;
  }
  std::string m = cifre.substr(0, 1);
  if (cifre.size() > 1) m += "." + cifre.substr(1);
  const int a = std::abs(esp);
  std::string et = std::to_string(a);
  // atoi has dropped the leading zero of the exponent, so 5 is padded back to "05".
  if (et.size() < 2) et = "0" + et;
  return segno + m + "e" + (esp < 0 ? "-" : "+") + et;
}

std::string testo(long long n) { return std::to_string(n); }

std::optional<double> leggi_numero(std::string_view s) {
  s = spoglia(s);
  // One sign at most, as Python reads it: "+-5" is no number.
  if (!s.empty() && s[0] == '+') {
    // from_chars accepts a leading minus but no plus, so the plus is removed by hand.
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double out = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // Both checks are needed: the error code catches values out of range, the end pointer catches
  // leftovers, as in "12abc" or "1,5".
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return out;
}

std::optional<long long> leggi_intero(std::string_view s) {
  s = spoglia(s);
  // One sign at most, as Python reads it: "+-5" is no number.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  long long out = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // Text left after the digits is refused, so "5.0" is no integer, and so is a value too large for
  // long long.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return out;
}

}  // namespace core::numeri
