// The import of a TCGdex language into the catalogue tables, and the price refresh.
#include <exception>
#include <string>

#include "core/errore.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/pool.h"
#include "core/ripiego.h"
#include "core/sincronia_json.h"
#include "core/sql.h"
#include "core/testo.h"
#include "job/importers/tcgdex.h"

namespace core::importers::tcgdex {

namespace {

using core::prezzi_giorno::PrezzoRelay;

const core::log::Logger& log_tcgdex() { return core::log::logger("core.importers.tcgdex"); }

// Price rows that refresh_prices gathers before it writes them in one transaction.
constexpr std::size_t LOTTO_PREZZI = 500;
constexpr std::int64_t PASSO_PROGRESSO_PREZZI = 100;

// Compares the raw TCGdex id, so it has to be asked before prefixed changes the id.
bool esclusa(std::string_view serie) {
  for (auto s : SERIE_ESCLUSE)
    if (s == serie) return true;
  return false;
}

// Readers of TCGdex's members: a value of another type counts as missing.
std::optional<std::string> testo_di(const json& o, const char* k) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(k);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<long long> intero_di(const json& o, const char* k) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(k);
  // A number with a decimal point, even 60.0, is not an integer to the JSON library and counts as
  // missing here.
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

std::optional<double> numero_di(const json& o, const char* k) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(k);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Gives a shared null value instead of failing, so lookups can be chained through levels that may
// be absent, as in prezzo_di. The reference otherwise points into the object passed in, which must
// outlive it.
const json& membro(const json& o, const char* k) {
  static const json nulla;
  if (!o.is_object()) return nulla;
  const auto it = o.find(k);
  return it == o.end() ? nulla : *it;
}

// The error of a card detail that is another card's: the set's list and the detail disagree, and
// writing it would move that card, with the copies on it, into the set asked for.
std::optional<std::string> carta_diversa(const json& dettaglio, const std::string& chiesta, ImportStats& st) {
  const auto id = testo_di(dettaglio, "id");
  // A detail without an id is not taken for another card. In the import it fails later, when carta
  // requires the id; the price refresh goes on with the card it asked for.
  if (!id || *id == chiesta) return std::nullopt;
  st.altre_carte.push_back(chiesta + " (" + *id + ")");
  return "carta " + chiesta + ": TCGdex risponde con la carta " + *id;
}

// A member the row cannot do without; the error names it and the address it came from.
std::string richiesto(const json& o, const char* k, const std::string& url) {
  auto v = testo_di(o, k);
  if (!v) throw core::Errore("campo «" + std::string(k) + "» mancante in " + url);
  return *v;
}

// An empty list is stored as null, like a missing one. The text form is set by the options given
// here, which differ from the default form used for the variants.
std::optional<std::string> tipi_di(const json& carta) {
  const json& t = membro(carta, "types");
  if (!t.is_array() || t.empty()) return std::nullopt;
  return core::sincronia::testo_compatto(t, core::sincronia::JSON_DUMPS_PYTHON);
}

std::optional<std::string> varianti_di(const json& carta) {
  const json& v = membro(carta, "variants");
  if (!v.is_object() || v.empty()) return std::nullopt;
  json out = json::object();
  // Flags are stored as numbers: {"normal": true, "holo": false} becomes {"normal":1,"holo":0}. A
  // value that is not a boolean counts as 0, and the keys keep the order in which they came.
  for (const auto& [k, x] : v.items()) out[k] = x.is_boolean() && x.get<bool>() ? 1 : 0;
  return core::sincronia::testo_compatto(out);
}

// The hit points may arrive as a number or as text, and both forms are read.
std::optional<long long> hp_di(const json& carta) {
  const json& h = membro(carta, "hp");
  if (h.is_number_integer()) return h.get<long long>();
  if (h.is_string()) return core::numeri::leggi_intero(h.get_ref<const std::string&>());
  return std::nullopt;
}

// The order is a contract: key i fills valori[i], which prezzo binds to parameter 4 + i, and the
// price statement lists its columns in the same order. Moving an entry in one place alone would
// store prices under the wrong column without any error.
constexpr const char* CHIAVI_PREZZO[8] = {"low",         "trend",         "avg7",     "avg30",
                                          "low-reverse", "trend-reverse", "low-holo", "trend-holo"};

// Only a missing Cardmarket block means no price. A block whose figures are all absent still gives
// a row, with nulls in it. The card id is left for the caller to fill in.
std::optional<PrezzoRelay> prezzo_di(const json& carta) {
  const json& cm = membro(membro(carta, "pricing"), "cardmarket");
  if (!cm.is_object()) return std::nullopt;
  PrezzoRelay r;
  const auto aggiornato = testo_di(cm, "updated");
  // The date is part of the key of the price row, so reading the same "updated" value again
  // overwrites that row instead of adding one. Without it the current date is used.
  r.data = aggiornato ? core::testo::primi_caratteri(*aggiornato, 10) : core::db::now_iso().substr(0, 10);
  // A missing unit is taken as EUR, while one that is present but not text leaves the currency
  // null.
  r.valuta = cm.contains("unit") ? testo_di(cm, "unit") : std::optional<std::string>("EUR");
  for (size_t i = 0; i < r.valori.size(); ++i) r.valori[i] = numero_di(cm, CHIAVI_PREZZO[i]);
  return r;
}

// The statements of one import, prepared once and used in every transaction.
class Scrittore {
 public:
  // The conflict clauses decide what a repeated import may change. For sets and cards, a western
  // row replaces nome_en, but a regional row does so only while the stored row has no nome_locale;
  // after that the stored nome_en stays, since the regional import sends its local name in both
  // columns. COALESCE keeps a stored local name, picture or dex_id when the new value is null. The
  // other listed columns take the new value, null included. nome_it is absent from these clauses,
  // so the Italian names survive.
  explicit Scrittore(core::Db& db)
      : serie_(db,
               "INSERT INTO serie (id, nome, regione, ordine, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT(id) DO UPDATE SET regione = excluded.regione, ordine = excluded.ordine, "
               "updated_at = excluded.updated_at"),
        serie_se_manca_(db,
                        "INSERT INTO serie (id, nome, regione, ordine, updated_at) VALUES (?1, ?2, ?3, 0, ?4) "
                        "ON CONFLICT(id) DO NOTHING"),
        espansione_(db,
                    "INSERT INTO espansioni (id, serie_id, codice, nome_en, nome_locale, regione, data_uscita, "
                    "tot_carte, tot_stampate, logo_path, simbolo_path, updated_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                    "ON CONFLICT(id) DO UPDATE SET serie_id = excluded.serie_id, codice = excluded.codice, "
                    "regione = excluded.regione, data_uscita = excluded.data_uscita, "
                    "tot_carte = excluded.tot_carte, tot_stampate = excluded.tot_stampate, "
                    "nome_en = CASE WHEN excluded.regione = 'INT' OR espansioni.nome_locale IS NULL "
                    "THEN excluded.nome_en ELSE espansioni.nome_en END, "
                    "nome_locale = COALESCE(excluded.nome_locale, espansioni.nome_locale), "
                    "logo_path = COALESCE(excluded.logo_path, espansioni.logo_path), "
                    "simbolo_path = COALESCE(excluded.simbolo_path, espansioni.simbolo_path), "
                    "updated_at = excluded.updated_at"),
        carta_(db,
               "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, nome_locale, rarita, categoria, "
               "tipi, hp, varianti, regione, img_url, dex_id, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
               "ON CONFLICT(id) DO UPDATE SET espansione_id = excluded.espansione_id, numero = excluded.numero, "
               "numero_ord = excluded.numero_ord, rarita = excluded.rarita, categoria = excluded.categoria, "
               "tipi = excluded.tipi, hp = excluded.hp, varianti = excluded.varianti, regione = excluded.regione, "
               "nome_en = CASE WHEN excluded.regione = 'INT' OR carte.nome_locale IS NULL "
               "THEN excluded.nome_en ELSE carte.nome_en END, "
               "nome_locale = COALESCE(excluded.nome_locale, carte.nome_locale), "
               "img_url = COALESCE(excluded.img_url, carte.img_url), "
               "dex_id = COALESCE(excluded.dex_id, carte.dex_id), updated_at = excluded.updated_at"),
        prezzo_(db,
                "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend, avg7, avg30, "
                "low_reverse, trend_reverse, low_holo, trend_holo, n_offerte) "
                "VALUES ('carta', ?1, 'cardmarket', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL) "
                "ON CONFLICT(oggetto_tipo, oggetto_id, fonte, data) DO UPDATE SET low = excluded.low, "
                "trend = excluded.trend, avg7 = excluded.avg7, avg30 = excluded.avg30, "
                "low_reverse = excluded.low_reverse, trend_reverse = excluded.trend_reverse, "
                "low_holo = excluded.low_holo, trend_holo = excluded.trend_holo"),
        nome_serie_(db, "UPDATE serie SET nome = ?1, updated_at = ?2 WHERE id = ?3"),
        nome_espansione_(db, "UPDATE espansioni SET nome_it = ?1, updated_at = ?2 WHERE id = ?3"),
        nome_carta_(db, "UPDATE carte SET nome_it = ?1, updated_at = ?2 WHERE id = ?3") {}

