// The shops page from the shipped file.
#include "tests/tour/tour.h"

// Pictures the shops page, then switches theme with the page still open, so it has to recolour in
// place.
static const tour::Passo passo{"negozi", [](tour::Giro& g) {
                                 g.pagina(QStringLiteral("negozi"));
                                 g.foto(QStringLiteral("pagina"));
                                 g.tema(QStringLiteral("dark"));
                                 g.foto(QStringLiteral("pagina-scura"));
                               }};
