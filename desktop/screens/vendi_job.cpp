/*
 * Turns a task name and its arguments into the function a worker runs. The name is compared when
 * the function runs; the matching branch calls one operation of core::vendita on the worker's own
 * database and returns its outcome as text to show.
 */
#include "desktop/screens/vendi_job.h"

#include <string>
#include <vector>

#include "core/errore.h"
#include "core/vendita.h"
#include "desktop/screens/vendi_testi.h"

namespace desktop::screens {

namespace {

ui::Lavoro::Funzione compito(const QString& token, const QString& cosa, const QStringList& ids, const QString& fonte,
                             core::importers::cardtrader::OpzioniClient opzioni) {
  std::vector<std::string> copie;
  for (const QString& id : ids) copie.push_back(id.toStdString());
  // Captured by value, with the strings already converted, so nothing here refers to the caller's
  // arguments when the function runs later.
  return [token = token.toStdString(), cosa, copie = std::move(copie), fonte = fonte.toStdString(),
          opzioni = std::move(opzioni)](ui::Lavoro& l) -> QVariant {
    core::importers::cardtrader::CardTraderClient client(token, opzioni);
    if (cosa == QLatin1String("pubblica"))
      return vendi::testo_pubblica(core::vendita::pubblica(l.db(), client, copie, fonte));
    if (cosa == QLatin1String("ritira")) return vendi::testo_ritira(core::vendita::ritira(l.db(), client, copie));
    if (cosa == QLatin1String("ordini")) return vendi::testo_ordini(core::vendita::sincronizza_ordini(l.db(), client));
    throw core::Errore("compito CardTrader sconosciuto");
  };
}

}  // namespace

// The base is built from the parameter `c`, because the member `cosa` is initialised only after
// it.
CTJob::CTJob(const QString& db_path, const QString& token, const QString& c, const QStringList& ids,
             const QString& fonte, core::importers::cardtrader::OpzioniClient client)
    : ui::Lavoro(compito(token, c, ids, fonte, std::move(client)), {.db_path = db_path}), cosa(c) {}

}  // namespace desktop::screens
