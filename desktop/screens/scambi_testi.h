#pragma once
// What the trades page shows, without widgets: the list entry of a trade, the cells of a line,
// the three figures, the conclusion question, and which controls a trade's state allows.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "core/scambi.h"

namespace desktop::screens::scambi {

inline const QStringList COLONNE = {QStringLiteral("Carta"), QStringLiteral("Dettagli"), QStringLiteral("Qtà"),
                                    QStringLiteral("Valore"), QStringLiteral("Fonte")};
inline constexpr int COL_VALORE = 3;

// Two decimals with a decimal comma, no thousands separator: "1234,50".
QString virgola(double importo);
// Signed: "+12,50", "-3,00"; and with a point for the question: "+12.50".
QString con_segno_virgola(double importo);
QString con_segno_punto(double importo);

// "DD/MM/YYYY · counterpart" and "state · verdict (+12,50 €)".
QString voce_elenco(const core::scambi::Scambio& s, const core::scambi::Valutazione& v);

QString dettagli(const core::scambi::RigaScambio& r);
QString valore(const core::scambi::RigaScambio& r);
QString fonte(const std::optional<std::string>& prezzo_fonte);

struct Figure {
  QString do_, do_sotto;
  QString ricevo, ricevo_sotto;
  QString verdetto, verdetto_sotto;
};
Figure figure(const core::scambi::Valutazione& v, int righe_do, int righe_ricevo);
// With no trade shown.
Figure figure_vuote();

QString domanda_concludi(const core::scambi::Valutazione& v);

// What a trade's state allows. Lines can be added and removed in every state.
struct Abilitati {
  bool testata = false;   // counterpart and balance fields
  bool concludi = false;  // the conclusion button
  bool valore = false;    // the "Valore" cells are editable
  bool righe = true;      // "Carta" and the trash
};
Abilitati abilitati(const std::optional<std::string>& stato);

}  // namespace desktop::screens::scambi
