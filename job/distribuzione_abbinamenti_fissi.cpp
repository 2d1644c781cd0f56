/*
 * Turns the fixed pairings of a JSON data file into panel decisions and applies them in one call.
 * abbinamenti_fissi reads and checks the file on every call and feeds both other public functions.
 * A missing file or list means no pairings, while a malformed one raises an error that says what
 * is wrong. The value NESSUNO is a decision for "no id", which differs from a key left out, which
 * decides nothing.
 */
#include "job/distribuzione_abbinamenti_fissi.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/importers/cardtrader.h"
#include "core/numeri.h"

namespace core::distribuzione {

namespace {

using core::abbinamenti_pannello::Decisione;
using Json = core::abbinamenti_pannello::Json;

[[noreturn]] void non_valido(const std::string& motivo) {
  throw core::Errore(std::string("Il file ") + FILE_ABBINAMENTI_FISSI + " non è valido: " + motivo);
}

// Entries are counted from 1 in messages: index 0 is "la voce 1".
std::string voce_n(size_t i) { return "la voce " + core::numeri::testo(static_cast<long long>(i + 1)); }

// An id of the file as text: a number or a text; null and "" mean no decision.
std::optional<std::string> id_di(const Json& voce, const char* chiave, size_t i) {
  const auto v = voce.find(chiave);
  if (v == voce.end() || v->is_null()) return std::nullopt;
  // The number 12 and the text "12" both pass; 12.5, true or a list is an error.
  if (!v->is_string() && !v->is_number_integer())
    non_valido(voce_n(i) + " ha «" + chiave + "» che non è né un numero né un testo");
  auto s = core::importers::cardtrader::testo_json(*v);
  if (s && s->empty()) return std::nullopt;
  return s;
}

AbbinamentoFisso leggi_voce(const Json& voce, size_t i) {
  if (!voce.is_object()) non_valido(voce_n(i) + " non è un oggetto");
  AbbinamentoFisso a;
  const auto carta = voce.find("carta");
  // The type is tested before get, which would otherwise throw the JSON library's own error
  // instead of the one naming the entry.
  if (carta == voce.end() || !carta->is_string() || carta->get<std::string>().empty())
    non_valido(voce_n(i) + " non ha «carta»");
  a.carta = carta->get<std::string>();
  a.cardmarket = id_di(voce, "cardmarket", i);
  a.cardtrader = id_di(voce, "cardtrader", i);
  const auto varianti = voce.find("cardtrader_varianti");
  if (varianti != voce.end() && !varianti->is_null()) {
    if (!varianti->is_object()) non_valido(voce_n(i) + " ha «cardtrader_varianti» che non è un oggetto");
    for (const auto& [variante, bp] : varianti->items()) {
      const auto& note = core::abbinamenti_pannello::VARIANTI;
      if (std::find(note.begin(), note.end(), variante) == note.end())
        non_valido(voce_n(i) + " ha la variante sconosciuta «" + variante + "»");
      // Stricter than id_di: a null blueprint is an error here, while an empty text passes and is
      // skipped below.
      if (!bp.is_string() && !bp.is_number_integer())
        non_valido(voce_n(i) + " ha il blueprint della variante «" + variante + "» che non è un id");
      const auto id = core::importers::cardtrader::testo_json(bp);
      if (id && !id->empty()) a.cardtrader_varianti.emplace_back(variante, *id);
    }
  }
  return a;
}

}  // namespace

std::vector<AbbinamentoFisso> abbinamenti_fissi() {
  const auto percorso = core::catalogo::DATA_DIR() / FILE_ABBINAMENTI_FISSI;
  std::ifstream f(percorso, std::ios::binary);
  // A file that cannot be opened gives an empty list. One that opens but is empty fails in the
  // parser instead.
  if (!f) return {};
  std::ostringstream testo;
  testo << f.rdbuf();
  Json doc;
  try {
    doc = Json::parse(testo.str());
  } catch (const std::exception& e) {
    non_valido(std::string("non è JSON (") + e.what() + ")");
  }
  if (!doc.is_object()) non_valido("non è un oggetto JSON");
  const auto lista = doc.find("abbinamenti");
  if (lista == doc.end() || lista->is_null()) return {};
  if (!lista->is_array()) non_valido("«abbinamenti» non è una lista");
  std::vector<AbbinamentoFisso> out;
  // The first bad entry throws, so no part of a malformed file reaches applica_abbinamenti_fissi.
  for (size_t i = 0; i < lista->size(); ++i) out.push_back(leggi_voce((*lista)[i], i));
  return out;
}

core::abbinamenti_pannello::Esito applica_abbinamenti_fissi(Db& db) {
  std::vector<Decisione> decisioni;
  for (const auto& a : abbinamenti_fissi()) {
    // An entry with both ids and two variants gives four decisions: Cardmarket, CardTrader as
    // "normal", then the variants. NESSUNO becomes a decision without id or variant.
    for (const auto& [fonte, valore] : {std::pair{"cardmarket", a.cardmarket}, std::pair{"cardtrader", a.cardtrader}}) {
      if (!valore) continue;
      if (*valore == NESSUNO)
        decisioni.push_back({a.carta, fonte, std::nullopt, std::nullopt});
      else
        decisioni.push_back({a.carta, fonte, *valore, "normal"});
    }
    for (const auto& [variante, bp] : a.cardtrader_varianti) decisioni.push_back({a.carta, "cardtrader", bp, variante});
  }
  return core::abbinamenti_pannello::applica_decisioni(db, decisioni);
}

std::set<std::pair<std::string, std::string>> non_esiste_fissi() {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& a : abbinamenti_fissi()) {
    // An empty optional never equals a value, so a source left out of the entry is not reported.
    // The variants are not looked at.
    if (a.cardmarket == NESSUNO) out.emplace(a.carta, "cardmarket");
    if (a.cardtrader == NESSUNO) out.emplace(a.carta, "cardtrader");
  }
  return out;
}

}  // namespace core::distribuzione
