// The catalogue page: the list under each region chip at 1280 and 1920 px, a card grid with the
// selection bar, an expansion's products and the products without expansion, search results;
// the detail of a card (prices, history from a local server, graded line), of a product and of a
// card without prices, the eBay dialog with a grading, the matching dialog from «Abbina…»; the
// list and the card detail again in the dark theme.
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "desktop/app_context.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/main_window.h"
#include "desktop/screens/catalogo.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/grafico_prezzi.h"
#include "desktop/ui/griglia.h"
#include "tests/desktop/storico_locale.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

using desktop::dialogs::DettaglioDialog;
using desktop::screens::CatalogoScreen;

namespace {

QPushButton* bottone(QWidget& w, const QString& inizio) {
  for (auto* b : w.findChildren<QPushButton*>())
    if (b->text().startsWith(inizio)) return b;
  return nullptr;
}

desktop::ui::Tile* tile(CatalogoScreen& s, const QString& id) {
  for (auto* t : s.tiles)
    if (t->payload().toList().value(1).toString() == id) return t;
  return nullptr;
}

void dettaglio(tour::Giro& g, const QString& tipo, const QString& id, const QString& cosa, bool attendi_storico) {
  DettaglioDialog d(g.ctx, tipo, id, &g.finestra);
  d.show();
  if (attendi_storico) QTest::qWaitFor([&] { return d.grafico->series.size() > 10; }, 10000);
  g.attendi(300);
  g.foto(cosa, &d);
}

}  // namespace

static const tour::Passo passo{
    "catalogo", [](tour::Giro& g) {
      prova::carica_sql(g.ctx.db(), "catalogo_pagina.sql");
      prova::StoricoLocale storico;
      prova::scrivi_storico(storico.cartella(), "sv01.json.gz",
                            R"({"carta": {"sv01-081": {"cm": )" +
                                prova::punti_giornalieri(90, "2025-01-05", 4.2, 0.02) +
                                R"(}}, "prodotto": {"ct-12345": {"cm": )" +
                                prova::punti_giornalieri(60, "2025-01-10", 150.0, -0.2) + "}}}");
      DettaglioDialog::opzioni_storico = storico.opzioni();
      auto* s = static_cast<CatalogoScreen*>(g.finestra.screens.value(QStringLiteral("catalogo")));

      for (const int larghezza : {1280, 1920}) {
        g.finestra.showNormal();
        g.finestra.resize(larghezza, larghezza == 1280 ? 900 : 1080);
        g.pagina(QStringLiteral("catalogo"));
        for (const char* chip : {"INT", "JP", "prodotti"}) {
          s->chips->select(QString::fromUtf8(chip));
          g.attendi(300);
          g.foto(QStringLiteral("elenco-%1-%2").arg(QString::fromUtf8(chip)).arg(larghezza));
        }
        s->chips->select(QStringLiteral("INT"));
        if (larghezza == 1280) {
          // The grid's long sub-title in a narrow window.
          s->apri({{QStringLiteral("espansione_id"), QStringLiteral("sv01")}});
          g.foto(QStringLiteral("carte-1280"));
          s->torna();
        }
      }

      // An expansion's cards, two of them chosen.
      s->apri({{QStringLiteral("espansione_id"), QStringLiteral("sv01")}});
      g.attendi(200);
      QTest::mouseClick(tile(*s, QStringLiteral("sv01-002")), Qt::LeftButton, Qt::ControlModifier);
      QTest::mouseClick(tile(*s, QStringLiteral("sv01-125")), Qt::LeftButton, Qt::ShiftModifier);
      g.foto(QStringLiteral("carte-selezione"));
      s->sel_mode(false);
      s->apri({{QStringLiteral("espansione_id"), QStringLiteral("sv05")}});
      g.foto(QStringLiteral("carte-senza-totale"));

      // Products of an expansion, then those without expansion.
      s->chips->select(QStringLiteral("prodotti"));
      s->apri_prodotti(QStringLiteral("sv01"));
      g.foto(QStringLiteral("prodotti-espansione"));
      s->torna();
      if (auto* b = bottone(*s, QStringLiteral("Accessori, collezioni"))) b->click();
      g.foto(QStringLiteral("altri-prodotti"));

      // Card search.
      s->chips->select(QStringLiteral("INT"));
      s->cerca->setText(QStringLiteral("koraidon"));
      s->cerca_carte();
      g.foto(QStringLiteral("ricerca"));
      s->torna();

      dettaglio(g, QStringLiteral("carta"), QStringLiteral("sv01-081"), QStringLiteral("dettaglio-carta"), true);
      dettaglio(g, QStringLiteral("prodotto"), QStringLiteral("ct-12345"), QStringLiteral("dettaglio-prodotto"), true);
      dettaglio(g, QStringLiteral("carta"), QStringLiteral("svp-001"), QStringLiteral("dettaglio-senza-prezzi"), false);
      dettaglio(g, QStringLiteral("carta"), QStringLiteral("sv01-125"), QStringLiteral("dettaglio-in-calo"), false);

      // The eBay dialog with a grading, and the matching dialog, each through its button.
      {
        DettaglioDialog d(g.ctx, QStringLiteral("carta"), QStringLiteral("sv01-081"), &g.finestra);
        d.show();
        DettaglioDialog::esegui = [&](QDialog& x) {
          if (auto* e = qobject_cast<desktop::dialogs::EbayDialog*>(&x)) {
            e->gradata->setCurrentIndex(e->gradata->findData(QStringLiteral("PSA 10")));
            e->show();
            g.foto(QStringLiteral("ebay-gradata"), e);
          } else {
            x.show();
            g.attendi(300);
            g.foto(QStringLiteral("abbina"), &x);
          }
          return false;
        };
        bottone(d, QStringLiteral("eBay (venduti)"))->click();
        bottone(d, QStringLiteral("Abbina…"))->click();
        DettaglioDialog::esegui = nullptr;
      }

      g.tema(QStringLiteral("dark"));
      g.pagina(QStringLiteral("catalogo"));
      g.foto(QStringLiteral("elenco-scuro"));
      s->apri({{QStringLiteral("espansione_id"), QStringLiteral("sv01")}});
      g.foto(QStringLiteral("carte-scuro"));
      dettaglio(g, QStringLiteral("carta"), QStringLiteral("sv01-081"), QStringLiteral("dettaglio-carta-scuro"), true);
      s->torna();
      DettaglioDialog::opzioni_storico.reset();
    }};
