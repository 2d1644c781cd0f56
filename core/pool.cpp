/*
 * Each worker claims the next index under the mutex, runs the work outside it, then queues the
 * index as completed and wakes prossimo. The caller's thread takes indexes from that queue until n
 * have been handed back. The mutex also makes what a worker wrote before queueing visible to the
 * thread that receives the index.
 */
#include "core/pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace core::pool {

struct Coda::Stato {
  std::size_t n = 0;
  std::function<void(std::size_t, std::size_t)> lavoro;
  std::mutex m;
  std::condition_variable pronto;
  std::size_t prossimo_da_avviare = 0;
  std::size_t consegnati = 0;
  bool ferma = false;
  std::deque<std::size_t> completati;
  std::vector<std::thread> thread;
};

Coda::Coda(std::size_t n, std::size_t thread, std::function<void(std::size_t, std::size_t)> lavoro)
    : s_(std::make_unique<Stato>()) {
  s_->n = n;
  s_->lavoro = std::move(lavoro);
  // At least one thread, but no more than there are pieces; with n = 0 none starts.
  const std::size_t quanti = std::min(std::max<std::size_t>(thread, 1), n);
  Stato* s = s_.get();
  try {
    for (std::size_t w = 0; w < quanti; ++w)
      s->thread.emplace_back([s, w] {
        while (true) {
          std::size_t i;
          {
            std::lock_guard blocco(s->m);
            if (s->ferma || s->prossimo_da_avviare >= s->n) return;
            i = s->prossimo_da_avviare++;
          }
          s->lavoro(i, w);
          {
            std::lock_guard blocco(s->m);
            s->completati.push_back(i);
          }
          s->pronto.notify_one();
        }
      });
  } catch (...) {
    // If a thread cannot be created, the destructor will not run, and destroying a joinable
    // std::thread ends the program. The threads already started are therefore joined here.
    chiudi(*s_);
    throw;
  }
}

void Coda::chiudi(Stato& s) {
  {
    std::lock_guard blocco(s.m);
    // Workers read this flag before claiming a piece, so a piece already running still finishes
    // before the join returns.
    s.ferma = true;
  }
  for (auto& t : s.thread)
    if (t.joinable()) t.join();
}

Coda::~Coda() { chiudi(*s_); }

std::optional<std::size_t> Coda::prossimo() {
  std::unique_lock blocco(s_->m);
  // Checked before waiting: once all n are handed back nothing will signal again, and the wait
  // would never end.
  if (s_->consegnati >= s_->n) return std::nullopt;
  s_->pronto.wait(blocco, [this] { return !s_->completati.empty(); });
  const std::size_t i = s_->completati.front();
  s_->completati.pop_front();
  ++s_->consegnati;
  return i;
}

}  // namespace core::pool
