/*
 * Holds a sync document in compact form: row values sit as 16-byte fields in one shared sequence,
 * texts in large blocks, and anything of another shape as whole Json values. Two sources fill it
 * through the same building calls: parser events, which avoid a Json tree of the whole text, and
 * an existing Json tree. A row is a start and a length in the shared fields, so rows are built one
 * at a time, each finished before the next begins. Readers see rows as light views into the
 * document, and the writers turn it back into Json or compact text, keeping member order.
 */
#include "core/sincronia_documento.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "core/errore.h"

namespace core::sincronia {

// ---------------------------------------------------------------- values

Valore Valore::booleano(bool b) { return {b ? 1u : 0u, 0, Tipo::booleano}; }
// Keeps the bit pattern, not the number: -1 is stored as 64 one bits, and i() turns them back into
// -1.
Valore Valore::intero(std::int64_t i) { return {std::bit_cast<std::uint64_t>(i), 0, Tipo::intero}; }
Valore Valore::senza_segno(std::uint64_t u) { return {u, 0, Tipo::senza_segno}; }
Valore Valore::reale(double d) { return {std::bit_cast<std::uint64_t>(d), 0, Tipo::reale}; }
// Stores the address and length, not a copy, so the characters must outlive the value; texts put
// in a document go through conserva first. The length field has 32 bits, hence the limit.
Valore Valore::testo(std::string_view s) {
  if (s.size() > UINT32_MAX) throw Errore("testo troppo lungo nel documento di sincronizzazione");
  return {reinterpret_cast<std::uint64_t>(s.data()), static_cast<std::uint32_t>(s.size()), Tipo::testo};
}
Valore Valore::altro(const Json* j) { return {reinterpret_cast<std::uint64_t>(j), 0, Tipo::altro}; }
std::int64_t Valore::i() const { return std::bit_cast<std::int64_t>(dato); }
double Valore::d() const { return std::bit_cast<double>(dato); }

// Null, texts and nested Json count as 0.0, so a caller that must tell them from a real zero has
// to look at `tipo`. Integers beyond 2^53 may be rounded.
double Valore::come_double() const {
  switch (tipo) {
    case Tipo::booleano:
      return b() ? 1.0 : 0.0;
    case Tipo::intero:
      return static_cast<double>(i());
    case Tipo::senza_segno:
      return static_cast<double>(u());
    case Tipo::reale:
      return d();
    default:
      return 0.0;
  }
}

Json Valore::a_json() const {
  switch (tipo) {
    case Tipo::nullo:
      return nullptr;
    case Tipo::booleano:
      return b();
    case Tipo::intero:
      return i();
    case Tipo::senza_segno:
      return u();
    case Tipo::reale:
      return d();
    case Tipo::testo:
      return std::string(s());
    case Tipo::altro:
      return j();
  }
  return nullptr;
}

// ---------------------------------------------------------------- storage

namespace {

// 16 bytes a column value: the value and the index of its column name.
struct Campo {
  std::uint64_t dato;
  std::uint32_t lunghezza;
  // Column index and type share one 32-bit word, which keeps the field at 16 bytes.
  // Interni::colonna refuses indexes that would not fit in 28 bits.
  std::uint32_t colonna : 28;
  std::uint32_t tipo : 4;
};
static_assert(sizeof(Campo) == 16);

constexpr std::uint32_t NON_OGGETTO = UINT32_MAX;

// A row's values are the `n` fields of `campi` starting at `inizio`. For a row that is no object
// both are 0 and `altro` leads to its value.
struct InfoRiga {
  std::uint64_t inizio;
  std::uint32_t n;
  std::uint32_t altro;  // index in `altri` of a row that is no object, else NON_OGGETTO
};

constexpr std::size_t BLOCCO_ARENA = std::size_t{1} << 20;

}  // namespace

struct Documento::Tabella {
  std::string nome;
  std::deque<InfoRiga> righe;
};

struct Documento::Interni {
  // Texts, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocchi;
  // `libero` and `usato_blocco` are the bytes left and the bytes filled in the last block;
  // `byte_arena` is the total allocated, unused tails included.
  std::size_t libero = 0, usato_blocco = 0, byte_arena = 0;
  // A deque, because fields and members keep pointers to its elements and push_back must not move
  // them.
  std::deque<Json> altri;  // arrays and objects, rows that are no object, other members
  // A deque for the same reason: the keys of `indice_colonne` are views of these strings, and
  // short strings would move with their characters in a growing vector.
  std::deque<std::string> colonne;
  std::unordered_map<std::string_view, std::uint32_t> indice_colonne;
  std::deque<Campo> campi;  // every table's column values, row after row

