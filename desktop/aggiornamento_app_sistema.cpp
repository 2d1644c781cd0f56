/*
 * Starts the installation of a downloaded build and supplies the system operations it needs.
 * installa picks the route by platform: on Windows it runs the setup; on macOS it writes a script
 * and launches it detached, or opens the file when no bundle is found or its folder is not
 * writable. avvia_staccato does the detached start with two forks and a pipe, through which the
 * children report the new process's id or an errno. An operation that a system lacks is a stub
 * that fails with a message.
 */
#include "desktop/aggiornamento_app_sistema.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "core/errore.h"

namespace desktop::aggiornamento_app {

namespace fs = std::filesystem;

Piattaforma piattaforma_compilata() {
#if defined(_WIN32)
  return Piattaforma::windows;
#elif defined(__APPLE__)
  return Piattaforma::mac;
#else
  return Piattaforma::nessuna;
#endif
}

std::string nome_piattaforma(Piattaforma p) {
  switch (p) {
    case Piattaforma::windows:
      return "windows";
    case Piattaforma::mac:
      return "mac";
    case Piattaforma::nessuna:
      break;
  }
  return {};
}

bool build_distribuzione() {
#ifdef BRIVALTO_DISTRIBUZIONE
  return true;
#else
  return false;
#endif
}

bool possibile(Piattaforma p, bool distribuzione, std::string_view prova) {
  return p != Piattaforma::nessuna && (distribuzione || !prova.empty());
}

std::optional<fs::path> bundle_di(const fs::path& eseguibile) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(eseguibile, ec);
  if (ec) p = eseguibile;
  // From /Applications/X.app/Contents/MacOS/X the walk climbs through MacOS and Contents to X.app.
  // It ends at the root, or at an empty path if the start was relative.
  for (p = p.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    const std::string nome = p.filename().string();
    if (nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".app") == 0) return p;
  }
  return std::nullopt;
}

std::string installa(const fs::path& file, const Sistema& s) {
  switch (s.piattaforma) {
    case Piattaforma::windows: {
      const Avvio a = s.avvia_setup(file);
      return a.errore.empty() ? std::string() : MSG_NON_AVVIATO + a.errore;
    }
    case Piattaforma::mac: {
      const auto bundle = bundle_di(s.eseguibile);
      // What counts is the folder holding the bundle, such as /Applications. The message for an
      // opened file is not empty, so the program keeps running.
      if (!bundle || !s.scrivibile(bundle->parent_path())) {
        const std::string e = s.apri(file);
        return e.empty() ? std::string(MSG_APERTO_DMG) : MSG_NON_AVVIATO + e;
      }
      fs::path script;
      try {
        script = scrivi_script(s.cartella_script, s.script);
      } catch (const std::exception& e) {
        return MSG_NON_AVVIATO + std::string(e.what());
      }
      // The three values travel as arguments: nothing outside is pasted into the script.
      const Avvio a = s.avvia({"/bin/bash", script.string(), std::to_string(s.pid), file.string(), bundle->string()},
                              {PATH_SCRIPT});
      // Once started, the script stays on disk, because bash reads it while running; it is removed
      // here when the start failed.
      if (a.errore.empty()) return {};
      std::error_code ec;
      fs::remove(script, ec);
      return MSG_NON_AVVIATO + a.errore;
    }
    case Piattaforma::nessuna:
      break;
  }
  return MSG_NON_AVVIATO + std::string("questo sistema non si aggiorna da sé");
}

#ifdef _WIN32

Avvio avvia_staccato(const std::vector<std::string>&, const std::vector<std::string>&) {
  return {0, "avvio non disponibile su Windows"};
}

bool cartella_scrivibile(const fs::path& cartella) { return fs::is_directory(cartella); }

fs::path scrivi_script(const fs::path&, std::string_view) { throw core::Errore("script non disponibile su Windows"); }

#else

Avvio avvia_setup(const fs::path&) { return {0, "il programma di installazione si avvia solo su Windows"}; }

namespace {

// What the children tell the parent through the pipe.
struct Messaggio {
  char tipo;  // 'P': the started process's id; 'E': errno of a failed fork or exec
  long valore;
};

std::string motivo(int e) {
  switch (e) {
    case ENOENT:
      return "programma non trovato";
    case EACCES:
      return "permesso negato";
    case ENOEXEC:
      return "file non eseguibile";
    default:
      return "errore di sistema " + std::to_string(e);
  }
}

void chiudi_descrittori_da(int primo, int tenuto) {
#ifdef __linux__
  // Keeping 7 from 3 up closes 3 to 6, then 8 and above. With `tenuto` equal to `primo` the first
  // range would be empty and is skipped.
  if (tenuto > primo) close_range(static_cast<unsigned>(primo), static_cast<unsigned>(tenuto - 1), 0);
  close_range(static_cast<unsigned>(tenuto + 1), ~0U, 0);
#else
  long massimo = sysconf(_SC_OPEN_MAX);
  if (massimo < 0 || massimo > (1L << 20)) massimo = 1L << 20;
  for (int fd = primo; fd < massimo; ++fd)
    if (fd != tenuto) close(fd);
#endif
}

void scrivi(int fd, char tipo, long valore) {
  const Messaggio m{tipo, valore};
  ssize_t n;
  // A message is far smaller than PIPE_BUF, so the pipe takes it whole and those of the two
  // children cannot mix.
  do n = write(fd, &m, sizeof m);
  while (n < 0 && errno == EINTR);
}

}  // namespace

