#pragma once
// Read-only reports of the accounts, over the ledger, the purchase orders and the copies: the
// monthly series, the per-copy detail, the openings of sealed products with the cards found in
// them, the timeline the accounts page draws and the explanation of the trend figure. They belong
// to the accounts module, so they live in core::bilancio beside the ledger. Nothing here writes.
// Values of copies always come from prezzi::valore_possesso for the caller's price source.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/acquisti.h"
#include "core/bilancio.h"
#include "core/db.h"
#include "core/prezzi.h"

namespace core::bilancio {

// One month of the ledger: money out and money in (budget excluded from the money in).
struct Mese {
  std::string mese;  // YYYY-MM
  double uscite = 0;
  double entrate = 0;
};

// One held copy row against what it cost.
struct DettaglioArticolo {
  std::string possesso_id;
  std::string nome;
  std::optional<std::string> espansione;
  std::optional<std::string> numero;
  std::string tipo;
  std::optional<std::string> origine;
  long long quantita = 0;
  std::optional<double> pagato;
  std::optional<double> valore;
  std::optional<double> diff;
  std::optional<double> diff_tot;
  std::optional<double> pct;
};

// One copy row found in an opened product.
struct CartaTrovata {
  std::string possesso_id;
  std::string tipo;
  std::string id;
  std::string nome;
  std::optional<std::string> numero;
  std::optional<std::string> rarita;
  std::optional<std::string> espansione;
  std::optional<std::string> codice;
  long long quantita = 0;
  std::optional<std::string> variante;
  std::optional<double> valore;
  double valore_tot = 0;
};

// One opening of a sealed product.
struct Apertura {
  std::string apertura_id;
  std::string data;
  std::string possesso_id;
  std::optional<std::string> nome;
  long long aperte = 0;
  std::optional<double> prezzo_unit;
  std::optional<std::string> img_url;
  std::optional<std::string> prodotto_id;  // never set: the product is reached through possesso_id
  double costo = 0;
  long long carte = 0;
  std::vector<CartaTrovata> carte_lista;  // highest value first
  double valore = 0;
  double resa = 0;
};

// A newest opening, for choosing the one pulled cards are tied to.
struct AperturaRecente {
  std::string id;
  std::string data;
  std::optional<long long> quantita;
  std::optional<std::string> nome;
  std::string possesso_id;
};

// One event of the accounts timeline: a purchase order, an opening or another movement.
struct Evento {
  std::string tipo;  // "acquisto" for an order, "apertura", or a movement kind
  std::string id;
  std::string data;
  std::string titolo;
  std::string sottotitolo;
  std::optional<double> importo;  // none for an opening
  bool ordine = false;
  // Order.
  std::optional<double> spedizione;
  std::optional<std::string> stato;
  std::optional<std::string> tracking;
  std::optional<std::string> corriere;
  std::optional<std::string> url_tracking;
  std::vector<acquisti::Articolo> articoli;
  std::optional<std::string> note;
  // Opening.
  std::optional<double> costo;
  std::optional<double> valore;
  std::optional<double> resa;
  std::vector<CartaTrovata> carte;
  // Opening and movement.
  std::optional<std::string> possesso_id;
  // Movement.
  std::optional<std::string> scambio_id;
};

// One line of the explanation: a copy row, or an opening with what it gave.
struct RigaSpiegazione {
  std::string nome;
  std::string set;
  long long quantita = 0;
  double pagato = 0;
  double valore = 0;
  double diff = 0;
  std::string nota;
};

// The trend figure taken apart: lines with a cost, then the cash entries without a copy, then
// the line that balances what the lines cannot show.
struct Spiegazione {
  Riepilogo riepilogo;
  std::vector<RigaSpiegazione> righe;  // highest diff first
  std::vector<std::pair<std::string, double>> altre;
  double tot_pagato = 0;
  double tot_valore = 0;
  double guadagno_carte = 0;
  double altre_tot = 0;
};

inline constexpr const char* VOCE_CONGUAGLIO =
    "Copie pagate ma non più in collezione (rimosse, vendute o aperte in più copie)";

// Money out and in per month of the live movements, oldest month first.
std::vector<Mese> serie_mensile(Db& db);

// Every held copy row with price paid against value, by name and number.
std::vector<DettaglioArticolo> dettaglio_articoli(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT,
                                                  bool solo_con_prezzo = false);

// Openings of sealed products still in the catalogue, newest first.
std::vector<Apertura> aperture(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT);

std::vector<AperturaRecente> aperture_recenti(Db& db, long long limite = 30);

// Orders, openings and other movements, newest date first (orders, then openings, then
// movements on the same date), at most `limite`.
std::vector<Evento> timeline(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT, long long limite = 300);

Spiegazione spiegazione(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT);

}  // namespace core::bilancio
