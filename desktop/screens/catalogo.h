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
#include "desktop/screens/base.h"
#include "desktop/screens/rinfresco.h"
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

// Sealed-product type code -> tile label, in display order.
inline const std::vector<std::pair<QString, QString>> TIPI_PRODOTTO = {{"booster", "Bustina"},     {"box", "Box"},
                                                                       {"bundle", "ETB / bundle"}, {"tin", "Tin"},
                                                                       {"deck", "Mazzo"},          {"other", "Altro"}};

// A product name inside an expansion without the expansion's name in front.
QString nome_breve(const QString& nome, const core::catalogo::Espansione& e);

class SetTile : public QFrame {
  Q_OBJECT
 public:
  SetTile(const core::catalogo::Espansione& e, long long posseduti, std::function<void(const QString&)> on_click,
          const QString& sotto = {}, QWidget* parent = nullptr);
  ui::CardArt* logo;
  ui::CardArt* simbolo;
  QLabel* info;
  QLabel* percento = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QString id_;
  std::function<void(const QString&)> on_click_;
};

class CatalogoScreen : public Screen {
  Q_OBJECT
 public:
  static constexpr const char* key = "catalogo";
  static constexpr const char* titolo = "Catalogo";
  static constexpr const char* icona = "catalogo";
  // esp_corrente for the products without expansion.
  static inline const QString SENZA_ESPANSIONE = QStringLiteral("\x01senza");

  using Screen::Screen;
  void build() override;
  void refresh() override;
  void apri(const Argomenti& argomenti) override;

  // Opens the card grid of an expansion (keep: selection and scroll position stay).
  void _apri_set(const QString& id, bool keep = false);
  void _apri_prodotti(const std::optional<QString>& id);
  void _filtra_set();
  void _cerca();
  void _torna();
  void _click(const QVariant& payload);
  void _sel_mode(bool on);
  void _sel_set(const QString& azione);
  void _add_sel();
  void _add_set();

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
  QLabel* titolo_l = nullptr;
  QLabel* sottotitolo = nullptr;
  ui::SearchBox* cerca = nullptr;
  ui::ChipBar* chips = nullptr;
  ui::ChipBar* tipi = nullptr;
  QPushButton* modo = nullptr;
  QPushButton* aggiungi_set = nullptr;
  ui::SelectionBar* barra = nullptr;
  QPushButton* aggiungi_sel = nullptr;
  QTimer* _resize_timer = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void _on_search();
  void _on_change();
  void _dopo_cambio();
  void _mostra_prodotti(const QString& q, const std::optional<QString>& id);
  // The tile's picture from its candidates (cached or awaited) and its click.
  void _bind(ui::Tile* t, const std::vector<std::string>& candidati);
  void _immagine(ui::Tile* t, const std::vector<std::string>& candidati);
  // The cards of the open expansion, kept for the cells still to make.
  struct DatiCarte;
  std::shared_ptr<DatiCarte> carte_set_;
  void _compila_carta(const DatiCarte& d, ui::Tile* t, int i);
  // Shows n tiles in the grid, tile i made by `fai` when its row nears the view; `ordine` is the
  // cards' selection order (all of them, made or not).
  void _mostra_tiles(int n, std::function<ui::Tile*(int)> fai, std::vector<QString> ordine);
  // The block of one series in the expansion list.
  QWidget* _blocco_serie(const QString& titolo, const std::vector<const core::catalogo::Espansione*>& membri,
                         const std::map<std::string, long long>& posseduti,
                         const std::map<std::string, long long>& conteggi, bool sigillati, int colonne);
  // A set tile's and a series heading's height, measured once.
  std::pair<int, int> _altezze_elenco();
  void _img_ready(const QString& key, const QPixmap& p);
  void _paint_sel();
  void _mostra_bottoni(bool on);
  void _refresh_sel();
  void _cambia_chip();
  bool _esegui(QDialog& d);
  std::vector<QString> _ordine() const { return ordine_; }
  std::vector<QString> ordine_;
  std::pair<int, int> altezze_elenco_;
  struct ContiElenco {
    std::map<std::string, long long> posseduti, prodotti;
    std::map<std::string, std::string> nomi_serie;
  };
  std::optional<ContiElenco> conti_elenco_;
  quint64 versione_conti_ = 0;
  // What the stack shows when it is the list or the products, drawn from these inputs; a card grid
  // or search results forget it.
  Rinfresco vista_;
  // A change came while the page was hidden: its redraw waits for the next show.
  bool cambio_atteso_ = false;
  QString chiave_logo_;
  Qt::KeyboardModifiers mods_;
};

}  // namespace desktop::screens
