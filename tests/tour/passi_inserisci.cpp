// The insert panel in its modes and origins, the graded-value box with the catalogue's offers,
// the marketplace page dialog after a reading on a local offers page, and both instruction boxes.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "desktop/app_context.h"
#include "desktop/dialogs/cardmarket_web.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/main_window.h"
#include "desktop/ui/componenti.h"
#include "desktop/vista_web.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

using desktop::dialogs::InserisciDialog;
using desktop::dialogs::OpzioniInserisci;

namespace {

// Opens the insert panel in its different modes and pictures each, then the instruction boxes and
// the marketplace page. Panels made by this helper are shown without exec, so the step can go on
// driving their widgets from outside; they close when the returned pointer leaves its block. One
// panel is run through exec instead, to picture it as a modal window. The two SQL files must be
// loaded before the first panel is built, since the panels read the same database.
std::unique_ptr<InserisciDialog> mostra(tour::Giro& g, const OpzioniInserisci& o) {
  auto d = std::make_unique<InserisciDialog>(g.ctx, o, &g.finestra);
  // As exec shows it: the panel sizes itself to the screen.
  d->show();
  g.attendi(200);
  return d;
}

void foto_web(tour::Giro& g) {
  // The web view is an optional plugin: without it the step leaves out this picture and still
  // succeeds.
  if (!desktop::web::disponibile()) {
    std::fprintf(stderr, "tour: plugin della vista web assente, niente foto della pagina\n");
    return;
  }
  prova::ServerLocale server;
  const auto pagine = prova::FIXTURES / "pagine_gradate";
  server.server().Get("/cardmarket", [pagine](const httplib::Request&, httplib::Response& r) {
    r.set_content(prova::leggi_file(pagine / "cardmarket.html"), "text/html; charset=utf-8");
  });
  // One request per connection, so no idle kept-open connection is left when the server stops.
  server.server().set_keep_alive_max_count(1);
  server.avvia();
  const QString url = QString::fromStdString(server.indirizzo()) + QStringLiteral("/cardmarket");
  desktop::dialogs::CardmarketWebDialog d(url, QStringLiteral("PSA"), QStringLiteral("9"),
                                          QStringLiteral("Miraidon ex"), QStringLiteral("cardmarket"), &g.finestra);
  d.show();
  // Gives the page time to load, since leggi() reads what the view holds at that moment.
  g.attendi(2500);
  d.leggi();
  // The reading ends later, so its result label is awaited for up to ten seconds. The picture is
  // taken in either case.
  QElapsedTimer t;
  t.start();
  while (!d.esito->isVisible() && t.elapsed() < 10000) g.attendi(100);
  g.foto(QStringLiteral("pagina-web-letta"), &d);
  d.close();
}

}  // namespace

static const tour::Passo passo{
    "inserisci", [](tour::Giro& g) {
      prova::carica_sql(g.ctx.db(), "acquisti.sql");
      prova::carica_sql(g.ctx.db(), "inserisci.sql");
      {
        auto d = mostra(g, {.oggetto_id = QStringLiteral("sv01-081")});
        g.foto(QStringLiteral("carta-con-gradata"), d.get());
        for (const char* o : {"posseduta", "sbustato", "scambio"}) {
          d->origine->select(QString::fromUtf8(o));
          g.foto(QStringLiteral("origine-%1").arg(QString::fromUtf8(o)), d.get());
        }
        // An opening already made.
        d->origine->select(QStringLiteral("sbustato"));
        d->apertura->setCurrentIndex(1);
        g.foto(QStringLiteral("apertura-recente"), d.get());
        // The box on PSA with the catalogue's offers.
        auto* b = d->gradata;
        b->ente->setCurrentIndex(b->ente->findData(QStringLiteral("PSA")));
        d->origine->select(QStringLiteral("acquisto"));
        g.foto(QStringLiteral("gradata-psa"), d.get());
        // An open list is a top-level window of its own and is missing from a picture of the
        // panel, hence one picture of each. The pause lets it finish opening.
        b->valore->showPopup();
        g.attendi(300);
        g.foto(QStringLiteral("gradata-elenco-valori"), d.get()->window());
        g.foto(QStringLiteral("gradata-elenco-popup"), b->valore->view()->window());
        b->valore->hidePopup();
        // The custom value is the last entry, so it is found by count and not by a fixed index,
        // which would move with the number of offers.
        b->valore->setCurrentIndex(b->valore->count() - 1);
        g.foto(QStringLiteral("gradata-personale"), d.get());
        g.tema(QStringLiteral("dark"));
        g.foto(QStringLiteral("carta-con-gradata-scura"), d.get());
        g.tema(QStringLiteral("light"));
        // A price typed the English way: kept as typed, shown as not valid, «Aggiungi» off.
        d->prezzo->setFocus();
        // With the old text selected, the first key replaces it.
        d->prezzo->selectAll();
        // Real key presses pass through the field's validator and editing signals as a user's
        // would; setText would skip the validator.
        QTest::keyClicks(d->prezzo, QStringLiteral("1,234.56"));
        // Leaving the field ends the editing. The move may scroll the panel, so the price is
        // brought back into view before the pictures.
        d->note->setFocus();
        if (auto* area = d->findChild<QScrollArea*>()) area->ensureWidgetVisible(d->prezzo);
        for (const char* t : {"light", "dark"}) {
          g.tema(QString::fromUtf8(t));
          g.foto(QStringLiteral("prezzo-non-valido-%1").arg(QString::fromUtf8(t)), d.get());
        }
        g.tema(QStringLiteral("light"));
      }
      {
        // As the detail dialog opens it: modal, through exec.
        InserisciDialog d(g.ctx, {.oggetto_id = QStringLiteral("sv01-081")}, &g.finestra);
        // exec() blocks until the dialog closes, so the picture and the reject are queued first
        // and run inside its loop. Without the reject the tour would stop here.
        QTimer::singleShot(300, &d, [&] {
          g.foto(QStringLiteral("carta-modale"), &d);
          d.reject();
        });
        d.exec();
      }
      {
        auto d = mostra(g, {.oggetto_tipo = QStringLiteral("prodotto"), .oggetto_id = QStringLiteral("ct-12345")});
        g.foto(QStringLiteral("prodotto"), d.get());
      }
      {
        auto d =
            mostra(g, {.modalita = QStringLiteral("selezione"), .carte_ids = {"sv01-001", "sv01-002", "sv01-125"}});
        d->quantita->setValue(2);
        g.foto(QStringLiteral("selezione"), d.get());
      }
      {
        auto d = mostra(g, {.modalita = QStringLiteral("set"), .espansione_id = QStringLiteral("sv01")});
        d->quali->select(QStringLiteral("intervallo"));
        d->dal->setValue(2);
        d->al->setValue(125);
        g.foto(QStringLiteral("set-intervallo"), d.get());
      }
      for (const char* sito : {"cardmarket", "cardtrader"}) {
        // The box comes back as a plain pointer. Deleting it here also takes it off its parent's
        // list, so the window does not delete it again.
        std::unique_ptr<QMessageBox> m(
            desktop::dialogs::GradataBox::crea_istruzioni(&g.finestra, QString::fromUtf8(sito)));
        m->show();
        g.foto(QStringLiteral("istruzioni-%1").arg(QString::fromUtf8(sito)), m.get());
      }
      foto_web(g);
    }};
