#include "desktop/ui/formato.h"

#include <cmath>
#include <string>

#include "core/numeri.h"

namespace desktop::ui {

QString fmt_eur(std::optional<double> importo, const QString& dash) {
  if (!importo || !std::isfinite(*importo)) return dash;
  return QString::fromStdString(core::numeri::euro(*importo));
}

QString fmt_eur_segnato(double importo) {
  return (importo >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + fmt_eur(std::fabs(importo));
}

QString fmt_eur_meno(std::optional<double> importo, const QString& dash) {
  if (!importo || !std::isfinite(*importo)) return fmt_eur(importo, dash);
  return QString::fromStdString(core::numeri::euro_meno(*importo));
}

QString fmt_intero(long long n) {
  QString cifre =
      QString::number(n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
  for (qsizetype i = cifre.size() - 3; i > 0; i -= 3) cifre.insert(i, QLatin1Char('.'));
  return n < 0 ? QStringLiteral("\u2212") + cifre : cifre;
}

QString fmt_delta(std::optional<double> percentuale) {
  if (!percentuale) return {};
  const double v = *percentuale;
  // A change that cannot be computed (no base to compare with) reads as a dash, as amounts do.
  if (!std::isfinite(v)) return QStringLiteral("—");
  QString freccia;
  if (v > 0)
    freccia = QStringLiteral("▲");
  else if (v < 0)
    freccia = QStringLiteral("▼");
  const QString t = freccia + " " + QString::fromStdString(core::numeri::fisso(std::fabs(v), 1)) + " %";
  return t.trimmed();
}

QString tooltip_sicuro(const QString& testo) {
  // A tooltip that looks like markup is rendered as rich text; <qt> with escaped content
  // keeps it plain whatever the text holds.
  if (testo.isEmpty()) return {};
  return QStringLiteral("<qt>") + testo.toHtmlEscaped().replace('\n', QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

std::optional<double> leggi_importo_cella(const QString& testo) {
  QString t = testo;
  t.remove(QStringLiteral("€"));
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  t = t.trimmed();
  if (t.isEmpty()) return std::nullopt;
  const auto v = core::numeri::leggi_numero(t.toStdString());
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace desktop::ui
