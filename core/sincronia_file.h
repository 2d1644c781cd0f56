#pragma once
// The encrypted sync file ("BRS1"): magic, nonce, AES-256-GCM of the gzip of the compact JSON
// document, tag. The magic is also the associated data, so it cannot be swapped.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/sincronia_chiave.h"
#include "core/sincronia_documento.h"
#include "core/sincronia_json.h"

namespace core::sincronia {

inline constexpr std::string_view INTESTAZIONE = "BRS1";
inline constexpr int FORMATO = 1;
inline constexpr size_t LUNGHEZZA_NONCE = 12;
inline constexpr size_t LUNGHEZZA_TAG = 16;
// A document larger than this once decompressed is refused rather than filling the memory: a sync
// holds about seven times its document at most (the local and remote documents, the merge, the
// texts while they are read), so a document at the cap fits in 2 GiB.
inline constexpr size_t MASSIMO_DECOMPRESSO = size_t{200} * 1024 * 1024;

inline constexpr const char* MSG_FILE_SCONOSCIUTO = "File di sincronizzazione non riconosciuto.";
inline constexpr const char* MSG_CODICE_SBAGLIATO = "Il codice non corrisponde a questi dati (codice sbagliato?).";
inline constexpr const char* MSG_FILE_DANNEGGIATO = "File di sincronizzazione danneggiato.";
inline constexpr const char* MSG_FILE_TROPPO_GRANDE =
    "File di sincronizzazione rifiutato: decompresso supera i 200 MiB che un file di sincronizzazione può contenere.";
inline constexpr const char* MSG_FILE_ANNIDATO =
    "File di sincronizzazione rifiutato: contiene dati annidati oltre 64 livelli, che nessuna riga vera ha.";

// The sync file of a data document, under a fresh random nonce.
std::string cifra(const ChiaveCifra& chiave, const Json& dati);

// The data document of a sync file. The tag is verified before a byte is decompressed.
Json decifra(const ChiaveCifra& chiave, std::string_view file);

// The same on compact documents, and the document's text alone (its nesting checked, not read).
std::string cifra(const ChiaveCifra& chiave, const Documento& dati);
Documento decifra_documento(const ChiaveCifra& chiave, std::string_view file);
std::string decifra_testo(const ChiaveCifra& chiave, std::string_view file);
Documento documento_di(std::string_view testo);

// A gzip stream (level 9) of the bytes.
std::string comprimi(std::string_view dati);

// The same stream fed in pieces. One text that ends in two ways (the sync file and the base, which
// adds a member) is deflated once: `biforca` hands over the bytes made so far and returns a second
// stream that goes on from the same point.
class Compressore {
 public:
  Compressore();
  Compressore(Compressore&&) noexcept;
  Compressore& operator=(Compressore&&) = delete;
  ~Compressore();
  void aggiungi(std::string_view dati);
  // The compressed bytes so far, taken out of the stream, and a copy of the stream from here on.
  std::pair<std::string, Compressore> biforca();
  // The last bytes: the rest of the stream, `coda` included, up to the gzip trailer.
  std::string fine(std::string_view coda);

 private:
  struct Stato;
  explicit Compressore(std::unique_ptr<Stato> s);
  void spingi(std::string_view dati, int flush);
  std::unique_ptr<Stato> s_;
};

// The sync file of a gzip stream given as two consecutive pieces.
std::string cifra_compresso(const ChiaveCifra& chiave, std::string_view gz, std::string_view gz_coda = {});
// The bytes of a gzip stream; throws core::Errore on a broken stream or past `massimo` bytes.
std::string decomprimi(std::string_view gz, size_t massimo = MASSIMO_DECOMPRESSO);

}  // namespace core::sincronia
