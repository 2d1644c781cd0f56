/*
 * Checks number formatting, rounding and parsing against a real Python interpreter, plus fixed
 * tables for the Italian forms that Python does not supply. For rounding, one list of doubles is
 * printed by both sides in the same line layout and compared row by row; the parsing test compares
 * the two outputs as one text. The locale is global to the process, so tests that switch it to
 * Italian put it back to "C" before they end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <random>
#include <sstream>

#include "core/numeri.h"
#include "tests/support/supporto.h"

namespace {

// Values that matter: exact binary ties, near ties, negatives, large and tiny amounts.
std::vector<double> valori() {
  std::vector<double> v = {0.0,
                           0.125,
                           0.375,
                           2.675,
                           1.005,
                           1.015,
                           1.025,
                           -0.125,
                           -2.675,
                           0.005,
                           0.015,
                           0.025,
                           0.045,
                           1234.5,
                           -0.004,
                           0.004999,
                           1e-05,
                           1e16,
                           1e15,
                           123456789.125,
                           0.1,
                           0.2,
                           0.3,
                           1.0 / 3,
                           2.0 / 3,
                           100.0,
                           -100.5,
                           5e-324,
                           1.7976931348623157e308,
                           0.0001,
                           12.345,
                           99.995,
                           0.285,
                           1.455,
                           8.345,
                           -8.345,
                           10.0,
                           -0.0};
  // The seed is fixed, so repeated runs of the same build test the same numbers.
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> d(-5000, 5000);
  for (int i = 0; i < 400; ++i) v.push_back(d(g));
  // Cutting to three decimals yields many values next to a rounding tie: 1234.5678 becomes 1234567
  // and then 1234.567. The product stays within five million either way, so the cast cannot
  // overflow.
  for (int i = 0; i < 100; ++i) v.push_back(static_cast<double>(static_cast<long long>(d(g) * 1000)) / 1000.0);
  return v;
}

// Each row holds four fields: plain text, rounded to two decimals, fixed with two decimals,
// rounded to a whole number. Order and single spaces must match the print call in di_python, or
// every row differs.
std::string nostre(const std::vector<double>& v) {
  std::ostringstream out;
  for (double x : v)
    out << core::numeri::testo(x) << " " << core::numeri::testo(core::numeri::round2(x)) << " "
        << core::numeri::fisso(x, 2) << " " << core::numeri::testo(core::numeri::arrotonda_intero(x)) << "\n";
  return out.str();
}

// Sends one number per line and gets one row back for each. From 1e300 up the script prints x
// itself instead of rounding it, which gives the same result because doubles that large are
// already whole.
std::string di_python(const std::vector<double>& v) {
  std::ostringstream in;
  for (double x : v) in << core::numeri::testo(x) << "\n";
  const auto r = prova::python(
      "import sys\n"
      "for riga in sys.stdin.read().split():\n"
      "    x = float(riga)\n"
      "    print(repr(x), repr(round(x, 2)), f'{x:.2f}', repr(float(round(x))) if abs(x) < 1e300 else repr(x))\n",
      in.str());
  EXPECT_EQ(r.codice, 0);
  return r.testo;
}

// The final line break adds no empty row, so the number of rows equals the number of values.
std::vector<std::string> righe(const std::string& t) {
  std::vector<std::string> out;
  std::istringstream in(t);
  for (std::string r; std::getline(in, r);) out.push_back(r);
  return out;
}

}  // namespace

TEST(Numeri, ArrotondamentoETestiComePython) {
  const auto v = valori();
  const auto atteso = righe(di_python(v));
  // Must stop the test here, because the loop below indexes both lists by the position in v.
  ASSERT_EQ(atteso.size(), v.size());
  // A lambda, so that the same check can run under two locales. The ASSERT inside leaves just the
  // lambda, and the locale is still restored afterwards.
  const auto confronta = [&] {
    const auto nostro = righe(nostre(v));
    ASSERT_EQ(nostro.size(), atteso.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(nostro[i], atteso[i]);
  };
  confronta();
  // Under an Italian locale printf writes commas; our texts must not change.
  if (std::setlocale(LC_ALL, "it_IT.UTF-8")) {
    confronta();
    std::setlocale(LC_ALL, "C");
  } else {
    ADD_FAILURE() << "it_IT.UTF-8 locale missing (scripts/install-deps generates it)";
  }
}

TEST(Numeri, CasiNoti) {
  // The double nearest 2.675 lies slightly below it, so it rounds down. 0.125 and 0.375 are exact
  // in binary and therefore true ties, which go to the even digit: 0.12 and 0.38.
  EXPECT_EQ(core::numeri::round2(2.675), 2.67);
  EXPECT_EQ(core::numeri::round2(0.125), 0.12);
  EXPECT_EQ(core::numeri::round2(0.375), 0.38);
  EXPECT_EQ(core::numeri::testo(100.0), "100.0");
  EXPECT_EQ(core::numeri::testo(1e-05), "1e-05");
  // Python's repr changes to exponent form at 1e16, while 1e15 in the list above is still written
  // out in full.
  EXPECT_EQ(core::numeri::testo(1e16), "1e+16");
  EXPECT_EQ(core::numeri::fisso(0.125, 2), "0.12");
}

TEST(Numeri, TestiItalianiEDenaro) {
  // The rows cover grouping of thousands, a negative amount that rounds to zero and must lose its
  // sign, a minus placed after the euro sign, and infinity, which is "inf" as a number but a dash
  // as money.
  struct Caso {
    double v;
    const char* numero;  // two decimals
    const char* soldi;
  } casi[] = {{1234.5, "1.234,50", "€ 1.234,50"},
              {-0.004, "0,00", "€ 0,00"},
              {1234567.891, "1.234.567,89", "€ 1.234.567,89"},
              {-1234.5, "-1.234,50", "€ -1.234,50"},
              {2.675, "2,67", "€ 2,67"},
              {5e12, "5.000.000.000.000,00", "€ 5.000.000.000.000,00"},
              {std::numeric_limits<double>::infinity(), "inf", "—"}};
  for (const auto& c : casi) {
    EXPECT_EQ(core::numeri::italiano(c.v, 2), c.numero) << c.v;
    EXPECT_EQ(core::numeri::euro(c.v), c.soldi) << c.v;
  }
  EXPECT_EQ(core::numeri::italiano(99999, 0), "99.999");
  // -0.4 rounds to negative zero, which must not be shown as "-0".
  EXPECT_EQ(core::numeri::italiano(-0.4, 0), "0");
}

TEST(Numeri, LetturaDiTesti) {
  struct Caso {
    const char* t;
    // nullopt means the text is refused. The expected values are exact in binary, so comparing
    // with == is sound.
    std::optional<double> v;
  } casi[] = {{"1.5", 1.5},       {"  2 ", 2.0},         {"+3.25", 3.25}, {"-0.5", -0.5}, {"1,5", std::nullopt},
              {"", std::nullopt}, {"abc", std::nullopt}, {"1e3", 1000.0}, {"7.", 7.0},    {".5", 0.5}};
  for (const auto& c : casi) EXPECT_EQ(core::numeri::leggi_numero(c.t), c.v) << c.t;
  // The decimal point must stay the accepted mark even where the C library expects a comma. If the
  // locale is absent this part is passed over, and the first test reports it.
  if (std::setlocale(LC_ALL, "it_IT.UTF-8")) {
    EXPECT_EQ(core::numeri::leggi_numero("1.5"), 1.5);
    EXPECT_EQ(core::numeri::leggi_numero("1,5"), std::nullopt);
    std::setlocale(LC_ALL, "C");
  }
  EXPECT_EQ(core::numeri::leggi_intero(" 42 "), 42);
  // A fraction is refused, not cut down to 4.
  EXPECT_EQ(core::numeri::leggi_intero("4.2"), std::nullopt);
  EXPECT_EQ(core::numeri::leggi_intero("-7"), -7);
}

TEST(Numeri, LettureComePython) {
  const std::vector<std::string> testi = {"5",
                                          "+5",
                                          "-5",
                                          "+-5",
                                          "-+5",
                                          "++5",
                                          "--5",
                                          " 7 ",
                                          "\t-3\n",
                                          "1.5",
                                          "+1.5",
                                          "-0.0",
                                          "1e3",
                                          "+-1e3",
                                          "",
                                          "+",
                                          "-",
                                          "1 2",
                                          "0x1",
                                          "12a",
                                          "inf",
                                          "-inf",
                                          "+nan",
                                          "9223372036854775807",
                                          "9223372036854775808"};
  std::string ingresso;
  // The texts contain spaces, tabs and line breaks, and one is empty, so a control character found
  // in none of them ends each one. The last separator leaves an empty piece, which the script
  // drops with [:-1].
  for (const auto& t : testi) ingresso += t + "\x1e";
  // Python's integers have no limit, so the script prints "-" outside the signed 64-bit range.
  // 9223372036854775808 is one past the maximum: it still reads as a float, but must be refused as
  // an integer.
  const auto py = prova::python(
      "import sys\n"
      "for t in sys.stdin.read().split('\\x1e')[:-1]:\n"
      "    try: f = repr(float(t))\n"
      "    except ValueError: f = '-'\n"
      "    try:\n"
      "        i = int(t)\n"
      "        i = str(i) if -2**63 <= i < 2**63 else '-'\n"
      "    except ValueError: i = '-'\n"
      "    print(f, i)\n",
      ingresso);
  ASSERT_EQ(py.codice, 0);
  std::string nostro;
  for (const auto& t : testi) {
    const auto f = core::numeri::leggi_numero(t);
    const auto i = core::numeri::leggi_intero(t);
    // "-" stands for a refused text, as in the script. "5" gives "5.0 5" and "1.5" gives "1.5 -",
    // so an integer must be printed without a decimal part.
    nostro += (f ? core::numeri::testo(*f) : "-") + " " + (i ? core::numeri::testo(*i) : "-") + "\n";
  }
  EXPECT_EQ(nostro, py.testo);
}
