#include "core/sincronia_fondi.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/db.h"
#include "core/testo.h"

namespace core::sincronia {

namespace {

const Json VUOTO_ARRAY = Json::array();

const Json* campo(const Json& riga, std::string_view nome) {
  if (!riga.is_object()) return nullptr;
  for (const auto& [k, v] : riga.get_ref<const Json::object_t&>())
    if (k == nome) return &v;
  return nullptr;
}

bool nullo(const Json* v) { return v == nullptr || v->is_null(); }

// Null, missing or the empty text.
bool vuoto(const Json* v) { return nullo(v) || (v->is_string() && v->get_ref<const std::string&>().empty()); }

bool numero(const Json* v) { return v && (v->is_number() || v->is_boolean()); }

double come_double(const Json& v) { return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>(); }

// Numbers by value, texts by characters, null equal to a missing column, other kinds never equal.
bool uguale_valore(const Json* a, const Json* b) {
  if (nullo(a) || nullo(b)) return nullo(a) && nullo(b);
  if (numero(a) && numero(b)) {
    if (a->is_number_integer() && b->is_number_integer()) {
      if (a->is_number_unsigned() != b->is_number_unsigned()) return come_double(*a) == come_double(*b);
      return *a == *b;
    }
    return come_double(*a) == come_double(*b);
  }
  if (a->is_string() && b->is_string()) return a->get_ref<const std::string&>() == b->get_ref<const std::string&>();
  if (a->type() != b->type()) return false;
  return canonico(*a) == canonico(*b);
}

std::string testo_di(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return {};
}

std::string tempo(const Json& riga) {
  const Json* u = campo(riga, "updated_at");
  if (!u || !u->is_string()) return {};
  return u->get<std::string>().substr(0, 19);
}

// Whether the local row A wins over the remote row B.
bool vince_a(const Json& a, const Json& b) {
  const auto ta = tempo(a), tb = tempo(b);
  if (ta != tb) return ta > tb;
  return canonico(a) >= canonico(b);
}

// A merged row: one of the inputs' rows, or a row of its own when the merge built one.
struct Unita {
  const Json* fonte;
  char lato;  // 'a' local, 'b' remote, 'm' merged
  const Json* a = nullptr;
  const Json* b = nullptr;
  std::optional<Json> propria;
  const Json& riga() const { return propria ? *propria : *fonte; }
};

std::vector<std::string> colonne_unione(const Json& x, const Json& y) {
  std::vector<std::string> c;
  for (const auto& [k, v] : x.items()) c.push_back(k);
  for (const auto& [k, v] : y.items()) c.push_back(k);
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// Deletion flag of a side: its empty value itself, else whether the deletion is new since the base.
Json bandiera(const Json& riga, const Json& o) {
  const Json* d = campo(riga, "deleted_at");
  if (vuoto(d)) return nullo(d) ? Json() : Json("");
  return Json(vuoto(campo(o, "deleted_at")));
}

bool tecnica(std::string_view c) { return c == "updated_at" || c == "deleted_at"; }

Unita fonde_riga(const Json& a, const Json& b, const Json* o) {
  const bool va = vince_a(a, b);
  if (!o) {
    const bool da = !vuoto(campo(a, "deleted_at")), db = !vuoto(campo(b, "deleted_at"));
    bool prendi_a = va;
    if (va && da && !db) prendi_a = false;
    if (!va && db && !da) prendi_a = true;
    return prendi_a ? Unita{&a, 'a', &a, &b} : Unita{&b, 'b', &a, &b};
  }
  const Json& vincitore = va ? a : b;
  Json r = Json::object();
  for (const auto& c : colonne_unione(a, b)) {
    const Json *x = campo(a, c), *y = campo(b, c), *z = campo(*o, c);
    const bool contatore = std::find(CONTATORI.begin(), CONTATORI.end(), c) != CONTATORI.end();
    if (contatore && numero(x) && numero(y) && numero(z) && !uguale_valore(x, z) && !uguale_valore(y, z)) {
      const double s = std::max(0.0, come_double(*x) + come_double(*y) - come_double(*z));
      if (s == std::floor(s) && std::fabs(s) < 9e18)
        r[c] = static_cast<std::int64_t>(s);
      else
        r[c] = s;
    } else if (uguale_valore(x, y)) {
      r[c] = x ? *x : Json();
    } else if (uguale_valore(x, z)) {
      r[c] = y ? *y : Json();
    } else if (uguale_valore(y, z)) {
      r[c] = x ? *x : Json();
    } else {
      const Json* w = campo(vincitore, c);
      r[c] = w ? *w : Json();
    }
  }
  const Json fa = bandiera(a, *o), fb = bandiera(b, *o);
  if (fa != fb) {
    const Json& controllo = fa == Json(true) ? b : a;
    for (const auto& c : colonne_unione(controllo, *o)) {
      if (tecnica(c)) continue;
      if (!uguale_valore(campo(controllo, c), campo(*o, c))) {
        r["deleted_at"] = nullptr;
        break;
      }
    }
  }
  const std::string ua = testo_di(campo(a, "updated_at")), ub = testo_di(campo(b, "updated_at"));
  const std::string u = std::max(ua, ub);
  r["updated_at"] = u.empty() ? Json() : Json(u);
  return Unita{nullptr, 'm', &a, &b, std::move(r)};
}

using Indice = std::unordered_map<std::string_view, const Json*>;

Indice indicizza(const Json& righe_tabella) {
  Indice idx;
  idx.reserve(righe_tabella.size());
  for (const auto& r : righe_tabella) {
    const Json* id = campo(r, "id");
    if (id && id->is_string()) idx[id->get_ref<const std::string&>()] = &r;
  }
  return idx;
}

const Json* trova(const Indice& idx, std::string_view id) {
  const auto it = idx.find(id);
  return it == idx.end() ? nullptr : it->second;
}

std::vector<Unita> fondi_tabella(const Json& loc, const Json& rem, const Json* bas) {
  const Indice il = indicizza(loc), ir = indicizza(rem);
  const Indice ib = bas ? indicizza(*bas) : Indice{};
  std::vector<std::string_view> ids;
  ids.reserve(il.size() + ir.size());
  for (const auto& [id, r] : il) ids.push_back(id);
  for (const auto& [id, r] : ir) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<Unita> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    const Json *a = trova(il, id), *b = trova(ir, id);
    if (!b) {
      out.push_back({a, 'a', a, nullptr});
      continue;
    }
    if (!a) {
      out.push_back({b, 'b', nullptr, b});
      continue;
    }
    if (uguale_canonico(*a, *b)) {
      out.push_back({a, 'a', a, b});
      continue;
    }
    const Json* o = bas ? trova(ib, id) : nullptr;
    if (o) {
      if (uguale_canonico(*a, *o)) {
        out.push_back({b, 'b', a, b});
        continue;
      }
      if (uguale_canonico(*b, *o)) {
        out.push_back({a, 'a', a, b});
        continue;
      }
    }
    out.push_back(fonde_riga(*a, *b, o));
  }
  return out;
}

// Two devices that wished the same object made two rows that the table's unique key cannot hold:
// one row survives, with the identity of the oldest and the content of the most recent live version.
void piega_preferiti(std::vector<Unita>& tabella) {
  std::map<std::string, std::vector<size_t>> gruppi;
  for (size_t i = 0; i < tabella.size(); ++i) {
    Json chiave = Json::array();
    bool completa = true;
    // The key as the store will hold it: a missing column takes the store's default first.
    for (size_t k = 0; k < CHIAVE_PREFERITI.size(); ++k) {
      const Json* v = campo(tabella[i].riga(), CHIAVE_PREFERITI[k]);
      if (!v && !CHIAVE_PREFERITI_DEFAULT[k].empty())
        chiave.push_back(std::string(CHIAVE_PREFERITI_DEFAULT[k]));
      else if (nullo(v))
        completa = false;
      else
        chiave.push_back(*v);
    }
    if (completa) gruppi[canonico(chiave)].push_back(i);
  }
  std::vector<bool> via(tabella.size(), false);
  bool tolte = false;
  for (auto& [k, indici] : gruppi) {
    if (indici.size() < 2) continue;
    auto chiave_eta = [&](size_t i) {
      return std::make_pair(testo_di(campo(tabella[i].riga(), "created_at")), testo_di(campo(tabella[i].riga(), "id")));
    };
    const size_t primo = *std::min_element(indici.begin(), indici.end(),
                                           [&](size_t x, size_t y) { return chiave_eta(x) < chiave_eta(y); });
    const size_t contenuto = *std::max_element(indici.begin(), indici.end(), [&](size_t x, size_t y) {
      const Json &rx = tabella[x].riga(), &ry = tabella[y].riga();
      const bool vx = vuoto(campo(rx, "deleted_at")), vy = vuoto(campo(ry, "deleted_at"));
      if (vx != vy) return vy;  // a live version beats a deleted one
      return vince_a(ry, rx) && canonico(rx) != canonico(ry);
    });
    Json sopravvive = tabella[contenuto].riga();
    sopravvive["id"] = *campo(tabella[primo].riga(), "id");
    const Json* creato = campo(tabella[primo].riga(), "created_at");
    sopravvive["created_at"] = creato ? *creato : Json();
    if (canonico(sopravvive) != canonico(tabella[primo].riga())) tabella[primo].lato = 'm';
    tabella[primo].propria = std::move(sopravvive);
    for (size_t i : indici)
      if (i != primo) via[i] = tolte = true;
  }
  if (!tolte) return;
  std::vector<Unita> resto;
  resto.reserve(tabella.size());
  for (size_t i = 0; i < tabella.size(); ++i)
    if (!via[i]) resto.push_back(std::move(tabella[i]));
  tabella = std::move(resto);
}

struct Figlio {
  const Json* riga;
  bool locale;
  std::string can;
};

Json fondi_figlie(const Figlia& f, const Json& loc, const Json& rem, const std::vector<Unita>& padri) {
  std::unordered_map<std::string, const Unita*> per_id;
  per_id.reserve(padri.size());
  for (const auto& u : padri) {
    const Json* id = campo(u.riga(), "id");
    if (id && id->is_string()) per_id[id->get<std::string>()] = &u;
  }
  auto padre = [&](const Json& r) -> const Unita* {
    const Json* l = campo(r, f.colonna);
    if (!l || !l->is_string()) return nullptr;
    const auto it = per_id.find(l->get<std::string>());
    return it == per_id.end() ? nullptr : it->second;
  };
  std::vector<Figlio> tenuti;
  for (const auto& r : loc) {
    if (!r.is_object()) continue;
    const Unita* p = padre(r);
    if (!p || p->lato == 'a' || p->lato == 'm') tenuti.push_back({&r, true, canonico(r)});
  }
  for (const auto& r : rem) {
    if (!r.is_object()) continue;
    const Unita* p = padre(r);
    if (p && (p->lato == 'b' || p->lato == 'm')) tenuti.push_back({&r, false, canonico(r)});
  }
  std::stable_sort(tenuti.begin(), tenuti.end(), [](const Figlio& x, const Figlio& y) { return x.can < y.can; });
  tenuti.erase(
      std::unique(tenuti.begin(), tenuti.end(), [](const Figlio& x, const Figlio& y) { return x.can == y.can; }),
      tenuti.end());

  // A line edited on both sides arrives in two versions with one id: the parent's winning side
  // keeps its own, so the apply never meets a duplicate id.
  std::unordered_map<std::string, std::vector<size_t>> per_riga;
  for (size_t i = 0; i < tenuti.size(); ++i) {
    const Json* id = campo(*tenuti[i].riga, "id");
    if (id && id->is_string()) per_riga[id->get<std::string>()].push_back(i);
  }
  std::vector<bool> via(tenuti.size(), false);
  for (const auto& [id, indici] : per_riga) {
    if (indici.size() < 2) continue;
    const Json* legame = campo(*tenuti[indici[0]].riga, f.colonna);
    bool stesso_padre = true;
    for (size_t i : indici)
      if (!uguale_valore(campo(*tenuti[i].riga, f.colonna), legame)) stesso_padre = false;
    std::optional<bool> preferisci_locale;
    if (const Unita* p = stesso_padre ? padre(*tenuti[indici[0]].riga) : nullptr) {
      if (p->lato == 'a')
        preferisci_locale = true;
      else if (p->lato == 'b')
        preferisci_locale = false;
      else if (p->a && p->b)
        preferisci_locale = vince_a(*p->a, *p->b);
    }
    size_t scelto = indici[0];
    auto migliore = [&](size_t x, size_t y) {  // whether y is better than x
      if (preferisci_locale) {
        const bool px = tenuti[x].locale == *preferisci_locale, py = tenuti[y].locale == *preferisci_locale;
        if (px != py) return py;
      }
      return tenuti[y].can > tenuti[x].can;
    };
    for (size_t i : indici)
      if (migliore(scelto, i)) scelto = i;
    for (size_t i : indici)
      if (i != scelto) via[i] = true;
  }
  Json out = Json::array();
  for (size_t i = 0; i < tenuti.size(); ++i)
    if (!via[i]) out.push_back(*tenuti[i].riga);
  return out;
}

std::string chiave_nome(const Json& collezione) {
  return testo::minuscolo(testo::rifila(testo_di(campo(collezione, "nome"))));
}

void unisci_collezioni_omonime(Json& collezioni, Json& possessi, const std::string& adesso) {
  auto eta = [](const Json& c) { return std::make_pair(testo_di(campo(c, "created_at")), testo_di(campo(c, "id"))); };
  std::map<std::string, std::vector<Json*>> per_nome;
  for (auto& c : collezioni)
    if (vuoto(campo(c, "deleted_at"))) per_nome[chiave_nome(c)].push_back(&c);
  std::unordered_map<std::string, std::string> sposta;  // collection id -> id of the kept one
  for (auto& [nome, gruppo] : per_nome) {
    std::sort(gruppo.begin(), gruppo.end(), [&](const Json* x, const Json* y) { return eta(*x) < eta(*y); });
    for (size_t i = 1; i < gruppo.size(); ++i) {
      (*gruppo[i])["deleted_at"] = adesso;
      (*gruppo[i])["updated_at"] = adesso;
      sposta[testo_di(campo(*gruppo[i], "id"))] = testo_di(campo(*gruppo[0], "id"));
    }
    gruppo.resize(1);
  }
  std::unordered_map<std::string, std::string> eliminate;  // deleted collection id -> its name key
  for (const auto& c : collezioni)
    if (!vuoto(campo(c, "deleted_at"))) {
      const Json* id = campo(c, "id");
      if (id && id->is_string()) eliminate[id->get<std::string>()] = chiave_nome(c);
    }
  for (auto& p : possessi) {
    const Json* cid = campo(p, "collezione_id");
    if (!cid || !cid->is_string()) continue;
    const std::string id = cid->get<std::string>();
    if (const auto it = sposta.find(id); it != sposta.end()) {
      p["collezione_id"] = it->second;
      p["updated_at"] = adesso;
    }
  }
  for (auto& p : possessi) {
    if (!vuoto(campo(p, "deleted_at"))) continue;
    const Json* cid = campo(p, "collezione_id");
    if (!cid || !cid->is_string()) continue;
    const auto it = eliminate.find(cid->get<std::string>());
    if (it == eliminate.end()) continue;
    const auto viva = per_nome.find(it->second);
    if (viva == per_nome.end() || viva->second.empty()) continue;
    p["collezione_id"] = (*viva->second[0])["id"];
    p["updated_at"] = adesso;
  }
}

}  // namespace

const Json& righe(const Json& doc, std::string_view tabella) {
  if (!doc.is_object()) return VUOTO_ARRAY;
  const Json* t = campo(doc, "tabelle");
  if (!t || !t->is_object()) return VUOTO_ARRAY;
  const Json* r = campo(*t, tabella);
  if (!r || !r->is_array()) return VUOTO_ARRAY;
  return *r;
}

Json fondi(const Json& locale, const Json& remoto, const Json& base, std::string_view adesso) {
  const bool tre_vie = base.is_object() && !base.empty();
  Json tabelle = Json::object();
  std::map<std::string_view, std::vector<Unita>> unite;
  for (auto t : TABELLE) {
    auto u = fondi_tabella(righe(locale, t), righe(remoto, t), tre_vie ? &righe(base, t) : nullptr);
    if (t == "preferiti") piega_preferiti(u);
    Json arr = Json::array();
    for (const auto& x : u) arr.push_back(x.riga());
    tabelle[std::string(t)] = std::move(arr);
    unite[t] = std::move(u);
  }
  for (const auto& f : FIGLIE)
    tabelle[std::string(f.tabella)] =
        fondi_figlie(f, righe(locale, f.tabella), righe(remoto, f.tabella), unite[f.padre]);
  const std::string ora = adesso.empty() ? db::now_iso() : std::string(adesso);
  unisci_collezioni_omonime(tabelle["collezioni"], tabelle["possessi"], ora);
  Json out = Json::object();
  out["formato"] = 1;
  out["tabelle"] = std::move(tabelle);
  return out;
}

bool uguali(const Json& a, const Json& b) {
  auto testi = [](const Json& doc, std::string_view t) {
    std::vector<std::string> v;
    for (const auto& r : righe(doc, t)) v.push_back(canonico(r));
    std::sort(v.begin(), v.end());
    return v;
  };
  for (auto t : TABELLE)
    if (testi(a, t) != testi(b, t)) return false;
  for (const auto& f : FIGLIE)
    if (testi(a, f.tabella) != testi(b, f.tabella)) return false;
  return true;
}

}  // namespace core::sincronia
