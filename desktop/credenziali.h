#pragma once
// The platform's credential store (Secret Service, Keychain, Credential Manager) through
// QtKeychain: one text secret per name. There is no plain fallback: with no store, writes fail.
//
// Every job runs on one thread of its own, so a store that is slow, asks a password or never
// answers cannot hold the interface. Each name is read once and the answer kept in memory; a
// write either ends and is reported, or is given up after its deadline and then undone if it
// lands later, so the store never keeps what the user was told had failed.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace desktop {

// What the user reads when the store fails; the library's own text goes to the log.
inline constexpr const char* TESTO_ARCHIVIO_NON_RISPONDE = "l'archivio delle credenziali del sistema non risponde";
inline constexpr const char* TESTO_ARCHIVIO_ASSENTE = "su questo computer non c'è un archivio delle credenziali";
inline constexpr const char* TESTO_ARCHIVIO_NEGATO = "l'archivio delle credenziali ha negato l'accesso";
inline constexpr const char* TESTO_ARCHIVIO_GUASTO = "l'archivio delle credenziali del sistema non è disponibile";
inline constexpr const char* TESTO_ARCHIVIO_OCCUPATO =
    "un'altra operazione sull'archivio delle credenziali è in corso: riprova tra poco";

// Deadlines: a read that has not answered counts as a silent store (its late answer is still
// taken); a write that has not answered is given up.
struct TempiCredenziali {
  int lettura_ms = 10'000;
  int scrittura_ms = 60'000;
};

class Credenziali : public QObject {
  Q_OBJECT

 public:
  enum class Stato { da_leggere, in_lettura, letto, non_risponde, errore };

  using Tempi = TempiCredenziali;

  explicit Credenziali(QString servizio, QObject* parent = nullptr, Tempi tempi = {});
  ~Credenziali() override;
  const QString& servizio() const { return servizio_; }
  void set_tempi(Tempi t) { tempi_ = t; }

  // --- The answer in memory; nothing here waits.

  // Starts the one read of `nome` (nothing when it is read or being read). With `impostazioni`,
  // a copy that earlier versions kept in clear under `chiave` is moved into the store once the
  // store says it has none (and dropped when the store has its own).
  void richiedi(const QString& nome, QSettings* impostazioni = nullptr, const QString& chiave = {});
  Stato stato(const QString& nome) const;
  // The value known: none when the store has no entry, or its answer is not known.
  std::optional<QString> valore(const QString& nome) const;
  // The value in use: the store's, else the clear copy still waiting to be moved.
  QString attuale(const QString& nome) const;
  // Why the read failed (Italian), empty when it did not.
  QString motivo(const QString& nome) const;

  // --- Writes, reported on the interface thread: `fatto` gets an empty text or the Italian error.
  using Fatto = std::function<void(const QString& errore)>;
  void scrivi(const QString& nome, const QString& valore, QObject* contesto, Fatto fatto);
  // Forgets the value at once, whatever the store answers; a missing entry is not an error.
  void elimina(const QString& nome, QObject* contesto, Fatto fatto);

  // An operation started now and waited for later: `fatto()` goes to an asynchronous write or
  // removal, `attendi()` waits for it (events, input included, keep being handled) and throws
  // core::Errore with its error.
  class Attesa {
   public:
    Attesa();
    Fatto fatto() const;
    void attendi() const;

   private:
    struct Dati;
    std::shared_ptr<Dati> d_;
  };

  // --- Waiting forms, for an explicit action of the user: events (input included) keep being
  // handled meanwhile. They throw core::Errore with the Italian message.
  // A fresh read of the store (not the memory): none when it has no entry.
  std::optional<QString> leggi(const QString& nome);
  void scrivi(const QString& nome, const QString& valore);
  void elimina(const QString& nome);

 signals:
  // The read of `nome` answered, failed or passed its deadline; also after a write or removal.
  void letto(const QString& nome);

 private:
  struct Voce {
    Stato stato = Stato::da_leggere;
    std::optional<QString> valore;
    QString motivo;
    quint64 generazione = 0;  // bumped by every write and removal started
    quint64 cambi = 0;        // bumped by every write that succeeded and every removal
    QSettings* impostazioni = nullptr;
    QString chiave;
    bool in_spostamento = false;
    bool in_attesa = false;  // a waiting form runs on this name
  };
  struct Risposta;
  struct Recapito;

  void lancia(int tipo, const QString& nome, const QString& valore, std::function<void(const Risposta&)> fine);
  void letto_(const QString& nome, quint64 generazione, const Risposta& r);
  void scritto_(const QString& nome, const QString& valore, const Risposta& r, bool abbandonata, quint64 generazione,
                std::optional<QString> precedente);
  void sposta_(const QString& nome);
  void attendi(const QString& nome, const std::function<void(Fatto)>& avvio);

  QString servizio_;
  Tempi tempi_;
  QHash<QString, Voce> voci_;
  std::shared_ptr<Recapito> recapito_;
};

}  // namespace desktop
