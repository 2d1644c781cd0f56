#pragma once
// The start page: the user's copies of one collection or of all, as a grid, as sections by
// expansion or as the master-set view; the three figures, the collections menu, the Excel export
// and the multi-selection that fixes today's value or removes copies. Tiles are made as they
// scroll into view, so every selection rule works on the rows, not on the widgets.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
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
};

// One reading of the store for a drawing, rows and figures from the same state of the data.
struct LetturaCollezione {
  std::vector<core::collezione::RigaCollezione> righe;
  std::vector<QString> ordine;  // the rows' copy ids in display order
  long long copie = 0;          // the rows' quantities
  // The sections view: expansion key and the row indices, in the order of their first row.
  std::vector<std::pair<QString, std::vector<int>>> gruppi;
  std::optional<core::prezzi::ValorePossessi> valore;
  std::optional<SetCompleto> completo;
};

// The reading itself, on whichever connection (the page's or a worker's own).
LetturaCollezione leggi_collezione(core::Db& db, const RichiestaCollezione& r);

class CollezioneScreen : public Screen {
  Q_OBJECT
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
  QWidget* _sezione(const QString& esp_id, const std::vector<int>& indici);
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
  std::vector<core::collezione::RigaCollezione> righe;
  int disegni = 0;
  // Above this many held copy rows the page reads the store on a worker of its own and fills
  // when it answers; a smaller collection reads at once.
  long long soglia_lavoro = 2000;
  // A reading asked for and not yet on show.
  bool in_attesa() const { return lavoro_ || sospesa_.has_value(); }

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
  MasterSetView* masterset = nullptr;
  QLabel* suggerimento = nullptr;
  QPushButton* modo = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void _combo_cambiata();
  // Reads the rows (and the figures when asked) for the widgets' current choices and draws
  // them: at once, or through the worker (one at a time; a request made meanwhile waits for it,
  // and an answer overtaken by a newer request is never shown).
  void leggi_(bool cifre);
  void lancia_(RichiestaCollezione r);
  void applica_(LetturaCollezione&& l);
  void mostra_cifre_(const LetturaCollezione& l);
  void disegna_();
  long long copie_tenute_();
  QPointer<QObject> lavoro_;
  std::optional<RichiestaCollezione> sospesa_;
  quint64 generazione_ = 0;
  // Figures asked for and not yet shown: a later request carries them on.
  bool cifre_da_mostrare_ = false;
  std::optional<std::pair<quint64, long long>> tenute_;  // data version, held copy rows
  void _lega(ui::Tile* t, const QString& id);
  bool _esegui(QDialog& d);
  int _altezza_tile();
  // What a tile shows beyond its row: its value and its picture candidates, read for a block
  // of rows at a time as the tiles are made, and read again at every drawing.
  struct DatiTile {
    std::optional<double> valore;
    QStringList immagini;
  };
  const DatiTile& _dati(std::size_t i);
  std::map<std::size_t, DatiTile> dati_;
  Qt::KeyboardModifiers mods_;
  int altezza_tile_ = 0;
  // The groups of the sections view: expansion key and the row indices.
  std::vector<std::pair<QString, std::vector<int>>> gruppi_;
};

}  // namespace desktop::screens
