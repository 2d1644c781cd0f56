#pragma once
// Files that other programs read are never seen half-written: the bytes go to a temporary file
// beside the destination, which is then renamed over it. On failure the old file stays as it was
// and no temporary file is left behind.
#include <filesystem>
#include <string_view>

namespace core::scrittura {

// Writes `dati` to `destinazione`, replacing it. Throws core::Errore naming the file and the reason.
void scrivi_atomico(const std::filesystem::path& destinazione, std::string_view dati);

}  // namespace core::scrittura
