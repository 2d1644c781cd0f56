/*
 * Reads the collection from the database and shapes it into ids, sections, blocks of rows and
 * ready-made texts, without touching a widget. `leggi_righe` picks the way of reading and passes
 * it to `leggi_collezione`, which orders all rows by light keys but loads in full only the first
 * blocks. Later blocks are fetched by `RigheMostrate` when a row in them is first asked for. The
 * collection's value and the most complete set are separate reads with their own text builders.
 * Reads that must agree with each other run inside one `InLettura`.
 */
#include "desktop/screens/collezione_lettura.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/catalogo.h"
#include "core/filo.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "desktop/ui/formato.h"

namespace desktop::screens {

namespace cat = core::catalogo;
namespace col = core::collezione;

namespace {

using desktop::ui::da_std;

QStringList lista(const std::vector<std::string>& v) {
  QStringList out;
  for (const auto& s : v) out << da_std(s);
  return out;
}

}  // namespace

namespace {

// The held cards of one expansion, and all of its catalogue cards.
struct ContoSet {
  std::optional<std::string> nome;
  long long possedute = 0;
  long long totale = 0;
};

// Adds to `conti` the held card copies of v_collezione whose card id satisfies `intervallo` (SQL
// over p), read from the tables and counted by expansion: a card whose expansion is missing from
// the catalogue has no name to show and is no candidate. Each held card is looked up once,
// however many copy rows hold it.
void conta_set(core::Db& db, const std::string& intervallo, const core::sql::Parametri& parametri,
               std::map<std::string, ContoSet>& conti) {
  // The inner DISTINCT makes COUNT(*) count different cards: two rows of card A and one of card B
  // give 2, not 3. MAX only picks one name for the group. `intervallo` is pasted after the last
  // condition, so it must be empty or start with " AND".
  core::sql::Passo q(db,
                     "SELECT c.espansione_id, MAX(COALESCE(NULLIF(e.nome_it, ''), e.nome_en)), COUNT(*),"
                     " (SELECT COUNT(*) FROM carte x WHERE x.espansione_id = c.espansione_id)"
                     " FROM (SELECT DISTINCT p.oggetto_id FROM possessi p WHERE p.oggetto_tipo = 'carta'"
                     " AND p.deleted_at IS NULL AND p.stato = 'posseduto'" +
                         intervallo +
                         ") d"
                         " JOIN carte c ON c.id = d.oggetto_id JOIN espansioni e ON e.id = c.espansione_id"
                         " GROUP BY c.espansione_id",
                     parametri);
  while (q.riga()) {
    ContoSet& c = conti[std::string(q.testo(0))];
    if (!c.nome) c.nome = q.testo_o_nulla(1);
    // The held count is added, as calls may cover separate id ranges; the total is assigned,
    // because each call already gets the whole catalogue count.
    c.possedute += q.intero(2);
    c.totale = q.intero(3);
  }
}

}  // namespace

// Finds the expansion with the largest share of its catalogue cards held, over every collection.
// Gives nothing when no held card belongs to a known expansion.
std::optional<SetCompleto> set_piu_completo(core::Db& db, bool a_lato) {
  // By expansion id, in the order SQLite's binary collation gives them.
  std::map<std::string, ContoSet> conti;
  {
    const core::db::InLettura lettura(db);
    // Many held cards are counted in two halves of their ids, the second on a connection of its
    // own beside the first: the card look-ups are most of the read.
    auto altre = a_lato ? core::db::gemelle(db, 1) : std::vector<core::Db>{};
    std::optional<std::string> mezzo;
    if (!altre.empty()) {
      // Takes the id in the middle of the card rows: with 5 rows the offset is 2, so the third id.
      // Deleted rows count here too, which affects only how even the halves are. With no card rows
      // `mezzo` stays empty and a single read does the work.
      core::sql::Passo m(db,
                         "SELECT oggetto_id FROM possessi WHERE oggetto_tipo = 'carta' ORDER BY oggetto_id"
                         " LIMIT 1 OFFSET (SELECT COUNT(*) FROM possessi WHERE oggetto_tipo = 'carta') / 2");
      if (m.riga()) mezzo = std::string(m.testo(0));
    }
    if (!mezzo) {
      conta_set(db, "", {}, conti);
    } else {
      const core::sql::Parametri parametri{{":mezzo", *mezzo}};
      std::map<std::string, ContoSet> altri;
      // The second half fills a map of its own on its own connection, so the two threads share
      // nothing that is written.
      core::Filo seconda([&, a = std::move(altre.front())]() mutable {
        conta_set(a, " AND p.oggetto_id >= :mezzo", parametri, altri);
      });
      conta_set(db, " AND p.oggetto_id < :mezzo", parametri, conti);
      // `altri` may be read only once the thread has finished.
      seconda.attendi();
      // All rows of one card id fall on the same side of `mezzo`, so no card is counted twice. An
      // expansion can still appear in both halves: 3 and 4 held out of 100 become 7 out of 100.
      for (auto& [id, c] : altri) {
        ContoSet& t = conti[id];
        if (!t.nome) t.nome = std::move(c.nome);
        t.possedute += c.possedute;
        t.totale = c.totale;
      }
    }
  }
  std::optional<SetCompleto> migliore;
  double quota = -1;
  for (const auto& [id, c] : conti) {
    if (c.totale == 0) continue;
    const double r = static_cast<double>(c.possedute) / static_cast<double>(c.totale);
    // On equal shares the larger number of held cards wins: 50 of 100 beats 10 of 20. If that is
    // equal too, the first expansion id in the map's order stays.
    if (migliore && (r < quota || (r == quota && c.possedute <= migliore->possedute))) continue;
    quota = r;
    // In the default rounding mode `nearbyint` sends halves to the even number, so 1 of 8 (12.5)
    // shows 12. The result is capped at 100.
    migliore = SetCompleto{.espansione = c.nome.value_or(std::string()),
                           .possedute = c.possedute,
                           .totale = c.totale,
                           .percento = std::min<long long>(100, std::llround(std::nearbyint(100.0 * r)))};
  }
  return migliore;
}

namespace {

// Translates the page's choices into listing options. One filter chip may set the type, the
// for-sale flag, the id prefix or the order and limit; a search of blanks alone counts as no
// search.
col::OpzioniElenco opzioni_elenco(const std::optional<QString>& collezione, const QString& cerca, const QString& filtro,
                                  const QString& vista) {
  col::OpzioniElenco o;
  if (collezione) o.collezione_id = collezione->toStdString();
  const QString c = cerca.trimmed();
  if (!c.isEmpty()) o.cerca = c.toStdString();
  if (filtro == "carta" || filtro == "prodotto") o.tipo = filtro.toStdString();
  o.solo_in_vendita = filtro == "vendita";
  // The "top" filter's price order wins over the view's, even with sections; `leggi_collezione`
  // groups the rows itself and doesn't need them sorted by expansion.
  o.ordina = filtro == "top" ? "prezzo" : vista == "espansioni" ? "espansione" : "nome";
  o.trend = false;
  if (filtro == "JP") o.prefisso = "jp-";
  if (filtro == "top") o.limite = PIU_PREZIOSE;
  return o;
}

}  // namespace

std::vector<col::RigaCollezione> righe_collezione(core::Db& db, const std::optional<QString>& collezione,
                                                  const QString& cerca, const QString& filtro, const QString& vista) {
  return col::elenco(db, opzioni_elenco(collezione, cerca, filtro, vista));
}

// Loads the rows from `da` up to but excluding `a`, which is cut to the end of the order. Entry k
// of both `righe` and `dati` belongs to `ordine[da + k]`; a start past the end gives an empty
// block.
BloccoRighe leggi_blocco(core::Db& db, const std::vector<QString>& ordine, std::size_t da, std::size_t a,
                         const std::string& fonte, core::prezzi::PrezziNoti* noti) {
  // The block in one row read, one valuation and one picture read: a tile at a time would
  // prepare the same statements for every tile of the screen.
  a = std::min(a, ordine.size());
  BloccoRighe b;
  if (da >= a) return b;
  std::vector<std::string> ids;
  ids.reserve(a - da);
  for (std::size_t k = da; k < a; ++k) ids.push_back(ordine[k].toStdString());
  auto trovate = col::righe_di(db, ids);
  b.righe.reserve(ids.size());
  std::size_t j = 0;
  // Walks the ids and the rows found side by side, relying on the rows coming in the order of the
  // ids. A copy that was not found gets a row with just its id, so positions hold: for ids A, B, C
  // and rows A, C, B is filled in while `j` waits on C.
  for (auto& id : ids) {
    if (j < trovate.size() && trovate[j].possesso_id == id) {
      b.righe.push_back(std::move(trovate[j++]));
    } else {
      col::RigaCollezione r;
      r.possesso_id = id;
      b.righe.push_back(std::move(r));
    }
  }
  // Values are matched by copy id, pictures below by position. A copy without an entry keeps an
  // unset value.
  std::map<std::string, std::optional<double>> valori;
  for (auto& c : core::prezzi::valori_possesso(db, ids, {.fonte = fonte, .noti = noti}))
    valori.emplace(std::move(c.id), c.valore);
  std::vector<cat::OggettoCatalogo> oggetti;
  oggetti.reserve(b.righe.size());
  for (const auto& r : b.righe) oggetti.push_back({r.oggetto_tipo, r.oggetto_id});
  const auto link = cat::link_oggetti(db, oggetti, true);
  b.dati.resize(b.righe.size());
  for (std::size_t k = 0; k < b.righe.size(); ++k) {
    if (const auto it = valori.find(b.righe[k].possesso_id); it != valori.end()) b.dati[k].valore = it->second;
    if (k < link.size()) b.dati[k].immagini = lista(link[k].immagini);
  }
  return b;
}

// No list of ids means the valuation is not limited to chosen copies, unlike the selection bar's.
// No collection means all of them.
core::prezzi::ValorePossessi leggi_valore(core::Db& db, const RichiestaCollezione& r, core::prezzi::PrezziNoti* noti) {
  const core::db::InLettura lettura(db);
  return core::prezzi::valore_possessi(
      db, std::nullopt,
      {.collezione_id = r.collezione ? std::optional(r.collezione->toStdString()) : std::nullopt,
       .fonte = r.fonte,
       .noti = noti});
}

// Builds a section's heading from the catalogue where the expansion is known, and from the
// section's first row for what the catalogue lacks.
TestaSezione testa_sezione(core::Db& db, const GruppoSezione& g, const col::RigaCollezione& prima) {
  TestaSezione t;
  // The marker for rows without an expansion is not a real id, so it is never looked up.
  const auto esp = g.chiave == SENZA_ESPANSIONE ? std::nullopt : cat::espansione(db, g.chiave.toStdString());
  if (esp) {
    t.in_catalogo = true;
    // Without a code the id stands in; either is upper-cased and cut to 8 characters, so
    // "abcdefghij" gives "ABCDEFGH".
    t.codice = (esp->codice && !esp->codice->empty() ? da_std(*esp->codice) : da_std(esp->id)).toUpper().left(8);
    t.loghi = lista(cat::immagini_set(*esp, "logo"));
    t.simboli = lista(cat::immagini_set(*esp, "symbol"));
  }
  t.nome = prima.espansione ? da_std(*prima.espansione) : QStringLiteral("Senza espansione");
  // The printed total comes first, then the catalogue's card count; the row's own count serves
  // only when the expansion is not found. A missing or zero total drops the fraction: "12 carte"
  // instead of "12 / 102 carte".
  const std::optional<long long> totale =
      esp ? (esp->tot_stampate ? esp->tot_stampate : esp->tot_carte) : prima.tot_carte;
  t.carte = totale && *totale != 0
                ? QStringLiteral("%1 / %2 carte").arg(ui::fmt_intero(g.carte)).arg(ui::fmt_intero(*totale))
                : QStringLiteral("%1 carte").arg(ui::fmt_intero(g.carte));
  return t;
}

// The first entry is for the value, the second for what was paid.
std::array<TestoCifra, 2> testi_valore(const core::prezzi::ValorePossessi& vp) {
  std::array<TestoCifra, 2> t;
  t[0].valore = ui::fmt_eur(vp.valore);
  t[0].sotto = QStringLiteral("%1 copie").arg(ui::fmt_intero(vp.copie));
  if (vp.senza_valore) t[0].sotto += QStringLiteral(" · %1 senza prezzo").arg(ui::fmt_intero(vp.senza_valore));
  t[1].valore = ui::fmt_eur(vp.pagato);
  if (vp.pagato != 0) {
    // The word carries the sign, so the amount is shown without one: value 80 against 100 paid
    // reads "minusvalenza" with 20. An exact break-even counts as a gain of zero.
    const double diff = core::numeri::round2(vp.valore - vp.pagato);
    const bool su = diff >= 0;
    t[1].sotto = (su ? QStringLiteral("plusvalenza ") : QStringLiteral("minusvalenza ")) + ui::fmt_eur(std::abs(diff));
    t[1].tono = su ? QStringLiteral("up") : QStringLiteral("down");
  } else {
    t[1].sotto = QStringLiteral("nessun prezzo di acquisto inserito");
  }
  return t;
}

TestoCifra testo_completo(const std::optional<SetCompleto>& s) {
  if (!s) return {ui::TRATTINO, QStringLiteral("aggiungi carte per iniziare"), {}};
  return {da_std(s->espansione),
          QStringLiteral("%1 / %2 · %3 %")
              .arg(ui::fmt_intero(s->possedute))
              .arg(ui::fmt_intero(s->totale))
              .arg(s->percento),
          {}};
}

TestiTile testi_tile(const col::RigaCollezione& r, const DatiTile& d, bool per_espansione) {
  TestiTile t;
  const auto& v = d.valore;
  // A change needs both a price paid and a value, neither of them zero; a paid price of zero would
  // also be divided by. Paid 10 and worth 12.5 gives 25 and "up"; no change at all leaves the tone
  // empty.
  if (r.prezzo_pagato && *r.prezzo_pagato != 0 && v && *v != 0) {
    const double p = (*v - *r.prezzo_pagato) / *r.prezzo_pagato * 100.0;
    t.delta = ui::fmt_delta(p);
    t.tono = p > 0 ? QStringLiteral("up") : p < 0 ? QStringLiteral("down") : QString();
  }
  QStringList sotto;
  // Under a section heading the expansion's name would only be repeated on each tile.
  if (!per_espansione) sotto << da_std(r.espansione);
  sotto << da_std(r.numero) << da_std(r.condizione);
  if (r.variante && *r.variante != "normal") sotto << da_std(col::etichetta(col::VARIANTI_LABEL, *r.variante));
  sotto << da_std(r.graded);
  // Qt compares null and empty strings as equal, so every missing detail goes here; left in, it
  // would put two separators side by side.
  sotto.removeAll(QString());
  t.sotto = sotto.join(QStringLiteral(" · "));
  t.prezzo = ui::fmt_eur(v);
  t.badge = QStringLiteral("×%1").arg(ui::fmt_intero(r.quantita)) +
            (r.in_vendita ? QStringLiteral(" · in vendita") : QString());
  return t;
}

LetturaCollezione leggi_collezione(core::Db& db, const RichiestaCollezione& r, const ModoLettura& modo) {
  LetturaCollezione l;
  {
    const core::db::InLettura lettura(db);
    // Made before the first read: the twin reads the state this transaction reads.
    auto altre = modo.a_lato && !modo.copia ? core::db::gemelle(db, 1) : std::vector<core::Db>{};
    // The copy is rebuilt before the keys are read from it, inside the same transaction.
    if (modo.copia && modo.rifai_copia) col::copia_elenco(db);
    auto o = opzioni_elenco(r.collezione, r.cerca, r.filtro, r.vista);
    o.dalla_copia = modo.copia;
    const auto chiavi = col::chiavi(db, o, altre.empty() ? nullptr : &altre.front());
    l.ordine.reserve(chiavi.size());
    // Adds quantities, not rows: a row of quantity 3 counts as three copies.
    for (const auto& k : chiavi) l.copie = core::numeri::somma_limitata(l.copie, k.quantita);
    if (r.vista == "espansioni") {
      // Sections in the order of their first row, each holding its rows in the listing's order.
      std::unordered_map<std::string, std::size_t> dove;
      std::vector<std::vector<std::size_t>> membri;
      for (std::size_t i = 0; i < chiavi.size(); ++i) {
        // Rows without an expansion share this one key, and so end up in a single section.
        const std::string k = chiavi[i].espansione_id ? *chiavi[i].espansione_id : std::string("\x01");
        // `membri.size()` is the index the section gets if it is new. Rows of expansions A, B, A
        // give A index 0 and B index 1, with members {0, 2} and {1}.
        auto [it, nuovo] = dove.try_emplace(k, membri.size());
        if (nuovo) {
          membri.emplace_back();
          l.gruppi.push_back({.chiave = chiavi[i].espansione_id ? da_std(*chiavi[i].espansione_id) : SENZA_ESPANSIONE});
        }
        membri[it->second].push_back(i);
      }
      // Writes the order anew, section after section, so each is one unbroken run from `da` of
      // length `n`. For rows A, B, A the order becomes 0, 2, 1, with runs (0, 2) and (2, 1).
      for (std::size_t g = 0; g < membri.size(); ++g) {
        // Counts different cards, not rows: two copies of one card and a product give `n` 3 and
        // `carte` 1. The views point into `chiavi`, which does not change while they live.
        std::unordered_set<std::string_view> carte;
        l.gruppi[g].da = static_cast<int>(l.ordine.size());
        l.gruppi[g].n = static_cast<int>(membri[g].size());
        for (std::size_t i : membri[g]) {
          if (chiavi[i].oggetto_tipo == "carta") carte.insert(chiavi[i].oggetto_id);
          l.ordine.push_back(da_std(chiavi[i].possesso_id));
        }
        l.gruppi[g].carte = static_cast<long long>(carte.size());
      }
    } else {
      for (const auto& k : chiavi) l.ordine.push_back(da_std(k.possesso_id));
    }
    // The first screenful in full, from the same state as the order.
    for (std::size_t da = 0; da < std::min(l.ordine.size(), 2 * BLOCCO); da += BLOCCO)
      l.primi.push_back(leggi_blocco(db, l.ordine, da, da + BLOCCO, r.fonte, modo.noti));
  }
  return l;
}

LetturaCollezione leggi_righe(core::Db& db, const RichiestaCollezione& r, StatoRighe& s, bool a_lato) {
  // The copy is used only for a search with some text in it, and only when `a_lato` is set. It is
  // rebuilt when it was made for another version of the data.
  const bool copia = a_lato && !r.cerca.trimmed().isEmpty();
  const bool rifai = copia && s.versione_copia != r.versione;
  // Cleared before the read and set again only after it succeeds: if the read throws, the state
  // does not claim a copy that may be half made.
  if (rifai) s.versione_copia = 0;
  auto l = leggi_collezione(
      db, r, {.copia = copia, .rifai_copia = rifai, .noti = s.prezzi.per(r.versione_prezzi), .a_lato = a_lato});
  if (rifai) s.versione_copia = r.versione;
  return l;
}

// Replaces all blocks and the reader together, so no row of the former order is served under the
// new one. The former blocks go back to the caller.
std::map<std::size_t, BloccoRighe> RigheMostrate::usa(std::vector<BloccoRighe> primi, Lettore lettore) {
  std::map<std::size_t, BloccoRighe> vecchi;
  vecchi.swap(blocchi_);
  for (std::size_t b = 0; b < primi.size(); ++b) blocchi_.emplace(b, std::move(primi[b]));
  lettore_ = std::move(lettore);
  return vecchi;
}

// Row 2 * BLOCCO + 5 lies in block 2, which is read whole from 2 * BLOCCO up to 3 * BLOCCO the
// first time and kept. The reader must have been set through `usa` before a block not yet held is
// asked for. Adding blocks to a std::map leaves references already given out valid.
const BloccoRighe& RigheMostrate::blocco_(std::size_t i) const {
  const std::size_t b = i / BLOCCO;
  if (const auto it = blocchi_.find(b); it != blocchi_.end()) return it->second;
  return blocchi_.emplace(b, lettore_(b * BLOCCO, (b + 1) * BLOCCO)).first->second;
}

}  // namespace desktop::screens
