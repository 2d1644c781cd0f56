#include "core/sincronia_file.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <memory>

#include "core/errore.h"
#include "core/gzip.h"
#include "core/json_limite.h"

namespace core::sincronia {

namespace {

using Contesto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Contesto nuovo_contesto() {
  Contesto c(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!c) throw Errore("cifratura non disponibile");
  return c;
}

const unsigned char* byte(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* byte(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string comprimi(std::string_view dati) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Errore("compressione non disponibile");
  std::string out(deflateBound(&z, static_cast<uLong>(dati.size())), '\0');
  z.next_in = const_cast<Bytef*>(byte(dati));
  z.avail_in = static_cast<uInt>(dati.size());
  z.next_out = byte(out);
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  const auto scritti = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw Errore("compressione non riuscita");
  out.resize(scritti);
  return out;
}

std::string decomprimi(std::string_view gz, size_t massimo) {
  // Every member in turn; bytes after them that are not a member are damage.
  try {
    return core::gzip::decomprimi(gz, massimo);
  } catch (const Errore&) {
    throw Errore(MSG_FILE_DANNEGGIATO);
  }
}

namespace {

std::string cifra_testo(const ChiaveCifra& chiave, std::string_view testo) {
  const std::string chiaro = comprimi(testo);
  std::string out(INTESTAZIONE);
  out.resize(INTESTAZIONE.size() + LUNGHEZZA_NONCE + chiaro.size() + LUNGHEZZA_TAG);
  unsigned char* nonce = byte(out) + INTESTAZIONE.size();
  if (RAND_bytes(nonce, static_cast<int>(LUNGHEZZA_NONCE)) != 1) throw Errore("impossibile generare un nonce casuale");
  auto c = nuovo_contesto();
  int n = 0;
  unsigned char* cifrato = nonce + LUNGHEZZA_NONCE;
  if (EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(LUNGHEZZA_NONCE), nullptr) != 1 ||
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, chiave.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &n, byte(INTESTAZIONE), static_cast<int>(INTESTAZIONE.size())) != 1 ||
      EVP_EncryptUpdate(c.get(), cifrato, &n, byte(chiaro), static_cast<int>(chiaro.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), cifrato + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(LUNGHEZZA_TAG), cifrato + chiaro.size()) != 1)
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
  if (json_limite::troppo_profondo(testo)) throw Errore(MSG_FILE_ANNIDATO);
  return testo;
}

}  // namespace

std::string cifra(const ChiaveCifra& chiave, const Json& dati) { return cifra_testo(chiave, testo_compatto(dati)); }

std::string cifra(const ChiaveCifra& chiave, const Documento& dati) { return cifra_testo(chiave, dati.testo()); }

Json decifra(const ChiaveCifra& chiave, std::string_view file) {
  Json doc = Json::parse(decifra_testo(chiave, file), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw Errore(MSG_FILE_DANNEGGIATO);
  return doc;
}

Documento decifra_documento(const ChiaveCifra& chiave, std::string_view file) {
  auto doc = Documento::leggi(decifra_testo(chiave, file));
  if (!doc) throw Errore(MSG_FILE_DANNEGGIATO);
  return std::move(*doc);
}

}  // namespace core::sincronia
