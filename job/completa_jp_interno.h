#pragma once
// What the files of the Japanese completion share: the data files read and checked, the logger
// and the compiled patterns.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/regex.h"

namespace core::completa_jp::interno {

using json = nlohmann::ordered_json;

const core::log::Logger& log();

// One compiled pattern per text and case rule, for the program's life.
const core::Regex& re(const char* pattern, bool ignora_maiuscole = false);

// A data file of DATA_DIR parsed; a missing or broken file fails with "Il file {nome} non è
// valido: {motivo}".
json leggi_dati(const std::string& nome);
[[noreturn]] void non_valido(const std::string& nome, const std::string& motivo);

struct SetStorico {
  std::string id;
  std::string serie;
  std::string nome_en;
  std::optional<std::string> nome_ja;
  std::optional<std::string> data;
  std::optional<long long> tot;
  std::vector<std::string> nomi_ct;
  std::vector<std::string> loghi;
};

struct SerieStorica {
  std::string id;
  std::string nome;
  long long ordine = 0;
};

// jp_storici.json, every entry checked for its required keys.
struct Storici {
  std::vector<SerieStorica> serie;
  std::vector<SetStorico> espansioni;
  std::vector<std::string> solo_cardtrader;
  std::vector<std::pair<std::string, std::vector<std::string>>> loghi_id;
  std::vector<std::pair<std::string, std::vector<std::string>>> loghi_cardtrader;
};
Storici leggi_storici();

}  // namespace core::completa_jp::interno
