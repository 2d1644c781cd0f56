/*
 * Puts the job's output on an FTP server and fetches the package a rebuild starts from. One
 * `carica` sends the catalogue package, then the manifest that names it, and removes old packages;
 * the other sends only files whose digest differs from the server's `hash.json`. Both open a
 * `Connessione` and reach the remote folder through `entra_cartella`. The order of sends matters:
 * manifest, index and digest record go up after the files they depend on, so a run that stops
 * earlier leaves the previous ones in place. `scarica_base` works over HTTP and replaces the local
 * store only after the package has been checked.
 */
#include "job/pubblica.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/firma.h"
#include "core/log.h"
#include "core/scrittura.h"
#include "core/sincronia_json.h"

namespace core::pubblica {

namespace fs = std::filesystem;
namespace http = core::http;

namespace {

constexpr double TIMEOUT_FTP = 60;
// Bounds of the small files read back from the server.
constexpr std::uint64_t MASSIMO_MANIFEST = 1u << 20;
// `hash.json` has an entry for each file and grows with their number, so it gets 16 MiB against
// the manifest's 1 MiB.
constexpr std::uint64_t MASSIMO_HASH = 16u << 20;

const log::Logger& registro() { return log::logger("pubblica"); }
const log::Logger& registro_incrementale() { return log::logger("abbinamenti"); }

// An empty folder leaves the name relative, and a folder ending in "/" gets no second one: "/" and
// "a" give "/a".
std::string unisci(const std::string& cartella, const std::string& nome) {
  if (cartella.empty()) return nome;
  if (cartella.back() == '/') return cartella + nome;
  return cartella + "/" + nome;
}

// The last component of a listed name, trailing "/" removed.
std::string ultimo_componente(std::string nome) {
  while (!nome.empty() && nome.back() == '/') nome.pop_back();
  // Servers may list bare names or whole paths: "a" and "/x/a/" both give "a".
  const auto barra = nome.rfind('/');
  return barra == std::string::npos ? nome : nome.substr(barra + 1);
}

// Empty parts are dropped: "/a//b/" gives "a" and "b". The leading "/" is lost too, so callers
// look at the path's first character themselves.
std::vector<std::string> parti(const std::string& percorso) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i <= percorso.size()) {
    auto j = percorso.find('/', i);
    if (j == std::string::npos) j = percorso.size();
    if (j > i) r.push_back(percorso.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

// Runs a delete, ignoring the server's permanent refusal (the file is not there).
void elimina_se_c_e(Connessione& c, const std::string& nome) {
  try {
    c.client().ftps_elimina(c.percorso(nome));
  } catch (const http::ErroreFtp& e) {
    // Other failures go up to the caller, so `invia_e_rinomina` does not go on to the rename after
    // them.
    if (!e.permanente()) throw;
  }
}

// Sends under `nome` + ".part", then takes the final name.
template <typename Invia>
void invia_e_rinomina(Connessione& c, const std::string& nome, Invia invia) {
  // A send that breaks off leaves only the ".part" file incomplete; the file under the final name
  // is not touched until the whole content is up.
  const std::string parte = c.percorso(nome + ".part");
  invia(parte);
  // Some servers refuse to rename onto an existing name, so the old file goes first. For a moment
  // between the two commands the final name does not exist.
  elimina_se_c_e(c, nome);
  c.client().ftps_rinomina(parte, c.percorso(nome));
}

// Serves to tell changed content from unchanged, by comparison with the digests in `hash.json`. A
// library that refuses the algorithm stops the run.
std::string sha1(std::string_view dati) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(dati.data(), dati.size(), md, &n, EVP_sha1(), nullptr) != 1) throw Errore("SHA-1 non disponibile");
  return core::firma::esadecimale(std::span(md, n));
}

// `to_chars` ignores the locale, so the decimal mark is a point: 1572864 bytes give "1.5". If the
// conversion fails, whole units are written.
std::string mebibyte(std::uintmax_t byte) {
  char buf[64];
  const auto [fine, ec] =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(byte) / 1048576.0, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buf, fine) : std::to_string(byte / 1048576);
}

