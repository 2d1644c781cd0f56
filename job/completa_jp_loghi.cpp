// Logos of the Japanese sets that the program ships none for, fetched from the data file's
// addresses into the folder the nightly upload publishes.
#include <fstream>

#include "core/catalogo.h"
#include "core/importers/cardtrader_testo.h"
#include "core/testo.h"
#include "job/completa_jp.h"
#include "job/completa_jp_interno.h"

namespace core::completa_jp {

namespace fs = std::filesystem;

namespace {

using interno::log;

// The header bytes each declared type must start with.
bool firma_valida(std::string_view estensione, std::string_view inizio) {
  // A body shorter than the signature compares unequal, since substr clamps its length, so a
  // truncated download fails here without an out-of-range read.
  const auto comincia = [&](std::string_view p) { return inizio.substr(0, p.size()) == p; };
  if (estensione == "png") return comincia("\x89PNG\r\n\x1a\n");
  if (estensione == "jpg") return comincia("\xff\xd8\xff");
  if (estensione == "gif") return comincia("GIF87a") || comincia("GIF89a");
  // Bytes 4 to 7 of a RIFF header hold a length that varies, so the two fixed parts are compared
  // apart. The size test comes before substr(8, 4), which would throw on fewer than 8 bytes.
  if (estensione == "webp") return comincia("RIFF") && inizio.size() >= 12 && inizio.substr(8, 4) == "WEBP";
  return false;
}

std::optional<std::string_view> estensione_di(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  // Parameters after the semicolon are dropped, as in "image/png; charset=x". Without a semicolon
  // find gives npos and substr keeps the whole text.
  const std::string tipo =
      core::testo::minuscolo(core::testo::rifila(std::string_view(*content_type).substr(0, content_type->find(';'))));
  for (const auto& [t, e] : TIPI_LOGO)
    if (t == tipo) return e;
  return std::nullopt;
}

// The site's address the logo hangs from, as a browser on its pages would send it.
std::string referer(std::string url) {
  // The cuts add up in this order: "x/media/logos/a.png" becomes "x/media" at the second marker
  // and "x" at the third, so the result is "x/". An address with none of the markers is kept
  // whole, with a slash added.
  for (const char* segno : {"/assets", "/logos", "/media"})
    if (const auto p = url.find(segno); p != std::string::npos) url.resize(p);
  return url + "/";
}

// A set id may only name a file inside the folder.
bool stem_sicuro(const std::string& stem) {
  // The leading dot rules out "." and "..", and keeps stems apart from the dotted temporary name
  // that scarica_logo builds.
  if (stem.empty() || stem[0] == '.') return false;
  for (char c : stem)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

void rimuovi(const fs::path& p) {
  // The error_code overload reports a failure instead of throwing it, which matters because a
  // destructor calls this. A file that is not there is no error.
  std::error_code ec;
  fs::remove(p, ec);
}

// One address tried: true when it gave a logo, now saved as the stem's only file.
bool scarica_logo(core::http::Client& client, const std::string& url, const fs::path& cartella, const std::string& stem,
                  bool con_user_agent) {
  core::http::Richiesta r;
  r.url = url;
  r.timeout = 30;
  r.segui_redirect = true;
  r.headers = {{"Referer", referer(url)}};
  if (con_user_agent) r.headers.emplace_back("User-Agent", USER_AGENT_LOGHI);
  // The temporary file sits in the destination folder so that the final rename stays on one file
  // system.
  const fs::path parziale = cartella / ("." + stem + ".scaricato");
  // Runs on every way out, exceptions included. After a successful rename the temporary path no
  // longer exists and the removal does nothing.
  struct Pulizia {
    const fs::path& p;
    ~Pulizia() { rimuovi(p); }
  } pulizia{parziale};

  const auto risposta = client.scarica(r, parziale, [](std::uint64_t ricevuti, std::uint64_t totale) {
    return ricevuti <= MASSIMO_LOGO && totale <= MASSIMO_LOGO;
  });
  if (risposta.status != 200) return false;
  const auto estensione = estensione_di(risposta.header("content-type"));
  if (!estensione) return false;
  const auto dimensione = fs::file_size(parziale);
  if (dimensione < MINIMO_LOGO || dimensione > MASSIMO_LOGO) return false;
  std::string inizio(12, '\0');
  {
    // The inner scope closes the stream before the rename, which Windows can refuse on an open
    // file. The buffer shrinks to the bytes really read.
    std::ifstream in(parziale, std::ios::binary);
    in.read(inizio.data(), static_cast<std::streamsize>(inizio.size()));
    inizio.resize(static_cast<size_t>(in.gcount()));
  }
  if (!firma_valida(*estensione, inizio)) return false;

  // The new logo is in place before the older ones go: if the rename throws, the logos already
  // there stay.
  fs::rename(parziale, cartella / (stem + "." + std::string(*estensione)));
  // An older logo under another extension would win by name in the upload.
  for (const auto& [_, altra] : TIPI_LOGO)
    if (altra != *estensione) rimuovi(cartella / (stem + "." + std::string(altra)));
  return true;
}

// Header names are case-insensitive in HTTP, hence the lower-case comparison.
bool ha_user_agent(const core::http::Opzioni& o) {
  if (!o.user_agent.empty()) return true;
  for (const auto& [nome, _] : o.headers)
    if (core::testo::minuscolo(nome) == "user-agent") return true;
  return false;
}

}  // namespace

// emplace keeps the first list stored for an id, so the order of the three sources is their
// precedence: the expansion's own logos, then loghi_id, then the lists matched by CardTrader name.
std::map<std::string, std::vector<std::string>> candidati_loghi(core::Db& db) {
  const auto storici = interno::leggi_storici();
  std::map<std::string, std::vector<std::string>> r;
  for (const auto& e : storici.espansioni)
    if (!e.loghi.empty()) r.emplace(e.id, e.loghi);
  for (const auto& [id, lista] : storici.loghi_id)
    if (!lista.empty()) r.emplace(id, lista);
  std::map<std::string, std::vector<std::string>> per_nome;
  for (const auto& [nome, lista] : storici.loghi_cardtrader) per_nome.emplace(_norm(nome), lista);
  // Row order makes the result repeatable: when two rows share an espansione_id, the earlier one
  // with a matching list gives the logos.
  SQLite::Statement q(db,
                      "SELECT name, espansione_id FROM ct_expansions WHERE variante IS NULL "
                      "AND substr(espansione_id, 1, 5) = 'jp-ct' ORDER BY rowid");
  while (q.executeStep()) {
    auto it = per_nome.find(_norm(q.getColumn(0).getString()));
    if (it != per_nome.end() && !it->second.empty()) r.emplace(q.getColumn(1).getString(), it->second);
  }
  return r;
}

// Returns how many sets got a logo, not how many addresses were tried. The addresses of a set are
// tried in order until one gives a logo.
long long loghi(core::Db& db, const fs::path& cartella, core::http::Client* client) {
  std::optional<core::http::Client> proprio;
  if (!client) client = &proprio.emplace();
  const bool con_user_agent = !ha_user_agent(client->opzioni());
  fs::create_directories(cartella);

  long long salvati = 0;
  for (const auto& [set, indirizzi] : candidati_loghi(db)) {
    const std::string stem = core::testo::sostituisci(set, "+", "plus");
    if (!stem_sicuro(stem)) {
      log().warning("logo di " + set + ": nome di file non valido");
      continue;
    }
    if (core::catalogo::asset_locale("loghi/" + stem + ".webp")) continue;
    for (const auto& url : indirizzi) {
      // The catch sits inside the address loop, so a failed download only moves on to the next
      // address of the same set.
      try {
        if (scarica_logo(*client, url, cartella, stem, con_user_agent)) {
          ++salvati;
          break;
        }
      } catch (const std::exception& e) {
        log().debug("logo di " + set + ": " + e.what());
      }
    }
  }
  return salvati;
}

}  // namespace core::completa_jp
