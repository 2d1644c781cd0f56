/*
 * Runs the nightly rebuild in two halves that share one Listino. ricostruisci snapshots the
 * current matches, runs the importers and matchers, then restores old matches and lays the
 * hand-checked ones over them, gathering the prices in the Listino along the way. chiudi applies
 * the panel's decisions, checks the ids and then writes those prices, so that they land on final
 * ids. An importer that throws becomes a warning and an entry in mancanti, and the run goes on
 * with the next step.
 */
#include "job/distribuzione_ricostruzione.h"

#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/numeri.h"
#include "core/testo.h"
#include "job/chi_prezza.h"
#include "job/completa_jp.h"
#include "job/distribuzione_abbinamenti_fissi.h"
#include "job/distribuzione_ripristino.h"
#include "job/giapponese.h"
#include "job/importers/cardtrader_prezzi.h"
#include "job/importers/cardtrader_staging.h"
#include "job/prodotti_it.h"

namespace core::distribuzione {

namespace {

namespace cm = core::importers::cardmarket;
namespace fs = std::filesystem;
namespace tcgdex = core::importers::tcgdex;

const core::log::Logger& log() { return core::log::logger("distribuzione"); }

std::string n(long long v) { return core::numeri::testo(v); }

// Puts the separator before each part but the first: a and b with ", " give "a, b", and an empty
// list gives an empty string.
std::string unisci(const std::vector<std::string>& parti, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parti.size(); ++i) out += (i ? sep : "") + parti[i];
  return out;
}

// Each error an importer recorded and went past, on its own log line.
void registra_errori(const std::string& chi, const std::vector<std::string>& errori) {
  for (const auto& e : errori) log().warning(chi + ": " + e);
}

std::string testo_conteggi(const std::map<std::string, long long>& c) {
  std::vector<std::string> parti;
  for (const auto& [k, v] : c) parti.push_back(k + "=" + n(v));
  return unisci(parti, " ");
}

}  // namespace

