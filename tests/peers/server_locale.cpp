/*
 * Runs an httplib server on a background thread and supplies oversized bodies for its handlers.
 * The bodies are produced piece by piece as the library asks for them, so even a huge one needs
 * only one piece in memory here, and each successful write is added to a shared counter.
 */
#include "tests/peers/server_locale.h"

#include <algorithm>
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
  // Gives the thread about a second at most to start serving.
  for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ServerLocale::ferma() {
  // The joinable test makes a repeated stop harmless, as when the destructor follows ferma().
  if (filo_.joinable()) {
    server_.stop();
    filo_.join();
  }
}

std::string ServerLocale::indirizzo() const { return "http://127.0.0.1:" + std::to_string(porta_); }

namespace {

constexpr std::size_t PEZZO = 64 * 1024;

// The bytes [da, da + n) of prefisso + filler + suffisso (of total length `lunghezza`).
std::string tratto(const std::string& prefisso, const std::string& suffisso, std::uint64_t lunghezza, std::uint64_t da,
                   std::size_t n) {
  // With prefix "[", suffix "]" and length 5, the two bytes from offset 3 are "a]": index 4 plus
  // suffix size 1 reaches 5, which selects suffix byte 0.
  std::string out(n, 'a');
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = da + i;
    if (k < prefisso.size())
      out[i] = prefisso[k];
    else if (k + suffisso.size() >= lunghezza)
      out[i] = suffisso[k + suffisso.size() - lunghezza];
  }
  return out;
}

}  // namespace

void corpo_lungo(httplib::Response& res, std::uint64_t lunghezza, std::shared_ptr<Inviati> inviati,
                 std::string prefisso, std::string suffisso, const std::string& tipo) {
  // The lambda runs after the handler has returned, so it captures copies; the shared pointer
  // keeps the counter alive.
  res.set_content_provider(lunghezza, tipo, [=](size_t offset, size_t quanti, httplib::DataSink& sink) {
    // A piece may be shorter than asked: the library calls again with the next offset.
    const std::size_t n = std::min(quanti, PEZZO);
    const std::string t = tratto(prefisso, suffisso, lunghezza, offset, n);
    if (!sink.write(t.data(), t.size())) return false;
    inviati->byte += n;
    return true;
  });
}

void corpo_senza_fine(httplib::Response& res, std::shared_ptr<Inviati> inviati, std::string prefisso,
                      const std::string& tipo) {
  res.set_chunked_content_provider(tipo, [=](size_t offset, httplib::DataSink& sink) {
    // The cap is 8192 whole pieces of 64 KiB, so the body stops exactly on it.
    if (offset >= TETTO_SENZA_FINE) {
      sink.done();
      return true;
    }
    const std::string t = tratto(prefisso, {}, TETTO_SENZA_FINE, offset, PEZZO);
    if (!sink.write(t.data(), t.size())) return false;
    inviati->byte += t.size();
    return true;
  });
}

}  // namespace prova
