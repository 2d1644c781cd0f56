/*
 * Scores how alike two texts are by decoding both to code points and adding up the lengths of
 * their matching blocks. ratio builds one Confronto, whose constructor indexes b by character;
 * corrispondenze then takes the longest block of a range and queues what lies left and right of
 * it, until no range is left. Each search reuses the row buffers that the one before left behind,
 * so one Confronto cannot serve two searches at once.
 */
#include "core/testo_somiglianza.h"

#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/testo.h"

namespace core::testo {

namespace {

struct Confronto {
  // References only: both strings must outlive the object, as ca and cb do in ratio.
  const std::u32string& a;
  const std::u32string& b;
  std::unordered_map<char32_t, std::vector<size_t>> b2j;
  // Lengths of the matches ending at each position of b, for the previous and the current
  // character of a; `toccati` lists the positions to clear before reuse.
  std::vector<size_t> prima, ora;
  std::vector<size_t> toccati_prima, toccati_ora;

  Confronto(const std::u32string& a_, const std::u32string& b_)
      : a(a_), b(b_), prima(b_.size() + 1, 0), ora(b_.size() + 1, 0) {
    for (size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
    const size_t n = b.size();
    if (n >= 200) {
      // With 200 characters the limit is 3, so one occurring 4 times leaves the index.
      const size_t soglia = n / 100 + 1;
      for (auto it = b2j.begin(); it != b2j.end();) {
        if (it->second.size() > soglia)
          it = b2j.erase(it);
        else
          ++it;
      }
    }
  }

  // find_longest_match with no junk: b2j lacks the popular characters, but a match may still
  // grow over them at both ends.
  std::tuple<size_t, size_t, size_t> piu_lunga(size_t alo, size_t ahi, size_t blo, size_t bhi) {
    size_t besti = alo, bestj = blo, bestsize = 0;
    // The search before left its last row here; stale lengths would lengthen matches in this
    // range.
    for (size_t j : toccati_prima) prima[j + 1] = 0;
    toccati_prima.clear();
    for (size_t i = alo; i < ahi; ++i) {
      toccati_ora.clear();
      const auto it = b2j.find(a[i]);
      if (it != b2j.end()) {
        for (size_t j : it->second) {
          if (j < blo) continue;
          if (j >= bhi) break;
          const size_t k = prima[j] + 1;  // prima[j] holds the length ending at j-1
          ora[j + 1] = k;
          toccati_ora.push_back(j);
          // Strictly greater, so among equal lengths the first found wins: the earliest in a, then
          // in b.
          if (k > bestsize) {
            besti = i + 1 - k;
            bestj = j + 1 - k;
            bestsize = k;
          }
        }
      }
      // Clear before copying: a position in both lists would otherwise lose its new length.
      for (size_t j : toccati_prima) prima[j + 1] = 0;
      for (size_t j : toccati_ora) prima[j + 1] = ora[j + 1];
      for (size_t j : toccati_ora) ora[j + 1] = 0;
      std::swap(toccati_prima, toccati_ora);
    }
    while (besti > alo && bestj > blo && a[besti - 1] == b[bestj - 1]) {
      --besti;
      --bestj;
      ++bestsize;
    }
    while (besti + bestsize < ahi && bestj + bestsize < bhi && a[besti + bestsize] == b[bestj + bestsize]) ++bestsize;
    return {besti, bestj, bestsize};
  }

  size_t corrispondenze() {
    size_t totale = 0;
    std::vector<std::tuple<size_t, size_t, size_t, size_t>> coda{{0, a.size(), 0, b.size()}};
    while (!coda.empty()) {
      const auto [alo, ahi, blo, bhi] = coda.back();
      coda.pop_back();
      const auto [i, j, k] = piu_lunga(alo, ahi, blo, bhi);
      if (k == 0) continue;
      totale += k;
      if (alo < i && blo < j) coda.emplace_back(alo, i, blo, j);
      if (i + k < ahi && j + k < bhi) coda.emplace_back(i + k, ahi, j + k, bhi);
    }
    return totale;
  }
};

}  // namespace

double ratio(std::string_view a, std::string_view b) {
  const std::u32string ca = decodifica(a), cb = decodifica(b);
  const size_t lunghezza = ca.size() + cb.size();
  if (lunghezza == 0) return 1.0;
  Confronto c(ca, cb);
  // "abcd" against "bcde" shares "bcd": 2 * 3 / 8 = 0.75.
  return 2.0 * static_cast<double>(c.corrispondenze()) / static_cast<double>(lunghezza);
}

}  // namespace core::testo
