// The CardTrader buying dialogs against a fake CardTrader started here: the offers of a Zero and a
// plain seller, the cart of two sellers, and the purchase question.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "desktop/app_context.h"
#include "desktop/dialogs/compra.h"
#include "desktop/main_window.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/tour/tour.h"

namespace {

using json = nlohmann::ordered_json;
using desktop::dialogs::CarrelloDialog;
using desktop::dialogs::OfferteDialog;

// Puts the buying dialogs through their states and pictures them, with a local fake peer answering
// the requests. The fake gets its offers first; its token goes into the settings and its address
// into opz, so dialogs and client all talk to it. The offers dialog comes first, then a bare
// client fills the cart on the same fake, and the cart dialogs built afterwards read it back.
json soldi(long long cents) { return {{"cents", cents}, {"currency", "EUR"}}; }

json offerta(long long id, long long cents, const char* venditore, const char* paese, bool zero, int quantita,
             const char* condizione, const char* lingua) {
  return {{"id", id},
          {"blueprint_id", 258112},
          {"name_en", "Miraidon ex"},
          {"price", soldi(cents)},
          {"quantity", quantita},
          {"properties_hash", {{"condition", condizione}, {"pokemon_language", lingua}}},
          {"user", {{"id", id}, {"username", venditore}, {"country_code", paese}, {"can_sell_via_hub", zero}}}};
}

// Polls a dialog that has occupato(), up to 100 times 100 ms. After about ten seconds it returns
// even if the dialog is still busy, so a stuck load cannot hang the tour.
template <class D>
void aspetta(tour::Giro& g, D& d) {
  for (int i = 0; i < 100 && d.occupato(); ++i) g.attendi(100);
}

}  // namespace

static const tour::Passo passo{
    "compra", [](tour::Giro& g) {
      prova::FakeCardTrader fake;
      fake.imposta_offerte(3001, 258112,
                           {offerta(9001, 813, "carte_zero_hub", "IT", true, 3, "Near Mint", "it"),
                            offerta(9002, 690, "anna_cards", "DE", false, 1, "Slightly Played", "en"),
                            offerta(9003, 1250, "mercatino_pokemon_milano", "IT", false, 2, "Mint", "it"),
                            offerta(9004, 813, "sammler_shop", "AT", true, 5, "Near Mint", "de")});
      // No credential store under the tour: the token goes in the old plain setting, still read.
      g.ctx.settings().setValue(desktop::CHIAVE_TOKEN, QString::fromStdString(fake.token()));
      g.ctx.set_indirizzo({{"name", "Mario Rossi"},
                           {"street", "Via Roma 1"},
                           {"zip", "00100"},
                           {"city", "Roma"},
                           {"state_or_province", "RM"},
                           {"country_code", "IT"}});
      const desktop::dialogs::compra::OpzioniClient opz{.timeout = 10, .retries = 0, .base = fake.base()};

      {
        OfferteDialog d(g.ctx, "carta", "sv01-081", &g.finestra, opz);
        d.resize(900, 600);
        d.show();
        aspetta(g, d);
        // The picture names expect the cheapest offer first: row 0 is then the 690 cent offer
        // without Zero, and row 1 one of the two at 813, which both have it.
        d.tabella->selectRow(1);
        g.foto("offerte-zero", &d);
        d.tabella->selectRow(0);
        g.foto("offerte-senza-zero", &d);
      }

      core::importers::cardtrader::CardTraderClient c(fake.token(), opz);
      const json indirizzo = {{"name", "Mario Rossi"}, {"street", "Via Roma 1"},    {"zip", "00100"},
                              {"city", "Roma"},        {"state_or_province", "RM"}, {"country_code", "IT"}};
      // The flags agree with the zero values given to these offers above, and the amounts fit
      // their stock: 2 of 3, then 1 of 1.
      c.carrello_aggiungi(9001, 2, true, indirizzo);
      c.carrello_aggiungi(9002, 1, false, indirizzo);

      CarrelloDialog d(g.ctx, &g.finestra, opz);
      d.resize(860, 560);
      d.show();
      aspetta(g, d);
      g.foto("carrello", &d);
      // Armed before the click, because the question is modal: the click does not return until the
      // box closes, and this runs inside the box's own event loop. Answering No closes it and lets
      // the step go on.
      QTimer::singleShot(300, &d, [&g] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        g.foto("domanda-acquisto", box);
        for (auto* b : box->buttons())
          if (b->text() == QStringLiteral("No")) b->click();
      });
      d.paga->click();
      d.hide();
      // Dialogs take the theme's colours when they are built.
      g.tema("dark");
      CarrelloDialog scuro(g.ctx, &g.finestra, opz);
      scuro.resize(860, 560);
      scuro.show();
      aspetta(g, scuro);
      scuro.tabella->selectRow(1);
      g.foto("carrello-scuro", &scuro);
    }};
