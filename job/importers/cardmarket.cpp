/*
 * Loads Cardmarket's daily files into the database and links its expansions and products to the
 * catalogue's sets, cards and sealed products. `aggiorna_tutto` fixes the order: import the
 * products, name the expansions, tie them to sets, pair the products inside the tied sets, then
 * hand the price guide to `prezzi_giorno`. The steps pass their results on through the tables
 * cm_products, cm_expansions and id_esterni. The import, naming and matching steps each commit
 * their own transaction, so an error in a later one leaves the earlier ones stored.
 */
#include "job/importers/cardmarket.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/http.h"
#include "core/json_limite.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/regex.h"
#include "core/sql.h"
#include "core/testo.h"
#include "job/chi_prezza.h"
#include "job/prezzi_del_giorno.h"

namespace core::importers::cardmarket {

namespace fs = std::filesystem;

namespace {

// The daily files are large: the plain (unordered) document reads them faster, and no key order
// is ever written back.
using json = nlohmann::json;

const core::log::Logger& registro() { return core::log::logger("core.importers.cardmarket"); }

const core::Regex& re(const char* pattern, bool ignora_maiuscole = false) {
  return core::Regex::compilata(pattern, ignora_maiuscole);
}

core::Errore non_valido(std::string_view nome, const std::string& motivo) {
  return core::Errore("Il file " + std::string(nome) + " non è valido: " + motivo);
}

// Where a JSON text breaks, as a reader finds it in an editor.
std::string posizione(const std::string& testo, size_t byte) {
  const size_t fine = std::min(byte > 0 ? byte - 1 : 0, testo.size());
  long long riga = 1, colonna = 1;
  for (size_t i = 0; i < fine; ++i) {
    if (testo[i] == '\n') {
      ++riga;
      colonna = 1;
    } else {
      ++colonna;
    }
  }
  return "JSON interrotto alla riga " + core::numeri::testo(riga) + ", colonna " + core::numeri::testo(colonna);
}

json leggi_json(const fs::path& p) {
  const std::string nome = p.filename().string();
  std::ifstream f(p, std::ios::binary);
  if (!f) throw non_valido(nome, "non si può leggere");
  const std::string testo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (core::json_limite::troppo_profondo(testo))
    throw non_valido(nome, "annidato oltre " +
                               core::numeri::testo(static_cast<long long>(core::json_limite::PROFONDITA_MASSIMA)) +
                               " livelli");
  try {
    return json::parse(testo);
  } catch (const json::parse_error& e) {
    throw non_valido(nome, posizione(testo, e.byte));
  }
}

// The result refers into `doc`, so the caller must keep the document alive while using it. The
// check comes first because `[]` on a constant document has no defined result for a missing key.
const json& chiave(const json& doc, const char* nome, const fs::path& p) {
  if (!doc.is_object() || !doc.contains(nome))
    throw non_valido(p.filename().string(), std::string("manca «") + nome + "»");
  return doc[nome];
}

// 12 and 12.0 both give 12; 12.5 and the text "12" give none.
std::optional<long long> intero_di(const json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
  }
  return std::nullopt;
}

// A field that is missing, null or of another type gives none in this reader and the two below, so
// callers need no type checks of their own.
std::optional<long long> intero_in(const json& o, const char* k) {
  const auto it = o.find(k);
  return it == o.end() ? std::nullopt : intero_di(*it);
}

std::optional<double> numero_in(const json& o, const char* k) {
  const auto it = o.find(k);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::string> testo_in(const json& o, const char* k) {
  const auto it = o.find(k);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Without a slash `rfind` gives npos, and npos + 1 wraps to 0: the whole path comes back.
std::string_view nome_file(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// An absent file means an empty map, but a file that is there and holds one wrong key or value is
// refused whole. JSON keys are text, hence the conversion to a number.
std::map<long long, std::string> mappa_inclusa(std::string_view nome) {
  const fs::path p = core::catalogo::DATA_DIR() / nome;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return {};
  const json doc = leggi_json(p);
  if (!doc.is_object()) throw non_valido(nome, "non è un oggetto JSON");
  std::map<long long, std::string> m;
  for (const auto& [k, v] : doc.items()) {
    const auto id = core::numeri::leggi_intero(k);
    if (!id) throw non_valido(nome, "la chiave «" + k + "» non è un numero intero");
    if (!v.is_string()) throw non_valido(nome, "il valore di «" + k + "» non è un testo");
    m[*id] = v.get<std::string>();
  }
  return m;
}

// Cardmarket product ids kept as text in id_esterni: only whole numbers count.
std::optional<long long> id_prodotto(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return core::numeri::leggi_intero(c.getString());
}

}  // namespace

std::string testo(const CMStats& s) {
  auto n = [](long long v) { return core::numeri::testo(v); };
  return "prodotti=" + n(s.prodotti) + " espansioni=" + n(s.espansioni) +
         " espansioni_abbinate=" + n(s.espansioni_abbinate) + " carte_abbinate=" + n(s.carte_abbinate) +
         " sigillati_abbinati=" + n(s.sigillati_abbinati) + " prezzi=" + n(s.prezzi) +
         " errori=" + n(static_cast<long long>(s.errori.size()));
}

// Builds the key by which names are compared. Special characters are spelled out before the
// catch-all pattern turns whatever is not a-z, 0-9 or an apostrophe into a blank: "Nidoran ♂" and
// "Nidoran [M]" both end as "nidoran m". A name written only in Japanese script ends empty, so
// callers must skip the empty key, or unrelated names would pair up.
std::string _norm(std::string_view nome) {
  namespace t = core::testo;
  std::string s = t::minuscolo(nome);
  s = t::sostituisci(s, "é", "e");
  s = t::sostituisci(s, "&", " and ");
  s = t::sostituisci(s, "\u2019", "'");
  s = t::sostituisci(s, "♂", " m ");
  s = t::sostituisci(s, "[m]", " m ");
  s = t::sostituisci(s, "♀", " f ");
  s = t::sostituisci(s, "[f]", " f ");
  s = re(R"(\s*\([^)]*\)\s*)").sostituisci(s, " ");
  s = re(R"([^a-z0-9']+)").sostituisci(s, " ");
  // The pattern must cover the whole text: "basic fire energy" becomes "fire energy", while a type
  // of two words keeps its "basic". The optional blank at the end is needed because the trimming
  // comes last.
  if (const auto m = re(R"(basic ([a-z0-9']+ energy) ?)").intero(s)) s = *m->gruppi[1];
  s = t::sostituisci(s, "imposter", "impostor");
  s = re(R"( +)").sostituisci(s, " ");
  return t::rifila(s);
}

// Drops the square brackets that end a name, then normalises: "Charizard [Fire Spin]" gives
// "charizard". [M] and [F] stay, since `_norm` turns them into the letters that tell two otherwise
// equal names apart. The test is on capitals because it runs before the lowercasing.
std::string _base_name(std::string_view nome) {
  std::string s(nome);
  if (const auto m = re(R"(\s*\[([^\[\]]*)\]\s*$)").cerca(s); m && *m->gruppi[1] != "M" && *m->gruppi[1] != "F")
    s.erase(m->inizio, m->fine - m->inizio);
  return _norm(s);
}

// Files are fetched in the order of `opzioni.quali`, and the first unknown key or failed answer
// throws; files already saved by then stay in the folder.
std::map<std::string, fs::path> scarica(const fs::path& cartella, const OpzioniScarica& opzioni) {
  fs::create_directories(cartella);
  core::http::Client client({.user_agent = std::string(USER_AGENT)});
  std::map<std::string, fs::path> salvati;
  for (const auto& chiave_file : opzioni.quali) {
    const auto it = std::find_if(FILE_GIORNALIERI.begin(), FILE_GIORNALIERI.end(),
                                 [&](const auto& f) { return f.first == chiave_file; });
    if (it == FILE_GIORNALIERI.end()) throw core::Errore("file Cardmarket sconosciuto: " + chiave_file);
    core::http::Richiesta r;
    r.url = opzioni.host + "/productCatalog" + std::string(it->second);
    r.segui_redirect = true;
    // The time-out bounds each wait for data, not the whole file, which may take longer.
    r.timeout = 0;
    r.inattivita = opzioni.timeout;
    r.connect_timeout = opzioni.timeout;
    const fs::path destinazione = cartella / std::string(nome_file(it->second));
    const auto risposta = client.scarica(r, destinazione);
    if (!risposta.ok())
      throw core::Errore("GET " + core::http::url_per_messaggi(r.url) + ": HTTP " +
                         core::numeri::testo(static_cast<long long>(risposta.status)) +
                         (risposta.motivo.empty() ? "" : " " + risposta.motivo));
    salvati[chiave_file] = destinazione;
  }
  return salvati;
}

// Both files and the counts share one transaction, so a malformed second file keeps the first from
// being stored too. Products are added or updated and not removed: one that has left the daily
// files stays in cm_products.
CMStats importa_catalogo(core::Db& db, const std::optional<fs::path>& singles,
                         const std::optional<fs::path>& nonsingles) {
  CMStats stats;
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  SQLite::Statement prodotto(
      db,
      "INSERT INTO cm_products (id, nome, id_expansion, categoria, metacard, singolo, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(id) DO UPDATE SET nome = excluded.nome, "
      "id_expansion = excluded.id_expansion, categoria = excluded.categoria, "
      "metacard = excluded.metacard, singolo = excluded.singolo, updated_at = excluded.updated_at");
  auto importa = [&](const fs::path& p, int singolo) {
    const json doc = leggi_json(p);
    const json& prodotti = chiave(doc, "products", p);
    if (!prodotti.is_array()) throw non_valido(p.filename().string(), "«products» non è una lista");
    for (const auto& e : prodotti) {
      const auto id = e.is_object() ? intero_in(e, "idProduct") : std::nullopt;
      if (!id) throw non_valido(p.filename().string(), "un prodotto senza «idProduct»");
      prodotto.bind(1, static_cast<int64_t>(*id));
      core::sql::lega(prodotto, 2, testo_in(e, "name"));
      core::sql::lega(prodotto, 3, intero_in(e, "idExpansion"));
      core::sql::lega(prodotto, 4, intero_in(e, "idCategory"));
      core::sql::lega(prodotto, 5, intero_in(e, "idMetacard"));
      prodotto.bind(6, singolo);
      prodotto.bind(7, ora);
      prodotto.exec();
      prodotto.reset();
      ++stats.prodotti;
    }
  };
  if (singles) importa(*singles, 1);
  if (nonsingles) importa(*nonsingles, 0);

  // Counts the whole table, not just today's file, so it has to run after the imports.
  // `match_expansions` measures its votes against this number. An expansion without singles gets
  // no row here.
  SQLite::Statement conta(
      db,
      "SELECT id_expansion, COUNT(*) FROM cm_products WHERE singolo = 1 AND id_expansion IS NOT NULL "
      "GROUP BY id_expansion ORDER BY id_expansion");
  // The update touches only the count and the time, leaving the name, the linked set and the image
  // code of a known expansion as they are.
  SQLite::Statement espansione(db,
                               "INSERT INTO cm_expansions (id, n_prodotti, updated_at) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT(id) DO UPDATE SET n_prodotti = excluded.n_prodotti, "
                               "updated_at = excluded.updated_at");
  while (conta.executeStep()) {
    espansione.bind(1, conta.getColumn(0).getInt64());
    espansione.bind(2, conta.getColumn(1).getInt64());
    espansione.bind(3, ora);
    espansione.exec();
    espansione.reset();
    ++stats.espansioni;
  }
  t.commit();
  return stats;
}

std::map<long long, std::string> nomi_espansioni_inclusi() { return mappa_inclusa(FILE_NOMI); }
std::map<long long, std::string> codici_immagine_inclusi() { return mappa_inclusa(FILE_CODICI); }

void imposta_nomi_espansioni(core::Db& db, const std::map<long long, std::string>& nomi) {
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  SQLite::Statement q(db,
                      "INSERT INTO cm_expansions (id, nome, updated_at) VALUES (?1, ?2, ?3) "
                      "ON CONFLICT(id) DO UPDATE SET nome = excluded.nome, updated_at = excluded.updated_at");
  for (const auto& [id, nome] : nomi) {
    q.bind(1, static_cast<int64_t>(id));
    q.bind(2, nome);
    q.bind(3, ora);
    q.exec();
    q.reset();
  }
  t.commit();
}

// Only updates, while `imposta_nomi_espansioni` also inserts: a code for an expansion without a
// row is dropped. It therefore has to come after the steps that create the rows.
void imposta_codici_immagine(core::Db& db, const std::map<long long, std::string>& codici) {
  core::db::Transazione t(db);
  SQLite::Statement q(db, "UPDATE cm_expansions SET codice_img = ?2 WHERE id = ?1");
  for (const auto& [id, codice] : codici) {
    q.bind(1, static_cast<int64_t>(id));
    q.bind(2, codice);
    q.exec();
    q.reset();
  }
  t.commit();
}

// Links expansions to sets from three sources in turn: the fixed table, the votes of products
// whose card is already known, then the name. Links marked "manuale" are kept and counted as
// matched. The others are written afresh on each run, so a link that nothing supports any more
// goes back to none.
long long match_expansions(core::Db& db) {
  // Product id -> the set of the card that carries it.
  std::unordered_map<long long, std::string> noti;
  {
    SQLite::Statement q(db,
                        "SELECT x.id_esterno, c.espansione_id FROM id_esterni x JOIN carte c ON c.id = x.oggetto_id "
                        "WHERE x.fonte = 'cardmarket' AND x.oggetto_tipo = 'carta' AND c.espansione_id IS NOT NULL "
                        "ORDER BY x.rowid");
    while (q.executeStep())
      if (const auto id = id_prodotto(q.getColumn(0))) noti[*id] = q.getColumn(1).getString();
  }
  // Expansion -> (set, votes) in the order the sets first got a vote.
  std::unordered_map<long long, std::vector<std::pair<std::string, long long>>> voti;
  {
    SQLite::Statement q(db,
                        "SELECT id, id_expansion FROM cm_products WHERE singolo = 1 AND id_expansion IS NOT NULL "
                        "ORDER BY id");
    while (q.executeStep()) {
      const auto it = noti.find(q.getColumn(0).getInt64());
      if (it == noti.end()) continue;
      auto& v = voti[q.getColumn(1).getInt64()];
      // A list searched in order, not a map, so that the set that got its first vote earliest
      // stands first and wins a tie.
      const auto s = std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.first == it->second; });
      if (s == v.end())
        v.emplace_back(it->second, 1);
      else
        ++s->second;
    }
  }
  // Normalised name -> set id, western and Asian apart so that a name found on both sides can be
  // resolved by the rules below. `emplace` keeps the first, so among equal names the set with the
  // lowest rowid wins.
  std::map<std::string, std::string> occidentali, asiatici;
  std::set<std::string> esistenti;
  {
    SQLite::Statement q(db, "SELECT id, nome_it, nome_en, regione FROM espansioni ORDER BY rowid");
    while (q.executeStep()) {
      const std::string id = q.getColumn(0).getString();
      esistenti.insert(id);
      // A set with no region counts as Asian.
      auto& mappa = q.getColumn(3).isNull() || q.getColumn(3).getString() != "INT" ? asiatici : occidentali;
      for (int c : {1, 2}) {
        if (q.getColumn(c).isNull()) continue;
        const std::string k = _norm(q.getColumn(c).getString());
        if (!k.empty()) mappa.emplace(k, id);
      }
    }
  }
  std::unordered_map<long long, std::string_view> fissi;
  for (const auto& [id, set] : CM_EXPANSION_IDS) fissi.emplace(id, set);

  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  SQLite::Statement scrivi(db, "UPDATE cm_expansions SET espansione_id = ?2, updated_at = ?3 WHERE id = ?1");
  SQLite::Statement righe(db, "SELECT id, nome, n_prodotti, conferma FROM cm_expansions ORDER BY id");
  long long abbinate = 0;
  while (righe.executeStep()) {
    const long long id = righe.getColumn(0).getInt64();
    if (!righe.getColumn(3).isNull() && righe.getColumn(3).getString() == "manuale") {
      ++abbinate;
      continue;
    }
    std::optional<std::string> set;
    if (const auto f = fissi.find(id); f != fissi.end()) {
      set = std::string(f->second);
    } else {
      const auto v = voti.find(id);
      if (v != voti.end()) {
        const auto migliore = std::max_element(v->second.begin(), v->second.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;  // the first of equal counts stays
        });
        // A count missing or zero is taken as 1, so one vote is then enough.
        const long long n =
            righe.getColumn(2).isNull() || righe.getColumn(2).getInt64() == 0 ? 1 : righe.getColumn(2).getInt64();
        // Three votes always suffice; fewer must reach 30% of the singles. Two votes pass for 6
        // products (2 >= 1.8) but not for 7 (2 < 2.1), and one vote passes for 3 but not for 4.
        if (migliore->second >= 3 || static_cast<double>(migliore->second) >= 0.3 * static_cast<double>(n))
          set = migliore->first;
      }
      // The name is used only when the votes did not decide. The ": supplementi" ending must go
      // before `_norm`, which would turn the colon into a blank and leave the word in the key.
      if (!set && !righe.getColumn(1).isNull()) {
        const std::string nome = re(R"(:\s*supplementi\s*$)", true).sostituisci(righe.getColumn(1).getString(), "");
        const std::string k = _norm(nome);
        auto cerca = [](const std::map<std::string, std::string>& m, const std::string& chiave) {
          const auto it = m.find(chiave);
          return it == m.end() ? std::optional<std::string>() : it->second;
        };
        // "neo genesis jp" is looked up as "neo genesis" among the Asian sets only. Without that
        // ending the western sets are tried first, then the Asian ones.
        if (k.size() >= 3 && k.compare(k.size() - 3, 3, " jp") == 0)
          set = cerca(asiatici, k.substr(0, k.size() - 3));
        else if (!k.empty())
          set = cerca(occidentali, k).has_value() ? cerca(occidentali, k) : cerca(asiatici, k);
      }
    }
    // The fixed table may name a set that this database does not hold; such a link is written as
    // none rather than left pointing at nothing.
    if (set && !esistenti.count(*set)) set.reset();
    scrivi.bind(1, static_cast<int64_t>(id));
    core::sql::lega(scrivi, 2, set);
    scrivi.bind(3, ora);
    scrivi.exec();
    scrivi.reset();
    abbinate += set.has_value();
  }
  t.commit();
  return abbinate;
}

