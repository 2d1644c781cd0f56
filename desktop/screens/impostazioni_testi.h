#pragma once
// What the settings page shows, without widgets: the data line, the automatic-update rule, the
// new-version line, which sync buttons show, and the token check's result.
#include <QString>
#include <QVariant>
#include <optional>

namespace desktop::screens::impostazioni {

// "catalogo del 14/12/2026 ore 03:15 UTC" for 20261214T031502; "catalogo locale" for none.
QString testo_catalogo(const std::optional<QString>& versione);

// "12.345 carte · 1.024 sigillati · listino del 2025-01-31 · catalogo …".
QString riga_dati(long long carte, long long prodotti, const std::optional<QString>& listino,
                  const std::optional<QString>& versione);

// aggiornamento_auto: on unless it reads "false" in any letter case.
bool aggiornamento_attivo(const QVariant& valore);

// "È disponibile Brivalto 1.2.0  (hai la 1.1.2)".
QString testo_nuova_versione(const QString& nuova, const QString& attuale);

struct BottoniSync {
  bool collega = false;      // «Collega un telefono»
  bool ho_codice = false;    // «Ho già un codice»
  bool mostra = false;       // «Mostra QR e codice»
  bool sincronizza = false;  // «Sincronizza ora»
  bool scollega = false;     // «Scollega»
  bool sincronizza_attivo = false;
  bool operator==(const BottoniSync&) const = default;
};
// Without a driver nothing links: both link buttons show and do nothing.
BottoniSync bottoni_sync(bool collegato, bool occupato);

struct EsitoToken {
  bool valido = false;
  QString testo;
};
// The account's username, "ok" without one.
EsitoToken token_valido(const std::optional<QString>& username);
// "Token non valido o rete assente." and the error on the next line, the token itself blanked
// out wherever the error repeats it.
EsitoToken token_rifiutato(const QString& errore, const QString& token);

}  // namespace desktop::screens::impostazioni
