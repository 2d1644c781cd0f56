#pragma once
// Binding and reading nullable values on SQLiteCpp statements: none is SQL null both ways; and
// Passo, the raw reader of the long reads.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// Named text parameters of a statement (":nome" -> value).
using Parametri = std::vector<std::pair<std::string, std::string>>;

// A read of tens of thousands of rows, straight on the SQLite API: the wrapper makes an object
// per column read, which costs more than the read itself. A parameter the statement does not
// name is ignored; reads follow SQLiteCpp's (a null text is empty).
class Passo {
 public:
  Passo(SQLite::Database& db, const std::string& sql, const Parametri& parametri = {}) : db_(db.getHandle()) {
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s_, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
    for (const auto& [nome, valore] : parametri) {
      const int i = sqlite3_bind_parameter_index(s_, nome.c_str());
      if (i > 0) sqlite3_bind_text(s_, i, valore.data(), static_cast<int>(valore.size()), SQLITE_TRANSIENT);
    }
  }
  ~Passo() { sqlite3_finalize(s_); }
  Passo(const Passo&) = delete;
  Passo& operator=(const Passo&) = delete;
  bool riga() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
  }
  bool nullo(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  std::string_view testo(int i) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return t ? std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string_view();
  }
  std::optional<std::string> testo_o_nulla(int i) const {
    if (nullo(i)) return std::nullopt;
    return std::string(testo(i));
  }
  double reale(int i) const { return sqlite3_column_double(s_, i); }
  std::optional<double> reale_o_nulla(int i) const {
    if (nullo(i)) return std::nullopt;
    return reale(i);
  }
  long long intero(int i) const { return sqlite3_column_int64(s_, i); }
  std::optional<long long> intero_o_nulla(int i) const {
    if (nullo(i)) return std::nullopt;
    return intero(i);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

}  // namespace core::sql
