#pragma once
// HMAC-SHA256 on OpenSSL and the lower-case hexadecimal form of a digest, each written once: the
// sync link's derivation and the control-panel signature share the HMAC, every digest written as
// text (the package's SHA-256, the uploads' SHA-1) the hexadecimal form.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace core::firma {

using Digest = std::array<std::uint8_t, 32>;

// HMAC-SHA256 of `dati` keyed with the bytes of `chiave`.
Digest hmac_sha256(std::span<const std::uint8_t> chiave, std::string_view dati);
Digest hmac_sha256(std::string_view chiave, std::string_view dati);

// Two lower-case hexadecimal digits per byte.
std::string esadecimale(std::span<const std::uint8_t> byte);

// esadecimale(hmac_sha256(chiave, dati)): 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::string_view chiave, std::string_view dati);

}  // namespace core::firma
