#pragma once
// Collection sync: the link key and its derived values, the encrypted file, the drawer client, the
// three-way merge, the apply, and one sync run. The run is what a worker thread calls, on a
// connection of its own (see connessione_sincronia).
#include <string>

#include "core/db.h"
#include "core/sincronia_applica.h"
#include "core/sincronia_cassetto.h"
#include "core/sincronia_chiave.h"
#include "core/sincronia_file.h"
#include "core/sincronia_fondi.h"
#include "core/sincronia_json.h"

namespace core::sincronia {

inline constexpr int BUSY_TIMEOUT_SINCRONIA_MS = 30000;
inline constexpr const char* MSG_TROPPI_CONFLITTI = "Troppi aggiornamenti contemporanei: riprova tra poco.";
inline constexpr const char* MSG_UNIONE_TROPPO_GRANDE =
    "Sincronizzazione rifiutata: i dati di questo computer e quelli ricevuti insieme contano 300.000 righe o più "
    "(o 2.000.000 righe di scambi e di istantanee), troppe per un file di sincronizzazione.";
inline constexpr const char* MSG_INVIO_TROPPO_GRANDE =
    "Sincronizzazione non inviata: i dati di questo computer supererebbero i 200 MiB che un file di "
    "sincronizzazione può contenere.";

inline constexpr const char* MSG_APPLICATO_TROPPO_GRANDE =
    "Sincronizzazione rifiutata: con i dati ricevuti, quelli di questo computer supererebbero i 200 MiB che un file "
    "di sincronizzazione può contenere, e nessuna sincronizzazione successiva potrebbe inviarli. Non è stato "
    "cambiato nulla.";

struct Esito {
  int ricevute = 0;      // rows and child groups the run changed in the store
  bool inviato = false;  // a new file was uploaded
  long long versione = 0;
};

struct OpzioniSincronia {
  std::string url = URL_PREDEFINITO;
  int tentativi = 3;
};

// The worker's own connection to the store file: no migrations, a busy time-out of 30 s.
Db connessione_sincronia(const std::string& percorso);

struct Fusione {
  Json unito;
  int ricevute = 0;
};

// In one BEGIN IMMEDIATE transaction: read the store, merge it with `remoto` against `base`, write
// the result. A write of another connection cannot slip between the read and the write.
Fusione fondi_e_applica(Db& db, const Json& remoto, const Json& base);

// One sync run for the link of `chiave`. Throws CollegamentoRevocato, http::ErroreRete, or
// core::Errore (decryption, too many conflicts, the apply, any other answer of the drawer).
Esito sincronizza(Db& db, const Chiave& chiave, const OpzioniSincronia& opzioni = {});

}  // namespace core::sincronia
