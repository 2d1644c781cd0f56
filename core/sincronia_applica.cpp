#include "core/sincronia_applica.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_limite.h"
#include "core/sincronia_file.h"
#include "core/sincronia_fondi.h"

namespace core::sincronia {

namespace {

std::string virgolette(std::string_view nome) {
  std::string out = "\"";
  for (char c : nome) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// The table's own columns: the only names that reach the SQL text.
std::vector<std::string> colonne(Db& db, std::string_view tabella) {
  std::vector<std::string> out;
  SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
  q.bind(1, std::string(tabella));
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

Json leggi_tabella(Db& db, std::string_view tabella) {
  Json out = Json::array();
  // Read straight from SQLite: the value types (integer, real, text) travel as they are stored.
  const std::string sql = "SELECT * FROM " + virgolette(tabella);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    throw SQLite::Exception(db.getHandle(), sqlite3_errcode(db.getHandle()));
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> chiudi(s, &sqlite3_finalize);
  const int n = sqlite3_column_count(s);
  std::vector<std::string> nomi;
  for (int i = 0; i < n; ++i) nomi.emplace_back(sqlite3_column_name(s, i));
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    Json riga = Json::object();
    auto& obj = riga.get_ref<Json::object_t&>();
    obj.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      Json v;
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
          v = static_cast<std::int64_t>(sqlite3_column_int64(s, i));
          break;
        case SQLITE_FLOAT:
          v = sqlite3_column_double(s, i);
          break;
        case SQLITE_NULL:
          break;
        default: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          v = std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
        }
      }
      // Column names of one table are distinct: append without the map's search.
      obj.Json::object_t::Container::emplace_back(nomi[static_cast<size_t>(i)], std::move(v));
    }
    out.push_back(std::move(riga));
  }
  if (rc != SQLITE_DONE) throw SQLite::Exception(db.getHandle(), rc);
  return out;
}

void lega(SQLite::Statement& q, int i, const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      q.bind(i, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        q.bind(i, static_cast<std::int64_t>(u));
      else
        q.bind(i, static_cast<double>(u));
      break;
    }
    case Json::value_t::number_float:
      q.bind(i, v.get<double>());
      break;
    case Json::value_t::boolean:
      q.bind(i, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::string:
      q.bind(i, v.get_ref<const std::string&>());
      break;
    case Json::value_t::null:
    case Json::value_t::discarded:
      q.bind(i);
      break;
    default:
      q.bind(i, testo_compatto(v));
      break;
  }
}

const Json* campo(const Json& riga, std::string_view nome) {
  for (const auto& [k, v] : riga.get_ref<const Json::object_t&>())
    if (k == nome) return &v;
  return nullptr;
}

