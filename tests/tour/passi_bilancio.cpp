// The accounts page on the accounts scenario, with an order and an opening expanded, and its five
// dialogs, in both themes.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>

#include "desktop/app_context.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/main_window.h"
#include "desktop/screens/bilancio.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

namespace {

// Photographs the accounts page and its dialogs once in each theme. The step loads the fixture,
// announces the change and opens the page; espandi then opens the first order card and the first
// opening card, and dialoghi shows the dialogs one after another. Both run again after the switch
// to dark, so espandi toggles a card only when it is closed: a toggle on an open one would close
// it.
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

// The edit dialog and the lines dialog both open on this order, so the fixture must be loaded
// before them.
const std::string ORDINE_A = "a0a1b2c3-0000-4000-8000-000000000001";

// Each dialog as the user meets it: a new order with a number being typed, an order's lines
// with a search open and pending lines, the starting point, a movement, the explanation.
void dialoghi(tour::Giro& g, const QString& tema) {
  namespace d = desktop::dialogs;
  {
    // Each dialog lives in its own block, so it is destroyed before the next one is built.
    d::AcquistoDialog a(g.ctx, &g.finestra);
    a.venditore->setText(QStringLiteral("carte_mario"));
    a.tracking->setText(QStringLiteral("RR123456785IT"));
    a.spedizione->setValue(4.9);
    a.show();
    g.foto(QStringLiteral("acquisto-nuovo-") + tema, &a);
  }
  {
    d::AcquistoDialog a(g.ctx, &g.finestra, ORDINE_A);
    a.show();
    g.foto(QStringLiteral("acquisto-modifica-") + tema, &a);
  }
  {
    d::ArticoliDialog a(g.ctx, ORDINE_A, &g.finestra);
    a.cerca->setText(QStringLiteral("pineco"));
    // The search is called directly, ahead of scegli(0), which picks from its results.
    a.cerca_testo(QStringLiteral("pineco"));
    a.scegli(0);
    a.quantita->setValue(2);
    a.prezzo->setValue(3.5);
    // Adds the chosen result with quantity 2 at 3.50. The second search comes after it, so that
    // one photo shows both the added line and the open results.
    a.aggiungi();
    a.cerca->setText(QStringLiteral("koraidon"));
    a.cerca_testo(QStringLiteral("koraidon"));
    a.show();
    g.foto(QStringLiteral("articoli-") + tema, &a);
  }
  {
    d::PartenzaDialog a(g.ctx, &g.finestra);
    a.show();
    g.foto(QStringLiteral("partenza-") + tema, &a);
  }
  {
    d::MovimentoDialog a(g.ctx, &g.finestra);
    a.importo->setValue(12.5);
    a.descrizione->setText(QStringLiteral("bustine protettive"));
    a.show();
    g.foto(QStringLiteral("movimento-") + tema, &a);
  }
  {
    d::PercheDialog a(g.ctx, &g.finestra);
    a.show();
    g.foto(QStringLiteral("perche-") + tema, &a);
  }
}

}  // namespace

static const tour::Passo passo{"bilancio", [](tour::Giro& g) {
                                 prova::carica_sql(g.ctx.db(), "acquisti.sql");
                                 // The fixture was written straight to the database, so the signal
                                 // is sent by hand to tell its listeners that the data changed.
                                 emit g.ctx.collezione_cambiata();
                                 g.pagina(QStringLiteral("bilancio"));
                                 g.foto(QStringLiteral("pagina"));
                                 auto* pagina = static_cast<desktop::screens::BilancioScreen*>(
                                     g.finestra.screens.value(QStringLiteral("bilancio")));
                                 espandi(pagina);
                                 g.foto(QStringLiteral("espansa-chiara"));
                                 // The text only ends the file names, as in "partenza-chiaro"; the
                                 // colours come from the theme set through g.tema.
                                 dialoghi(g, QStringLiteral("chiaro"));
                                 g.tema(QStringLiteral("dark"));
                                 // Needed again in case the theme switch or a refresh left the
                                 // cards closed.
                                 espandi(pagina);
                                 g.foto(QStringLiteral("espansa-scura"));
                                 dialoghi(g, QStringLiteral("scuro"));
                               }};
