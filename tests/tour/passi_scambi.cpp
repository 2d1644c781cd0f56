// The trades page with an open trade (a copy given, cards received, a hand value and a cash
// balance) and a concluded one, and the picker of both sides, in both themes.
#include <QLineEdit>

#include "core/collezione.h"
#include "core/scambi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/scegli_carta.h"
#include "desktop/main_window.h"
#include "tests/tour/tour.h"

namespace {

// Adds two new trades at each call, so the step calls it once and not once per theme. Each id
// returned by `crea` ties the following rows to their trade.
void scambi_di_prova(core::Db& db) {
  namespace sc = core::scambi;
  const std::string chiuso = sc::crea(db, std::string("Luca"));
  sc::aggiungi_riga(db, chiuso, sc::LATO_RICEVO, "carta", "sv01-001", {.variante = "reverse"});
  // Comes after the row is added, so that the trade is concluded with its content, against the
  // default collection.
  sc::concludi(db, chiuso, core::collezione::collezione_default(db).id);
  const std::string aperto = sc::crea(db, std::string("A. Rossi"));
  // Rows on the giving side name an owned copy by its fixed id, which ties them to the data in the
  // store. The receiving rows carry no such id.
  sc::aggiungi_riga(db, aperto, sc::LATO_DO, "carta", "sv01-081",
                    {.possesso_id = std::string("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001"), .variante = "holo"});
  // An explicit nullopt differs from leaving the field out, which would keep the default of the
  // struct.
  sc::aggiungi_riga(db, aperto, sc::LATO_DO, "prodotto", "ct-12345",
                    {.possesso_id = std::string("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005"), .condizione = std::nullopt});
  sc::aggiungi_riga(db, aperto, sc::LATO_RICEVO, "carta", "sv01-254",
                    {.lingua = "EN", .graded = std::string("PSA 10")});
  sc::aggiungi_riga(db, aperto, sc::LATO_RICEVO, "carta", "jp-sv1a-085",
                    {.quantita = 2, .condizione = "MT", .lingua = "JP", .variante = "holo", .prezzo_unit = 21.5});
  sc::aggiungi_riga(db, aperto, sc::LATO_RICEVO, "carta", "sv01-196", {});
  sc::imposta(db, aperto, {.conguaglio = -10.0});
}

// Uses `show`, which doesn't block, so the picture can be taken from here without a timer. The
// dialog is destroyed on return.
void picker(tour::Giro& g, const QString& lato, const QString& cerca, const QString& nome) {
  desktop::dialogs::ScegliCartaDialog d(g.ctx, lato, &g.finestra);
  d.show();
  if (!cerca.isEmpty()) d.cerca->setText(cerca);
  g.foto(nome, &d);
}

}  // namespace

static const tour::Passo passo{
    "scambi", [](tour::Giro& g) {
      scambi_di_prova(g.ctx.db());
      // The rows were written straight to the database, so the signal has to announce the change.
      emit g.ctx.collezione_cambiata();
      g.pagina(QStringLiteral("scambi"));
      g.foto(QStringLiteral("chiara"));
      picker(g, QStringLiteral("do"), {}, QStringLiteral("do-chiara"));
      picker(g, QStringLiteral("ricevo"), QStringLiteral("koraidon"), QStringLiteral("ricevo-chiara"));
      g.tema(QStringLiteral("dark"));
      g.foto(QStringLiteral("scura"));
      picker(g, QStringLiteral("do"), {}, QStringLiteral("do-scura"));
      picker(g, QStringLiteral("ricevo"), QStringLiteral("koraidon"), QStringLiteral("ricevo-scura"));
    }};