std::string leggi_locale(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Errore("impossibile leggere «" + p.string() + "»");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string testo_di(const nlohmann::json& m, const char* chiave) {
  if (!m.contains(chiave) || !m[chiave].is_string())
    throw Errore(std::string("manifest locale senza «") + chiave + "»");
  return m[chiave].get<std::string>();
}

// The package that the server's live manifest names; none on a first night. Unreadable: the
// whole retention waits, since nothing tells which package the applications are reading.
struct Vivo {
  // Three cases: readable with a name, readable with an empty name (no manifest on the server),
  // and not readable, which blocks every removal.
  bool leggibile = true;
  std::string file;
};

Vivo pacchetto_vivo(Connessione& c) {
  std::string testo;
  try {
    testo = c.client().ftps_leggi(c.percorso("manifest.json"), MASSIMO_MANIFEST);
  } catch (const http::ErroreFtp& e) {
    // A permanent refusal is taken as no manifest yet, so nothing needs protecting. A temporary
    // one stops the upload, since the live package would be unknown.
    if (e.permanente()) return {};
    throw;
  }
  try {
    const auto m = nlohmann::json::parse(testo);
    if (m.is_object() && m.contains("file") && m["file"].is_string()) return {true, m["file"].get<std::string>()};
  } catch (const nlohmann::json::exception&) {
  }
  // Reached both by text that is not JSON and by JSON without a textual `file`.
  return {false, {}};
}

}  // namespace

// Control characters become "?", so a name from outside cannot break a log line. The cast matters
// where `char` is signed: bytes from 0x80 up would be negative and be replaced, spoiling accented
// letters in UTF-8.
std::string mostrabile(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return r;
}

// Accepts relative names made of a short list of ASCII characters, subfolders included: "a/b.json"
// passes. ".." is refused wherever it occurs, even in "a..b", and so is an empty name.
bool nome_sicuro(std::string_view nome) {
  if (nome.empty() || nome.front() == '/' || nome.back() == '/') return false;
  if (nome.find("..") != std::string_view::npos || nome.find("//") != std::string_view::npos) return false;
  for (char c : nome) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == '+' || c == '/';
    if (!ok) return false;
  }
  // A "." part would give the same file a second spelling, as in "a/./b".
  for (const auto& p : parti(std::string(nome)))
    if (p == ".") return false;
  return true;
}

http::ContoFtps conto(const Ftp& ftp) {
  http::ContoFtps c;
  c.host = ftp.host;
  c.utente = ftp.user;
  c.password = ftp.password;
  c.timeout = TIMEOUT_FTP;
  const auto non_valido = [&] { return Errore("FTP_HOST non valido: «" + mostrabile(ftp.host) + "»"); };
  // Text after the last colon is the port: "host:2121" gives port 2121. Without a colon the
  // default of `ContoFtps` stays.
  if (const auto due_punti = ftp.host.rfind(':'); due_punti != std::string::npos) {
    c.host = ftp.host.substr(0, due_punti);
    const std::string porta = ftp.host.substr(due_punti + 1);
    int n = 0;
    const auto [fine, ec] = std::from_chars(porta.data(), porta.data() + porta.size(), n);
    // `from_chars` stops at the first character that is not a digit, so "21x" is caught by
    // comparing the end pointer, not by the error code.
    if (porta.empty() || ec != std::errc() || fine != porta.data() + porta.size() || n < 1 || n > 65535)
      throw non_valido();
    c.porta = n;
  }
  // Checked after the port is cut off, so a host that still holds a colon or a slash is refused.
  const bool host_ok = !c.host.empty() && std::all_of(c.host.begin(), c.host.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
  });
  if (!host_ok) throw non_valido();
  return c;
}

