// The sync document as it leaves a decrypted file: gzip (or plain text), the nesting bound, the
// read into compact rows, the merge with the scratch store and the apply, always taken back. The
// compact reader must agree with the JSON tree on every text.
#include <SQLiteCpp/Exception.h>

#include <cstdint>
#include <string_view>

#include "core/errore.h"
#include "core/json_limite.h"
#include "core/sincronia.h"
#include "core/sincronia_applica.h"
#include "core/sincronia_documento.h"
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
    const auto remoto = s::Documento::leggi(testo);
    const s::Json albero = s::Json::parse(testo, nullptr, false);
    if (remoto.has_value() != albero.is_object()) __builtin_trap();
    if (!remoto) return 0;
    if (remoto->testo() != s::testo_compatto(albero)) __builtin_trap();
    core::Db& db = fuzz::store();
    core::db::Transazione t(db);  // never committed: the store stays as it was
    const s::Documento locale = s::istantanea_documento(db);
    const s::Documento unito = s::fondi(locale, &*remoto, &locale, "2025-06-01T00:00:00+00:00");
    const s::Json locale_j = locale.a_json();
    if (unito.testo() != s::testo_compatto(s::fondi(locale_j, albero, locale_j, "2025-06-01T00:00:00+00:00")))
      __builtin_trap();
    s::uguali(unito, *remoto);
    s::applica_su(db, unito, locale);
  } catch (const core::Errore&) {
  } catch (const SQLite::Exception&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
