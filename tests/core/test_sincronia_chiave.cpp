// The link key's forms, the derivation and the encrypted file, checked against python3's own
// hmac, base64, gzip, json and python3-cryptography's AESGCM.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/errore.h"
#include "core/sincronia.h"
#include "tests/support/supporto.h"

using namespace core::sincronia;

namespace {

// The loop variable is unsigned on purpose: where char is signed, a byte from 0x80 up would be
// negative and index outside the digits. For 0xE9, the high half 14 gives 'e' and the low half 9
// gives '9'.
std::string hex(std::string_view b) {
  static const char* c = "0123456789abcdef";
  std::string out;
  for (unsigned char x : b) out += {c[x >> 4], c[x & 15]};
  return out;
}
template <size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  // Passing the length N keeps zero bytes, at which a view built from a bare pointer would stop.
  return hex(std::string_view(reinterpret_cast<const char*>(a.data()), N));
}
// Inverse of hex. It reads pairs, ignores an odd last character, and std::stoi throws when a pair
// doesn't begin with a hex digit.
std::string da_hex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

// getline drops the line ends, and a final newline adds no empty entry, so the size equals the
// number of lines printed.
std::vector<std::string> linee(const std::string& t) {
  std::vector<std::string> v;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Catches only core::Errore; another exception escapes and fails the test. A call that doesn't
// throw gives the fixed text at the end, which then shows up in the failed comparison.
std::string messaggio(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Errore& e) {
    return e.what();
  }
  return "(nessun errore)";
}

// Values whose JSON text is easy to get wrong: float forms, escapes, non-ASCII, key order.
Json documento_difficile() {
  Json d = Json::object();
  d["formato"] = 1;
  d["zeta"] = "prima chiave fuori ordine";
  d["tabelle"] = Json::object();
  Json r = Json::object();
  r["id"] = "3f1c-ü";
  // The control characters 0x01 and 0x1f need an escape in JSON, while 0x7f does not. The space
  // after \x7f is needed, since a hex escape would swallow the f of "fine".
  r["nome"] = "Pokémon ポケモン 🃏 \"citato\" \\ barra\n\t\x01\x1f\x7f fine";
  r["quantita"] = 3;
  r["grande"] = 9007199254740993LL;
  r["negativo"] = -12;
  // Python writes 0.0001 and 1e15 in positional form but 1e-05 and 1e+16 with an exponent, so
  // these values sit on both sides of each switch. The last is the smallest positive double.
  Json f = Json::array({0.1, 1.5, 2.0, -0.0, 1e-05, 0.0001, 1e16, 1e15, 123456789.125, 2.675, 1e300, 5e-324});
  r["reali"] = f;
  r["nullo"] = nullptr;
  r["vero"] = true;
  d["tabelle"]["possessi"] = Json::array({r});
  return d;
}

}  // namespace

TEST(SincroniaChiave, CodiceEQrComePython) {
  std::string ingresso;
  std::vector<Chiave> chiavi;
  for (int i = 0; i < 20; ++i) {
    chiavi.push_back(nuova_chiave());
    ingresso += hex(chiavi.back()) + "\n";
  }
  const auto u = prova::python(R"(
import base64, sys
for l in sys.stdin.read().split():
    c = base64.b32encode(bytes.fromhex(l)).decode().rstrip("=")
    print("-".join(c[i:i+4] for i in range(0, len(c), 4)))
)",
                               ingresso);
  ASSERT_EQ(u.codice, 0);
  const auto attesi = linee(u.testo);
  // Stops before the loop indexes attesi with a key's position.
  ASSERT_EQ(attesi.size(), chiavi.size());
  for (size_t i = 0; i < chiavi.size(); ++i) {
    const auto c = codice(chiavi[i]);
    EXPECT_EQ(c, attesi[i]);
    // 26 base32 characters and 6 dashes: six groups of four and a last group of two.
    ASSERT_EQ(c.size(), 32u);
    for (size_t p : {4u, 9u, 14u, 19u, 24u, 29u}) EXPECT_EQ(c[p], '-');
    std::string senza;
    for (char x : c)
      if (x != '-') senza += x;
    EXPECT_EQ(testo_qr(chiavi[i]), "brivalto:sync:" + senza);
    EXPECT_EQ(da_codice(c), chiavi[i]);
  }
}

