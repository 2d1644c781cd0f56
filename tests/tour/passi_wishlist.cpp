// The wishlist page on the scenario's rows, and a target being typed.
#include <QTableWidget>

#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/wishlist.h"
#include "tests/tour/scenario_valore.h"
#include "tests/tour/tour.h"

// Loads the rows before opening the page, photographs the list, then the same list with an editor
// open, and the list again in the dark theme.
static const tour::Passo passo{"wishlist", [](tour::Giro& g) {
                                 tour::carica_scenario_valore(g.ctx.db());
                                 g.pagina(QStringLiteral("wishlist"));
                                 g.foto(QStringLiteral("elenco"));
                                 // The cast isn't checked at run time, so the key must belong to
                                 // this very screen class.
                                 auto* pagina = static_cast<desktop::screens::WishlistScreen*>(
                                     g.finestra.screens.value(QStringLiteral("wishlist")));
                                 auto* t = pagina->tabella;
                                 t->setCurrentCell(0, desktop::screens::WishlistScreen::COL_OBIETTIVO);
                                 // Opens the editor from code, without a mouse or key event. It
                                 // relies on the loaded rows giving the table a first row.
                                 t->editItem(t->item(0, desktop::screens::WishlistScreen::COL_OBIETTIVO));
                                 g.foto(QStringLiteral("obiettivo"));
                                 // Closes the editor with nothing typed, so the target keeps its
                                 // value.
                                 t->closePersistentEditor(t->item(0, desktop::screens::WishlistScreen::COL_OBIETTIVO));
                                 // Clears the current cell, so its highlight doesn't show in the
                                 // next picture.
                                 t->setCurrentCell(-1, -1);
                                 g.tema(QStringLiteral("dark"));
                                 g.foto(QStringLiteral("elenco-scura"));
                                 g.tema(QStringLiteral("light"));
                               }};
