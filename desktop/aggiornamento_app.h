#pragma once
// The program's own update: a service that reads this platform's manifest some seconds after
// start and then every 6 hours (the main window's "app_nuova", behind the «Nuova» badge), and the
// modal window that downloads a newer build, checks its digest and hands it to the installer.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/aggiornamento_app_dati.h"
#include "desktop/aggiornamento_app_sistema.h"
#include "desktop/servizi.h"
#include "desktop/ui/lavoro.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

Q_DECLARE_METATYPE(desktop::aggiornamento_app::InfoApp)

namespace desktop::aggiornamento_app {

// The macOS update script (desktop/script/aggiorna-mac.sh, embedded at build time).
extern const std::string_view SCRIPT_MAC;

// "Brivalto-aggiornamento" in the system's temporary folder.
std::filesystem::path cartella_download();
// This process as `installa` sees it.
Sistema sistema();

struct OpzioniAggiornatore {
  std::optional<Piattaforma> piattaforma;  // default: the compiled one
  std::optional<bool> distribuzione;       // default: the build's
  std::string url_base = url_base_predefinito();
  std::string ca_file;
  int primo_ms = 8000;
  int intervallo_ms = INTERVALLO_ORE * 3600 * 1000;
};

class FinestraAggiornaApp;

class AggiornatoreApp : public ServizioAppNuova {
  Q_OBJECT
 public:
  using Opzioni = OpzioniAggiornatore;
  explicit AggiornatoreApp(QWidget* win, Opzioni opzioni = {});
  ~AggiornatoreApp() override;

  bool possibile() const;
  const std::optional<InfoApp>& info() const override { return info_; }
  // The manifest of a newer version, or an invalid variant.
  QVariant info_variante() const;
  bool controllo_in_corso() const { return in_corso_; }
  Sorgente sorgente() const;
  QTimer* timer() const { return timer_; }

  QWidget* win;

 public slots:
  void avvia() override;
  void controlla(bool manuale = false) override;
  // The update window when there is a newer version, else nullptr.
  desktop::aggiornamento_app::FinestraAggiornaApp* aggiorna_ora() override;

 private:
  void esito(const std::optional<InfoApp>& info, const QString& errore);

  Opzioni opzioni_;
  std::optional<InfoApp> info_;
  QTimer* timer_ = nullptr;
  QPointer<ui::Lavoro> th_;
  bool in_corso_ = false;
  bool manuale_ = false;
};

class FinestraAggiornaApp : public QDialog {
  Q_OBJECT

 public:
  FinestraAggiornaApp(QWidget* parent, const InfoApp& info, Sorgente sorgente = {},
                      std::filesystem::path cartella = cartella_download());
  ~FinestraAggiornaApp() override;

  // Start and «Riprova»: a new download worker.
  void avvia_download();
  bool download_in_corso() const { return in_corso_; }
  ui::Lavoro* lavoro() const { return dl_.data(); }
  void reject() override;

  // What a finished download is handed to, and how the program quits; tests replace both.
  std::function<std::string(const std::filesystem::path&)> installatore;
  std::function<void()> esci;

  QLabel* titolo = nullptr;
  QLabel* stato = nullptr;
  QLabel* note = nullptr;
  QProgressBar* bar = nullptr;
  QPushButton* b_riprova = nullptr;
  QPushButton* b_annulla = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void progresso(qint64 fatti, qint64 totale);
  // `di_rete`: the connection may be the cause, and trying again may help.
  void fallito(const QString& errore, bool di_rete);
  void pronto(const QString& file);
  bool ferma_download();

  InfoApp info_;
  Sorgente sorgente_;
  std::filesystem::path cartella_;
  QPointer<ui::Lavoro> dl_;
  bool in_corso_ = false;
  bool installa_ = false;
  bool avviata_ = false;
};

}  // namespace desktop::aggiornamento_app
