#include "tests/peers/fake_tcgdex.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/supporto.h"

namespace prova {

FakeTcgdex::Guasto FakeTcgdex::stato(int status, std::string path, int volte) {
  Guasto g;
  g.status = status;
  g.path = std::move(path);
  g.volte = volte;
  return g;
}

FakeTcgdex::Guasto FakeTcgdex::non_json(std::string path, int volte) {
  Guasto g = stato(200, std::move(path), volte);
  g.corpo = "<html><body>manutenzione</body></html>";
  return g;
}

FakeTcgdex::Guasto FakeTcgdex::lento(double secondi, std::string path, int volte) {
  Guasto g = stato(200, std::move(path), volte);
  g.ritardo = secondi;
  g.corpo.clear();  // empty: after the wait, the normal answer
  return g;
}

std::filesystem::path FakeTcgdex::registrati() {
  // The recordings sit in shared/data beside the checkout, which may be a worktree deeper down.
  if (const char* d = std::getenv("BRIVALTO_DATI")) return std::filesystem::path(d) / "tcgdex-v2";
  for (auto p = std::filesystem::absolute(SORGENTI); p.has_parent_path() && p != p.parent_path(); p = p.parent_path())
    if (std::filesystem::is_directory(p.parent_path() / "shared" / "data" / "tcgdex-v2"))
      return p.parent_path() / "shared" / "data" / "tcgdex-v2";
  return SORGENTI / ".." / "shared" / "data" / "tcgdex-v2";
}

FakeTcgdex::FakeTcgdex() {
  server_.server().Get(R"(/v2/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = "/" + req.matches[1].str();
    std::optional<Guasto> g;
    std::optional<json> impostata;
    {
      std::lock_guard blocco(guardia_);
      richieste_.push_back({path, req.get_header_value("User-Agent")});
      for (auto it = guasti_.begin(); it != guasti_.end(); ++it) {
        if (it->path != "*" && it->path != path) continue;
        g = *it;
        if (--it->volte <= 0) guasti_.erase(it);
        break;
      }
      if (const auto it = risposte_.find(path); it != risposte_.end()) impostata = it->second;
    }
    if (g) {
      if (g->ritardo > 0) std::this_thread::sleep_for(std::chrono::duration<double>(g->ritardo));
      if (!g->corpo.empty()) {
        res.status = g->status;
        res.set_content(g->corpo, g->corpo.front() == '<' ? "text/html" : "application/json");
        return;
      }
    }
    if (impostata) {
      res.set_content(impostata->dump(), "application/json");
      return;
    }
    // Only plain segments reach the recording: no "..", no absolute paths.
    if (path.find("..") == std::string::npos) {
      std::ifstream f(registrati() / path.substr(1) / "index.json", std::ios::binary);
      if (f) {
        std::ostringstream corpo;
        corpo << f.rdbuf();
        res.set_content(corpo.str(), "application/json");
        return;
      }
    }
    res.status = 404;
    res.set_content(R"({"error":"not found"})", "application/json");
  });
  server_.avvia();
}

FakeTcgdex::~FakeTcgdex() { server_.ferma(); }

std::string FakeTcgdex::base() const { return server_.indirizzo() + "/v2"; }

void FakeTcgdex::imposta(const std::string& path, json risposta) {
  std::lock_guard blocco(guardia_);
  risposte_[path] = std::move(risposta);
}

void FakeTcgdex::guasto(Guasto g) {
  std::lock_guard blocco(guardia_);
  guasti_.push_back(std::move(g));
}

std::vector<FakeTcgdex::Richiesta> FakeTcgdex::richieste() const {
  std::lock_guard blocco(guardia_);
  return richieste_;
}

}  // namespace prova