  // The document's members in order. `tabelle_pos` is where `tabelle` stands (-1: absent, or not
  // an object and then among `cima`).
  std::vector<std::pair<std::string, const Json*>> cima;
  long tabelle_pos = -1;
  // The members of `tabelle` in order: a table (array) or another value.
  struct Voce {
    std::string nome;
    std::unique_ptr<Tabella> tabella;
    // Exactly one of `tabella` and `altro` is set once an entry is built; the writers dereference
    // `altro` whenever `tabella` is null.
    const Json* altro = nullptr;
  };
  std::vector<Voce> voci;

  Tabella* aperta = nullptr;
  bool riga_aperta = false;

  // Gives a column name its index, adding it at first use, so a name repeated in thousands of rows
  // is stored once and fields compare names as integers.
  std::uint32_t colonna(std::string_view nome) {
    if (auto it = indice_colonne.find(nome); it != indice_colonne.end()) return it->second;
    if (colonne.size() >= (1u << 28) - 1) throw Errore("troppe colonne nel documento di sincronizzazione");
    colonne.emplace_back(nome);
    const auto n = static_cast<std::uint32_t>(colonne.size() - 1);
    // The key must view the stored copy: `nome` belongs to the caller and may be gone at the next
    // lookup.
    indice_colonne.emplace(colonne.back(), n);
    return n;
  }

