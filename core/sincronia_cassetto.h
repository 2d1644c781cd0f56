#pragma once
// The client of the sync drawer: one endpoint that keeps one encrypted file and a version per link.
// The drawer id travels in the query, the write token in X-Token; neither reaches a log or a message.
#include <optional>
#include <string>

#include "core/errore.h"
#include "core/sincronia_chiave.h"
#include "core/sincronia_file.h"
#include "core/sito.h"

namespace core::sincronia {

inline constexpr const char* URL_PREDEFINITO = core::sito::SYNC_URL;
inline constexpr const char* USER_AGENT_CASSETTO = "Brivalto";

inline constexpr const char* MSG_REVOCATO_SCARICA =
    "Questo collegamento non è più valido (è stato scollegato o il codice è sbagliato).";
inline constexpr const char* MSG_REVOCATO = "Questo collegamento non è più valido.";
inline constexpr const char* MSG_INDIRIZZO =
    "L'indirizzo del servizio di sincronizzazione deve cominciare con https://.";

inline constexpr const char* MSG_TROPPO_GRANDE =
    "Il file sul servizio di sincronizzazione è troppo grande per essere un file di Brivalto.";
inline constexpr const char* MSG_VERSIONE = "Il servizio di sincronizzazione ha indicato una versione non valida.";

// A real sync file is its compressed document and 32 bytes around it; its compressed document
// cannot pass the decompressed cap, so a download beyond this is stopped as it arrives.
inline constexpr std::size_t MASSIMO_FILE_CASSETTO =
    MASSIMO_DECOMPRESSO + INTESTAZIONE.size() + LUNGHEZZA_NONCE + LUNGHEZZA_TAG;
// Versions are positive and stay exact in every JSON reader (2^53).
inline constexpr long long MASSIMA_VERSIONE = 9007199254740992LL;

// The drawer moved on since the version an upload was based on. It carries no message.
class Conflitto : public Errore {
 public:
  Conflitto() : Errore("") {}
};

// The server refused the link (403): it was dissolved or the code is wrong.
class CollegamentoRevocato : public Errore {
 public:
  using Errore::Errore;
};

struct FileCassetto {
  std::optional<std::string> file;  // none when the drawer holds no file yet
  long long versione = 0;
};

FileCassetto scarica(const std::string& url, const Derivate& d, double timeout = 30);

// The drawer's version, or none when the answer does not tell it.
std::optional<long long> versione_remota(const std::string& url, const Derivate& d, double timeout = 15);

// Uploads a file based on `versione_base` and returns the new version; throws Conflitto on 409.
long long carica(const std::string& url, const Derivate& d, const std::string& file, long long versione_base,
                 double timeout = 60);

// Asks the server to dissolve the link. Its answer, and any failure, are ignored.
void scollega(const std::string& url, const Derivate& d);

}  // namespace core::sincronia
