#pragma once
// gzip streams (zlib, window bits 31). Every decompression is bounded: the caller says how many
// bytes the output may reach, and a stream that would exceed it fails instead of filling memory
// or the disk.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/errore.h"

namespace core::gzip {

inline constexpr std::size_t BLOCCO = 1048576;

// True when the bytes begin with the gzip magic 1F 8B.
bool e_gzip(std::string_view dati);

// One gzip member of the bytes at the given level (0-9).
std::string comprimi(std::string_view dati, int livello = 9);

// The output of a stream that would pass its bound: the stream may be sound, only too large.
class OltreIlLimite : public Errore {
 public:
  using Errore::Errore;
};

// The bytes of a gzip stream (concatenated members included). Fails with core::Errore on a damaged
// or truncated stream, and with OltreIlLimite when the output would pass `limite` bytes.
std::string decomprimi(std::string_view dati, std::uint64_t limite);

// Compresses a file into another, in blocks of BLOCCO bytes; the output is written under a
// temporary name beside it and renamed into place. Returns the bytes read (uncompressed size).
std::uint64_t comprimi_file(const std::filesystem::path& da, const std::filesystem::path& a, int livello = 9);

// Decompresses a gzip file into another, bounded by `limite` output bytes, written under a
// temporary name and renamed into place; on failure no output file is left. Returns the bytes written.
std::uint64_t decomprimi_file(const std::filesystem::path& da, const std::filesystem::path& a, std::uint64_t limite);

}  // namespace core::gzip
