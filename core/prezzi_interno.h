#pragma once
// Shared by the price module's source files only: the value rules on data already read, so the
// one-copy reads and the batched totals apply the very same rule.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/prezzi.h"
#include "core/sql.h"

namespace core::prezzi::interno {

inline constexpr const char* COLONNE_PREZZO =
    "fonte, data, low, trend, avg7, avg30, low_reverse, trend_reverse, low_holo, trend_holo, n_offerte";

inline constexpr const char* COLONNE_PREZZO_V =
    "v.fonte, v.data, v.low, v.trend, v.avg7, v.avg30, v.low_reverse, v.trend_reverse, v.low_holo, v.trend_holo, "
    "v.n_offerte";

// A Prezzo from the current row, its columns in the order of COLONNE_PREZZO starting at `da`.
Prezzo prezzo_da(SQLite::Statement& q, int da = 0);

// Keeps the current row of `q` (its source at column `da`, then the day and the figures in the
// order of COLONNE_PREZZO) in `prezzi` when it is the newest of its source so far. With
// `tutte` false only low and trend are read.
template <class Q>
void prendi_se_piu_nuovo(std::vector<Prezzo>& prezzi, const Q& q, int da, bool tutte) {
  const std::string_view f = q.testo(da), data = q.testo(da + 1);
  Prezzo* esistente = nullptr;
  for (auto& p : prezzi)
    if (p.fonte == f) esistente = &p;
  // The figures are read only for a row that wins: most rows are older days of a source.
  if (esistente && esistente->data.compare(data) >= 0) return;
  // Room for both sources at once: an object has a row of each, most times.
  if (!esistente && prezzi.empty()) prezzi.reserve(2);
  Prezzo& p = esistente ? *esistente : prezzi.emplace_back();
  p.fonte = f;
  p.data = data;
  p.low = q.reale_o_nulla(da + 2);
  p.trend = q.reale_o_nulla(da + 3);
  if (!tutte) return;
  p.avg7 = q.reale_o_nulla(da + 4);
  p.avg30 = q.reale_o_nulla(da + 5);
  p.low_reverse = q.reale_o_nulla(da + 6);
  p.trend_reverse = q.reale_o_nulla(da + 7);
  p.low_holo = q.reale_o_nulla(da + 8);
  p.trend_holo = q.reale_o_nulla(da + 9);
  p.n_offerte = q.nullo(da + 10) ? std::nullopt : std::optional<long long>(q.intero(da + 10));
}

// Whether a failed read of offerte_gradate failed because the table does not exist.
bool tabella_mancante(Db& db, const SQLite::Exception& e);

// The grading and personal-value fields of a copy and its variant.
struct CampiCopia {
  std::optional<std::string> graded;
  std::optional<std::string> valore_fonte;
  std::optional<double> valore_personale;
  std::string variante = "normal";
};

CampiCopia campi_copia(Db& db, const Riga& riga);

// valore_gradata on offer prices (cheapest first) and the raw price, both asked lazily.
ValoreGradata gradata(const std::string& graded, const OpzioniGradata& o,
                      const std::function<std::vector<double>(const EnteVoto&)>& prezzi_offerte,
                      const std::function<std::optional<double>()>& valore_raw);

// valore_possesso on the copy's fields; `unitario` gives the list price of a variant.
std::optional<double> valore_copia(const CampiCopia& c, const std::string& fonte,
                                   const std::function<std::vector<double>(const EnteVoto&)>& prezzi_offerte,
                                   const std::function<std::optional<double>(const std::string&)>& unitario);

// valore_unitario over a lookup of the object's current price by source.
std::optional<double> unitario_da(const std::function<const Prezzo*(const std::string&)>& trova,
                                  const std::string& variante, const std::string& fonte);

// A copy row valued in a batch.
using CopiaValutata = ValoreCopia;

// Named text parameters of a condition (":nome" -> value).
using Parametri = core::sql::Parametri;

// Values every possessi row `p` that satisfies `condizione` (SQL over p with the named text
// parameters given) in three statements whatever the number of rows, in the rows' order. With
// `noti` the objects it knows are not read again, and those read are kept there. With `contate`
// a count of the rows comes first, to make room for them at once. `progresso` is called on the
// caller's thread every few hundred rows read or valued (VALUTAZIONE); one that throws stops it.
std::vector<CopiaValutata> valuta_copie(Db& db, const std::string& condizione, const Parametri& parametri,
                                        const std::string& fonte, PrezziNoti* noti = nullptr, bool contate = false,
                                        const Progresso& progresso = {});

}  // namespace core::prezzi::interno