  // Copies a text into the blocks and returns an address that stays valid as long as the
  // document's storage. No terminator is added, so the length has to travel with the pointer.
  const char* copia(std::string_view s) {
    if (s.empty()) return "";
    // A text over a quarter of a block gets one of its own size: 300 KiB would otherwise waste
    // much of a 1 MiB block's tail. The swap below keeps the partly filled block last, where the
    // next small text looks for room.
    if (s.size() > BLOCCO_ARENA / 4) {
      blocchi.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
      byte_arena += s.size();
      char* p = blocchi.back().get();
      std::memcpy(p, s.data(), s.size());
      // the current block stays the one to fill
      if (blocchi.size() >= 2) std::swap(blocchi[blocchi.size() - 1], blocchi[blocchi.size() - 2]);
      return p;
    }
    // What is left of the old block is given up: with 100 bytes free, a text of 150 opens a new
    // block and those 100 stay unused.
    if (libero < s.size()) {
      blocchi.push_back(std::make_unique_for_overwrite<char[]>(BLOCCO_ARENA));
      byte_arena += BLOCCO_ARENA;
      libero = BLOCCO_ARENA;
      usato_blocco = 0;
    }
    char* p = blocchi.back().get() + usato_blocco;
    std::memcpy(p, s.data(), s.size());
    usato_blocco += s.size();
    libero -= s.size();
    return p;
  }
};

Documento::Documento() : x_(std::make_unique<Interni>()) {}
// Texts and Json values keep their addresses across a move, since just the pointer to the storage
// changes hands. A RigaDoc points at the Documento object itself, so rows must be taken again from
// the new one. The moved-from document has no storage and can only be assigned to or destroyed.
Documento::Documento(Documento&&) noexcept = default;
Documento& Documento::operator=(Documento&&) noexcept = default;
Documento::~Documento() = default;

std::string_view Documento::conserva(std::string_view s) { return {x_->copia(s), s.size()}; }

const Json* Documento::conserva_json(Json j) {
  x_->altri.push_back(std::move(j));
  return &x_->altri.back();
}

// A repeated name keeps its first place and takes the last value: a=1, b=2, a=3 ends as a=3, b=2.
// The replaced value stays in `altri` until the document goes.
void Documento::membro(std::string_view nome, Json valore) {
  const Json* j = conserva_json(std::move(valore));
  for (auto& [k, v] : x_->cima)
    if (k == nome) {
      if (v == nullptr) {  // `tabelle` replaced by a value that is no object
        x_->tabelle_pos = -1;
        x_->voci.clear();
      }
      v = j;
      return;
    }
  x_->cima.emplace_back(std::string(nome), j);
}

// Opens `tabelle` as a compact member, marked in `cima` by a null pointer. Calling it again drops
// the tables gathered so far, so pointers from inizia_tabella are no longer valid after it.
void Documento::tabelle_qui() {
  for (std::size_t i = 0; i < x_->cima.size(); ++i)
    if (x_->cima[i].first == "tabelle") {
      // a later `tabelle` replaces the earlier one in its place
      x_->cima[i].second = nullptr;
      x_->tabelle_pos = static_cast<long>(i);
      x_->voci.clear();
      return;
    }
  x_->cima.emplace_back("tabelle", nullptr);
  x_->tabelle_pos = static_cast<long>(x_->cima.size() - 1);
}

// Returns the table to fill, which stays put while other tables are added because the entry owns
// it by pointer. A repeated name starts an empty table in the old place and destroys the earlier
// one.
Documento::Tabella* Documento::inizia_tabella(std::string_view nome) {
  if (x_->tabelle_pos < 0) tabelle_qui();
  for (auto& v : x_->voci)
    if (v.nome == nome) {
      v.altro = nullptr;
      v.tabella = std::make_unique<Tabella>();
      v.tabella->nome = std::string(nome);
      return v.tabella.get();
    }
  auto& v = x_->voci.emplace_back();
  v.nome = std::string(nome);
  v.tabella = std::make_unique<Tabella>();
  v.tabella->nome = v.nome;
  return v.tabella.get();
}

// Takes an entry of `tabelle` that is no array. It replaces a table of the same name, whose
// pointer must not be used afterwards.
void Documento::membro_tabelle(std::string_view nome, Json valore) {
  if (x_->tabelle_pos < 0) tabelle_qui();
  const Json* j = conserva_json(std::move(valore));
  for (auto& v : x_->voci)
    if (v.nome == nome) {
      v.tabella.reset();
      v.altro = j;
      return;
    }
  auto& v = x_->voci.emplace_back();
  v.nome = std::string(nome);
  v.altro = j;
}

// The row begins at the current end of `campi` and campo appends there. Starting another row
// before this one is complete would break the contiguous range that riga relies on.
void Documento::inizia_riga(Tabella* t) {
  x_->aperta = t;
  t->righe.push_back({x_->campi.size(), 0, NON_OGGETTO});
}

// Adds a value to the row opened last, so inizia_riga must come first. A repeated column
// overwrites its field: a=1 then a=2 leaves one field with 2. RigaDoc::a_json counts on these
// unique names.
void Documento::campo(std::string_view nome, Valore v) {
  auto& r = x_->aperta->righe.back();
  const std::uint32_t c = x_->colonna(nome);
  Campo nuovo{v.dato, v.lunghezza, c, static_cast<std::uint32_t>(v.tipo)};
  for (std::uint64_t k = r.inizio; k < r.inizio + r.n; ++k)
    if (x_->campi[k].colonna == c) {
      x_->campi[k] = nuovo;
      return;
    }
  x_->campi.push_back(nuovo);
  ++r.n;
}

void Documento::riga_non_oggetto(Tabella* t, Json valore) {
  x_->altri.push_back(std::move(valore));
  t->righe.push_back({0, 0, static_cast<std::uint32_t>(x_->altri.size() - 1)});
}

// An estimate of the compact storage: column names and the Json values in `altri` are left out,
// while fields of replaced tables still count because they stay in `campi`.
std::size_t Documento::byte() const {
  std::size_t righe = 0;
  for (const auto& v : x_->voci)
    if (v.tabella) righe += v.tabella->righe.size();
  return x_->byte_arena + x_->campi.size() * sizeof(Campo) + righe * sizeof(InfoRiga);
}

bool Documento::vuoto() const { return x_->cima.empty(); }

// Null has two meanings: the name is absent, or it is `tabelle` held in compact form, which is
// reached through tabella instead.
const Json* Documento::membro(std::string_view nome) const {
  for (const auto& [k, v] : x_->cima)
    if (k == nome) return v;
  return nullptr;
}

void Documento::togli(std::string_view nome) {
  for (std::size_t i = 0; i < x_->cima.size(); ++i)
    if (x_->cima[i].first == nome) {
      if (x_->cima[i].second == nullptr) {
        x_->tabelle_pos = -1;
        x_->voci.clear();
      } else if (x_->tabelle_pos > static_cast<long>(i)) {
        // The members after the removed one move down by one: with `tabelle` at 2, removing member
        // 0 leaves it at 1. A position of -1 never passes the test.
        --x_->tabelle_pos;
      }
      x_->cima.erase(x_->cima.begin() + static_cast<long>(i));
      return;
    }
}

// ---------------------------------------------------------------- rows

std::string_view RigaDoc::nome(std::size_t k) const { return doc_->x_->colonne[doc_->x_->campi[inizio_ + k].colonna]; }

Valore RigaDoc::valore(std::size_t k) const {
  const Campo& c = doc_->x_->campi[inizio_ + k];
  return {c.dato, c.lunghezza, static_cast<Tipo>(c.tipo)};
}

// A name under `tabelle` whose value is no array gives null, just like a missing one.
const Documento::Tabella* Documento::tabella(std::string_view nome) const {
  if (x_->tabelle_pos < 0) return nullptr;
  for (const auto& v : x_->voci)
    if (v.nome == nome) return v.tabella.get();
  return nullptr;
}

// A missing table counts as empty, so a loop over its rows does nothing. riga makes no such check
// and needs a real table and an index below this count.
std::size_t Documento::righe(const Tabella* t) const { return t ? t->righe.size() : 0; }

RigaDoc Documento::riga(const Tabella* t, std::size_t i) const {
  const InfoRiga& r = t->righe[i];
  if (r.altro != NON_OGGETTO) return RigaDoc(this, 0, 0, &x_->altri[r.altro]);
  return RigaDoc(this, r.inizio, r.n, nullptr);
}

// ---------------------------------------------------------------- reading JSON

namespace {

// Builds a Documento from the parser's events: the levels down to a row's values go to compact
// storage; anything deeper, or of another shape, is built whole as Json by nlohmann's own builder.
class Lettore {
 public:
  Lettore(Documento& d, std::size_t massimo_righe) : d_(d), massimo_righe_(massimo_righe) {}

