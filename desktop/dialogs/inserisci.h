#pragma once
// The panel through which copies enter the collection: one card or sealed product, a list of
// cards, or a whole expansion or a range of its numbers, with their details, graded value,
// origin and price, and the opening of the sealed product they come from.
#include <QDialog>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dialogs/inserisci_salva.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class ChipBar;
}  // namespace desktop::ui

namespace desktop::dialogs {

class GradataBox;

struct OpzioniInserisci {
  QString modalita = QStringLiteral("singolo");  // singolo, selezione, set
  QString oggetto_tipo = QStringLiteral("carta");
  std::optional<QString> oggetto_id;
  std::vector<QString> carte_ids;
  std::optional<QString> espansione_id;
};

class InserisciDialog : public QDialog {
  Q_OBJECT
 public:
  InserisciDialog(AppContext& ctx, const OpzioniInserisci& o = {}, QWidget* parent = nullptr);

  // The cards (or the object) the save would add now.
  std::vector<std::string> ids() const;
  // What the save would write, from the fields as they are.
  Inserimento inserimento() const;
  QString riepilogo_testo() const;
  void salva();

  QComboBox* collezione;
  QSpinBox* quantita;
  QComboBox* lingua;
  QComboBox* condizione = nullptr;
  QComboBox* variante = nullptr;
  GradataBox* gradata = nullptr;
  ui::ChipBar* origine;
  QDoubleSpinBox* prezzo;
  QLineEdit* dove;
  QCheckBox* stima;
  QDateEdit* data;
  QComboBox* apertura;   // a ui::ComboConConteggio
  QComboBox* sigillato;  // a ui::ComboConConteggio
  QSpinBox* da_aprire;
  QLineEdit* note;
  ui::ChipBar* quali = nullptr;
  QSpinBox* dal = nullptr;
  QSpinBox* al = nullptr;
  QLabel* conteggio = nullptr;
  QLabel* suggerimento;
  QLabel* riepilogo;

  void setVisible(bool visibile) override;

 private:
  void aggiorna_rng();
  void carica_sigillati();
  void origine_cambiata(const QString& key);
  void sbust_cambiato();
  void aggiorna_riepilogo();
  void adatta_altezza();
  QString etichetta_prezzo() const;

  AppContext& ctx_;
  core::Db& db_;
  QString modalita_;
  QString tipo_;
  QString oid_;
  std::vector<QString> carte_;
  QString espansione_;
  std::map<std::string, long long> chiusi_;  // product copy -> closed quantity
  QLabel* l_prezzo_;
  QLabel* l_dove_;
  QLabel* l_apertura_;
  QLabel* l_sigillato_;
  QLabel* l_da_aprire_;
};

}  // namespace desktop::dialogs
