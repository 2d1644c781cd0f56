#pragma once
// Binding and reading nullable values on SQLiteCpp statements: none is SQL null both ways.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace core::sql {

template <class T>
void lega(SQLite::Statement& q, int i, const std::optional<T>& v) {
  if (!v)
    q.bind(i);
  else if constexpr (std::is_integral_v<T>)
    q.bind(i, static_cast<int64_t>(*v));
  else
    q.bind(i, *v);
}

inline std::optional<std::string> testo_o(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

inline std::optional<long long> intero_o(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}

inline std::optional<double> reale_o(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getDouble();
}

// A LIKE pattern (ESCAPE '\') matching the texts that contain s literally: "100%" finds only itself.
inline std::string like_contiene(std::string_view s) {
  std::string out = "%";
  for (char c : s) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace core::sql
