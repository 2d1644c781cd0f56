// The thread pool: every piece once, results as they complete, errors and early stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/pool.h"

using core::pool::al_completamento;
using core::pool::Esito;

TEST(Pool, OgniPezzoUnaVoltaSuiSuoiThread) {
  // The sizes lie around the four workers: nothing to do, fewer pieces than workers, as many, one
  // more, and many more.
  for (const std::size_t n : {0, 1, 3, 4, 5, 200}) {
    std::set<std::size_t> visti;
    std::set<std::size_t> lavoratori;
    std::mutex m;
    const auto chiamante = std::this_thread::get_id();
    al_completamento<std::size_t>(
        n, 4,
        [&](std::size_t i, std::size_t w) {
          // The workers share lavoratori, so it needs the lock. The set visti does not, because
          // the receiver runs on the calling thread, as checked below.
          std::lock_guard b(m);
          lavoratori.insert(w);
          EXPECT_NE(std::this_thread::get_id(), chiamante);
          return i * i;
        },
        [&](Esito<std::size_t>&& e) {
          EXPECT_EQ(std::this_thread::get_id(), chiamante);
          ASSERT_TRUE(e.valore);
          EXPECT_EQ(*e.valore, e.indice * e.indice);
          EXPECT_TRUE(visti.insert(e.indice).second) << e.indice;
        });
    EXPECT_EQ(visti.size(), n);
    // An upper bound, not an equality: a quick worker may take several pieces before another one
    // starts.
    EXPECT_LE(lavoratori.size(), std::min<std::size_t>(n, 4));
    for (auto w : lavoratori) EXPECT_LT(w, 4u);
  }
}

TEST(Pool, RisultatiNellOrdineDiCompletamento) {
  // Piece 0 is slow: the others come back before it.
  std::vector<std::size_t> ordine;
  al_completamento<int>(
      4, 4,
      [](std::size_t i, std::size_t) {
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 0;
      },
      [&](Esito<int>&& e) { ordine.push_back(e.indice); });
  ASSERT_EQ(ordine.size(), 4u);
  // The order of the three quick pieces is left open; just the slow one has a fixed place, the
  // last.
  EXPECT_EQ(ordine.back(), 0u);
}

TEST(Pool, UnErroreRestaNelSuoEsito) {
  int errori = 0, valori = 0;
  al_completamento<int>(
      10, 3,
      [](std::size_t i, std::size_t) {
        // Pieces 0, 3, 6 and 9 throw, which gives the four errors and six values counted at the
        // end.
        if (i % 3 == 0) throw std::runtime_error("pezzo " + std::to_string(i));
        return static_cast<int>(i);
      },
      [&](Esito<int>&& e) {
        if (e.errore) {
          ++errori;
          EXPECT_FALSE(e.valore);
          try {
            std::rethrow_exception(e.errore);
          } catch (const std::runtime_error& x) {
            EXPECT_EQ(std::string(x.what()), "pezzo " + std::to_string(e.indice));
          }
        } else {
          ++valori;
        }
      });
  EXPECT_EQ(errori, 4);
  EXPECT_EQ(valori, 6);
}

TEST(Pool, UnRiceventeCheFallisceFermaIlResto) {
  std::atomic<int> avviati{0};
  // The receiver throws on the first result it gets. The exception must come out of the call on
  // this thread, and the pieces not yet started must be dropped.
  EXPECT_THROW(al_completamento<int>(
                   1000, 2,
                   [&](std::size_t, std::size_t) {
                     ++avviati;
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     return 0;
                   },
                   [&](Esito<int>&&) { throw std::runtime_error("basta"); }),
               std::runtime_error);
  // The bound is loose on purpose, since workers may start a few more pieces before they see the
  // stop. The short sleep keeps them from running through all 1000 first.
  EXPECT_LT(avviati.load(), 1000);
}
