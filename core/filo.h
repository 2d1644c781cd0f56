#pragma once
// Work on a thread of its own, joined when the object goes (also when the caller's work fails
// first); its failure is raised by attendi().
#include <exception>
#include <thread>
#include <utility>

namespace core {

class Filo {
 public:
  template <class F>
  explicit Filo(F&& lavoro)
      : filo_([this, lavoro = std::forward<F>(lavoro)]() mutable {
          try {
            lavoro();
          } catch (...) {
            errore_ = std::current_exception();
          }
        }) {}
  ~Filo() {
    if (filo_.joinable()) filo_.join();
  }
  Filo(const Filo&) = delete;
  Filo& operator=(const Filo&) = delete;
  void attendi() {
    filo_.join();
    if (errore_) std::rethrow_exception(errore_);
  }

 private:
  std::exception_ptr errore_;
  std::thread filo_;
};

}  // namespace core
