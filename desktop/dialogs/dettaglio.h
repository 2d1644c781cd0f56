#pragma once
// The one detail view of a card or sealed product: picture, prices, graded offers, owned count,
// the price chart with the downloaded history merged in, links and the actions; and the eBay
// sold-listings search dialog it opens.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "core/storico.h"
#include "desktop/ui/componenti.h"

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class CardArt;
class PriceChart;
}  // namespace desktop::ui

namespace desktop::dialogs {

// "+€ 0,50 (+25 %) dal 01/02/2025, 2 rilevazioni"; the bool is true for a rise (or no change).
std::pair<QString, bool> testo_variazione(const core::storico::Serie& serie);

class DettaglioDialog : public QDialog {
  Q_OBJECT
 public:
  DettaglioDialog(AppContext& ctx, const QString& oggetto_tipo, const QString& oggetto_id, QWidget* parent = nullptr);
  ~DettaglioDialog() override;

  // Where the history is read from (tests point it at a local server and a temporary cache).
  static inline std::optional<core::storico::OpzioniLettura> opzioni_storico;
  // Modal runner of the dialogs this one opens, replaced by tests (true when accepted).
  static inline std::function<bool(QDialog&)> esegui;

  ui::CardArt* immagine = nullptr;
  ui::PriceChart* grafico = nullptr;
  QHBoxLayout* testa_grafico = nullptr;
  QLabel* variazione = nullptr;
  ui::ElidedLabel* nome = nullptr;
  ui::ElidedLabel* riga_espansione = nullptr;
  QLabel* gradate = nullptr;
  QLabel* possesso = nullptr;
  std::vector<QLabel*> prezzi;

 signals:
  void storico_arrivato();

 private:
  void build_();
  void compra_();
  void ebay_();
  void abbina_();
  void on_img_(const QString& key, const QPixmap& p);
  void disconnect_();
  void carica_storico_(const core::storico::Serie& locali);
  void wishlist_();
  void aggiungi_();
  bool esegui_(QDialog& d);
  void metti_variazione_(const core::storico::Serie& s);

  AppContext& ctx_;
  QString tipo_, id_;
  QString chiave_;
  QMetaObject::Connection conn_img_;
};

class EbayDialog : public QDialog {
  Q_OBJECT
 public:
  EbayDialog(AppContext& ctx, const QString& tipo, const QString& oid, QWidget* parent = nullptr);
  QString url;
  QComboBox* lingua;
  QComboBox* condizione;
  QComboBox* gradata;
  void conferma();

 private:
  AppContext& ctx_;
  QString tipo_, oid_;
};

}  // namespace desktop::dialogs
