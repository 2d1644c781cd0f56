#pragma once
// The insert panel's save, without widgets: the opening of a sealed product the cards come
// from, the copies and the graded value, all in one transaction, so a failure leaves the store
// as it was and a retry does not open a second sealed copy.
#include <optional>
#include <string>
#include <vector>

#include "core/collezione.h"
#include "core/db.h"

namespace desktop::dialogs {

enum class Apertura { nuova, recente, nessuna };

struct Inserimento {
  std::string collezione_id;
  bool singolo = true;  // one object (aggiungi) or a list of cards (aggiungi_molte)
  std::string oggetto_tipo = "carta";
  std::vector<std::string> ids;
  core::collezione::OpzioniAggiungi valori;
  // Only for the origin "sbustato".
  Apertura apertura = Apertura::nessuna;
  std::optional<std::string> sigillato_id;  // the product copy to open (a new opening)
  long long da_aprire = 1;                  // how many of it
  std::optional<std::string> movimento_id;  // a recent opening
  // The graded box's stored value (single card with a graded text only).
  std::optional<std::string> valore_fonte;
  std::optional<double> valore_personale;
};

enum class EsitoSalva { salvato, nessuna_carta, manca_sigillato };

struct Salvataggio {
  EsitoSalva esito = EsitoSalva::salvato;
  std::vector<std::string> possessi;  // the copy rows that received the copies
};

// Writes nothing for the two refusals; throws (after rolling everything back) on a failure.
Salvataggio salva_inserimento(core::Db& db, const Inserimento& ins);

}  // namespace desktop::dialogs
