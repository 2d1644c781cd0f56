// The actions panel of a card (with a note and a language outside the list), of a graded card
// and of a sealed product, the edit of a card and of a product and the sale dialog, in the light
// and the dark theme.
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <memory>

#include "desktop/app_context.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/main_window.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

using desktop::dialogs::AzioniDialog;
using desktop::dialogs::ModificaDialog;
using desktop::dialogs::VenditaDialog;

namespace {

const QString COREANA = QStringLiteral("a2100000-0000-4000-8000-000000000002");
const QString LISTATA = QStringLiteral("a2100000-0000-4000-8000-000000000001");
const QString ETB = QStringLiteral("a2100000-0000-4000-8000-000000000003");
const QString GRADATA = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003");

void mostra(tour::Giro& g, QDialog& d, const QString& cosa) {
  d.show();
  d.adjustSize();
  g.attendi(250);
  g.foto(cosa, &d);
  d.close();
}

void giro(tour::Giro& g, const QString& tema) {
  g.tema(tema);
  for (const auto& [id, cosa] : {std::pair{COREANA, "pannello-carta"},
                                 {GRADATA, "pannello-gradata"},
                                 {LISTATA, "pannello-in-vendita"},
                                 {ETB, "pannello-sigillato"}}) {
    AzioniDialog p(g.ctx, id, &g.finestra);
    mostra(g, p, QString::fromLatin1(cosa) + "-" + tema);
  }
  AzioniDialog carta(g.ctx, COREANA, &g.finestra);
  ModificaDialog m(g.ctx, carta.riga(), &g.finestra);
  mostra(g, m, "modifica-carta-" + tema);
  AzioniDialog sigillato(g.ctx, ETB, &g.finestra);
  ModificaDialog ms(g.ctx, sigillato.riga(), &g.finestra);
  mostra(g, ms, "modifica-sigillato-" + tema);
  VenditaDialog v(g.ctx, carta.riga(), &g.finestra);
  v.prezzo->setValue(25);
  v.commissioni->setValue(3);
  mostra(g, v, "vendita-" + tema);
}

}  // namespace

static const tour::Passo passo{"azioni", [](tour::Giro& g) {
                                 prova::carica_sql(g.ctx.db(), "azioni.sql");
                                 giro(g, QStringLiteral("light"));
                                 giro(g, QStringLiteral("dark"));
                               }};
