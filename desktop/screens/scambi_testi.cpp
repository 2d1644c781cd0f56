/*
 * Turns trades, their lines and their valuations into the Italian texts of the page, and a trade's
 * state into the set of enabled controls. It keeps no state and touches neither widgets nor the
 * store, so each result depends on the arguments alone. The amounts go through punto and segnato,
 * and the public functions then choose between comma and point.
 */
#include "desktop/screens/scambi_testi.h"

#include "core/collezione.h"
#include "core/numeri.h"
#include "core/ripiego.h"
#include "desktop/ui/formato.h"

namespace desktop::screens::scambi {

namespace {

QString punto(double importo) { return QString::fromStdString(core::numeri::fisso(importo, 2)); }

// The sign is looked for in the formatted text, not in the number, so it agrees with the digits
// shown. Zero takes a plus: "+0.00".
QString segnato(double importo) {
  const QString t = punto(importo);
  return t.startsWith('-') ? t : QStringLiteral("+") + t;
}

}  // namespace

QString virgola(double importo) { return punto(importo).replace('.', ','); }
QString con_segno_virgola(double importo) { return segnato(importo).replace('.', ','); }
QString con_segno_punto(double importo) { return segnato(importo); }

QString voce_elenco(const core::scambi::Scambio& s, const core::scambi::Valutazione& v) {
  QString data = QString::fromStdString(s.data);
  // Only the shape is checked: "2024-03-05T10:00" becomes "05/03/2024" and drops the time. Text of
  // another shape is shown as it is.
  if (data.size() >= 10 && data[4] == '-' && data[7] == '-')
    data = data.mid(8, 2) + '/' + data.mid(5, 2) + '/' + data.left(4);
  const QString chi =
      core::ripiego::vuoto(s.controparte) ? QStringLiteral("senza nome") : QString::fromStdString(*s.controparte);
  return data + QStringLiteral(" · ") + chi + '\n' + QString::fromStdString(s.stato) + QStringLiteral(" · ") +
         QString::fromStdString(v.verdetto()) + QStringLiteral(" (") + con_segno_virgola(v.differenza()) +
         QStringLiteral(" €)");
}

// Joins the details that have a value, so a missing one leaves no stray separator.
QString dettagli(const core::scambi::RigaScambio& r) {
  QStringList parti;
  const auto aggiungi = [&](const std::optional<std::string>& s) {
    if (!core::ripiego::vuoto(s)) parti << QString::fromStdString(*s);
  };
  aggiungi(r.espansione);
  aggiungi(r.numero);
  aggiungi(r.condizione);
  // The "normal" variant is left out as the ordinary case; the others show their label, not the
  // stored code.
  if (!core::ripiego::vuoto(r.variante) && *r.variante != "normal")
    parti << QString::fromStdString(
        std::string(core::collezione::etichetta(core::collezione::VARIANTI_LABEL, *r.variante)));
  aggiungi(r.graded);
  return parti.join(QStringLiteral(" · "));
}

// A line without a price gives an empty cell, which differs from a price of zero, "0,00".
QString valore(const core::scambi::RigaScambio& r) { return r.prezzo_unit ? virgola(*r.prezzo_unit) : QString(); }

// Comparing an empty optional with a text is false, so a missing source ends at the dash like an
// unknown one.
QString fonte(const std::optional<std::string>& f) {
  if (f == "cardmarket") return QStringLiteral("listino CM");
  if (f == "cardtrader") return QStringLiteral("listino CT");
  if (f == "manuale") return QStringLiteral("manuale");
  return ui::TRATTINO;
}

Figure figure(const core::scambi::Valutazione& v, int righe_do, int righe_ricevo) {
  Figure f;
  f.do_ = ui::fmt_eur(v.do_);
  f.do_sotto = QStringLiteral("%1 righe").arg(ui::fmt_intero(righe_do));
  f.ricevo = ui::fmt_eur(v.ricevo);
  f.ricevo_sotto = QStringLiteral("%1 righe").arg(ui::fmt_intero(righe_ricevo));
  // With two lines received and one unpriced the text reads "2 righe · 1 senza prezzo".
  if (v.senza_prezzo > 0) f.ricevo_sotto += QStringLiteral(" · %1 senza prezzo").arg(ui::fmt_intero(v.senza_prezzo));
  f.verdetto = QString::fromStdString(v.verdetto());
  f.verdetto_sotto = QStringLiteral("differenza ") + con_segno_virgola(v.differenza()) + QStringLiteral(" €");
  if (v.conguaglio != 0) f.verdetto_sotto += QStringLiteral(" (conguaglio incluso)");
  return f;
}

// Filled by position: each dash is a figure and each empty value the text under it, so the order
// of the members in Figure matters.
Figure figure_vuote() { return {ui::TRATTINO, {}, ui::TRATTINO, {}, ui::TRATTINO, {}}; }

QString domanda_concludi(const core::scambi::Valutazione& v) {
  // Both arguments go in one call of arg, so a percent sign in the first could not be taken for a
  // placeholder of the second.
  return QStringLiteral(
             "Verdetto: %1 (%2 €).\nLe carte che dai escono dalla collezione, quelle che ricevi entrano. "
             "Confermi?")
      .arg(QString::fromStdString(v.verdetto()), con_segno_punto(v.differenza()));
}

Abilitati abilitati(const std::optional<std::string>& stato) {
  // A missing state is not "bozza", so it locks the head, the values and the conclusion.
  const bool bozza = stato == "bozza";
  return {.testata = bozza, .concludi = bozza, .valore = bozza, .righe = true};
}

}  // namespace desktop::screens::scambi
