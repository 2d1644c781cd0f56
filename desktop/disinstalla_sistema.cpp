/*
 * Carries out the removal step by step through the layers it is given, and decides whether the
 * program folder may be deleted at all. That decision compares the running executable with the one
 * named in the uninstall entry, so it has to be taken before the entry is deleted. Failures along
 * the way mostly do not stop the later steps; what matters to the user comes back in the result.
 * The in-memory key tree follows the same contract as the real registry, so the recursive deletion
 * works on either.
 */
#include "desktop/disinstalla_sistema.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "desktop/aggiornamento_app_sistema.h"

namespace desktop::disinstallazione {

namespace fs = std::filesystem;

namespace {

std::string minuscolo(std::string s) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A canonical path as text, compared ignoring case as Windows does.
std::string confrontabile(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  // When the path cannot be resolved, it is at least cleaned of "." and ".." so that it can still
  // be compared.
  if (ec) c = p.lexically_normal();
  std::string t = minuscolo(c.string());
  while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t;
}

}  // namespace

// Siblings are still tried after a failure. If A holds B and C and B refuses, C goes, A stays
// because B is still in it, and the result is false.
bool cancella_albero(Registro& r, const std::string& chiave) {
  // Listed once: re-reading index 0 would meet a sub-key that stays again and again.
  bool tutte = true;
  for (const std::string& sotto : r.sottochiavi(chiave))
    if (!cancella_albero(r, chiave + "\\" + sotto)) tutte = false;
  if (!tutte) return false;
  return r.cancella(chiave);
}

// Creates the missing parents as well: "A\B\C" adds "a", "a\b" and "a\b\c". Parents already there
// keep their values, while the values of the last key are replaced.
void RegistroMemoria::crea(const std::string& chiave, std::map<std::string, std::string> valori) {
  std::string parziale;
  size_t inizio = 0;
  while (true) {
    const auto sep = chiave.find('\\', inizio);
    parziale = chiave.substr(0, sep);
    chiavi_.try_emplace(minuscolo(parziale));
    if (sep == std::string::npos) break;
    inizio = sep + 1;
  }
  chiavi_[minuscolo(chiave)] = std::move(valori);
}

bool RegistroMemoria::esiste(const std::string& chiave) const { return chiavi_.count(minuscolo(chiave)) > 0; }

std::vector<std::string> RegistroMemoria::sottochiavi(const std::string& chiave) {
  ++letture;
  // The trailing separator keeps "a\bc" from counting as a sub-key of "a\b". A further separator
  // after it marks a deeper level, which is left out.
  const std::string base = minuscolo(chiave) + "\\";
  std::vector<std::string> r;
  for (const auto& [k, _] : chiavi_)
    if (k.rfind(base, 0) == 0 && k.find('\\', base.size()) == std::string::npos) r.push_back(k.substr(base.size()));
  return r;
}

// The check for sub-keys goes through sottochiavi, so it raises letture too.
bool RegistroMemoria::cancella(const std::string& chiave) {
  const std::string k = minuscolo(chiave);
  if (!chiavi_.count(k)) return true;
  for (const auto& r : rifiuta)
    if (minuscolo(r) == k) return false;
  if (!sottochiavi(chiave).empty()) return false;
  chiavi_.erase(k);
  return true;
}

// The key is found ignoring case, but the value's name must match exactly.
std::optional<std::string> RegistroMemoria::valore(const std::string& chiave, const std::string& nome) {
  const auto it = chiavi_.find(minuscolo(chiave));
  if (it == chiavi_.end()) return std::nullopt;
  const auto v = it->second.find(nome);
  if (v == it->second.end()) return std::nullopt;
  return v->second;
}

fs::path cartella_dati(const char* appdata, const fs::path& home) {
  const fs::path base = appdata && *appdata ? fs::path(appdata) : home;
  return base / "Tamvero" / "Brivalto";
}

// Quoted text ends at the closing quote, and none is given if that is missing. Unquoted, C:\My
// Apps\x.exe --disinstalla gives C:\My Apps\x.exe, since the cut falls after ".exe" and not at the
// first blank. Without ".exe" the first blank ends it.
std::optional<fs::path> eseguibile_di(const std::string& s) {
  const auto inizio = s.find_first_not_of(" \t");
  if (inizio == std::string::npos) return std::nullopt;
  if (s[inizio] == '"') {
    const auto fine = s.find('"', inizio + 1);
    if (fine == std::string::npos) return std::nullopt;
    return fs::path(s.substr(inizio + 1, fine - inizio - 1));
  }
  // Unquoted: up to the executable's name, which may follow blanks in the folder's name.
  const std::string basso = minuscolo(s);
  const auto exe = basso.find(".exe", inizio);
  if (exe == std::string::npos) return fs::path(s.substr(inizio, s.find(' ', inizio) - inizio));
  return fs::path(s.substr(inizio, exe + 4 - inizio));
}

bool cartella_rimovibile(const fs::path& eseguibile, const std::optional<fs::path>& installato,
                         const std::vector<fs::path>& cartelle_utente) {
  // No uninstall entry, or one naming another executable, means the folder stays: a copy started
  // from elsewhere must not delete the folder it lies in.
  if (!installato || confrontabile(*installato) != confrontabile(eseguibile)) return false;
  std::error_code ec;
  fs::path cartella = fs::weakly_canonical(eseguibile, ec).parent_path();
  if (ec || cartella.empty()) return false;
  if (!fs::is_regular_file(cartella / ESEGUIBILE, ec)) return false;
  if (cartella == cartella.root_path() || !cartella.has_relative_path()) return false;
  // Only an exact match protects a folder. A program folder inside the local application data may
  // go, the local application data folder itself may not. Empty entries are folders the system
  // could not name.
  const std::string c = confrontabile(cartella);
  for (const auto& u : cartelle_utente)
    if (!u.empty() && confrontabile(u) == c) return false;
  return true;
}

Esito esegui(bool anche_dati, const Sistema& s) {
  Esito e;
  std::error_code ec;
  // 1. The program folder, and whether it is the installed one: the entry goes in step 3.
  const std::optional<std::string> comando =
      s.registro ? s.registro->valore(CHIAVE_REG, "UninstallString") : std::nullopt;
  const bool rimovibile =
      cartella_rimovibile(s.eseguibile, comando ? eseguibile_di(*comando) : std::nullopt, s.cartelle_utente);
  const fs::path programma = fs::weakly_canonical(s.eseguibile, ec).parent_path();

  // 2. Shortcuts.
  for (const auto& c : s.collegamenti) fs::remove(c / COLLEGAMENTO, ec);

  // 3. Keys.
  if (s.registro) {
    cancella_albero(*s.registro, CHIAVE_REG);
    if (anche_dati) cancella_albero(*s.registro, CHIAVE_IMPOSTAZIONI);
  }

  // 4. Data and credential entries.
  if (anche_dati) {
    if (!s.cartella_dati.empty()) {
      if (s.rimuovi_dati) s.rimuovi_dati(s.cartella_dati);
      // Success is judged by looking again, since the removal itself reports no errors.
      if (fs::exists(s.cartella_dati, ec)) e.dati_rimasti = s.cartella_dati;
    }
    if (s.cancella_credenziali) s.cancella_credenziali();
  }

  // 5. The program folder, once this process has gone.
  if (rimovibile && s.rimuovi_dopo) e.programma_rimosso = s.rimuovi_dopo(programma).empty();
  // A true programma_rimosso means the delayed removal was started, not that the folder is already
  // gone.
  return e;
}

std::wstring riga_rimozione() {
  // ping waits about two seconds (three echoes a second apart); the folder comes from the
  // environment, so no character of its name can change the command.
  return L"cmd.exe /d /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"%BRIVALTO_DIR%\"";
}

std::wstring voce_ambiente(const fs::path& cartella) {
  return std::wstring(VARIABILE_CARTELLA) + L"=" + cartella.wstring();
}

#ifndef _WIN32
std::string rimuovi_dopo_posix(const fs::path& cartella) {
  // After the script, "sh" fills $0 and the folder becomes $1, so the shell never parses its name;
  // "--" keeps a leading dash from being read as an option.
  return aggiornamento_app::avvia_staccato({"/bin/sh", "-c", "sleep 2; rm -rf -- \"$1\"", "sh", cartella.string()})
      .errore;
}
#endif

}  // namespace desktop::disinstallazione
