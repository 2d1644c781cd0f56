#pragma once
// The rebuild's restore: the matches copied aside before tonight's from-scratch matching, and put
// back where that matching lost them without evident cause. Log lines go to the logger
// `distribuzione`.
#include <map>
#include <string>

#include "core/db.h"

namespace core::distribuzione {

// The matches as they stand, copied aside into _prima_id and _prima_ct.
void istantanea(Db& db);

// Last night's matches that are still valid and coherent put back, but for those tonight's
// matching evidently corrected; the snapshot dropped. The counts not zero, under `id_esterni` and
// `ct_map`.
std::map<std::string, long long> ripristina(Db& db);

}  // namespace core::distribuzione
