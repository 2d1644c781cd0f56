// The value-trend page: without snapshots, then with the scenario's, one compared, in both themes.
#include <QListWidget>

#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/andamento.h"
#include "tests/tour/scenario_valore.h"
#include "tests/tour/tour.h"

// Photographs the page before and after the value scenario is loaded, then compares the first
// listed snapshot in the light theme and the second in the dark one.
static const tour::Passo passo{
    "andamento", [](tour::Giro& g) {
      // Read before the scenario is loaded: a store that already has snapshots skips the
      // empty-page photo.
      const bool vuoto = prova::valore_sql(g.ctx.db(), "SELECT COUNT(*) FROM snapshot") == "0";
      g.pagina(QStringLiteral("andamento"));
      if (vuoto) g.foto(QStringLiteral("senza-snapshot"));
      tour::carica_scenario_valore(g.ctx.db());
      // Opened again after the load, before the list is used.
      g.pagina(QStringLiteral("andamento"));
      auto* pagina =
          static_cast<desktop::screens::AndamentoScreen*>(g.finestra.screens.value(QStringLiteral("andamento")));
      g.foto(QStringLiteral("elenco"));
      pagina->lista->setCurrentRow(0);
      g.foto(QStringLiteral("confronto"));
      g.tema(QStringLiteral("dark"));
      g.pagina(QStringLiteral("andamento"));
      pagina->lista->setCurrentRow(1);
      g.foto(QStringLiteral("confronto-scuro"));
    }};
