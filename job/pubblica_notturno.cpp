// The night: starting store, the panel's decisions, the rebuild, the sanity checks, logos, package,
// uploads and the report. Only the checks, the rebuild and the package upload stop it; the rest
// become warnings. Every text that leaves the job goes through senza_segreti first.
#include "job/pubblica_notturno.h"

#include <chrono>
#include <string_view>

#include "core/catalogo.h"
#include "core/db.h"
#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/log.h"
#include "core/sql.h"
#include "core/storico.h"
#include "core/testo.h"
#include "job/abbinamenti_pannello.h"
#include "job/chi_prezza.h"
#include "job/completa_jp.h"
#include "job/controllo_notte.h"
#include "job/distribuzione_abbinamenti_fissi.h"
#include "job/prezzi_del_giorno.h"

namespace core::pubblica {

namespace fs = std::filesystem;
namespace pannello_ab = core::abbinamenti_pannello;

namespace {

// The logging helpers write to one logger, looked up by name on each call.
const log::Logger& registro() { return log::logger("pubblica"); }

// The sibling folder "loghi" of the catalogue folder's public address.
std::string indirizzo_loghi(const std::string& base) {
  // The trailing slash goes first, otherwise rfind would find that one and cut no folder: a base
  // ending in "/brivalto/catalogo/" gives "/brivalto/loghi". The logos are uploaded through
  // cartella_accanto with the same name, so the two must keep pointing at the same folder.
  std::string b = core::http::senza_barra_finale(base);
  const auto barra = b.rfind('/');
  if (barra != std::string::npos) b.resize(barra);
  return b + "/loghi";
}

// Reads the first column of the first row, so the query must return one; COUNT(*) does even on an
// empty table.
long long numero(Db& db, const char* sql) { return db.execAndGet(sql).getInt64(); }

// Copies the ids into memory, so the set still describes the old store after the rebuild has
// changed the tables.
std::set<std::string> insieme(Db& db, const char* sql) {
  std::set<std::string> r;
  SQLite::Statement q(db, sql);
  while (q.executeStep()) r.insert(q.getColumn(0).getString());
  return r;
}

// What the store held before tonight.
struct Prima {
  // Zero means there was nothing to compare with, and controlla_carte then applies only its fixed
  // minimum.
  long long carte = 0;
  std::set<std::string> id_carte;
  std::set<std::string> id_espansioni;
};

// The panel's decisions and the `ts` the report gives back.
struct Decisioni {
  std::vector<pannello_ab::Decisione> lista;
  // Stays null unless the panel answers with a "ts", which is handed back untouched as
  // "decisioni_ts".
  Json ts = nullptr;
};

Decisioni decisioni_del_pannello(const Ambiente& ambiente) {
  Decisioni d;
  const auto risposta = pannello(ambiente, "abbinamenti");
  // No answer, or one that is not an object, means a night without decisions rather than a failed
  // one.
  if (!risposta || !risposta->is_object()) return d;
  if (const auto it = risposta->find("decisioni"); it != risposta->end() && it->is_array())
    d.lista = pannello_ab::leggi_decisioni(*it);
  // Read apart from the list: an answer without a usable "decisioni" array still gives its "ts"
  // back.
  if (const auto it = risposta->find("ts"); it != risposta->end()) d.ts = *it;
  return d;
}

core::distribuzione::OpzioniAggiornaTutto opzioni_ricostruzione(const fs::path& cartella,
                                                                const OpzioniNotturno& opzioni,
                                                                const core::Progresso& progress) {
  const Ambiente& a = opzioni.ambiente;
  core::distribuzione::OpzioniAggiornaTutto o;
  o.token = a.cardtrader_token;
  o.cartella = cartella / "cardmarket";
  o.progress = progress;
  o.lingue = opzioni.lingue;
  o.solo_set = opzioni.solo_set;
  // An empty address means the variable was unset, so the default already in the options stays.
  if (!a.tcgdex_url.empty()) o.tcgdex.base = a.tcgdex_url;
  if (!a.cardtrader_url.empty()) o.cardtrader.base = a.cardtrader_url;
  if (!a.cardmarket_url.empty()) o.cardmarket_host = a.cardmarket_url;
  return o;
}

void controlla_carte(long long prima, long long ora) {
  // The fixed floor comes first because it also covers a first night, when there is no earlier
  // count for the ratio below.
  if (ora < MINIMO_CARTE) throw Errore("catalogo sospetto (" + std::to_string(ora) + " carte): non pubblico");
  // A drop landing exactly on the quota passes, since only a count strictly below it throws. The
  // throw comes before export and upload, so the published catalogue is left as it was.
  if (prima > 0 && static_cast<double>(ora) < static_cast<double>(prima) * QUOTA_CARTE)
    throw Errore("le carte sono scese da " + std::to_string(prima) + " a " + std::to_string(ora) +
                 ": non pubblico, controlla le fonti");
}

// "{id} ({name})" of the Japanese and Chinese sets still without a logo, by id.
std::vector<std::string> asiatiche_senza_logo(Db& db) {
  std::vector<std::string> r;
  // nullif turns an empty name into NULL so that coalesce moves on to the next: English, then
  // local, then Italian, then an empty string. A logo_path that is NULL or empty counts as no
  // logo, and lower() accepts the prefix in either case.
  SQLite::Statement q(db,
                      "SELECT id, coalesce(nullif(nome_en, ''), nullif(nome_locale, ''), nome_it, '') FROM espansioni "
                      "WHERE lower(substr(id, 1, 3)) = 'jp-' AND coalesce(logo_path, '') = '' ORDER BY id");
  while (q.executeStep()) r.push_back(q.getColumn(0).getString() + " (" + q.getColumn(1).getString() + ")");
  return r;
}

std::string unisci(const std::vector<std::string>& parti, std::string_view sep) {
  std::string r;
  for (const auto& p : parti) {
    // The separator goes in only once there is text before it: "a" and "b" with ", " give "a, b",
    // one part stays bare, and no parts give an empty string.
    if (!r.empty()) r += sep;
    r += p;
  }
  return r;
}

}  // namespace

Json conteggi(Db& db) {
  Json c = Json::object();
  c["carte"] = numero(db, "SELECT COUNT(*) FROM carte");
  c["espansioni"] = numero(db, "SELECT COUNT(*) FROM espansioni");
  c["sigillati"] = numero(db, "SELECT COUNT(*) FROM prodotti");
  // MAX over an empty table still returns a row, holding NULL, so "listino" becomes null and the
  // count for that day below matches nothing and is 0.
  const auto listino = core::sql::testo_o(db.execAndGet("SELECT MAX(data) FROM prezzi_mercato"));
  c["listino"] = listino ? Json(*listino) : Json(nullptr);
  SQLite::Statement q(db, "SELECT COUNT(*) FROM prezzi_mercato WHERE data = ?");
  core::sql::lega(q, 1, listino);
  q.executeStep();
  c["prezzi_ultimo_giorno"] = q.getColumn(0).getInt64();
  c["carte_con_cardmarket"] =
      numero(db, "SELECT COUNT(*) FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_tipo = 'carta'");
  c["schema"] = core::db::versione_schema(db);
  return c;
}

Json notturno(const fs::path& db_path, const OpzioniNotturno& opzioni) {
  // A steady clock, so that a change of the system time during the night cannot distort
  // "durata_s".
  const auto inizio = std::chrono::steady_clock::now();
  const Ambiente& ambiente = opzioni.ambiente;
  // Captures the environment by reference; every message for the log, the panel or the caller
  // passes here to lose its secrets.
  const auto pulito = [&](std::string testo) { return senza_segreti(std::move(testo), ambiente); };
  const auto durata = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inizio).count();
  };
  const std::string base = ambiente.base_url.empty() ? core::storico::base_url_predefinito() : ambiente.base_url;
  const Json run_url = ambiente.run_url ? Json(*ambiente.run_url) : Json(nullptr);
  const fs::path cartella = db_path.parent_path();
  const std::string db_file = db_path.string();
  const core::Progresso progress = [&](const std::string& messaggio, std::int64_t fatto, std::int64_t totale) {
    if (opzioni.progress) opzioni.progress(pulito(messaggio), fatto, totale);
  };

  try {
    // An existing store is used as it stands. The result of scarica_base is not needed: false only
    // means no manifest could be read, and the night goes on, while a failed download throws and
    // ends it.
    if (!fs::exists(db_path)) {
      // A bare file name has an empty parent path, which create_directories must not be given.
      if (!cartella.empty()) fs::create_directories(cartella);
      scarica_base(core::http::senza_barra_finale(base) + "/manifest.json", db_path);
    }

    Prima prima;
    Decisioni decisioni;
    std::vector<std::string> avvisi;
    int applicate = 0;
    Json conti;
    Json controllo;
    {
      auto db = core::db::connect(db_file);
      // These three must be read before the rebuild: the count feeds controlla_carte, the id sets
      // tell the panel page what was there before tonight.
      prima.carte = numero(db, "SELECT COUNT(*) FROM carte");
      prima.id_carte = insieme(db, "SELECT id FROM carte");
      prima.id_espansioni = insieme(db, "SELECT id FROM espansioni");

      decisioni = decisioni_del_pannello(ambiente);
      const auto o = opzioni_ricostruzione(cartella, opzioni, progress);
      core::prezzi_giorno::Listino listino;
      // Who priced what is also taken from the old store, before the rebuild overwrites it; chiudi
      // later works from this same listino.
      listino.prima = core::chi_prezza::leggi(db);
      core::prezzi_giorno::ricorda_prima(db, listino.prima);
      avvisi = opzioni.ricostruisci ? opzioni.ricostruisci(db, o, listino)
                                    : core::distribuzione::ricostruisci(db, o, listino);
      // The decisions after the rebuild, so that they win; the prices after the decisions, so
      // that they follow the ids as published; the check on the store as published.
      auto fine = core::distribuzione::chiudi(db, listino, decisioni.lista);
      applicate = fine.decisioni.applicate;
      for (auto& a : fine.avvisi) avvisi.push_back(std::move(a));
      controllo = core::controllo_notte::in_json(fine.controllo);
      // Counted after chiudi, so the figures include the decisions and the day's prices.
      conti = conteggi(db);
    }
    // Runs once the connection above is closed and before anything is exported or sent.
    controlla_carte(prima.carte, conti["carte"].get<long long>());

    const fs::path extra = cartella / "loghi_extra";
    {
      auto db = core::db::connect(db_file);
      // A failed logo download is only logged; the pointing below is outside this try, so a fault
      // there ends the night.
      try {
        registro().info("loghi giapponesi scaricati: " + std::to_string(core::completa_jp::loghi(db, extra)));
      } catch (const std::exception& e) {
        registro().warning("loghi giapponesi: " + pulito(e.what()));
      }
      // Must come before esporta, so that the package carries the new logo paths, and before the
      // list below, which then names only sets still without one.
      const auto puntate = loghi_sul_sito(db, indirizzo_loghi(base), extra, opzioni.loghi);
      registro().info("espansioni con il logo preso dal sito: " + std::to_string(puntate));
      const auto senza = asiatiche_senza_logo(db);
      if (!senza.empty())
        avvisi.push_back("Espansioni giapponesi/cinesi senza logo (" + std::to_string(senza.size()) +
                         "): " + core::testo::primi_caratteri(unisci(senza, ", "), MASSIMO_TESTO));
    }

    const fs::path dist = cartella / "dist";
    // Clears the previous night's output, so that dist holds tonight's files alone.
    fs::remove_all(dist);
    Json manifest = core::distribuzione::esporta(db_file, dist, base);

    const auto stato = pannello(ambiente, "stato");
    // Only a "pausa" that is exactly true holds back activation. No answer, a missing key or a
    // value such as 1 leaves it on. When paused the package still goes up, but the live manifest
    // is not replaced.
    const bool attiva = !(stato && stato->is_object() && stato->value("pausa", Json(false)) == Json(true));
    const bool con_ftp = !ambiente.ftp.host.empty();
    // Not wrapped in a try of its own, unlike the uploads that follow: if the package cannot go
    // up, the night fails.
    if (con_ftp)
      carica(dist, ambiente.ftp, ambiente.ftp_dir, attiva);
    else
      registro().warning("FTP_HOST non impostato: file pronti in " + dist.string() + " ma non caricati");

    if (con_ftp) {
      try {
        carica(file_loghi(extra, opzioni.loghi), ambiente.ftp, cartella_accanto(ambiente.ftp_dir, "loghi"));
      } catch (const std::exception& e) {
        avvisi.push_back("Loghi non caricati sul sito: " + std::string(e.what()));
      }
    }

    try {
      std::map<std::string, std::string> storico;
      {
        auto db = core::db::connect(db_file);
        storico = core::storico::prepara(db, {.base_url = base});
      }
      // The history lives inside the catalogue folder, not beside it like the logos:
      // "/brivalto/catalogo/" gives "/brivalto/catalogo/storico".
      if (con_ftp)
        carica(storico, ambiente.ftp, core::http::senza_barra_finale(ambiente.ftp_dir) + "/storico");
      else
        salva_locale(storico, dist / "storico");
    } catch (const std::exception& e) {
      avvisi.push_back("Storico prezzi non aggiornato: " + std::string(e.what()));
    }

    Json abbinamenti = Json::object();
    try {
      pannello_ab::OpzioniPrepara op{.carte_prima = prima.id_carte, .esp_prima = prima.id_espansioni};
      op.non_esiste = core::distribuzione::non_esiste_fissi();
      // A decision that names a card but no id is added, with its source, to the fixed
      // non-existent pairs.
      for (const auto& d : decisioni.lista)
        if (!d.id && d.carta) op.non_esiste.emplace(*d.carta, d.fonte);
      pannello_ab::FilePannello file;
      {
        auto db = core::db::connect(db_file);
        file = pannello_ab::prepara(db, op);
      }
      // Taken before the upload, so the report keeps the summary even when sending the files
      // fails.
      abbinamenti = pannello_ab::in_json(file.riepilogo);
      if (con_ftp)
        carica(file.file, ambiente.ftp, cartella_remota(ambiente.ftp_dir));
      else
        salva_locale(file.file, dist / "abbinamenti");
    } catch (const std::exception& e) {
      avvisi.push_back("Pagina abbinamenti non aggiornata: " + std::string(e.what()));
    }
    // Set after the try because in_json replaces the whole object; on failure these two keys are
    // still reported.
    abbinamenti["decisioni_applicate"] = applicate;
    abbinamenti["decisioni_ts"] = decisioni.ts;

    // One pass after the last warning is added and before the list is copied, since the inner
    // catches store the raw exception text.
    for (auto& a : avvisi) a = pulito(std::move(a));
    const bool attivato = attiva && con_ftp;
    // The manifest file has already been exported and sent, so these keys reach only the caller.
    manifest["avvisi"] = avvisi;
    manifest["conteggi"] = conti;
    manifest["attivato"] = attivato;

    Json rapporto = Json::object();
    rapporto["esito"] = avvisi.empty() ? "ok" : "avvisi";
    // A key the manifest lacks becomes null instead of throwing.
    for (const char* k : {"versione", "file", "dimensione", "sha256"}) rapporto[k] = manifest.value(k, Json(nullptr));
    rapporto["attivato"] = attivato;
    rapporto["conteggi"] = conti;
    rapporto["avvisi"] = avvisi;
    rapporto["durata_s"] = durata();
    rapporto["run_url"] = run_url;
    rapporto["abbinamenti"] = abbinamenti;
    rapporto["controllo"] = controllo;
    pannello(ambiente, "rapporto", rapporto);
    return manifest;
  } catch (const std::exception& e) {
    // A store fault reads as the desktop names it, not in SQLite's words.
    const std::string testo = pulito(core::db::testo_errore(e));
    registro().error("notte fallita: " + testo);
    Json rapporto = Json::object();
    rapporto["esito"] = "errore";
    // Shortened only after cleaning: cutting first could leave half a secret that no longer
    // matches.
    rapporto["errore"] = core::testo::primi_caratteri(testo, MASSIMO_TESTO);
    rapporto["durata_s"] = durata();
    rapporto["run_url"] = run_url;
    pannello(ambiente, "rapporto", rapporto);
    // When cleaning or renaming changed the text, the caller gets an Errore with the new wording;
    // otherwise the original exception goes on with its own type.
    if (testo != e.what()) throw Errore(testo);
    throw;
  }
}

}  // namespace core::pubblica