std::vector<std::string> ricostruisci(Db& db, const OpzioniAggiornaTutto& o, core::prezzi_giorno::Listino& listino) {
  std::vector<std::string> avvisi;
  // Emptied first, so that a Listino used before brings no old prices or missing sources into this
  // run.
  listino = {};
  // Fixed once and copied to the CardTrader market below, so that a run passing midnight keeps a
  // single day. The first ten characters of the ISO timestamp are its YYYY-MM-DD part.
  listino.giorno = o.giorno.empty() ? core::db::now_iso().substr(0, 10) : o.giorno;
  // This reading and the snapshot below must come before the importers: afterwards the tables hold
  // tonight's matches, and the earlier state can no longer be read from them.
  listino.prima = core::chi_prezza::leggi(db);
  core::prezzi_giorno::ricorda_prima(db, listino.prima);
  istantanea(db);

  // Details TCGdex answered with another card: left out, and named to the maker.
  std::vector<std::string> altre_carte;
  const auto altre = [&](const std::string& chi, const tcgdex::ImportStats& s) {
    for (const auto& c : s.altre_carte) altre_carte.push_back(chi + " " + c);
  };
  // One client serves the language imports and the fallback refresh in the Cardmarket step, so it
  // is declared outside both.
  tcgdex::TCGdexClient client_tcgdex(o.tcgdex);
  for (const auto& lingua : o.lingue) {
    // One try per language: if "it" throws, "en" and "ja" are still imported. The failure marks
    // tcgdex as missing even when the other languages brought prices.
    try {
      // The relayed prices are kept: they are written once the night's ids are final.
      const auto s = tcgdex::import_language(
          db, lingua,
          {.client = &client_tcgdex, .only_sets = o.solo_set, .progress = o.progress, .prezzi = &listino.tcgdex});
      // Errors the importer went past are only logged; what it throws becomes a warning for the
      // caller.
      registra_errori("TCGdex " + lingua, s.errori);
      altre(lingua, s);
    } catch (const std::exception& e) {
      avvisi.push_back("TCGdex " + lingua + ": " + e.what());
      listino.mancanti.insert("tcgdex");
    }
  }
  core::db::set_meta(db, "ultimo_sync_catalogo", core::db::now_iso());

  // Without a token the step is skipped silently: no warning, and cardtrader is not listed in
  // mancanti.
  if (o.token) {
    try {
      core::importers::cardtrader::CardTraderClient client(*o.token, o.cardtrader);
      const auto staging = core::importers::cardtrader_staging::import_blueprints(db, client, o.progress);
      registra_errori("CardTrader", staging.errori);
      // Works on the blueprints staged just above, so the import has to finish first; if it
      // throws, neither the matching nor the market reading runs.
      const auto abbinati = core::completa_jp::abbina_tutto(db);
      registra_errori("CardTrader", abbinati.blueprint.errori);
      log().info("carte giapponesi completate da CardTrader: carte_create=" + n(abbinati.carte.carte_create) +
                 " abbinate=" + n(abbinati.carte.abbinate) + " espansioni=" + n(abbinati.carte.espansioni));
      // Only read here: the prices are written once the night's ids are final.
      std::vector<std::string> errori;
      auto mercato = core::importers::cardtrader_prezzi::leggi_mercati(db, client, o.progress, errori);
      registra_errori("prezzi CardTrader", errori);
      // The warning gives the full count but cuts the list of names at MASSIMO_ELENCO characters.
      if (!mercato.doppioni.empty())
        avvisi.push_back(
            "Blueprint CardTrader elencati nel mercato di un'altra espansione, offerte lasciate fuori (" +
            n(static_cast<long long>(mercato.doppioni.size())) + "): " +
            core::testo::primi_caratteri(unisci(mercato.doppioni, ", "), core::controllo_notte::MASSIMO_ELENCO));
      mercato.giorno = listino.giorno;
      // Handed over as the last act of the step, so an exception on the way leaves
      // listino.cardtrader as empty as it was at the start.
      listino.cardtrader = std::move(mercato);
    } catch (const std::exception& e) {
      avvisi.push_back(std::string("CardTrader: ") + e.what());
      listino.mancanti.insert("cardtrader");
    }
  }

  try {
    cm::OpzioniAggiorna oc;
    oc.progress = o.progress;
    oc.host = o.cardmarket_host;
    oc.timeout = o.cardmarket_timeout;
    // The Cardmarket step must not write prices itself: the restore and the fixed matches below
    // can still change which object holds a product.
    oc.prezzi = false;
    const auto s = cm::aggiorna_tutto(db, o.cartella, oc);
    registra_errori("Cardmarket", s.errori);
    // Read here, so that a guide that cannot be read fails the step and TCGdex stands in for it.
    if (const auto guida = cm::file_giornaliero(o.cartella, "prices"); fs::is_regular_file(guida))
      listino.guida = cm::leggi_guida(guida);
  } catch (const std::exception& e) {
    avvisi.push_back(std::string("Cardmarket: ") + e.what());
    listino.mancanti.insert("cardmarket");
    // The fallback has its own try, so that its failure does not end the night. It adds to the
    // same listino.tcgdex the languages filled; if it fails too, both cardmarket and tcgdex are in
    // mancanti.
    try {
      const auto s =
          tcgdex::refresh_prices(db, {.client = &client_tcgdex, .progress = o.progress, .prezzi = &listino.tcgdex});
      registra_errori("prezzi TCGdex", s.errori);
      altre("prezzi", s);
    } catch (const std::exception& e2) {
      avvisi.push_back(std::string("prezzi TCGdex: ") + e2.what());
      listino.mancanti.insert("tcgdex");
    }
  }
  // Built after the Cardmarket step because the fallback refresh can add to the list as well.
  if (!altre_carte.empty())
    avvisi.push_back("Carte chieste a TCGdex che risponde con un'altra carta, lasciate fuori (" +
                     n(static_cast<long long>(altre_carte.size())) + "): " +
                     core::testo::primi_caratteri(unisci(altre_carte, ", "), core::controllo_notte::MASSIMO_ELENCO));

  core::giapponese::localizza(db);

  cm::imposta_nomi_espansioni(db, cm::nomi_espansioni_inclusi());
  cm::match_expansions(db);
  cm::imposta_codici_immagine(db, cm::codici_immagine_inclusi());

  try {
    log().info("nomi italiani dei prodotti: " + n(core::prodotti_it::applica(db)) + " aggiornati");
  } catch (const std::exception& e) {
    avvisi.push_back(std::string("nomi italiani dei prodotti: ") + e.what());
  }

  // Has to follow the matchers, whose results it compares with the snapshot, and precede the fixed
  // matches, so that a hand-checked decision has the last word over a restored row.
  const auto ripristinati = ripristina(db);

  try {
    const auto esito = applica_abbinamenti_fissi(db);
    log().info("abbinamenti verificati a mano applicati: applicate=" + n(esito.applicate) + " scartate=[" +
               unisci(esito.scartate, ", ") + "]");
    // Repeated now that the fixed matches are in. Being inside the try, it is skipped when
    // applying them throws, and its own failure is reported under their label.
    core::giapponese::localizza(db);
  } catch (const std::exception& e) {
    avvisi.push_back(std::string("Abbinamenti verificati a mano: ") + e.what());
  }

  log().info("abbinamenti esistenti mantenuti: " +
             (ripristinati.empty() ? std::string("nessuno da ripristinare") : testo_conteggi(ripristinati)));

  const auto vuote = core::completa_jp::resoconto(db);
  log().info("espansioni giapponesi ancora senza carte (" + n(static_cast<long long>(vuote.size())) +
             "): " + (vuote.empty() ? std::string("nessuna") : unisci(vuote, ", ")));
  return avvisi;
}

