/*
 * Turns a filled-in insert request into stored copies. An empty card list, or a new opening with
 * no sealed copy chosen, is refused before the transaction starts. Inside it the sealed product is
 * opened first, because the copies are then added with that opening's id and the source copy's id
 * in their options.
 */
#include "desktop/dialogs/inserisci_salva.h"

#include "core/bilancio.h"
#include "core/sql.h"

namespace desktop::dialogs {

namespace {

std::optional<std::string> possesso_del_movimento(core::Db& db, const std::string& movimento_id) {
  SQLite::Statement q(db, "SELECT possesso_id FROM movimenti WHERE id = ?");
  q.bind(1, movimento_id);
  if (!q.executeStep()) return std::nullopt;
  return core::sql::testo_o(q.getColumn(0));
}

}  // namespace

Salvataggio salva_inserimento(core::Db& db, const Inserimento& ins) {
  if (ins.ids.empty()) return {EsitoSalva::nessuna_carta, {}};
  const bool sbustato = ins.valori.origine == "sbustato";
  if (sbustato && ins.apertura == Apertura::nuova && !ins.sigillato_id) return {EsitoSalva::manca_sigillato, {}};

  return core::db::in_transazione(db, [&] {
    core::collezione::OpzioniAggiungi v = ins.valori;
    // Links already in the caller's options are dropped, so a copy is tied to an opening only if a
    // branch below sets it; with Apertura::nessuna or another origin both stay empty.
    v.da_possesso_id.reset();
    v.apertura_id.reset();
    if (sbustato && ins.apertura == Apertura::nuova) {
      v.apertura_id = core::bilancio::apri_sigillato(db, *ins.sigillato_id, ins.da_aprire);
      v.da_possesso_id = ins.sigillato_id;
    } else if (sbustato && ins.apertura == Apertura::recente && ins.movimento_id) {
      v.apertura_id = ins.movimento_id;
      // The source copy is looked up from the movement itself, and stays empty if that movement
      // has no row.
      v.da_possesso_id = possesso_del_movimento(db, *ins.movimento_id);
    }
    Salvataggio s;
    if (ins.singolo) {
      const std::string id = core::collezione::aggiungi(db, ins.collezione_id, ins.oggetto_tipo, ins.ids.front(), v);
      // The value kind of an ungraded copy is not stored.
      if (v.graded && !v.graded->empty()) {
        core::collezione::Campi campi;
        campi["valore_fonte"] = ins.valore_fonte ? core::prezzi::Valore(*ins.valore_fonte) : core::prezzi::Valore{};
        campi["valore_personale"] =
            ins.valore_personale ? core::prezzi::Valore(*ins.valore_personale) : core::prezzi::Valore{};
        core::collezione::aggiorna(db, id, campi);
      }
      s.possessi.push_back(id);
    } else {
      s.possessi = core::collezione::aggiungi_molte(db, ins.collezione_id, ins.ids, v);
    }
    return s;
  });
}

}  // namespace desktop::dialogs
