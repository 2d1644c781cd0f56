// The accounts page on the accounts scenario, with an order and an opening expanded, in both
// themes.
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/bilancio.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

namespace {

void espandi(desktop::screens::BilancioScreen* pagina) {
  bool ordine = false, apertura = false;
  for (auto* r : pagina->findChildren<desktop::screens::EventoCard*>()) {
    if (!ordine && r->ev.ordine) {
      if (!r->aperta) r->toggle();
      ordine = true;
    } else if (!apertura && r->ev.tipo == "apertura") {
      if (!r->aperta) r->toggle();
      apertura = true;
    }
  }
}

}  // namespace

static const tour::Passo passo{"bilancio", [](tour::Giro& g) {
                                 prova::carica_sql(g.ctx.db(), "acquisti.sql");
                                 emit g.ctx.collezione_cambiata();
                                 g.pagina(QStringLiteral("bilancio"));
                                 g.foto(QStringLiteral("pagina"));
                                 auto* pagina = static_cast<desktop::screens::BilancioScreen*>(
                                     g.finestra.screens.value(QStringLiteral("bilancio")));
                                 espandi(pagina);
                                 g.foto(QStringLiteral("espansa-chiara"));
                                 g.tema(QStringLiteral("dark"));
                                 espandi(pagina);
                                 g.foto(QStringLiteral("espansa-scura"));
                               }};
