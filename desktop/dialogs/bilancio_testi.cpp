/*
 * Turns the accounts core's figures, timeline events and import results into the Italian text the
 * accounts page shows. The functions are free and keep no state: the events, the totals and the
 * local date that the period filter counts back from come in as arguments. A missing value becomes
 * an empty string or a default label instead of an error. One function picks how many found cards
 * an opening row shows, and another words the link for those past such a count.
 */
#include "desktop/dialogs/bilancio_testi.h"

#include <QStringList>
#include <cmath>

#include "desktop/ui/formato.h"

namespace desktop::dialogs::bilancio {

using desktop::ui::fmt_eur;
using desktop::ui::fmt_eur_meno;
using desktop::ui::fmt_intero;

// The sign is picked from the raw value before fabs drops it. The half-cent margin keeps a tiny
// loss from showing a minus before zero: −0.004 passes the test, while −0.01 gets the minus.
QString _signed(std::optional<double> v) {
  if (!v) return {};
  const QString segno = *v >= -0.005 ? QStringLiteral("+") : QString(QChar(0x2212));
  return segno + fmt_eur(std::fabs(*v));
}

// Cuts by position without parsing, so the text must start with a ten-character ISO date; what
// follows is ignored. "2024-03-09T18:20" gives 09, 03 and 2024, hence 09/03/2024.
QString _data(const std::optional<std::string>& d) {
  if (!d || d->empty()) return {};
  const QString t = QString::fromStdString(*d);
  return t.mid(8, 2) + QLatin1Char('/') + t.mid(5, 2) + QLatin1Char('/') + t.left(4);
}

Figure figure(const core::bilancio::Riepilogo& r) {
  Figure f;
  // Amounts that can fall below zero take the same minus as the signed ones.
  f.valore = fmt_eur_meno(r.valore_collezione);
  f.valore_sotto = QStringLiteral("%1 copie, ai prezzi del listino").arg(fmt_intero(r.copie_totali));
  const double andamento = r.andamento();
  f.andamento = _signed(andamento);
  f.andamento_sotto = r.copie_con_costo == 0
                          ? QStringLiteral("nessuna copia con costo noto")
                          : QStringLiteral("su %1 copie di cui conosci il costo").arg(fmt_intero(r.copie_con_costo));
  f.andamento_sotto += andamento >= 0 ? QStringLiteral(" · in positivo") : QStringLiteral(" · in negativo");
  f.speso = fmt_eur_meno(r.speso);
  f.speso_sotto = QStringLiteral("acquisti e spese");
  f.incassato = fmt_eur_meno(r.incassato);
  f.incassato_sotto = QStringLiteral("vendite");
  if (r.scambi != 0) f.incassato_sotto += QStringLiteral(" · scambi ") + _signed(r.scambi);
  f.cassa = fmt_eur_meno(r.cassa());
  f.cassa_sotto = r.budget != 0 ? QStringLiteral("budget iniziale ") + fmt_eur_meno(r.budget)
                                : QStringLiteral("nessun budget impostato");
  QStringList parti;
  if (const long long senza = r.copie_totali - r.copie_con_costo; senza != 0)
    parti << QStringLiteral("%1 copie sono «già possedute» o senza prezzo: contano nel valore, non nell'andamento")
                 .arg(fmt_intero(senza));
  if (r.valore_partenza) parti << QStringLiteral("valore di partenza impostato a ") + fmt_eur_meno(*r.valore_partenza);
  if (!parti.isEmpty()) f.frase = parti.join(QStringLiteral(". ")) + QLatin1Char('.');
  return f;
}

namespace {

// An empty chip keeps all kinds. The "altro" chip also takes in budget and spesa, which have no
// chip of their own; other chips match the event kind exactly.
bool tipo_tenuto(const std::string& tipo_evento, const QString& chip) {
  if (chip.isEmpty()) return true;
  if (chip == QLatin1String("altro"))
    return tipo_evento == "budget" || tipo_evento == "spesa" || tipo_evento == "altro";
  return tipo_evento == chip.toStdString();
}

}  // namespace

QDate oggi_locale(const QDateTime& adesso) { return adesso.toLocalTime().date(); }

std::vector<core::bilancio::Evento> filtra(const std::vector<core::bilancio::Evento>& eventi, const QString& tipo,
                                           const QString& periodo, const QDate& oggi) {
  std::optional<std::string> limite;
  // Another key, such as "tutto", sets no limit. ISO dates sort as text in calendar order, so a
  // string comparison is enough: with 30 and today 2024-03-31 the limit is 2024-03-01, and an
  // event of that very day stays, with or without a time after the date.
  if (periodo == QLatin1String("30") || periodo == QLatin1String("365"))
    limite = oggi.addDays(-periodo.toInt()).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  std::vector<core::bilancio::Evento> r;
  for (const auto& e : eventi) {
    if (limite && e.data < *limite) continue;
    if (!tipo_tenuto(e.tipo, tipo)) continue;
    r.push_back(e);
  }
  return r;
}

QString testo_importazione(const core::acquisti::EsitoImportazione& e) {
  QString t = QStringLiteral("%1 ordini nuovi (%2 articoli in collezione), %3 aggiornati.")
                  .arg(fmt_intero(e.nuovi), fmt_intero(e.articoli), fmt_intero(e.aggiornati));
  if (!e.non_trovati.empty()) {
    QStringList primi;
    // With 12 lines missing, ten are joined and the ellipsis stands for the other two.
    for (std::size_t i = 0; i < e.non_trovati.size() && i < 10; ++i) primi << QString::fromStdString(e.non_trovati[i]);
    t += QStringLiteral("\nNon nel catalogo (segnati in nota): ") + primi.join(QStringLiteral(", "));
    if (e.non_trovati.size() > 10) t += QStringLiteral("…");
  }
  if (const auto errori = core::acquisti::testo_errori(e.errori); !errori.empty())
    t += QLatin1Char('\n') + QString::fromStdString(errori);
  return t;
}

QString etichetta_corriere(const std::optional<std::string>& chiave) {
  if (chiave)
    for (const auto& c : core::acquisti::CORRIERI)
      if (c.chiave == *chiave) return QString::fromUtf8(c.etichetta.data(), qsizetype(c.etichetta.size()));
  return QStringLiteral("Corriere");
}

QString testo_tracking(const core::bilancio::Evento& e) {
  return etichetta_corriere(e.corriere) + QStringLiteral(" · ") + QString::fromStdString(e.tracking.value_or(""));
}

QString icona(const std::string& tipo) {
  for (const auto& [k, v] : ICONE)
    if (k == tipo) return QString::fromUtf8(v.data(), qsizetype(v.size()));
  return QStringLiteral("edit");
}

QString sotto_testata(const core::bilancio::Evento& e) {
  QString t = QString::fromStdString(e.sottotitolo);
  if (e.ordine && e.stato) {
    if (!t.isEmpty()) t += QStringLiteral(" · ");
    const auto l = core::bilancio::etichetta(core::acquisti::STATI, *e.stato);
    t += QString::fromUtf8(l.data(), qsizetype(l.size()));
  }
  return t;
}

// The gap between 24 and 16 keeps the link from hiding just a card or two: 24 found show in full,
// 25 show 16 and hide 9.
std::size_t carte_mostrate(std::size_t trovate, bool tutte) { return tutte || trovate <= 24 ? trovate : 16; }

QString testo_vedi_tutte(const std::vector<core::bilancio::CartaTrovata>& carte, std::size_t mostrate) {
  // mostrate must not exceed the list's size, because the hidden count is an unsigned difference.
  // With 40 cards and 16 shown, indexes 16 to 39 are summed for the other 24.
  double resto = 0;
  for (std::size_t i = mostrate; i < carte.size(); ++i) resto += carte[i].valore_tot;
  return QStringLiteral("Vedi tutte le %1 carte (altre %2, %3)")
      .arg(fmt_intero(static_cast<long long>(carte.size())),
           fmt_intero(static_cast<long long>(carte.size() - mostrate)), fmt_eur(resto));
}

}  // namespace desktop::dialogs::bilancio
