// The start page: empty, then filled with the collection scenario in each view and filter, the
// selection mode with its bar, the master-set list and one expansion's grid, the collections
// menu, and the filled grid and the empty one in the dark theme.
#include <QComboBox>
#include <QMenu>
#include <QTest>

#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/masterset.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/griglia.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

namespace {

// Photographs the start page from empty to full and back. The copies are hidden by marking them as
// deleted, restored, joined by the fixture's rows, and then shown by filter and view, in selection
// mode, as master sets and with the collections menu, before a shorter round in the dark theme.
// Each change made by SQL before a photo is followed by collezione_cambiata, since the page cannot
// see a direct write. The screen is found by its key and cast without a check, so the key must
// stay tied to this type.
desktop::screens::CollezioneScreen* pagina(tour::Giro& g) {
  return static_cast<desktop::screens::CollezioneScreen*>(g.finestra.screens.value(QStringLiteral("collezione")));
}

// Sets filter and view together, so that no photo depends on what the previous one left selected,
// then gives the page time to lay itself out.
void vista(tour::Giro& g, const QString& filtro, const QString& v) {
  auto* s = pagina(g);
  s->filtri->select(filtro);
  s->viste->select(v);
  g.attendi(200);
}

}  // namespace

static const tour::Passo passo{"collezione", [](tour::Giro& g) {
                                 auto& db = g.ctx.db();
                                 // Empty: every copy hidden for a moment.
                                 db.exec("UPDATE possessi SET deleted_at = 'giro' WHERE deleted_at IS NULL");
                                 // Sent before the page is opened, so that its first photo already
                                 // reflects the hidden copies.
                                 emit g.ctx.collezione_cambiata();
                                 g.pagina(QStringLiteral("collezione"));
                                 auto* s = pagina(g);
                                 g.foto(QStringLiteral("vuota"));
                                 vista(g, QStringLiteral("tutte"), QStringLiteral("masterset"));
                                 g.foto(QStringLiteral("vuota-masterset"));
                                 // Only rows marked 'giro' come back. Rows that were deleted
                                 // before the step never got the mark, as the first update takes
                                 // only those with a null deleted_at, so they stay deleted.
                                 db.exec("UPDATE possessi SET deleted_at = NULL WHERE deleted_at = 'giro'");
                                 prova::carica_sql(db, "collezione.sql");
                                 // One signal covers both the restored copies and the fixture's
                                 // new rows.
                                 emit g.ctx.collezione_cambiata();

                                 vista(g, QStringLiteral("tutte"), QStringLiteral("griglia"));
                                 g.foto(QStringLiteral("griglia"));
                                 // One grid photo for each filter; the filter's key also ends the
                                 // file name, as in "griglia-JP".
                                 for (const char* f : {"carta", "prodotto", "JP", "vendita", "top"}) {
                                   vista(g, QString::fromLatin1(f), QStringLiteral("griglia"));
                                   g.foto(QStringLiteral("griglia-") + QString::fromLatin1(f));
                                 }
                                 vista(g, QStringLiteral("tutte"), QStringLiteral("espansioni"));
                                 g.foto(QStringLiteral("espansioni"));
                                 // Blocks count from 0, so the last one is blocchi() - 1: with 5
                                 // blocks, number 4.
                                 s->sezioni->mostra_blocco(s->sezioni->blocchi() - 1);
                                 g.foto(QStringLiteral("espansioni-fondo"));
                                 vista(g, QStringLiteral("JP"), QStringLiteral("espansioni"));
                                 g.foto(QStringLiteral("espansioni-JP"));

                                 vista(g, QStringLiteral("tutte"), QStringLiteral("griglia"));
                                 // A reference to the page's own order, used below for the index
                                 // of the last cell.
                                 const auto& o = s->ordine;
                                 // Ctrl on cell 1, Shift on cell 3, then Ctrl on the last cell:
                                 // single and range clicks in one photo. Cells count from 0, so
                                 // the grid needs at least four; with 20 entries the last is cell
                                 // 19.
                                 QTest::mouseClick(s->griglia->cella(1), Qt::LeftButton, Qt::ControlModifier);
                                 QTest::mouseClick(s->griglia->cella(3), Qt::LeftButton, Qt::ShiftModifier);
                                 QTest::mouseClick(s->griglia->cella(int(o.size()) - 1), Qt::LeftButton,
                                                   Qt::ControlModifier);
                                 g.foto(QStringLiteral("selezione"));
                                 // Leaves the selection mode, so that its bar does not show in the
                                 // photos that follow.
                                 s->modo->setChecked(false);

                                 vista(g, QStringLiteral("tutte"), QStringLiteral("masterset"));
                                 g.foto(QStringLiteral("masterset"));
                                 // Opens one expansion inside the master-set view; torna() below
                                 // goes back to the list, so the later dark photo shows the list
                                 // and not this grid.
                                 s->masterset->apri(QStringLiteral("me01"));
                                 g.attendi(200);
                                 g.foto(QStringLiteral("masterset-me01"));
                                 s->masterset->filtro->select(QStringLiteral("mancanti"));
                                 g.foto(QStringLiteral("masterset-me01-mancanti"));
                                 s->masterset->torna();

                                 vista(g, QStringLiteral("tutte"), QStringLiteral("griglia"));
                                 // The second entry of the box is chosen for the menu's photo; the
                                 // index goes back to 0 afterwards, so that the dark photos are
                                 // taken on the first entry again.
                                 s->cb_coll->setCurrentIndex(1);
                                 // The hook receives the menu that the button's click builds,
                                 // which lets the step show, photograph and close it without a
                                 // user.
                                 s->apri_menu = [&g, s](QMenu& m) {
                                   // popup() returns at once, where exec() would block until the
                                   // menu closes. The point (0, height) of the button places the
                                   // menu's corner just under its left edge.
                                   m.popup(s->gestisci->mapToGlobal(QPoint(0, s->gestisci->height())));
                                   g.attendi(200);
                                   g.foto(QStringLiteral("menu-collezioni"), &m);
                                   m.close();
                                 };
                                 s->gestisci->click();
                                 // The hook holds a reference to g, which ends with this step, so
                                 // it must not stay on the page.
                                 s->apri_menu = nullptr;
                                 s->cb_coll->setCurrentIndex(0);

                                 g.tema(QStringLiteral("dark"));
                                 vista(g, QStringLiteral("tutte"), QStringLiteral("griglia"));
                                 g.foto(QStringLiteral("griglia-scuro"));
                                 vista(g, QStringLiteral("tutte"), QStringLiteral("espansioni"));
                                 g.foto(QStringLiteral("espansioni-scuro"));
                                 vista(g, QStringLiteral("tutte"), QStringLiteral("masterset"));
                                 g.foto(QStringLiteral("masterset-scuro"));
                                 // The grid is selected before the copies are hidden, so the last
                                 // photo shows the empty page in that view and not as master sets.
                                 vista(g, QStringLiteral("tutte"), QStringLiteral("griglia"));
                                 // The same mark as at the start; the earlier restore cleared it,
                                 // so here too it covers just the copies visible now.
                                 db.exec("UPDATE possessi SET deleted_at = 'giro' WHERE deleted_at IS NULL");
                                 emit g.ctx.collezione_cambiata();
                                 g.attendi(200);
                                 g.foto(QStringLiteral("vuota-scuro"));
                                 // The store is shared with the steps that run after this one, so
                                 // the copies are put back and the change is announced once more.
                                 db.exec("UPDATE possessi SET deleted_at = NULL WHERE deleted_at = 'giro'");
                                 emit g.ctx.collezione_cambiata();
                               }};
