// The selling page with copies on sale (listed, ready, not linked), without and with a
// CardTrader token, in both themes.
#include <QSettings>

#include "desktop/app_context.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

static const tour::Passo passo{"vendi", [](tour::Giro& g) {
                                 prova::carica_sql(g.ctx.db(), "vendita.sql");
                                 emit g.ctx.collezione_cambiata();
                                 g.pagina(QStringLiteral("vendi"));
                                 g.foto(QStringLiteral("senza-token"));
                                 // Without a credential store the context reads the old plain setting.
                                 g.ctx.settings().setValue(QStringLiteral("cardtrader_token"),
                                                           QStringLiteral("tok-giro-prova"));
                                 emit g.ctx.collezione_cambiata();
                                 g.foto(QStringLiteral("chiara"));
                                 g.tema(QStringLiteral("dark"));
                                 g.foto(QStringLiteral("scura"));
                                 g.ctx.settings().remove(QStringLiteral("cardtrader_token"));
                               }};
