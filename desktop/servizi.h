#pragma once
// The background services as the pages see them: one small interface per service, which the
// real service and the tests' stand-ins implement, and the registrar through which a service's
// module offers itself to the start-up. The context holds the running ones by type.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/sincronia_chiave.h"
#include "desktop/aggiornamento_app_dati.h"

class QWidget;

namespace desktop {

class AppContext;
namespace aggiornamento_app {
class FinestraAggiornaApp;
}
namespace news {
// One article of the news feed.
struct Articolo {
  QString link;
  QString titolo;
  QString immagine;
  QString fonte;
  QString data;
  QString riassunto;
};
}  // namespace news

// What the start-up asks of every service, once the window is up: to start its own timers.
class Servizio : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void avvia() {}
};

// The program's own update checker ("app_nuova").
class ServizioAppNuova : public Servizio {
  Q_OBJECT
 public:
  using Servizio::Servizio;
  // The manifest of a newer version, when one is known.
  virtual const std::optional<aggiornamento_app::InfoApp>& info() const = 0;
  virtual void controlla(bool manuale = false) = 0;
  // The update window when there is a newer version, else nullptr.
  virtual aggiornamento_app::FinestraAggiornaApp* aggiorna_ora() = 0;
 signals:
  void cambiato();
};

// The catalogue updater ("aggiornatore").
class ServizioCatalogo : public Servizio {
  Q_OBJECT
 public:
  using Servizio::Servizio;
  virtual void controlla(bool manuale = false) = 0;
  // True while the update window is on screen: the sync waits for it to go.
  virtual bool finestra_visibile() const = 0;
 signals:
  // A downloaded catalogue has been applied.
  void aggiornato();
};

// The news checker ("news").
class ServizioNotizie : public Servizio {
  Q_OBJECT
 public:
  using Servizio::Servizio;
  // The articles not yet seen: the News page's badge.
  virtual int nuove() const = 0;
  // The articles of the last check that answered, newest first.
  virtual const QList<news::Articolo>& articoli() const = 0;
  // The last check's failure, empty when it answered; none before the first check.
  virtual std::optional<QString> ultimo_errore() const = 0;
  // A check now; `forza` also when one ran a moment ago.
  virtual void controlla(bool forza = false) = 0;
  // The articles shown count as seen: the badge goes.
  virtual void segna_viste() = 0;
 signals:
  void cambiato();
};

// The sync driver ("sincronia").
class ServizioSincronia : public Servizio {
  Q_OBJECT
 public:
  using Servizio::Servizio;
  virtual QString descrizione() = 0;
  virtual std::optional<core::sincronia::Chiave> chiave() = 0;
  bool collegato() { return chiave().has_value(); }
  virtual bool occupato() const = 0;
  virtual void collega(const core::sincronia::Chiave& chiave) = 0;
  virtual void sincronizza(bool leggero = false) = 0;
  virtual void scollega(bool anche_server) = 0;
 signals:
  void stato_cambiato();
};

// A service's module registers a factory; the start-up creates the registered ones in SERVIZI
// order, each a child of the main window.
inline const QStringList SERVIZI = {QStringLiteral("aggiornatore"), QStringLiteral("app_nuova"), QStringLiteral("news"),
                                    QStringLiteral("sincronia")};
using FabbricaServizio = std::function<Servizio*(AppContext&, QWidget& finestra)>;
QMap<QString, FabbricaServizio>& FABBRICHE_SERVIZI();
struct RegistraServizio {
  RegistraServizio(const QString& nome, FabbricaServizio f);
};

}  // namespace desktop
