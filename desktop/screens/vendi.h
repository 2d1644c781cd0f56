#pragma once
// The selling page: the copies marked for sale with their own prices, the totals, the three
// CardTrader tasks and the sale CSV.
#include <QPointer>

#include "core/importers/cardtrader.h"
#include "core/vendita.h"
#include "desktop/screens/base.h"
#include "desktop/screens/rinfresco.h"
#include "desktop/screens/vendi_job.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace desktop::ui {
class StatCard;
}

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

  // Up to this many copy rows on sale the table is read at once; above, on a worker.
  long long soglia_lavoro = 200;
  // The rows are being read on a worker.
  bool in_calcolo() const { return calcolo_.in_corso(); }
  const Calcolo& calcolo() const { return calcolo_; }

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
  QTableWidget* tabella = nullptr;

 private:
  void cella_cambiata(QTableWidgetItem* item);
  std::vector<std::string> selezionati() const;
  void fai_pubblica();
  void fai_ritira();
  void avvia(const QString& cosa, const std::vector<std::string>& ids);
  void esporta_csv();
  void aggiorna_bottoni();
  long long in_vendita_();
  void _mostra(const std::vector<core::vendita::RigaInVendita>& righe);

  QPointer<CTJob> job_;
  bool caricamento_ = true;
  bool token_ = false;
  Calcolo calcolo_;
};

}  // namespace desktop::screens
