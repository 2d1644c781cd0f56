#pragma once
// A small wrapper over PCRE2 in UTF + UCP mode: look-around and Unicode classes work,
// offsets are byte offsets into UTF-8 text.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class Regex {
 public:
  struct Match {
    // Group 0 is the whole match; a group that did not take part is nullopt.
    std::vector<std::optional<std::string>> gruppi;
    size_t inizio = 0;
    size_t fine = 0;
    const std::optional<std::string>& operator[](size_t i) const { return gruppi.at(i); }
  };

  // Throws core::Errore when the pattern does not compile.
  explicit Regex(std::string_view pattern, bool ignora_maiuscole = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // First match at or after byte offset `da` (Python's re.search).
  std::optional<Match> cerca(std::string_view testo, size_t da = 0) const;
  // Match anchored at the start (Python's re.match).
  std::optional<Match> inizio(std::string_view testo) const;
  // Whole text (Python's re.fullmatch).
  std::optional<Match> intero(std::string_view testo) const;
  // Every non-overlapping match (Python's re.finditer).
  std::vector<Match> tutte(std::string_view testo) const;
  // Replaces every match with a fixed text (no group references).
  std::string sostituisci(std::string_view testo, std::string_view con) const;

  // A pattern that matches exactly this text, as Python's re.escape gives: every ASCII character other
  // than a letter or a digit is escaped, the rest stays as it is.
  static std::string letterale(std::string_view testo);

  // One compiled pattern per text and case rule, kept for the program's life: for the constant
  // patterns of the matchers, which would otherwise compile them again at every row.
  static const Regex& compilata(std::string_view pattern, bool ignora_maiuscole = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<Match> esegui(std::string_view testo, size_t da, unsigned opzioni, bool intero) const;
};

}  // namespace core
