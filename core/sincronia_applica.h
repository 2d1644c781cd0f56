#pragma once
// The store as a data document and back, and the base document of the last sync beside the store.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"
#include "core/sincronia_documento.h"
#include "core/sincronia_json.h"

namespace core::sincronia {

inline constexpr const char* META_IN_CORSO = "sync_in_corso";
inline constexpr const char* SUFFISSO_BASE = "-sincronia.json.gz";
// The largest count of copies (`quantita`) a written row may carry.
inline constexpr long long MASSIMA_QUANTITA = 1000000;
// The refusal of a row past it: "... la riga «{chi}» di {tabella} ha quantità {valore} ...".
std::string messaggio_quantita(std::string_view tabella, std::string_view chi, std::string_view valore);
// The refusal of an amount in euros (importo, prezzi, totali, spedizione, conguaglio) past
// numeri::IMPORTO_MASSIMO, and of a count or amount that is not a number (a text that does not
// read as one: the store would keep it as a text).
std::string messaggio_importo(std::string_view tabella, std::string_view chi, std::string_view colonna,
                              std::string_view valore);
std::string messaggio_non_numero(std::string_view tabella, std::string_view chi, std::string_view colonna);

// Every row (soft-deleted ones too) of the nine synced tables, columns in their declared order.
Json istantanea(Db& db);

// Writes a merged document into the store in one transaction (a savepoint inside the caller's) and
// returns the rows and child groups it changed. On any failure nothing of it remains.
int applica(Db& db, const Json& unito);

// The same, inside the caller's open transaction, against `attuale`: the store's own document read
// in that same transaction.
int applica_su(Db& db, const Json& unito, const Json& attuale);

// The same on compact documents.
Documento istantanea_documento(Db& db);
int applica_su(Db& db, const Documento& unito, const Documento& attuale);
std::optional<Documento> leggi_base_documento(Db& db, const std::string& cassetto);
bool salva_base(Db& db, const Documento& dati, const std::string& cassetto);

// The store's document as compact JSON, the bytes of istantanea_documento(db).testo(), handed to
// `pezzo` about a MiB at a time straight from SQLite: no document of the store is built or held.
// The caller opens the transaction that makes it one consistent reading.
void scrivi_istantanea(Db& db, const std::function<void(std::string_view)>& pezzo);

// What the base file adds at the end of a document's text: the member `cassetto` and the closing
// brace.
std::string coda_base(const std::string& cassetto);

// Writes a base file already compressed (two consecutive pieces of one gzip stream), as salva_base.
bool salva_base_compressa(Db& db, std::string_view gz, std::string_view gz_coda = {});

// The base file of a store: beside it, its name without extension and "-sincronia.json.gz".
// None for a store without a file of its own.
std::optional<std::filesystem::path> percorso_base(Db& db);

// The base file's text, decompressed, or none; and the base document of a text for drawer
// `cassetto`, or none when it is no document or of another drawer.
std::optional<std::string> leggi_testo_base(Db& db);
std::optional<Documento> documento_base(std::string_view testo, const std::string& cassetto);
// Whether a base text is the document `testo` saved for `cassetto` byte for byte: then the two
// documents are one, and only one of them need be read.
bool base_di(std::string_view testo_base, std::string_view testo, const std::string& cassetto);

// The base document of drawer `cassetto`, or none when missing, unreadable or of another drawer.
std::optional<Json> leggi_base(Db& db, const std::string& cassetto);

// Writes the base file (under a temporary name, then renamed over the old one). A failure of the
// file system leaves the old base and is not an error; the return says whether it was written.
bool salva_base(Db& db, const Json& dati, const std::string& cassetto);

}  // namespace core::sincronia
