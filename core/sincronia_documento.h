#pragma once
// The data document of a sync held as compact rows: each column value in 16 bytes, texts in an
// arena of the document, column names once per document. A general JSON tree costs about 25 times
// the text it was read from; this costs about its size, so a sync holds the local, remote and base
// documents and the merge at once within a few times one document.
//
// It keeps everything a document holds (members and tables it does not know, rows that are no
// object, values that are arrays or objects) so that its compact text is the bytes that
// testo_compatto writes for the same document read as JSON.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/sincronia_json.h"

namespace core::sincronia {

// A document read from a file holds fewer rows than this over all its tables. A real row of the
// store is some 100 bytes or more, a row the store widens to its columns 500 or more: at this cap
// a document of rows of nothing (an id alone) still makes a store whose document stays under the
// 200 MiB that every peer reads, and the merge of it stays within its bound of memory.
inline constexpr std::size_t MASSIMO_RIGHE = 300000;
// The lines of trades and snapshots (`*_righe`) count apart: a snapshot keeps one line per copy, so
// a collector who takes one a month passes the rows' cap in a year or two. A run holds a line at
// some 650 bytes at its peak (the received text and document, the merge, the apply's numbers and
// hashes), so a document at both caps, these lines in 200 MiB, stays near 1.3 GiB.
inline constexpr std::size_t MASSIMO_RIGHE_FIGLIE = 2000000;
std::string messaggio_troppe_righe(std::size_t massimo = MASSIMO_RIGHE);

enum class Tipo : std::uint8_t { nullo, booleano, intero, senza_segno, reale, testo, altro };

// A value: a number in place, a text as a pointer and length, an array or object as a Json held by
// a document. Texts and Json belong to a document that must outlive the value.
struct Valore {
  std::uint64_t dato = 0;
  std::uint32_t lunghezza = 0;
  Tipo tipo = Tipo::nullo;

  static Valore nullo() { return {}; }
  static Valore booleano(bool b);
  static Valore intero(std::int64_t i);
  static Valore senza_segno(std::uint64_t u);
  static Valore reale(double d);
  static Valore testo(std::string_view s);  // the text must outlive the value
  static Valore altro(const Json* j);

  bool e_nullo() const { return tipo == Tipo::nullo; }
  bool e_numero() const {
    return tipo == Tipo::booleano || tipo == Tipo::intero || tipo == Tipo::senza_segno || tipo == Tipo::reale;
  }
  bool e_testo() const { return tipo == Tipo::testo; }
  bool b() const { return dato != 0; }
  std::int64_t i() const;
  std::uint64_t u() const { return dato; }
  double d() const;
  std::string_view s() const { return {reinterpret_cast<const char*>(dato), lunghezza}; }
  const Json& j() const { return *reinterpret_cast<const Json*>(dato); }
  // A number as a double, a true or false as 1 or 0 (as Python's arithmetic does).
  double come_double() const;
  Json a_json() const;
};

class Documento;

// A row of a table of a document: members in their order, or a value that is no object.
class RigaDoc {
 public:
  RigaDoc() = default;
  RigaDoc(const Documento* doc, std::uint64_t inizio, std::uint32_t n, const Json* non_oggetto)
      : doc_(doc), inizio_(inizio), n_(n), non_oggetto_(non_oggetto) {}
  const Json* non_oggetto() const { return non_oggetto_; }
  std::size_t size() const { return n_; }
  std::string_view nome(std::size_t k) const;
  Valore valore(std::size_t k) const;
  Json a_json() const;

 private:
  const Documento* doc_ = nullptr;
  std::uint64_t inizio_ = 0;
  std::uint32_t n_ = 0;
  const Json* non_oggetto_ = nullptr;
};

class Documento {
 public:
  struct Tabella;
  struct Interni;

  Documento();
  Documento(Documento&&) noexcept;
  Documento& operator=(Documento&&) noexcept;
  Documento(const Documento&) = delete;
  Documento& operator=(const Documento&) = delete;
  ~Documento();

  // The document of a JSON text (its depth already bounded by the caller); none when the text is
  // no JSON, or no object. A text of `massimo_righe` rows or more throws core::Errore
  // (messaggio_troppe_righe) as soon as the parser meets the row that reaches it.
  static std::optional<Documento> leggi(std::string_view testo, std::size_t massimo_righe = MASSIMO_RIGHE);
  static Documento da_json(const Json& doc);
  Json a_json() const;

  // The bytes of testo_compatto(a_json()), appended; with `aggiunto`, as if that member had been
  // set on the document (in its place when there, else at the end).
  void scrivi(std::string& out, const std::pair<std::string_view, Json>* aggiunto = nullptr) const;
  std::string testo() const;

