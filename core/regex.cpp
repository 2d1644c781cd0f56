/*
 * Matches text with PCRE2: the constructor compiles each pattern twice, once as given and once
 * wrapped for whole-text matches, and Impl owns and frees both. The single-match methods differ
 * only in the offset, options and code they hand to esegui, which runs the match and copies the
 * groups out. tutte repeats cerca along the text, and sostituisci builds its result from tutte.
 */
#include "core/regex.h"

#include <pcre2.h>

#include <map>
#include <mutex>
#include <utility>

#include "core/errore.h"

namespace core {

struct Regex::Impl {
  pcre2_code* codice = nullptr;
  pcre2_code* codice_intero = nullptr;  // same pattern wrapped for a whole-text match
  ~Impl() {
    if (codice) pcre2_code_free(codice);
    if (codice_intero) pcre2_code_free(codice_intero);
  }
};

namespace {

pcre2_code* compila(std::string_view pattern, bool ignora) {
  int err = 0;
  PCRE2_SIZE off = 0;
  uint32_t opz = PCRE2_UTF | PCRE2_UCP;
  if (ignora) opz |= PCRE2_CASELESS;
  pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opz, &err, &off, nullptr);
  if (!c) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw Errore("espressione regolare non valida: " + std::string(reinterpret_cast<char*>(msg)));
  }
  // The result is ignored because JIT only adds speed: where it is unavailable, pcre2_match
  // interprets the same code.
  pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
  return c;
}

}  // namespace

Regex::Regex(std::string_view pattern, bool ignora) : impl_(std::make_unique<Impl>()) {
  impl_->codice = compila(pattern, ignora);
  // The group keeps an alternation whole: a|b becomes (?:a|b)\z, whereas a|b\z would tie only b to
  // the end. Unlike $, \z does not accept a final newline. If this compile throws, impl_ is
  // already built, so the first code is still freed.
  impl_->codice_intero = compila("(?:" + std::string(pattern) + ")\\z", ignora);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::esegui(std::string_view testo, size_t da, unsigned opzioni, bool intero) const {
  pcre2_code* c = intero ? impl_->codice_intero : impl_->codice;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(c, nullptr);
  const int rc = pcre2_match(c, reinterpret_cast<PCRE2_SPTR>(testo.data()), testo.size(), da, opzioni, md, nullptr);
  if (rc < 0) {
    pcre2_match_data_free(md);
    // Text that is not valid UTF-8 passes through the text helpers as it is; here it matches nothing.
    if (rc == PCRE2_ERROR_NOMATCH || (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) ||
        rc == PCRE2_ERROR_BADUTFOFFSET)
      return std::nullopt;
    throw Errore("errore nell'espressione regolare (" + std::to_string(rc) + ")");
  }
  uint32_t n = 0;
  pcre2_pattern_info(c, PCRE2_INFO_CAPTURECOUNT, &n);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  Match m;
  m.inizio = ov[0];
  m.fine = ov[1];
  // rc is the highest group that took part plus one. For (a)|(b) on "a", rc is 2 and n is 2, so
  // group 2 becomes nullopt and gruppi still has n + 1 entries.
  for (uint32_t i = 0; i <= n; ++i) {
    if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET)
      m.gruppi.emplace_back(std::string(testo.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
    else
      m.gruppi.emplace_back(std::nullopt);
  }
  pcre2_match_data_free(md);
  return m;
}

std::optional<Regex::Match> Regex::cerca(std::string_view testo, size_t da) const {
  return esegui(testo, da, 0, false);
}

std::optional<Regex::Match> Regex::inizio(std::string_view testo) const {
  return esegui(testo, 0, PCRE2_ANCHORED, false);
}

std::optional<Regex::Match> Regex::intero(std::string_view testo) const {
  return esegui(testo, 0, PCRE2_ANCHORED, true);
}

std::vector<Regex::Match> Regex::tutte(std::string_view testo) const {
  std::vector<Match> out;
  size_t da = 0;
  while (da <= testo.size()) {
    auto m = cerca(testo, da);
    if (!m) break;
    out.push_back(*m);
    if (m->fine == m->inizio) {
      // Empty match: step one whole UTF-8 character.
      size_t p = m->fine + 1;
      while (p < testo.size() && (static_cast<unsigned char>(testo[p]) & 0xC0) == 0x80) ++p;
      // With x* on "aé" the matches fall at bytes 0, 1 and 3, since the step from 1 passes over
      // the second byte of é. The last step gives 4, beyond the size, and ends the loop.
      da = p;
    } else {
      da = m->fine;
    }
  }
  return out;
}

std::string Regex::sostituisci(std::string_view testo, std::string_view con) const {
  std::string out;
  size_t ultimo = 0;
  for (const auto& m : tutte(testo)) {
    out.append(testo.substr(ultimo, m.inizio - ultimo));
    out.append(con);
    ultimo = m.fine;
  }
  out.append(testo.substr(ultimo));
  return out;
}

const Regex& Regex::compilata(std::string_view pattern, bool ignora_maiuscole) {
  static std::mutex guardia;
  static std::map<std::pair<std::string, bool>, std::unique_ptr<Regex>, std::less<>> cache;
  std::lock_guard blocco(guardia);
  // A failed compile throws and leaves a null entry, so the next call tries again. Entries are
  // never erased and hold a pointer, so the returned reference survives the growth of the map.
  auto& r = cache[{std::string(pattern), ignora_maiuscole}];
  if (!r) r = std::make_unique<Regex>(pattern, ignora_maiuscole);
  return *r;
}

std::string Regex::letterale(std::string_view testo) {
  std::string out;
  out.reserve(testo.size() * 2);
  for (const char c : testo) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (u < 0x80 && !alnum) {
      if (u == 0) {
        out += "\\x{0}";
        continue;
      }
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace core
