/*
 * Writes JSON values as exact bytes, in a compact form that keeps member order and a canonical
 * form that sorts members and normalises numbers. The public writers hand over to one recursive
 * function, which picks a leaf writer by value type and appends to a string supplied by the
 * caller, so nested values build no texts of their own. The equality test walks two values side by
 * side and falls back to comparing canonical texts when their layouts differ. The functions share
 * no state and can be called in any order.
 */
#include "core/sincronia_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/numeri.h"

namespace core::sincronia {

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when the bytes there are not one.
size_t sequenza_utf8(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned minimo;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, minimo = 0x80;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, minimo = 0x800;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, minimo = 0x10000;
  else
    return 0;
  // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
  // inside the buffer.
  if (i + n > s.size()) return 0;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for n = 2, 3 or 4.
  unsigned cp = c & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects what the lead byte alone can't rule out: overlong forms (E0 80 80 decodes to 0, below
  // 0x800), surrogates and values past U+10FFFF.
  if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A text from the store may hold bytes that are not UTF-8; they travel as U+FFFD so that every
// JSON reader accepts the file. Runs of bytes that need no escape are appended whole.
void stringa(std::string_view s, std::string& out, bool solo_ascii = false) {
  static const char* esa = "0123456789abcdef";
  const auto u4 = [&](unsigned v) {
    const char t[6] = {'\\', 'u', esa[(v >> 12) & 0xF], esa[(v >> 8) & 0xF], esa[(v >> 4) & 0xF], esa[v & 0xF]};
    out.append(t, 6);
  };
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0, corsa = 0;  // bytes from `corsa` to `i` go out as they are
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    const size_t n = c >= 0x80 ? sequenza_utf8(s, i) : 0;
    if (n && !solo_ascii) {
      i += n;
      continue;
    }
    // The pending run must go out before the escape, or the bytes would change order.
    out.append(s.data() + corsa, i - corsa);
    if (c >= 0x80) {
      if (n == 0) {
        if (solo_ascii)
          u4(0xFFFD);
        else
          out += "\xEF\xBF\xBD";
        // Only one byte is skipped, so each bad byte gets its own replacement: a text ending in
        // the cut sequence E2 82 yields two U+FFFD.
        ++i;
      } else {
        // Python writes a code point past the BMP as its UTF-16 surrogate pair.
        unsigned cp = c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
          cp -= 0x10000;
          u4(0xD800 + (cp >> 10));
          u4(0xDC00 + (cp & 0x3FF));
        } else {
          u4(cp);
        }
        i += n;
      }
      corsa = i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        const char t[6] = {'\\', 'u', '0', '0', esa[c >> 4], esa[c & 0xF]};
        out.append(t, 6);
      }
    }
    // The next run starts after the escaped byte, which has already been written in its escaped
    // form.
    corsa = ++i;
  }
  out.append(s.data() + corsa, i - corsa);
  out += '"';
}

template <class T>
void intero(T v, std::string& out) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Python's repr of a finite float. Between 0.0001 and 10^16 it is the shortest round-trip text in
// positional form, which to_chars writes without building strings.
void repr(double x, std::string& out) {
  const double a = std::fabs(x);
  if (a >= 1e-4 && a < 1e16) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    out.append(buf, r.ptr);
    // A whole value comes out of to_chars without a point, so 5.0 would read "5"; the suffix keeps
    // it a float.
    if (std::find(buf, r.ptr, '.') == r.ptr) out += ".0";
    return;
  }
  out += numeri::testo(x);
}

// Whole floats lose their fraction so that 3.0 and the integer 3 give the same text. Non-finite
// values become null, since JSON has no form for them.
void numero_canonico(double x, std::string& out) {
  if (!std::isfinite(x)) {
    out += "null";
  } else if (x == std::floor(x)) {
    // Catches negative zero too, which would otherwise be written as "-0".
    if (x == 0) {
      out += '0';
      return;
    }
    // The largest double has 309 digits before the point, so 400 characters hold any whole value
    // with its sign.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
    out.append(buf, r.ptr);
  } else {
    repr(x, out);
  }
}

