/*
 * Answers GET on any path from a table the test fills, and builds image-like bodies to put in it.
 * The handler and the test's methods share the table and the request log under m_.
 */
#include "tests/peers/fake_loghi.h"

namespace prova {

namespace {

std::string con_firma(std::string firma, size_t n) {
  // An `n` below the signature's length cuts it: png(4) is just its first 4 bytes.
  if (firma.size() < n) firma.append(n - firma.size(), 'x');
  firma.resize(n);
  return firma;
}

}  // namespace

FakeLoghi::FakeLoghi() {
  server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Risposta r{404, "text/plain", "non trovato"};
    {
      std::lock_guard l(m_);
      richieste_.push_back({req.path, req.get_header_value("User-Agent"), req.get_header_value("Referer")});
      // Copied under the lock, so the answer is sent without holding m_.
      if (auto it = risposte_.find(req.path); it != risposte_.end()) r = it->second;
    }
    res.status = r.status;
    res.set_content(r.corpo, r.content_type);
  });
  server_.avvia();
}

FakeLoghi::~FakeLoghi() { server_.ferma(); }

std::string FakeLoghi::indirizzo() const { return server_.indirizzo(); }

void FakeLoghi::imposta(const std::string& path, Risposta r) {
  std::lock_guard l(m_);
  risposte_[path] = std::move(r);
}

std::vector<FakeLoghi::Richiesta> FakeLoghi::richieste() const {
  std::lock_guard l(m_);
  return richieste_;
}

std::string FakeLoghi::png(size_t n) { return con_firma(std::string("\x89PNG\r\n\x1a\n", 8), n); }
std::string FakeLoghi::jpeg(size_t n) { return con_firma(std::string("\xff\xd8\xff\xe0", 4), n); }
// The explicit length keeps the zero bytes, where a plain C string would end.
std::string FakeLoghi::webp(size_t n) { return con_firma(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), n); }
std::string FakeLoghi::gif(size_t n) { return con_firma("GIF89a", n); }

}  // namespace prova
