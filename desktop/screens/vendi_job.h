#pragma once
// The selling page's CardTrader tasks on a worker thread: publish or update listings, withdraw
// them, book the sold orders. Everything it needs is read on the interface thread before it
// starts; it opens its own connection and reports the text to show through `riuscito` (the
// task's report) or `fallito` (the error's own text).
#include <QString>
#include <QStringList>

#include "core/importers/cardtrader.h"
#include "desktop/ui/lavoro.h"

namespace desktop::screens {

class CTJob : public ui::Lavoro {
 public:
  // `cosa`: "pubblica", "ritira" or "ordini"; `ids`: the copies (none for "ordini").
  CTJob(const QString& db_path, const QString& token, const QString& cosa, const QStringList& ids, const QString& fonte,
        core::importers::cardtrader::OpzioniClient client = {});
  const QString cosa;
};

}  // namespace desktop::screens
