#include "tests/peers/server_locale.h"

#include <chrono>
#include <stdexcept>

namespace prova {

ServerLocale::ServerLocale() {
  // Keep-alive connections stay open across a test's run of requests.
  server_.set_keep_alive_max_count(100000);
  server_.set_keep_alive_timeout(30);
}

ServerLocale::~ServerLocale() { ferma(); }

void ServerLocale::avvia() {
  porta_ = server_.bind_to_any_port("127.0.0.1");
  if (porta_ <= 0) throw std::runtime_error("nessuna porta libera su 127.0.0.1");
  filo_ = std::thread([this] { server_.listen_after_bind(); });
  for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ServerLocale::ferma() {
  if (filo_.joinable()) {
    server_.stop();
    filo_.join();
  }
}

std::string ServerLocale::indirizzo() const { return "http://127.0.0.1:" + std::to_string(porta_); }

}  // namespace prova
