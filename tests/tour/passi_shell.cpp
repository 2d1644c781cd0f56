// The empty main window, in both themes.
#include "tests/tour/tour.h"

static const tour::Passo passo{"finestra", [](tour::Giro& g) {
                                 g.foto(QStringLiteral("chiara"));
                                 g.tema(QStringLiteral("dark"));
                                 g.foto(QStringLiteral("scura"));
                               }};
