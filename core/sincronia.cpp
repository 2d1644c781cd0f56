#include "core/sincronia.h"

#include <optional>

#include "core/errore.h"
#include "core/log.h"

namespace core::sincronia {

namespace {

const log::Logger& registro() { return log::logger("sincronia"); }

Documento documento_vuoto() {
  Documento d;
  d.membro("formato", FORMATO);
  return d;
}

// The merge holds the rows of both sides: a file of it must still be one that every peer reads.
void controlla_righe(const Documento& unito) {
  std::size_t n = 0, figlie = 0;
  for (auto t : TABELLE) n += unito.righe(unito.tabella(t));
  for (const auto& f : FIGLIE) figlie += unito.righe(unito.tabella(f.tabella));
  if (n >= MASSIMO_RIGHE || figlie >= MASSIMO_RIGHE_FIGLIE) throw Errore(MSG_UNIONE_TROPPO_GRANDE);
}

// The store the apply made must be one this device can still send: past the cap every later run
// would merge and fail at its upload. Counted inside the apply's transaction, before the commit.
void controlla_invio(Db& db) {
  std::size_t n = 0;
  scrivi_istantanea(db, [&](std::string_view p) {
    n += p.size();
    if (n > MASSIMO_DECOMPRESSO) throw Errore(MSG_APPLICATO_TROPPO_GRANDE);
  });
}

// The store's document deflated once for two files: the sync file ends it with its closing brace,
// the base file with the drawer's member. The text itself is never held whole.
struct Invio {
  std::string gz, coda_file, coda_base;
};

Invio comprimi_istantanea(Db& db, const std::string& cassetto) {
  Compressore c;
  std::size_t n = 0;
  char trattenuto = 0;  // the last byte so far: the closing brace at the end
  {
    // A reading transaction: one consistent state, and the interface can still write meanwhile.
    db.exec("BEGIN");
    try {
      scrivi_istantanea(db, [&](std::string_view p) {
        if (p.empty()) return;
        n += p.size();
        if (n > MASSIMO_DECOMPRESSO) throw Errore(MSG_INVIO_TROPPO_GRANDE);
        if (trattenuto) c.aggiungi(std::string_view(&trattenuto, 1));
        c.aggiungi(p.substr(0, p.size() - 1));
        trattenuto = p.back();
      });
    } catch (...) {
      db.exec("ROLLBACK");
      throw;
    }
    db.exec("COMMIT");
  }
  auto [gz, base] = c.biforca();
  return Invio{std::move(gz), c.fine("}"), base.fine(coda_base(cassetto))};
}

}  // namespace

Db connessione_sincronia(const std::string& percorso) {
  Db db = db::connect(percorso, false);
  db.setBusyTimeout(BUSY_TIMEOUT_SINCRONIA_MS);
  // A run reads each synced table once and writes by id: the catalogue's large page cache would
  // only add to its peak of memory.
  db.exec("PRAGMA cache_size = -16384");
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
  // the merge, which borrows their texts, live together only inside the transaction. The base is
  // read once the remote text is known: when it is the very document this device last sent and the
  // drawer still holds, the remote document serves as both.
  std::optional<std::string> testo_base = leggi_testo_base(db);
  Documento base;
  bool base_e_remoto = false;
  int ricevute = 0;  // over every attempt: a retry's apply adds to the rows the first one wrote
  for (int tentativo = 1; tentativo <= opzioni.tentativi; ++tentativo) {
    FileCassetto scaricato = scarica(opzioni.url, d);
    const bool c_e_file = scaricato.file && !scaricato.file->empty();
    Documento remoto = documento_vuoto();
    {
      std::string testo = c_e_file ? decifra_testo(d.cifra, *scaricato.file) : std::string();
      scaricato.file.reset();
      if (testo_base) {
        base_e_remoto = c_e_file && base_di(*testo_base, testo, d.id);
        if (!base_e_remoto) base = documento_base(*testo_base, d.id).value_or(Documento());
        testo_base.reset();
        registro().info(base_e_remoto || !base.vuoto() ? "sincronizzazione con la base precedente"
                                                       : "sincronizzazione senza base");
      } else if (tentativo == 1) {
        registro().info("sincronizzazione senza base");
      }
      if (c_e_file) remoto = documento_di(testo);
    }
    const Documento* la_base = base_e_remoto ? &remoto : (base.vuoto() ? nullptr : &base);
    bool uguale = false;
    int scritte = 0;
    {
      db::Transazione t(db);
      const Documento locale = istantanea_documento(db);
      const Documento unito = fondi(locale, &remoto, la_base);
      controlla_righe(unito);
      scritte = applica_su(db, unito, locale);
      if (scritte > 0) controlla_invio(db);
      t.commit();
      uguale = c_e_file && uguali(unito, remoto);
    }
    ricevute += scritte;
    Esito e{.ricevute = ricevute, .inviato = false, .versione = scaricato.versione};
    // From here the remote document is the base of every later attempt, or they would count its
    // changes of a quantity a second time.
    base = std::move(remoto);
    base_e_remoto = false;
    if (uguale) {
      salva_base(db, base, d.id);
      registro().info("nessuna modifica da inviare (versione " + std::to_string(e.versione) + ", " +
                      std::to_string(e.ricevute) + " righe ricevute)");
      return e;
    }
    // When the store took in remote changes, the file must say so before the upload can fail: a
    // later run against the old base would count them again. A store left as it was keeps its base.
    if (scritte > 0) salva_base(db, base, d.id);
    const Invio invio = comprimi_istantanea(db, d.id);
    try {
      e.versione = carica(opzioni.url, d, cifra_compresso(d.cifra, invio.gz, invio.coda_file), scaricato.versione);
    } catch (const Conflitto&) {
      registro().info("il cassetto è cambiato durante la sincronizzazione: nuovo tentativo");
      continue;
    }
    e.inviato = true;
    salva_base_compressa(db, invio.gz, invio.coda_base);
    registro().info("inviata la versione " + std::to_string(e.versione) + " (" + std::to_string(e.ricevute) +
                    " righe ricevute)");
    return e;
  }
  throw Errore(MSG_TROPPI_CONFLITTI);
}

}  // namespace core::sincronia