Connessione::Connessione(const Ftp& ftp) : client_({.ca_file = ftp.ca_file}) {
  // The address is checked here, before the connection is opened, so a malformed host fails with
  // its own message.
  const auto c = conto(ftp);
  try {
    client_.ftps_apri(c);
  } catch (const http::ErroreFtp& e) {
    // The first command also logs in: its 530 is the login's answer, not the folder's.
    if (e.codice() != 530) throw;
    throw http::ErroreFtp(e.codice(), "accesso FTP rifiutato per l'utente «" + mostrabile(ftp.user) + "» su " + c.host +
                                          ":" + std::to_string(c.porta) +
                                          ": 530 utente o password non accettati dal server");
  }
}

Connessione::~Connessione() { client_.ftps_chiudi(); }

std::string Connessione::percorso(const std::string& nome) const { return unisci(cartella_, nome); }

void Connessione::entra(const std::string& parte) {
  const auto nuova = percorso(parte);
  client_.ftps_entra(nuova);
  // Changed only after the server has accepted the folder. `entra_cartella` relies on it: after a
  // refusal it creates and enters the same part from the same place.
  cartella_ = nuova;
}

void Connessione::crea(const std::string& parte) { client_.ftps_crea_cartella(percorso(parte)); }

std::vector<std::string> Connessione::elenca() { return client_.ftps_elenca(cartella_); }

void entra_cartella(Connessione& c, const std::string& percorso) {
  auto p = parti(percorso);
  // All parts are checked before the first command, so a bad path creates no folders halfway.
  for (const auto& parte : p)
    if (!nome_sicuro(parte)) throw Errore("cartella remota non valida: «" + mostrabile(percorso) + "»");
  if (!percorso.empty() && percorso[0] == '/' && !p.empty() && p[0].rfind("www.", 0) == 0) {
    c.radice();
    std::vector<std::string> nomi;
    try {
      nomi = c.elenca();
    } catch (const http::ErroreRete&) {
      // a root that cannot be listed counts as one without the site's folder
    }
    const bool elencata =
        std::any_of(nomi.begin(), nomi.end(), [&](const std::string& n) { return ultimo_componente(n) == p[0]; });
    if (!elencata) p.erase(p.begin());
  }
  for (const auto& parte : p) {
    try {
      c.entra(parte);
    } catch (const http::ErroreFtp& e) {
      if (!e.permanente()) throw;
      // A permanent refusal is read as a folder that does not exist. If creating it or entering it
      // again fails, the error goes to the caller.
      c.crea(parte);
      c.entra(parte);
    }
  }
}

