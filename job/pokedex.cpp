/*
 * Reads JSON files from the data folder and turns one of them into a checked lookup from number to
 * name. The first carica call for a folder parses the file with leggi_dati and passes the document
 * to the Pokedex constructor; later calls return the kept object. Failures of reading, parsing or
 * shape go through file_non_valido, which throws an Errore with the file's name and the reason.
 */
#include "job/pokedex.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/catalogo.h"
#include "core/errore.h"

namespace core::pokedex {

namespace fs = std::filesystem;

namespace {

// Line and column of a byte offset, as an editor shows them.
std::string posizione(const std::string& testo, size_t byte) {
  size_t riga = 1, colonna = 1;
  for (size_t i = 0; i < byte && i < testo.size(); ++i) {
    if (testo[i] == '\n') {
      ++riga;
      colonna = 1;
    } else if ((static_cast<unsigned char>(testo[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes are not counted, so "è", two bytes long, moves the column by one.
      ++colonna;
    }
  }
  return "riga " + std::to_string(riga) + ", colonna " + std::to_string(colonna);
}

std::optional<long long> numero_da(std::string_view chiave) {
  if (chiave.empty() || chiave[0] == '0') return std::nullopt;
  long long n = 0;
  const auto [p, ec] = std::from_chars(chiave.data(), chiave.data() + chiave.size(), n);
  // "25a" stops before the end, "-3" is below 1 and a number too large sets ec: all are refused.
  if (ec != std::errc() || p != chiave.data() + chiave.size() || n < 1) return std::nullopt;
  return n;
}

std::mutex mutex_pokedex;
std::map<fs::path, std::unique_ptr<const Pokedex>> pokedex_letti;

}  // namespace

void file_non_valido(std::string_view nome, const std::string& motivo) {
  throw Errore("Il file " + std::string(nome) + " non è valido: " + motivo);
}

nlohmann::ordered_json leggi_dati(std::string_view nome) {
  const fs::path cartella = core::catalogo::DATA_DIR();
  const fs::path path = cartella / nome;
  std::ifstream in(path, std::ios::binary);
  if (!in) file_non_valido(nome, "non si trova in " + cartella.string());
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string testo = buf.str();
  try {
    return nlohmann::ordered_json::parse(testo);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1 and posizione from 0; the test keeps 0 from wrapping around.
    file_non_valido(nome, "il JSON si interrompe alla " + posizione(testo, e.byte > 0 ? e.byte - 1 : 0));
  }
}

Pokedex::Pokedex(const nlohmann::ordered_json& documento) {
  if (!documento.is_object()) file_non_valido(FILE_POKEDEX, "non è un oggetto");
  for (const auto& [chiave, valore] : documento.items()) {
    const auto n = numero_da(chiave);
    if (!n) file_non_valido(FILE_POKEDEX, "la chiave «" + chiave + "» non è un numero del Pokédex");
    if (!valore.is_string() || valore.get_ref<const std::string&>().empty())
      file_non_valido(FILE_POKEDEX, "il valore di «" + chiave + "» non è un nome");
    indice_[*n] = voci_.size();
    voci_.emplace_back(*n, valore.get<std::string>());
  }
  if (voci_.empty()) file_non_valido(FILE_POKEDEX, "non contiene nomi");
}

const std::string* Pokedex::nome(long long numero) const {
  const auto it = indice_.find(numero);
  return it == indice_.end() ? nullptr : &voci_[it->second].second;
}

const Pokedex& carica() {
  const fs::path cartella = core::catalogo::DATA_DIR();
  std::lock_guard<std::mutex> l(mutex_pokedex);
  auto& p = pokedex_letti[cartella];
  // If reading throws, the slot stays null and the next call tries again. Slots are not erased, so
  // the returned reference outlives the lock.
  if (!p) p = std::make_unique<const Pokedex>(leggi_dati(FILE_POKEDEX));
  return *p;
}

}  // namespace core::pokedex
