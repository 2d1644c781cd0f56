#pragma once
// Shared by the catalogue's source files only: the column lists of the three records and the
// row readers.
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogo.h"
#include "core/sql.h"

namespace core::catalogo::interno {

inline constexpr const char* COLONNE_ESPANSIONE =
    "e.id, e.serie_id, e.nome_it, e.nome_en, e.codice, e.regione, e.data_uscita, e.tot_carte, e.tot_stampate, "
    "e.logo_path, e.simbolo_path";
inline constexpr const char* COLONNE_CARTA =
    "c.id, c.espansione_id, c.numero, c.nome_it, c.nome_en, c.rarita, c.categoria, c.regione, c.img_url, "
    "c.img_url_alt, c.varianti";
inline constexpr const char* COLONNE_PRODOTTO =
    "p.id, p.espansione_id, p.nome_it, p.nome_en, p.tipo, p.lingua, p.img_url, p.img_url_alt";

// Records from the current row, columns in the order of the lists above starting at 0.
Espansione espansione_da(SQLite::Statement& q);
Carta carta_da(SQLite::Statement& q);
Prodotto prodotto_da(SQLite::Statement& q);

std::optional<std::string> testo_o_nulla(SQLite::Statement& q, int i);
std::string testo_o_vuoto(SQLite::Statement& q, int i);
std::optional<long long> intero_o_nulla(SQLite::Statement& q, int i);

using core::sql::like_contiene;

}  // namespace core::catalogo::interno
