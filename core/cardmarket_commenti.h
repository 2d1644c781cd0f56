#pragma once
// Graded offers read from a card's page on Cardmarket or CardTrader, opened by the user inside
// the program: the page scripts that read the offer rows already on the page, the instruction
// texts of each site, and the reading of a page script's result into graded offers.
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace core::cardmarket_commenti {

using json = nlohmann::ordered_json;

// A page script's result larger than this is not a reading of one page.
inline constexpr size_t MAX_RISULTATO = 4 * 1024 * 1024;

inline constexpr const char* ERRORE_RISULTATO = "Il risultato della lettura non è valido.";

struct OffertaGradata {
  std::string ente;
  std::string voto;
  double prezzo = 0;
  std::string venditore;
  std::string paese;
  std::string commento;
  bool operator==(const OffertaGradata&) const = default;
};

struct Lettura {
  std::vector<OffertaGradata> offerte;
  long long righe = 0;
  bool verifica = false;
  bool operator==(const Lettura&) const = default;
};

struct Gruppo {
  std::string ente;
  std::string voto;
  long long n = 0;
  double minimo = 0;
  double media = 0;  // rounded to cents, half to even
  bool operator==(const Gruppo&) const = default;
};

inline constexpr std::array<std::string_view, 4> ISTRUZIONI = {
    "<b>Accedi a Cardmarket</b> nella pagina che si apre: senza accesso Cardmarket mostra solo le prime offerte e "
    "«Mostra più risultati» chiede di entrare.",
    "Apri i <b>filtri</b> e scegli la <b>lingua</b> della tua carta e la <b>condizione</b> che corrisponde alla "
    "gradazione: per un PSA 10 di solito <b>Mint</b>, per un 9 <b>Near Mint</b>.",
    "Clicca <b>«Mostra più risultati»</b> finché vuoi, poi <b>«Leggi le offerte gradate»</b>.",
    "Brivalto cerca ente e voto nei commenti (es. «PSA 10») e ti mostra le offerte trovate: scegli quella da usare, "
    "oppure la media di un voto."};

inline constexpr std::array<std::string_view, 4> ISTRUZIONI_CT = {
    "Nei filtri della pagina (a sinistra; sul telefono tocca <b>Filtri</b>) spunta <b>«Graduato»</b> in «Extra»: "
    "restano solo le carte in slab.",
    "Se vuoi, scegli anche la <b>lingua</b> della tua carta.",
    "Scorri fino in fondo all'elenco, così tutte le offerte sono caricate, poi <b>«Leggi le offerte gradate»</b>.",
    "Brivalto cerca ente e voto nei commenti dei venditori (es. «[PSA 10.0]») e ti mostra le offerte trovate: scegli "
    "quella da usare, oppure la media di un voto."};

inline constexpr const char* FILE_SCRIPT = "leggi_cardmarket.js";
inline constexpr const char* FILE_SCRIPT_CT = "leggi_cardtrader.js";

struct Sito {
  std::string nome;
  std::string script;  // empty when its file is missing
  std::array<std::string_view, 4> istruzioni;
  std::string nota;
  std::string errore;  // why the site cannot be read (its script file is missing), else empty
};

// The page scripts, read once from the program's assets (empty when the file is missing).
const std::string& SCRIPT();
const std::string& SCRIPT_CT();

// Site code ("cardmarket", "cardtrader") -> its entry, built once.
const std::map<std::string, Sito>& SITI();
// The same table read from the assets now (the tests point the assets elsewhere).
std::map<std::string, Sito> carica_siti();

// A page script's result, as JSON text (empty: an empty object) or already parsed. Throws
// core::Errore when the text is not JSON or the result is not an object.
Lettura analizza(std::string_view risultato);
Lettura analizza(const json& risultato);
inline Lettura analizza(const std::string& risultato) { return analizza(std::string_view(risultato)); }
inline Lettura analizza(const char* risultato) { return analizza(std::string_view(risultato)); }

// Per company and grade: count, lowest price and mean; by company, then grade from the highest.
std::vector<Gruppo> raggruppa(const std::vector<OffertaGradata>& offerte);

}  // namespace core::cardmarket_commenti