Chiusura chiudi(Db& db, const core::prezzi_giorno::Listino& listino,
                const std::vector<core::abbinamenti_pannello::Decisione>& decisioni) {
  namespace controllo = core::controllo_notte;
  Chiusura c;
  // With no decisions c.decisioni stays at its defaults. Rejected ones do not stop the closing:
  // each becomes a warning.
  if (!decisioni.empty()) {
    c.decisioni = core::abbinamenti_pannello::applica_decisioni(db, decisioni);
    for (const auto& s : c.decisioni.scartate) c.avvisi.push_back("Abbinamento manuale non applicato: " + s);
  }
  // Comes after the decisions, which can still move ids, and before scrivi, which is handed
  // c.controllo.toccati.
  controllo::controlla_id(db, c.controllo);
  c.controllo.fonti_mancanti.assign(listino.mancanti.begin(), listino.mancanti.end());
  try {
    // TCGdex's relayed prices, the fallback's when Cardmarket failed among them, are written here
    // and nowhere earlier: `scrivi` puts them in Cardmarket rows of the cards that hold a product the
    // guide did not price tonight (`s.tcgdex`), once the ids are final.
    const auto s = core::prezzi_giorno::scrivi(db, listino, c.controllo.toccati);
    auto& f = c.controllo.fonti;
    // Relayed prices count as Cardmarket's because they go into its rows: 300 from the guide and
    // 20 from TCGdex give 320.
    f["cardmarket"].scritti = s.cardmarket + s.tcgdex;
    f["cardtrader"].scritti = s.cardtrader;
    for (const auto& [fonte, k] : s.vuote) f[fonte].vuote = k;
    log().info("prezzi del giorno scritti: cardmarket=" + n(s.cardmarket) + " tcgdex=" + n(s.tcgdex) +
               " cardtrader=" + n(s.cardtrader) + " gradate=" + n(s.gradate) +
               " vuote cardmarket=" + n(f["cardmarket"].vuote) + " vuote cardtrader=" + n(f["cardtrader"].vuote));
    // Inside the try, so the prices are checked only when writing them did not throw.
    controllo::controlla_prezzi(db, listino, c.controllo);
  } catch (const std::exception& e) {
    c.avvisi.push_back(std::string("Prezzi del giorno non scritti: ") + e.what());
  }
  // Outside the try: the decisions are checked even on a night whose prices could not be written.
  controllo::controlla_decisioni(db, decisioni, c.controllo);
  log().info("id esterni automatici condivisi da più oggetti: " + n(c.controllo.id_condivisi));
  for (const auto& a : c.controllo.avvisi) c.avvisi.push_back(a);
  // Stamped also when the prices failed, so it tells when the job ended and not that it succeeded.
  core::db::set_meta(db, "ultimo_job_prezzi", core::db::now_iso());
  return c;
}

std::vector<std::string> aggiorna_tutto(Db& db, const OpzioniAggiornaTutto& o) {
  core::prezzi_giorno::Listino listino;
  auto avvisi = ricostruisci(db, o, listino);
  // The loop's reference to the avvisi member keeps the temporary Chiusura alive until the end, so
  // its strings can be moved out. The closing's warnings follow the rebuild's.
  for (auto& a : chiudi(db, listino).avvisi) avvisi.push_back(std::move(a));
  return avvisi;
}

}  // namespace core::distribuzione