Avvio avvia_staccato(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return {0, "programma non valido"};
  // Everything the children need is made before forking: after it only async-signal-safe calls.
  std::vector<std::string> variabili;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view v(*e);
    const auto uguale = v.find('=');
    bool sostituita = false;
    // The "=" is part of the comparison, so a new PATH replaces PATH but not PATHEXT.
    for (const auto& a : ambiente)
      if (uguale != std::string_view::npos && a.compare(0, uguale + 1, v.substr(0, uguale + 1)) == 0) sostituita = true;
    if (!sostituita) variabili.emplace_back(v);
  }
  variabili.insert(variabili.end(), ambiente.begin(), ambiente.end());
  // These arrays point into `argv` and `variabili`, which must stay unchanged until execve.
  std::vector<char*> av, ev;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const auto& v : variabili) ev.push_back(const_cast<char*>(v.c_str()));
  ev.push_back(nullptr);

  const int nulla = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nulla < 0) return {0, motivo(errno)};
  int tubo[2];
  if (pipe(tubo) != 0) {
    const int e = errno;
    close(nulla);
    return {0, motivo(e)};
  }
  // Close-on-exec makes success visible: a working execve closes the last write end, and the
  // parent reads the end of the pipe.
  fcntl(tubo[0], F_SETFD, FD_CLOEXEC);
  fcntl(tubo[1], F_SETFD, FD_CLOEXEC);

  const pid_t primo = fork();
  if (primo == 0) {
    // A session of its own, then a second fork: the program is no session leader, so it can never
    // take a controlling terminal, and it is not our child.
    setsid();
    const pid_t secondo = fork();
    if (secondo < 0) {
      scrivi(tubo[1], 'E', errno);
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise run or be flushed twice.
      _exit(1);
    }
    if (secondo > 0) {
      scrivi(tubo[1], 'P', secondo);
      _exit(0);
    }
    dup2(nulla, 0);
    dup2(nulla, 1);
    dup2(nulla, 2);
    chiudi_descrittori_da(3, tubo[1]);
    // The mask of blocked signals survives execve, so it is cleared for the new program.
    sigset_t nessuno;
    sigemptyset(&nessuno);
    sigprocmask(SIG_SETMASK, &nessuno, nullptr);
    execve(av[0], av.data(), ev.data());
    scrivi(tubo[1], 'E', errno);
    _exit(127);
  }
  const int errore_fork = errno;
  // If the parent kept its own write end open, the read below would never see the end.
  close(tubo[1]);
  close(nulla);
  if (primo < 0) {
    close(tubo[0]);
    return {0, motivo(errore_fork)};
  }
  Avvio r;
  Messaggio m{};
  // 'P' and 'E' come from different processes and may arrive in either order, so the loop reads on
  // until the pipe closes.
  for (;;) {
    const ssize_t n = read(tubo[0], &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) break;  // the end: the program runs, or a report came
    if (m.tipo == 'P') r.pid = m.valore;
    if (m.tipo == 'E') r.errore = motivo(static_cast<int>(m.valore));
  }
  close(tubo[0]);
  int stato = 0;
  while (waitpid(primo, &stato, 0) < 0 && errno == EINTR) {
  }
  // The second child may report a failed execve although its id was sent: that process is ending,
  // so the id is cleared.
  if (!r.errore.empty()) r.pid = 0;
  return r;
}

bool cartella_scrivibile(const fs::path& cartella) { return access(cartella.c_str(), W_OK | X_OK) == 0; }

fs::path scrivi_script(const fs::path& cartella, std::string_view testo) {
  std::error_code ec;
  fs::create_directories(cartella, ec);
  std::string modello = (cartella / "brivalto-aggiorna-XXXXXX.sh").string();
  const int fd = mkstemps(modello.data(), 3);
  if (fd < 0) throw core::Errore("non riesco a scrivere lo script di aggiornamento");
  bool ok = fchmod(fd, 0700) == 0;
  for (size_t scritti = 0; ok && scritti < testo.size();) {
    const ssize_t n = write(fd, testo.data() + scritti, testo.size() - scritti);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      scritti += static_cast<size_t>(n);
  }
  // close stands first in the expression so that it runs even after a failed write, and its own
  // failure counts too.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(modello.c_str());
    throw core::Errore("non riesco a scrivere lo script di aggiornamento");
  }
  return modello;
}

#endif

}  // namespace desktop::aggiornamento_app
