/*
 * Answers each GET from a handler registered by the test or, failing that, from a file of the
 * folder. The server thread and the test share the handlers and the request record, so both go
 * through m_.
 */
#include "tests/peers/sito.h"

#include "tests/support/supporto.h"

namespace prova {

Sito::Sito(std::filesystem::path cartella) : cartella_(std::move(cartella)) {
  server_.server().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    Gestore g;
    {
      // The handler is copied under the lock and called after its release, so it can itself call
      // gestisci() or richieste() without deadlock.
      std::lock_guard<std::mutex> l(m_);
      richieste_.push_back(req.path);
      user_agent_ = req.get_header_value("User-Agent");
      if (auto it = gestori_.find(req.path); it != gestori_.end()) g = it->second;
    }
    if (g) return g(req, res);
    const std::string prefisso = "/catalogo/";
    // Refused before the disk is looked at.
    if (req.path.rfind(prefisso, 0) != 0 || req.path.find("..") != std::string::npos) {
      res.status = 404;
      return;
    }
    const auto p = cartella_ / req.path.substr(prefisso.size());
    if (!std::filesystem::is_regular_file(p)) {
      res.status = 404;
      return;
    }
    res.set_content(leggi_file(p), "application/octet-stream");
  });
  server_.avvia();
}

std::string Sito::base() const { return server_.indirizzo() + "/catalogo"; }

std::string Sito::manifest() const { return base() + "/manifest.json"; }

// Replaces an earlier handler; an empty one brings the file back.
void Sito::gestisci(const std::string& path, Gestore g) {
  std::lock_guard<std::mutex> l(m_);
  gestori_[path] = std::move(g);
}

std::vector<std::string> Sito::richieste() {
  std::lock_guard<std::mutex> l(m_);
  return richieste_;
}

std::string Sito::user_agent() {
  std::lock_guard<std::mutex> l(m_);
  return user_agent_;
}

}  // namespace prova
