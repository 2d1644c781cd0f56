// The settings page from top to bottom and the pairing dialog, in both themes.
#include <QScrollArea>
#include <QScrollBar>

#include "core/sincronia_chiave.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/impostazioni.h"
#include "tests/tour/tour.h"

namespace {

// Pictures the settings page at its two ends and then the pairing dialog, first in the starting
// theme and again in the dark one. The helpers take the picture's name, so both rounds follow the
// same path. Scrolling back to the top at the start matters, because the first round leaves the
// page at its bottom.
void pagina_intera(tour::Giro& g, const QString& cosa) {
  g.pagina(QStringLiteral("impostazioni"));
  QWidget* pagina = g.finestra.screens.value(QStringLiteral("impostazioni"));
  auto* scroll = pagina ? pagina->findChild<QScrollArea*>() : nullptr;
  if (scroll) scroll->verticalScrollBar()->setValue(0);
  g.foto(cosa + QStringLiteral("-inizio"));
  // A maximum of 0 means that the whole page fits, and a second picture would equal the first.
  if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    g.foto(cosa + QStringLiteral("-fine"));
  }
}

void collega(tour::Giro& g, const QString& cosa) {
  desktop::screens::DialogoCollega d(core::sincronia::nuova_chiave(), &g.finestra);
  d.show();
  g.foto(cosa, &d);
}

}  // namespace

static const tour::Passo passo{"impostazioni", [](tour::Giro& g) {
                                 pagina_intera(g, QStringLiteral("pagina"));
                                 collega(g, QStringLiteral("collega"));
                                 g.tema(QStringLiteral("dark"));
                                 pagina_intera(g, QStringLiteral("pagina-scura"));
                                 collega(g, QStringLiteral("collega-scuro"));
                               }};