// `ordina` selects the canonical form. Its object branch writes fixed separators and drops `sep`
// when it recurses, so custom separators are meant for the unsorted form only.
void scrivi(const Json& v, std::string& out, bool ordina, const Separatori& sep = {}) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      intero(v.get<std::int64_t>(), out);
      break;
    case Json::value_t::number_unsigned:
      intero(v.get<std::uint64_t>(), out);
      break;
    case Json::value_t::number_float: {
      const double x = v.get<double>();
      if (ordina)
        numero_canonico(x, out);
      else if (!std::isfinite(x))
        out += "null";
      else
        repr(x, out);
      break;
    }
    case Json::value_t::string:
      stringa(v.get_ref<const std::string&>(), out, sep.solo_ascii);
      break;
    case Json::value_t::array: {
      out += '[';
      bool primo = true;
      for (const auto& e : v) {
        if (!primo) out += sep.elementi;
        primo = false;
        scrivi(e, out, ordina, sep);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      const auto& obj = v.get_ref<const Json::object_t&>();
      if (ordina) {
        std::vector<const Json::object_t::value_type*> membri;
        membri.reserve(obj.size());
        for (const auto& m : obj) membri.push_back(&m);
        // Sorts pointers, leaving the document untouched. std::string compares bytes as unsigned,
        // which for valid UTF-8 is the same as code point order.
        std::sort(membri.begin(), membri.end(), [](auto* a, auto* b) { return a->first < b->first; });
        bool primo = true;
        for (const auto* m : membri) {
          if (!primo) out += ',';
          primo = false;
          stringa(m->first, out);
          out += ':';
          scrivi(m->second, out, ordina);
        }
      } else {
        bool primo = true;
        for (const auto& [k, e] : obj) {
          if (!primo) out += sep.elementi;
          primo = false;
          stringa(k, out, sep.solo_ascii);
          out += sep.chiavi;
          scrivi(e, out, ordina, sep);
        }
      }
      out += '}';
      break;
    }
    case Json::value_t::binary:
      out += "null";
      break;
  }
}

}  // namespace

void scrivi_testo_json(std::string_view s, std::string& out) { stringa(s, out); }

// With `canonica`, 2.0 is written as 2; without it, as 2.0.
void scrivi_reale_json(double x, bool canonica, std::string& out) {
  if (canonica)
    numero_canonico(x, out);
  else if (!std::isfinite(x))
    out += "null";
  else
    repr(x, out);
}

void scrivi_json(const Json& v, bool canonica, std::string& out) { scrivi(v, out, canonica); }

void testo_compatto(const Json& doc, std::string& out) { scrivi(doc, out, false); }

std::string testo_compatto(const Json& doc) {
  std::string out;
  scrivi(doc, out, false);
  return out;
}

std::string testo_compatto(const Json& doc, const Separatori& separatori) {
  std::string out;
  scrivi(doc, out, false, separatori);
  return out;
}

std::string canonico(const Json& valore) {
  std::string out;
  out.reserve(256);
  scrivi(valore, out, true);
  return out;
}

// The type-by-type comparison is a shortcut; whatever it doesn't settle is decided by the texts at
// the end. That is how 3 and 3.0, which differ in type, still compare equal.
bool uguale_canonico(const Json& a, const Json& b) {
  using T = Json::value_t;
  // is_number_integer() is true for unsigned values as well, so a signed and an unsigned integer
  // enter the switch together.
  const bool intero_a = a.is_number_integer(), intero_b = b.is_number_integer();
  if (a.type() == b.type() || (intero_a && intero_b)) {
    switch (a.type()) {
      case T::null:
        return true;
      case T::boolean:
        return a.get<bool>() == b.get<bool>();
      case T::string:
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
      case T::number_float:
        // NaN differs from itself under ==, but both sides are written as null, so the texts make
        // them equal.
        return a.get<double>() == b.get<double>() || canonico(a) == canonico(b);
      case T::number_integer:
        // Reading a large unsigned value as int64 could wrap it to a negative number, so mixed
        // signedness is compared as text.
        if (!b.is_number_unsigned()) return a.get<std::int64_t>() == b.get<std::int64_t>();
        return canonico(a) == canonico(b);
      case T::number_unsigned:
        return canonico(a) == canonico(b);
      case T::object: {
        const auto& x = a.get_ref<const Json::object_t&>();
        const auto& y = b.get_ref<const Json::object_t&>();
        if (x.size() != y.size()) return false;
        // Members are paired by position; the equal sizes checked above keep `j` in range.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
          if (i->first != j->first) return canonico(a) == canonico(b);  // another member order
          if (!uguale_canonico(i->second, j->second)) return false;
        }
        return true;
      }
      // Arrays have no case of their own and go on to the text comparison.
      default:
        break;
    }
  }
  return canonico(a) == canonico(b);
}

}  // namespace core::sincronia
