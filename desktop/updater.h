#pragma once
// The catalogue updater: reads the published manifest on a worker at start and then periodically,
// and when a newer catalogue exists blocks the program behind a modal window while a second worker
// downloads and verifies the package; the swap itself runs on the interface thread. The main
// window holds it as its service "aggiornatore".
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/distribuzione.h"
#include "desktop/servizi.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace desktop {

class AppContext;
namespace ui {
class Lavoro;
}

// Minutes to the next check after a successful check, and after a failed check or download.
inline constexpr int INTERVALLO_ONLINE_MIN = 180;
inline constexpr int INTERVALLO_OFFLINE_MIN = 3;

// The updater's clock; tests shorten it.
struct IntervalliAggiornatore {
  int avvio_ms = 400;
  int online_ms = INTERVALLO_ONLINE_MIN * 60 * 1000;
  int offline_ms = INTERVALLO_OFFLINE_MIN * 60 * 1000;
};

// The modal window of an update, and of a first start without a catalogue. It has no close
// button; Escape only works while "Continua senza aggiornare" is offered.
class FinestraAggiornamento : public QDialog {
  Q_OBJECT

 public:
  FinestraAggiornamento(QWidget* parent, const QString& titolo);

  // With a total above 100,000 bytes the label also shows both amounts in MB.
  void avanzamento(const QString& fase, qint64 fatto, qint64 tot);
  void errore(const QString& msg, bool puo_continuare);

  void reject() override;

  QLabel* lbl_titolo = nullptr;
  QLabel* lbl = nullptr;
  QProgressBar* bar = nullptr;
  QPushButton* b_riprova = nullptr;
  QPushButton* b_chiudi = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
};

// "3.2 MB" for 3.2 mebibytes, with a decimal point whatever the locale.
QString testo_mb(qint64 byte);

class Aggiornatore : public ServizioCatalogo {
  Q_OBJECT
  Q_PROPERTY(bool attivo READ attivo)
  Q_PROPERTY(QString url READ url)

 public:
  using Intervalli = IntervalliAggiornatore;

  Aggiornatore(AppContext& ctx, QWidget* parent_window, Intervalli intervalli = {});
  ~Aggiornatore() override;

  QWidget* dlg() const;
  bool finestra_visibile() const override;
  FinestraAggiornamento* finestra() const { return dlg_; }
  // aggiornamento_auto: on unless it reads "false" in any letter case.
  bool attivo() const;
  // manifest_url, or the default when missing or empty.
  QString url() const;
  bool catalogo_vuoto() const;

  // True while a check worker runs.
  bool controllo_in_corso() const { return controllo_in_corso_; }
  QTimer* timer() const { return timer_; }

  AppContext& ctx;
  QWidget* win;

 public slots:
  void avvia() override;
  // Nothing while a check runs or the update window is visible.
  void controlla(bool manuale = false) override;

 private:
  void esito(const std::optional<core::distribuzione::Aggiornamento>& agg, const QString& errore, bool app_vecchia);
  void scarica(const core::distribuzione::Aggiornamento& agg);
  void download_fallito(const core::distribuzione::Aggiornamento& agg, const QString& msg);
  void applica(const QString& percorso);
  // The window's "Riprova" downloads and applies the remembered update again.
  void offri_riprova(const core::distribuzione::Aggiornamento& agg);
  FinestraAggiornamento* apri_finestra(const QString& titolo);
  void riprova_primo_avvio();
  void dimentica_finestra();

  Intervalli intervalli_;
  QTimer* timer_ = nullptr;
  QPointer<FinestraAggiornamento> dlg_;
  QPointer<ui::Lavoro> th_;
  QPointer<ui::Lavoro> dl_;
  bool controllo_in_corso_ = false;
  bool download_in_corso_ = false;
  bool manuale_ = false;
  std::optional<core::distribuzione::Aggiornamento> in_corso_;
};

}  // namespace desktop
