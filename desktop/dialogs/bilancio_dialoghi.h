#pragma once
// The accounts page's dialogs: a purchase order (new, edit, delete), the lines of an order, the
// starting point of the accounts, a manual movement, and the explanation of the trend figure.
// Each writes only through the core, inside a slot guard: a failure shows a warning titled by
// the action and leaves the dialog open with what the user entered.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dialogs/bilancio_articoli_stato.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class CampiValidi;
}

namespace desktop::dialogs {

// The bottom row of an accounts dialog: the extra widget, a stretch, "Annulla" (rejects) and the
// main button running `ok`, which is returned.
QPushButton* _foot(QDialog* dialog, QBoxLayout* layout, const QString& testo_ok, std::function<void()> ok,
                   QWidget* extra = nullptr);
// 0 to `massimo`, two decimals.
QDoubleSpinBox* _spin(double massimo = 9999999, const QString& prefisso = QStringLiteral("€ "));
// Today's local date, with a calendar.
QDateEdit* _date();
// A figure in large bold type.
QLabel* _big(const QString& testo, const QString& nome, int size = 18);

class AcquistoDialog : public QDialog {
  Q_OBJECT
 public:
  AcquistoDialog(AppContext& ctx, QWidget* parent = nullptr, std::optional<std::string> aid = std::nullopt);

  // The order edited; the new order's once saved; none after a deletion.
  std::optional<std::string> aid;

  QDateEdit* data = nullptr;
  QLineEdit* venditore = nullptr;
  QComboBox* canale = nullptr;
  QDoubleSpinBox* spedizione = nullptr;
  QLineEdit* tracking = nullptr;
  QComboBox* corriere = nullptr;
  QComboBox* stato = nullptr;
  QLineEdit* note = nullptr;
  QLabel* suggerimento = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* btn_elimina = nullptr;

  void salva();
  void elimina();

 private:
  void riconosci(const QString& testo);
  AppContext& ctx_;
  bool modifica_;
};

class ArticoliDialog : public QDialog {
  Q_OBJECT
 public:
  ArticoliDialog(AppContext& ctx, const std::string& aid, QWidget* parent = nullptr);

  articoli::StatoArticoli stato;

  QLineEdit* cerca = nullptr;
  QListWidget* risultati = nullptr;
  QLabel* scelta = nullptr;
  QSpinBox* quantita = nullptr;
  QDoubleSpinBox* prezzo = nullptr;
  QComboBox* condizione = nullptr;
  QComboBox* variante = nullptr;
  QComboBox* lingua = nullptr;
  QCheckBox* stima = nullptr;
  QPushButton* btn_aggiungi = nullptr;
  QListWidget* righe = nullptr;
  QPushButton* btn_prezzo = nullptr;
  QPushButton* btn_togli = nullptr;
  QLabel* totale = nullptr;
  QComboBox* destinazione = nullptr;
  QPushButton* ok = nullptr;

  void cerca_testo(const QString& testo);
  void scegli(int riga);
  void aggiungi();
  void togli();
  void cambia_prezzo();
  void salva();

 private:
  void invio();
  void ridisegna();
  std::optional<articoli::Riga> selezionata() const;
  AppContext& ctx_;
  std::vector<articoli::Risultato> trovati_;
  std::vector<articoli::Riga> mostrate_;
  ui::CampiValidi* campi_riga_ = nullptr;
};

class PartenzaDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PartenzaDialog(AppContext& ctx, QWidget* parent = nullptr);

  QDoubleSpinBox* budget = nullptr;
  QDoubleSpinBox* valore = nullptr;
  QDateEdit* data = nullptr;
  QCheckBox* misura = nullptr;
  QPushButton* ok = nullptr;

  void salva();

 private:
  AppContext& ctx_;
};

class MovimentoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MovimentoDialog(AppContext& ctx, QWidget* parent = nullptr);

  QComboBox* tipo = nullptr;
  QDoubleSpinBox* importo = nullptr;
  QDateEdit* data = nullptr;
  QLineEdit* descrizione = nullptr;
  QLineEdit* controparte = nullptr;
  QPushButton* ok = nullptr;

  void salva();

 private:
  AppContext& ctx_;
};

class PercheDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PercheDialog(AppContext& ctx, QWidget* parent = nullptr);

  QLabel* titolo = nullptr;
  std::vector<QLabel*> cifre;  // paid, worth today, difference, other cash items
  QTableWidget* tabella = nullptr;
  QLabel* in_piu = nullptr;  // none without a starting value
};

}  // namespace desktop::dialogs