void carica(const fs::path& locale, const Ftp& ftp, const std::string& remota, bool attiva) {
  const auto manifest = nlohmann::json::parse(leggi_locale(locale / "manifest.json"));
  const std::string file = testo_di(manifest, "file");
  const std::string versione = testo_di(manifest, "versione");
  const std::string copia = "manifest-" + versione + ".json";
  // The package name must have no folder, because it is joined to both the local and the remote
  // one. Checked before connecting.
  if (!nome_sicuro(file) || file.find('/') != std::string::npos || !nome_sicuro(copia))
    throw Errore("nome del pacchetto non valido: «" + mostrabile(file) + "»");

  Connessione c(ftp);
  if (!remota.empty() && remota[0] == '/') c.radice();
  entra_cartella(c, remota);
  // Read before anything is sent: with `attiva` this run replaces `manifest.json`, and the package
  // that applications have been reading until now could no longer be told.
  const Vivo vivo = pacchetto_vivo(c);

  invia_e_rinomina(c, file, [&](const std::string& p) { c.client().ftps_invia_file(p, locale / file); });

  core::scrittura::scrivi_atomico(locale / ".htaccess", HTACCESS);
  c.client().ftps_invia(c.percorso(".htaccess"), HTACCESS);

  // Without `attiva` only the versioned copy goes up, and the live manifest keeps naming its own
  // package.
  const std::string nome_manifest = attiva ? "manifest.json" : copia;
  invia_e_rinomina(c, nome_manifest,
                   [&](const std::string& p) { c.client().ftps_invia_file(p, locale / "manifest.json"); });
  // The live manifest has its versioned copy as well; retention later removes that copy together
  // with its package.
  if (attiva) c.client().ftps_invia_file(c.percorso(copia), locale / "manifest.json");

  // Retention: the newest TIENI packages stay, and so does the one the live manifest names.
  if (!vivo.leggibile) {
    registro().warning("manifest.json sul server non leggibile: nessun pacchetto vecchio eliminato");
  } else {
    std::vector<std::string> pacchetti;
    for (const auto& n : c.elenca()) {
      const auto nome = ultimo_componente(n);
      if (nome.rfind("catalogo-", 0) == 0 && nome.size() > 6 && nome.substr(nome.size() - 6) == ".db.gz")
        pacchetti.push_back(nome);
    }
    // Age is judged by text order, so versions must sort as text: "catalogo-10" would come before
    // "catalogo-9" and count as older.
    std::sort(pacchetti.begin(), pacchetti.end());
    // The comparison comes before the subtraction because sizes are unsigned. With 5 packages and
    // a limit of 3, the first 2 would be candidates.
    const std::size_t vecchi = pacchetti.size() > TIENI ? pacchetti.size() - TIENI : 0;
    for (std::size_t i = 0; i < vecchi; ++i) {
      const auto& nome = pacchetti[i];
      // The package named before this run may still be being downloaded, and the one just sent
      // stays even if its name sorts among the old.
      if (nome == vivo.file || nome == file) continue;
      // "catalogo-" has 9 characters and ".db.gz" has 6: "catalogo-2.db.gz" gives "2". The two
      // cannot overlap, so the length does not go below zero.
      const std::string sua_versione = nome.substr(9, nome.size() - 9 - 6);
      const std::string sua_copia = "manifest-" + sua_versione + ".json";
      if (!nome_sicuro(nome) || !nome_sicuro(sua_copia)) {
        registro().warning("nome non sicuro sul server, non eliminato: «" + mostrabile(nome) + "»");
        continue;
      }
      elimina_se_c_e(c, nome);
      elimina_se_c_e(c, sua_copia);
    }
  }
  registro().info("pubblicato " + file + " (" + mebibyte(fs::file_size(locale / file)) + " MB)");
}

