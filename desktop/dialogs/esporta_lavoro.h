#pragma once
// A workbook written on a worker with a connection of its own, so the window stays free: where
// it has got to (the sheet and its rows written of its rows) in a bar, and a stop that leaves no
// file at the path. The collection export's own small window, which holds that bar.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>

#include "core/db.h"
#include "core/progresso.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class Lavoro;
}

namespace desktop::dialogs {

// The bar and the line above it.
class Avanzamento : public QWidget {
  Q_OBJECT
 public:
  explicit Avanzamento(QWidget* parent = nullptr);
  // A report of the writer (core::esporta_excel's progress); a total of 0 keeps the bar moving.
  void mostra(const QString& foglio, qint64 fatte, qint64 totale);
  QLabel* testo;
  QProgressBar* barra;
};

// "Scrivo il foglio «Collezione»: 1.234 di 19.294 righe", "Salvo il file…".
QString testo_avanzamento(const QString& foglio, qint64 fatte, qint64 totale);

// The writing of a workbook, on a worker: `scrivi` gets the worker's connection and the progress
// callback to hand the writer, and gives the result to report. The job reports `riuscito` with
// that result, or with {"permesso": true} when the file is held open; `fallito` otherwise (also
// after a stop). Connect, then lancia().
using Scrittura = std::function<QVariant(core::Db&, const core::Progresso&)>;
ui::Lavoro* lavoro_excel(AppContext& ctx, Scrittura scrivi);
// The warning of a failed write, over `parent` ("Esportazione" / …).
void avvisa_errore(QWidget* parent, const QVariant& esito, const QString& errore = {});

// The question "Esportazione" with the text and "Vuoi aprire il file?"; Yes opens the file.
void offri_apertura(QWidget* parent, const QString& percorso, const QString& testo);

// For tests: called on the worker after every report of the writer, before a stop is looked for
// (a test holds the writer there). An empty function removes it.
void imposta_freno(std::function<void(const std::string& foglio)> freno);

// The collection export's window: the bar and «Annulla», free of the main window.
class EsportaCollezioneDialog : public QDialog {
  Q_OBJECT
 public:
  EsportaCollezioneDialog(AppContext& ctx, const QString& percorso, const std::optional<QString>& collezione_id,
                          QWidget* parent);
  ~EsportaCollezioneDialog() override;
  bool in_corso() const { return !job_.isNull(); }
  // While it writes: stops the writing (the window goes once the worker has ended).
  void reject() override;
  Avanzamento* avanzamento;
  QPushButton* annulla;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void ferma();
  QPointer<ui::Lavoro> job_;
  QPointer<QWidget> sopra_;
  bool fermato_ = false;
};

}  // namespace desktop::dialogs
