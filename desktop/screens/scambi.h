#pragma once
// The trades page: the list of trades, the selected one with what is given and received, its
// three figures, the head fields, hand values and the conclusion.
#include <optional>
#include <string>
#include <vector>

#include "desktop/lettura.h"
#include "desktop/screens/base.h"

class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace desktop::ui {
class StatCard;
}

namespace desktop::screens {

class ScambiScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "scambi";
  static constexpr const char* titolo = "Scambi";
  static constexpr const char* icona = "refresh";

  explicit ScambiScreen(AppContext& ctx, QWidget* parent = nullptr);

  void build() override;
  void refresh() override;

  const std::optional<std::string>& corrente() const { return cur_; }

  QPushButton* nuovo = nullptr;
  QPushButton* elimina = nullptr;
  QListWidget* elenco = nullptr;
  ui::StatCard* fig_do = nullptr;
  ui::StatCard* fig_ricevo = nullptr;
  ui::StatCard* fig_verdetto = nullptr;
  QLineEdit* controparte = nullptr;
  QDoubleSpinBox* conguaglio = nullptr;
  QTableWidget* tab_do = nullptr;
  QTableWidget* tab_ricevo = nullptr;
  QPushButton* carta_do = nullptr;
  QPushButton* carta_ricevo = nullptr;
  QPushButton* cestino_do = nullptr;
  QPushButton* cestino_ricevo = nullptr;
  QPushButton* concludi = nullptr;

  // The list of trades, read again when the store moved on or after the page's own writes.
  const LetturaBase& lettura() const { return lettura_; }

 private:
  struct Voce;
  void mostra_elenco_(const std::vector<Voce>& voci);
  // The selected trade, read at once.
  void mostra_();
  void scritto_();
  void colora_icone_();
  void selezione_();
  void valore_cambiato_(QTableWidgetItem* item);
  void salva_testata_();
  bool nuovo_scambio_();
  void aggiungi_carta_(const QString& lato);
  void rimuovi_righe_(QTableWidget* t);
  void elimina_scambio_();
  void concludi_scambio_();

  std::optional<std::string> cur_;
  bool caricamento_ = true;
  Lettura<std::vector<Voce>> lettura_{ctx, this, QStringLiteral("Scambi")};
};

}  // namespace desktop::screens
