#include "core/sincronia_fondi.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/db.h"
#include "core/errore.h"
#include "core/testo.h"

namespace core::sincronia {

namespace {

const Json VUOTO_ARRAY = Json::array();

// The merge's counts, checked in every build: a count gone wrong is a row lost or doubled on both
// devices at the next apply, so the merge stops rather than hand it on.
void esige(bool vero, const char* cosa) {
  if (!vero) throw Errore(std::string("fusione incoerente: ") + cosa);
}

using Opt = std::optional<Valore>;

// A row that the merge built: names and values still point into the input documents.
struct Propria {
  std::vector<std::pair<std::string_view, Valore>> m;
  const Json* non_oggetto() const { return nullptr; }
  std::size_t size() const { return m.size(); }
  std::string_view nome(std::size_t k) const { return m[k].first; }
  Valore valore(std::size_t k) const { return m[k].second; }
  // Sets a member, appending it when missing (as assigning a JSON object's member does).
  void imposta(std::string_view nome, Valore v) {
    for (auto& [k, x] : m)
      if (k == nome) {
        x = v;
        return;
      }
    m.emplace_back(nome, v);
  }
};

// A row as the merge reads it: one of an input's, or one of its own.
struct Vista {
  RigaDoc d;
  const Propria* p = nullptr;
  const Json* non_oggetto() const { return p ? nullptr : d.non_oggetto(); }
  std::size_t size() const { return p ? p->size() : d.size(); }
  std::string_view nome(std::size_t k) const { return p ? p->nome(k) : d.nome(k); }
  Valore valore(std::size_t k) const { return p ? p->valore(k) : d.valore(k); }
};

Opt campo(const Vista& r, std::string_view nome) {
  for (std::size_t k = 0, n = r.size(); k < n; ++k)
    if (r.nome(k) == nome) return r.valore(k);
  return std::nullopt;
}

Propria copia(const Vista& r) {
  Propria out;
  out.m.reserve(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) out.m.emplace_back(r.nome(k), r.valore(k));
  return out;
}

bool nullo(const Opt& v) { return !v || v->e_nullo(); }

// Null, missing or the empty text.
bool vuoto(const Opt& v) { return nullo(v) || (v->e_testo() && v->lunghezza == 0); }

bool numero(const Opt& v) { return v && v->e_numero(); }

bool intero(const Valore& v) { return v.tipo == Tipo::intero || v.tipo == Tipo::senza_segno; }

std::string canonico_di(const Valore& v) {
  std::string out;
  scrivi_valore(v, true, out);
  return out;
}

// Numbers by value, texts by characters, null equal to a missing column, other kinds never equal.
bool uguale_valore(const Opt& a, const Opt& b) {
  if (nullo(a) || nullo(b)) return nullo(a) && nullo(b);
  if (numero(a) && numero(b)) {
    if (intero(*a) && intero(*b)) {
      if ((a->tipo == Tipo::senza_segno) != (b->tipo == Tipo::senza_segno)) return a->come_double() == b->come_double();
      return a->dato == b->dato;
    }
    return a->come_double() == b->come_double();
  }
  if (a->e_testo() && b->e_testo()) return a->s() == b->s();
  if (a->tipo != b->tipo) return false;
  if (a->tipo == Tipo::altro && a->j().type() != b->j().type()) return false;
  return canonico_di(*a) == canonico_di(*b);
}

std::string_view testo_di(const Opt& v) {
  if (v && v->e_testo()) return v->s();
  return {};
}

std::string_view tempo(const Vista& riga) { return testo_di(campo(riga, "updated_at")).substr(0, 19); }

// Whether the local row A wins over the remote row B.
bool vince_a(const Vista& a, const Vista& b) {
  const auto ta = tempo(a), tb = tempo(b);
  if (ta != tb) return ta > tb;
  return canonico_riga(a) >= canonico_riga(b);
}

constexpr std::uint32_t NESSUNA = UINT32_MAX;

// A merged row in 24 bytes: where its local and remote versions stand in their tables, the side
// that won, and the row the merge built when it built one. A document of small rows holds millions.
struct Unita {
  std::uint32_t ia = NESSUNA, ib = NESSUNA;
  char lato;  // 'a' local, 'b' remote, 'm' merged
  std::unique_ptr<Propria> propria;
};

// A table being merged: its merged rows and the two tables their versions come from.
struct Tavola {
  const Documento* dl = nullptr;
  const Documento::Tabella* tl = nullptr;
  const Documento* dr = nullptr;
  const Documento::Tabella* tr = nullptr;
  std::vector<Unita> righe;