  // No member at all (an empty object).
  bool vuoto() const;
  // A top-level member other than an object `tabelle`, and its removal.
  const Json* membro(std::string_view nome) const;
  void togli(std::string_view nome);
  // The table of that name inside `tabelle`, none when missing or no array.
  const Tabella* tabella(std::string_view nome) const;
  std::size_t righe(const Tabella* t) const;  // 0 for none
  RigaDoc riga(const Tabella* t, std::size_t i) const;

  // Building, in document order; a name met again replaces its value in place, as JSON readers do.
  void membro(std::string_view nome, Json valore);  // a member other than an object `tabelle`
  void tabelle_qui();                               // `tabelle`, as an object, stands here
  Tabella* inizia_tabella(std::string_view nome);   // a table (emptied when met again)
  void membro_tabelle(std::string_view nome, Json valore);
  void inizia_riga(Tabella* t);
  void campo(std::string_view nome, Valore v);  // a member of the row begun last
  void riga_non_oggetto(Tabella* t, Json valore);
  // Copies kept by the document: values that point to them live as long as it does.
  std::string_view conserva(std::string_view s);
  const Json* conserva_json(Json j);

  // Bytes held by texts, column values and rows.
  std::size_t byte() const;

 private:
  friend class RigaDoc;
  std::unique_ptr<Interni> x_;
};

// A value as the compact writer (canonica false) or the canonical one writes it.
void scrivi_valore(const Valore& v, bool canonica, std::string& out);

// The two writers on any row shape R with size(), nome(k), valore(k) and non_oggetto().
template <class R>
void scrivi_riga(const R& r, std::string& out) {
  if (const Json* j = r.non_oggetto()) return scrivi_json(*j, false, out);
  out += '{';
  for (std::size_t k = 0; k < r.size(); ++k) {
    if (k) out += ',';
    scrivi_testo_json(r.nome(k), out);
    out += ':';
    scrivi_valore(r.valore(k), false, out);
  }
  out += '}';
}

template <class R>
void canonico_riga(const R& r, std::string& out) {
  if (const Json* j = r.non_oggetto()) return scrivi_json(*j, true, out);
  std::vector<std::uint32_t> ordine(r.size());
  for (std::uint32_t k = 0; k < ordine.size(); ++k) ordine[k] = k;
  std::sort(ordine.begin(), ordine.end(), [&](std::uint32_t a, std::uint32_t b) { return r.nome(a) < r.nome(b); });
  out += '{';
  bool primo = true;
  for (auto k : ordine) {
    if (!primo) out += ',';
    primo = false;
    scrivi_testo_json(r.nome(k), out);
    out += ':';
    scrivi_valore(r.valore(k), true, out);
  }
  out += '}';
}

template <class R>
std::string canonico_riga(const R& r) {
  std::string out;
  out.reserve(256);
  canonico_riga(r, out);
  return out;
}

// Whether lines 0..na-1 of one side and 0..nb-1 of the other hold the same canonical texts, as two
// sorted lists, without holding the lists: by a hash first, then the texts of each run of equal
// hashes. `testo_a(i, out)` and `testo_b(i, out)` write the text of a side's line i into `out`.
template <class A, class B>
bool stessi_testi(std::size_t na, std::size_t nb, const A& testo_a, const B& testo_b) {
  if (na != nb) return false;
  std::string buf;
  auto impronte = [&](std::size_t n, const auto& testo) {
    std::vector<std::pair<std::size_t, std::uint32_t>> h(n);
    for (std::size_t i = 0; i < n; ++i) {
      buf.clear();
      testo(i, buf);
      h[i] = {std::hash<std::string_view>{}(buf), static_cast<std::uint32_t>(i)};
    }
    std::sort(h.begin(), h.end());
    return h;
  };
  const auto ha = impronte(na, testo_a), hb = impronte(nb, testo_b);
  for (std::size_t i = 0; i < na; ++i)
    if (ha[i].first != hb[i].first) return false;
  for (std::size_t i = 0; i < na;) {
    std::size_t j = i + 1;
    while (j < na && ha[j].first == ha[i].first) ++j;
    std::vector<std::string> x(j - i), y(j - i);
    for (std::size_t k = i; k < j; ++k) {
      testo_a(ha[k].second, x[k - i]);
      testo_b(hb[k].second, y[k - i]);
    }
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    if (x != y) return false;
    i = j;
  }
  return true;
}

// uguale_canonico() of two values and of two rows, with the same shortcuts.
bool uguale_canonico(const Valore& a, const Valore& b);

template <class R, class S>
bool uguale_canonico_riga(const R& a, const S& b) {
  if (!a.non_oggetto() && !b.non_oggetto()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a.nome(k) != b.nome(k)) return canonico_riga(a) == canonico_riga(b);  // another member order
      if (!uguale_canonico(a.valore(k), b.valore(k))) return false;
    }
    return true;
  }
  if (a.non_oggetto() && b.non_oggetto()) return uguale_canonico(*a.non_oggetto(), *b.non_oggetto());
  return canonico_riga(a) == canonico_riga(b);
}

}  // namespace core::sincronia
