/*
 * Turns a data document into an encrypted sync file and back. Writing goes from compact text
 * through the gzip stream of `Compressore` to `cifra_compresso`, which lays out and seals the
 * file. Reading runs the other way in `decifra_testo`, which hands text to a JSON reader only
 * after the tag, the decompressed size and the nesting have passed. A caller whose text ends in
 * two ways can drive `Compressore` itself and give the shared piece and its ending to
 * `cifra_compresso` as `chiaro` and `coda`. Failures reach the caller as `Errore`.
 */
#include "core/sincronia_file.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "core/errore.h"
#include "core/gzip.h"
#include "core/json_limite.h"

namespace core::sincronia {

namespace {

using Contesto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Throws instead of returning null, so callers pass `c.get()` on unchecked; the deleter frees the
// context when a later step throws.
Contesto nuovo_contesto() {
  Contesto c(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!c) throw Errore("cifratura non disponibile");
  return c;
}

const unsigned char* byte(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* byte(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// AES-GCM is a stream: the pieces are encrypted one after the other, in 1 GiB steps (an int counts them).
bool cifra_pezzi(EVP_CIPHER_CTX* c, unsigned char* out, std::string_view a, std::string_view b) {
  for (std::string_view p : {a, b})
    for (std::size_t i = 0; i < p.size(); i += 1u << 30) {
      const auto pezzo = p.substr(i, 1u << 30);
      int n = 0;
      if (EVP_EncryptUpdate(c, out, &n, byte(pezzo), static_cast<int>(pezzo.size())) != 1) return false;
      // GCM writes as many bytes as it reads, so `b` lands directly after `a`, as if the two were
      // one buffer.
      out += n;
    }
  return true;
}

}  // namespace

// zlib's internal state points back to its `z_stream`, so this struct must stay at one address: it
// lives on the heap, and moving a `Compressore` moves only the pointer.
struct Compressore::Stato {
  z_stream z{};
  bool aperto = false;
  std::string out;
  // `aperto` is set only once zlib has initialised or copied `z`, so a failed start is not closed.
  ~Stato() {
    if (aperto) deflateEnd(&z);
  }
};

Compressore::Compressore() : s_(std::make_unique<Stato>()) {
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&s_->z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Errore("compressione non disponibile");
  s_->aperto = true;
}
Compressore::Compressore(std::unique_ptr<Stato> s) : s_(std::move(s)) {}
Compressore::Compressore(Compressore&&) noexcept = default;
Compressore::~Compressore() = default;

void Compressore::spingi(std::string_view dati, int flush) {
  z_stream& z = s_->z;
  z.next_in = const_cast<Bytef*>(byte(dati));
  z.avail_in = static_cast<uInt>(dati.size());
  for (;;) {
    std::string& out = s_->out;
    // Each call to deflate gets at least 64 KiB of room; the buffer starts at 1 MiB or more and at
    // least doubles.
    if (out.capacity() - out.size() < 65536) out.reserve(std::max<std::size_t>(2 * out.capacity(), 1 << 20));
    const std::size_t prima = out.size();
    out.resize(out.capacity());
    z.next_out = byte(out) + prima;
    z.avail_out = static_cast<uInt>(out.size() - prima);
    const int r = deflate(&z, flush);
    // Cuts off the room deflate left unused: with 1,000 bytes held, room for 70,000 and 69,000
    // left over, 2,000 remain.
    out.resize(out.size() - z.avail_out);
    if (r == Z_STREAM_ERROR) throw Errore("compressione non riuscita");
    // A full output buffer can mean that zlib still holds bytes back, so without Z_FINISH the loop
    // ends only when the input is used up and room is left. With Z_FINISH only Z_STREAM_END proves
    // that the trailer is written.
    if (flush == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
  }
}

void Compressore::aggiungi(std::string_view dati) {
  // zlib counts its input in 32 bits.
  for (std::size_t i = 0; i < dati.size(); i += 1u << 30) spingi(dati.substr(i, 1u << 30), Z_NO_FLUSH);
}

// Bytes zlib has taken in but not yet written are copied with its state, so the returned prefix
// followed by the `fine` of either stream is a complete gzip.
std::pair<std::string, Compressore> Compressore::biforca() {
  auto altro = std::make_unique<Stato>();
  if (deflateCopy(&altro->z, &s_->z) != Z_OK) throw Errore("compressione non riuscita");
  altro->aperto = true;
  std::string fatti = std::move(s_->out);
  s_->out = std::string();
  return {std::move(fatti), Compressore(std::move(altro))};
}

// Ends the stream, so nothing may be added afterwards. After `biforca` the result holds only the
// bytes made since the split.
std::string Compressore::fine(std::string_view coda) {
  aggiungi(coda);
  spingi({}, Z_FINISH);
  return std::move(s_->out);
}

std::string comprimi(std::string_view dati) {
  Compressore c;
  return c.fine(dati);
}

std::string decomprimi(std::string_view gz, size_t massimo) {
  // Every member in turn; bytes after them that are not a member are damage.
  try {
    return core::gzip::decomprimi(gz, massimo);
  } catch (const core::gzip::OltreIlLimite&) {
    throw Errore(MSG_FILE_TROPPO_GRANDE);
  } catch (const Errore&) {
    throw Errore(MSG_FILE_DANNEGGIATO);
  }
}

std::string cifra_compresso(const ChiaveCifra& chiave, std::string_view chiaro, std::string_view coda) {
  std::string out(INTESTAZIONE);
  const std::size_t n_chiaro = chiaro.size() + coda.size();
  // Sized once, so the pointers into `out` stay valid. For 100 bytes of gzip the file takes 4 + 12
  // + 100 + 16 = 132, with the ciphertext at 16 and the tag at 116.
  out.resize(INTESTAZIONE.size() + LUNGHEZZA_NONCE + n_chiaro + LUNGHEZZA_TAG);
  unsigned char* nonce = byte(out) + INTESTAZIONE.size();
  // A nonce used twice under one key breaks GCM's secrecy and its tag, so a failed random source
  // stops the write.
  if (RAND_bytes(nonce, static_cast<int>(LUNGHEZZA_NONCE)) != 1) throw Errore("impossibile generare un nonce casuale");
  auto c = nuovo_contesto();
  int n = 0;
  unsigned char* cifrato = nonce + LUNGHEZZA_NONCE;
  // The order matters: the nonce length is set before the nonce, the magic goes in with no output
  // buffer as associated data before the text, and the tag exists only after the final call.
  if (EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(LUNGHEZZA_NONCE), nullptr) != 1 ||
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, chiave.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &n, byte(INTESTAZIONE), static_cast<int>(INTESTAZIONE.size())) != 1 ||
      !cifra_pezzi(c.get(), cifrato, chiaro, coda) || EVP_EncryptFinal_ex(c.get(), cifrato + n_chiaro, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(LUNGHEZZA_TAG), cifrato + n_chiaro) != 1)
    throw Errore("cifratura non riuscita");
  return out;
}

// The decompressed text of a sync file, its nesting checked.
std::string decifra_testo(const ChiaveCifra& chiave, std::string_view file) {
  if (file.size() < INTESTAZIONE.size() || file.substr(0, INTESTAZIONE.size()) != INTESTAZIONE)
    throw Errore(MSG_FILE_SCONOSCIUTO);
  if (file.size() < INTESTAZIONE.size() + LUNGHEZZA_NONCE + LUNGHEZZA_TAG) throw Errore(MSG_CODICE_SBAGLIATO);
  const auto nonce = file.substr(INTESTAZIONE.size(), LUNGHEZZA_NONCE);
  const auto cifrato = file.substr(INTESTAZIONE.size() + LUNGHEZZA_NONCE,
                                   file.size() - INTESTAZIONE.size() - LUNGHEZZA_NONCE - LUNGHEZZA_TAG);
  // A copy, because OpenSSL takes the tag through a pointer to non-const.
  std::string tag(file.substr(file.size() - LUNGHEZZA_TAG));
  std::string chiaro(cifrato.size(), '\0');
  auto c = nuovo_contesto();
  int n = 0;
  if (EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(LUNGHEZZA_NONCE), nullptr) != 1 ||
      EVP_DecryptInit_ex(c.get(), nullptr, nullptr, chiave.data(), byte(nonce)) != 1 ||
      EVP_DecryptUpdate(c.get(), nullptr, &n, byte(INTESTAZIONE), static_cast<int>(INTESTAZIONE.size())) != 1 ||
      EVP_DecryptUpdate(c.get(), byte(chiaro), &n, byte(cifrato), static_cast<int>(cifrato.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(LUNGHEZZA_TAG), byte(tag)) != 1)
    throw Errore("decifratura non disponibile");
  int fine = 0;
  // Nothing of the plaintext is used before the tag has been verified here.
  if (EVP_DecryptFinal_ex(c.get(), byte(chiaro) + n, &fine) != 1) throw Errore(MSG_CODICE_SBAGLIATO);
  std::string testo = decomprimi(chiaro);
  testo.shrink_to_fit();  // it is held while the document is read: no room to spare
  // Done before parsing, so that both `decifra` and `decifra_documento` read text of bounded
  // depth.
  if (json_limite::troppo_profondo(testo)) throw Errore(MSG_FILE_ANNIDATO);
  return testo;
}

std::string cifra(const ChiaveCifra& chiave, const Json& dati) {
  return cifra_compresso(chiave, comprimi(testo_compatto(dati)));
}

std::string cifra(const ChiaveCifra& chiave, const Documento& dati) {
  return cifra_compresso(chiave, comprimi(dati.testo()));
}

Json decifra(const ChiaveCifra& chiave, std::string_view file) {
  // With exceptions off, broken JSON comes back as a discarded value, which the next line turns
  // into this module's own error.
  Json doc = Json::parse(decifra_testo(chiave, file), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw Errore(MSG_FILE_DANNEGGIATO);
  return doc;
}

Documento documento_di(std::string_view testo) {
  // Too many rows makes `leggi` throw its own message, which passes through; an empty result means
  // the text is no JSON object.
  auto doc = Documento::leggi(testo);
  if (!doc) throw Errore(MSG_FILE_DANNEGGIATO);
  return std::move(*doc);
}

Documento decifra_documento(const ChiaveCifra& chiave, std::string_view file) {
  return documento_di(decifra_testo(chiave, file));
}

}  // namespace core::sincronia