  // The scalar events pass two forms of the same value: the compact one for a row's field, and a
  // call that repeats the event to the Json builder when one is active.
  bool null() {
    return scalare(Valore::nullo(), [](auto& p) { return p.null(); });
  }
  bool boolean(bool b) {
    return scalare(Valore::booleano(b), [b](auto& p) { return p.boolean(b); });
  }
  bool number_integer(Json::number_integer_t i) {
    return scalare(Valore::intero(i), [i](auto& p) { return p.number_integer(i); });
  }
  bool number_unsigned(Json::number_unsigned_t u) {
    return scalare(Valore::senza_segno(u), [u](auto& p) { return p.number_unsigned(u); });
  }
  bool number_float(Json::number_float_t x, const Json::string_t& s) {
    return scalare(Valore::reale(x), [x, &s](auto& p) { return p.number_float(x, s); });
  }
  bool string(Json::string_t& s) {
    if (grezzo_) return grezzo_->string(s);
    if (livello_ == 4) {
      // Copied into the document before the field is stored, since the parser owns `s` and reuses
      // it for later tokens.
      d_.campo(chiave_, Valore::testo(d_.conserva(std::string_view(s))));
      return true;
    }
    Json j = s;
    return valore_intero(std::move(j));
  }
  bool binary(Json::binary_t& b) {
    if (grezzo_) return grezzo_->binary(b);
    return valore_intero(Json::binary(b));
  }
  bool start_object(std::size_t n) {
    if (grezzo_) {
      // Objects and arrays inside a raw value just deepen it; the count tells fine_grezzo which
      // closing event ends the whole value.
      ++profondita_grezzo_;
      return grezzo_->start_object(n);
    }
    switch (livello_) {
      case 0:
        livello_ = 1;
        return true;
      case 1:
        if (chiave_ == "tabelle") {
          d_.tabelle_qui();
          livello_ = 2;
          return true;
        }
        break;
      case 3:
        // Counted before it is stored, so the row that reaches the limit is never added.
        conta_riga();
        d_.inizia_riga(tabella_);
        livello_ = 4;
        return true;
      default:
        break;
    }
    return inizia_grezzo().start_object(n);
  }
  bool key(Json::string_t& k) {
    // Keys inside a raw value go to its builder and leave `chiave_` alone, so it still names the
    // member or column that receives the value when it closes.
    if (grezzo_) return grezzo_->key(k);
    chiave_ = k;
    return true;
  }
  bool end_object() {
    if (grezzo_) return fine_grezzo([](auto& p) { return p.end_object(); });
    if (livello_ == 4)
      livello_ = 3;
    else if (livello_ == 2)
      livello_ = 1;
    else if (livello_ == 1)
      livello_ = 5;  // the document is complete
    return true;
  }
  bool start_array(std::size_t n) {
    if (grezzo_) {
      ++profondita_grezzo_;
      return grezzo_->start_array(n);
    }
    if (livello_ == 2) {
      tabella_ = d_.inizia_tabella(chiave_);
      // Child tables are told by their name's ending and have a row count and a limit apart from
      // the other tables.
      figlia_ = chiave_.ends_with("_righe");
      livello_ = 3;
      return true;
    }
    return inizia_grezzo().start_array(n);
  }
  bool end_array() {
    if (grezzo_) return fine_grezzo([](auto& p) { return p.end_array(); });
    if (livello_ == 3) livello_ = 2;
    return true;
  }
  // Stops the parse without throwing; sax_parse then returns false and leggi gives none.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool oggetto() const { return livello_ == 5; }