  // The name serves only for a new row: on conflict the statement renews region, order and time
  // and leaves the stored name alone, so one set by the Italian pass is kept.
  void serie(const std::string& id, const std::optional<std::string>& nome, const std::string& regione,
             long long ordine) {
    core::sql::lega(serie_, 2, nome);
    serie_.bind(1, id);
    serie_.bind(3, regione);
    serie_.bind(4, static_cast<int64_t>(ordine));
    serie_.bind(5, core::db::now_iso());
    esegui(serie_);
  }

  // Covers a series met through one of its sets. It gets order 0, and a row that exists already
  // keeps its name and its order.
  void serie_se_manca(const std::string& id, const std::string& nome, const std::string& regione) {
    serie_se_manca_.bind(1, id);
    serie_se_manca_.bind(2, nome);
    serie_se_manca_.bind(3, regione);
    serie_se_manca_.bind(4, core::db::now_iso());
    esegui(serie_se_manca_);
  }

  void espansione(const std::string& id, const std::string& lang, const json& d, const std::string& url) {
    const std::string regione = region_of(lang);
    const json& serie = membro(d, "serie");
    const auto serie_raw = testo_di(serie, "id");
    // Required members are read before the first bind, so a missing one throws while the shared
    // statement is still without bindings.
    const std::string nome = richiesto(d, "name", url);
    auto& q = espansione_;
    q.bind(1, id);
    // A set that names no series is filed under the fixed id "unknown", which gets no region
    // prefix.
    q.bind(2, serie_raw ? prefixed(lang, *serie_raw) : std::string("unknown"));
    core::sql::lega(q, 3, testo_di(membro(d, "abbreviation"), "official"));
    q.bind(4, nome);
    // Outside the western region the one name received goes into both nome_en and nome_locale; a
    // western set leaves nome_locale null.
    core::sql::lega(q, 5, regione == "INT" ? std::nullopt : std::optional(nome));
    q.bind(6, regione);
    core::sql::lega(q, 7, testo_di(d, "releaseDate"));
    core::sql::lega(q, 8, intero_di(membro(d, "cardCount"), "official"));
    core::sql::lega(q, 9, intero_di(membro(d, "cardCount"), "total"));
    core::sql::lega(q, 10, png_url(membro(d, "logo")));
    core::sql::lega(q, 11, png_url(membro(d, "symbol")));
    q.bind(12, core::db::now_iso());
    esegui(q);
  }

