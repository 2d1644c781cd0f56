/*
 * Builds one in-memory store on the first call and hands out the same object afterwards, so
 * whatever a run commits is seen by the later ones.
 */
#include "fuzz/scratch.h"

namespace fuzz {

core::Db& store() {
  static core::Db db = [] {
    core::Db d = core::db::connect(":memory:");
    // The fuzz targets and seeds refer to these ids: collection 'c1', product 900101, blueprint
    // 258112.
    d.exec(
        "INSERT INTO collezioni (id, nome, ordine, created_at, updated_at) VALUES "
        "('c1', 'Principale', 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');"
        "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, lingua, variante, origine, "
        "ct_product_id, created_at, updated_at) VALUES ('p1', 'c1', 'carta', 'sv01-001', 2, 'IT', 'normal', "
        "'posseduta', 900101, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');"
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) VALUES "
        "('carta', 'sv01-001', 'cardtrader', '258112', 'auto', '2025-01-01T00:00:00+00:00');");
    return d;
  }();
  return db;
}

}  // namespace fuzz
