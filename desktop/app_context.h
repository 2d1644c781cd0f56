#pragma once
// The one shared state object of the desktop program: settings, data folder, theme, the
// interface thread's store connection, and the change signals writers emit.
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/db.h"
#include "desktop/credenziali.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/image_cache.h"

namespace desktop {

class IstanzaUnica;

// The application name; the start-up appends " (prova)" for --prova-nuovo-utente before
// anything reads it, so that profile gets its own settings, data folder and secrets.
inline QString APP_NAME = QStringLiteral("Brivalto");
inline const QString ORG = QStringLiteral("Tamvero");

// CardTrader's address object, in this order.
inline constexpr std::array<const char*, 6> CAMPI_INDIRIZZO = {
    "name", "street", "zip", "city", "state_or_province", "country_code"};

// Name of the token's entry in the credential store.
inline constexpr const char* CHIAVE_TOKEN = "cardtrader_token";

// A folder of data files shipped with the program (theme, assets): beside the executable, else
// in the source tree (test programs run from elsewhere in the build tree).
QString cartella_dati(const QString& nome);

// The credential store's service name of this profile.
QString servizio_credenziali();

class AppContext : public QObject {
  Q_OBJECT

 public:
  // Needs the application object with its names set (the data folder depends on them).
  // Throws when no theme loads or the store cannot be opened or migrated.
  explicit AppContext(QObject* parent = nullptr);
  // With `segreti_subito` false the credential store is first asked by leggi_segreti(): the
  // start-up asks after the window's first paint, so the store's answer (and the session bus it
  // may start) keeps out of the way of the first sight.
  AppContext(bool segreti_subito, QObject* parent = nullptr);
  struct Opzioni {
    bool segreti_subito = true;
    // One window per store (desktop/istanza): the guard is taken before the store is opened and
    // moves with set_db_path; a store another window holds throws ArchivioGiaAperto, after
    // asking that window to come to the front, and nothing of it is opened.
    bool una_finestra = false;
  };
  explicit AppContext(Opzioni o, QObject* parent = nullptr);
  // Asks the credential store for the token in the background (once; later calls do nothing).
  void leggi_segreti();
  ~AppContext() override;

  QSettings& settings() { return settings_; }
  const QString& data_dir() const { return data_dir_; }
  const theme::Theme& theme() const { return theme_; }
  core::Db& db() { return *db_; }
  Credenziali& credenziali() { return credenziali_; }
  // Pictures of the catalogue, cached in data_dir/img.
  ui::ImageCache* immagini() { return immagini_.get(); }

  QString db_path() const;
  // Opens and migrates `p` first; only then swaps the connection, stores the path and emits
  // collezione_cambiata. A file that does not open, or that another window holds, throws and
  // leaves everything as it was.
  void set_db_path(const QString& p);
  // The window has closed: a new start may open the store while this process's workers end.
  void lascia_archivio();

  QMap<QString, QString> indirizzo() const;
  void set_indirizzo(const QMap<QString, QString>& d);

  // Empty when there is none, or while the credential store has not answered yet (its answer is
  // read once, in the background, from the start; `credenziali().letto` tells when it arrives).
  QString cardtrader_token();
  // Waits for the credential store (the interface keeps running meanwhile) and throws
  // core::Errore with an Italian message when it refuses or does not answer in time; nothing is
  // kept in clear. The empty text removes the token (and any clear copy) whatever the store says.
  void set_cardtrader_token(const QString& t);
  // The same without waiting: `fatto` gets an empty text or the Italian error.
  void set_cardtrader_token(const QString& t, QObject* contesto, Credenziali::Fatto fatto);

  QString fonte_prezzi() const;
  void set_fonte_prezzi(const QString& f);

  // Loads and checks the theme (its sheet included) before storing the name; throws otherwise.
  void set_tema(const QString& nome);

  // The newest price date of the store (YYYY-MM-DD), none when there are no prices.
  std::optional<QString> ultimo_listino();

  // Grows by one at every collezione_cambiata (before any other receiver runs) and when
  // scritture_altrui() sees a write: a page that keeps the version its figures were computed at
  // reuses them while it is unchanged.
  quint64 versione_dati() const { return versione_dati_; }
  // Grows whenever market prices or graded offers may have changed (a catalogue apply, a sync,
  // another store file or price source): what a page kept of the prices before is stale then.
  // The writer calls prezzi_cambiati() before its collezione_cambiata.
  quint64 versione_prezzi() const { return versione_prezzi_; }
  void prezzi_cambiati() { ++versione_prezzi_; }
  // True when a connection other than db() (another window on the same store, sqlite3, a
  // worker's write) has committed since the last look: that counts as a change of the data and
  // of the prices (both versions grow), since nothing tells what it wrote. Costs one pragma;
  // whatever decides whether a drawing still stands looks first.
  bool scritture_altrui();

  // The running background services, found by the interface they implement (desktop/servizi.h);
  // nullptr when none is there.
  template <class I>
  I* servizio() const {
    for (const QPointer<QObject>& s : servizi_)
      if (auto* i = qobject_cast<I*>(s.data())) return i;
    return nullptr;
  }
  void registra_servizio(QObject* s) { servizi_ << s; }

 signals:
  void collezione_cambiata();
  void tema_cambiato(const desktop::theme::Theme& theme);
  // Another start found this context's store held (with una_finestra).
  void mostra_richiesto();

 private:
  void custodisci_(std::unique_ptr<IstanzaUnica> i);

  QSettings settings_;
  QString data_dir_;
  theme::Theme theme_;
  std::unique_ptr<ui::ImageCache> immagini_;
  bool una_finestra_ = false;
  std::unique_ptr<IstanzaUnica> istanza_;
  std::unique_ptr<core::Db> db_;
  Credenziali credenziali_;
  QList<QPointer<QObject>> servizi_;
  quint64 versione_dati_ = 1;
  quint64 versione_prezzi_ = 1;
  std::int64_t versione_archivio_ = 0;  // db()'s PRAGMA data_version at the last look
};

}  // namespace desktop
