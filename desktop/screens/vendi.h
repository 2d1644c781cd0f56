#pragma once
// The selling page: the copies marked for sale with their own prices, the totals, the three
// CardTrader tasks and the sale CSV.
#include <QPointer>

#include "core/importers/cardtrader.h"
#include "core/vendita.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"
#include "desktop/screens/vendi_job.h"

class QLabel;
class QPushButton;
class QTableView;

namespace desktop::ui {
class StatCard;
}
namespace desktop::screens::vendi {
class Modello;
struct Tabella;
}  // namespace desktop::screens::vendi

namespace desktop::screens {

class VendiScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "vendi";
  static constexpr const char* titolo = "Vendi";
  static constexpr const char* icona = "vendi";

  explicit VendiScreen(AppContext& ctx, QWidget* parent = nullptr);

  void build() override;
  void refresh() override;

  // The CardTrader API the jobs talk to (the tests point it at their local peer).
  core::importers::cardtrader::OpzioniClient opzioni_client;

  // The rows are being read on a worker.
  bool in_calcolo() const { return lettura_.in_corso(); }
  const LetturaBase& lettura() const { return lettura_; }
  // Reads the rows again whatever its inputs (a text typed that is not a price goes).
  void ridisegna();

  // The running task, if any.
  CTJob* job() const { return job_; }

  QPushButton* esporta = nullptr;
  QPushButton* ordini = nullptr;
  QPushButton* ritira = nullptr;
  QPushButton* pubblica = nullptr;
  QLabel* stato = nullptr;
  ui::StatCard* articoli = nullptr;
  ui::StatCard* tuoi = nullptr;
  ui::StatCard* mercato = nullptr;
  QTableView* tabella = nullptr;
  vendi::Modello* modello = nullptr;

 private:
  void prezzo_scritto_(const QString& possesso_id, const QString& testo);
  std::vector<std::string> selezionati_() const;
  void fai_pubblica_();
  void fai_ritira_();
  void avvia_(const QString& cosa, const std::vector<std::string>& ids);
  void esporta_csv_();
  void aggiorna_bottoni_();
  void mostra_(vendi::Tabella& t);

  QPointer<CTJob> job_;
  bool caricamento_ = true;
  bool token_ = false;
  Lettura<vendi::Tabella> lettura_;
};

}  // namespace desktop::screens
