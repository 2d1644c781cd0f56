#pragma once
// The maker's matching panel, both ways: the decisions taken there (and the hand-checked fixed
// matches) applied as `manuale` links, and the files the panel reads, one per expansion with its
// cards, their current links and ranked candidates on both marketplaces, plus an index and a
// search list. The formats are in docs/pannello.md. Log lines go to the logger `abbinamenti`.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/sincronia_json.h"

namespace core::abbinamenti_pannello {

using Json = core::sincronia::Json;

// The variant codes that the panel offers, in its order.
inline constexpr std::array<std::string_view, 6> VARIANTI = {
    "normal", "reverse", "holo", "reverse_pokeball", "reverse_masterball", "energy_reverse"};
// Suggestions shown per site; every candidate pool part and every list is cut at twice this.
inline constexpr int N_SUGG = 6;

// The address pattern of a Cardmarket product picture, "{code}" the image code of the product's
// Cardmarket expansion and "{pid}" the product id, on the host of core::catalogo::indirizzi().
std::string CM_IMG();

// One decision of the panel: `id` none means that the card is not on that site.
struct Decisione {
  std::optional<std::string> carta;
  std::string fonte;  // cardmarket or cardtrader; any other is skipped
  std::optional<std::string> id;
  std::optional<std::string> var;  // CardTrader variant, normal when none
  bool operator==(const Decisione&) const = default;
};

// The decisions of a JSON list as the panel sends it: `id` a number or a text, texts kept as they
// are. An element that is no object, or a field of another kind, gives a decision without card.
std::vector<Decisione> leggi_decisioni(const Json& lista);

struct Esito {
  int applicate = 0;
  std::vector<std::string> scartate;  // "{card}: carta non trovata", "{card}: blueprint CardTrader {id} non esiste"
};

// Applies the decisions in list order, in one transaction with one time stamp: a Cardmarket
// product moves to the decided card (another card holding it by hand keeps it too); a CardTrader
// blueprint moves with its variant, its previous holder losing the ids it gave and falling back on
// its remaining normal blueprint. Refused decisions are reported, the rest applied; a store error
// commits nothing.
Esito applica_decisioni(Db& db, const std::vector<Decisione>& decisioni);

struct EspansioneNuova {
  std::string id;
  std::string nome;
  int carte = 0;
};

struct Riepilogo {
  int senza_cm = 0;  // cards given Cardmarket suggestions
  int senza_ct = 0;  // cards given CardTrader suggestions
  int nuove_da_abbinare = 0;
  int carte_nuove = 0;
  std::vector<EspansioneNuova> espansioni_nuove;
};
Json in_json(const Riepilogo& r);

struct OpzioniPrepara {
  // The ids the job's store held before tonight's rebuild; empty: nothing counts as new.
  std::set<std::string> carte_prima;
  std::set<std::string> esp_prima;
  // (card id, source) pairs verified absent from that site.
  std::set<std::pair<std::string, std::string>> non_esiste;
};

struct FilePannello {
  std::map<std::string, std::string> file;  // "esp/{stem}.json", "indice.json", "cerca.json" -> bytes
  Riepilogo riepilogo;
};

// The panel's files from the store, which it only reads. An expansion is named by the safe stem
// of core::storico; two expansions whose ids come to one stem get no file and a warning each.
FilePannello prepara(Db& db, const OpzioniPrepara& opzioni = {});

// The text rules of the candidates' ranking (the module's own, not the matchers').
// Names: ASCII of the compatibility decomposition, lower case, brackets and their content out,
// "-gx"/"-ex" as words, every other run of signs one blank.
std::string _norm(std::string_view testo);
// Collector numbers: before the first "/", trimmed, lower case, leading zeros of a digit run out
// when digits follow ("021/173" -> "21", "TG05" -> "tg5", "000" -> "0").
std::string _num(std::string_view testo);
// 0.0 when either is empty, 1.0 when equal, else difflib's ratio(a, b).
double _sim(std::string_view a, std::string_view b);

}  // namespace core::abbinamenti_pannello
