// The "X, else Y" helper that every fallback of names, amounts and quantities goes through.
#include <gtest/gtest.h>

#include "core/ripiego.h"

namespace {

using core::ripiego::o_nulla;
using core::ripiego::oppure;
using core::ripiego::oppure_numero;
using T = std::optional<std::string>;
using N = std::optional<double>;

// Absent means nullopt or the empty string; the first other text in list order wins. In the third
// row nullopt and "" are both passed over, so "Koraidon" is returned.
TEST(Ripiego, TestiVuotiENullaSonoAssenti) {
  struct Caso {
    T a, b, c;
    T atteso;
  };
  const std::vector<Caso> casi = {
      {"Pikachu", "Pikachu EN", std::nullopt, "Pikachu"},
      {"", "Professor's Research", std::nullopt, "Professor's Research"},  // nome_it stored as ''
      {std::nullopt, "", "Koraidon", "Koraidon"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", std::nullopt},
      {" ", "altro", std::nullopt, " "},  // a blank is a text: callers trim when they mean otherwise
  };
  for (const auto& c : casi) {
    EXPECT_EQ(oppure({c.a, c.b, c.c}), c.atteso) << c.a.value_or("<none>") << "|" << c.b.value_or("<none>");
    // With a final default the result is a plain string: rows whose expected value is nullopt must
    // give "Acquisto", and the rest must be unaffected by it.
    EXPECT_EQ(oppure({c.a, c.b, c.c}, "Acquisto"), c.atteso.value_or("Acquisto"));
  }
  EXPECT_EQ(oppure({}), std::nullopt);
  EXPECT_EQ(oppure({}, "x"), "x");
}

TEST(Ripiego, NumeriNullaEZeroSonoAssenti) {
  struct Caso {
    N a, b;
    N atteso;
  };
  // Zero is absent whatever its sign, since -0.0 equals 0.0, so {-0.0, 2.0} gives 2.0. A negative
  // amount is a real value: -4.9 is kept ahead of 3.0.
  const std::vector<Caso> casi = {
      {12.5, 3.0, 12.5},
      {0.0, 3.0, 3.0},
      {std::nullopt, 3.0, 3.0},
      {0.0, 0.0, std::nullopt},
      {-0.0, 2.0, 2.0},
      {-4.9, 3.0, -4.9},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(oppure_numero<double>({c.a, c.b}), c.atteso);
    EXPECT_EQ(oppure_numero<double>({c.a, c.b}, 1.0), c.atteso.value_or(1.0));
  }
  // Quantities: missing or 0 means one copy.
  EXPECT_EQ(oppure_numero<long long>({std::nullopt}, 1), 1);
  EXPECT_EQ(oppure_numero<long long>({0LL}, 1), 1);
  EXPECT_EQ(oppure_numero<long long>({3LL}, 1), 3);
}

TEST(Ripiego, ONullaTogliIlTestoVuoto) {
  // Only the empty text turns into nullopt; other text passes through unchanged.
  EXPECT_EQ(o_nulla(std::string()), std::nullopt);
  EXPECT_EQ(o_nulla(std::nullopt), std::nullopt);
  EXPECT_EQ(o_nulla(std::string("RR123456785IT")), T("RR123456785IT"));
}

}  // namespace
