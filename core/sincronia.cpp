#include "core/sincronia.h"

#include "core/log.h"

namespace core::sincronia {

namespace {

const log::Logger& registro() { return log::logger("sincronia"); }

Json documento_vuoto() {
  Json d = Json::object();
  d["formato"] = FORMATO;
  return d;
}

}  // namespace

Db connessione_sincronia(const std::string& percorso) {
  Db db = db::connect(percorso, false);
  db.setBusyTimeout(BUSY_TIMEOUT_SINCRONIA_MS);
  return db;
}

Fusione fondi_e_applica(Db& db, const Json& remoto, const Json& base) {
  db::Transazione t(db);
  const Json locale = istantanea(db);
  Fusione f;
  f.unito = fondi(locale, remoto, base);
  f.ricevute = applica_su(db, f.unito, locale);
  t.commit();
  return f;
}

Esito sincronizza(Db& db, const Chiave& chiave, const OpzioniSincronia& opzioni) {
  const Derivate d = deriva(chiave);
  Json base = leggi_base(db, d.id).value_or(Json());
  registro().info(base.is_null() ? "sincronizzazione senza base" : "sincronizzazione con la base precedente");
  int ricevute = 0;  // over every attempt: a retry's apply adds to the rows the first one wrote
  for (int tentativo = 1; tentativo <= opzioni.tentativi; ++tentativo) {
    const FileCassetto scaricato = scarica(opzioni.url, d);
    const bool c_e_file = scaricato.file && !scaricato.file->empty();
    const Json remoto = c_e_file ? decifra(d.cifra, *scaricato.file) : documento_vuoto();
    const Fusione f = fondi_e_applica(db, remoto, base);
    ricevute += f.ricevute;
    Esito e{.ricevute = ricevute, .inviato = false, .versione = scaricato.versione};
    // From here the store holds the remote changes: the remote document is the base of every later
    // attempt or run, or they would count its changes of a quantity a second time.
    base = remoto;
    if (c_e_file && uguali(f.unito, remoto)) {
      salva_base(db, remoto, d.id);
      registro().info("nessuna modifica da inviare (versione " + std::to_string(e.versione) + ", " +
                      std::to_string(e.ricevute) + " righe ricevute)");
      return e;
    }
    salva_base(db, remoto, d.id);
    const Json da_inviare = istantanea(db);
    try {
      e.versione = carica(opzioni.url, d, cifra(d.cifra, da_inviare), scaricato.versione);
    } catch (const Conflitto&) {
      registro().info("il cassetto è cambiato durante la sincronizzazione: nuovo tentativo");
      continue;
    }
    e.inviato = true;
    salva_base(db, da_inviare, d.id);
    registro().info("inviata la versione " + std::to_string(e.versione) + " (" + std::to_string(e.ricevute) +
                    " righe ricevute)");
    return e;
  }
  throw Errore(MSG_TROPPI_CONFLITTI);
}

}  // namespace core::sincronia
