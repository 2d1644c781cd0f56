/*
 * Makes a short-lived certificate with openssl, loads it into an httplib server and serves from a
 * background thread between avvia() and ferma().
 */
#include "tests/peers/server_https.h"

#include <chrono>
#include <stdexcept>

namespace prova {

ServerHttps::ServerHttps(const std::string& nome) {
  const auto cert = cartella_.file("cert.pem"), chiave = cartella_.file("chiave.pem");
  const auto gen = esegui("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=brivalto-prova -addext " +
                          virgolette("subjectAltName=" + nome) + " -keyout " + virgolette(chiave) + " -out " +
                          virgolette(cert) + " 2>/dev/null");
  if (gen.codice != 0) throw std::runtime_error("openssl non ha creato il certificato");
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), chiave.c_str());
  if (!server_->is_valid()) throw std::runtime_error("server HTTPS non valido");
}

ServerHttps::~ServerHttps() { ferma(); }

void ServerHttps::avvia() {
  // Binding is separate from listening so that the port is known before the thread starts.
  porta_ = server_->bind_to_any_port("127.0.0.1");
  if (porta_ <= 0) throw std::runtime_error("nessuna porta libera su 127.0.0.1");
  filo_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most about a second (500 times 2 ms) for the server to run.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ServerHttps::ferma() {
  // A second call finds no joinable thread and does nothing, so the destructor can follow an
  // explicit ferma().
  if (filo_.joinable()) {
    server_->stop();
    filo_.join();
  }
}

std::string ServerHttps::indirizzo() const { return "https://127.0.0.1:" + std::to_string(porta_); }

}  // namespace prova
