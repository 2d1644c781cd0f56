#pragma once
// What the selling page shows and writes, without widgets: cell and column texts, the job
// reports, the publish question, and the sale CSV.
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/vendita.h"

namespace desktop::screens::vendi {

// The table's columns.
inline const QStringList COLONNE = {
    QStringLiteral("Oggetto"), QStringLiteral("Set"),     QStringLiteral("Cond."),      QStringLiteral("Lingua"),
    QStringLiteral("Qtà"),     QStringLiteral("Mercato"), QStringLiteral("Tuo prezzo"), QStringLiteral("CardTrader")};
inline constexpr int COL_PREZZO = 6;

// One row as the table shows it: the copy id and the text of each column.
struct RigaTabella {
  QString possesso_id;
  std::array<QString, 8> testi;
};

// The table and its figures, made where the rows are read (on the worker for many of them), so
// that drawing them costs the interface the same whatever their number.
struct Tabella {
  std::vector<RigaTabella> righe;
  long long pezzi = 0;  // the sum of the quantities
  double tuoi = 0;      // own price (none as 0) x quantity
  double mercato = 0;   // market value (none as 0) x quantity
  int pubblicate = 0;   // rows with a listing id
  // The rows holding the longest texts of each sized column, in row order: the columns are
  // measured on these alone.
  std::vector<int> campione;
};
Tabella tabella(const std::vector<core::vendita::RigaInVendita>& righe);

// The own price as the editable cell shows it ("1234,50"); empty for none or 0.
QString cella_prezzo(std::optional<double> prezzo);

// "in vendita" (listed), "pronta" (the object has a CardTrader id) or "non collegata".
QString stato_cardtrader(const core::vendita::RigaInVendita& r);

// A typed own price: none when the cell was left empty (the price is cleared), the price for a
// number; `valido` false for anything else (ignored).
struct PrezzoLetto {
  bool valido = false;
  std::optional<double> prezzo;
};
PrezzoLetto leggi_prezzo(const QString& testo);

// The status line after a refresh.
QString testo_stato(bool token, int pubblicate);

// The reports of the three CardTrader tasks.
QString testo_pubblica(const core::vendita::EsitoPubblicazione& e);
QString testo_ritira(const core::vendita::EsitoPubblicazione& e);
QString testo_ordini(long long nuove);

// What a publish would send: the copies on sale (only `scelti` when not empty) that have a
// blueprint and a price.
struct Pubblicazione {
  std::vector<std::string> ids;
  long long nuove = 0;  // without a listing yet
  double totale = 0;    // price x quantity
};
Pubblicazione da_pubblicare(const std::vector<core::vendita::RigaPubblicabile>& righe,
                            const std::vector<std::string>& scelti);
QString domanda_pubblica(const Pubblicazione& p);

// The sale CSV: header and one record per copy on sale. The rows are valued at Cardmarket
// whatever the page's price source.
std::string intestazione_csv();
std::vector<std::optional<std::string>> campi_csv(const core::vendita::RigaInVendita& r);
std::string contenuto_csv(const std::vector<core::vendita::RigaInVendita>& righe);
// Writes the file under a temporary name and renames it; throws core::Errore with the reason.
void scrivi_csv(core::Db& db, const std::filesystem::path& destinazione);

}  // namespace desktop::screens::vendi
