#pragma once
// Money and percentage texts of the interface, and the escaping of outside text. Rounding goes
// through core::numeri, never QString::number: Qt rounds ties away from zero, the figures of
// the stored files and of the other programs are rounded half-to-even on the binary value.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::ui {

inline const QString TRATTINO = QStringLiteral("—");

// "€ 1.234,50"; a negative keeps its "-" after the blank ("€ -1.234,50"); an amount below
// 0.005 in absolute value is zero; none gives `dash`.
QString fmt_eur(std::optional<double> importo, const QString& dash = TRATTINO);

// A signed amount: "+" for 0 or more, else "−" (U+2212), before fmt_eur of the absolute value.
QString fmt_eur_segnato(double importo);

// An amount that may be negative, shown without a "+": "−€ 390.420,66" (U+2212 before fmt_eur of
// the absolute value), the same minus as the signed amounts; none gives `dash`.
QString fmt_eur_meno(std::optional<double> importo, const QString& dash = TRATTINO);

// A count: "37.403", "." between thousands whatever the system's locale.
QString fmt_intero(long long n);

// "▲ 12.3 %", "▼ 3.2 %", "0.0 %"; none gives the empty text.
QString fmt_delta(std::optional<double> percentuale);

// An amount typed in a table cell: "€" removed, "," read as ".", trimmed; only a finite number
// counts ("nan", "inf", "1.234,50" and words give none). Callers treat the empty text themselves.
std::optional<double> leggi_importo_cella(const QString& testo);

// The core's texts are UTF-8; a missing one is the null text.
inline QString da_std(const std::string& s) { return QString::fromStdString(s); }
inline QString da_std(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline QString da_std(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }

// Outside text (names, comments, error bodies) made safe for places that read rich text,
// such as tooltips.
QString tooltip_sicuro(const QString& testo);

}  // namespace desktop::ui
