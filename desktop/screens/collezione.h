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
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/collezione.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"
#include "desktop/screens/collezione_lettura.h"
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

class CollezioneScreen : public Screen {
  Q_OBJECT
  // Read by the main window to tell when the start page has filled.
 public:
  static constexpr const char* key = "collezione";
  static constexpr const char* titolo = "Collezione";
  static constexpr const char* icona = "collezione";

  using Screen::Screen;
  ~CollezioneScreen() override;
  void build() override;
  void refresh() override;
  AppContext& contesto() { return ctx; }
  // A large store's readings started before the page is built (its window not yet on show):
  // what answers first is kept and drawn when the widgets are made.
  void leggi_in_anticipo() override;

  // The collection chosen in the combo; none for "Tutte le collezioni".
  std::optional<QString> collezione_scelta() const;
  QString vista() const;
  // "tutte", "nessuna" or "inverti" over every row of the drawing, tiles made or not.
  void seleziona(const QString& azione);

  // Opens the actions panel on a copy; replaced by tests (gives true when accepted).
  std::function<bool(QDialog&)> esegui = nullptr;
  // Where the collections menu opens; a test answers it instead.
  std::function<void(QMenu&)> apri_menu = nullptr;
  // Runs where the collection's value is read, before it is; a test holds the reading there.
  std::function<void()> prima_delle_cifre = nullptr;

  ui::SelezioneTile selezione;
  // Made tiles of the current drawing by copy id (a lazy drawing has not made them all).
  std::map<QString, QPointer<ui::Tile>> tiles;
  std::map<QString, QPointer<ui::CardArt>> logos;
  // The copy ids of the current rows in display order.
  std::vector<QString> ordine;
  RigheMostrate righe{ordine};
  int disegni = 0;
  // The readings, shown each as it arrives: the rows (with the count), keyed on the collection,
  // the search, the filter chip and the view; the collection's value alone, so a letter typed
  // never reads it again; the most complete set, over every collection.
  Lettura<LetturaCollezione, StatoRighe> lettura_righe{ctx, this, QString::fromUtf8(titolo)};
  Lettura<core::prezzi::ValorePossessi, PrezziTenuti> lettura_cifre{ctx, this, QString::fromUtf8(titolo)};
  Lettura<std::optional<SetCompleto>> lettura_completo{ctx, this, QString::fromUtf8(titolo)};
  // An answer asked for and not yet in (on show, or kept for the widgets to come).
  bool in_attesa() const { return lettura_righe.in_corso() || lettura_cifre.in_corso() || lettura_completo.in_corso(); }
  bool occupata() const override { return in_attesa(); }

 signals:
  // The last answer awaited is drawn: the page is no longer reading.
  void letta();

 public:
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
  // In place of the grid and the sections when there is no row to draw, or none read yet.
  QLabel* vuota = nullptr;
  MasterSetView* masterset = nullptr;
  QLabel* suggerimento = nullptr;
  QPushButton* modo = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // The widgets' choices (their first values before the widgets are made).
  RichiestaCollezione richiesta_() const;
  // Asks the readings for the widgets' current choices: each reads only when its own inputs
  // moved on, at once on a small store, else on its worker.
  void leggi_();
  bool sul_lavoro_();
  // While a reading is awaited: the grid area or the figures say so.
  void segnala_attese_();
  void non_lette_(std::initializer_list<ui::StatCard*> carte);
  void mostra_righe_(LetturaCollezione& l);
  void mostra_cifre_(core::prezzi::ValorePossessi& v, const QString& di);
  void mostra_completo_(std::optional<SetCompleto>& c);
  void forse_letta_();
  void disegna_();
  void costruisci_();
  void collega_();
  QWidget* sezione_(const GruppoSezione& g);
  ui::Tile* tile_(std::size_t i);
  void lega_(ui::Tile* t, const QString& id);
  void immagine_pronta_(const QString& key, const QPixmap& p);
  void clic_(const QString& possesso_id);
  bool esegui_(QDialog& d);
  void dipingi_selezione_();
  void modo_selezione_(bool on);
  void aggiorna_selezione_();
  void rimuovi_();
  void fissa_valore_();
  void esporta_excel_();
  void menu_collezioni_();
  void nuova_();
  void rinomina_();
  void elimina_();
  int altezza_tile_();
  // The prices valued on the page's own connection (the rows past the first screenful, the
  // selection's value).
  core::prezzi::PrezziNoti* prezzi_qui_();

  // The collections of the combo, read again when the data moved on.
  Lettura<std::vector<core::collezione::Collezione>> lettura_collezioni_{ctx, this, QString::fromUtf8(titolo)};
  // What the value on show was read for (collection and price source).
  std::optional<QString> cifre_di_;
  Qt::KeyboardModifiers mods_;
  int altezza_tile_px_ = 0;
  std::vector<GruppoSezione> gruppi_;
  // Answers that arrived before the widgets were made.
  std::optional<LetturaCollezione> righe_prima_;
  std::optional<std::pair<core::prezzi::ValorePossessi, QString>> cifre_prima_;
  std::optional<std::optional<SetCompleto>> completo_prima_;
};

}  // namespace desktop::screens