 private:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  template <class F>
  bool scalare(Valore v, F&& f) {
    if (grezzo_) return f(*grezzo_);
    if (livello_ == 4) {
      d_.campo(chiave_, v);
      return true;
    }
    return valore_intero(v.a_json());
  }

  // A whole value that is neither a table nor a row's scalar.
  bool valore_intero(Json j) {
    // The level decides where a finished value belongs: a document member, an entry of `tabelle`,
    // a row that is no object, or a field of the open row. At level 0 the text is no object, and
    // level 6 makes oggetto() false.
    switch (livello_) {
      case 0:
        livello_ = 6;
        return true;  // not an object: no document
      case 1:
        d_.membro(chiave_, std::move(j));
        return true;
      case 2:
        d_.membro_tabelle(chiave_, std::move(j));
        return true;
      case 3:
        conta_riga();
        d_.riga_non_oggetto(tabella_, std::move(j));
        return true;
      case 4:
        d_.campo(chiave_, Valore::altro(d_.conserva_json(std::move(j))));
        return true;
      default:
        return false;
    }
  }

  // Every element of a table counts, an object or not: each costs the document a row.
  void conta_riga() {
    if (figlia_) {
      // The limit itself is already refused: with a limit of 1000 the 1000th row throws and 999
      // pass. The counts run over the whole document, not per table.
      if (++righe_figlie_ >= MASSIMO_RIGHE_FIGLIE) throw Errore(messaggio_troppe_righe(MASSIMO_RIGHE_FIGLIE));
    } else if (++righe_ >= massimo_righe_) {
      throw Errore(messaggio_troppe_righe(massimo_righe_));
    }
  }

  Dom& inizia_grezzo() {
    valore_grezzo_ = Json();
    // The builder writes into `valore_grezzo_` by reference, and `false` makes it report errors by
    // return value instead of throwing.
    grezzo_ = std::make_unique<Dom>(valore_grezzo_, false);
    // Starts at 1 for the opening event that the caller forwards right after this.
    profondita_grezzo_ = 1;
    return *grezzo_;
  }

  template <class F>
  bool fine_grezzo(F&& f) {
    if (!f(*grezzo_)) return false;
    // For {"a":[1]} the depth goes 1, 2 at the bracket, 1 at its close and 0 at the last brace,
    // where the value is whole.
    if (--profondita_grezzo_ > 0) return true;
    // Dropped before the value is placed: while `grezzo_` is set, later events would still go to
    // it instead of the levels.
    grezzo_.reset();
    return valore_intero(std::move(valore_grezzo_));
  }

