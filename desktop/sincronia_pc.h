#pragma once
// The desktop's sync driver: syncs a few seconds after start, checks the drawer every minute,
// syncs half a minute after the last local change, links and unlinks this computer, and keeps
// the status line of the settings page. Every run is a worker thread with its own connection.
#include <QDateTime>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <optional>

#include "core/sincronia_chiave.h"
#include "desktop/servizi.h"

class QWidget;

namespace desktop {

class AppContext;
namespace ui {
class Lavoro;
}

inline constexpr int INTERVALLO_CONTROLLO_S = 60;
inline constexpr int RITARDO_DOPO_MODIFICA_S = 30;
inline constexpr int RITARDO_AVVIO_S = 8;

// The link code's entry in the credential store; earlier versions kept it in clear under the
// settings key of the same name.
inline constexpr const char* CHIAVE_SYNC_CODICE = "sync_codice";
// Settings key of the drawer endpoint; empty means the default one.
inline constexpr const char* CHIAVE_SYNC_URL = "sync_url";

inline constexpr const char* TESTO_NON_COLLEGATO = "Non collegato.";
inline constexpr const char* TESTO_IN_CORSO = "Sincronizzazione in corso…";
inline constexpr const char* TESTO_COLLEGATO = "Collegato.";
inline constexpr const char* TESTO_ULTIMA = "Collegato · ultima sincronizzazione alle ";
inline constexpr const char* TESTO_ERRORE_RETE = "Nessuna connessione a internet: riprovo da solo più tardi.";
inline constexpr const char* TESTO_ERRORE_SCOLLEGATO =
    "Il collegamento è stato annullato da un altro dispositivo. Scollega e ricollega il telefono.";
inline constexpr const char* TESTO_ERRORE_ALTRO = "Non è andata a buon fine: riprovo da solo tra qualche minuto.";

// Error codes of a finished worker.
inline constexpr const char* ERRORE_RETE = "rete";
inline constexpr const char* ERRORE_SCOLLEGATO = "scollegato";
inline constexpr const char* ERRORE_ALTRO = "altro";

// The driver's clock; the tests shorten it.
struct Intervalli {
  int controllo_ms = INTERVALLO_CONTROLLO_S * 1000;
  int dopo_modifica_ms = RITARDO_DOPO_MODIFICA_S * 1000;
  int avvio_ms = RITARDO_AVVIO_S * 1000;
  int ripeti_ms = 1000;    // a request that met a running worker, after it ends
  int chiusura_ms = 5000;  // at quit, for the workers still running
};

// The outcome of a worker: the run's counts (none after a failure and for an unlink) and an
// error code (empty, "rete", "scollegato" or "altro").
struct FineLavoro {
  std::optional<int> ricevute;
  bool inviato = false;
  long long versione = 0;
  QString errore;
};

class Sincronizzatore : public ServizioSincronia {
  Q_OBJECT

 public:
  // `parent` is the main window: as a Navigatore it redraws its pages after a sync that wrote;
  // the context's catalogue updater puts syncs off while its window is on screen.
  explicit Sincronizzatore(AppContext& ctx, QObject* parent = nullptr, Intervalli intervalli = {});
  ~Sincronizzatore() override;

  // The endpoint in use.
  QString url() const;
  // The key of the stored code; none when there is none, it does not parse, or the credential
  // store has not answered yet (its answer is read once, in the background, from the start).
  std::optional<core::sincronia::Chiave> chiave() override;
  // A sync worker runs, or its outcome is not handled yet.
  bool occupato() const override;

  // Stores the key's code, waiting for the credential store while the interface keeps running,
  // and starts syncing at once. Throws core::Errore when the store refuses or does not answer in
  // time: the computer then stays as it was, and a late write is undone.
  void collega(const core::sincronia::Chiave& chiave) override;
  // Unlinks this computer at once: the code (and any clear copy) is forgotten and the timers
  // stop; with `anche_server` the drawer is asked to dissolve the link. Then waits for the
  // credential store's removal and throws core::Errore when it failed (the code may then come
  // back at the next start). The store's data stay as they are.
  void scollega(bool anche_server);

  QString descrizione();

  // For the tests and the settings page.
  const Intervalli& intervalli() const { return intervalli_; }
  bool timer_attivo() const { return timer_.isActive(); }
  bool ritardo_attivo() const { return ritardo_.isActive(); }
  int ritardo_restante_ms() const { return ritardo_.remainingTime(); }
  bool in_attesa() const { return ancora_; }
  std::optional<long long> versione_nota() const { return versione_; }
  bool sporco() const { return sporco_; }
  std::optional<QDateTime> ultimo() const { return ultimo_; }
  const QString& errore() const { return errore_; }

 public slots:
  void avvia() override;
  void sincronizza(bool leggero = false) override;
  void controlla();
  // At quit: stops the timers and waits for the workers still running, at most chiusura_ms.
  void chiusura();

 private:
  QString codice_();
  void codice_arrivato_();
  bool aggiornamento_visibile() const;
  ui::Lavoro* nuovo_lavoro(const core::sincronia::Chiave& chiave, bool scollega, std::optional<long long> noto);
  void fine_(const FineLavoro& f, quint64 epoca);
  void modifica_();

  AppContext& ctx_;
  Intervalli intervalli_;
  QTimer timer_;                        // light checks
  QTimer ritardo_;                      // one full sync
  QPointer<ui::Lavoro> lavoro_;         // the sync worker
  QPointer<ui::Lavoro> scollegamento_;  // the unlink worker
  bool ancora_ = false;
  bool ignora_modifica_ = false;
  std::optional<QDateTime> ultimo_;
  QString errore_;
  std::optional<long long> versione_;
  bool sporco_ = true;
  // avvia was asked for before the credential store answered.
  bool avvio_chiesto_ = false;
  bool collegato_noto_ = false;
  // A new link (or an unlink) makes the outcome of a worker of the old link stale.
  quint64 epoca_ = 0;
  // Counts local changes: one during a run keeps the data dirty after it.
  quint64 modifiche_ = 0;
  quint64 modifiche_al_via_ = 0;
};

// Whether encryption and QR drawing work in this build; when not, and with a parent, says so.
bool moduli_pronti(QWidget* parent = nullptr);

// The QR code (level M, a border of 2 modules, the smallest version) of a text, one pixel per
// module scaled to `lato` pixels without smoothing. Throws core::Errore when the text does not fit.
QPixmap qr_pixmap(const QString& testo, int lato = 240);

}  // namespace desktop