TEST(SincroniaChiave, DaCodiceTolleraCiòCheSiScriveAMano) {
  // A key whose code holds O, I and B, to be typed as 0, 1 and 8.
  Chiave k{};
  std::string c;
  // Keys are random, so it draws until one code contains all three letters, usually within a
  // handful of tries.
  do {
    k = nuova_chiave();
    c = codice(k);
  } while (c.find('O') == std::string::npos || c.find('I') == std::string::npos || c.find('B') == std::string::npos);
  std::string minuscolo, spazi, cifre;
  for (char x : c) {
    minuscolo += static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
    spazi += x == '-' ? ' ' : x;
    // 0, 1 and 8 are not in the base32 alphabet, so each can stand for the letter it resembles
    // without ambiguity.
    cifre += x == 'O' ? '0' : x == 'I' ? '1' : x == 'B' ? '8' : x;
  }
  // Upper case as Unicode has it: the Turkish dotless "ı" is an "I".
  std::string senza_punto;
  // The dotless letter takes two bytes in UTF-8, so upper-casing byte by byte would not turn it
  // into an I.
  for (char x : minuscolo) senza_punto += x == 'i' ? std::string("\u0131") : std::string(1, x);
  for (const auto& t : {minuscolo, spazi, cifre, "  " + c + "\n", senza_punto}) EXPECT_EQ(da_codice(t), k) << t;

  const std::string sbagliato = MSG_CODICE_ERRATO;
  // One character short, the whole QR text, no value and one character too many all end in the
  // same message.
  EXPECT_EQ(messaggio([&] { da_codice(c.substr(0, c.size() - 1)); }), sbagliato);
  EXPECT_EQ(messaggio([&] { da_codice(testo_qr(k)); }), sbagliato);
  EXPECT_EQ(messaggio([&] { da_codice(std::nullopt); }), sbagliato);
  EXPECT_EQ(messaggio([&] { da_codice(c + "A"); }), sbagliato);
}

TEST(SincroniaChiave, IDueBitInPiuDellUltimoCarattereNonContano) {
  const Chiave k = nuova_chiave();
  std::string c = codice(k);
  const auto v = ALFABETO_BASE32.find(c.back());
  std::string ingresso;
  for (unsigned extra = 0; extra < 4; ++extra) {
    // 26 characters carry 130 bits for a key of 128, so the last one has two spare low bits.
    // Clearing them and trying 0 to 3 covers all spellings of one key: a final Y (24) also stands
    // as Z, 2 and 3.
    c.back() = ALFABETO_BASE32[(v & ~3u) | extra];
    EXPECT_EQ(da_codice(c), k);
    std::string senza;
    for (char x : c)
      if (x != '-') senza += x;
    ingresso += senza + "\n";
  }
  const auto u = prova::python(R"(
import base64, sys
for l in sys.stdin.read().split():
    print(base64.b32decode(l + "======").hex())
)",
                               ingresso);
  for (const auto& l : linee(u.testo)) EXPECT_EQ(l, hex(k));
}

TEST(SincroniaChiave, DerivazioneComeHmacDiPython) {
  std::string ingresso;
  std::vector<Chiave> chiavi;
  for (int i = 0; i < 10; ++i) {
    chiavi.push_back(nuova_chiave());
    ingresso += hex(chiavi.back()) + "\n";
  }
  const auto u = prova::python(R"(
import hmac, hashlib, sys
for l in sys.stdin.read().split():
    k = bytes.fromhex(l)
    h = lambda t: hmac.new(k, t, hashlib.sha256)
    print(h(b"brivalto:cass").hexdigest()[:32], h(b"brivalto:gettone").hexdigest(), h(b"brivalto:cifra").hexdigest())
)",
                               ingresso);
  ASSERT_EQ(u.codice, 0);
  const auto attesi = linee(u.testo);
  ASSERT_EQ(attesi.size(), chiavi.size());
  for (size_t i = 0; i < chiavi.size(); ++i) {
    const auto d = deriva(chiavi[i]);
    // The id is the first half of its digest, 32 hex digits; the gettone is a full digest as text,
    // and cifra is raw bytes, turned to hex only for this comparison.
    EXPECT_EQ(d.id + " " + d.gettone + " " + hex(d.cifra), attesi[i]);
    EXPECT_EQ(d.id.size(), 32u);
    EXPECT_EQ(d.gettone.size(), 64u);
  }
  EXPECT_NE(deriva(chiavi[0]).id, deriva(chiavi[1]).id);
}