  // Takes either a card's full detail or its short entry in the set's list. Both must have id,
  // localId and name; other members that are absent are bound as null.
  void carta(const std::string& espansione_id, const std::string& lang, const json& c, const std::string& url) {
    const std::string regione = region_of(lang);
    const std::string raw = richiesto(c, "id", url);
    const std::string local_id = richiesto(c, "localId", url);
    const std::string nome = richiesto(c, "name", url);
    auto& q = carta_;
    q.bind(1, prefixed(lang, raw));
    q.bind(2, espansione_id);
    q.bind(3, local_id);
    // The printed number stays as text in the column before, and this is the whole number made
    // from its digits.
    core::sql::lega(q, 4, numero_ord(local_id));
    q.bind(5, nome);
    core::sql::lega(q, 6, regione == "INT" ? std::nullopt : std::optional(nome));
    core::sql::lega(q, 7, rarita(c));
    core::sql::lega(q, 8, testo_di(c, "category"));
    core::sql::lega(q, 9, tipi_di(c));
    core::sql::lega(q, 10, hp_di(c));
    core::sql::lega(q, 11, varianti_di(c));
    q.bind(12, regione);
    core::sql::lega(q, 13, img_url(membro(c, "image")));
    core::sql::lega(q, 14, dex_id(c));
    q.bind(15, core::db::now_iso());
    esegui(q);
  }

