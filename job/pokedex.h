#pragma once
// The data files that the nightly job reads from core/data, and the national Pokédex among them:
// number -> English name, as pokedex_en.json ships it.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::pokedex {

inline constexpr std::string_view FILE_POKEDEX = "pokedex_en.json";

// A JSON file of core::catalogo::DATA_DIR(), parsed in file order. A missing file or broken JSON
// fails with "Il file {nome} non è valido: {motivo}".
nlohmann::ordered_json leggi_dati(std::string_view nome);
// The same failure, for a reader that finds the parsed file of the wrong shape.
[[noreturn]] void file_non_valido(std::string_view nome, const std::string& motivo);

class Pokedex {
 public:
  // Checks the shape: an object whose keys are numbers from 1 written without leading zeros and
  // whose values are names (texts that are not empty).
  explicit Pokedex(const nlohmann::ordered_json& documento);

  // The English name of a national number, none when the file does not list it.
  const std::string* nome(long long numero) const;
  // Every entry in the file's order.
  const std::vector<std::pair<long long, std::string>>& voci() const { return voci_; }

 private:
  std::vector<std::pair<long long, std::string>> voci_;
  std::map<long long, size_t> indice_;
};

// The Pokédex of the data folder, read once per folder and kept for the process (tests point the
// folder elsewhere); a reader that fails is tried again at the next call.
const Pokedex& carica();

}  // namespace core::pokedex