int carica(const File& file, const Ftp& ftp, const std::string& remota) {
  Connessione c(ftp);
  if (!remota.empty() && remota[0] == '/') c.radice();
  entra_cartella(c, remota);

  // Name and digest of each file as the last run recorded them. A value that is not text is kept
  // as an empty digest, which matches no file, so that file is sent again.
  std::map<std::string, std::string> vecchi;
  try {
    const auto testo = c.client().ftps_leggi(c.percorso("hash.json"), MASSIMO_HASH);
    const auto j = nlohmann::json::parse(testo.find_first_not_of(" \t\r\n") == std::string::npos ? "{}" : testo);
    if (j.is_object())
      for (const auto& [k, v] : j.items()) vecchi[k] = v.is_string() ? v.get<std::string>() : std::string();
  } catch (const http::ErroreRete&) {
    vecchi.clear();  // no record: everything goes up
  } catch (const nlohmann::json::exception&) {
    // As with no record at all, every file goes up and none is deleted, since the removals below
    // are drawn from this map.
    vecchi.clear();
  }

  // The files that may go up, with their digests, in the mapping's order.
  File validi;
  // Keeps insertion order, so the record lists the files in the order they were given.
  nlohmann::ordered_json hash = nlohmann::ordered_json::object();
  std::set<std::string> nuovi;
  for (const auto& [nome, dati] : file) {
    // `hash.json` is written by this function at the end, so a caller's file may not take its
    // name. Of two files with the same name the first counts.
    if (!nome_sicuro(nome) || nome == "hash.json" || nuovi.count(nome)) {
      registro_incrementale().warning("nome di file non sicuro, saltato: «" + mostrabile(nome) + "»");
      continue;
    }
    validi.emplace_back(nome, dati);
    nuovi.insert(nome);
    hash[nome] = sha1(dati);
  }

  std::set<std::string> cartelle;
  for (const auto& [nome, _] : validi)
    if (const auto barra = nome.find('/'); barra != std::string::npos) cartelle.insert(nome.substr(0, barra));
  for (const auto& cartella : cartelle) {
    try {
      // Calls the client directly: `c.entra` would change `cartella_`, and the paths built
      // afterwards would start from this subfolder.
      c.client().ftps_entra(c.percorso(cartella));
    } catch (const http::ErroreFtp& e) {
      if (!e.permanente()) throw;
      c.crea(cartella);
    }
  }

  // `indice.json` moves to the end and the others keep their order, so the index is replaced only
  // when the rest is up.
  std::stable_partition(validi.begin(), validi.end(), [](const auto& f) { return f.first != "indice.json"; });
  int inviati = 0;
  for (const auto& [nome, dati_file] : validi) {
    const auto vecchio = vecchi.find(nome);
    if (vecchio != vecchi.end() && vecchio->second == hash[nome].get<std::string>()) continue;
    // clang 14 cannot capture a structured binding.
    const auto& dati = dati_file;
    invia_e_rinomina(c, nome, [&](const std::string& p) { c.client().ftps_invia(p, dati); });
    ++inviati;
  }

  // Files the last run recorded and this one no longer has are removed, after the uploads, so the
  // new index is already in place.
  for (const auto& [nome, _] : vecchi) {
    if (nuovi.count(nome)) continue;
    // These names come from the server's record, so they pass the same check before being used in
    // a delete.
    if (!nome_sicuro(nome) || nome == "hash.json") {
      registro_incrementale().warning("nome non sicuro in hash.json, non eliminato: «" + mostrabile(nome) + "»");
      continue;
    }
    elimina_se_c_e(c, nome);
  }

  // Written last: a run that fails earlier leaves the old record, and the next one compares
  // against it and sends the changed files again.
  c.client().ftps_invia(c.percorso("hash.json"),
                        core::sincronia::testo_compatto(hash, core::sincronia::JSON_DUMPS_PYTHON));

  const std::string cartella = http::senza_barra_finale(remota);
  registro_incrementale().info(ultimo_componente(cartella) + ": " + std::to_string(inviati) + " file caricati su " +
                               std::to_string(file.size()));
  return inviati;
}

int carica(const std::map<std::string, std::string>& file, const Ftp& ftp, const std::string& remota) {
  return carica(File(file.begin(), file.end()), ftp, remota);
}

std::string cartella_accanto(const std::string& ftp_dir, const std::string& nome) {
  const std::string d = http::senza_barra_finale(ftp_dir);
  const auto barra = d.rfind('/');
  // A folder with no parent in its path sits in the login folder: its sibling does too.
  if (barra == std::string::npos) return nome;
  // "/site/data" and "x" give "/site/x"; "/data" has its only slash at the start and gives "/x".
  return d.substr(0, barra) + "/" + nome;
}

std::string cartella_remota(const std::string& ftp_dir) { return cartella_accanto(ftp_dir, "privato/abbinamenti"); }

void salva_locale(const File& file, const fs::path& cartella) {
  for (const auto& [nome, dati] : file) {
    if (!nome_sicuro(nome)) {
      registro_incrementale().warning("nome di file non sicuro, saltato: «" + mostrabile(nome) + "»");
      continue;
    }
    // Joining an absolute path would discard `cartella`; the check above has refused names that
    // start with "/".
    const fs::path p = cartella / fs::path(nome);
    fs::create_directories(p.parent_path());
    core::scrittura::scrivi_atomico(p, dati);
  }
}

