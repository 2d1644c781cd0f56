#pragma once
// The write model of the user's collection: named collections and copy rows, each row standing
// for a number of identical copies of one catalogue object in one collection. An added copy
// joins an identical live row; removals and deletions are soft (deleted_at), never physical.
#include <array>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "core/bilancio.h"
#include "core/db.h"
#include "core/prezzi.h"

namespace core::collezione {

using Voce = bilancio::Voce;
using bilancio::etichetta;

// Conditions from best to worst.
inline constexpr std::array<std::string_view, 7> CONDIZIONI = {"MT", "NM", "EX", "GD", "LP", "PL", "PO"};
inline constexpr std::array<Voce, 7> CONDIZIONI_LABEL = {{{"MT", "Mint"},
                                                          {"NM", "Near Mint"},
                                                          {"EX", "Excellent"},
                                                          {"GD", "Good"},
                                                          {"LP", "Light Played"},
                                                          {"PL", "Played"},
                                                          {"PO", "Poor"}}};

// Languages offered for a copy (other tables write Korean and Chinese as KO and ZH).
inline constexpr std::array<std::string_view, 9> LINGUE = {"IT", "EN", "JP", "FR", "DE", "ES", "PT", "KR", "CN"};

inline constexpr std::array<std::string_view, 5> VARIANTI = {"normal", "reverse", "holo", "firstEdition", "promo"};
inline constexpr std::array<Voce, 5> VARIANTI_LABEL = {{{"normal", "Normale"},
                                                        {"reverse", "Reverse holo"},
                                                        {"holo", "Holo"},
                                                        {"firstEdition", "Prima edizione"},
                                                        {"promo", "Promo"}}};

// Origins of a copy; the labels describe a card, so they are feminine.
inline constexpr std::array<Voce, 6> ORIGINI_LABEL = {{{"acquisto", "Acquistata"},
                                                       {"posseduta", "Già posseduta"},
                                                       {"sbustato", "Sbustata"},
                                                       {"scambio", "Da scambio"},
                                                       {"regalo", "Regalo"},
                                                       {"altro", "Altro"}}};

inline constexpr std::array<std::string_view, 4> STATI = {"posseduto", "venduto", "scambiato", "aperto"};

// The only columns of a copy row that `aggiorna` writes.
inline constexpr std::array<std::string_view, 13> CAMPI_MODIFICABILI = {
    "quantita",   "condizione",     "lingua", "variante",      "graded",       "prezzo_pagato",   "data_acquisto",
    "in_vendita", "prezzo_vendita", "note",   "collezione_id", "valore_fonte", "valore_personale"};

struct Collezione {
  std::string id;
  std::string nome;
  std::optional<std::string> descrizione;
  std::optional<std::string> colore;
  long long ordine = 0;
};

// The keywords of `aggiungi`; empty texts count as none.
struct OpzioniAggiungi {
  long long quantita = 1;
  std::optional<std::string> condizione = "NM";
  std::string lingua = "IT";
  std::string variante = "normal";
  std::optional<std::string> graded;
  std::optional<double> prezzo_pagato;
  std::optional<std::string> data_acquisto;
  std::optional<std::string> note;
  std::string origine = "acquisto";
  std::optional<std::string> da_possesso_id;
  std::optional<std::string> apertura_id;
  std::optional<std::string> controparte;
  bool unisci = true;
  std::optional<std::string> acquisto_id;
  bool costo_stimato = false;
};

// Fields for `aggiorna`: column name -> value (std::monostate writes null).
using Campi = std::map<std::string, prezzi::Valore, std::less<>>;

struct OpzioniElenco {
  std::optional<std::string> collezione_id;
  std::optional<std::string> cerca;
  std::optional<std::string> tipo;
  bool solo_in_vendita = false;
  std::string ordina = "nome";  // "nome", "prezzo", "espansione"; anything else: by name alone
  // False leaves prezzo_trend empty and spares its read for every row (the price order still
  // uses it).
  bool trend = true;
  // Only the objects whose id starts with this text, case counting ("jp-": the Japanese ones).
  std::optional<std::string> prefisso;
  // The first this many rows of the order only.
  std::optional<long long> limite;
  // `chiavi` reads the connection's copy of the listing (copia_elenco) instead of the view; the
  // price order, which the copy does not hold, always reads the view.
  bool dalla_copia = false;
};

// A row of a listing reduced to what places it: a page keeps these for every row, in the
// listing's order, and reads the rows themselves a screenful at a time (righe_di).
struct ChiaveRiga {
  std::string possesso_id;
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::optional<std::string> espansione_id;
  long long quantita = 0;
};

// One row of v_collezione: a held copy row with its object, expansion and Cardmarket trend.
struct RigaCollezione {
  std::string possesso_id;
  std::optional<std::string> collezione_id;
  std::optional<std::string> collezione;
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::string nome;
  std::optional<std::string> numero;
  std::optional<long long> numero_ord;
  std::optional<std::string> rarita;
  std::optional<std::string> espansione_id;
  std::optional<std::string> espansione;
  std::optional<std::string> data_uscita;
  std::optional<long long> tot_carte;
  long long quantita = 0;
  std::optional<std::string> condizione;
  std::optional<std::string> lingua;
  std::optional<std::string> variante;
  std::optional<std::string> graded;
  std::optional<double> prezzo_pagato;
  std::optional<std::string> data_acquisto;
  std::optional<std::string> note;
  std::optional<std::string> origine;
  std::optional<std::string> stato;
  long long in_vendita = 0;
  std::optional<double> prezzo_vendita;
  std::optional<std::string> da_possesso_id;
  std::optional<double> prezzo_trend;
};

// Live collections by `ordine`, then name.
std::vector<Collezione> collezioni(Db& db);
Collezione crea_collezione(Db& db, const std::string& nome,
                           const std::optional<std::string>& descrizione = std::nullopt,
                           const std::optional<std::string>& colore = std::nullopt);
void rinomina_collezione(Db& db, const std::string& collezione_id, const std::string& nome);
// Soft-deletes the collection and every live copy row in it, with one timestamp.
void elimina_collezione(Db& db, const std::string& collezione_id);
// The first collection; a new "Principale" when there is none.
Collezione collezione_default(Db& db);

// Adds copies (merging into an identical live held row unless unisci is false) and books the
// purchase when bought at a price; returns the id of the row that received the copies.
std::string aggiungi(Db& db, const std::string& collezione_id, const std::string& oggetto_tipo,
                     const std::string& oggetto_id, const OpzioniAggiungi& opzioni = {});
// `aggiungi` of every card id in one transaction: all are added or none. Ids in order.
std::vector<std::string> aggiungi_molte(Db& db, const std::string& collezione_id, const std::vector<std::string>& carte,
                                        const OpzioniAggiungi& opzioni = {});
// Card ids of the expansion whose numero_ord lies in [da, a], in number order.
std::vector<std::string> carte_intervallo(Db& db, const std::string& espansione_id, long long da, long long a);

// Writes the given fields among CAMPI_MODIFICABILI and updated_at; other names are ignored and
// with none left nothing is written.
void aggiorna(Db& db, const std::string& possesso_id, const Campi& campi);
// Takes `quantita` copies away, or the whole row (soft delete) when none is given or it holds
// no more than that. A quantity below 1 is refused.
void rimuovi(Db& db, const std::string& possesso_id, std::optional<long long> quantita = std::nullopt);

// Rows with equal keys of the order follow their copy id, so that a listing read in pieces
// gives the same order as read whole.
std::vector<RigaCollezione> elenco(Db& db, const OpzioniElenco& opzioni = {});
// The object key (kind, id) halfway through the copy rows in that order, every row counted:
// where reads of all the copies split in two halves. None without copy rows; a missing field
// reads as empty.
std::optional<std::pair<std::string, std::string>> oggetto_a_meta(Db& db);
// The same listing as keys, in the same order. `a_lato`, a twin of `db` (db::gemelle), reads
// half of the whole store's copies beside `db`.
std::vector<ChiaveRiga> chiavi(Db& db, const OpzioniElenco& opzioni = {}, Db* a_lato = nullptr);
// Copies the columns of v_collezione that filter, search and order a listing into a temporary
// table of this connection, anew at each call: a page that lists the same data again and again
// (a letter typed in its search box) reads the copy instead of joining the catalogue for every
// row each time.
void copia_elenco(Db& db);
// The rows of the given copy ids in the order of the ids; an id that is not a held copy row
// (gone since its key was read) is left out. Without `trend` prezzo_trend stays empty.
std::vector<RigaCollezione> righe_di(Db& db, const std::vector<std::string>& ids, bool trend = false);
// The copy's row of v_collezione; none when it is not a live held copy.
std::optional<RigaCollezione> riga(Db& db, const std::string& possesso_id);
// The row as valore_possesso reads it.
prezzi::Riga come_riga(const RigaCollezione& r);

// Copies of the object over its live rows, in every collection and state.
long long quantita_posseduta(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id);
// Card id -> held copies of the expansion's cards; cards without copies are absent.
std::map<std::string, long long> posseduti_in_espansione(Db& db, const std::string& espansione_id);

}  // namespace core::collezione
