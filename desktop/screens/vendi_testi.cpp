/*
 * Turns sale rows into the texts, totals and CSV of the selling page, with no widget involved.
 * tabella prepares the cells and the figures in one pass and then picks the few rows on which the
 * columns are measured. A publish goes through da_pubblicare, which filters and sums the copies,
 * and domanda_pubblica, which words the question from that result. In these functions a price of 0
 * counts as no price, so it is neither shown, published nor exported.
 */
#include "desktop/screens/vendi_testi.h"

#include <algorithm>

#include "core/csv.h"
#include "core/numeri.h"
#include "core/ripiego.h"
#include "core/scrittura.h"
#include "desktop/ui/formato.h"

namespace desktop::screens::vendi {

namespace {

// Joins the first `n` texts at most; the rest are dropped without a mark, so a long list of errors
// keeps the report short.
QString primi(const std::vector<std::string>& testi, std::size_t n = 8) {
  QStringList l;
  for (std::size_t i = 0; i < testi.size() && i < n; ++i) l << QString::fromStdString(testi[i]);
  return l.join(QStringLiteral("; "));
}

// Rows kept per column for measuring it: the longest texts by characters, which in the table's
// font are the widest but for a rare few.
constexpr std::size_t PER_COLONNA = 5;

using desktop::ui::da_std;

}  // namespace

Tabella tabella(const std::vector<core::vendita::RigaInVendita>& righe) {
  Tabella t;
  t.righe.reserve(righe.size());
  for (const auto& r : righe) {
    const double n = static_cast<double>(r.quantita);
    t.pezzi = core::numeri::somma_limitata(t.pezzi, r.quantita);
    t.tuoi += r.prezzo_vendita.value_or(0.0) * n;
    t.mercato += r.valore.value_or(0.0) * n;
    if (r.ct_product_id) ++t.pubblicate;
    t.righe.push_back(
        {QString::fromStdString(r.possesso_id),
         {QString::fromStdString(r.nome), da_std(r.espansione), da_std(r.condizione), da_std(r.lingua),
          QString::number(r.quantita), ui::fmt_eur(r.valore), cella_prezzo(r.prezzo_vendita), stato_cardtrader(r)}});
  }
  // Column 0 is left out of the sampling. The other seven give at most PER_COLONNA rows each, so
  // the sample holds 35 rows at most before the duplicates go, whatever the size of the table.
  std::vector<int> scelte;
  std::vector<int> ordine(t.righe.size());
  for (std::size_t c = 1; c < std::tuple_size_v<decltype(RigaTabella::testi)>; ++c) {
    for (std::size_t i = 0; i < ordine.size(); ++i) ordine[i] = static_cast<int>(i);
    const auto k = std::min(PER_COLONNA, ordine.size());
    // Only the first k places need to be in order. Texts of equal length are ranked by row index,
    // so the same rows give the same sample.
    std::partial_sort(ordine.begin(), ordine.begin() + static_cast<std::ptrdiff_t>(k), ordine.end(), [&](int a, int b) {
      const auto la = t.righe[static_cast<std::size_t>(a)].testi[c].size();
      const auto lb = t.righe[static_cast<std::size_t>(b)].testi[c].size();
      return la != lb ? la > lb : a < b;
    });
    scelte.insert(scelte.end(), ordine.begin(), ordine.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // The same row may be among the longest in more than one column. Sorting puts its copies side by
  // side, which std::unique needs, and leaves the sample in row order.
  std::sort(scelte.begin(), scelte.end());
  scelte.erase(std::unique(scelte.begin(), scelte.end()), scelte.end());
  t.campione = std::move(scelte);
  return t;
}

// Two decimals with a comma and no thousands separator: 7.5 becomes "7,50".
QString cella_prezzo(std::optional<double> prezzo) {
  if (!prezzo || *prezzo == 0) return {};
  return QString::fromStdString(core::numeri::fisso(*prezzo, 2)).replace('.', ',');
}

// The listing is looked at first, so a copy already published is "in vendita" even when its object
// has no CardTrader id.
QString stato_cardtrader(const core::vendita::RigaInVendita& r) {
  if (r.ct_product_id) return QStringLiteral("in vendita");
  if (!core::ripiego::vuoto(r.id_cardtrader)) return QStringLiteral("pronta");
  return QStringLiteral("non collegata");
}

PrezzoLetto leggi_prezzo(const QString& testo) {
  QString t = testo;
  // This stripped copy only decides whether the cell is empty: a lone "€" clears the price just as
  // an empty text does. The number is read from the text as typed.
  t.remove(QStringLiteral("€")).replace(',', '.');
  if (t.trimmed().isEmpty()) return {.valido = true, .prezzo = std::nullopt};
  const auto v = ui::leggi_importo_cella(testo);
  if (!v) return {};
  return {.valido = true, .prezzo = v};
}

QString testo_stato(bool token, int pubblicate) {
  if (!token)
    return QStringLiteral("Per vendere direttamente su CardTrader inserisci il token del tuo account in Impostazioni.");
  return QStringLiteral(
             "%1 righe pubblicate su CardTrader. «Pubblica» crea o aggiorna le inserzioni con il tuo prezzo (o il "
             "listino); «Controlla ordini» registra nel bilancio le vendite pagate.")
      .arg(ui::fmt_intero(pubblicate));
}

QString testo_pubblica(const core::vendita::EsitoPubblicazione& e) {
  QString t = QStringLiteral("Create %1, aggiornate %2.").arg(ui::fmt_intero(e.create), ui::fmt_intero(e.aggiornate));
  if (!e.saltate.empty()) t += QStringLiteral("\nSaltate: ") + primi(e.saltate);
  if (!e.errori.empty()) t += QStringLiteral("\nErrori: ") + primi(e.errori);
  return t;
}

QString testo_ritira(const core::vendita::EsitoPubblicazione& e) {
  QString t = QStringLiteral("Ritirate %1.").arg(ui::fmt_intero(e.ritirate));
  if (!e.errori.empty()) t += QStringLiteral("\nErrori: ") + primi(e.errori);
  return t;
}

QString testo_ordini(long long nuove) {
  if (nuove > 0) return QStringLiteral("%1 nuove vendite registrate nel bilancio.").arg(ui::fmt_intero(nuove));
  return QStringLiteral("Nessuna vendita nuova.");
}

Pubblicazione da_pubblicare(const std::vector<core::vendita::RigaPubblicabile>& righe,
                            const std::vector<std::string>& scelti) {
  Pubblicazione p;
  double totale = 0;
  for (const auto& r : righe) {
    if (!scelti.empty() && std::find(scelti.begin(), scelti.end(), r.possesso_id) == scelti.end()) continue;
    if (!r.blueprint || !r.prezzo || *r.prezzo == 0) continue;
    p.ids.push_back(r.possesso_id);
    if (!r.ct_product_id) ++p.nuove;
    totale += *r.prezzo * static_cast<double>(r.quantita);
  }
  p.totale = totale;
  return p;
}

// The rows to update are those not new: 5 ids with 2 new ones leave 3.
QString domanda_pubblica(const Pubblicazione& p) {
  const auto n = static_cast<long long>(p.ids.size());
  return QStringLiteral(
             "Stai per pubblicare sul tuo account CardTrader %1 righe (%2 nuove, %3 da aggiornare) per un totale di "
             "%4.\n\nLe inserzioni saranno visibili e acquistabili subito. Continuare?")
      .arg(ui::fmt_intero(n), ui::fmt_intero(p.nuove), ui::fmt_intero(n - p.nuove), ui::fmt_eur(p.totale));
}

std::string intestazione_csv() {
  return core::csv::record({"idProduct_cardmarket", "blueprint_cardtrader", "nome", "set", "numero", "condizione",
                            "lingua", "variante", "quantita", "prezzo", "note"});
}

// The fields must keep the order of intestazione_csv, since nothing else ties a value to its
// column. The own price wins over the market value, but an own price of 0 gives way to it: own 0
// and market 3.2 write "3.20". With neither, the field has no value. The decimal point stays,
// unlike in the table's cell.
std::vector<std::optional<std::string>> campi_csv(const core::vendita::RigaInVendita& r) {
  const auto proprio = r.prezzo_vendita && *r.prezzo_vendita != 0 ? r.prezzo_vendita : std::nullopt;
  const auto prezzo = proprio ? proprio : r.valore;
  std::optional<std::string> prezzo_testo;
  if (prezzo && *prezzo != 0) prezzo_testo = core::numeri::fisso(*prezzo, 2);
  return {r.id_cardmarket, r.id_cardtrader, r.nome,
          r.espansione,    r.numero,        r.condizione,
          r.lingua,        r.variante,      std::to_string(r.quantita),
          prezzo_testo,    r.note};
}

std::string contenuto_csv(const std::vector<core::vendita::RigaInVendita>& righe) {
  std::string out = intestazione_csv();
  for (const auto& r : righe) out += core::csv::record(campi_csv(r));
  return out;
}

// The rows are read from the database again, not taken from the table shown, and the whole content
// is built in memory before the write begins.
void scrivi_csv(core::Db& db, const std::filesystem::path& destinazione) {
  core::scrittura::scrivi_atomico(destinazione,
                                  contenuto_csv(core::vendita::righe_in_vendita(db, core::prezzi::FONTE_DEFAULT)));
}

}  // namespace desktop::screens::vendi
