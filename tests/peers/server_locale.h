#pragma once
// A cpp-httplib server on 127.0.0.1 and a free port, served from a background thread. Routes are
// added on `server()` before `avvia()`.
#include <httplib.h>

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

}  // namespace prova
