/*
 * Collects the changes to an order's lines in memory and writes them in one go. The constructor
 * loads the existing lines; removals and new prices are then kept beside them, keyed by copy id,
 * while new lines wait in their own vector. The list and the total are worked out afresh from
 * these containers on each call, so neither can lag behind a change. Each listed line carries an
 * index back into its container, valid only until the next removal of a pending line. The save
 * replays the changes inside a transaction and leaves the state itself unmodified.
 */
#include "desktop/dialogs/bilancio_articoli_stato.h"

#include <algorithm>
#include <utility>

#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/errore.h"
#include "core/numeri.h"
#include "desktop/ui/formato.h"

namespace desktop::dialogs::articoli {

namespace {

using desktop::ui::da_std;

// The amount is for the whole line: 2.50 with 3 copies shows 7.50. A stored 0 reads the same as a
// missing price.
QString testo_importo(std::optional<double> prezzo, long long quantita) {
  return prezzo && *prezzo != 0 ? ui::fmt_eur(*prezzo * double(quantita)) : QStringLiteral("senza prezzo");
}

std::optional<double> senza_zero(double v) { return v == 0 ? std::nullopt : std::optional<double>(v); }

}  // namespace

std::vector<Risultato> cerca(core::Db& db, const QString& testo) {
  std::vector<Risultato> r;
  const std::string t = testo.trimmed().toStdString();
  // The length is counted on the QString, not on t, because UTF-8 bytes would let a single
  // accented letter pass as two.
  if (testo.trimmed().size() < 2) return r;
  for (const auto& p : core::catalogo::cerca_prodotti(db, t, 30))
    r.push_back({QStringLiteral("[Sigillato] ") + da_std(p.nome), {"prodotto", p.id, p.nome}});
  // Remembers set names for this search, so many cards of one set cost a single lookup. A set that
  // is not found is remembered too, as an empty name.
  std::map<std::string, std::string> espansioni;
  for (const auto& c : core::catalogo::cerca_carte_smart(db, t, std::nullopt, 50)) {
    auto it = espansioni.find(c.espansione_id);
    if (it == espansioni.end()) {
      const auto e = core::catalogo::espansione(db, c.espansione_id);
      it = espansioni.emplace(c.espansione_id, e ? e->nome : std::string()).first;
    }
    // The name kept in the pick includes the card number, because a pending line later shows that
    // name alone.
    r.push_back({da_std(c.nome) + QStringLiteral(" · ") + da_std(it->second) + QLatin1Char(' ') + da_std(c.numero),
                 {"carta", c.id, c.nome + " " + c.numero}});
  }
  return r;
}

StatoArticoli::StatoArticoli(core::Db& db, std::string id) : aid(std::move(id)) {
  // Uses aid, since id has already been moved from.
  esistenti = core::acquisti::articoli(db, aid);
}

// The stored index is the position in the container, not the row: with three existing lines and
// the first marked for removal, row 0 carries index 1.
std::vector<Riga> StatoArticoli::righe() const {
  std::vector<Riga> r;
  for (std::size_t i = 0; i < esistenti.size(); ++i) {
    const auto& a = esistenti[i];
    if (da_togliere.count(a.possesso_id)) continue;
    // An entry in prezzi_nuovi wins even when it holds no price, which is how a price is erased;
    // only a missing entry falls back to the price paid.
    const auto nuovo = prezzi_nuovi.find(a.possesso_id);
    const std::optional<double> prezzo = nuovo != prezzi_nuovi.end() ? nuovo->second : a.prezzo_pagato;
    QString t = da_std(a.nome.value_or(""));
    if (a.numero && !a.numero->empty()) t += QLatin1Char(' ') + da_std(*a.numero);
    t += QStringLiteral(" ×") + QString::number(a.quantita) + QStringLiteral(" · ") + testo_importo(prezzo, a.quantita);
    if (a.costo_stimato) t += QStringLiteral("  (stima)");
    r.push_back({false, i, t});
  }
  for (std::size_t i = 0; i < nuove.size(); ++i) {
    const auto& n = nuove[i];
    QString t = da_std(n.nome) + QStringLiteral(" ×") + QString::number(n.quantita) + QStringLiteral(" · ");
    if (n.prezzo) {
      t += ui::fmt_eur(*n.prezzo * double(n.quantita));
      if (n.stima) t += QStringLiteral(" (stima)");
    } else {
      t += QStringLiteral("senza prezzo");
    }
    r.push_back({true, i, t + QStringLiteral("  · nuovo")});
  }
  return r;
}

// Applies the same removals and price choice as righe(), so the two must change together. Copies
// without a price count as copies but add 0: 2 at 3.00 plus 1 unpriced gives 3 copies and 6.00.
QString StatoArticoli::totale() const {
  long long copie = 0;
  double somma = 0;
  for (const auto& a : esistenti) {
    if (da_togliere.count(a.possesso_id)) continue;
    const auto nuovo = prezzi_nuovi.find(a.possesso_id);
    const std::optional<double> prezzo = nuovo != prezzi_nuovi.end() ? nuovo->second : a.prezzo_pagato;
    copie = core::numeri::somma_limitata(copie, a.quantita);
    somma += prezzo.value_or(0) * double(a.quantita);
  }
  for (const auto& n : nuove) {
    copie = core::numeri::somma_limitata(copie, n.quantita);
    somma += n.prezzo.value_or(0) * double(n.quantita);
  }
  return QString::number(copie) + QStringLiteral(" copie · ") + ui::fmt_eur(somma);
}

double StatoArticoli::prezzo_corrente(const Riga& r) const {
  if (r.nuova) return nuove.at(r.indice).prezzo.value_or(0);
  const auto& a = esistenti.at(r.indice);
  const auto nuovo = prezzi_nuovi.find(a.possesso_id);
  return (nuovo != prezzi_nuovi.end() ? nuovo->second : a.prezzo_pagato).value_or(0);
}

// Erasing a pending line shifts the ones after it, so lines obtained from righe() before this call
// must not be used again. Existing lines keep their index, as they are only marked.
void StatoArticoli::togli(const Riga& r) {
  if (r.nuova)
    nuove.erase(nuove.begin() + std::ptrdiff_t(r.indice));
  else
    da_togliere.insert(esistenti.at(r.indice).possesso_id);
}

// For an existing line the new price is kept apart from the loaded one, and a second repricing
// replaces the first.
void StatoArticoli::riprezza(const Riga& r, double prezzo) {
  if (r.nuova)
    nuove.at(r.indice).prezzo = senza_zero(prezzo);
  else
    prezzi_nuovi[esistenti.at(r.indice).possesso_id] = senza_zero(prezzo);
}

void StatoArticoli::salva(core::Db& db, const std::optional<std::string>& collezione_id) const {
  // Read again at save time because new lines take their date and seller from the order; if it has
  // disappeared, this stops before anything is written.
  const auto ordine = core::acquisti::acquisto(db, aid);
  if (!ordine) throw core::Errore("ordine non trovato");
  core::db::Transazione t(db);
  // Chosen inside the transaction: a "Principale" made for these lines goes if they do.
  const std::string cid =
      collezione_id && !collezione_id->empty() ? *collezione_id : core::collezione::collezione_default(db).id;
  for (const auto& id : da_togliere) core::acquisti::togli_articolo(db, aid, id);
  // A line can be repriced and then removed; its leftover price is skipped because the removal
  // above has already dealt with it.
  for (const auto& [id, prezzo] : prezzi_nuovi)
    if (!da_togliere.count(id)) core::acquisti::cambia_prezzo_articolo(db, aid, id, prezzo);
  for (const auto& n : nuove)
    core::collezione::aggiungi(db, cid, n.tipo, n.id,
                               {.quantita = n.quantita,
                                .condizione = n.condizione,
                                .lingua = n.lingua,
                                .variante = n.variante,
                                .prezzo_pagato = n.prezzo,
                                .data_acquisto = ordine->data,
                                .origine = "acquisto",
                                .controparte = ordine->venditore,
                                .unisci = false,
                                .acquisto_id = aid,
                                .costo_stimato = n.stima});
  // Comes after all line changes, so the total takes them into account, and before the commit, so
  // it is kept or undone with them.
  core::acquisti::ricalcola_totale(db, aid);
  t.commit();
}

}  // namespace desktop::dialogs::articoli
