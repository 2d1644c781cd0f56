#include "core/sincronia_chiave.h"

#include <openssl/rand.h>

#include "core/errore.h"
#include "core/firma.h"
#include "core/testo.h"

namespace core::sincronia {

namespace {

// The 26 base32 characters of 16 bytes (130 bits: the last character carries two zero bits).
std::string base32(const Chiave& chiave) {
  std::string out;
  unsigned buffer = 0;
  int bit = 0;
  for (std::uint8_t b : chiave) {
    buffer = (buffer << 8) | b;
    bit += 8;
    while (bit >= 5) {
      out += ALFABETO_BASE32[(buffer >> (bit - 5)) & 0x1F];
      bit -= 5;
    }
  }
  if (bit > 0) out += ALFABETO_BASE32[(buffer << (5 - bit)) & 0x1F];
  return out;
}

}  // namespace

Chiave nuova_chiave() {
  Chiave k{};
  if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) throw Errore("impossibile generare una chiave casuale");
  return k;
}

std::string codice(const Chiave& chiave) {
  const std::string b = base32(chiave);
  std::string out;
  for (size_t i = 0; i < b.size(); i += 4) {
    if (i) out += '-';
    out += b.substr(i, 4);
  }
  return out;
}

std::string testo_qr(const Chiave& chiave) { return std::string(PREFISSO_QR) + base32(chiave); }

Chiave da_codice(std::optional<std::string_view> testo) {
  std::string car;
  // Unicode upper case: a code typed with "ı" or "ſ" reads as with "I" and "S".
  for (char c : testo::maiuscolo(testo.value_or(std::string_view{}))) {
    if (c == '0')
      c = 'O';
    else if (c == '1')
      c = 'I';
    else if (c == '8')
      c = 'B';
    if (ALFABETO_BASE32.find(c) != std::string_view::npos) car += c;
  }
  if (car.size() != 26) throw Errore(MSG_CODICE_ERRATO);
  Chiave k{};
  unsigned buffer = 0;
  int bit = 0;
  size_t n = 0;
  for (char c : car) {
    buffer = (buffer << 5) | static_cast<unsigned>(ALFABETO_BASE32.find(c));
    bit += 5;
    if (bit >= 8) {
      // The last character's two surplus bits never reach a byte.
      k[n++] = static_cast<std::uint8_t>((buffer >> (bit - 8)) & 0xFF);
      bit -= 8;
    }
  }
  return k;
}

Derivate deriva(const Chiave& chiave) {
  Derivate d;
  const auto id = firma::hmac_sha256(chiave, ETICHETTA_ID);
  d.id = firma::esadecimale(std::span(id).first(16));
  d.gettone = firma::esadecimale(firma::hmac_sha256(chiave, ETICHETTA_GETTONE));
  d.cifra = firma::hmac_sha256(chiave, ETICHETTA_CIFRA);
  return d;
}

}  // namespace core::sincronia
