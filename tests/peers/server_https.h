#pragma once
// A cpp-httplib HTTPS server on 127.0.0.1 and a free port, with a fresh self-signed certificate
// made by the openssl command. Clients trust it through `core::http::Opzioni::ca_file` = `ca_file()`.
// Routes are added on `server()` before `avvia()`.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/supporto.h"

namespace prova {

class ServerHttps {
 public:
  // `nome` is the certificate's subject alternative name ("IP:127.0.0.1", "DNS:altro.example").
  explicit ServerHttps(const std::string& nome = "IP:127.0.0.1");
  ~ServerHttps();
  ServerHttps(const ServerHttps&) = delete;
  ServerHttps& operator=(const ServerHttps&) = delete;

  httplib::SSLServer& server() { return *server_; }
  void avvia();
  void ferma();
  int porta() const { return porta_; }
  std::string indirizzo() const;  // "https://127.0.0.1:PORT"
  std::string ca_file() const { return cartella_.file("cert.pem"); }

 private:
  CartellaTemp cartella_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread filo_;
  int porta_ = -1;
};

}  // namespace prova
