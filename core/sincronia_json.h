#pragma once
// The two JSON texts the sync writes by hand, because peers compare them byte for byte:
// the compact text of the sync file and the canonical text of a row.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace core::sincronia {

using Json = nlohmann::ordered_json;

// Members in document order, separators "," and ":", non-ASCII as itself, floats as Python's repr:
// the bytes of python3's json.dumps(doc, separators=(",", ":"), ensure_ascii=False).
std::string testo_compatto(const Json& doc);
void testo_compatto(const Json& doc, std::string& out);

// The separators between elements and after a member's name (Python's `separators`).
struct Separatori {
  std::string_view elementi = ",";
  std::string_view chiavi = ":";
  bool solo_ascii = false;  // Python's ensure_ascii: every other code point as \uXXXX
};
// Python's default separators, json.dumps(doc, ensure_ascii=False): "[1, 2]", {"a": 1}.
inline constexpr Separatori SEPARATORI_PYTHON{", ", ": "};
// json.dumps(doc) with every default: "["\u8349", "x"]".
inline constexpr Separatori JSON_DUMPS_PYTHON{", ", ": ", true};
// The same text with other separators: json.dumps(doc, separators=(elementi, chiavi), ensure_ascii=solo_ascii).
std::string testo_compatto(const Json& doc, const Separatori& separatori);

// Members sorted by name (code points), compact, non-ASCII as itself, a whole number written as an
// integer (3.0 -> 3), any other number in its shortest round-trip form (1e-05 below 0.0001).
std::string canonico(const Json& valore);

// The writers' pieces, for documents held as compact rows: a text, a float (in the canonical form
// or the compact one), a whole value.
void scrivi_testo_json(std::string_view s, std::string& out);
void scrivi_reale_json(double x, bool canonica, std::string& out);
void scrivi_json(const Json& v, bool canonica, std::string& out);

// canonico(a) == canonico(b), without writing the texts when the two share their layout.
bool uguale_canonico(const Json& a, const Json& b);

}  // namespace core::sincronia