// Pairs cards and products that have no link yet, inside each linked expansion and by normalised
// name; rows already in id_esterni are not changed. It reads the espansione_id written by
// `match_expansions`, so that must have run before.
CMStats match_products(core::Db& db) {
  CMStats stats;
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  SQLite::Statement inserisci(
      db,
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) "
      "VALUES (?1, ?2, 'cardmarket', ?3, 'auto', ?4) "
      "ON CONFLICT(oggetto_tipo, oggetto_id, fonte) DO NOTHING");
  auto dai_id = [&](const char* tipo, const std::string& oggetto, long long prodotto) {
    inserisci.bind(1, tipo);
    inserisci.bind(2, oggetto);
    inserisci.bind(3, core::numeri::testo(prodotto));
    inserisci.bind(4, ora);
    const int n = inserisci.exec();
    inserisci.reset();
    return n > 0;
  };

  // Cards that have an id and, below, products already given. Both grow during the loop, so what
  // one expansion uses is no longer on offer to the next.
  std::set<std::string> con_id;
  std::set<long long> dati;
  {
    SQLite::Statement q(
        db, "SELECT oggetto_id, id_esterno FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_tipo = 'carta'");
    while (q.executeStep()) {
      con_id.insert(q.getColumn(0).getString());
      if (const auto id = id_prodotto(q.getColumn(1))) dati.insert(*id);
    }
  }
  SQLite::Statement espansioni(
      db, "SELECT id, espansione_id FROM cm_expansions WHERE espansione_id IS NOT NULL ORDER BY id");
  SQLite::Statement carte(db, "SELECT id, nome_en FROM carte WHERE espansione_id = ?1 ORDER BY numero_ord, rowid");
  SQLite::Statement prodotti(db,
                             "SELECT id, nome FROM cm_products WHERE singolo = 1 AND id_expansion = ?1 ORDER BY id");
  while (espansioni.executeStep()) {
    std::map<std::string, std::vector<std::string>> per_carta;
    carte.bind(1, espansioni.getColumn(1).getString());
    while (carte.executeStep()) {
      std::string id = carte.getColumn(0).getString();
      if (con_id.count(id)) continue;
      per_carta[_norm(carte.getColumn(1).isNull() ? "" : carte.getColumn(1).getString())].push_back(std::move(id));
    }
    // Reset before the next round, because a statement still in use cannot be bound again.
    carte.reset();
    std::map<std::string, std::vector<long long>> per_prodotto;
    prodotti.bind(1, espansioni.getColumn(0).getInt64());
    while (prodotti.executeStep()) {
      const long long id = prodotti.getColumn(0).getInt64();
      if (dati.count(id)) continue;
      per_prodotto[_base_name(prodotti.getColumn(1).isNull() ? "" : prodotti.getColumn(1).getString())].push_back(id);
    }
    prodotti.reset();
    for (const auto& [nome, ids] : per_carta) {
      const auto p = per_prodotto.find(nome);
      // Equal names pair only when both sides have as many, and then by position, cards by number
      // and products by id. Pikachu cards 25 and 58 with products 100 and 200 give 25-100 and
      // 58-200; with a third product nothing tells which is which, and none is linked.
      if (nome.empty() || p == per_prodotto.end() || p->second.size() != ids.size()) continue;
      for (size_t i = 0; i < ids.size(); ++i) {
        if (!dai_id("carta", ids[i], p->second[i])) continue;
        // A set linked from two Cardmarket expansions offers this card once only.
        con_id.insert(ids[i]);
        dati.insert(p->second[i]);
        ++stats.carte_abbinate;
      }
    }
  }

  std::map<std::string, std::vector<std::string>> catalogo;
  {
    // Cardmarket names are English, so the English name is the one to compare.
    SQLite::Statement q(db,
                        "SELECT id, nome_en FROM prodotti WHERE id NOT IN (SELECT oggetto_id FROM id_esterni "
                        "WHERE fonte = 'cardmarket' AND oggetto_tipo = 'prodotto') ORDER BY rowid");
    while (q.executeStep())
      if (!q.getColumn(1).isNull()) catalogo[_norm(q.getColumn(1).getString())].push_back(q.getColumn(0).getString());
  }
  std::map<std::string, std::vector<long long>> sigillati;
  {
    SQLite::Statement q(db, "SELECT id, nome FROM cm_products WHERE singolo = 0 ORDER BY id");
    while (q.executeStep())
      if (!q.getColumn(1).isNull()) sigillati[_norm(q.getColumn(1).getString())].push_back(q.getColumn(0).getInt64());
  }
  // The search for sealed products is not narrowed by set, so a name must stand once among the
  // unlinked catalogue products and once among Cardmarket's to be linked.
  for (const auto& [nome, ids] : catalogo) {
    const auto s = sigillati.find(nome);
    if (nome.empty() || ids.size() != 1 || s == sigillati.end() || s->second.size() != 1) continue;
    stats.sigillati_abbinati += dai_id("prodotto", ids[0], s->second[0]);
  }
  t.commit();
  return stats;
}