  Documento& d_;
  std::size_t massimo_righe_, righe_ = 0, righe_figlie_ = 0;
  bool figlia_ = false;
  int livello_ = 0;  // 0 before the document, 1 its members, 2 the tables, 3 a table's rows, 4 a row
  std::string chiave_;
  Documento::Tabella* tabella_ = nullptr;
  std::unique_ptr<Dom> grezzo_;
  Json valore_grezzo_;
  int profondita_grezzo_ = 0;
};

}  // namespace

std::string messaggio_troppe_righe(std::size_t massimo) {
  std::string n = std::to_string(massimo);
  // Puts a dot before each group of three digits, from the right so earlier positions stay valid:
  // 1234567 becomes 1234.567, then 1.234.567.
  for (auto i = static_cast<long>(n.size()) - 3; i > 0; i -= 3) n.insert(static_cast<std::size_t>(i), ".");
  return "File di sincronizzazione rifiutato: contiene " + n +
         " righe o più, molte più di quante ne abbia una collezione vera.";
}

// Bad syntax and a text that is no object both give none, but too many rows throw Errore. On none
// the partly filled document is discarded.
std::optional<Documento> Documento::leggi(std::string_view testo, std::size_t massimo_righe) {
  Documento d;
  Lettore l(d, massimo_righe);
  if (!Json::sax_parse(testo, &l) || !l.oggetto()) return std::nullopt;
  return d;
}

// Places values as Lettore does, from a tree already in memory, but without a row limit. Texts and
// nested values are copied, so `doc` may go afterwards. A `doc` that is no object gives an empty
// document.
Documento Documento::da_json(const Json& doc) {
  Documento d;
  if (!doc.is_object()) return d;
  for (const auto& [k, v] : doc.items()) {
    if (k != "tabelle" || !v.is_object()) {
      d.membro(k, v);
      continue;
    }
    d.tabelle_qui();
    for (const auto& [t, righe] : v.items()) {
      if (!righe.is_array()) {
        d.membro_tabelle(t, righe);
        continue;
      }
      Tabella* tab = d.inizia_tabella(t);
      for (const auto& r : righe) {
        if (!r.is_object()) {
          d.riga_non_oggetto(tab, r);
          continue;
        }
        d.inizia_riga(tab);
        for (const auto& [c, x] : r.items()) {
          switch (x.type()) {
            case Json::value_t::null:
              d.campo(c, Valore::nullo());
              break;
            case Json::value_t::boolean:
              d.campo(c, Valore::booleano(x.get<bool>()));
              break;
            case Json::value_t::number_integer:
              d.campo(c, Valore::intero(x.get<std::int64_t>()));
              break;
            case Json::value_t::number_unsigned:
              d.campo(c, Valore::senza_segno(x.get<std::uint64_t>()));
              break;
            case Json::value_t::number_float:
              d.campo(c, Valore::reale(x.get<double>()));
              break;
            case Json::value_t::string:
              d.campo(c, Valore::testo(d.conserva(std::string_view(x.get_ref<const std::string&>()))));
              break;
            default:
              d.campo(c, Valore::altro(d.conserva_json(x)));
              break;
          }
        }
      }
    }
  }
  return d;
}

Json RigaDoc::a_json() const {
  if (non_oggetto_) return *non_oggetto_;
  Json r = Json::object();
  auto& obj = r.get_ref<Json::object_t&>();
  obj.reserve(n_);
  for (std::size_t k = 0; k < n_; ++k)
    obj.Json::object_t::Container::emplace_back(std::string(nome(k)), valore(k).a_json());
  return r;
}

Json Documento::a_json() const {
  // Room for every member first: a JSON object's members cannot move, so growing it copies them.
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(x_->cima.size());
  for (const auto& [k, v] : x_->cima) {
    if (v) {
      out[k] = *v;
      continue;
    }
    // A null member pointer marks the place of `tabelle`, rebuilt here from its entries in their
    // order.
    Json t = Json::object();
    t.get_ref<Json::object_t&>().reserve(x_->voci.size());
    for (const auto& voce : x_->voci) {
      if (!voce.tabella) {
        t[voce.nome] = *voce.altro;
        continue;
      }
      Json arr = Json::array();
      for (std::size_t i = 0; i < voce.tabella->righe.size(); ++i) arr.push_back(riga(voce.tabella.get(), i).a_json());
      t[voce.nome] = std::move(arr);
    }
    out[k] = std::move(t);
  }
  return out;
}

// ---------------------------------------------------------------- writing

void scrivi_valore(const Valore& v, bool canonica, std::string& out) {
  // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not checked.
  char buf[32];
  switch (v.tipo) {
    case Tipo::nullo:
      out += "null";
      break;
    case Tipo::booleano:
      out += v.b() ? "true" : "false";
      break;
    case Tipo::intero:
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.i()).ptr);
      break;
    case Tipo::senza_segno:
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.u()).ptr);
      break;
    case Tipo::reale:
      scrivi_reale_json(v.d(), canonica, out);
      break;
    case Tipo::testo:
      scrivi_testo_json(v.s(), out);
      break;
    case Tipo::altro:
      scrivi_json(v.j(), canonica, out);
      break;
  }
}