  // The price rows of a card's detail (none or one), written or kept in `raccolta`.
  int prezzi(const std::string& carta_id, const json& c, std::vector<PrezzoRelay>* raccolta) {
    auto r = prezzo_di(c);
    if (!r) return 0;
    // prezzo_di sees only TCGdex's data, so the catalogue id is added here, before the row is
    // stored or kept.
    r->carta = carta_id;
    if (raccolta)
      raccolta->push_back(std::move(*r));
    else
      prezzo(*r);
    return 1;
  }

  void prezzo(const PrezzoRelay& r) {
    auto& q = prezzo_;
    q.bind(1, r.carta);
    q.bind(2, r.data);
    core::sql::lega(q, 3, r.valuta);
    // Parameters 1 to 3 are the card, the date and the currency, so value 0 goes to parameter 4.
    for (size_t i = 0; i < r.valori.size(); ++i) core::sql::lega(q, 4 + static_cast<int>(i), r.valori[i]);
    esegui(q);
  }

  // The Italian pass renames only what exists: true when a row was there.
  bool nome_serie(const std::string& id, const std::string& nome) { return rinomina(nome_serie_, id, nome); }
  bool nome_espansione(const std::string& id, const std::string& nome) { return rinomina(nome_espansione_, id, nome); }
  bool nome_carta(const std::string& id, const std::string& nome) { return rinomina(nome_carta_, id, nome); }

 private:
  static void esegui(SQLite::Statement& q) {
    q.exec();
    // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing
    // them as well keeps one row's values from showing up in the next.
    q.reset();
    q.clearBindings();
  }
  static bool rinomina(SQLite::Statement& q, const std::string& id, const std::string& nome) {
    q.bind(1, nome);
    q.bind(2, core::db::now_iso());
    q.bind(3, id);
    const int n = q.exec();
    q.reset();
    q.clearBindings();
    // SQLite counts the rows that matched, even when the name was the same already, so a repeated
    // pass still counts them.
    return n > 0;
  }

