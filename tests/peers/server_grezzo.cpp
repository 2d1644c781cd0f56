/*
 * Serves connections one at a time from a single background thread, over plain sockets. For each
 * one it reads the request head, then gives the handler a Scrivi function tied to that connection,
 * and closes it when the handler returns. The destructor sets fermo_, which ends both the accept
 * loop and a write in progress.
 */
#include "tests/peers/server_grezzo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace prova {

ServerGrezzo::ServerGrezzo(std::function<void(const Scrivi&)> risposta) : risposta_(std::move(risposta)) {
  ascolto_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (ascolto_ < 0 || bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ascolto_, 8) != 0 ||
      getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("nessuna porta libera su 127.0.0.1");
  porta_ = ntohs(a.sin_port);
  filo_ = std::thread([this] {
    while (!fermo_) {
      pollfd p{ascolto_, POLLIN, 0};
      // The 50 ms limit lets the thread notice fermo_ when nobody connects.
      if (poll(&p, 1, 50) <= 0) continue;
      const int conn = accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) servi(conn);
    }
  });
}

ServerGrezzo::~ServerGrezzo() {
  fermo_ = true;
  // Joined before the close, so the thread cannot poll a closed descriptor.
  filo_.join();
  close(ascolto_);
}

std::string ServerGrezzo::indirizzo() const { return "http://127.0.0.1:" + std::to_string(porta_); }

void ServerGrezzo::servi(int conn) {
  // The request up to its blank line; a request's body is not read.
  std::string richiesta;
  char buf[4096];
  while (richiesta.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = recv(conn, buf, sizeof buf, 0);
    if (n <= 0) break;
    richiesta.append(buf, static_cast<std::size_t>(n));
  }
  risposta_([&](std::string_view dati) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error instead of a SIGPIPE.
    while (!dati.empty() && !fermo_) {
      const ssize_t n = send(conn, dati.data(), dati.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      dati.remove_prefix(static_cast<std::size_t>(n));
    }
    return dati.empty();
  });
  close(conn);
}

void trailer(const ServerGrezzo::Scrivi& scrivi, std::string_view corpo, std::atomic<std::uint64_t>& inviati,
             std::uint64_t righe, std::uint64_t tetto, int pausa_ms) {
  char lunghezza[32];
  // Chunk sizes are hexadecimal: 26 bytes give "1a".
  std::snprintf(lunghezza, sizeof lunghezza, "%zx\r\n", corpo.size());
  std::string testa =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  (((testa += lunghezza) += corpo) += "\r\n0\r\n");
  // The text ends with the zero-size chunk but no blank line, so what follows is read as trailers.
  if (!scrivi(testa)) return;
  const std::string riga = "X-Coda: " + std::string(1000, 'a') + "\r\n";
  // Each line is 1010 bytes and the cap is tested before sending: from zero, a `tetto` of 3000
  // lets three lines out, 3030 bytes.
  for (std::uint64_t i = 0; i < righe && inviati < tetto; ++i) {
    if (pausa_ms) std::this_thread::sleep_for(std::chrono::milliseconds(pausa_ms));
    if (!scrivi(riga)) return;
    inviati += riga.size();
  }
  scrivi("\r\n");
}

}  // namespace prova
