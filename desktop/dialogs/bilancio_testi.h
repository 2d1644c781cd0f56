#pragma once
// What the accounts page shows, without widgets: signed amounts and dates, the five figures and
// the sentence, the timeline filter, the import report, the courier label and the kind icons.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/acquisti.h"
#include "core/bilancio.h"
#include "core/report.h"

namespace desktop::dialogs::bilancio {

// "+€ 12,50" / "−€ 3,00" (U+2212); a value between −0.005 and 0 reads "+€ 0,00"; none: empty.
QString _signed(std::optional<double> v);
// "YYYY-MM-DD…" as "DD/MM/YYYY"; empty or missing: empty.
QString _data(const std::optional<std::string>& d);

struct Figure {
  QString valore, valore_sotto;
  QString andamento, andamento_sotto;
  QString speso, speso_sotto;
  QString incassato, incassato_sotto;
  QString cassa, cassa_sotto;
  QString frase;
};
Figure figure(const core::bilancio::Riepilogo& r);

// Kind chips and period chips: key, text.
inline const std::vector<std::pair<QString, QString>> CHIP_TIPI = {
    {QString(), QStringLiteral("Tutto")},
    {QStringLiteral("acquisto"), QStringLiteral("Acquisti")},
    {QStringLiteral("vendita"), QStringLiteral("Vendite")},
    {QStringLiteral("apertura"), QStringLiteral("Aperture")},
    {QStringLiteral("scambio"), QStringLiteral("Scambi")},
    {QStringLiteral("altro"), QStringLiteral("Altro")}};
inline const std::vector<std::pair<QString, QString>> CHIP_PERIODI = {
    {QStringLiteral("30"), QStringLiteral("30 giorni")},
    {QStringLiteral("365"), QStringLiteral("Un anno")},
    {QStringLiteral("tutto"), QStringLiteral("Sempre")}};

// The local calendar date of an instant: the chips count days as the user lives them.
QDate oggi_locale(const QDateTime& adesso = QDateTime::currentDateTime());

// The events kept by the period chip (days back from `oggi`, the local date), then the kind chip.
std::vector<core::bilancio::Evento> filtra(const std::vector<core::bilancio::Evento>& eventi, const QString& tipo,
                                           const QString& periodo, const QDate& oggi);

// The report of an import: its counts, the lines missing from the catalogue and what to check.
QString testo_importazione(const core::acquisti::EsitoImportazione& e);
inline constexpr const char* PREFISSO_ERRORE_IMPORT = "Importazione non riuscita: ";

// The courier's label; "Corriere" for none or a key the table lacks.
QString etichetta_corriere(const std::optional<std::string>& chiave);
// "label · number".
QString testo_tracking(const core::bilancio::Evento& e);

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> ICONE = {{{"acquisto", "sealed"},
                                                                                        {"vendita", "vendi"},
                                                                                        {"scambio", "refresh"},
                                                                                        {"apertura", "card"},
                                                                                        {"budget", "plus"},
                                                                                        {"spesa", "minus"},
                                                                                        {"altro", "edit"}}};
QString icona(const std::string& tipo);

// The head line's sub-line: sottotitolo and, for an order with a state, " · " and its label.
QString sotto_testata(const core::bilancio::Evento& e);

// Found cards shown by an opening row: all when `tutte` or at most 24, else the first 16.
std::size_t carte_mostrate(std::size_t trovate, bool tutte);
// "Vedi tutte le {n} carte (altre {m}, {amount})".
QString testo_vedi_tutte(const std::vector<core::bilancio::CartaTrovata>& carte, std::size_t mostrate);

inline constexpr const char* TESTO_VUOTO =
    "Ancora niente qui. Registra un acquisto, una vendita o apri un sigillato dalla collezione.";

}  // namespace desktop::dialogs::bilancio
