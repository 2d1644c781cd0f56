// The night's configuration from the environment, checked whole before the night touches anything.
#include <cstdlib>
#include <filesystem>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/http.h"
#include "core/importers/cardtrader.h"
#include "core/storico.h"
#include "job/pubblica_notturno.h"

namespace core::pubblica {

namespace {

std::optional<std::string> dal_processo(const char* nome) {
  const char* v = std::getenv(nome);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool ha_controlli(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Plain http only reaches this machine (the test peers): anything else travels encrypted.
bool indirizzo_ammesso(std::string_view url) {
  if (!core::catalogo::indirizzo_web(url)) return false;
  return core::http::cifrato_o_locale(url);
}

class Lettore {
 public:
  explicit Lettore(const LeggiVariabile& leggi) : leggi_(leggi) {}

  // Empty counts as unset.
  std::optional<std::string> valore(const char* nome) const {
    auto v = leggi_(nome);
    if (!v || v->empty()) return std::nullopt;
    return v;
  }

  // A value that may be quoted back.
  std::optional<std::string> testo(const char* nome) const {
    auto v = valore(nome);
    if (v && ha_controlli(*v)) throw non_valido(nome, *v);
    return v;
  }

  // A secret is named, never quoted.
  std::optional<std::string> segreto(const char* nome) const {
    auto v = valore(nome);
    if (v && ha_controlli(*v)) throw Errore(std::string(nome) + " non valido");
    return v;
  }

  std::optional<std::string> indirizzo(const char* nome) const {
    auto v = valore(nome);
    if (v && !indirizzo_ammesso(*v)) throw non_valido(nome, *v);
    return v;
  }

  static Errore non_valido(const char* nome, std::string_view v) {
    return Errore(std::string(nome) + " non valido: «" + mostrabile(v) + "»");
  }

 private:
  const LeggiVariabile& leggi_;
};

}  // namespace

Ambiente leggi_ambiente(const LeggiVariabile& leggi) {
  const LeggiVariabile processo = dal_processo;
  const Lettore l(leggi ? leggi : processo);
  Ambiente a;

  if (auto host = l.valore("FTP_HOST")) {
    a.ftp.host = *host;
    conto(a.ftp);  // the one rule of a host, with its own message
  }
  a.ftp.user = l.testo("FTP_USER").value_or("");
  a.ftp.password = l.segreto("FTP_PASSWORD").value_or("");
  if (auto dir = l.testo("FTP_DIR")) {
    // Every part goes into an FTP command: checked now rather than after the night's work.
    std::size_t parti = 0, i = 0;
    while (i <= dir->size()) {
      auto j = dir->find('/', i);
      if (j == std::string::npos) j = dir->size();
      if (j > i) {
        if (!nome_sicuro(std::string_view(*dir).substr(i, j - i))) throw Lettore::non_valido("FTP_DIR", *dir);
        ++parti;
      }
      i = j + 1;
    }
    if (parti == 0) throw Lettore::non_valido("FTP_DIR", *dir);
    a.ftp_dir = *dir;
  }
  if (auto ca = l.testo("FTP_CA_FILE")) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*ca, ec)) throw Lettore::non_valido("FTP_CA_FILE", *ca);
    a.ftp.ca_file = *ca;
  }

  a.cardtrader_token = l.segreto("CARDTRADER_TOKEN");
  a.base_url = l.indirizzo("BASE_URL").value_or(core::storico::base_url_predefinito());
  a.pannello_url = l.indirizzo("PANNELLO_URL").value_or("");
  a.pannello_segreto = l.segreto("PANNELLO_SEGRETO").value_or("");
  // Only written into the report, whose JSON escapes it: no address rule to apply.
  a.run_url = l.valore("RUN_URL");

  a.tcgdex_url = l.indirizzo("TCGDEX_URL").value_or("");
  // The token goes with every CardTrader request: besides CardTrader itself, only this machine.
  if (auto ct = l.indirizzo("CARDTRADER_URL")) {
    if (*ct != core::importers::cardtrader::BASE && !core::http::host_loopback(*ct))
      throw Lettore::non_valido("CARDTRADER_URL", *ct);
    a.cardtrader_url = *ct;
  }
  a.cardmarket_url = l.indirizzo("CARDMARKET_URL").value_or("");
  return a;
}

}  // namespace core::pubblica
