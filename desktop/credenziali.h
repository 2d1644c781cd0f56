#pragma once
// The platform's credential store (Secret Service, Keychain, Credential Manager) through
// QtKeychain: one text secret per name. There is no plain fallback: with no store, writes fail.
#include <QString>
#include <optional>

class QSettings;

namespace desktop {

class Credenziali {
 public:
  explicit Credenziali(QString servizio);
  const QString& servizio() const { return servizio_; }

  // The secret, or none when the store holds no entry of that name. Throws core::Errore when the
  // store cannot be reached.
  std::optional<QString> leggi(const QString& nome) const;
  // Throws core::Errore (an Italian message) when the store refuses or is missing.
  void scrivi(const QString& nome, const QString& valore) const;
  // A missing entry is not an error.
  void elimina(const QString& nome) const;

  // A value that earlier versions kept in clear under `chiave` of the settings is written to the
  // store and removed from the settings only after the store gives it back unchanged. Gives the
  // value found (empty when none); a failed move leaves the settings as they were.
  QString sposta_da_impostazioni(QSettings& impostazioni, const QString& chiave, const QString& nome) const;

 private:
  QString servizio_;
};

}  // namespace desktop
