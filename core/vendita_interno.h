#pragma once
// What the two halves of the selling module share.
#include <optional>
#include <string>

#include "core/db.h"

namespace core::vendita::interno {

// Writes a copy row's listing link (none clears it), and ct_sync_at when a time is given. Not a
// user edit: updated_at stays as it was.
void lega_inserzione(Db& db, const std::string& possesso_id, std::optional<long long> product_id,
                     const std::optional<std::string>& ts);

}  // namespace core::vendita::interno
