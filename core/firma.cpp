/*
 * Computes HMAC-SHA256 through OpenSSL's one-shot call and writes bytes as hexadecimal. The
 * overloads taking a text key only reinterpret it as bytes and end in the span version, where the
 * result is checked.
 */
#include "core/firma.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/errore.h"

namespace core::firma {

Digest hmac_sha256(std::span<const std::uint8_t> chiave, std::string_view dati) {
  Digest out{};
  unsigned int n = 0;
  // An empty key still goes in as a valid pointer.
  static const std::uint8_t vuota = 0;
  // Success also needs n to come back as 32, the size of Digest.
  if (!HMAC(EVP_sha256(), chiave.empty() ? &vuota : chiave.data(), static_cast<int>(chiave.size()),
            reinterpret_cast<const unsigned char*>(dati.data()), dati.size(), out.data(), &n) ||
      n != out.size())
    throw Errore("HMAC-SHA256 non riuscito");
  return out;
}

Digest hmac_sha256(std::string_view chiave, std::string_view dati) {
  return hmac_sha256(std::span(reinterpret_cast<const std::uint8_t*>(chiave.data()), chiave.size()), dati);
}

std::string esadecimale(std::span<const std::uint8_t> byte) {
  static const char* cifre = "0123456789abcdef";
  std::string out;
  out.reserve(2 * byte.size());
  for (std::uint8_t b : byte) {
    // High half first: 0x1F gives cifre[1], then cifre[15], so "1f".
    out += cifre[b >> 4];
    out += cifre[b & 0xF];
  }
  return out;
}

std::string hmac_sha256_hex(std::string_view chiave, std::string_view dati) {
  return esadecimale(hmac_sha256(chiave, dati));
}

}  // namespace core::firma
