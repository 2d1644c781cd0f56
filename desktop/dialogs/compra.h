#pragma once
// Buying on CardTrader with the user's own token: the offers of an object's blueprint, put into
// the account's cart (optionally through CardTrader Zero), and the cart, confirmed and paid, whose
// orders are then booked into the accounts and the collection. Every call runs in a worker job,
// one at a time per dialog.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "desktop/dialogs/compra_dati.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class CampiValidi;
class Lavoro;
}  // namespace desktop::ui

namespace desktop::dialogs {

// `client`: how the jobs reach CardTrader (tests point it at a local peer).
class OfferteDialog : public QDialog {
  Q_OBJECT
 public:
  OfferteDialog(AppContext& ctx, const QString& tipo, const QString& oid, QWidget* parent = nullptr,
                compra::OpzioniClient client = {});

  std::optional<long long> blueprint() const { return blueprint_; }
  const std::vector<compra::Offerta>& offerte() const { return offerte_; }
  bool occupato() const { return !lavoro_.isNull(); }

  QLabel* stato = nullptr;
  QTableWidget* tabella = nullptr;
  QSpinBox* quantita = nullptr;
  QCheckBox* zero = nullptr;
  QPushButton* vedi_carrello = nullptr;
  QPushButton* chiudi = nullptr;
  QPushButton* metti = nullptr;

 public slots:
  void carica();
  void metti_nel_carrello();
  void apri_carrello();

 protected:
  void done(int r) override;

 private:
  void mostra(const std::vector<compra::Offerta>& lista);
  void selezione_cambiata();
  void lancia(ui::Lavoro* job);

  AppContext& ctx_;
  QString tipo_, oid_;
  std::optional<long long> blueprint_;
  std::vector<compra::Offerta> offerte_;
  compra::OpzioniClient client_;
  QPointer<ui::Lavoro> lavoro_;
  bool chiuso_ = false;  // a report arriving after the dialog closed changes nothing
  ui::CampiValidi* metti_valido_ = nullptr;
};

class CarrelloDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CarrelloDialog(AppContext& ctx, QWidget* parent = nullptr, compra::OpzioniClient client = {});

  const compra::Carrello& carrello() const { return carrello_; }
  bool occupato() const { return !lavoro_.isNull(); }

  QLabel* stato = nullptr;
  QTableWidget* tabella = nullptr;
  QLabel* riepilogo = nullptr;
  QPushButton* togli = nullptr;
  QPushButton* chiudi = nullptr;
  QPushButton* paga = nullptr;

 public slots:
  void carica();
  void togli_selezionato();
  void conferma_e_paga();

 protected:
  void done(int r) override;

 private:
  void mostra(const compra::json& dati);
  void fallito(const QString& errore);
  void acquisto_riuscito(const compra::EsitoAcquisto& esito);
  void lancia(ui::Lavoro* job);

  AppContext& ctx_;
  compra::json dati_ = compra::json::object();
  compra::Carrello carrello_;
  compra::OpzioniClient client_;
  QPointer<ui::Lavoro> lavoro_;
  bool chiuso_ = false;
  QString nota_;  // shown instead of the cart's count by the next reload
};

}  // namespace desktop::dialogs