  SQLite::Statement serie_, serie_se_manca_, espansione_, carta_, prezzo_, nome_serie_, nome_espansione_, nome_carta_;
};

// Throwing the stored exception again is the way to reach its message. Something that is not a
// std::exception gets a fixed text.
std::string testo_errore(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "errore sconosciuto";
  }
}

void avanza(const core::Progresso& p, const std::string& testo, std::int64_t fatto, std::int64_t totale) {
  // The callback is optional, so an unset one is skipped.
  if (p) p(testo, fatto, totale);
}

// Runs before the sets are read. An entry without an id throws before the commit, and
// import_language does not catch it, so the whole import ends there.
void importa_serie(core::Db& db, Scrittore& w, TCGdexClient& client, const std::string& lang, ImportStats& st) {
  // The list is downloaded before the transaction opens, so the database is not held during the
  // request.
  const json lista = client.series(lang);
  const std::string url = client.indirizzo(lang, "series");
  const bool italiano = lang == "it";
  core::db::Transazione t(db);
  long long ordine = 0;
  for (const auto& s : lista) {
    // The position is counted before the exclusion test, so an excluded series leaves a gap: in a
    // list of three with the second one excluded, the others get 0 and 2.
    const long long posizione = ordine++;
    const std::string raw = richiesto(s, "id", url);
    if (esclusa(raw)) continue;
    const std::string id = prefixed(lang, raw);
    if (italiano) {
      // An Italian series counts only if it has a name and its row exists.
      if (const auto nome = testo_di(s, "name"); nome && w.nome_serie(id, *nome)) ++st.serie;
    } else {
      w.serie(id, testo_di(s, "name"), region_of(lang), posizione);
      ++st.serie;
    }
  }
  t.commit();
}

// The set row and, in the short form, its cards; returns the TCGdex ids of its cards.
std::vector<std::string> scrivi_espansione(core::Db& db, Scrittore& w, const std::string& lang, const json& d,
                                           const std::string& url, bool dettagli, ImportStats& st) {
  // The id in the answer decides which row is written, not the id that was asked for.
  const std::string raw = richiesto(d, "id", url);
  const std::string id = prefixed(lang, raw);
  const json& carte = membro(d, "cards");
  std::vector<std::string> ids;
  // Counted once the transaction holds.
  long long n_espansioni = 0, n_carte = 0;
  std::vector<std::string> senza_nome;
  core::db::Transazione t(db);
  if (lang == "it") {
    if (w.nome_espansione(id, corretto(richiesto(d, "name", url)))) ++n_espansioni;
    // A set without a card list is treated as one with no cards.
    for (const auto& c : carte.is_array() ? carte : json::array()) {
      // A missing id, unlike a missing name, throws and gives up the whole set.
      const std::string raw_carta = richiesto(c, "id", url);
      const auto nome = testo_di(c, "name");
      // One nameless entry must not cost the set its other Italian names.
      if (!nome) {
        senza_nome.push_back("carta " + raw_carta + ": campo «name» mancante in " + url);
        continue;
      }
      if (w.nome_carta(prefixed(lang, raw_carta), *nome)) ++n_carte;
    }
  } else {
    const json& serie = membro(d, "serie");
    // The series row is made before the set that refers to it. When the series has no name, its
    // raw id is passed to stand in.
    if (const auto sid = testo_di(serie, "id"))
      w.serie_se_manca(prefixed(lang, *sid), core::ripiego::oppure({testo_di(serie, "name")}, *sid), region_of(lang));
    w.espansione(id, lang, d, url);
    ++n_espansioni;
    for (const auto& c : carte.is_array() ? carte : json::array()) {
      if (dettagli) {
        // With details on, the cards are only listed here; importa_carte writes them later from
        // their full answers. In the other modes the returned list stays empty.
        ids.push_back(richiesto(c, "id", url));
      } else {
        w.carta(id, lang, c, url);
        ++n_carte;
      }
    }
  }
  t.commit();
  // An exception on the way here leaves these counters as they were, so a set that failed is not
  // counted.
  st.espansioni += n_espansioni;
  st.carte += n_carte;
  for (auto& e : senza_nome) {
    log_tcgdex().error(e);
    st.errori.push_back(std::move(e));
  }
  return ids;
}

// Works in two steps: first the details are downloaded in parallel and gathered in memory, then
// they are written in one go. No transaction of this function is open while the network is in use.
void importa_carte(core::Db& db, Scrittore& w, TCGdexClient& client, const std::string& lang,
                   const std::string& espansione_id, const std::vector<std::string>& ids, int workers,
                   std::vector<PrezzoRelay>* raccolta, ImportStats& st) {
  struct Dettaglio {
    std::string id;
    json carta;
  };
  std::vector<Dettaglio> presi;
  core::pool::al_completamento<std::optional<json>>(
      ids.size(), static_cast<std::size_t>(std::max(workers, 1)),
      [&](std::size_t i, std::size_t) { return client.card(lang, ids[i]); },
      [&](core::pool::Esito<std::optional<json>>&& e) {
        if (e.errore) {
          st.errori.push_back("carta " + ids[e.indice] + ": " + testo_errore(e.errore));
        } else if (*e.valore) {
          if (auto diversa = carta_diversa(**e.valore, ids[e.indice], st)) {
            log_tcgdex().warning(*diversa);
            st.errori.push_back(std::move(*diversa));
          } else {
            presi.push_back({ids[e.indice], std::move(**e.valore)});
          }
        }
      });
  // One transaction holds the writes of the whole set, with a nested one for each card inside it.
  core::db::Transazione t(db);
  for (const auto& p : presi) {
    try {
      // If a card throws before its own commit, the handler records it and the loop goes on with
      // the next, so one bad answer does not cost the set its other cards.
      core::db::Transazione una(db);
      const std::string url = client.indirizzo(lang, "cards/" + p.id);
      w.carta(espansione_id, lang, p.carta, url);
      // Written after the card, so the price refers to a row that exists. The count is added to st
      // only after the commit.
      const int n = w.prezzi(prefixed(lang, richiesto(p.carta, "id", url)), p.carta, raccolta);
      una.commit();
      ++st.carte;
      st.prezzi += n;
    } catch (const std::exception& e) {
      st.errori.push_back("carta " + p.id + ": " + e.what());
      log_tcgdex().error("carta " + p.id + ": " + e.what());
    }
  }
  t.commit();
}

}  // namespace

