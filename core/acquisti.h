#pragma once
// Purchase orders: one order per parcel, with its seller, channel, goods total, shipping cost,
// tracking number and courier. The copies bought in an order point at it by acquisto_id, and so
// do their purchase movements and the order's shipping movement. Orders placed as a buyer on
// CardTrader are imported with their lines matched to the catalogue.
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bilancio.h"
#include "core/db.h"
#include "core/prezzi.h"

namespace core::importers::cardtrader {
class CardTraderClient;
}

namespace core::acquisti {

using Voce = bilancio::Voce;
using bilancio::etichetta;

// Purchase channels.
inline constexpr std::array<Voce, 6> CANALI = {{{"cardmarket", "Cardmarket"},
                                                {"cardtrader", "CardTrader"},
                                                {"ebay", "eBay"},
                                                {"negozio", "Negozio"},
                                                {"privato", "Privato"},
                                                {"altro", "Altro"}}};

// Order states; a new order is `ordinato`.
inline constexpr std::array<Voce, 4> STATI = {
    {{"ordinato", "Ordinato"}, {"spedito", "Spedito"}, {"consegnato", "Consegnato"}, {"problema", "Problema"}}};

struct Corriere {
  std::string_view chiave;
  std::string_view etichetta;
  // The courier's tracking page, "{n}" standing for the tracking number.
  std::string_view pagina;
};

// Couriers in the order the order dialog offers them; the last one tracks any parcel.
inline constexpr std::array<Corriere, 10> CORRIERI = {{
    {"poste", "Poste Italiane", "https://www.poste.it/cerca/index.html#/risultati-spedizioni/{n}"},
    {"brt", "BRT", "https://vas.brt.it/vas/sped_det_show.hsm?referer=sped_numspe_par.htm&Nspediz={n}"},
    {"gls", "GLS", "https://www.gls-italy.com/IT/it/servizi-online/ricerca-spedizioni/?match={n}"},
    {"sda", "SDA",
     "https://www.sda.it/wps/portal/Servizi_online/dettaglio-spedizione?locale=it&tracing.letteraVettura={n}"},
    {"dhl", "DHL", "https://www.dhl.com/it-it/home/tracciabilita.html?tracking-id={n}"},
    {"ups", "UPS", "https://www.ups.com/track?loc=it_IT&tracknum={n}"},
    {"fedex", "FedEx / TNT", "https://www.fedex.com/fedextrack/?trknbr={n}"},
    {"inpost", "InPost", "https://inpost.it/trova-il-tuo-pacco?number={n}"},
    {"nexive", "Nexive", "https://www.nexive.it/tracking?codice={n}"},
    {"17track", "Altro (17TRACK)", "https://t.17track.net/it#nums={n}"},
}};

// The order columns that `aggiorna` writes; nothing else reaches its SET clause.
inline constexpr std::array<std::string_view, 9> CAMPI_MODIFICABILI = {
    "data", "note", "stato", "canale", "totale", "corriere", "tracking", "venditore", "spedizione"};

// A row of acquisti.
struct Ordine {
  std::string id;
  std::string data;
  std::optional<std::string> venditore;
  std::optional<std::string> canale;
  double totale = 0;
  std::optional<double> spedizione;
  std::optional<std::string> tracking;
  std::optional<std::string> corriere;
  std::string stato;
  std::optional<std::string> note;
  std::optional<long long> ct_order_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
};

// One line of an order: a live copy row bought in it, with the names of its object.
struct Articolo {
  std::string possesso_id;
  std::string oggetto_tipo;
  std::string oggetto_id;
  long long quantita = 0;
  std::optional<double> prezzo_pagato;
  std::optional<std::string> variante;
  std::optional<std::string> condizione;
  std::optional<std::string> lingua;
  std::optional<std::string> stato;
  bool costo_stimato = false;
  std::optional<std::string> nome;
  std::optional<std::string> numero;
  std::optional<std::string> espansione;
};

// The fields of a new order; empty texts count as none.
struct NuovoOrdine {
  std::optional<std::string> data;  // today when none
  std::optional<std::string> venditore;
  std::optional<std::string> canale;
  double totale = 0;
  double spedizione = 0;
  std::optional<std::string> tracking;
  std::optional<std::string> corriere;  // recognised from the tracking number when none
  std::string stato = "ordinato";
  std::optional<std::string> note;
};

// Fields for `aggiorna`: column name -> value (std::monostate writes null).
using Campi = std::map<std::string, prezzi::Valore, std::less<>>;

// What an import of CardTrader buyer orders did.
struct EsitoImportazione {
  long long nuovi = 0;                   // orders created or restored
  long long aggiornati = 0;              // orders whose state or tracking was refreshed
  long long articoli = 0;                // lines added to the collection
  std::vector<std::string> non_trovati;  // "{name} ×{quantity}" of lines not in the catalogue
  // Orders refused ("Ordine CardTrader {code} non importato: {reason}"; the others were imported)
  // and lines booked other than they came, one text each.
  std::vector<std::string> errori;
};

// `errori` as the reports of an import show them after their own sentence: "Da controllare:", one
// line each, at most `quanti` of them, then "e altri N"; the empty text without any.
std::string testo_errori(const std::vector<std::string>& errori, std::size_t quanti = 10);

// The courier key of a tracking number, from its shape; none when nothing fits.
std::optional<std::string> riconosci_corriere(std::string_view tracking);

// The courier's tracking page for the number (the generic tracker for an unknown or missing
// courier); none without a tracking number.
std::optional<std::string> url_tracking(const std::optional<std::string>& corriere,
                                        const std::optional<std::string>& tracking);

// Creates an order (and its shipping movement when it has a shipping cost); returns its id.
std::string crea(Db& db, const NuovoOrdine& ordine = {});

// Writes the given fields among CAMPI_MODIFICABILI and updated_at; other names are ignored. A
// change of shipping replaces the shipping movement.
void aggiorna(Db& db, const std::string& aid, const Campi& campi);

// Soft-deletes the order and its movements; with con_articoli also its copy rows.
void elimina(Db& db, const std::string& aid, bool con_articoli = false);

// Takes one copy row out of the order (with its movements) and recomputes the total.
void togli_articolo(Db& db, const std::string& aid, const std::string& possesso_id);

// Changes the unit price paid of one line and re-books its cost.
void cambia_prezzo_articolo(Db& db, const std::string& aid, const std::string& possesso_id,
                            std::optional<double> prezzo_unit, bool stima = false);

// Live orders, newest date first, then newest creation.
std::vector<Ordine> elenco(Db& db, long long limite = 200);

// The order row, deleted or not.
std::optional<Ordine> acquisto(Db& db, const std::string& aid);

// The order's live copy rows (sold or opened ones too) in order of creation.
std::vector<Articolo> articoli(Db& db, const std::string& aid);

// Stores the goods total (the order's live purchase movements) and returns it unrounded.
double ricalcola_totale(Db& db, const std::string& aid);

// CardTrader's state of an order as one of STATI.
std::string stato_da_ct(const nlohmann::ordered_json& ordine);

// Reads every buyer order of the account and records them; the lines go into the collection.
// A failure of the client passes on before anything is written.
EsitoImportazione importa_cardtrader(Db& db, importers::cardtrader::CardTraderClient& client,
                                     const std::string& collezione_id);

// Records CardTrader buyer orders, each one whole or not at all: a store failure rolls back the
// order it hit and passes on, the orders before it stay recorded.
EsitoImportazione registra_ordini_cardtrader(Db& db, const nlohmann::ordered_json& ordini,
                                             const std::string& collezione_id);

}  // namespace core::acquisti
