#pragma once
// What the collection page reads of the store, without a widget: the rows of a drawing (their
// order, sum and sections, the first screenful in full and the rest a block at a time) and the
// three figures, on whichever connection reads them.
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/collezione.h"
#include "core/db.h"
#include "core/prezzi.h"

namespace desktop::screens {

// "Set più completo": the expansion with the highest share of its catalogue cards owned (over
// every collection), none when no card is owned.
struct SetCompleto {
  std::string espansione;
  long long possedute = 0;
  long long totale = 0;
  long long percento = 0;
};
// `a_lato`: a store of many copies, read in two halves side by side.
std::optional<SetCompleto> set_piu_completo(core::Db& db, bool a_lato = false);

// The rows kept at most by the "Più preziose" chip.
inline constexpr int PIU_PREZIOSE = 60;

// The filter chip's rows, in drawing order: `top` keeps the first 60 by trend, `JP` the rows of
// Japanese objects.
std::vector<core::collezione::RigaCollezione> righe_collezione(core::Db& db, const std::optional<QString>& collezione,
                                                               const QString& cerca, const QString& filtro,
                                                               const QString& vista);

// What the page asks of the store for one drawing: the rows of its combo, search, filter chip
// and view, valued at one price source.
struct RichiestaCollezione {
  std::optional<QString> collezione;
  QString cerca;
  QString filtro;
  QString vista;
  std::string fonte;
  // The context's data version: a reader that copied the listing at this version reuses it.
  quint64 versione = 0;
  // The context's price version: a reader keeps the prices it read while it is unchanged.
  quint64 versione_prezzi = 0;
};

// The prices a reader has read, kept while the context's price version stays the same.
struct PrezziTenuti {
  quint64 versione = 0;
  core::prezzi::PrezziNoti noti;
  core::prezzi::PrezziNoti* per(quint64 versione_prezzi) {
    if (versione != versione_prezzi) {
      noti.svuota();
      versione = versione_prezzi;
    }
    return &noti;
  }
};

// What a tile shows beyond its row: its value and its picture candidates.
struct DatiTile {
  std::optional<double> valore;
  QStringList immagini;
};

// Rows of the drawing read together, about a screenful of tiles.
inline constexpr std::size_t BLOCCO = 64;

// Consecutive rows of the drawing with what their tiles show, one of each per id asked for (a
// copy gone since its id was read keeps only its id).
struct BloccoRighe {
  std::vector<core::collezione::RigaCollezione> righe;
  std::vector<DatiTile> dati;
};
BloccoRighe leggi_blocco(core::Db& db, const std::vector<QString>& ordine, std::size_t da, std::size_t a,
                         const std::string& fonte, core::prezzi::PrezziNoti* noti = nullptr);

inline const QString SENZA_ESPANSIONE = QStringLiteral("—");

// A section of the view by expansion: rows [da, da + n) of the drawing, and the distinct single
// cards among them.
struct GruppoSezione {
  QString chiave;  // the expansion id, SENZA_ESPANSIONE for the rows without one
  int da = 0;
  int n = 0;
  long long carte = 0;
};

// The head of a section: the logo's stand-in code, the pictures of the expansion's logo and
// symbol, its name and its count of cards; `in_catalogo` when the catalogue knows it.
struct TestaSezione {
  bool in_catalogo = false;
  QString codice = QStringLiteral("?");
  QStringList loghi, simboli;
  QString nome, carte;
};
TestaSezione testa_sezione(core::Db& db, const GruppoSezione& g, const core::collezione::RigaCollezione& prima);

// The value of the chosen collection's copies and what was paid for them, from one state of the
// store.
core::prezzi::ValorePossessi leggi_valore(core::Db& db, const RichiestaCollezione& r,
                                          core::prezzi::PrezziNoti* noti = nullptr);

// What a figure's card shows: its value, the line under it and that line's tone ("up", "down").
struct TestoCifra {
  QString valore, sotto, tono;
};
// The cards "Valore stimato" and "Hai speso".
std::array<TestoCifra, 2> testi_valore(const core::prezzi::ValorePossessi& vp);
// The card "Set più completo".
TestoCifra testo_completo(const std::optional<SetCompleto>& s);

// What a tile shows of its row: the line under the name (the expansion left out in the view by
// expansion), the value, its change from the price paid with that change's tone, and the badge.
struct TestiTile {
  QString sotto, prezzo, delta, tono, badge;
};
TestiTile testi_tile(const core::collezione::RigaCollezione& r, const DatiTile& d, bool per_espansione);

// One reading of the rows of a drawing: their order, their sum, the sections and the first rows
// in full, all from the same state of the data.
struct LetturaCollezione {
  std::vector<QString> ordine;  // the rows' copy ids in display order
  long long copie = 0;          // the rows' quantities
  std::vector<GruppoSezione> gruppi;
  std::vector<BloccoRighe> primi;  // the first blocks of rows
};

struct ModoLettura {
  // The keys read from the connection's copy of the listing, made anew first with `rifai_copia`.
  bool copia = false;
  bool rifai_copia = false;
  core::prezzi::PrezziNoti* noti = nullptr;
  // A large store, on a worker: the whole store's keys are read in halves on two connections.
  bool a_lato = false;
};

LetturaCollezione leggi_collezione(core::Db& db, const RichiestaCollezione& r, const ModoLettura& modo = {});

// What a connection that reads the rows keeps from one reading to the next.
struct StatoRighe {
  quint64 versione_copia = 0;  // the data version of its copy of the listing, 0 for none
  PrezziTenuti prezzi;
};

// The rows' reading on a connection with its state. `a_lato` for a large store read on a worker:
// a search reads the listing copied at its first letter after a change of the data, and the
// letters that follow read the copy; without a search the whole store's keys are read in
// halves beside each other. Otherwise the view is read straight, as cheap.
LetturaCollezione leggi_righe(core::Db& db, const RichiestaCollezione& r, StatoRighe& s, bool a_lato);

// The rows of a drawing in display order, read from the store a block at a time when first
// asked for: a page keeps only their ids for every row.
class RigheMostrate {
 public:
  using Lettore = std::function<BloccoRighe(std::size_t da, std::size_t a)>;
  explicit RigheMostrate(const std::vector<QString>& ordine) : ordine_(ordine) {}
  std::size_t size() const { return ordine_.size(); }
  bool empty() const { return ordine_.empty(); }
  const core::collezione::RigaCollezione& operator[](std::size_t i) const { return blocco_(i).righe[i % BLOCCO]; }
  const core::collezione::RigaCollezione& front() const { return (*this)[0]; }
  const DatiTile& dati(std::size_t i) const { return blocco_(i).dati[i % BLOCCO]; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = core::collezione::RigaCollezione;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator(const RigheMostrate* r, std::size_t i) : r_(r), i_(i) {}
    reference operator*() const { return (*r_)[i_]; }
    pointer operator->() const { return &(*r_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const RigheMostrate* r_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // A new drawing: its first blocks, and the reader of the others. Gives back the blocks of the
  // drawing before, for the caller to free.
  std::map<std::size_t, BloccoRighe> usa(std::vector<BloccoRighe> primi, Lettore lettore);

 private:
  const BloccoRighe& blocco_(std::size_t i) const;
  const std::vector<QString>& ordine_;
  Lettore lettore_;
  mutable std::map<std::size_t, BloccoRighe> blocchi_;
};

}  // namespace desktop::screens
