// The sync document as it leaves a decrypted file: gzip (or plain text), the nesting bound, the
// parse, the merge with the scratch store and the apply, always taken back.
#include <SQLiteCpp/Exception.h>

#include <cstdint>
#include <string_view>

#include "core/errore.h"
#include "core/json_limite.h"
#include "core/sincronia.h"
#include "core/sincronia_applica.h"
#include "core/sincronia_file.h"
#include "core/sincronia_fondi.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  namespace s = core::sincronia;
  std::string_view ingresso(reinterpret_cast<const char*>(dati), n);
  try {
    std::string testo =
        n >= 2 && dati[0] == 0x1f && dati[1] == 0x8b ? s::decomprimi(ingresso, 16u << 20) : std::string(ingresso);
    if (core::json_limite::troppo_profondo(testo)) return 0;
    const s::Json remoto = s::Json::parse(testo, nullptr, false);
    if (!remoto.is_object()) return 0;
    core::Db& db = fuzz::store();
    core::db::Transazione t(db);  // never committed: the store stays as it was
    const s::Json locale = s::istantanea(db);
    const s::Json unito = s::fondi(locale, remoto, locale, "2025-06-01T00:00:00+00:00");
    s::testo_compatto(unito);
    s::applica(db, unito);
  } catch (const core::Errore&) {
  } catch (const SQLite::Exception&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