std::string id_di(const Json& riga) {
  const Json* id = riga.is_object() ? campo(riga, "id") : nullptr;
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

class Scrittore {
 public:
  Scrittore(Db& db, std::string tabella) : db_(db), tabella_(std::move(tabella)) {}

  // Insert, or update every column but id of the row with that id.
  void upsert(const Json& riga) {
    std::string firma;
    for (const auto& [k, v] : riga.items()) firma += k + '\x1f';
    auto it = cache_.find(firma);
    if (it == cache_.end()) {
      std::string cols, segni, set;
      for (const auto& [k, v] : riga.items()) {
        if (!cols.empty()) cols += ',', segni += ',';
        cols += virgolette(k);
        segni += '?';
        if (k == "id") continue;
        if (!set.empty()) set += ',';
        set += virgolette(k) + "=excluded." + virgolette(k);
      }
      std::string sql = "INSERT INTO " + virgolette(tabella_) + " (" + cols + ") VALUES (" + segni +
                        ") ON CONFLICT(\"id\") DO " + (set.empty() ? std::string("NOTHING") : "UPDATE SET " + set);
      it = cache_.emplace(firma, std::make_unique<SQLite::Statement>(db_, sql)).first;
    }
    auto& q = *it->second;
    int i = 1;
    for (const auto& [k, v] : riga.items()) lega(q, i++, v);
    q.exec();
    q.reset();
    q.clearBindings();
  }

 private:
  Db& db_;
  std::string tabella_;
  std::map<std::string, std::unique_ptr<SQLite::Statement>> cache_;
};

Json riduci(const Json& riga, const std::unordered_set<std::string>& ammesse) {
  Json out = Json::object();
  for (const auto& [k, v] : riga.get_ref<const Json::object_t&>())
    if (ammesse.count(k)) out.get_ref<Json::object_t&>().Json::object_t::Container::emplace_back(k, v);
  return out;
}

std::string chiave_preferito(const Json& riga) {
  Json k = Json::array();
  for (auto c : CHIAVE_PREFERITI) {
    const Json* v = campo(riga, c);
    if (!v || v->is_null()) return {};
    k.push_back(*v);
  }
  return canonico(k);
}

// Rows that the merge folded away (a second wishlist row for the same object) still hold the unique
// key that the surviving row needs: they go before the survivor is written.
int togli_preferiti_piegati(Db& db, const Json& unite, const Json& attuali) {
  std::unordered_set<std::string> ids, chiavi;
  for (const auto& r : unite) {
    if (!r.is_object()) continue;
    ids.insert(id_di(r));
    if (auto k = chiave_preferito(r); !k.empty()) chiavi.insert(k);
  }
  int n = 0;
  SQLite::Statement del(db, "DELETE FROM \"preferiti\" WHERE \"id\" = ?");
  for (const auto& r : attuali) {
    const std::string id = id_di(r);
    if (id.empty() || ids.count(id)) continue;
    const auto k = chiave_preferito(r);
    if (k.empty() || !chiavi.count(k)) continue;
    del.bind(1, id);
    del.exec();
    del.reset();
    ++n;
  }
  return n;
}

int applica_tabella(Db& db, std::string_view tabella, const Json& unite, const Json& attuali) {
  const auto cols = colonne(db, tabella);
  const std::unordered_set<std::string> ammesse(cols.begin(), cols.end());
  if (!ammesse.count("id")) return 0;
  std::unordered_map<std::string, const Json*> per_id;
  per_id.reserve(attuali.size());
  for (const auto& r : attuali) per_id[id_di(r)] = &r;
  int n = tabella == "preferiti" ? togli_preferiti_piegati(db, unite, attuali) : 0;
  Scrittore s(db, std::string(tabella));
  for (const auto& r : unite) {
    if (!r.is_object()) continue;
    const std::string id = id_di(r);
    if (id.empty()) continue;
    Json risultato = riduci(r, ammesse);
    if (const auto it = per_id.find(id); it != per_id.end()) {
      Json sopra = *it->second;
      for (const auto& [k, v] : risultato.items()) sopra[k] = v;
      if (uguale_canonico(sopra, *it->second)) continue;
      risultato = std::move(sopra);
    }
    s.upsert(risultato);
    ++n;
  }
  return n;
}

int applica_figlie(Db& db, const Figlia& f, const Json& unite, const Json& attuali) {
  const auto cols = colonne(db, f.tabella);
  if (std::find(cols.begin(), cols.end(), std::string(f.colonna)) == cols.end()) return 0;
  const bool con_id = std::find(cols.begin(), cols.end(), "id") != cols.end();
  auto completa = [&](const Json& r) {
    Json out = Json::object();
    auto& obj = out.get_ref<Json::object_t&>();
    for (const auto& c : cols) {
      const Json* v = campo(r, c);
      obj.Json::object_t::Container::emplace_back(c, v ? *v : Json());
    }
    return out;
  };
  struct Gruppo {
    Json legame;
    std::vector<Json> nuove;
    std::vector<std::string> testi_nuovi, testi_attuali;
  };
  std::map<std::string, Gruppo> gruppi;
  std::unordered_set<std::string> ids_visti;
  for (const auto& r : unite) {
    if (!r.is_object()) continue;
    Json c = completa(r);
    // One id, one line: a repeated id would only make the insert fail.
    if (con_id) {
      const std::string id = id_di(c);
      if (!id.empty() && !ids_visti.insert(id).second) continue;
    }
    const Json& l = *campo(c, f.colonna);
    auto& g = gruppi[canonico(l)];
    g.legame = l;
    g.testi_nuovi.push_back(canonico(c));
    g.nuove.push_back(std::move(c));
  }
  for (const auto& r : attuali) {
    const Json c = completa(r);
    const Json& l = *campo(c, f.colonna);
    auto& g = gruppi[canonico(l)];
    g.legame = l;
    g.testi_attuali.push_back(canonico(c));
  }
  std::vector<const Gruppo*> cambiati;
  for (auto& [k, g] : gruppi) {
    std::sort(g.testi_nuovi.begin(), g.testi_nuovi.end());
    std::sort(g.testi_attuali.begin(), g.testi_attuali.end());
    if (g.testi_nuovi != g.testi_attuali) cambiati.push_back(&g);
  }
  if (cambiati.empty()) return 0;
  // Every replaced group goes first, so a line that moved to another parent cannot collide with itself.
  SQLite::Statement del(db, "DELETE FROM " + virgolette(f.tabella) + " WHERE " + virgolette(f.colonna) + " IS ?");
  for (const auto* g : cambiati) {
    lega(del, 1, g->legame);
    del.exec();
    del.reset();
  }
  std::string nomi, segni;
  for (const auto& c : cols) {
    if (!nomi.empty()) nomi += ',', segni += ',';
    nomi += virgolette(c);
    segni += '?';
  }
  SQLite::Statement ins(db, "INSERT INTO " + virgolette(f.tabella) + " (" + nomi + ") VALUES (" + segni + ")");
  for (const auto* g : cambiati)
    for (const auto& r : g->nuove) {
      int i = 1;
      for (const auto& [k, v] : r.items()) lega(ins, i++, v);
      ins.exec();
      ins.reset();
    }
  return static_cast<int>(cambiati.size());
}

}  // namespace

