#pragma once
// The progress callback of every long import, export and download step.
#include <cstdint>
#include <functional>
#include <string>

namespace core {

// A phase text, the amount done and the total; a total of 0 means the total is not known.
using Progresso = std::function<void(const std::string& messaggio, std::int64_t fatto, std::int64_t totale)>;

}  // namespace core
