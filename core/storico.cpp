/*
 * Writes and reads the gzip JSON files that hold price series per expansion. On the job's side
 * `prepara` groups the store's prices by file name, fetches the published files of the same names,
 * joins the two point by point, thins each series and compresses the result. On the desktop's side
 * `remoto_da_file` goes from a fresh cache file to the server and then to a cache file of any age,
 * and picks one series out of what it finds. Both sides share the address, the JSON reading and
 * the naming rule, so a change to the format or the names has to suit both. Dates stay text in
 * YYYY-MM-DD form throughout: merging, thinning and sorting rely on text order being date order.
 */
#include "core/storico.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/gzip.h"
#include "core/http.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/pool.h"
#include "core/testo.h"

namespace core::storico {

namespace fs = std::filesystem;
namespace ch = std::chrono;
using nlohmann::json;

namespace {

constexpr const char* UA_JOB = "Brivalto-job";

const log::Logger& registro() { return log::logger("storico"); }

// The series of a file, by kind ("carta" / "prodotto"), object id and series key ("cm" / "ct").
struct Documento {
  std::map<std::string, std::map<std::string, Serie>> carta, prodotto;
  // Any kind other than "carta" lands in `prodotto`, the same rule that `file_di` and `serie_di`
  // follow. This overload lets a caller create the object and the series with [] while filling.
  std::map<std::string, std::map<std::string, Serie>>& di(const std::string& tipo) {
    return tipo == "carta" ? carta : prodotto;
  }
  const std::map<std::string, std::map<std::string, Serie>>& di(const std::string& tipo) const {
    return tipo == "carta" ? carta : prodotto;
  }
};

// Strict on purpose: ten characters, dashes in place and digits elsewhere, then a day that exists.
// "2025-2-03" fails on its length and "2025-02-29" fails at `ok()`. Only this fixed width makes
// dates comparable as text in `sfoltisci`.
std::optional<ch::sys_days> leggi_data(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  auto num = [&](std::size_t a, std::size_t n) {
    int v = 0;
    for (std::size_t i = a; i < a + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const ch::year_month_day ymd{ch::year{num(0, 4)}, ch::month{static_cast<unsigned>(num(5, 2))},
                               ch::day{static_cast<unsigned>(num(8, 2))}};
  if (!ymd.ok()) return std::nullopt;
  return ch::sys_days{ymd};
}

// Zero padding keeps the result comparable as text with the dates of the points.
std::string data_iso(ch::sys_days d) {
  const ch::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

std::string oggi_locale() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// "2026-W01" style key of the ISO week (its year is the year of the week's Thursday).
std::string settimana_iso(ch::sys_days d) {
  const unsigned wd = ch::weekday{d}.iso_encoding();  // Monday 1 .. Sunday 7
  // The Thursday decides which year owns the week. For Friday 2027-01-01 `wd` is 5, so the
  // Thursday is 2026-12-31 and the year 2026; it lies 364 days after 2026-01-01, 364 / 7 + 1 is
  // 53, and the key reads "W2026-53".
  const ch::sys_days giovedi = d + ch::days{4 - static_cast<int>(wd)};
  const ch::year anno = ch::year_month_day{giovedi}.year();
  const ch::sys_days primo{anno / ch::January / 1};
  const auto settimana = (giovedi - primo).count() / 7 + 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "W%04d-%02d", static_cast<int>(anno), static_cast<int>(settimana));
  return buf;
}

// Invalid UTF-8 is replaced rather than refused: with the default handler `dump` would throw, and
// one bad id would stop the whole run.
std::string testo_json(const std::string& s) { return json(s).dump(-1, ' ', true, json::error_handler_t::replace); }

// Compact JSON with non-ASCII escaped; numbers written as Python writes a float, so the files stay
// the same bytes whichever program wrote them.
std::string serializza(const std::string& stem, const std::string& aggiornato, const Documento& doc) {
  std::string out = "{\"v\":1,\"espansione\":" + testo_json(stem) + ",\"aggiornato\":" + testo_json(aggiornato);
  // Appends one kind as `,"carta":{...}`. The leading comma is right because "v", "espansione" and
  // "aggiornato" come first. The maps are walked in key order, so the same data gives the same
  // text.
  auto oggetti = [&](const char* chiave, const std::map<std::string, std::map<std::string, Serie>>& m) {
    out += ",\"";
    out += chiave;
    out += "\":{";
    bool primo_oggetto = true;
    for (const auto& [oid, serie] : m) {
      if (!primo_oggetto) out += ',';
      primo_oggetto = false;
      out += testo_json(oid) + ":{";
      bool prima_serie = true;
      for (const auto& [k, punti] : serie) {
        if (!prima_serie) out += ',';
        prima_serie = false;
        out += testo_json(k) + ":[";
        for (std::size_t i = 0; i < punti.size(); ++i) {
          if (i) out += ',';
          out += '[';
          out += testo_json(punti[i].first);
          out += ',';
          out += numeri::testo(punti[i].second);
          out += ']';
        }
        out += ']';
      }
      out += '}';
    }
    out += '}';
  };
  oggetti("carta", doc.carta);
  oggetti("prodotto", doc.prodotto);
  return out + "}";
}

// The points of one JSON series; anything that is not [date text, finite number] is skipped.
Serie leggi_serie(const json& v) {
  Serie out;
  if (!v.is_array()) return out;
  for (const auto& p : v) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_string() || !p[1].is_number()) continue;
    const double x = p[1].get<double>();
    if (!std::isfinite(x)) continue;
    out.emplace_back(p[0].get<std::string>(), x);
  }
  return out;
}

// Takes gzip or plain JSON, told apart by the content and not by the file name. Throws on
// malformed text or on a top level that is not an object; each caller turns that into a missing
// file, an error text or a fall back to the cache.
json leggi_json(const std::string& corpo) {
  const std::string testo = gzip::e_gzip(corpo) ? gzip::decomprimi(corpo, TETTO_FILE) : corpo;
  json doc = json::parse(testo);
  if (!doc.is_object()) throw Errore("il file non è un oggetto JSON");
  return doc;
}

// Keeps what has the expected shape and drops the rest silently. `prepara` writes its files from
// this structure, so a series key other than "cm" and "ct" does not survive the next run. An empty
// series is left out, and so creates no entry for its object.
Documento documento_da(const json& doc) {
  Documento out;
  for (const char* tipo : {"carta", "prodotto"}) {
    if (!doc.contains(tipo) || !doc[tipo].is_object()) continue;
    for (const auto& [oid, serie] : doc[tipo].items()) {
      if (!serie.is_object()) continue;
      for (const auto& [k, punti] : serie.items()) {
        if (k != "cm" && k != "ct") continue;
        auto s = leggi_serie(punti);
        if (!s.empty()) out.di(tipo)[oid][k] = std::move(s);
      }
    }
  }
  return out;
}

// Tonight's values of the store, by file name.
std::map<std::string, Documento> valori_store(Db& db) {
  std::map<std::string, Documento> out;
  SQLite::Statement q(db,
                      "SELECT p.oggetto_tipo, p.oggetto_id, p.fonte, p.data, p.low, p.trend, "
                      "CASE WHEN p.oggetto_tipo = 'carta' THEN c.espansione_id ELSE pr.espansione_id END "
                      "FROM prezzi_mercato p "
                      "LEFT JOIN carte c ON p.oggetto_tipo = 'carta' AND c.id = p.oggetto_id "
                      "LEFT JOIN prodotti pr ON p.oggetto_tipo <> 'carta' AND pr.id = p.oggetto_id "
                      "WHERE p.fonte IN ('cardmarket', 'cardtrader') "
                      "ORDER BY p.oggetto_tipo, p.oggetto_id, p.fonte, p.data");
  // Null, zero and non-finite values all count as no price, so they never become a point.
  auto positivo = [](const SQLite::Column& c) -> std::optional<double> {
    if (c.isNull()) return std::nullopt;
    const double v = c.getDouble();
    if (v == 0 || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  while (q.executeStep()) {
    const std::string tipo = q.getColumn(0).getString();
    const std::string fonte = q.getColumn(2).getString();
    // For cardmarket a usable trend replaces the low: low 2.00 and trend 3.50 give 3.50, while a
    // null or zero trend leaves 2.00. For cardtrader only the low counts.
    std::optional<double> valore = positivo(q.getColumn(4));  // low
    if (fonte == "cardmarket") {
      if (auto trend = positivo(q.getColumn(5))) valore = trend;
    }
    if (!valore) continue;
    std::optional<std::string> esp;
    // The left joins keep prices whose object has no row in `carte` or `prodotti`. Those, like a
    // null or empty expansion, leave `esp` unset and go to "_varie.json.gz".
    if (!q.getColumn(6).isNull() && !q.getColumn(6).getString().empty()) esp = q.getColumn(6).getString();
    const std::string nome = nome_file(esp);
    // `at` cannot throw here because the query admits just the two sources in FONTI; a source
    // added to the query needs its key there too. Expansions whose ids reduce to the same file
    // name share one Documento.
    out[nome].di(tipo)[q.getColumn(1).getString()][FONTI.at(fonte)].emplace_back(q.getColumn(3).getString(),
                                                                                 numeri::round2(*valore));
  }
  return out;
}

std::string indirizzo(const std::string& base, const std::string& nome) {
  return http::senza_barra_finale(base) + "/storico/" + http::codifica(nome);
}

// Has three outcomes: a document, an error text, or neither, which is a 404 and means that nothing
// has been published under that name yet.
struct Precedente {
  std::optional<Documento> doc;
  std::string errore;  // not empty: the file could not be read
};

Precedente scarica_precedente(http::Client& client, const std::string& base, const std::string& nome, double timeout) {
  http::Richiesta r;
  r.url = indirizzo(base, nome);
  // Asks the server for the stored bytes with no transfer compression on top, since the file is
  // already gzip.
  r.headers = {{"Accept-Encoding", "identity"}};
  r.timeout = 0;
  r.inattivita = timeout;
  r.connect_timeout = timeout;
  // A failed transfer, a bad gzip or malformed JSON becomes an error text, so one unreadable file
  // does not end the run for the others.
  try {
    const auto risposta = client.esegui(r);
    if (risposta.status == 404) return {};
    if (!risposta.ok()) return {std::nullopt, "HTTP " + std::to_string(risposta.status)};
    return {documento_da(leggi_json(risposta.corpo)), ""};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// The published files of these names, fetched by a pool of threads, in the order of the names.
std::vector<Precedente> scarica_precedenti(const std::vector<std::string>& nomi, const std::string& base,
                                           double timeout) {
  std::vector<Precedente> out(nomi.size());
  // One HTTP client per thread: a connection belongs to one thread at a time.
  std::vector<std::optional<http::Client>> client(THREAD_SCARICO);
  pool::al_completamento<Precedente>(
      nomi.size(), THREAD_SCARICO,
      [&](std::size_t i, std::size_t w) {
        // Each worker builds its client on first use in the slot of its own index, then keeps it
        // for its later files.
        if (!client[w]) client[w].emplace(http::Opzioni{.user_agent = UA_JOB});
        return scarica_precedente(*client[w], base, nomi[i], timeout);
      },
      [&](pool::Esito<Precedente>&& e) {
        if (e.errore) std::rethrow_exception(e.errore);
        // Results come in order of completion. Storing by index keeps `out[i]` paired with
        // `nomi[i]`, which `prepara` relies on.
        out[e.indice] = std::move(*e.valore);
      });
  return out;
}

// Gives `{"aggiornato": "...", "file": ["a.json.gz", "b.json.gz"]}`, or an empty list when the
// store has no usable price.
std::string indice(const std::string& aggiornato, const std::vector<std::string>& nomi) {
  std::string out = "{\"aggiornato\": " + testo_json(aggiornato) + ", \"file\": [";
  for (std::size_t i = 0; i < nomi.size(); ++i) out += (i ? ", " : "") + testo_json(nomi[i]);
  return out + "]}";
}

// A file that cannot be opened gives none, while an empty one gives empty text, which the JSON
// parser then rejects in `leggi_cache`.
std::optional<std::string> leggi_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return ss.str();
}

std::optional<json> leggi_cache(const fs::path& p) {
  const auto dati = leggi_file(p);
  if (!dati) return std::nullopt;
  try {
    return leggi_json(*dati);
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged cache file counts as missing
  }
}

// Each reader writes a complete file under its own temporary name and renames it into place.
void scrivi_cache(const fs::path& p, const std::string& dati) {
  fs::create_directories(p.parent_path());
  auto tmp = p;
  tmp += ".tmp-" + db::new_id();
  try {
    {
      // The inner scope closes the stream before the rename. A short write shows in the stream's
      // state after the flush and throws first, so the previous cache file stays in place.
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
      f.flush();
      if (!f) throw Errore("impossibile scrivere «" + tmp.string() + "»");
    }
    // The temporary name lies in the same folder, so this is a plain rename within one file system
    // and a reader sees either the old file or the new one.
    fs::rename(tmp, p);
  } catch (...) {
    // The error code form keeps a failed removal from hiding the exception that is being rethrown.
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
}

// Walks kind, object and series in the raw JSON and converts that one series, where `documento_da`
// would build them all for a single chart. A level that is missing or has the wrong type gives an
// empty series.
Serie serie_di(const json& doc, const std::string& tipo, const std::string& oid, const std::string& fonte) {
  const char* kind = tipo == "carta" ? "carta" : "prodotto";
  const char* chiave = fonte == "cardtrader" ? "ct" : "cm";
  const auto k = doc.find(kind);
  if (k == doc.end() || !k->is_object()) return {};
  const auto o = k->find(oid);
  if (o == k->end() || !o->is_object()) return {};
  const auto s = o->find(chiave);
  if (s == o->end()) return {};
  return leggi_serie(*s);
}

}  // namespace

// Refusing a leading dot rules out "..", and the character list rules out both slashes, so an
// accepted name is a single path component.
bool nome_sicuro(std::string_view nome) {
  if (nome.empty() || nome.front() == '.') return false;
  for (char c : nome) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The `<=` refuses a bare ".json.gz", whose stem would be empty. "../x.json.gz" is refused because
// its stem "../x" turns into "_._x", which differs from the stem given.
bool nome_storico_sicuro(std::string_view nome) {
  constexpr std::string_view fine = ".json.gz";
  if (nome.size() <= fine.size() || nome.substr(nome.size() - fine.size()) != fine) return false;
  const std::string_view stem = nome.substr(0, nome.size() - fine.size());
  return radice_sicura(stem) == stem;
}

// Works on code points, so "é" becomes one "_" and not two, and an invalid byte becomes one as
// well. Only the first position bars a dot: "..a" gives "_.a". Applying the rule to its own result
// changes nothing, which is what `nome_storico_sicuro` tests.
std::string radice_sicura(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (const char32_t c : testo::decodifica(id)) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    out += ok && !(c == '.' && out.empty()) ? static_cast<char>(c) : '_';
  }
  return out;
}

std::string nome_file(const std::optional<std::string>& espansione_id) {
  return radice_sicura(espansione_id && !espansione_id->empty() ? *espansione_id : SENZA_ESPANSIONE) + ".json.gz";
}

// With no points it returns before looking at `oggi`; with points, an invalid `oggi` throws.
Serie sfoltisci(const Serie& punti, const std::string& oggi) {
  if (punti.empty()) return punti;
  const auto giorno = leggi_data(oggi);
  if (!giorno) throw Errore("data non valida: " + oggi);
  // Both limits are inclusive. With `oggi` 2026-01-01 the first is 2025-10-03: a point of that day
  // stays daily, while one of 2025-10-02 goes into the bucket "W2025-40". Dates after `oggi` stay
  // daily too.
  const std::string limite90 = data_iso(*giorno - ch::days{90});
  const std::string limite365 = data_iso(*giorno - ch::days{365});

  std::map<std::string, double> per_data;  // the last point given for a date wins
  for (const auto& [d, v] : punti)
    if (leggi_data(d)) per_data[d] = v;

  std::map<std::string, Punto> secchi;  // walked in date order, so each bucket ends with its latest point
  for (const auto& [d, v] : per_data) {
    // The first letter keeps the three kinds of bucket apart: D with the full date, W with the ISO
    // week, M with year and month.
    std::string chiave;
    if (d >= limite90) {
      chiave = 'D';
      chiave += d;
    } else if (d >= limite365) {
      chiave = settimana_iso(*leggi_data(d));
    } else {
      chiave = 'M';
      chiave.append(d, 0, 7);
    }
    secchi[chiave] = {d, v};
  }
  Serie out;
  for (const auto& [k, p] : secchi) out.push_back(p);
  // The buckets come out in key order, with days before months and months before weeks, so the
  // dates need sorting again.
  std::sort(out.begin(), out.end());
  return out;
}

// The file names come from tonight's prices alone: an expansion without a usable price tonight
// gets neither a file in the result nor a place in the index.
std::map<std::string, std::string> prepara(Db& db, const OpzioniPrepara& opzioni) {
  const std::string oggi = opzioni.oggi.value_or(oggi_locale());
  auto stasera = valori_store(db);
  std::vector<std::string> nomi;
  for (const auto& [nome, doc] : stasera) nomi.push_back(nome);

  std::vector<Precedente> precedenti(nomi.size());
  // Without a base address each entry keeps its default, with no document and no error, and the
  // files start from tonight's values.
  if (opzioni.base_url && !opzioni.base_url->empty()) {
    precedenti = scarica_precedenti(nomi, *opzioni.base_url, opzioni.timeout);
    for (std::size_t i = 0; i < nomi.size(); ++i)
      if (!precedenti[i].errore.empty())
        registro().warning("storico " + nomi[i] + " non letto (" + precedenti[i].errore +
                           "): riparto dai prezzi di oggi");
  }

  // Cuts to the length of YYYY-MM-DDTHH:MM:SS and closes with Z. It is taken once, so the files
  // and the index of one run carry the same stamp.
  const std::string aggiornato = db::now_iso().substr(0, 19) + "Z";
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    Documento& nuovo = stasera[nomi[i]];
    const Documento vuoto;
    // Bound by reference to avoid copying a whole document; `vuoto` is declared before it and so
    // outlives it.
    const Documento& prima = precedenti[i].doc ? *precedenti[i].doc : vuoto;
    Documento scritto;
    for (const std::string tipo : {"carta", "prodotto"}) {
      auto& dst = scritto.di(tipo);
      const auto& a = prima.di(tipo);
      const auto& b = nuovo.di(tipo);
      // The ids of both sides: an object with no price tonight keeps its published points, which
      // are thinned again against today's limits.
      std::map<std::string, bool> ids;
      for (const auto& [oid, s] : a) ids[oid] = true;
      for (const auto& [oid, s] : b) ids[oid] = true;
      for (const auto& [oid, _] : ids) {
        for (const char* chiave : {"cm", "ct"}) {
          Serie punti;
          // The previous file first: on the same date tonight's value comes later and wins.
          if (auto x = a.find(oid); x != a.end())
            if (auto y = x->second.find(chiave); y != x->second.end())
              punti.insert(punti.end(), y->second.begin(), y->second.end());
          if (auto x = b.find(oid); x != b.end())
            if (auto y = x->second.find(chiave); y != x->second.end())
              punti.insert(punti.end(), y->second.begin(), y->second.end());
          auto thinned = sfoltisci(punti, oggi);
          if (!thinned.empty()) dst[oid][chiave] = std::move(thinned);
        }
      }
    }
    // The "espansione" field thus holds the safe stem and not the id itself: "a/b" appears as
    // "a_b".
    const std::string stem = nomi[i].substr(0, nomi[i].size() - std::string(".json.gz").size());
    out[nomi[i]] = gzip::comprimi(serializza(stem, aggiornato, scritto), 9);
  }
  // Cannot collide with a history file, since those names end in ".json.gz". Unlike them it is
  // stored uncompressed.
  out["indice.json"] = indice(aggiornato, nomi);
  return out;
}

// An unknown id and a null or empty expansion all lead to "_varie.json.gz", the file where
// `valori_store` puts such prices.
std::string file_di(Db& db, const std::string& tipo, const std::string& oid) {
  SQLite::Statement q(db, tipo == "carta" ? "SELECT espansione_id FROM carte WHERE id = ?"
                                          : "SELECT espansione_id FROM prodotti WHERE id = ?");
  q.bind(1, oid);
  std::optional<std::string> esp;
  if (q.executeStep() && !q.getColumn(0).isNull()) esp = q.getColumn(0).getString();
  return nome_file(esp);
}

// An unset or empty HOME falls back to the system's temporary folder.
fs::path cartella_cache_predefinita() {
  const char* home = std::getenv("HOME");
  const fs::path base = home && *home ? fs::path(home) : fs::temp_directory_path();
  return base / ".brivalto" / "storico";
}

std::string base_url_predefinito() {
  const std::string m = distribuzione::MANIFEST_URL;
  // Drops the last path component, so ".../catalogo/manifest.json" becomes ".../catalogo", the
  // base to which `indirizzo` adds "/storico/".
  return m.substr(0, m.rfind('/'));
}

Serie remoto_da_file(const std::string& nome, const std::string& tipo, const std::string& oid,
                     const OpzioniLettura& opzioni) {
  // Checked before anything else because the name becomes part of a path on disk as well as of an
  // address.
  if (!nome_storico_sicuro(nome)) {
    registro().warning("nome di file dello storico non valido: " + nome);
    return {};
  }
  const fs::path cartella = opzioni.cache.value_or(cartella_cache_predefinita());
  const fs::path file = cartella / nome;

  std::error_code ec;
  const auto quando = fs::last_write_time(file, ec);
  // A missing file sets `ec` and leads straight to the download. With the default of 12 hours, a
  // file 11 hours old answers without the network and one 13 hours old is fetched again. A fresh
  // but damaged file also falls through to the download.
  if (!ec) {
    const auto eta = fs::file_time_type::clock::now() - quando;
    if (eta < ch::duration<double, std::ratio<3600>>(opzioni.max_eta_ore))
      if (auto doc = leggi_cache(file)) return serie_di(*doc, tipo, oid, opzioni.fonte);
  }

  try {
    http::Client client({.user_agent = distribuzione::user_agent()});
    http::Richiesta r;
    r.url = indirizzo(opzioni.base_url.value_or(base_url_predefinito()), nome);
    r.headers = {{"Accept-Encoding", "identity"}};
    r.timeout = 0;
    r.inattivita = opzioni.timeout;
    r.connect_timeout = opzioni.timeout;
    const auto risposta = client.esegui(r);
    // A 404 counts as an answer: the result is empty at once, without turning to an older cache
    // file. Other bad statuses throw, and so reach the cache at the end.
    if (risposta.status == 404) return {};
    if (!risposta.ok())
      throw Errore("HTTP " + std::to_string(risposta.status) + " da " + http::url_per_messaggi(r.url));
    // A body that arrives as plain JSON is compressed first, so the cache holds gzip under a ".gz"
    // name in either case.
    const std::string dati = gzip::e_gzip(risposta.corpo) ? risposta.corpo : gzip::comprimi(risposta.corpo, 9);
    // Parsed before it replaces the cache: an error page answered with 200 must not destroy a good file.
    const json doc = leggi_json(dati);
    // Has its own try because a full disk or a read-only folder must not lose the data just
    // downloaded: the failure is logged and the series is still returned.
    try {
      scrivi_cache(file, dati);
    } catch (const std::exception& e) {
      registro().info(std::string("cache non scritta (") + e.what() + ")");
    }
    return serie_di(doc, tipo, oid, opzioni.fonte);
  } catch (const std::exception& e) {
    registro().info(std::string("storico non disponibile (") + e.what() + ")");
  }
  // Reached only when the download failed; the age no longer matters, since old prices are better
  // than an empty chart.
  if (auto doc = leggi_cache(file)) return serie_di(*doc, tipo, oid, opzioni.fonte);
  return {};
}

// The remote points go in first and the local ones overwrite them: 3.00 remote and 3.20 local on
// one date leave 3.20. The map also does the sorting.
Serie unisci(const Serie& locali, const Serie& remoti) {
  std::map<std::string, double> per_data;
  for (const auto& [d, v] : remoti) per_data[d] = v;
  for (const auto& [d, v] : locali) per_data[d] = v;
  return Serie(per_data.begin(), per_data.end());
}

}  // namespace core::storico
