// brivalto-notturno STORE: the whole nightly job on the job store at STORE, configured by the
// environment. Progress and log lines go to standard error, the published manifest as JSON to
// standard output. Exit 0 after a published night, 1 after a failed one (the failure report is
// already sent) or a malformed environment, 2 for a wrong command line.
#include <iostream>
#include <memory>
#include <string>

#include "job/pubblica_notturno.h"

namespace {

namespace pub = core::pubblica;

constexpr const char* USO =
    "uso: brivalto-notturno STORE\n"
    "  STORE  il percorso del database del job (creato dal catalogo pubblicato se manca)\n"
    "  la configurazione viene dalle variabili d'ambiente (FTP_HOST, FTP_USER, FTP_PASSWORD, ...)\n";

// One line per phase change or per percent, not one per item. The night hands over its texts
// already without the environment's secrets.
class Avanzamento {
 public:
  void operator()(const std::string& messaggio, std::int64_t fatto, std::int64_t totale) {
    const long long quota = totale > 0 ? fatto * 100 / totale : -1;
    if (messaggio == ultimo_ && quota == quota_) return;
    ultimo_ = messaggio;
    quota_ = quota;
    std::string riga = messaggio;
    if (totale > 0) riga += " " + std::to_string(fatto) + "/" + std::to_string(totale);
    std::cerr << riga << "\n" << std::flush;
  }

 private:
  std::string ultimo_;
  long long quota_ = -2;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::cerr << USO;
    return 2;
  }
  pub::Ambiente ambiente;
  try {
    ambiente = pub::leggi_ambiente();
  } catch (const std::exception& e) {
    // The messages of a malformed environment never quote a secret.
    std::cerr << e.what() << "\n";
    return 1;
  }
  try {
    pub::OpzioniNotturno opzioni{.ambiente = ambiente};
    auto avanzamento = std::make_shared<Avanzamento>();
    opzioni.progress = [avanzamento](const std::string& m, std::int64_t fatto, std::int64_t totale) {
      (*avanzamento)(m, fatto, totale);
    };
    const auto manifest = pub::notturno(argv[1], opzioni);
    std::cout << manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
  } catch (const std::exception&) {
    // The night has logged its error and sent the failure report.
    return 1;
  }
}
