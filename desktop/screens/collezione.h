#pragma once
// The start page: the user's copies of one collection or of all, as a grid, as sections by
// expansion or as the master-set view; the three figures, the collections menu, the Excel export
// and the multi-selection that fixes today's value or removes copies. Tiles are made as they
// scroll into view, so every selection rule works on the rows, not on the widgets.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/collezione.h"
#include "core/prezzi.h"
#include "desktop/screens/base.h"
#include "desktop/ui/selezione.h"

class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;

namespace desktop::ui {
class CardArt;
class ChipBar;
class ColonnaPigra;
class FlowGrid;
class SearchBox;
class SelectionBar;
class StatCard;
class Tile;
}  // namespace desktop::ui

namespace desktop::screens {

class MasterSetView;

// "Set più completo": the expansion with the highest share of its catalogue cards owned (over
// every collection), none when no card is owned.
struct SetCompleto {
  std::string espansione;
  long long possedute = 0;
  long long totale = 0;
  long long percento = 0;
};
std::optional<SetCompleto> set_piu_completo(core::Db& db);

// The filter chip's rows, in drawing order: `top` keeps the first 60 by trend, `JP` the rows of
// Japanese objects.
std::vector<core::collezione::RigaCollezione> righe_collezione(core::Db& db, const std::optional<QString>& collezione,
                                                               const QString& cerca, const QString& filtro,
                                                               const QString& vista);

// What the page asks of the store for one drawing: the rows of its combo, search, filter chip
// and view, and, when `cifre` is set, the three figures.
struct RichiestaCollezione {
  std::optional<QString> collezione;
  QString cerca;
  QString filtro;
  QString vista;
  std::string fonte;
  bool cifre = false;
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

// A section of the view by expansion: rows [da, da + n) of the drawing, and the distinct single
// cards among them.
struct GruppoSezione {
  QString chiave;  // the expansion id, "—" for the rows without one
  int da = 0;
  int n = 0;
  long long carte = 0;
};

struct CifreCollezione {
  core::prezzi::ValorePossessi valore;
  std::optional<SetCompleto> completo;
};
// The three figures: the value of the chosen collection's copies and the most complete set.
CifreCollezione leggi_cifre(core::Db& db, const RichiestaCollezione& r, core::prezzi::PrezziNoti* noti = nullptr,
                            bool completo = true);

// One reading of the store for a drawing: the order of its rows, their sum, the sections, the
// first rows in full and, when asked, the figures, all from the same state of the data.
struct LetturaCollezione {
  std::vector<QString> ordine;  // the rows' copy ids in display order
  long long copie = 0;          // the rows' quantities
  std::vector<GruppoSezione> gruppi;
  std::vector<BloccoRighe> primi;  // the first blocks of rows
  std::optional<CifreCollezione> cifre;
};

struct ModoLettura {
  // The keys read from the connection's copy of the listing, made anew first with `rifai_copia`.
  bool copia = false;
  bool rifai_copia = false;
  // The figures when asked for (false when another connection reads them meanwhile); without
  // them, `completo` still reads the most complete set here.
  bool cifre = true;
  bool completo = false;
  core::prezzi::PrezziNoti* noti = nullptr;
};

// The reading itself, on whichever connection (the page's or a worker's own).
LetturaCollezione leggi_collezione(core::Db& db, const RichiestaCollezione& r, const ModoLettura& modo = {});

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

struct ConnessioneLavoro;

class CollezioneScreen : public Screen {
  Q_OBJECT
  // Read by the main window to tell when the start page has filled.
  Q_PROPERTY(bool occupata READ in_attesa)
 public:
  static constexpr const char* key = "collezione";
  static constexpr const char* titolo = "Collezione";
  static constexpr const char* icona = "collezione";
  static constexpr int TOP = 60;

  using Screen::Screen;
  // A worker still reading is told to stop; its answer then finds no page.
  ~CollezioneScreen() override;
  void build() override;
  void refresh() override;
  AppContext& contesto() { return ctx; }

  void _refresh_stats();
  std::vector<core::collezione::RigaCollezione> _righe() const;
  // The tile of row i of `righe`.
  ui::Tile* _tile(std::size_t i);
  void refresh_grid();
  QWidget* _sezione(const GruppoSezione& g);
  void _img_ready(const QString& key, const QPixmap& p);
  void _click(const QString& possesso_id);
  void _paint_sel();
  void _sel_set(const QString& azione);
  void _sel_mode(bool on);
  void _refresh_sel();
  void _rimuovi();
  void _snapshot();
  void _excel();
  void _menu_collezioni();
  void _nuova();
  void _rinomina();
  void _elimina();