TEST(SincroniaFile, TestoCompattoComeJsonDumps) {
  const Json d = documento_difficile();
  const std::string nostro = testo_compatto(d);
  // Python parses our text and writes it again, so the two agree only if ours already has the form
  // json.dumps gives. Bytes go through buffer, so the locale's encoding plays no part.
  const auto u = prova::python(R"(
import json, sys
t = sys.stdin.buffer.read().decode("utf-8")
sys.stdout.buffer.write(json.dumps(json.loads(t), separators=(",", ":"), ensure_ascii=False).encode("utf-8"))
)",
                               nostro);
  ASSERT_EQ(u.codice, 0);
  EXPECT_EQ(u.testo, nostro);
  // rfind with position 0 can only match at the start, which makes it a prefix test.
  EXPECT_EQ(nostro.rfind("{\"formato\":1,\"zeta\":", 0), 0u) << "members stay in document order";
  EXPECT_NE(nostro.find("Pokémon ポケモン 🃏"), std::string::npos);
}

TEST(SincroniaFile, NumeriComePython) {
  // Python's repr at the edges of its positional form, and numbers of every size in between.
  Json v = Json::array({0.0001, 9.999999999999999e-05, 1e16, 9999999999999998.0, 9007199254740994.0, 0.1 + 0.2,
                        1e15 + 0.3, 123456789.125, -2.5, 1e-07, 5e-324, 1.7976931348623157e308, 100.0, 0.5, 2.675,
                        -1234567890123456.8, 0.00012345678901234567});
  std::uint64_t s = 20251217;
  for (int i = 0; i < 20000; ++i) {
    // A linear generator with a fixed seed: the unsigned product wraps by definition, so each run
    // checks the same numbers.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const double m = 1.0 + static_cast<double>(s >> 11) / 9007199254740992.0;
    // s >> 11 leaves 53 bits, a full mantissa for m between 1 and 2. The exponent runs from -24 to
    // 65, which crosses both points where Python changes notation, 1e-4 and 1e16.
    const double x = std::ldexp(m, static_cast<int>((s >> 3) % 90) - 24);
    v.push_back(i % 2 ? x : -x);
    // 20 bits divided by 100 give values up to 10485.75, with at most two decimals, like amounts
    // of money.
    v.push_back(static_cast<double>(s >> 44) / 100.0);
  }
  const std::string nostro = testo_compatto(v);
  const auto u = prova::python(R"(
import json, sys
sys.stdout.write(json.dumps(json.loads(sys.stdin.read()), separators=(",", ":")))
)",
                               nostro);
  ASSERT_EQ(u.codice, 0);
  EXPECT_EQ(u.testo, nostro);
}

TEST(SincroniaFile, PythonDecifraIlNostroFileEViceversa) {
  const auto d = deriva(nuova_chiave());
  const Json doc = documento_difficile();
  // The script takes this layout apart: a 4-byte mark, a 12-byte nonce, then the AES-GCM output
  // over the gzipped text. The mark is also the associated data, so both sides must pass it or
  // decryption fails.
  const std::string file = cifra(d.cifra, doc);
  ASSERT_EQ(file.substr(0, 4), "BRS1");
  const auto u = prova::python(R"(
import gzip, json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
chiave, file = sys.stdin.read().split()
chiave, file = bytes.fromhex(chiave), bytes.fromhex(file)
assert file[:4] == b"BRS1"
chiaro = gzip.decompress(AESGCM(chiave).decrypt(file[4:16], file[16:], b"BRS1"))
doc = json.loads(chiaro.decode("utf-8"))
# the text is exactly json.dumps of the document in its own order
assert chiaro == json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8"), chiaro
doc["tabelle"]["possessi"][0]["nome"] += " da python"
testo = json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
import os
nonce = os.urandom(12)
nuovo = b"BRS1" + nonce + AESGCM(chiave).encrypt(nonce, gzip.compress(testo, 9), b"BRS1")
print(nuovo.hex())
)",
                               hex(d.cifra) + " " + hex(file));
  ASSERT_EQ(u.codice, 0) << u.testo;
  std::string h = u.testo;
  while (!h.empty() && h.back() == '\n') h.pop_back();
  const Json letto = decifra(d.cifra, da_hex(h));
  Json atteso = doc;
  // Python appended to the name before encrypting, so a match proves that its file was read and
  // not an echo of ours.
  atteso["tabelle"]["possessi"][0]["nome"] = doc["tabelle"]["possessi"][0]["nome"].get<std::string>() + " da python";
  EXPECT_EQ(testo_compatto(letto), testo_compatto(atteso));
}

