/*
 * Supplies the picker's data without widgets: searches produce VoceScelta rows, and scelta_da
 * merges the chosen row with the form into a Scelta. Rows from the collection carry their copy's
 * id, condition, variant and grading, while catalogue rows carry only the card, so the form
 * decides the rest.
 */
#include "desktop/dialogs/scegli_carta_scelta.h"

#include <map>

#include "core/ripiego.h"
#include "desktop/ui/formato.h"

namespace desktop::dialogs {

namespace {

using desktop::ui::da_std;

}  // namespace

VoceScelta voce_collezione(const core::collezione::RigaCollezione& r) {
  VoceScelta v;
  v.testo = QString::fromStdString(r.nome) + QStringLiteral(" · ") + da_std(r.espansione) + ' ' + da_std(r.numero) +
            QStringLiteral(" · ") + da_std(r.condizione) + QStringLiteral(" ×") + QString::number(r.quantita);
  // Any type other than "carta" is folded into "prodotto".
  v.oggetto_tipo = r.oggetto_tipo == "carta" ? "carta" : "prodotto";
  v.oggetto_id = r.oggetto_id;
  v.possesso_id = r.possesso_id;
  v.condizione = r.condizione;
  v.variante = r.variante;
  v.graded = r.graded;
  return v;
}

VoceScelta voce_catalogo(const core::catalogo::Carta& c, const std::string& espansione) {
  VoceScelta v;
  v.testo = QString::fromStdString(c.nome) + QStringLiteral(" · ") + QString::fromStdString(espansione) + ' ' +
            QString::fromStdString(c.numero);
  v.oggetto_tipo = "carta";
  v.oggetto_id = c.id;
  return v;
}

std::vector<VoceScelta> cerca_collezione(core::Db& db, const QString& testo) {
  const QString t = testo.trimmed();
  core::collezione::OpzioniElenco o;
  // Blank text leaves the filter unset, so the listing is not narrowed; the cap of 200 below
  // limits what is offered.
  if (!t.isEmpty()) o.cerca = t.toStdString();
  std::vector<VoceScelta> out;
  for (const auto& r : core::collezione::elenco(db, o)) {
    if (out.size() >= 200) break;
    out.push_back(voce_collezione(r));
  }
  return out;
}

std::vector<VoceScelta> cerca_catalogo(core::Db& db, const QString& testo) {
  if (testo.size() < 2) return {};
  std::map<std::string, std::string> espansioni;
  std::vector<VoceScelta> out;
  for (const auto& c : core::catalogo::cerca_carte(db, testo.toStdString(), std::nullopt, 100)) {
    // Expansion names are remembered for the length of one search, so 100 cards from 3 expansions
    // cost 3 name lookups. An expansion that is not found is remembered with an empty name.
    auto it = espansioni.find(c.espansione_id);
    if (it == espansioni.end()) {
      const auto e = core::catalogo::espansione(db, c.espansione_id);
      it = espansioni.emplace(c.espansione_id, e ? e->nome : std::string()).first;
    }
    out.push_back(voce_catalogo(c, it->second));
  }
  return out;
}

Scelta scelta_da(const VoceScelta& v, const CampiScelta& campi) {
  using core::ripiego::o_nulla;
  Scelta s;
  s.oggetto_tipo = v.oggetto_tipo;
  s.oggetto_id = v.oggetto_id;
  s.possesso_id = v.possesso_id;
  s.quantita = campi.quantita;
  // What the copy itself records wins over the form, here and for the variant and grading below;
  // the form's value is used only where the row has none.
  s.condizione = o_nulla(v.condizione) ? v.condizione : std::optional<std::string>(campi.condizione);
  s.variante = o_nulla(v.variante) ? v.variante : std::optional<std::string>(campi.variante);
  if (o_nulla(v.graded))
    s.graded = v.graded;
  else
    s.graded = o_nulla(campi.graded.trimmed().toStdString());
  // A value of 0 leaves the price unset, whereas 12.50 is stored as the unit price.
  if (campi.valore != 0) s.prezzo_unit = campi.valore;
  return s;
}

}  // namespace desktop::dialogs