// Maps product ids to their price figures and names the day they belong to. Entries without a
// whole id are passed over, unlike in `importa_catalogo`, where they stop the import; of two
// entries with one id the later wins. Figures missing from the file stay none.
core::prezzi_giorno::GuidaPrezzi leggi_guida(const fs::path& price_guide) {
  const json doc = leggi_json(price_guide);
  const json& voci = chiave(doc, "priceGuides", price_guide);
  if (!voci.is_array()) throw non_valido(price_guide.filename().string(), "«priceGuides» non è una lista");
  std::string giorno = testo_in(doc, "createdAt").value_or("");
  // Without "createdAt" the current time stands in. Only the first ten characters are used below,
  // the length of the date part of an ISO timestamp.
  if (giorno.empty()) giorno = core::db::now_iso();
  std::unordered_map<long long, core::prezzi_giorno::FiguraCM> figure;
  figure.reserve(voci.size());
  for (const auto& e : voci)
    if (e.is_object())
      if (const auto id = intero_in(e, "idProduct"))
        figure[*id] = {numero_in(e, "low"),   numero_in(e, "trend"),    numero_in(e, "avg7"),
                       numero_in(e, "avg30"), numero_in(e, "low-holo"), numero_in(e, "trend-holo")};
  return {core::testo::primi_caratteri(giorno, 10), std::move(figure)};
}

