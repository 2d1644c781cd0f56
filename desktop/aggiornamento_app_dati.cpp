/*
 * Finds out whether a newer build is offered and fetches it. leggi_info downloads the platform's
 * JSON manifest, leggi_manifest turns it into an InfoApp, and confronta decides whether its
 * version is above the running one. That InfoApp is what scarica_build takes: it writes to a .part
 * file, compares the SHA-256 digest and renames the file to its final name. Failures leave as
 * exceptions, while an empty optional means there is nothing to offer.
 */
#include "desktop/aggiornamento_app_dati.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/http.h"
#include "core/sito.h"
#include "core/storico.h"
#include "core/testo.h"
#include "core/versione.h"
#include "desktop/ui/numero.h"

namespace desktop::aggiornamento_app {

namespace fs = std::filesystem;
namespace http = core::http;

namespace {

// "1.000.000 byte", and "(2 GiB)" after a whole number of them.
std::string byte_it(std::uint64_t n) {
  std::string t = ui::fmt_numero(double(n), 0).toStdString() + " byte";
  if (n >= (1ull << 30) && n % (1ull << 30) == 0) t += " (" + std::to_string(n >> 30) + " GiB)";
  return t;
}

// The digits of each dot-separated part, leading zeros dropped ("" is 0), at least three parts.
std::vector<std::string> parti(std::string_view v) {
  const auto inizio = v.find_first_not_of(" \t\r\n\f\v");
  v = inizio == std::string_view::npos ? std::string_view() : v.substr(inizio);
  const auto fine = v.find_last_not_of(" \t\r\n\f\v");
  v = fine == std::string_view::npos ? std::string_view() : v.substr(0, fine + 1);
  while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::vector<std::string> r;
  std::string cifre;
  auto chiudi = [&] {
    // A part made of zeros has no first non-zero digit and becomes empty, so "0", "00" and a
    // padded part all compare equal.
    const auto primo = cifre.find_first_not_of('0');
    r.push_back(primo == std::string::npos ? std::string() : cifre.substr(primo));
    cifre.clear();
  };
  for (char c : v) {
    if (c == '.')
      chiudi();
    else if (c >= '0' && c <= '9')
      cifre += c;
  }
  // The last part has no dot after it. "v1.10" ends here as "1" and "10", and the padding below
  // makes it "1", "10", "".
  chiudi();
  while (r.size() < 3) r.emplace_back();
  return r;
}

// Digit strings without leading zeros: the longer is the greater, then the text decides.
int confronta_numeri(const std::string& a, const std::string& b) {
  // Comparing lengths first needs no conversion to an integer, so a long number cannot overflow:
  // "10" beats "9" by having two digits.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A member of another type reads as empty, just like an absent one, so leggi_manifest treats a
// numeric `url` as missing.
std::string testo_membro(const nlohmann::json& m, const char* nome) {
  const auto it = m.find(nome);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void richiedi_https(const std::string& url) {
  if (url.rfind("https://", 0) != 0)
    throw core::Errore("indirizzo non sicuro (serve https): " + http::url_per_messaggi(url));
}

http::Client client(const Sorgente& s) {
  return http::Client({.user_agent = std::string("Brivalto/") + core::versione::VERSIONE, .ca_file = s.ca_file});
}

// The last component of a path written with either separator.
std::string_view ultimo_componente(std::string_view p) {
  const auto barra = p.find_last_of("/\\");
  return barra == std::string_view::npos ? p : p.substr(barra + 1);
}

}  // namespace

int confronta(std::string_view a, std::string_view b) {
  const auto pa = parti(a), pb = parti(b);
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (const int c = confronta_numeri(pa[i], pb[i]); c != 0) return c;
  return pa.size() == pb.size() ? 0 : pa.size() < pb.size() ? -1 : 1;
}

std::string url_base_predefinito() {
  std::string u = core::sito::APP_URL;
  if (!u.empty() && u.back() == '/') u.pop_back();
  return u;
}

std::optional<InfoApp> leggi_manifest(std::string_view testo) {
  // Bad syntax throws the JSON library's own exception, which leggi_info turns into an Errore; a
  // direct caller has to expect both kinds.
  const auto m = nlohmann::json::parse(testo);
  if (!m.is_object()) throw core::Errore("manifest dell'aggiornamento non valido");
  InfoApp i;
  i.versione = testo_membro(m, "versione");
  i.url = testo_membro(m, "url");
  i.sha256 = testo_membro(m, "sha256");
  if (i.versione.empty() || i.url.empty() || i.sha256.empty()) return std::nullopt;
  if (core::testo::primi_caratteri(i.versione, MASSIMO_VERSIONE + 1).size() > MASSIMO_VERSIONE)
    throw core::Errore("manifest dell'aggiornamento non valido: versione troppo lunga");
  i.note = testo_membro(m, "note");
  if (std::string corte = core::testo::primi_caratteri(i.note, MASSIMO_NOTE); corte.size() < i.note.size())
    i.note = corte + "…";
  i.file = testo_membro(m, "file");
  // A negative, fractional or quoted size is ignored rather than refused; scarica_build then
  // treats the size as unannounced.
  if (const auto d = m.find("dimensione"); d != m.end() && d->is_number_unsigned())
    i.dimensione = d->get<std::uint64_t>();
  return i;
}

std::optional<InfoApp> leggi_info(double timeout, const Sorgente& s) {
  if (s.piattaforma.empty()) return std::nullopt;
  const std::string url = s.url_base + "/" + s.piattaforma + ".json";
  richiedi_https(url);
  http::Richiesta r;
  r.url = url;
  r.headers = {{"Cache-Control", "no-cache"}};
  r.timeout = timeout;
  r.connect_timeout = timeout;
  r.segui_redirect = true;
  r.massimo_corpo = MASSIMO_MANIFEST;
  auto c = client(s);
  http::Risposta risposta;
  try {
    risposta = c.esegui(r);
  } catch (const http::ErroreRete& e) {
    if (e.tipo() == http::ErroreRete::Tipo::troppo_grande)
      throw core::Errore("manifest dell'aggiornamento troppo grande (oltre " + http::testo_byte(MASSIMO_MANIFEST) +
                         ")");
    throw;
  }
  // Tested before parsing, so that an HTML error page is reported by its status and not as
  // unreadable JSON.
  if (risposta.status >= 400)
    throw core::Errore("manifest dell'aggiornamento: HTTP " + std::to_string(risposta.status));
  std::optional<InfoApp> info;
  try {
    info = leggi_manifest(risposta.corpo);
  } catch (const nlohmann::json::exception&) {
    throw core::Errore("manifest dell'aggiornamento non leggibile");
  }
  if (info && confronta(info->versione, core::versione::VERSIONE) > 0) return info;
  return std::nullopt;
}

std::string nome_salvato(const InfoApp& info, std::string_view piattaforma) {
  const std::string_view nome = ultimo_componente(info.file.empty() ? std::string_view(info.url) : info.file);
  // The name comes from the manifest and is joined to a folder in scarica_build, so one that fails
  // the check is replaced, not repaired.
  if (core::storico::nome_sicuro(nome)) return std::string(nome);
  return piattaforma == "mac" ? "Brivalto.dmg" : "Brivalto-setup.exe";
}

fs::path scarica_build(const InfoApp& info, const fs::path& cartella, const Sorgente& s,
                       const Avanzamento& avanzamento) {
  richiedi_https(info.url);
  fs::create_directories(cartella);
  const std::string nome = nome_salvato(info, s.piattaforma);
  const fs::path meta = cartella / nome;
  const fs::path parziale = cartella / (nome + ".part");

  http::Richiesta r;
  r.url = info.url;
  r.segui_redirect = true;
  // The limits bound connecting and silence, not the whole transfer.
  r.timeout = 0;
  r.connect_timeout = TIMEOUT_DOWNLOAD;
  r.inattivita = TIMEOUT_DOWNLOAD;
  r.massimo_corpo = MASSIMO_MANIFEST;  // what is kept in memory: an error page, never the build
  // A size of 0 announces nothing, as for the progress bar.
  const std::uint64_t dichiarata = info.dimensione.value_or(0);
  // What may reach the disk: the server's own length when it sends one (the digest then tells a
  // wrong file), else the manifest's size, else the ceiling; never beyond the ceiling.
  std::uint64_t lunghezza = 0;
  // Evaluated again at each progress report, because the length may become known during the
  // transfer. With 50 MB in the manifest and no length from the server the bound is 50 MB; once
  // the server gives 52 MB it is 52 MB.
  const auto limite = [&] {
    if (lunghezza) return lunghezza;
    return dichiarata ? dichiarata : TETTO_BUILD;
  };
  bool oltre = false;
  const auto rifiuto = [&] {
    // Failing to delete must not hide the refusal, hence an error code instead of an exception.
    std::error_code ec;
    fs::remove(parziale, ec);
    if (lunghezza > TETTO_BUILD)
      return FileRifiutato("il file da scaricare (" + byte_it(lunghezza) + ") supera il limite di " +
                           byte_it(TETTO_BUILD));
    if (!lunghezza && dichiarata)
      return FileRifiutato("il file scaricato supera la dimensione annunciata (" + byte_it(dichiarata) + ")");
    return FileRifiutato("il file scaricato supera il limite di " + byte_it(TETTO_BUILD));
  };
  auto c = client(s);
  http::Risposta risposta;
  try {
    risposta = c.scarica(r, parziale, [&](std::uint64_t fatti, std::uint64_t totale) {
      // A total of 0 means unknown and must not wipe out a length already learnt.
      if (totale) lunghezza = totale;
      if (lunghezza > TETTO_BUILD || fatti > limite()) {
        oltre = true;
        return false;
      }
      return !avanzamento || avanzamento(fatti, lunghezza ? lunghezza : dichiarata);
    });
  } catch (const http::ErroreRete&) {
    // `oltre` separates a stop made here for size from other network errors, which keep their own
    // exception.
    if (oltre) throw rifiuto();
    throw;
  }
  if (!risposta.ok()) throw FileRifiutato("HTTP " + std::to_string(risposta.status));

  std::error_code ec;
  if (const auto l = risposta.header("content-length")) lunghezza = std::strtoull(l->c_str(), nullptr, 10);
  // The last block may arrive after the last progress report.
  if (const auto n = fs::file_size(parziale, ec); !ec && (n > limite() || lunghezza > TETTO_BUILD)) throw rifiuto();
  if (avanzamento && !ec) avanzamento(fs::file_size(parziale, ec), lunghezza ? lunghezza : dichiarata);
  if (core::distribuzione::sha256_file(parziale) != info.sha256) {
    fs::remove(parziale, ec);
    throw core::Errore(MSG_DANNEGGIATO);
  }
  // An earlier download of the same name goes first. Its error is overwritten by that of the
  // rename, which alone decides the outcome.
  fs::remove(meta, ec);
  fs::rename(parziale, meta, ec);
  if (ec) throw core::Errore("non riesco a salvare il file scaricato");
  return meta;
}

}  // namespace desktop::aggiornamento_app
