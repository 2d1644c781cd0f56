/*
 * Loads the page scripts from the asset folder, turns what such a script returns into sorted
 * graded offers, and sums those up per grade. JSON text enters through the string_view overload of
 * analizza, which checks size and syntax and passes the parsed value to the json overload; the
 * offers it returns can then go to raggruppa. A result of the wrong overall shape throws
 * core::Errore, while a single unusable offer is skipped. SCRIPT, SCRIPT_CT and SITI keep their
 * first reading for the life of the process; carica_siti reads the files again at each call.
 */
#include "core/cardmarket_commenti.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/importers/cardtrader_testo.h"
#include "core/numeri.h"
#include "core/testo.h"

namespace core::cardmarket_commenti {

namespace {

// A file that is absent, unreadable or empty gives the same empty string, which errore_mancante
// then reports as missing.
std::string leggi_asset(const char* nome) {
  const auto p = core::catalogo::asset_locale(nome);
  if (!p) return {};
  std::ifstream in(*p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return in ? s.str() : std::string{};
}

std::string errore_mancante(const char* nome, const std::string& script) {
  if (!script.empty()) return {};
  return std::string("Non trovo il file «") + nome + "»: reinstalla Brivalto.";
}

std::string testo_di(const json& o, std::string_view chiave) {
  const auto it = o.find(chiave);
  if (it == o.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A finite JSON number, or the text of one written with a decimal point.
std::optional<double> prezzo_di(const json& o) {
  const auto it = o.find("prezzo");
  if (it == o.end()) return std::nullopt;
  std::optional<double> v;
  // Text without a point, such as "12" or "12,50", leaves v empty, and the caller then drops the
  // offer.
  if (it->is_number())
    v = it->get<double>();
  else if (it->is_string() && it->get_ref<const std::string&>().find('.') != std::string::npos)
    v = core::numeri::leggi_numero(it->get_ref<const std::string&>());
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Only emptiness counts for text, so "false" and "0" are true; 0, "", [], {} and null are false.
bool verita(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return false;
}

// A grade that is not a number counts as 0 and so sorts after the positive grades of its company.
double voto_numero(const std::string& voto) { return core::numeri::leggi_numero(voto).value_or(0); }

}  // namespace

const std::string& SCRIPT() {
  static const std::string s = leggi_asset(FILE_SCRIPT);
  return s;
}

const std::string& SCRIPT_CT() {
  static const std::string s = leggi_asset(FILE_SCRIPT_CT);
  return s;
}

std::map<std::string, Sito> carica_siti() {
  std::map<std::string, Sito> siti;
  const std::string cm = leggi_asset(FILE_SCRIPT);
  const std::string ct = leggi_asset(FILE_SCRIPT_CT);
  siti["cardmarket"] = {"Cardmarket", cm, ISTRUZIONI,
                        "Accedi a Cardmarket, filtra lingua e condizione, apri «Mostra più risultati», poi leggi.",
                        errore_mancante(FILE_SCRIPT, cm)};
  siti["cardtrader"] = {"CardTrader", ct, ISTRUZIONI_CT,
                        "Spunta «Graduato» nei filtri, scorri fino in fondo all'elenco, poi leggi.",
                        errore_mancante(FILE_SCRIPT_CT, ct)};
  return siti;
}

const std::map<std::string, Sito>& SITI() {
  static const std::map<std::string, Sito> siti = [] {
    auto s = carica_siti();
    // Puts the cached texts in the table, so it agrees with SCRIPT() and SCRIPT_CT().
    s["cardmarket"].script = SCRIPT();
    s["cardtrader"].script = SCRIPT_CT();
    return s;
  }();
  return siti;
}

Lettura analizza(std::string_view risultato) {
  if (risultato.size() > MAX_RISULTATO) throw core::Errore(ERRORE_RISULTATO);
  if (core::testo::rifila(risultato).empty()) return analizza(json::object());
  // The last argument turns parse exceptions off; bad syntax comes back as a discarded value
  // instead.
  json j = json::parse(risultato.begin(), risultato.end(), nullptr, false);
  if (j.is_discarded()) throw core::Errore(ERRORE_RISULTATO);
  return analizza(j);
}

Lettura analizza(const json& risultato) {
  if (risultato.is_null()) return {};
  if (!risultato.is_object()) throw core::Errore(ERRORE_RISULTATO);
  Lettura l;
  const auto it = risultato.find("offerte");
  if (it != risultato.end() && !it->is_null()) {
    if (!it->is_array()) throw core::Errore(ERRORE_RISULTATO);
    // Counts every row, also those skipped below: three rows of which one has no grade give righe
    // 3 and two offers.
    l.righe = static_cast<long long>(it->size());
    for (const auto& el : *it) {
      if (!el.is_object()) continue;
      // "testo" is read only when the "commento" key is absent; a null "commento" gives empty
      // text.
      const std::string commento = el.contains("commento") ? testo_di(el, "commento") : testo_di(el, "testo");
      const auto g = core::importers::cardtrader_testo::grado(std::string_view(commento));
      const auto prezzo = prezzo_di(el);
      if (!g || !prezzo || *prezzo <= 0) continue;
      l.offerte.push_back({g->ente, g->voto, *prezzo, core::testo::rifila(testo_di(el, "venditore")),
                           core::testo::rifila(testo_di(el, "paese")), core::testo::rifila(commento)});
    }
  }
  std::stable_sort(l.offerte.begin(), l.offerte.end(), [](const OffertaGradata& a, const OffertaGradata& b) {
    if (a.ente != b.ente) return a.ente < b.ente;
    // Grades compare as numbers, so "10" comes before "9", which text order would reverse.
    const double va = voto_numero(a.voto), vb = voto_numero(b.voto);
    if (va != vb) return va > vb;
    return a.prezzo < b.prezzo;
  });
  const auto v = risultato.find("verifica");
  l.verifica = v != risultato.end() && verita(*v);
  return l;
}

std::vector<Gruppo> raggruppa(const std::vector<OffertaGradata>& offerte) {
  std::vector<Gruppo> gruppi;
  // Unrounded price totals, where somme[i] belongs to gruppi[i].
  std::vector<double> somme;
  for (const auto& o : offerte) {
    auto it = std::find_if(gruppi.begin(), gruppi.end(),
                           [&](const Gruppo& g) { return g.ente == o.ente && g.voto == o.voto; });
    if (it == gruppi.end()) {
      gruppi.push_back({o.ente, o.voto, 0, o.prezzo, 0});
      somme.push_back(0);
      // push_back may have moved the elements, so the iterator is taken again.
      it = gruppi.end() - 1;
    }
    const size_t i = static_cast<size_t>(it - gruppi.begin());
    ++it->n;
    it->minimo = std::min(it->minimo, o.prezzo);
    somme[i] += o.prezzo;
  }
  // Must run before the sort, which reorders gruppi but not somme. Prices 20, 25 and 31 give 76 /
  // 3, stored as 25.33.
  for (size_t i = 0; i < gruppi.size(); ++i)
    gruppi[i].media = core::numeri::round2(somme[i] / static_cast<double>(gruppi[i].n));
  std::stable_sort(gruppi.begin(), gruppi.end(), [](const Gruppo& a, const Gruppo& b) {
    if (a.ente != b.ente) return a.ente < b.ente;
    return voto_numero(a.voto) > voto_numero(b.voto);
  });
  return gruppi;
}

}  // namespace core::cardmarket_commenti
