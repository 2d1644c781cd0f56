#pragma once
// A bare TCP server on 127.0.0.1 and a free port that answers every request with the bytes its
// handler writes, byte for byte: answers no HTTP library would send (trailers without end).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace prova {

class ServerGrezzo {
 public:
  // Writes raw bytes to the client; false once it has gone.
  using Scrivi = std::function<bool(std::string_view)>;
  explicit ServerGrezzo(std::function<void(const Scrivi&)> risposta);
  ~ServerGrezzo();
  ServerGrezzo(const ServerGrezzo&) = delete;
  ServerGrezzo& operator=(const ServerGrezzo&) = delete;

  std::string indirizzo() const;  // "http://127.0.0.1:PORT"

 private:
  void servi(int conn);
  std::function<void(const Scrivi&)> risposta_;
  int ascolto_ = -1;
  int porta_ = -1;
  std::atomic<bool> fermo_{false};
  std::thread filo_;
};

// A 200 with a short chunked body and then trailer lines of about 1 KiB, `righe` of them (without
// end: until `tetto` bytes or the client goes), `pausa_ms` apart; `inviati` counts their bytes.
void trailer(const ServerGrezzo::Scrivi& scrivi, std::string_view corpo, std::atomic<std::uint64_t>& inviati,
             std::uint64_t righe, std::uint64_t tetto, int pausa_ms = 0);

}  // namespace prova
