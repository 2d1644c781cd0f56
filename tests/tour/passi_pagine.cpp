// Every page with the long names (a card of 69 characters, an expansion of 60, a collection of 40),
// the collection's other views, an opened expansion and the centring tool, in both themes: what a
// laptop's screen (and one at 125 %) shows of each.
#include <QImage>

#include "desktop/app_context.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/foto.h"
#include "desktop/main_window.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/masterset.h"
#include "desktop/screens/valutazione.h"
#include "desktop/ui/componenti.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

namespace {

// Loads long names into the database and goes round the program twice, once in the starting theme
// and once in dark, with a suffix keeping the two sets of pictures apart. Screens are fetched from
// the main window by key and cast to their type; a wrong key or type gives null, and the callers
// use the result directly.
template <typename T>
T* pagina(tour::Giro& g, const char* key) {
  return qobject_cast<T*>(g.finestra.screens.value(QString::fromLatin1(key)));
}

void giro(tour::Giro& g, const QString& tema) {
  // Follows the registry, so a page added there is pictured without a change here.
  for (const auto& info : desktop::screens::REGISTRY()) {
    g.pagina(info.key);
    g.foto(info.key + tema);
  }
  auto* c = pagina<desktop::screens::CollezioneScreen>(g, "collezione");
  g.pagina("collezione");
  c->viste->select(QStringLiteral("espansioni"));
  g.foto("collezione-espansioni" + tema);
  c->viste->select(QStringLiteral("masterset"));
  // Back to the list first, in case an expansion is still open.
  c->masterset->torna();
  g.foto("collezione-masterset" + tema);
  c->masterset->apri(QStringLiteral("lx01"));
  g.foto("collezione-masterset-aperto" + tema);
  // Here and at the end the views are put back, so that the second round starts from the same
  // state as the first.
  c->masterset->torna();
  c->viste->select(QStringLiteral("griglia"));
  g.finestra.mostra(QStringLiteral("catalogo"), {{QStringLiteral("espansione_id"), QStringLiteral("lx01")}});
  g.attendi(250);
  g.foto("catalogo-espansione" + tema);
  auto* v = pagina<desktop::screens::ValutazioneScreen>(g, "valutazione");
  g.pagina("valutazione");
  v->chips->select(QStringLiteral("centratura"));
  // A plain portrait image stands for a photo and takes the same normalising path before the tool
  // gets it.
  QImage im(1500, 2000, QImage::Format_RGB32);
  im.fill(QColor("#26221F"));
  v->centratura->carica(desktop::centratura::foto::normalizza_foto(im));
  g.foto("valutazione-centratura" + tema);
  v->chips->select(QStringLiteral("guida"));
}

}  // namespace

static const tour::Passo passo{"pagine", [](tour::Giro& g) {
                                 for (const char* f : {"collezione.sql", "acquisti.sql", "nomi_lunghi_pagine.sql"})
                                   prova::carica_sql(g.ctx.db(), f);
                                 // The rows were written straight into the database, so the signal
                                 // is sent by hand to make the open screens read them.
                                 emit g.ctx.collezione_cambiata();
                                 giro(g, QString());
                                 g.tema(QStringLiteral("dark"));
                                 giro(g, QStringLiteral("-scura"));
                               }};