  // The collection chosen in the combo; none for "Tutte le collezioni".
  std::optional<QString> collezione_scelta() const;
  QString vista() const;

  // Opens the actions panel on a copy; replaced by tests (gives true when accepted).
  std::function<bool(QDialog&)> esegui = nullptr;
  // Where the collections menu opens; a test answers it instead.
  std::function<void(QMenu&)> apri_menu = nullptr;

  ui::SelezioneTile selezione;
  // Made tiles of the current drawing by copy id (a lazy drawing has not made them all).
  std::map<QString, QPointer<ui::Tile>> tiles;
  std::map<QString, QPointer<ui::CardArt>> logos;
  // The copy ids of the current rows in display order.
  std::vector<QString> _ordine;
  RigheMostrate righe{_ordine};
  int disegni = 0;
  // Above this many held copy rows the page reads the store on a worker of its own and fills
  // when it answers; a smaller collection reads at once.
  long long soglia_lavoro = 2000;
  // A reading asked for and not yet on show.
  bool in_attesa() const { return !lavori_.empty() || sospesa_.has_value(); }

  QLabel* badge = nullptr;
  QComboBox* cb_coll = nullptr;
  QPushButton* gestisci = nullptr;
  ui::SearchBox* cerca = nullptr;
  QPushButton* excel = nullptr;
  QPushButton* aggiungi = nullptr;
  ui::StatCard* valore = nullptr;
  ui::StatCard* speso = nullptr;
  ui::StatCard* completo = nullptr;
  ui::ChipBar* filtri = nullptr;
  ui::ChipBar* viste = nullptr;
  ui::SelectionBar* barra = nullptr;
  QPushButton* fissa = nullptr;
  QPushButton* rimuovi = nullptr;
  ui::FlowGrid* griglia = nullptr;
  ui::ColonnaPigra* sezioni = nullptr;
  // In place of the grid and the sections when there is no row to draw.
  QLabel* vuota = nullptr;
  MasterSetView* masterset = nullptr;
  QLabel* suggerimento = nullptr;
  QPushButton* modo = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void _combo_cambiata();
  // Reads the rows (and the figures when asked) for the widgets' current choices and draws
  // them: at once, or through the workers (the rows on one, the figures on another; a request
  // made meanwhile waits for them, and an answer overtaken by a newer request is never shown).
  void leggi_(bool cifre);
  void lancia_(RichiestaCollezione r);
  void lavoro_finito_(QObject* job);
  void completa_();
  void applica_(LetturaCollezione&& l);
  void mostra_cifre_(const CifreCollezione& c);
  void disegna_();
  long long copie_tenute_();
  std::shared_ptr<ConnessioneLavoro> connessione_(std::shared_ptr<ConnessioneLavoro>& c);
  std::vector<QPointer<QObject>> lavori_;  // the jobs of the running request
  std::optional<RichiestaCollezione> sospesa_;
  quint64 generazione_ = 0;
  // The answers of the running request, drawn once all have arrived.
  struct Arrivi {
    quint64 generazione = 0;
    std::shared_ptr<LetturaCollezione> elenco;
    std::optional<CifreCollezione> cifre;
    bool vuole_cifre = false;
    bool completo_con_righe = false;  // the most complete set comes with the rows
  };
  Arrivi arrivi_;
  // Figures asked for and not yet shown: a later request carries them on.
  bool cifre_da_mostrare_ = false;
  // The last figures read, for their collection, price source and data version: a request
  // overtaken while they were read leaves them to the one that follows.
  struct CifreNote {
    std::optional<QString> collezione;
    std::string fonte;
    quint64 versione = 0;
    CifreCollezione cifre;
    bool con_completo = true;
  };
  // The price version at which the figures' connection last valued the copies.
  quint64 prezzi_cifre_ = 0;
  std::optional<CifreNote> cifre_note_;
  // The prices of the rows read here, past the first screenful.
  PrezziTenuti prezzi_;
  std::optional<std::pair<quint64, long long>> tenute_;  // data version, held copy rows (up to the threshold + 1)
  // The workers' connections, kept from one reading to the next.
  std::shared_ptr<ConnessioneLavoro> conn_elenco_, conn_cifre_;
  void _lega(ui::Tile* t, const QString& id);
  bool _esegui(QDialog& d);
  int _altezza_tile();
  Qt::KeyboardModifiers mods_;
  int altezza_tile_ = 0;
  std::vector<GruppoSezione> gruppi_;
};

}  // namespace desktop::screens