std::string testo(const ImportStats& s) {
  return "serie=" + std::to_string(s.serie) + " espansioni=" + std::to_string(s.espansioni) +
         " carte=" + std::to_string(s.carte) + " prezzi=" + std::to_string(s.prezzi) +
         " errori=" + std::to_string(s.errori.size());
}

ImportStats import_language(core::Db& db, std::string_view lingua, const OpzioniImport& opzioni) {
  const std::string lang(lingua);
  std::optional<TCGdexClient> proprio;
  // A client of its own is built only when the caller gave none; the optional keeps it alive until
  // the function returns.
  TCGdexClient& client = opzioni.client ? *opzioni.client : proprio.emplace();
  // The Italian pass needs only names, and the set's own answer has those for its cards, so it
  // makes no request per card.
  const bool dettagli = opzioni.with_prices && lang != "it";
  ImportStats st;
  Scrittore w(db);

  // The series and the set list are read outside the try below, so their errors reach the caller.
  importa_serie(db, w, client, lang, st);

  std::vector<std::string> sets;
  const std::string url_sets = client.indirizzo(lang, "sets");
  for (const auto& s : client.sets(lang)) {
    const std::string id = richiesto(s, "id", url_sets);
    // The filter holds raw TCGdex ids, so "SV2a" matches and "jp-SV2a" does not.
    if (opzioni.only_sets.empty() || opzioni.only_sets.count(id)) sets.push_back(id);
  }

  const auto totale = static_cast<std::int64_t>(sets.size());
  std::int64_t numero = 0;
  for (const auto& raw : sets) {
    // Reported before the download starts, counting from 1, so the text names the set being worked
    // on.
    avanza(opzioni.progress, lang + ": set " + raw, ++numero, totale);
    std::vector<std::string> ids;
    std::string id;
    try {
      const auto d = client.set(lang, raw);
      if (!d) {
        st.errori.push_back("set " + raw + " non trovato");
        continue;
      }
      const std::string url = client.indirizzo(lang, "sets/" + raw);
      // The series is read from the set's detail, so a set of an excluded series is downloaded
      // first and then left out, with no error recorded.
      if (const auto serie = testo_di(membro(*d, "serie"), "id"); serie && esclusa(*serie)) continue;
      id = prefixed(lang, richiesto(*d, "id", url));
      ids = scrivi_espansione(db, w, lang, *d, url, dettagli, st);
    } catch (const std::exception& e) {
      st.errori.push_back("set " + raw + ": " + e.what());
      log_tcgdex().error("set " + raw + ": " + e.what());
      // Without this, the cards of a set whose row was not written would be imported under an
      // empty or missing set id.
      continue;
    }
    // Outside the try: failures of single cards are handled inside the call, and an error of the
    // surrounding transaction ends the import.
    if (dettagli) importa_carte(db, w, client, lang, id, ids, opzioni.workers, opzioni.prezzi, st);
  }

  log_tcgdex().info("import " + lang + ": " + testo(st));
  return st;
}

