#pragma once
// The three-way row merge of two data documents against the base of the last sync. A pure function:
// the phone app runs the same rules, so every order and tie-break here is part of the contract.
#include <array>
#include <string>
#include <string_view>

#include "core/sincronia_documento.h"
#include "core/sincronia_json.h"

namespace core::sincronia {

// The synced tables, in merge order.
inline constexpr std::array<std::string_view, 7> TABELLE = {"collezioni", "acquisti", "movimenti", "possessi",
                                                            "preferiti",  "scambi",   "snapshot"};

struct Figlia {
  std::string_view tabella;
  std::string_view padre;
  std::string_view colonna;  // the link to the parent's id
};
inline constexpr std::array<Figlia, 2> FIGLIE = {
    {{"scambi_righe", "scambi", "scambio_id"}, {"snapshot_righe", "snapshot", "snapshot_id"}}};

// Columns whose changes on both sides add up.
inline constexpr std::array<std::string_view, 1> CONTATORI = {"quantita"};

// Columns of the wishlist's second unique key.
inline constexpr std::array<std::string_view, 3> CHIAVE_PREFERITI = {"oggetto_tipo", "oggetto_id", "tipo"};
// What the store writes for a key column that a row lacks (none: the column stays null).
inline constexpr std::array<std::string_view, 3> CHIAVE_PREFERITI_DEFAULT = {"", "", "wishlist"};

// The merged document: `formato` 1 and the seven tables then the two child tables. `remoto` and
// `base` may be null; a null or empty base gives a two-way merge. `adesso` is the time written on
// rows that the fusion of same-named collections changes (empty: core::db::now_iso()).
Json fondi(const Json& locale, const Json& remoto, const Json& base = nullptr, std::string_view adesso = {});

// The same merge on compact documents; `remoto` and `base` may be none, and a base that is none or
// an empty object gives a two-way merge. The result borrows the texts of its inputs: they must
// outlive it.
Documento fondi(const Documento& locale, const Documento* remoto, const Documento* base, std::string_view adesso = {});
bool uguali(const Documento& a, const Documento& b);

// Whether two documents hold the same rows in the nine tables (order and `formato` ignored).
bool uguali(const Json& a, const Json& b);

// The rows of a table of a document (an empty array when the document or table is missing).
const Json& righe(const Json& doc, std::string_view tabella);

}  // namespace core::sincronia
