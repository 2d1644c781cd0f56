#pragma once
// A pool of threads that runs numbered pieces of work and hands their results back, on the calling
// thread, in the order in which they complete.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace core::pool {

// The result of piece `indice`: its value, or the exception it raised.
template <class T>
struct Esito {
  std::size_t indice = 0;
  std::optional<T> valore;
  std::exception_ptr errore;
};

// Runs n pieces on at most `thread` threads, all queued at once. `lavoro(i, w)` must not throw
// (the template below catches for it); w is the thread's own number, below `thread`, so that a
// thread can keep objects that belong to it alone, such as an HTTP client.
class Coda {
 public:
  Coda(std::size_t n, std::size_t thread, std::function<void(std::size_t i, std::size_t w)> lavoro);
  // Pieces not yet started are dropped; the running ones are awaited.
  ~Coda();
  Coda(const Coda&) = delete;
  Coda& operator=(const Coda&) = delete;
  // The number of the next piece to complete, none once every piece has been handed back.
  std::optional<std::size_t> prossimo();

 private:
  struct Stato;
  static void chiudi(Stato& s);
  std::unique_ptr<Stato> s_;
};

// Runs lavoro(i, w) for every i below n and calls ricevi(Esito<T>&&) with each result as it
// completes. When ricevi throws, the pieces not yet started are dropped, the running ones awaited,
// and the exception passes on. Every thread has ended when it returns.
template <class T, class Lavoro, class Ricevi>
void al_completamento(std::size_t n, std::size_t thread, Lavoro&& lavoro, Ricevi&& ricevi) {
  std::vector<Esito<T>> esiti(n);
  Coda coda(n, thread, [&](std::size_t i, std::size_t w) {
    esiti[i].indice = i;
    try {
      esiti[i].valore.emplace(lavoro(i, w));
    } catch (...) {
      esiti[i].errore = std::current_exception();
    }
  });
  while (auto i = coda.prossimo()) ricevi(std::move(esiti[*i]));
}

}  // namespace core::pool