TEST(SincroniaFile, NonceNuovoEFileEstranei) {
  const auto d = deriva(nuova_chiave());
  const Json doc = documento_difficile();
  // Each call draws a new nonce, so the same document under the same key gives different bytes
  // that decrypt to the same text.
  const auto f1 = cifra(d.cifra, doc), f2 = cifra(d.cifra, doc);
  EXPECT_NE(f1, f2);
  EXPECT_EQ(testo_compatto(decifra(d.cifra, f1)), testo_compatto(decifra(d.cifra, f2)));

  const std::string sconosciuto = MSG_FILE_SCONOSCIUTO, sbagliato = MSG_CODICE_SBAGLIATO;
  // A file that is too short, empty or differently marked is reported as unknown; one with the
  // right mark that fails to decrypt is reported as a wrong code.
  EXPECT_EQ(messaggio([&] { decifra(d.cifra, "BRS"); }), sconosciuto);
  EXPECT_EQ(messaggio([&] { decifra(d.cifra, ""); }), sconosciuto);
  EXPECT_EQ(messaggio([&] { decifra(d.cifra, "BRS2" + f1.substr(4)); }), sconosciuto);
  EXPECT_EQ(messaggio([&] { decifra(deriva(nuova_chiave()).cifra, f1); }), sbagliato);
  std::string guasto = f1;
  // Byte 20 lies past the 16 bytes of mark and nonce, so the flipped bit is in the encrypted part
  // and the authentication tag no longer matches.
  guasto[20] = static_cast<char>(guasto[20] ^ 1);
  EXPECT_EQ(messaggio([&] { decifra(d.cifra, guasto); }), sbagliato);
  // Only 4 bytes follow the nonce, fewer than the 16 of a GCM tag.
  EXPECT_EQ(messaggio([&] { decifra(d.cifra, f1.substr(0, 20)); }), sbagliato);
}

TEST(SincroniaFile, DecompressioneLimitata) {
  const std::string grande(1 << 20, 'a');
  const auto gz = comprimi(grande);
  EXPECT_EQ(decomprimi(gz), grande);
  // Output beyond the limit is an error, not a text cut at 1000 bytes; half a stream is refused as
  // well.
  EXPECT_THROW(decomprimi(gz, 1000), core::Errore);
  EXPECT_THROW(decomprimi(gz.substr(0, gz.size() / 2)), core::Errore);
  EXPECT_THROW(decomprimi("non gzip"), core::Errore);
}

TEST(SincroniaFile, TestoCanonicoEUguaglianza) {
  // Sorted members, whole numbers as integers, exponent only below 0.0001.
  const Json r = Json::parse(R"({"b":3.0,"a":"è\"","c":[0.00001,0.5,1e16,-0.0,12345678.9],"d":null,"e":true})");
  // Unlike testo_compatto, this form sorts the members and drops the type of a whole number: 3.0
  // becomes 3, -0.0 becomes 0 and 1e16 is written out in digits.
  EXPECT_EQ(canonico(r), R"({"a":"è\"","b":3,"c":[1e-05,0.5,10000000000000000,0,12345678.9],"d":null,"e":true})");
  const std::vector<std::pair<Json, Json>> coppie = {
      {2, 2.0},
      {1, true},
      {Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2.0,"a":1})")},
      {Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"a":1,"b":3})")},
      {9007199254740993LL, 9007199254740992.0},
      {-0.0, 0},
      {"3", 3},
      {nullptr, nullptr},
      {nullptr, ""},
      {Json::parse("[1,2]"), Json::parse("[1.0,2]")},
      {static_cast<std::uint64_t>(5), 5},
  };
  // No answer is fixed per pair: uguale_canonico has to agree with comparing the canonical texts.
  // The pair around 2^53 would look equal if the integer were first turned into a double.
  for (const auto& [a, b] : coppie) EXPECT_EQ(uguale_canonico(a, b), canonico(a) == canonico(b)) << a << " " << b;
}
