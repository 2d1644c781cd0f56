#pragma once
// The link key of a sync link, its typed and QR forms, and the values derived from it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::sincronia {

using Chiave = std::array<std::uint8_t, 16>;
using ChiaveCifra = std::array<std::uint8_t, 32>;

// The derivation labels: fixed ASCII texts shared with the phone app. Changing one breaks every link.
inline constexpr std::string_view ETICHETTA_ID = "brivalto:cass";
inline constexpr std::string_view ETICHETTA_GETTONE = "brivalto:gettone";
inline constexpr std::string_view ETICHETTA_CIFRA = "brivalto:cifra";
static_assert(ETICHETTA_ID.size() == 13 && ETICHETTA_GETTONE.size() == 16 && ETICHETTA_CIFRA.size() == 14);

inline constexpr std::string_view ALFABETO_BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
inline constexpr std::string_view PREFISSO_QR = "brivalto:sync:";

inline constexpr const char* MSG_CODICE_ERRATO =
    "Il codice non è giusto: controlla di averlo scritto tutto (26 caratteri).";

struct Derivate {
  std::string id;       // drawer identifier, 32 lower-case hex characters
  std::string gettone;  // write token, 64 lower-case hex characters
  ChiaveCifra cifra{};  // AES-256 key of the sync file
};

// 16 bytes from the secure random source.
Chiave nuova_chiave();

// "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ": base32 without padding in groups of four.
std::string codice(const Chiave& chiave);

// "brivalto:sync:" and the 26 characters of the code.
std::string testo_qr(const Chiave& chiave);

// The key of a typed code: case, dashes and blanks do not matter, 0/1/8 read as O/I/B.
// Throws core::Errore(MSG_CODICE_ERRATO) unless exactly 26 code characters remain.
Chiave da_codice(std::optional<std::string_view> testo);

// HMAC-SHA256 of each label, keyed with the link key.
Derivate deriva(const Chiave& chiave);

}  // namespace core::sincronia
