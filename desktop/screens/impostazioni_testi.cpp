/*
 * Turns values the settings page already holds into its Italian texts and button states. The
 * functions share no state and read nothing themselves, so the same arguments give the same
 * result; riga_dati ends with the text of testo_catalogo.
 */
#include "desktop/screens/impostazioni_testi.h"

#include <QStringList>

#include "desktop/ui/formato.h"

namespace desktop::screens::impostazioni {

QString testo_catalogo(const std::optional<QString>& versione) {
  if (!versione || versione->isEmpty()) return QStringLiteral("catalogo locale");
  const QString& v = *versione;
  // Cuts by fixed position: in 20261214T031502 the day is at 6, the month at 4, the hour at 9
  // after the T. A shorter string gives empty parts.
  return QStringLiteral("catalogo del %1/%2/%3 ore %4:%5 UTC")
      .arg(v.mid(6, 2), v.mid(4, 2), v.mid(0, 4), v.mid(9, 2), v.mid(11, 2));
}

QString riga_dati(long long carte, long long prodotti, const std::optional<QString>& listino,
                  const std::optional<QString>& versione) {
  return ui::fmt_intero(carte) + QStringLiteral(" carte · ") + ui::fmt_intero(prodotti) +
         QStringLiteral(" sigillati · listino del ") +
         (listino && !listino->isEmpty() ? *listino : QStringLiteral("—")) + QStringLiteral(" · ") +
         testo_catalogo(versione);
}

bool aggiornamento_attivo(const QVariant& valore) {
  // An unset value reads as an empty string, so it counts as on.
  return valore.toString().compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0;
}

QString testo_nuova_versione(const QString& nuova, const QString& attuale) {
  return QStringLiteral("È disponibile Brivalto ") + nuova + QStringLiteral("  (hai la ") + attuale + QLatin1Char(')');
}

BottoniSync bottoni_sync(bool collegato, bool occupato) {
  BottoniSync b;
  b.collega = b.ho_codice = !collegato;
  b.mostra = b.sincronizza = b.scollega = collegato;
  b.sincronizza_attivo = !occupato;
  return b;
}

EsitoToken token_valido(const std::optional<QString>& username) {
  return {true,
          QStringLiteral("Token valido: ") + (username && !username->isEmpty() ? *username : QStringLiteral("ok"))};
}

EsitoToken token_rifiutato(const QString& errore, const QString& token) {
  QString e = errore;
  // An empty token must skip this, as replacing an empty string would put "…" between all the
  // characters.
  if (!token.isEmpty()) e.replace(token, QStringLiteral("…"));
  QStringList righe;
  // Lines that mention Authorization are dropped whole.
  for (const QString& r : e.split(QLatin1Char('\n')))
    if (!r.contains(QStringLiteral("Authorization"), Qt::CaseInsensitive)) righe << r;
  return {false, QStringLiteral("Token non valido o rete assente.\n") + righe.join(QLatin1Char('\n'))};
}

}  // namespace desktop::screens::impostazioni
