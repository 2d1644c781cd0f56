#pragma once
// The screen tour: one program that opens the real main window on a copy of the fixture store
// and runs the named steps, each saving the windows it fills as NAME-NN-what.png.
// A step lives in a file of its own here (passi_<name>.cpp) and registers with
//   static const tour::Passo passo{"andamento", [](tour::Giro& g) { ... }};
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QWidget;

namespace desktop {
class AppContext;
class MainWindow;
}  // namespace desktop

namespace tour {

class Giro {
 public:
  Giro(desktop::AppContext& ctx, desktop::MainWindow& finestra, QString nome, QString uscita);

  desktop::AppContext& ctx;
  desktop::MainWindow& finestra;

  // Saves a picture of `w` (the main window when null) as NAME-NN-cosa.png, after letting the
  // event loop settle; gives the file's path.
  QString foto(const QString& cosa, QWidget* w = nullptr);
  // Shows a page by key, as the navigation does, and lets it paint.
  void pagina(const QString& key);
  // Switches the context's theme (light, dark).
  void tema(const QString& nome);
  // Runs the event loop for `ms` milliseconds.
  void attendi(int ms = 150);

  const QString& nome() const { return nome_; }
  const QString& uscita() const { return uscita_; }

 private:
  QString nome_;
  QString uscita_;
  int n_ = 0;
};

using Funzione = std::function<void(Giro&)>;
std::map<QString, Funzione>& PASSI();

struct Passo {
  Passo(const char* nome, Funzione f);
};

}  // namespace tour
