/*
 * Holds the centring tool's undo bookkeeping, border estimate, measure and texts as plain
 * functions, so the widget only passes state in and shows what comes back. Eight named lines on
 * the straightened picture go through stima to be placed and through misura to become border
 * widths, and the text functions turn that measure into labels. Storia moves whole snapshots
 * between two stacks and relies on its caller to supply the current state and to apply the one it
 * gets back. The card functions read the catalogue and fall back to the typed text.
 */
#include "desktop/centratura/centratura_tool_modello.h"

#include "core/numeri.h"
#include "desktop/ui/formato.h"

namespace desktop::centratura {

namespace {

using core::centratura::Misura;

using desktop::ui::da_std;

QString tondo(double v) {
  return da_std(core::numeri::testo(static_cast<long long>(core::numeri::arrotonda_intero(v))));
}

QString virgola(double v) { return da_std(core::numeri::fisso(v, 2)).replace(QLatin1Char('.'), QLatin1Char(',')); }

// A line that is not set reads as 0, so callers check that lines exist before they trust the
// positions.
double val(const foto::Linee& l, const char* nome) { return l.valore(QString::fromLatin1(nome)).value_or(0); }

}  // namespace

// Takes the state from before the change. A new change makes the undone states unreachable, hence
// the cleared redo list. With 100 entries already stored, the 101st pushes out the oldest one.
void Storia::salva(Istantanea corrente) {
  storia.push_back(std::move(corrente));
  futuro.clear();
  if (storia.size() > STORIA_MAX) storia.erase(storia.begin(), storia.end() - STORIA_MAX);
}

// Tests for an empty list before storing the current state, otherwise an undo with nothing to undo
// would leave a false entry to redo.
std::optional<Istantanea> Storia::annulla(Istantanea corrente) {
  if (storia.empty()) return std::nullopt;
  futuro.push_back(std::move(corrente));
  Istantanea s = std::move(storia.back());
  storia.pop_back();
  return s;
}

// The mirror of annulla. It needs no trimming, because each redo only puts back an entry that an
// undo took out.
std::optional<Istantanea> Storia::ripeti(Istantanea corrente) {
  if (futuro.empty()) return std::nullopt;
  storia.push_back(std::move(corrente));
  Istantanea s = std::move(futuro.back());
  futuro.pop_back();
  return s;
}

void Storia::svuota() {
  storia.clear();
  futuro.clear();
}

foto::Linee stima(const core::centratura::Immagine& radd, const foto::Linee& attuali, const QSet<QString>& bloccate) {
  const double w = radd.w, h = radd.h;
  const auto b = core::centratura::stima_bordi(radd);
  // A lock has something to keep only once lines exist. On the first estimate both groups are
  // placed afresh, whatever is locked.
  const bool ci_sono = !attuali.vuote();
  double esx = 0, edx = w, ealto = 0, ebasso = h;
  if (bloccate.contains("ext") && ci_sono) {
    esx = val(attuali, "ext_sx");
    edx = val(attuali, "ext_dx");
    ealto = val(attuali, "ext_alto");
    ebasso = val(attuali, "ext_basso");
  }
  double isx = esx + b.sx, idx = edx - b.dx, ialto = ealto + b.alto, ibasso = ebasso - b.basso;
  if (bloccate.contains("int") && ci_sono) {
    isx = val(attuali, "int_sx");
    idx = val(attuali, "int_dx");
    ialto = val(attuali, "int_alto");
    ibasso = val(attuali, "int_basso");
  }
  foto::Linee l;
  const double valori[] = {esx, edx, ealto, ebasso, isx, idx, ialto, ibasso};
  for (int i = 0; i < 8; ++i) l.imposta(foto::NOMI_LINEE[i], valori[i]);
  return l;
}

// For outer lines at 10 and 620 and inner lines at 40 and 580, the left border is 30, the right 40
// and the width 610. Only the outer lines are checked, so a border is negative where its inner
// line lies outside the outer one.
std::optional<Misura> misura(const foto::Linee& l) {
  if (l.vuote()) return std::nullopt;
  const double larg = val(l, "ext_dx") - val(l, "ext_sx"), alt = val(l, "ext_basso") - val(l, "ext_alto");
  if (larg <= 0 || alt <= 0) return std::nullopt;
  return Misura{val(l, "int_sx") - val(l, "ext_sx"),
                val(l, "ext_dx") - val(l, "int_dx"),
                val(l, "int_alto") - val(l, "ext_alto"),
                val(l, "ext_basso") - val(l, "int_basso"),
                larg,
                alt};
}

// Half-to-even rounding keeps the pair adding up to 100 on a tie: 57.5 gives 58 and 42, where
// rounding halves up would give 58 and 43.
QString testo_quote(double pct) { return tondo(pct) + QStringLiteral(" / ") + tondo(100 - pct); }

QString testo_mm(const Misura& m) {
  const auto b = m.mm();
  return QStringLiteral("Bordi in mm: sx ") + virgola(b.sx) + QStringLiteral(" · dx ") + virgola(b.dx) +
         QStringLiteral("\nalto ") + virgola(b.alto) + QStringLiteral(" · basso ") + virgola(b.basso);
}

QString testo_voti(const Misura& m, const QString& lato) {
  QStringList parti;
  // The grades depend on the side, so the flag must match the side named in the heading. A company
  // without a grade for this measure still gets its entry, with a dash.
  for (const auto& [societa, voto] : core::centratura::voti(m, lato == QLatin1String("retro")))
    parti << da_std(societa) + QLatin1Char(' ') +
                 (voto ? da_std(core::centratura::testo_voto(*voto)) : QStringLiteral("—"));
  return QStringLiteral("Voto massimo per centratura (") + lato + QStringLiteral("):\n") +
         parti.join(QStringLiteral("  ·  "));
}

QString testo_istruzione(bool con_foto, bool passo2, bool curvi) {
  if (!con_foto) return QStringLiteral("Apri o incolla la scansione della carta e scegli se è il fronte o il retro.");
  if (passo2)
    return QStringLiteral(
        "Passo 2 · Linee azzurre sul bordo esterno della carta, rosse dove inizia la cornice. Per correggere gli "
        "angoli: «Modifica angoli».");
  return QStringLiteral("Passo 1 · Trascina i 4 punti rossi sugli angoli della carta") +
         (curvi ? QStringLiteral(" e i punti arancioni sui lati curvi") : QString()) +
         QStringLiteral(", poi premi «Raddrizza».");
}

QString testo_stato(bool fronte, bool retro) {
  if (fronte && retro) return QStringLiteral("Contiene fronte e retro.");
  if (fronte)
    return QStringLiteral(
        "Contiene il fronte. Per aggiungere il retro: scegli «Retro» nella barra e apri la scansione del retro.");
  if (retro)
    return QStringLiteral(
        "Contiene il retro. Per aggiungere il fronte: scegli «Fronte» e apri la scansione del fronte.");
  return QStringLiteral("Misura almeno un lato per esportare il PDF.");
}

QString testo_copia(const QString& lato, const Misura& m, const QString& voti) {
  return QStringLiteral("Centratura ") + lato + QStringLiteral(": ") + tondo(m.pct_sx()) + "/" +
         tondo(100 - m.pct_sx()) + QStringLiteral(" (sx/dx), ") + tondo(m.pct_alto()) + "/" +
         tondo(100 - m.pct_alto()) + QStringLiteral(" (alto/basso). ") + voti;
}

std::optional<QString> testo_da_cercare(const QString& testo) {
  const QString t = testo.trimmed();
  // Counts code points rather than UTF-16 units, so one character outside the basic plane does not
  // pass as two.
  if (t.toUcs4().size() < 2) return std::nullopt;
  return t;
}

QString testo_voce(const core::catalogo::Carta& c, const std::optional<core::catalogo::Espansione>& e) {
  return da_std(c.nome) + QStringLiteral(" · ") + (e ? da_std(e->nome) : QString()) + QLatin1Char(' ') +
         da_std(c.numero);
}

report::Carta dati_carta(core::Db& db, const std::optional<QString>& carta_id, const QString& testo) {
  const auto c = carta_id ? core::catalogo::carta(db, carta_id->toStdString()) : std::nullopt;
  if (!c) return {testo.trimmed(), {}, {}, {}, {}};
  const auto e = core::catalogo::espansione(db, c->espansione_id);
  report::Carta r;
  r.nome = da_std(c->nome);
  r.numero_completo = da_std(c->numero);
  // A card whose set is not found still gets its name, number and rarity. Only the set name, the
  // total and the year stay empty.
  if (e) {
    r.espansione = da_std(e->nome);
    // Number 25 in a set of 102 becomes "25/102". An absent or zero total leaves the plain number.
    if (e->tot_carte && *e->tot_carte != 0)
      r.numero_completo += QLatin1Char('/') + da_std(core::numeri::testo(*e->tot_carte));
    if (e->data_uscita) r.anno = da_std(*e->data_uscita).left(4);
  }
  r.rarita = c->rarita ? da_std(*c->rarita) : QString();
  return r;
}

QString testo_carta(const report::Carta& c) {
  QStringList parti;
  for (const QString& v : {c.espansione, c.numero_completo, c.rarita, c.anno})
    if (!v.isEmpty()) parti << v;
  return parti.join(QStringLiteral(" · "));
}

QString nome_file_pdf(const QString& nome) {
  QString n = nome.isEmpty() ? QStringLiteral("carta") : nome;
  return QStringLiteral("Centratura - ") + n.replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".pdf");
}

}  // namespace desktop::centratura
