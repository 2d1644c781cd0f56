#pragma once
// The catalogue browser: the expansions by series, an expansion's card grid with its
// multi-selection, the sealed products and the card search.
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogo.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"
#include "desktop/screens/catalogo_tessera.h"
#include "desktop/ui/selezione.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace desktop::ui {
class CardArt;
class ChipBar;
class ColonnaPigra;
class ElidedLabel;
class FlowGrid;
class SearchBox;
class SelectionBar;
class Tile;
}  // namespace desktop::ui

namespace desktop::screens {

class CatalogoScreen : public Screen {
  Q_OBJECT
  // The window waits for the counts, and the list's tiles still to make, before it calls the page
  // filled.

 public:
  static constexpr const char* key = "catalogo";
  static constexpr const char* titolo = "Catalogo";
  static constexpr const char* icona = "catalogo";
  // esp_corrente for the products without expansion.
  static inline const QString SENZA_ESPANSIONE = QStringLiteral("\x01senza");

  using Screen::Screen;
  void build() override;
  void refresh() override;
  void on_show() override;
  void apri(const Argomenti& argomenti) override;

  // Opens the card grid of an expansion (keep: selection and scroll position stay; without it
  // the grid is drawn again whatever it showed).
  void apri_set(const QString& id, bool keep = false);
  void apri_prodotti(const std::optional<QString>& id);
  void filtra_set();
  // The cards the search box's text finds (Enter).
  void cerca_carte();
  void torna();
  void click(const QVariant& payload);
  void sel_mode(bool on);
  void sel_set(const QString& azione);
  void add_sel();
  void add_set();

  // The panel opener, replaced by tests (gives true when accepted).
  std::function<bool(QDialog&)> esegui = nullptr;

  std::optional<QString> esp_corrente;
  std::vector<ui::Tile*> tiles;
  std::map<QString, SetTile*> set_tiles, sym_tiles;
  ui::SelezioneTile selezione;
  int costruzioni = 0;
  int disegni_elenco = 0;

  QStackedWidget* stack = nullptr;
  // The expansions by series, a block per series made as it nears the view.
  ui::ColonnaPigra* elenco = nullptr;
  // The cards or products, a tile per cell made as it nears the view (`tiles` holds those made).
  ui::FlowGrid* griglia = nullptr;
  QPushButton* indietro = nullptr;
  ui::CardArt* logo_testa = nullptr;
  ui::ElidedLabel* titolo_l = nullptr;
  ui::ElidedLabel* sottotitolo = nullptr;
  ui::SearchBox* cerca = nullptr;
  ui::ChipBar* chips = nullptr;
  ui::ChipBar* tipi = nullptr;
  QPushButton* modo = nullptr;
  QPushButton* aggiungi_set = nullptr;
  ui::SelectionBar* barra = nullptr;
  QPushButton* aggiungi_sel = nullptr;

  // The counts of the expansion list over the collection.
  const LetturaBase& lettura_conti() const { return conti_; }
  bool in_lettura() const { return conti_.in_corso(); }
  bool occupata() const override { return in_lettura() || elenco_in_coda_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  struct ContiElenco;
  struct Elenco;
  struct Prodotti;
  void on_search_();
  void mostra_prodotti_(const QString& q, const std::optional<QString>& id);
  void disegna_elenco_(std::shared_ptr<const Elenco> d);
  void disegna_prodotti_(const std::shared_ptr<Prodotti>& d);
  // The other views' readings are forgotten: the stack no longer shows what they drew.
  void tieni_(const LetturaBase* vista);
  // The tile's picture from its candidates (cached or awaited) and its click.
  void bind_(ui::Tile* t, const std::vector<std::string>& candidati);
  void immagine_(ui::Tile* t, const std::vector<std::string>& candidati);
  // The cards of the open expansion, kept for the cells still to make.
  struct DatiCarte;
  std::shared_ptr<DatiCarte> carte_set_;
  void disegna_carte_(const std::shared_ptr<DatiCarte>& d, bool keep);
  void compila_carta_(const DatiCarte& d, ui::Tile* t, int i);
  // Shows n tiles in the grid, tile i made by `fai` when its row nears the view; `ordine` is the
  // cards' selection order (all of them, made or not).
  void mostra_tiles_(int n, std::function<ui::Tile*(int)> fai, std::vector<QString> ordine);
  // The block of one series (group `gruppo` of the list), its top at `cima` in the list.
  QWidget* blocco_serie_(const std::shared_ptr<const Elenco>& d, std::size_t gruppo, int cima);
  SetTile* tessera_set_(const Elenco& d, const core::catalogo::Espansione& e);
  // A list tile still to make in place of its stand-in: where its row is in the list (below 0
  // once its block is gone), and how to make it.
  struct Rimandata {
    std::function<int()> dove;
    std::function<void()> fai;
  };
  std::vector<Rimandata> rimandate_;
  // The next tiles near the view are made from the event loop.
  bool elenco_in_coda_ = false;
  void prosegui_elenco_();
  // The stand-ins in view become tiles, and unless `solo_in_vista` some of those near it.
  void fai_rimandate_(bool solo_in_vista);
  // The list's view height (the window's before the list is laid out).
  int vista_elenco_() const;
  // A set tile's and a series heading's height, measured once.
  std::pair<int, int> altezze_elenco_();
  int colonne_elenco_() const;
  void img_ready_(const QString& key, const QPixmap& p);
  void paint_sel_();
  void mostra_bottoni_(bool on);
  void refresh_sel_();
  void cambia_chip_();
  bool esegui_(QDialog& d);
  std::vector<QString> ordine_;
  std::pair<int, int> altezze_;
  QTimer* resize_timer_ = nullptr;
  // The list's counts, and those it is drawn with meanwhile.
  Lettura<std::shared_ptr<const ContiElenco>> conti_{ctx, this, QStringLiteral("Catalogo")};
  std::shared_ptr<const ContiElenco> conti_letti_;
  // What the stack shows, one reading for each kind (the list, the sealed products, an
  // expansion's cards): showing one forgets the others.
  Lettura<std::shared_ptr<Elenco>> elenco_{ctx, this, QStringLiteral("Catalogo")};
  Lettura<std::shared_ptr<Prodotti>> prodotti_{ctx, this, QStringLiteral("Catalogo")};
  Lettura<std::shared_ptr<DatiCarte>> carte_{ctx, this, QStringLiteral("Catalogo")};
  QString chiave_logo_;
  Qt::KeyboardModifiers mods_;
};

}  // namespace desktop::screens
