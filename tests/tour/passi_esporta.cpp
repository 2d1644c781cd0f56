// The accounts export dialog: at start, then a chosen period and fewer kinds; both exports while
// their workbook is written.
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>

#include "desktop/app_context.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/dialogs/esporta_lavoro.h"
#include "desktop/main_window.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/tour/scenario_valore.h"
#include "tests/tour/tour.h"

// Two steps picture the export dialogs. The first only changes the choices in the accounts dialog
// and never starts an export. The second runs real exports and stops the writer midway through a
// hook, so that the progress can be pictured; the step's thread and the writer then take turns
// through two atomics.
static const tour::Passo passo{"esporta", [](tour::Giro& g) {
                                 tour::carica_scenario_valore(g.ctx.db());
                                 // A fixed day keeps the periods in the pictures from changing
                                 // with the calendar.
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

// Both exports while the workbook is written: the writer held at its collection sheet, so the
// bar and «Annulla» can be seen.
static const tour::Passo avanzamento{"esporta-avanzamento", [](tour::Giro& g) {
                                       namespace dl = desktop::dialogs;
                                       tour::carica_scenario_valore(g.ctx.db());
                                       std::atomic<bool> via{false};
                                       std::atomic<int> fermi{0};
                                       // Called by the writer with each sheet's name; other sheets
                                       // pass straight through. fermi tells the step that the
                                       // writer has arrived, then the wait blocks for as long as
                                       // via is false.
                                       dl::imposta_freno([&](const std::string& foglio) {
                                         if (foglio != "Collezione") return;
                                         ++fermi;
                                         via.wait(false);
                                       });
                                       // Keeps handling events while waiting, so the dialog goes
                                       // on painting and receiving its progress. It ends once a
                                       // writer has reached the held sheet.
                                       const auto fino_al_freno = [&] {
                                         while (fermi == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                                       };
                                       const auto lascia = [&] {
                                         // The value must change before the notify: a woken waiter
                                         // that still reads false goes back to sleep.
                                         via = true;
                                         via.notify_all();
                                         while (desktop::ui::Lavoro::vivi() > 0)
                                           QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                                         // Reset only when no job is alive. Earlier, a writer not
                                         // yet awake could read false again and stay blocked;
                                         // without the reset the next export would run past the
                                         // brake.
                                         via = false;
                                         fermi = 0;
                                       };
                                       QTemporaryDir cartella;
                                       auto* c = new dl::EsportaCollezioneDialog(g.ctx, cartella.filePath("c.xlsx"),
                                                                                 std::nullopt, &g.finestra);
                                       c->show();
                                       fino_al_freno();
                                       g.foto(QStringLiteral("collezione"), c);
                                       // Cancelling comes before the release, so the writer is
                                       // still held when the request is made and cannot finish the
                                       // file first.
                                       c->reject();
                                       lascia();
                                       {
                                         dl::EsportaBilancioDialog d(g.ctx, &g.finestra, QDate(2025, 1, 4));
                                         d.show();
                                         // Has to exist before the click: it answers the request
                                         // for a file name with this path, and no real file dialog
                                         // stops the step.
                                         desktop::ui::PrompterScritto ps({cartella.filePath("b.xlsx")});
                                         d.esporta->click();
                                         fino_al_freno();
                                         g.foto(QStringLiteral("bilancio"), &d);
                                         g.tema(QStringLiteral("dark"));
                                         g.foto(QStringLiteral("bilancio-scuro"), &d);
                                         d.reject();
                                         lascia();
                                         g.foto(QStringLiteral("bilancio-annullato"), &d);
                                       }
                                       // The hook refers to via and fermi, which are locals here,
                                       // so it is taken away before they go.
                                       dl::imposta_freno({});
                                     }};
