#pragma once
// Publishing the night's work on the maker's hosting over FTPS: the catalogue package with its
// manifest (seven packages kept, never the live one), the folder's .htaccess, and the incremental
// upload of a set of files (price history, logos, panel files) that sends only what changed since
// the last night, as recorded in the folder's hash.json. A file that readers may fetch goes up under
// a ".part" name and is then renamed; an index or manifest goes up after the files it names.
//
// Every name that goes into an FTP command is checked first (`nome_sicuro`): ours, and those read
// back from a server's hash.json. The password reaches only the FTPS operations of core::http.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"

namespace core::pubblica {

// Packages kept on the server.
inline constexpr int TIENI = 7;

inline constexpr const char* FTP_DIR_PREDEFINITA = "/brivalto/catalogo";

// The catalogue folder's web-server configuration: any origin may read, the manifest is never
// cached, compressed files travel as plain bytes, no directory listings.
inline constexpr const char* HTACCESS =
    "# Brivalto: catalogo\n"
    "<IfModule mod_headers.c>\n"
    "  # L'app per telefono legge catalogo e manifest da un'altra origine: solo lettura.\n"
    "  Header set Access-Control-Allow-Origin \"*\"\n"
    "  <Files \"manifest.json\">\n"
    "    Header set Cache-Control \"no-cache, no-store, must-revalidate\"\n"
    "  </Files>\n"
    "</IfModule>\n"
    "<IfModule mod_mime.c>\n"
    "  RemoveEncoding .gz\n"
    "</IfModule>\n"
    "AddType application/octet-stream .gz\n"
    "<IfModule mod_deflate.c>\n"
    "  SetEnvIfNoCase Request_URI \\.gz$ no-gzip dont-vary\n"
    "</IfModule>\n"
    "Options -Indexes\n";

// The FTP account of the job.
struct Ftp {
  std::string host;  // a name, or a name, ":" and a port (21 by default)
  std::string user;
  std::string password;
  std::string ca_file;  // a PEM file of CAs trusted besides the system's; verification stays on
};

// A name or value as it may appear in a message or a log line: control characters shown as "?".
std::string mostrabile(std::string_view s);

// A relative path of [A-Za-z0-9._+-] parts joined by "/", none empty or ".", without "..".
bool nome_sicuro(std::string_view nome);

// The account as core::http takes it; a malformed host throws core::Errore ("FTP_HOST non valido").
core::http::ContoFtps conto(const Ftp& ftp);

// An open, logged-in FTPS session (60 s time-out, TLS on control and data) and the folder it
// stands in, as a path of the server ("" is where the login opens, "/" the root).
class Connessione {
 public:
  explicit Connessione(const Ftp& ftp);
  ~Connessione();  // ends the session politely, or drops it
  Connessione(const Connessione&) = delete;
  Connessione& operator=(const Connessione&) = delete;

  void radice() { cartella_ = "/"; }
  void entra(const std::string& parte);  // one folder down; core::http::ErroreFtp when it cannot
  void crea(const std::string& parte);   // a folder inside the current one
  std::vector<std::string> elenca();     // the names of the current folder, as the server lists them
  const std::string& cartella() const { return cartella_; }
  std::string percorso(const std::string& nome) const;  // `nome` inside the current folder
  core::http::Client& client() { return client_; }

 private:
  core::http::Client client_;
  std::string cartella_;
};

// Enters `percorso` from the current folder, creating each missing part. An absolute path whose
// first part begins with "www." drops that part when the server's root does not list it, so one
// FTP_DIR serves accounts that open at the root and accounts that open inside the site's folder.
void entra_cartella(Connessione& c, const std::string& percorso);

// Uploads the package and manifest that `esporta` left in `locale` into `remota`, with .htaccess;
// with `attiva` false the live manifest.json stays as it is. Keeps the TIENI newest packages and
// the one the live manifest names. FTP failures pass to the caller.
void carica(const std::filesystem::path& locale, const Ftp& ftp, const std::string& remota, bool attiva = true);

// Relative path -> bytes, in the order the files go up ("indice.json" always last).
using File = std::vector<std::pair<std::string, std::string>>;

// Incremental upload into `remota`: only the files whose SHA-1 differs from the folder's hash.json
// are sent, the files that hash.json lists and `file` lacks are deleted, then hash.json is
// rewritten. Returns the number of files sent. FTP failures pass to the caller.
int carica(const File& file, const Ftp& ftp, const std::string& remota);
int carica(const std::map<std::string, std::string>& file, const Ftp& ftp, const std::string& remota);

// `nome` inside the catalogue folder's parent: ("/brivalto/catalogo", "loghi") -> "/brivalto/loghi".
std::string cartella_accanto(const std::string& ftp_dir, const std::string& nome);

// The panel folder beside the catalogue folder: "/brivalto/catalogo" -> "/brivalto/privato/abbinamenti".
std::string cartella_remota(const std::string& ftp_dir);

// Writes the files under `cartella` (for a night without FTP host); unsafe names are skipped.
void salva_locale(const File& file, const std::filesystem::path& cartella);
void salva_locale(const std::map<std::string, std::string>& file, const std::filesystem::path& cartella);

// Downloads the published catalogue named by the manifest at `manifest_url` into `dest`, as the
// job's starting store. False (with a warning) when no manifest can be read. The package is
// adopted only after its SHA-256 matched, it inflated within bounds and passed SQLite's check;
// any failure of that download throws and leaves `dest` as it was.
bool scarica_base(const std::string& manifest_url, const std::filesystem::path& dest);

}  // namespace core::pubblica