Json istantanea(Db& db) {
  Json tabelle = Json::object();
  for (auto t : TABELLE)
    tabelle[std::string(t)] = db::esiste_tabella(db, std::string(t)) ? leggi_tabella(db, t) : Json::array();
  for (const auto& f : FIGLIE)
    tabelle[std::string(f.tabella)] =
        db::esiste_tabella(db, std::string(f.tabella)) ? leggi_tabella(db, f.tabella) : Json::array();
  Json out = Json::object();
  out["formato"] = FORMATO;
  out["tabelle"] = std::move(tabelle);
  return out;
}

int applica_su(Db& db, const Json& unito, const Json& attuale) {
  db.exec("PRAGMA defer_foreign_keys = ON");
  db::set_meta(db, META_IN_CORSO, "1");
  int n = 0;
  for (auto t : TABELLE)
    if (db::esiste_tabella(db, std::string(t))) n += applica_tabella(db, t, righe(unito, t), righe(attuale, t));
  for (const auto& f : FIGLIE)
    if (db::esiste_tabella(db, std::string(f.tabella)))
      n += applica_figlie(db, f, righe(unito, f.tabella), righe(attuale, f.tabella));
  SQLite::Statement q(db, "DELETE FROM meta WHERE chiave = ?");
  q.bind(1, META_IN_CORSO);
  q.exec();
  return n;
}

int applica(Db& db, const Json& unito) {
  db::Transazione t(db);
  const int n = applica_su(db, unito, istantanea(db));
  t.commit();
  return n;
}

std::optional<std::filesystem::path> percorso_base(Db& db) {
  const char* f = sqlite3_db_filename(db.getHandle(), "main");
  if (!f || !*f) return std::nullopt;
  const std::filesystem::path p(f);
  return p.parent_path() / (p.stem().string() + SUFFISSO_BASE);
}

std::optional<Json> leggi_base(Db& db, const std::string& cassetto) {
  try {
    const auto p = percorso_base(db);
    if (!p) return std::nullopt;
    std::ifstream in(*p, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string testo = decomprimi(gz);
    if (json_limite::troppo_profondo(testo)) return std::nullopt;
    Json doc = Json::parse(testo, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find("cassetto");
    if (it == doc.end() || !it->is_string() || it->get<std::string>() != cassetto) return std::nullopt;
    doc.erase("cassetto");
    return doc;
  } catch (...) {
    return std::nullopt;
  }
}

bool salva_base(Db& db, const Json& dati, const std::string& cassetto) {
  try {
    const auto p = percorso_base(db);
    if (!p) return false;
    Json doc = dati;
    doc["cassetto"] = cassetto;
    const std::string gz = comprimi(testo_compatto(doc));
    auto tmp = *p;
    tmp.replace_extension(".tmp");  // brivalto-sincronia.json.gz -> brivalto-sincronia.json.tmp
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(gz.data(), static_cast<std::streamsize>(gz.size()));
      out.close();
      if (!out) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
      }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, *p, ec);
    if (ec) {
      std::filesystem::remove(tmp, ec);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace core::sincronia
