#pragma once
// The two Excel exports as the user meets them: the collection (a save dialog, the write, the
// offer to open the file) and the accounts dialog, where sheets, kinds of movement and period are
// chosen over a live preview. The workbooks themselves are written by the core.
#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/esporta_excel.h"
#include "desktop/lettura.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class ChipBar;
class Lavoro;
}  // namespace desktop::ui

namespace desktop::dialogs {

// True when the workbook writer can be used (checked once per run); otherwise warns
// "Excel" / "Componente per Excel mancante nell'installazione: …" and gives false.
bool pronto(QWidget* parent);

// For tests: replaces the check that the writer is usable (an exception is its failure) and
// forgets an earlier success. Gives the check installed before; an empty function restores it.
using ControlloModulo = std::function<void()>;
ControlloModulo imposta_controllo_modulo(ControlloModulo c);

class Avanzamento;

// The collection export of the collection page, for that collection or all (none): after the save
// dialog the workbook is written on a worker, in a window of its own with a bar and «Annulla».
void esporta_collezione(QWidget* parent, AppContext& ctx, const std::optional<QString>& collezione_id);

// "Brivalto - collezione 2025-03-15.xlsx" in the user's home folder (tipo "collezione", "bilancio").
QString file_predefinito(const QString& tipo, QDate oggi = QDate::currentDate());

// Start and end ("yyyy-MM-dd") of a period chip: tutto, anno, 30 (days), custom (dal, al).
std::pair<std::optional<QString>, std::optional<QString>> periodo(const QString& chiave, QDate oggi, QDate dal,
                                                                  QDate al);

class EsportaBilancioDialog : public QDialog {
  Q_OBJECT

 public:
  inline static const QString CUSTOM = QStringLiteral("custom");

  explicit EsportaBilancioDialog(AppContext& ctx, QWidget* parent = nullptr, QDate oggi = QDate::currentDate());
  ~EsportaBilancioDialog() override;
  // While the workbook is written: stops the writing and stays open.
  void reject() override;
  bool in_corso() const { return !job_.isNull(); }

  core::esporta_excel::Selezione selezione() const;
  void ricalcola();

  std::vector<std::pair<std::string, QCheckBox*>> fogli;  // key, box, in SEZIONI order
  std::vector<std::pair<std::string, QCheckBox*>> voci;   // key, box, in TIPI_MOV order
  ui::ChipBar* chips = nullptr;
  QWidget* riga_date = nullptr;
  QDateEdit* dal = nullptr;
  QDateEdit* al = nullptr;
  QLabel* saldo = nullptr;
  QLabel* dettagli = nullptr;
  QLabel* per_tipo = nullptr;
  QLabel* totali = nullptr;
  QPushButton* ricalcola_btn = nullptr;
  QPushButton* annulla = nullptr;
  QPushButton* esporta = nullptr;
  // Shown while the workbook is written on its worker.
  Avanzamento* avanzamento = nullptr;
  // Above this many held copy rows the preview is computed on a worker (it values the whole
  // collection), and the dialog keeps answering meanwhile.
  long long soglia_lavoro = 2000;
  bool anteprima_in_corso() const { return anteprima_.in_corso(); }

 private:
  void mostra_anteprima_(const core::esporta_excel::Selezione& s, const core::esporta_excel::Anteprima& an);
  void esporta_excel();
  void fine_lavoro();
  AppContext& ctx_;
  QPointer<ui::Lavoro> job_;
  bool fermato_ = false;
  QDate oggi_;
  Lettura<core::esporta_excel::Anteprima> anteprima_;
};

}  // namespace desktop::dialogs
