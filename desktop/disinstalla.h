#pragma once
// The Windows uninstaller: `--disinstalla` runs it in place of the program. With `--silenzioso`
// it removes without a window and keeps the user's data; otherwise a small window asks whether
// the collection goes too. Other systems have nothing of this kind to remove.
#include <QString>
#include <QWidget>
#include <functional>

#include "desktop/disinstalla_sistema.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace desktop::disinstallazione {

inline const QString MSG_ALTROVE =
    QStringLiteral("La disinstallazione serve solo su Windows: qui non c'è nulla da togliere.");

// The uninstaller's entry; gives the process exit code.
int main(int argc, char** argv);

// The removal as the window runs it; it may throw.
using Esecutore = std::function<Esito(bool anche_dati)>;

// The layers of this system with the credential entries of the shell and the sync.
Sistema sistema();

class FinestraDisinstalla : public QWidget {
  Q_OBJECT

 public:
  explicit FinestraDisinstalla(Esecutore esegui, QWidget* parent = nullptr);

  void disinstalla();
  bool finito() const { return finito_; }

  QLabel* titolo = nullptr;
  QLabel* testo = nullptr;
  QLabel* avviso = nullptr;
  QCheckBox* dati = nullptr;
  QPushButton* b_disinstalla = nullptr;
  QPushButton* b_annulla = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  Esecutore esegui_;
  QPoint presa_;
  bool finito_ = false;
};

}  // namespace desktop::disinstallazione