void salva_locale(const std::map<std::string, std::string>& file, const fs::path& cartella) {
  salva_locale(File(file.begin(), file.end()), cartella);
}

// Failures up to the reading of the manifest return false, and the job starts from nothing. Once a
// package has been announced, failing to get or check it throws instead.
bool scarica_base(const std::string& manifest_url, const fs::path& dest) {
  distribuzione::Aggiornamento agg;
  try {
    http::Client client({.user_agent = "Brivalto-job"});
    http::Richiesta r;
    r.url = manifest_url;
    r.timeout = 30;
    r.connect_timeout = 30;
    r.massimo_corpo = MASSIMO_MANIFEST;
    const auto risposta = client.esegui(r);
    if (!risposta.ok())
      throw Errore("Errore HTTP " + std::to_string(risposta.status) + " da " + http::url_per_messaggi(manifest_url));
    auto letto = distribuzione::leggi_manifest(risposta.corpo, manifest_url, std::nullopt);
    if (!letto) throw Errore("manifest senza pacchetto");
    agg = *letto;
  } catch (const std::exception& e) {
    registro().warning(std::string("nessun catalogo precedente (") + e.what() + "): parto da zero");
    return false;
  }

  // A bare file name has an empty parent, which stands for the current folder.
  const fs::path cartella = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  fs::create_directories(cartella);
  // Beside dest, so the last step is a rename on the same file system.
  const fs::path lavoro = cartella / (dest.filename().string() + ".base");
  // The `error_code` form does not throw, so a failed cleanup cannot take the place of the error
  // being passed on.
  const auto pulisci = [&] {
    std::error_code ec;
    fs::remove_all(lavoro, ec);
  };
  // Clears what an interrupted run may have left.
  pulisci();
  // The download's and the check's texts speak to a desktop user who may try again; the night's
  // report is read by the maker, who needs the package and the check that failed.
  const auto del_job = [&](const std::string& controllo, std::string testo) {
    static constexpr std::string_view RIPROVA = ": riprova.";
    // Cuts the invitation to try again and keeps the full stop: "testo: riprova." becomes "testo."
    if (testo.ends_with(RIPROVA)) testo.replace(testo.size() - RIPROVA.size(), RIPROVA.size(), ".");
    return Errore("pacchetto base " + http::url_per_messaggi(agg.url) + ": " + controllo + testo);
  };
  try {
    fs::path db;
    try {
      db = distribuzione::scarica(agg, lavoro);
    } catch (const http::ErroreRete&) {
      throw;  // it names its address
    } catch (const Errore& e) {
      // This case is recognised by its exact text, so the message must stay the shared constant
      // for the clearer wording to apply.
      if (std::string_view(e.what()) == distribuzione::MSG_DANNEGGIATO)
        throw del_job("controllo sha256 fallito, il file scaricato non è quello che annuncia ",
                      http::url_per_messaggi(manifest_url));
      throw del_job("", e.what());
    }
    try {
      // Comes before anything beside `dest` is touched, so a package that fails leaves the old
      // store and its journals as they were.
      distribuzione::verifica_pacchetto(db);
    } catch (const Errore& e) {
      throw del_job("controllo del database fallito: ", e.what());
    }
    // A journal left beside an older store would be played back into the new one.
    for (const char* coda : {"-journal", "-wal", "-shm"}) {
      std::error_code ec;
      fs::remove(fs::path(dest.string() + coda), ec);
    }
    fs::rename(db, dest);
  } catch (...) {
    // Removes the work folder on any error, then passes the same exception on.
    pulisci();
    throw;
  }
  pulisci();
  registro().info("base scaricata: versione " + agg.versione);
  return true;
}

}  // namespace core::pubblica
