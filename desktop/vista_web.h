#pragma once
// The embedded web view, optional at run time. It lives in a plugin beside the executable (the
// only code that links Qt WebEngine), loaded once by absolute path; without it the program
// opens pages in the user's browser. The plugin links nothing of ours: it implements VistaWeb.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace desktop::web {

// A web view on pages from outside: only http and https addresses load; downloads, permission
// requests and new windows are refused; nothing of the program is exposed to the page.
class VistaWeb : public QWidget {
 public:
  using QWidget::QWidget;
  ~VistaWeb() override = default;
  virtual void carica(const QUrl& url) = 0;
  virtual void indietro() = 0;
  virtual void ricarica() = 0;
  virtual QUrl indirizzo() const = 0;
  // Runs a script in the page's main world; `fatto` receives its value (on the interface thread).
  virtual void esegui_script(const QString& script, std::function<void(const QVariant&)> fatto) = 0;
};

struct OpzioniVista {
  QUrl url;
  // A named persistent profile (cookies kept, so a site's login survives) stored in `cartella`,
  // its cache in `cartella`/cache; empty: the default profile, nothing kept.
  QString profilo;
  QString cartella;
};

// The plugin's one entry point, by this C name.
using CreaVista = VistaWeb* (*)(const OpzioniVista& opzioni, QWidget* parent);
inline constexpr const char* SIMBOLO_CREA_VISTA = "brivalto_crea_vista_web";
inline constexpr const char* NOME_PLUGIN = "brivalto_web";

// Whether the plugin loaded (asked once, then cached).
bool disponibile();
// A new web view, none when the plugin is not available.
VistaWeb* crea_vista(const OpzioniVista& opzioni, QWidget* parent = nullptr);
// For tests: true makes the program behave as if the plugin were not installed.
void forza_assente(bool assente);

}  // namespace desktop::web
