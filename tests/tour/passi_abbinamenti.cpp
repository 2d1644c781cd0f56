// The manual-matching page and its dialog on the fixture with staged blueprints.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "desktop/app_context.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/main_window.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

// Photographs the matching page and its dialog for a card and for a sealed product, driving the
// dialog through its own fields and buttons. The card goes from search to chosen result to saved
// link in the light theme; the product stops at the search, in the dark one.
static const tour::Passo passo{
    "abbinamenti", [](tour::Giro& g) {
      // Loaded before the page opens, so that the page finds these rows.
      prova::carica_sql(g.ctx.db(), "abbinamenti.sql");
      g.pagina("abbinamenti");
      g.foto("pagina");

      desktop::dialogs::AbbinaDialog d(g.ctx, "carta", "sv01-002", &g.finestra);
      d.ricerca->setText("scarlet");
      d.cerca_btn->click();
      d.show();
      g.foto("dialogo-risultati", &d);
      // Rows count from 0, so this picks the second result, which must be current before the click
      // on usa.
      d.risultati->setCurrentRow(1);
      d.usa->click();
      d.cardmarket->setText(
          "https://www.cardmarket.com/it/Pokemon/Products/Singles/Scarlet-Violet/Forretress-ex?idProduct=702120");
      d.salva->click();
      g.foto("dialogo-abbinata", &d);
      d.hide();

      g.tema("dark");
      g.foto("pagina-scura");
      desktop::dialogs::AbbinaDialog scuro(g.ctx, "prodotto", "ct-12346", &g.finestra);
      scuro.ricerca->setText("booster box");
      scuro.cerca_btn->click();
      scuro.show();
      g.foto("dialogo-sigillato-scuro", &scuro);
    }};
