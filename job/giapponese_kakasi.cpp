// KAKASI in library mode: its state is global, it reads EUC-JP only and it ends the process when
// its dictionary is missing, so every call goes through here, under one lock.
#include <errno.h>
#include <iconv.h>
extern "C" {
#include <libkakasi.h>
}

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "core/errore.h"
#include "core/testo.h"
#include "job/giapponese.h"

namespace core::giapponese {

namespace {

std::mutex mutex_kakasi;
bool kakasi_pronto = false;
iconv_t verso_euc = reinterpret_cast<iconv_t>(-1);
iconv_t da_euc = reinterpret_cast<iconv_t>(-1);

// The dictionary file KAKASI will open, looked up as it does.
std::string dizionario(const char* variabile, const char* vecchia, const char* predefinito) {
  for (const char* nome : {variabile, vecchia})
    if (const char* v = std::getenv(nome); v && *v) return v;
  return predefinito;
}

// Under the lock. The converter lives for the process: KAKASI cannot be opened twice.
void prepara() {
  if (kakasi_pronto) return;
  for (const auto& d : {dizionario("KANWADICTPATH", "KANWADICT", "/usr/share/kakasi/kanwadict"),
                        dizionario("ITAIJIDICTPATH", "ITAIJIDICT", "/usr/share/kakasi/itaijidict")}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d, ec)) throw Errore("Il dizionario di KAKASI " + d + " non si trova");
  }
  verso_euc = iconv_open("EUC-JP", "UTF-8");
  da_euc = iconv_open("UTF-8", "EUC-JP");
  if (verso_euc == reinterpret_cast<iconv_t>(-1) || da_euc == reinterpret_cast<iconv_t>(-1))
    throw Errore("La conversione EUC-JP non è disponibile");
  // Never -Ea: it would turn the symbols that names carry (☆, δ, ◇, ★, ・) into ASCII.
  static char a0[] = "kakasi", a1[] = "-ieuc", a2[] = "-oeuc", a3[] = "-Ja", a4[] = "-Ha", a5[] = "-Ka", a6[] = "-s",
              a7[] = "-rhepburn";
  static char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
  if (kakasi_getopt_argv(8, argv) != 0) throw Errore("KAKASI non accetta le sue opzioni");
  kakasi_pronto = true;
}

// The EUC-JP form of one character, none when KAKASI cannot take it: outside EUC-JP, the
// three-byte JIS X 0212 forms (KAKASI breaks them), the private-use area and NUL.
std::optional<std::string> in_euc(std::string_view car) {
  if (car.size() == 1 && car[0] == '\0') return std::nullopt;
  iconv(verso_euc, nullptr, nullptr, nullptr, nullptr);
  char buf[8];
  char* in = const_cast<char*>(car.data());
  size_t il = car.size();
  char* out = buf;
  size_t ol = sizeof buf;
  if (iconv(verso_euc, &in, &il, &out, &ol) == static_cast<size_t>(-1) || il != 0) return std::nullopt;
  const std::string r(buf, out);
  if (r.empty() || static_cast<unsigned char>(r[0]) == 0x8F) return std::nullopt;
  if (const auto cp = core::testo::decodifica(car); cp.size() == 1 && cp[0] >= 0xE000 && cp[0] <= 0xF8FF)
    return std::nullopt;
  return r;
}

// Length of the UTF-8 sequence starting at s[i]; 1 for a stray byte.
size_t lunghezza_car(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::string converti(std::string euc) {
  char* r = kakasi_do(euc.data());
  if (!r) throw Errore("KAKASI non ha convertito il testo");
  std::string uscita(r);
  kakasi_free(r);
  iconv(da_euc, nullptr, nullptr, nullptr, nullptr);
  std::string utf8(uscita.size() * 3 + 4, '\0');
  char* in = uscita.data();
  size_t il = uscita.size();
  char* out = utf8.data();
  size_t ol = utf8.size();
  if (iconv(da_euc, &in, &il, &out, &ol) == static_cast<size_t>(-1))
    throw Errore("KAKASI ha restituito un testo che non è EUC-JP");
  utf8.resize(utf8.size() - ol);
  return utf8;
}

}  // namespace

std::vector<std::string> segmenti_kakasi(std::string_view testo) {
  std::string uscita;
  {
    std::lock_guard<std::mutex> l(mutex_kakasi);
    prepara();
    // Runs that EUC-JP holds go through KAKASI; the other characters stand between them as they are.
    std::string run;
    for (size_t i = 0; i < testo.size();) {
      const size_t n = lunghezza_car(testo, i);
      const std::string_view car = testo.substr(i, n);
      if (const auto e = in_euc(car)) {
        run += *e;
      } else {
        if (!run.empty()) uscita += converti(std::exchange(run, {}));
        uscita += car;
      }
      i += n;
    }
    if (!run.empty()) uscita += converti(std::move(run));
  }
  return core::testo::dividi(uscita);
}

}  // namespace core::giapponese