  Vista a(const Unita& u) const { return Vista{dl->riga(tl, u.ia)}; }
  Vista b(const Unita& u) const { return Vista{dr->riga(tr, u.ib)}; }
  Vista riga(const Unita& u) const {
    if (u.propria) return Vista{{}, u.propria.get()};
    return u.lato == 'b' ? b(u) : a(u);
  }
  Propria& mutabile(Unita& u) const {
    if (!u.propria) u.propria = std::make_unique<Propria>(copia(riga(u)));
    return *u.propria;
  }
};

std::vector<std::string_view> colonne_unione(const Vista& x, const Vista& y) {
  std::vector<std::string_view> c;
  c.reserve(x.size() + y.size());
  for (std::size_t k = 0; k < x.size(); ++k) c.push_back(x.nome(k));
  for (std::size_t k = 0; k < y.size(); ++k) c.push_back(y.nome(k));
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// Deletion flag of a side: its empty value itself, else whether the deletion is new since the base.
enum class Bandiera { nullo, testo_vuoto, vero, falso };

Bandiera bandiera(const Vista& riga, const Vista& o) {
  const Opt d = campo(riga, "deleted_at");
  if (vuoto(d)) return nullo(d) ? Bandiera::nullo : Bandiera::testo_vuoto;
  return vuoto(campo(o, "deleted_at")) ? Bandiera::vero : Bandiera::falso;
}

bool tecnica(std::string_view c) { return c == "updated_at" || c == "deleted_at"; }

Unita fonde_riga(const Vista& a, const Vista& b, const Vista* o, std::uint32_t ia, std::uint32_t ib) {
  const bool va = vince_a(a, b);
  if (!o) {
    const bool da = !vuoto(campo(a, "deleted_at")), db = !vuoto(campo(b, "deleted_at"));
    bool prendi_a = va;
    if (va && da && !db) prendi_a = false;
    if (!va && db && !da) prendi_a = true;
    return Unita{ia, ib, prendi_a ? 'a' : 'b', nullptr};
  }
  const Vista& vincitore = va ? a : b;
  auto r = std::make_unique<Propria>();
  const auto colonne = colonne_unione(a, b);
  r->m.reserve(colonne.size() + 1);
  for (const auto c : colonne) {
    const Opt x = campo(a, c), y = campo(b, c), z = campo(*o, c);
    const bool contatore = std::find(CONTATORI.begin(), CONTATORI.end(), c) != CONTATORI.end();
    Valore v;
    if (contatore && numero(x) && numero(y) && numero(z) && !uguale_valore(x, z) && !uguale_valore(y, z)) {
      const double s = std::max(0.0, x->come_double() + y->come_double() - z->come_double());
      if (s == std::floor(s) && std::fabs(s) < 9e18)
        v = Valore::intero(static_cast<std::int64_t>(s));
      else
        v = Valore::reale(s);
    } else if (uguale_valore(x, y)) {
      v = x.value_or(Valore::nullo());
    } else if (uguale_valore(x, z)) {
      v = y.value_or(Valore::nullo());
    } else if (uguale_valore(y, z)) {
      v = x.value_or(Valore::nullo());
    } else {
      v = campo(vincitore, c).value_or(Valore::nullo());
    }
    r->m.emplace_back(c, v);
  }
  const Bandiera fa = bandiera(a, *o), fb = bandiera(b, *o);
  if (fa != fb) {
    const Vista& controllo = fa == Bandiera::vero ? b : a;
    for (const auto c : colonne_unione(controllo, *o)) {
      if (tecnica(c)) continue;
      if (!uguale_valore(campo(controllo, c), campo(*o, c))) {
        r->imposta("deleted_at", Valore::nullo());
        break;
      }
    }
  }
  const std::string_view ua = testo_di(campo(a, "updated_at")), ub = testo_di(campo(b, "updated_at"));
  const std::string_view u = std::max(ua, ub);
  r->imposta("updated_at", u.empty() ? Valore::nullo() : Valore::testo(u));
  return Unita{ia, ib, 'm', std::move(r)};
}

// A table's rows by id, in ascending id order: 24 bytes a row. Of rows sharing an id the last one
// counts, as in a map filled in document order.
using Indice = std::vector<std::pair<std::string_view, std::uint32_t>>;

Indice indicizza(const Documento* doc, const Documento::Tabella* t) {
  Indice idx;
  if (!doc) return idx;
  const std::size_t n = doc->righe(t);
  idx.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vista r{doc->riga(t, i)};
    if (r.non_oggetto()) continue;
    const Opt id = campo(r, "id");
    if (id && id->e_testo()) idx.emplace_back(id->s(), static_cast<std::uint32_t>(i));
  }
  std::stable_sort(idx.begin(), idx.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t k = 0;
  for (std::size_t i = 0; i < idx.size(); ++i) {
    if (k > 0 && idx[k - 1].first == idx[i].first)
      idx[k - 1] = idx[i];
    else
      idx[k++] = idx[i];
  }
  idx.resize(k);
  idx.shrink_to_fit();
  return idx;
}

struct Lati {
  const Documento* locale;
  const Documento* remoto;
  const Documento* base;  // none: a two-way merge
};

Tavola fondi_tabella(const Lati& l, std::string_view tabella) {
  Tavola out;
  out.dl = l.locale;
  out.tl = l.locale->tabella(tabella);
  out.dr = l.remoto;
  out.tr = l.remoto ? l.remoto->tabella(tabella) : nullptr;
  const Documento::Tabella* tb = l.base ? l.base->tabella(tabella) : nullptr;
  const Indice il = indicizza(out.dl, out.tl), ir = indicizza(out.dr, out.tr), ib = indicizza(l.base, tb);
  out.righe.reserve(il.size() + ir.size());
  // The union of the ids in ascending order, walking the three sorted indices together.
  std::size_t i = 0, j = 0, k = 0;
  std::size_t solo_a = 0, solo_b = 0, entrambi = 0;
  while (i < il.size() || j < ir.size()) {
    const bool da_a = i < il.size() && (j == ir.size() || il[i].first <= ir[j].first);
    const bool da_b = j < ir.size() && (i == il.size() || ir[j].first <= il[i].first);
    const std::string_view id = da_a ? il[i].first : ir[j].first;
    const std::uint32_t ia = da_a ? il[i++].second : NESSUNA, ib_ = da_b ? ir[j++].second : NESSUNA;
    if (ib_ == NESSUNA) {
      ++solo_a;
      out.righe.push_back(Unita{ia, NESSUNA, 'a', nullptr});
      continue;
    }
    if (ia == NESSUNA) {
      ++solo_b;
      out.righe.push_back(Unita{NESSUNA, ib_, 'b', nullptr});
      continue;
    }
    ++entrambi;
    const Vista a{out.dl->riga(out.tl, ia)}, b{out.dr->riga(out.tr, ib_)};
    if (uguale_canonico_riga(a, b)) {
      out.righe.push_back(Unita{ia, ib_, 'a', nullptr});
      continue;
    }
    while (k < ib.size() && ib[k].first < id) ++k;
    std::optional<Vista> o;
    if (l.base && k < ib.size() && ib[k].first == id) o = Vista{l.base->riga(tb, ib[k].second)};
    if (o) {
      if (uguale_canonico_riga(a, *o)) {
        out.righe.push_back(Unita{ia, ib_, 'b', nullptr});
        continue;
      }
      if (uguale_canonico_riga(b, *o)) {
        out.righe.push_back(Unita{ia, ib_, 'a', nullptr});
        continue;
      }
    }
    out.righe.push_back(fonde_riga(a, b, o ? &*o : nullptr, ia, ib_));
  }
  // Each id of either side gives one row: the ones only here, the ones only there, the ones on
  // both (kept, taken or fused).
  esige(solo_a + entrambi == il.size(), "righe locali contate male");
  esige(solo_b + entrambi == ir.size(), "righe remote contate male");
  esige(out.righe.size() == solo_a + solo_b + entrambi, "righe dell'unione contate male");
  return out;
}

// Two devices that wished the same object made two rows that the table's unique key cannot hold:
// one row survives, with the identity of the oldest and the content of the most recent live version.
void piega_preferiti(Tavola& tv) {
  auto& tabella = tv.righe;
  std::map<std::string, std::vector<size_t>> gruppi;
  for (size_t i = 0; i < tabella.size(); ++i) {
    std::string chiave = "[";
    bool completa = true;
    // The key as the store will hold it: a missing column takes the store's default first.
    const Vista r = tv.riga(tabella[i]);
    for (size_t k = 0; k < CHIAVE_PREFERITI.size(); ++k) {
      const Opt v = campo(r, CHIAVE_PREFERITI[k]);
      if (k) chiave += ',';
      if (!v && !CHIAVE_PREFERITI_DEFAULT[k].empty())
        scrivi_testo_json(CHIAVE_PREFERITI_DEFAULT[k], chiave);
      else if (nullo(v))
        completa = false;
      else
        scrivi_valore(*v, true, chiave);
    }
    chiave += ']';
    if (completa) gruppi[chiave].push_back(i);
  }
  std::vector<bool> via(tabella.size(), false);
  bool tolte = false;
  for (auto& [k, indici] : gruppi) {
    if (indici.size() < 2) continue;
    auto chiave_eta = [&](size_t i) {
      const Vista r = tv.riga(tabella[i]);
      return std::make_pair(testo_di(campo(r, "created_at")), testo_di(campo(r, "id")));
    };
    const size_t primo = *std::min_element(indici.begin(), indici.end(),
                                           [&](size_t x, size_t y) { return chiave_eta(x) < chiave_eta(y); });
    const size_t contenuto = *std::max_element(indici.begin(), indici.end(), [&](size_t x, size_t y) {
      const Vista rx = tv.riga(tabella[x]), ry = tv.riga(tabella[y]);
      const bool vx = vuoto(campo(rx, "deleted_at")), vy = vuoto(campo(ry, "deleted_at"));
      if (vx != vy) return vy;  // a live version beats a deleted one
      return vince_a(ry, rx) && canonico_riga(rx) != canonico_riga(ry);
    });
    const Vista vprimo = tv.riga(tabella[primo]);
    auto sopravvive = std::make_unique<Propria>(copia(tv.riga(tabella[contenuto])));
    sopravvive->imposta("id", *campo(vprimo, "id"));
    sopravvive->imposta("created_at", campo(vprimo, "created_at").value_or(Valore::nullo()));
    if (canonico_riga(*sopravvive) != canonico_riga(vprimo)) tabella[primo].lato = 'm';
    tabella[primo].propria = std::move(sopravvive);
    for (size_t i : indici)
      if (i != primo) via[i] = tolte = true;
  }
  if (!tolte) return;
  std::vector<Unita> resto;
  resto.reserve(tabella.size());
  for (size_t i = 0; i < tabella.size(); ++i)
    if (!via[i]) resto.push_back(std::move(tabella[i]));
  // The store's unique key holds: one row survives of each key, the rows without a key all do.
  std::size_t tenute_con_chiave = 0;
  for (const auto& [chiave, indici] : gruppi) {
    esige(std::count_if(indici.begin(), indici.end(), [&](size_t i) { return !via[i]; }) == 1,
          "una chiave dei preferiti non ha una riga sola");
    tenute_con_chiave += indici.size();
  }
  esige(resto.size() == gruppi.size() + (tabella.size() - tenute_con_chiave), "preferiti piegati contati male");
  tabella = std::move(resto);
}

struct Figlio {
  Vista riga;
  bool locale;
  std::string can;
};

std::vector<Vista> fondi_figlie(const Figlia& f, const Lati& l, const Tavola& tp) {
  const auto& padri = tp.righe;
  std::unordered_map<std::string_view, const Unita*> per_id;
  per_id.reserve(padri.size());
  for (const auto& u : padri) {
    const Opt id = campo(tp.riga(u), "id");
    if (id && id->e_testo()) per_id[id->s()] = &u;
  }
  auto padre = [&](const Vista& r) -> const Unita* {
    const Opt c = campo(r, f.colonna);
    if (!c || !c->e_testo()) return nullptr;
    const auto it = per_id.find(c->s());
    return it == per_id.end() ? nullptr : it->second;
  };
  std::vector<Figlio> tenuti;
  auto raccogli = [&](const Documento* doc, bool locale) {
    if (!doc) return;
    const auto* t = doc->tabella(f.tabella);
    for (std::size_t i = 0, n = doc->righe(t); i < n; ++i) {
      const Vista r{doc->riga(t, i)};
      if (r.non_oggetto()) continue;
      const Unita* p = padre(r);
      const bool tieni = locale ? (!p || p->lato == 'a' || p->lato == 'm') : (p && (p->lato == 'b' || p->lato == 'm'));
      if (tieni) tenuti.push_back({r, locale, canonico_riga(r)});
    }
  };
  raccogli(l.locale, true);
  raccogli(l.remoto, false);
  std::stable_sort(tenuti.begin(), tenuti.end(), [](const Figlio& x, const Figlio& y) { return x.can < y.can; });
  tenuti.erase(
      std::unique(tenuti.begin(), tenuti.end(), [](const Figlio& x, const Figlio& y) { return x.can == y.can; }),
      tenuti.end());

  // A line edited on both sides arrives in two versions with one id: the parent's winning side
  // keeps its own, so the apply never meets a duplicate id.
  std::unordered_map<std::string_view, std::vector<size_t>> per_riga;
  for (size_t i = 0; i < tenuti.size(); ++i) {
    const Opt id = campo(tenuti[i].riga, "id");
    if (id && id->e_testo()) per_riga[id->s()].push_back(i);
  }
  std::vector<bool> via(tenuti.size(), false);
  for (const auto& [id, indici] : per_riga) {
    if (indici.size() < 2) continue;
    const Opt legame = campo(tenuti[indici[0]].riga, f.colonna);
    bool stesso_padre = true;
    for (size_t i : indici)
      if (!uguale_valore(campo(tenuti[i].riga, f.colonna), legame)) stesso_padre = false;
    std::optional<bool> preferisci_locale;
    if (const Unita* p = stesso_padre ? padre(tenuti[indici[0]].riga) : nullptr) {
      if (p->lato == 'a')
        preferisci_locale = true;
      else if (p->lato == 'b')
        preferisci_locale = false;
      else if (p->ia != NESSUNA && p->ib != NESSUNA)
        preferisci_locale = vince_a(tp.a(*p), tp.b(*p));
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
  std::vector<Vista> out;
  out.reserve(tenuti.size());
  for (size_t i = 0; i < tenuti.size(); ++i)
    if (!via[i]) out.push_back(tenuti[i].riga);
  // One version of each line id reaches the apply, and every line without an id does.
  std::size_t con_id = 0;
  for (const auto& [id, indici] : per_riga) {
    esige(std::count_if(indici.begin(), indici.end(), [&](size_t i) { return !via[i]; }) == 1,
          "una riga figlia arriva in più versioni");
    con_id += indici.size();
  }
  esige(out.size() == per_riga.size() + (tenuti.size() - con_id), "righe figlie contate male");
  return out;
}

std::string chiave_nome(const Vista& collezione) {
  return testo::minuscolo(testo::rifila(std::string(testo_di(campo(collezione, "nome")))));
}

void unisci_collezioni_omonime(Tavola& tc, Tavola& tp, Valore adesso) {
  auto& collezioni = tc.righe;
  auto& possessi = tp.righe;
  auto eta = [&](const Unita* c) {
    const Vista r = tc.riga(*c);
    return std::make_pair(testo_di(campo(r, "created_at")), testo_di(campo(r, "id")));
  };
  std::map<std::string, std::vector<Unita*>> per_nome;
  for (auto& c : collezioni)
    if (vuoto(campo(tc.riga(c), "deleted_at"))) per_nome[chiave_nome(tc.riga(c))].push_back(&c);
  std::unordered_map<std::string_view, Valore> sposta;  // collection id -> id of the kept one
  for (auto& [nome, gruppo] : per_nome) {
    std::sort(gruppo.begin(), gruppo.end(), [&](const Unita* x, const Unita* y) { return eta(x) < eta(y); });
    const Valore tenuta = Valore::testo(testo_di(campo(tc.riga(*gruppo[0]), "id")));
    for (size_t i = 1; i < gruppo.size(); ++i) {
      Propria& p = tc.mutabile(*gruppo[i]);
      p.imposta("deleted_at", adesso);
      p.imposta("updated_at", adesso);
      sposta[testo_di(campo(tc.riga(*gruppo[i]), "id"))] = tenuta;
    }
    gruppo.resize(1);
  }
  std::unordered_map<std::string_view, std::string> eliminate;  // deleted collection id -> its name key
  for (const auto& c : collezioni) {
    const Vista r = tc.riga(c);
    if (!vuoto(campo(r, "deleted_at"))) {
      const Opt id = campo(r, "id");
      if (id && id->e_testo()) eliminate[id->s()] = chiave_nome(r);
    }
  }
  for (auto& p : possessi) {
    const Opt cid = campo(tp.riga(p), "collezione_id");
    if (!cid || !cid->e_testo()) continue;
    if (const auto it = sposta.find(cid->s()); it != sposta.end()) {
      Propria& m = tp.mutabile(p);
      m.imposta("collezione_id", it->second);
      m.imposta("updated_at", adesso);
    }
  }
  for (auto& p : possessi) {
    if (!vuoto(campo(tp.riga(p), "deleted_at"))) continue;
    const Opt cid = campo(tp.riga(p), "collezione_id");
    if (!cid || !cid->e_testo()) continue;
    const auto it = eliminate.find(cid->s());
    if (it == eliminate.end()) continue;
    const auto viva = per_nome.find(it->second);
    if (viva == per_nome.end() || viva->second.empty()) continue;
    const Valore id = campo(tc.riga(*viva->second[0]), "id").value_or(Valore::nullo());
    Propria& m = tp.mutabile(p);
    m.imposta("collezione_id", id);
    m.imposta("updated_at", adesso);
  }
}

void emetti(Documento& out, Documento::Tabella* t, const Vista& r) {
  out.inizia_riga(t);
  for (std::size_t k = 0; k < r.size(); ++k) out.campo(r.nome(k), r.valore(k));
}

// The canonical texts of a table's rows, compared as two sorted lists.
bool stesse_righe(const Documento& da, const Documento::Tabella* ta, const Documento& db,
                  const Documento::Tabella* tb) {
  return stessi_testi(
      da.righe(ta), db.righe(tb), [&](std::size_t i, std::string& out) { canonico_riga(Vista{da.riga(ta, i)}, out); },
      [&](std::size_t i, std::string& out) { canonico_riga(Vista{db.riga(tb, i)}, out); });
}

}  // namespace

const Json& righe(const Json& doc, std::string_view tabella) {
  if (!doc.is_object()) return VUOTO_ARRAY;
  const auto t = doc.find("tabelle");
  if (t == doc.end() || !t->is_object()) return VUOTO_ARRAY;
  const auto r = t->find(std::string(tabella));
  if (r == t->end() || !r->is_array()) return VUOTO_ARRAY;
  return *r;
}

Documento fondi(const Documento& locale, const Documento* remoto, const Documento* base, std::string_view adesso) {
  const Lati l{&locale, remoto, base && !base->vuoto() ? base : nullptr};
  std::map<std::string_view, Tavola> unite;
  for (auto t : TABELLE) {
    auto u = fondi_tabella(l, t);
    if (t == "preferiti") piega_preferiti(u);
    unite[t] = std::move(u);
  }
  std::vector<std::vector<Vista>> figlie;
  for (const auto& f : FIGLIE) figlie.push_back(fondi_figlie(f, l, unite[f.padre]));
  Documento out;
  const std::string ora = adesso.empty() ? db::now_iso() : std::string(adesso);
  unisci_collezioni_omonime(unite["collezioni"], unite["possessi"], Valore::testo(out.conserva(ora)));
  out.membro("formato", 1);
  out.tabelle_qui();
  for (auto t : TABELLE) {
    auto* tab = out.inizia_tabella(t);
    const Tavola& tv = unite[t];
    for (const auto& u : tv.righe) emetti(out, tab, tv.riga(u));
  }
  for (size_t i = 0; i < FIGLIE.size(); ++i) {
    auto* tab = out.inizia_tabella(FIGLIE[i].tabella);
    for (const auto& r : figlie[i]) emetti(out, tab, r);
  }
  return out;
}

Json fondi(const Json& locale, const Json& remoto, const Json& base, std::string_view adesso) {
  const Documento l = Documento::da_json(locale), r = Documento::da_json(remoto), b = Documento::da_json(base);
  const bool tre_vie = base.is_object() && !base.empty();
  return fondi(l, &r, tre_vie ? &b : nullptr, adesso).a_json();
}

bool uguali(const Documento& a, const Documento& b) {
  for (auto t : TABELLE)
    if (!stesse_righe(a, a.tabella(t), b, b.tabella(t))) return false;
  for (const auto& f : FIGLIE)
    if (!stesse_righe(a, a.tabella(f.tabella), b, b.tabella(f.tabella))) return false;
  return true;
}

bool uguali(const Json& a, const Json& b) { return uguali(Documento::da_json(a), Documento::da_json(b)); }

}  // namespace core::sincronia
