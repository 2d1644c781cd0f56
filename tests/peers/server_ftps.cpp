/*
 * Runs a vsftpd daemon as a child process of the test. The constructor fills a temporary folder
 * with the root, the upload folders, the certificates, the password list and the configuration,
 * then forks the daemon and returns only once its port accepts a connection. registro() reads the
 * log the daemon writes in that folder, and caricati() picks the uploaded paths out of it. The
 * destructor stops the process group and waits for the child before the members, the folder among
 * them, are destroyed.
 */
#include "tests/peers/server_ftps.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace prova {

namespace {

constexpr const char* VSFTPD = "/usr/sbin/vsftpd";

// The port in the address stays 0, so the kernel picks a free one, which getsockname reads back.
// The socket is closed so that vsftpd can bind the same number. The result is -1 if either call
// fails.
int porta_libera() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int porta = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    porta = ntohs(a.sin_port);
  close(s);
  return porta;
}

// One connect, closed at once without reading the greeting: it tells only that something is
// listening, which is what the constructor's wait loop needs.
bool risponde(int porta) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(porta));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Three openssl steps: a self-signed CA, a key with its signing request for the server, and the
// server's certificate signed by that CA. They are joined by && so that a failure in one of them
// reaches the exit code.
void certificati(const CartellaTemp& c) {
  const auto f = [&](const char* n) { return virgolette(c.file(n)); };
  // The server is reached by IP address, so the certificate must name that address as an IP entry
  // for a client's host check to pass.
  scrivi_file(c.file("ext"), "subjectAltName=IP:127.0.0.1\n");
  const std::string comandi = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=brivalto-ca-prova -keyout " +
                              f("ca.key") + " -out " + f("ca.pem") +
                              " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + f("server.key") +
                              " -out " + f("server.csr") + " && openssl x509 -req -in " + f("server.csr") + " -CA " +
                              f("ca.pem") + " -CAkey " + f("ca.key") + " -CAcreateserial -days 1 -extfile " + f("ext") +
                              " -out " + f("server.pem");
  // The parentheses make the redirection cover all three commands, not just the last.
  if (esegui("(" + comandi + ") >/dev/null 2>&1").codice != 0)
    throw std::runtime_error("openssl non ha creato i certificati di prova");
}

}  // namespace

// The constructor itself checks only the ftp user; without the binary it would fail after its
// whole wait, so ask here first.
bool ServerFtps::disponibile() { return geteuid() == 0 && access(VSFTPD, X_OK) == 0 && getpwnam("ftp") != nullptr; }

ServerFtps::ServerFtps(OpzioniFtps opzioni) : radice_(cartella_.percorso() / "radice"), tls_(opzioni.tls) {
  const passwd* ftp = getpwnam("ftp");
  if (!ftp) throw std::runtime_error("manca l'utente ftp di vsftpd");
  std::filesystem::create_directories(radice_);
  std::filesystem::create_directories(cartella_.percorso() / "vuota");
  using std::filesystem::perms;
  // Mode 755, because the server's ftp user must be able to pass through this folder to reach the
  // root.
  std::filesystem::permissions(cartella_.percorso(), perms::owner_all | perms::group_read | perms::group_exec |
                                                         perms::others_read | perms::others_exec);
  std::filesystem::permissions(
      radice_, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
  for (const auto& c : opzioni.cartelle) {
    const auto p = radice_ / c;
    std::filesystem::create_directories(p);
    // With a nested name such as "a/b" only the last folder changes owner. The change needs root.
    if (chown(p.c_str(), ftp->pw_uid, ftp->pw_gid) != 0) throw std::runtime_error("chown non riuscito");
  }
  if (tls_) certificati(cartella_);
  scrivi_file(cartella_.file("password"), password() + "\n");
  porta_ = porta_libera();
  // background=NO keeps the daemon in the forked process, so pid_ stays the one to signal.
  // xferlog_std_format=NO selects the log format with the "OK UPLOAD" lines that caricati()
  // searches for.
  std::string conf =
      "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(porta_) +
      "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=" + radice_.string() +
      "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
      "anon_world_readable_only=NO\nanon_umask=022\nno_anon_password=NO\nsecure_email_list_enable=YES\n"
      "email_password_file=" +
      cartella_.file("password") + "\nsecure_chroot_dir=" + cartella_.file("vuota") +
      "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\npasv_enable=YES\nport_enable=NO\n"
      "xferlog_enable=YES\nxferlog_std_format=NO\nvsftpd_log_file=" +
      cartella_.file("registro.log") + "\n";
  if (tls_) {
    conf +=
        "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
        "require_ssl_reuse=YES\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nrsa_cert_file=" +
        cartella_.file("server.pem") + "\nrsa_private_key_file=" + cartella_.file("server.key") + "\n";
  } else {
    conf += "ssl_enable=NO\n";
  }
  scrivi_file(cartella_.file("vsftpd.conf"), conf);
  // Built before the fork, so the child allocates no memory between fork and exec.
  const std::string percorso_conf = cartella_.file("vsftpd.conf");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork non riuscito");
  if (pid_ == 0) {
    setpgid(0, 0);                     // its sessions share the group, so stopping it stops them too
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // and a test that dies does not leave it running
    execl(VSFTPD, VSFTPD, percorso_conf.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // Set by parent and child alike, so the group exists whichever of them runs first.
  setpgid(pid_, pid_);
  // Up to 500 tries 10 ms apart, so about 5 seconds.
  for (int i = 0; i < 500 && !risponde(porta_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!risponde(porta_)) throw std::runtime_error("vsftpd non risponde");
}

ServerFtps::~ServerFtps() {
  if (pid_ > 0) {
    // A negative pid signals the whole group, sessions included; the single process is the
    // fallback.
    if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
    int stato = 0;
    waitpid(pid_, &stato, 0);
  }
}

std::string ServerFtps::registro() const {
  const auto p = cartella_.percorso() / "registro.log";
  return std::filesystem::exists(p) ? leggi_file(p) : std::string();
}

std::vector<std::string> ServerFtps::caricati() const {
  std::vector<std::string> r;
  const std::string testo = registro();
  std::size_t i = 0;
  while ((i = testo.find("OK UPLOAD: ", i)) != std::string::npos) {
    const auto a = testo.find(", \"", i);
    const auto b = a == std::string::npos ? a : testo.find('"', a + 3);
    if (b == std::string::npos) break;
    r.push_back(testo.substr(a + 3, b - a - 3));
    i = b;
  }
  return r;
}

// `opzioni` goes in unquoted so that it can hold several flags, and `percorso` must start with a
// slash because it follows the port directly.
Uscita ServerFtps::curl(const std::string& percorso, const std::string& opzioni) const {
  return esegui("curl -sS --ssl-reqd --cacert " + virgolette(ca_file()) + " -u " +
                virgolette(utente() + ":" + password()) + " " + opzioni + " " +
                virgolette("ftp://127.0.0.1:" + std::to_string(porta_) + percorso) + " 2>/dev/null");
}

}  // namespace prova
