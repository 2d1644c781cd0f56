// CardTrader's answers: the nesting bound, the parse, the amount and number readers, and the
// buyer and seller order readers on the scratch store, always taken back.
#include <SQLiteCpp/Exception.h>

#include <cstdint>
#include <string_view>

#include "core/acquisti.h"
#include "core/errore.h"
#include "core/importers/cardtrader.h"
#include "core/json_limite.h"
#include "core/vendita.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  namespace ct = core::importers::cardtrader;
  std::string_view testo(reinterpret_cast<const char*>(dati), n);
  if (core::json_limite::troppo_profondo(testo)) return 0;
  const ct::json j = ct::json::parse(testo, nullptr, false);
  if (j.is_discarded()) return 0;
  for (const auto* chiave : {"price", "buyer_price", "seller_total", "total"}) ct::euro(j, chiave);
  ct::cents(j);
  ct::intero(j);
  ct::testo_json(j);
  ct::CardTraderClient::as_list(j);
  core::Db& db = fuzz::store();
  try {
    core::db::Transazione t(db);  // never committed
    const ct::json lista = ct::CardTraderClient::as_list(j);
    core::acquisti::registra_ordini_cardtrader(db, lista, "c1");
    core::vendita::registra_ordini(db, lista);
  } catch (const core::Errore&) {
  } catch (const SQLite::Exception&) {
  }
  return 0;
}
