// The accounts export dialog: at start, then a chosen period and fewer kinds.
#include <QCheckBox>
#include <QPushButton>

#include "desktop/app_context.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/main_window.h"
#include "desktop/ui/componenti.h"
#include "tests/tour/scenario_valore.h"
#include "tests/tour/tour.h"

static const tour::Passo passo{"esporta", [](tour::Giro& g) {
                                 tour::carica_scenario_valore(g.ctx.db());
                                 desktop::dialogs::EsportaBilancioDialog d(g.ctx, &g.finestra, QDate(2025, 1, 4));
                                 d.show();
                                 g.foto(QStringLiteral("bilancio"), &d);
                                 d.chips->chip(QStringLiteral("custom"))->click();
                                 for (const auto& [k, b] : d.voci) b->setChecked(k != "budget" && k != "altro");
                                 g.foto(QStringLiteral("periodo"), &d);
                                 for (const auto& [k, b] : d.voci) b->setChecked(false);
                                 for (const auto& [k, b] : d.fogli) b->setChecked(false);
                                 g.foto(QStringLiteral("niente-scelto"), &d);
                                 g.tema(QStringLiteral("dark"));
                                 for (const auto& [k, b] : d.fogli) b->setChecked(true);
                                 for (const auto& [k, b] : d.voci) b->setChecked(true);
                                 g.foto(QStringLiteral("bilancio-scuro"), &d);
                               }};