namespace {

void canonico_valore(const Valore& v, std::string& out) { scrivi_valore(v, true, out); }

std::string canonico_di(const Valore& v) {
  std::string out;
  canonico_valore(v, out);
  return out;
}

}  // namespace

// Two values are equal when their canonical texts are; the cases below reach that answer without
// writing the texts where they can.
bool uguale_canonico(const Valore& a, const Valore& b) {
  const bool intero_a = a.tipo == Tipo::intero || a.tipo == Tipo::senza_segno;
  const bool intero_b = b.tipo == Tipo::intero || b.tipo == Tipo::senza_segno;
  // Signed and unsigned integers are compared together, because the same 5 may be stored as either
  // type depending on where it came from.
  if (a.tipo == b.tipo || (intero_a && intero_b)) {
    switch (a.tipo) {
      case Tipo::nullo:
        return true;
      case Tipo::booleano:
        return a.b() == b.b();
      case Tipo::testo:
        return a.s() == b.s();
      case Tipo::reale:
        // The direct comparison spares the texts in the common case; reals that differ, or a NaN,
        // are settled by what the canonical form writes.
        return a.d() == b.d() || canonico_di(a) == canonico_di(b);
      case Tipo::intero:
        if (b.tipo != Tipo::senza_segno) return a.i() == b.i();
        // One side is signed and the other unsigned: comparing raw bits would make -1 equal to
        // 2^64-1, while their texts differ.
        return canonico_di(a) == canonico_di(b);
      case Tipo::senza_segno:
        return canonico_di(a) == canonico_di(b);
      case Tipo::altro:
        return uguale_canonico(a.j(), b.j());
    }
  }
  // Values of different types can still match, such as an integer and a real, if the canonical
  // form writes them alike.
  return canonico_di(a) == canonico_di(b);
}

// Appends the document to `out` as compact JSON, row by row, without building a Json of the whole.
// `aggiunto` replaces the member of its name in place, `tabelle` included, or goes last when there
// is none; the document itself stays unchanged.
void Documento::scrivi(std::string& out, const std::pair<std::string_view, Json>* aggiunto) const {
  auto nome = [&](std::string_view k) {
    scrivi_testo_json(k, out);
    out += ':';
  };
  out += '{';
  bool primo = true, scritto = false;
  for (const auto& [k, v] : x_->cima) {
    if (!primo) out += ',';
    primo = false;
    nome(k);
    if (aggiunto && k == aggiunto->first) {
      testo_compatto(aggiunto->second, out);
      scritto = true;
      continue;
    }
    if (v) {
      testo_compatto(*v, out);
      continue;
    }
    out += '{';
    bool prima_voce = true;
    for (const auto& voce : x_->voci) {
      if (!prima_voce) out += ',';
      prima_voce = false;
      nome(voce.nome);
      if (!voce.tabella) {
        testo_compatto(*voce.altro, out);
        continue;
      }
      out += '[';
      for (std::size_t i = 0; i < voce.tabella->righe.size(); ++i) {
        if (i) out += ',';
        scrivi_riga(riga(voce.tabella.get(), i), out);
      }
      out += ']';
    }
    out += '}';
  }
  // Reached with `primo` still true for an empty document, where a comma before the added member
  // would make the text invalid.
  if (aggiunto && !scritto) {
    if (!primo) out += ',';
    nome(aggiunto->first);
    testo_compatto(aggiunto->second, out);
  }
  out += '}';
}

std::string Documento::testo() const {
  std::string out;
  scrivi(out);
  return out;
}

}  // namespace core::sincronia
