/*
 * Holds the version text that the update check shows to users.
 */
#pragma once

namespace core::versione {

inline constexpr const char* VERSIONE = "1.1.2";

}  // namespace core::versione
