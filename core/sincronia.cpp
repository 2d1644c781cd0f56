#include "core/sincronia.h"

#include "core/log.h"

namespace core::sincronia {

namespace {

const log::Logger& registro() { return log::logger("sincronia"); }

Documento documento_vuoto() {
  Documento d;
  d.membro("formato", FORMATO);
  return d;
}

}  // namespace

Db connessione_sincronia(const std::string& percorso) {
  Db db = db::connect(percorso, false);
  db.setBusyTimeout(BUSY_TIMEOUT_SINCRONIA_MS);
  return db;
}

Fusione fondi_e_applica(Db& db, const Json& remoto, const Json& base) {
  const Documento r = Documento::da_json(remoto), b = Documento::da_json(base);
  const bool tre_vie = base.is_object() && !base.empty();
  db::Transazione t(db);
  const Documento locale = istantanea_documento(db);
  const Documento unito = fondi(locale, &r, tre_vie ? &b : nullptr);
  Fusione f;
  f.ricevute = applica_su(db, unito, locale);
  t.commit();
  f.unito = unito.a_json();
  return f;
}

Esito sincronizza(Db& db, const Chiave& chiave, const OpzioniSincronia& opzioni) {
  const Derivate d = deriva(chiave);
  // Every document is held as compact rows (Documento): the local, remote and base documents and
  // the merge, which borrows their texts, live together only inside the transaction.
  Documento base = leggi_base_documento(db, d.id).value_or(Documento());
  registro().info(base.vuoto() ? "sincronizzazione senza base" : "sincronizzazione con la base precedente");
  int ricevute = 0;  // over every attempt: a retry's apply adds to the rows the first one wrote
  for (int tentativo = 1; tentativo <= opzioni.tentativi; ++tentativo) {
    FileCassetto scaricato = scarica(opzioni.url, d);
    const bool c_e_file = scaricato.file && !scaricato.file->empty();
    Documento remoto = c_e_file ? decifra_documento(d.cifra, *scaricato.file) : documento_vuoto();
    scaricato.file.reset();
    bool uguale = false;
    {
      db::Transazione t(db);
      const Documento locale = istantanea_documento(db);
      const Documento unito = fondi(locale, &remoto, base.vuoto() ? nullptr : &base);
      ricevute += applica_su(db, unito, locale);
      t.commit();
      uguale = c_e_file && uguali(unito, remoto);
    }
    Esito e{.ricevute = ricevute, .inviato = false, .versione = scaricato.versione};
    // From here the store holds the remote changes: the remote document is the base of every later
    // attempt or run, or they would count its changes of a quantity a second time.
    base = std::move(remoto);
    salva_base(db, base, d.id);
    if (uguale) {
      registro().info("nessuna modifica da inviare (versione " + std::to_string(e.versione) + ", " +
                      std::to_string(e.ricevute) + " righe ricevute)");
      return e;
    }
    const Documento da_inviare = istantanea_documento(db);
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
