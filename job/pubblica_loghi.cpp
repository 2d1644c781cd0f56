// The set logos the site serves: the program's shipped .webp files and the ones the night fetched
// for the sets it ships none for, and the expansions pointed at the site's copies.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "core/catalogo.h"
#include "core/db.h"
#include "core/errore.h"
#include "core/http.h"
#include "core/sql.h"
#include "core/testo.h"
#include "job/pubblica_notturno.h"

namespace core::pubblica {

namespace fs = std::filesystem;

namespace {

std::string leggi(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Errore("impossibile leggere " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The regular files of a folder, by name; none when it is no folder.
std::vector<fs::path> file_di(const fs::path& cartella) {
  std::vector<fs::path> r;
  std::error_code ec;
  if (!fs::is_directory(cartella, ec)) return r;
  for (const auto& e : fs::directory_iterator(cartella))
    if (e.is_regular_file()) r.push_back(e.path());
  std::sort(r.begin(), r.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return r;
}

}  // namespace

std::map<std::string, std::string> file_loghi(const std::optional<fs::path>& extra,
                                              const std::optional<fs::path>& loghi) {
  std::map<std::string, std::string> r;
  std::set<std::string> spediti;
  for (const auto& p : file_di(loghi ? *loghi : core::catalogo::ASSET_DIR() / "loghi")) {
    if (p.extension() != ".webp") continue;
    spediti.insert(p.stem().string());
    r.emplace(p.filename().string(), leggi(p));
  }
  if (extra)
    for (const auto& p : file_di(*extra))
      if (!spediti.count(p.stem().string())) r.emplace(p.filename().string(), leggi(p));
  return r;
}

long long loghi_sul_sito(Db& db, const std::string& indirizzo, const std::optional<fs::path>& extra,
                         const std::optional<fs::path>& loghi) {
  // Stem -> file name; names sort so, within one stem, as the folders list them.
  std::map<std::string, std::string> per_stem;
  for (const auto& [nome, _] : file_loghi(extra, loghi)) per_stem.emplace(fs::path(nome).stem().string(), nome);

  const std::string& tcgdex = core::catalogo::indirizzi().tcgdex_asset;
  core::db::Transazione t(db);
  SQLite::Statement q(db, "SELECT id, logo_path FROM espansioni ORDER BY id");
  SQLite::Statement scrivi(db, "UPDATE espansioni SET logo_path = ? WHERE id = ?");
  long long puntate = 0;
  while (q.executeStep()) {
    const std::string id = q.getColumn(0).getString();
    const auto attuale = core::sql::testo_o(q.getColumn(1));
    const auto it = per_stem.find(core::testo::sostituisci(id, "+", "plus"));
    if (it == per_stem.end()) continue;
    if (attuale && core::http::stesso_host(*attuale, tcgdex)) continue;
    const std::string nuovo = indirizzo + "/" + it->second;
    if (attuale != nuovo) {
      scrivi.bind(1, nuovo);
      scrivi.bind(2, id);
      scrivi.exec();
      scrivi.reset();
    }
    ++puntate;
  }
  t.commit();
  return puntate;
}

}  // namespace core::pubblica
