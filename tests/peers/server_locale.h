#pragma once
// A cpp-httplib server on 127.0.0.1 and a free port, served from a background thread. Routes are
// added on `server()` before `avvia()`.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace prova {

class ServerLocale {
 public:
  ServerLocale();
  ~ServerLocale();
  ServerLocale(const ServerLocale&) = delete;
  ServerLocale& operator=(const ServerLocale&) = delete;

  httplib::Server& server() { return server_; }
  void avvia();
  void ferma();
  int porta() const { return porta_; }
  std::string indirizzo() const;  // "http://127.0.0.1:PORT"

 private:
  httplib::Server server_;
  std::thread filo_;
  int porta_ = -1;
};

// Bodies past any bound, for the tests of the bounds: `prefisso`, then filler bytes ('a'), then
// `suffisso`, so the text is a well-formed document that only its size makes wrong. `inviati`
// counts the bytes the server managed to write (what the client read, plus what the sockets'
// buffers hold).
struct Inviati {
  std::atomic<std::uint64_t> byte{0};
};

// Exactly `lunghezza` bytes, announced by Content-Length.
void corpo_lungo(httplib::Response& res, std::uint64_t lunghezza, std::shared_ptr<Inviati> inviati,
                 std::string prefisso = {}, std::string suffisso = {}, const std::string& tipo = "application/json");

// A chunked body that does not end. It stops by itself after TETTO_SENZA_FINE bytes, so that a
// client without a bound fails its test instead of exhausting the machine.
inline constexpr std::uint64_t TETTO_SENZA_FINE = 512u << 20;
void corpo_senza_fine(httplib::Response& res, std::shared_ptr<Inviati> inviati, std::string prefisso = {},
                      const std::string& tipo = "application/json");

}  // namespace prova
