#pragma once
// A migrated scratch store in memory holding a few rows, shared by every run of a target.
#include "core/db.h"

namespace fuzz {

core::Db& store();

}  // namespace fuzz