long long refresh_prices(core::Db& db, const fs::path& price_guide) {
  core::prezzi_giorno::Listino listino;
  listino.prima = core::chi_prezza::leggi(db);
  listino.guida = leggi_guida(price_guide);
  listino.tutti = false;
  return core::prezzi_giorno::scrivi(db, listino).cardmarket;
}

// Builds the same path as `scarica`, which takes the name from the same table; that is how files
// of an earlier download are found when downloading is off.
fs::path file_giornaliero(const fs::path& cartella, std::string_view chiave) {
  for (const auto& [k, path] : FILE_GIORNALIERI)
    if (k == chiave) return cartella / std::string(nome_file(path));
  throw core::Errore("file di Cardmarket sconosciuto: " + std::string(chiave));
}

CMStats aggiorna_tutto(core::Db& db, const fs::path& cartella, const OpzioniAggiorna& opzioni) {
  auto avanza = [&](const char* fase, int fatto) {
    if (opzioni.progress) opzioni.progress(fase, fatto, 4);
  };
  // Read first: a broken data file stops the step before anything is written.
  const auto nomi = nomi_espansioni_inclusi();
  const auto codici = codici_immagine_inclusi();

  // Runs before the matching, which compares the nome_en of sets and cards, so names changed here
  // are the ones compared.
  if (opzioni.localizza) opzioni.localizza(db);

  avanza("Cardmarket: download", 0);
  std::map<std::string, fs::path> file;
  if (opzioni.scarica_file) {
    file = scarica(cartella, {.timeout = opzioni.timeout, .host = opzioni.host});
  } else {
    for (const auto& [k, path] : FILE_GIORNALIERI) {
      const fs::path p = file_giornaliero(cartella, k);
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) file[std::string(k)] = p;
    }
  }
  auto dato = [&](const char* k) {
    const auto it = file.find(k);
    return it == file.end() ? std::optional<fs::path>() : it->second;
  };
  const auto singles = dato("singles");
  // Only the singles are required; the other files may be absent. The error comes before the
  // Cardmarket tables are touched, though `localizza` has already run.
  if (!singles)
    throw core::Errore("manca il file " + (cartella / std::string(nome_file(FILE_GIORNALIERI[0].second))).string());

  avanza("Cardmarket: catalogo", 1);
  // The order counts: names are set before `match_expansions`, which falls back on them, and the
  // image codes need the rows that the import and the names create.
  CMStats stats = importa_catalogo(db, singles, dato("nonsingles"));
  imposta_nomi_espansioni(db, nomi);
  stats.espansioni_abbinate = match_expansions(db);
  imposta_codici_immagine(db, codici);

  avanza("Cardmarket: abbinamenti", 2);
  const CMStats abbinati = match_products(db);
  stats.carte_abbinate = abbinati.carte_abbinate;
  stats.sigillati_abbinati = abbinati.sigillati_abbinati;

  avanza("Cardmarket: prezzi", 3);
  // Prices are skipped without an error when the file is absent or the option is off, and the
  // counter keeps its initial value.
  if (const auto prezzi = dato("prices"); prezzi && opzioni.prezzi) stats.prezzi = refresh_prices(db, *prezzi);
  registro().info(testo(stats));
  return stats;
}

}  // namespace core::importers::cardmarket
