#pragma once
// Linking one card or sealed product by hand: its Cardmarket page pasted in, or its CardTrader
// blueprint picked from the staged ones, or either link removed. Every change is a `manuale` link
// that automatic matching and catalogue updates keep, and is announced as a change of the store.
#include <QDialog>
#include <QString>

#include "desktop/ui/componenti.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace desktop {
class AppContext;
}

namespace desktop::dialogs {

class AbbinaDialog : public QDialog {
  Q_OBJECT
 public:
  AbbinaDialog(AppContext& ctx, const QString& tipo, const QString& oid, QWidget* parent = nullptr);

  ui::ElidedLabel* sopra = nullptr;
  ui::ElidedLabel* nome = nullptr;
  QLabel* stato = nullptr;
  QLineEdit* cardmarket = nullptr;
  QPushButton* salva = nullptr;
  QPushButton* rimuovi_cardmarket = nullptr;
  QLineEdit* ricerca = nullptr;
  QPushButton* cerca_btn = nullptr;
  QListWidget* risultati = nullptr;
  QPushButton* usa = nullptr;
  QPushButton* rimuovi_cardtrader = nullptr;
  QPushButton* chiudi = nullptr;

 public slots:
  void aggiorna_stato();
  void cerca();
  void salva_cardmarket();
  void usa_blueprint();
  void rimuovi(const QString& fonte);

 private:
  AppContext& ctx_;
  std::string tipo_, oid_;
};

}  // namespace desktop::dialogs