// Turns each catalogue id back into the TCGdex id and language, asks for the details in parallel,
// and writes the prices in batches or hands them to the caller.
ImportStats refresh_prices(core::Db& db, const OpzioniPrezzi& opzioni) {
  std::optional<TCGdexClient> proprio;
  TCGdexClient& client = opzioni.client ? *opzioni.client : proprio.emplace();
  struct Carta {
    std::string id, lang, raw;
  };
  std::vector<Carta> carte;
  {
    SQLite::Statement q(db, "SELECT id, regione FROM carte ORDER BY rowid");
    while (q.executeStep()) {
      Carta c;
      c.id = q.getColumn(0).getString();
      // Western cards come out as "en", so their prices are asked through the English address.
      c.lang = lingua_di(q.getColumn(1).getString());
      const bool asiatica = region_of(c.lang) != "INT";
      const auto trattino = c.id.find('-');
      // Undoes prefixed by cutting at the first dash: "jp-SV2a-001" becomes "SV2a-001". A western
      // id such as "swsh3-136" has a dash of its own but no prefix, and stays whole.
      c.raw = asiatica && trattino != std::string::npos ? c.id.substr(trattino + 1) : c.id;
      carte.push_back(std::move(c));
    }
  }

  ImportStats st;
  Scrittore w(db);
  std::vector<PrezzoRelay> lotto;
  const auto totale = static_cast<std::int64_t>(carte.size());
  std::int64_t fatte = 0;
  auto scrivi_lotto = [&] {
    core::db::Transazione t(db);
    for (const auto& r : lotto) w.prezzo(r);
    t.commit();
    // Rows count only after the commit. With an empty batch this adds nothing.
    st.prezzi += static_cast<long long>(lotto.size());
    lotto.clear();
  };
  core::pool::al_completamento<std::optional<json>>(
      carte.size(), static_cast<std::size_t>(std::max(opzioni.workers, 1)),
      [&](std::size_t i, std::size_t) { return client.card(carte[i].lang, carte[i].raw); },
      [&](core::pool::Esito<std::optional<json>>&& e) {
        // Failed and missing cards count too; otherwise the total would not be reached and the
        // last batch would stay unwritten.
        ++fatte;
        if (e.errore) {
          st.errori.push_back(testo_errore(e.errore));
        } else if (*e.valore) {
          if (auto diversa = carta_diversa(**e.valore, carte[e.indice].raw, st))
            st.errori.push_back(std::move(*diversa));
          else if (auto r = prezzo_di(**e.valore)) {
            // Uses the catalogue id read from the database, not one rebuilt from the answer.
            r->carta = carte[e.indice].id;
            if (opzioni.prezzi) {
              opzioni.prezzi->push_back(std::move(*r));
              // Rows handed to the caller are counted at once, because they do not pass through
              // the batch.
              ++st.prezzi;
            } else {
              lotto.push_back(std::move(*r));
            }
          }
        }
        // With 1200 priced cards this writes 500 rows, 500 more, and the last 200 when the final
        // card is done, whether or not that card had a price.
        if (lotto.size() >= LOTTO_PREZZI || fatte == totale) scrivi_lotto();
        // Only full hundreds are reported: for 250 cards the callback is called at 100 and at 200.
        if (fatte % PASSO_PROGRESSO_PREZZI == 0) avanza(opzioni.progress, "prezzi", fatte, totale);
      });
  return st;
}

}  // namespace core::importers::tcgdex
