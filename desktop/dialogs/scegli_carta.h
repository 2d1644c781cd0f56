#pragma once
// The trade picker: a copy of the collection for the give side, a catalogue card for the
// receive side, with quantity, condition, variant, graded text and an optional value.
#include <QDialog>
#include <optional>
#include <vector>

#include "desktop/dialogs/scegli_carta_scelta.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class CampiValidi;
}

namespace desktop::dialogs {

class ScegliCartaDialog : public QDialog {
  Q_OBJECT

 public:
  // `lato`: "do" (give) or "ricevo" (receive).
  ScegliCartaDialog(AppContext& ctx, const QString& lato, QWidget* parent = nullptr);

  std::optional<Scelta> scelta;

  QLineEdit* cerca = nullptr;
  QListWidget* risultati = nullptr;
  QSpinBox* quantita = nullptr;
  QComboBox* condizione = nullptr;
  QComboBox* variante = nullptr;
  QLineEdit* graded = nullptr;
  QDoubleSpinBox* valore = nullptr;
  QPushButton* aggiungi = nullptr;
  QPushButton* annulla = nullptr;

 private:
  void esegui_ricerca(const QString& testo);
  void conferma();

  AppContext& ctx_;
  bool do_;
  std::vector<VoceScelta> voci_;
  ui::CampiValidi* validi_ = nullptr;
};

}  // namespace desktop::dialogs
