// The CardTrader buying dialogs against the fake CardTrader server, with the token in a real
// Secret Service (see con-portachiavi): offers and their money forms, the Zero box and the
// quantity limit, the add-to-cart body, the address check, the cart and its amounts, removal,
// and the purchase: declined, booked, refused because the cart changed, booked badly, or timed out.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "core/log.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/compra.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::dialogs::CarrelloDialog;
using desktop::dialogs::OfferteDialog;
using json = nlohmann::ordered_json;
namespace compra = desktop::dialogs::compra;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Builds the object form of an amount, whole cents plus a currency: 1876 stands for € 18,76.
json soldi(long long cents) { return {{"cents", cents}, {"currency", "EUR"}}; }

// The price comes in one of three forms. A soldi() object or a plain number goes under "price",
// while an object holding "price_cents" has that value lifted to the offer's top level. Passing
// null for quantity or for either language leaves the key out altogether, so the dialog meets a
// missing field and not a null one.
json offerta(long long id, json prezzo, const char* venditore, bool zero, json quantita, const char* cond,
             json lingua_pokemon, json lingua = nullptr) {
  json o = {{"id", id}, {"blueprint_id", 258112}, {"name_en", "Miraidon ex"}};
  if (prezzo.is_object() && prezzo.contains("price_cents"))
    o["price_cents"] = prezzo["price_cents"];
  else
    o["price"] = prezzo;
  if (!quantita.is_null()) o["quantity"] = quantita;
  json p = {{"condition", cond}};
  if (!lingua_pokemon.is_null()) p["pokemon_language"] = lingua_pokemon;
  if (!lingua.is_null()) p["language"] = lingua;
  o["properties_hash"] = p;
  o["user"] = {{"id", 10}, {"username", venditore}, {"country_code", "IT"}, {"can_sell_via_hub", zero}};
  return o;
}

// A cart of two sellers: Miraidon ex ×2 (in the catalogue, named only by `name`) from a Zero seller,
// and a card the catalogue does not hold; its amounts in the three money forms.
json carrello_due_venditori() {
  // The figures have to agree with each other, because the dialog shows both lines and totals: 2 ×
  // 813 + 250 = 1876 for the subtotal. The extra brace level around the subcarts and the cart
  // items makes them JSON arrays, since a plain list of key and value pairs would become an
  // object.
  return {{"id", 31337},
          {"subtotal", soldi(1876)},
          {"shipping_cost", soldi(390)},
          {"safeguard_fee_amount", soldi(50)},
          {"ct_zero_fee_amount", soldi(100)},
          {"payment_method_fee_percentage_amount", 0.3},
          {"payment_method_fee_fixed_amount_cents", 25},
          {"subcarts",
           {{{"id", 500},
             {"seller", {{"id", 10}, {"username", "zero_shop"}}},
             {"via_cardtrader_zero", true},
             {"cart_items",
              {{{"quantity", 2},
                {"price", soldi(813)},
                {"product",
                 {{"id", 9001},
                  {"blueprint_id", 258112},
                  {"name", "Miraidon ex"},
                  {"properties_hash", {{"condition", "Near Mint"}, {"pokemon_language", "it"}}}}}}}}},
            {{"id", 501},
             {"seller", {{"id", 11}, {"username", "anna"}}},
             {"cart_items",
              {{{"quantity", 1},
                {"price_cents", 250},
                {"product",
                 {{"id", 9002}, {"blueprint_id", 999999}, {"name_en", "Pikachu Jumbo"}, {"name", "Pikachu"}}}}}}}}}};
}

// QMap iterates by sorted key, so city comes first here. The add-to-cart test expects name, street
// and zip first in the request body, an order that cannot come from walking this map.
const QMap<QString, QString> INDIRIZZO = {{"name", "Mario Rossi"}, {"street", "Via Roma 1"},    {"zip", "00100"},
                                          {"city", "Roma"},        {"state_or_province", "RM"}, {"country_code", "IT"}};

// Filled by raccogli for the whole run and searched in cleanupTestCase. While that handler is
// installed, Qt messages are kept here and not printed.
QStringList messaggi_qt;
void raccogli(QtMsgType, const QMessageLogContext&, const QString& m) { messaggi_qt << m; }

}  // namespace

// Qt Test runs init and cleanup around each test function, and around each row of a data-driven
// one, so every test starts with its own store, context and fake server. Only the log capture, the
// Qt messages and the counter carry over from one test to the next.
class TestCompra : public QObject {
  Q_OBJECT

  std::unique_ptr<prova::CartellaTemp> tmp;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<prova::FakeCardTrader> fake;
  // Path of the store inside tmp. The context opens it, and sql() reads it from another process.
  std::string db;
  // Numbers the application names, so whatever is kept under that name is not shared between
  // tests.
  int n = 0;
  // Lives as long as the test object, which lets cleanupTestCase search the log lines of all the
  // tests at once.
  core::log::Cattura log;

  // With no retries and no pause between requests, a fault set on the server reaches the dialog at
  // the first attempt and the request counts in the tests are exact. It reads the server's base
  // address, so it works only after init.
  compra::OpzioniClient client(double timeout = 10) {
    return {.timeout = timeout, .retries = 0, .min_interval = 0, .base = fake->base()};
  }
  // Waits for the dialog's job; false on a time-out.
  template <class D>
  bool attendi(D& d, int ms = 15000) {
    // qWaitFor keeps processing events while it polls; without that a finished job could not
    // report to its dialog and occupato() would stay true.
    return QTest::qWaitFor([&] { return !d.occupato(); }, ms);
  }
  QString sql(const std::string& query) {
    // Uses the sqlite3 command-line program and not the program's own connection, so it sees only
    // what was really committed to the file. Trimming removes the newline that ends the output.
    const auto r = prova::esegui("sqlite3 " + prova::virgolette(db) + " " + prova::virgolette(query));
    return QString::fromStdString(r.testo).trimmed();
  }
  // Every cell of the column needs an item, even when its text is empty, because item() gives null
  // for an unset cell and the result is used directly.
  QStringList colonna(QTableWidget* t, int c) {
    QStringList r;
    for (int i = 0; i < t->rowCount(); ++i) r << t->item(i, c)->text();
    return r;
  }
  size_t conta(const char* metodo, const char* path) { return fake->richieste(metodo, path).size(); }

  void offerte_di_prova() {
    // Three offers cost € 8,13, each written in a different money form, to show that they compare
    // equal. The cheapest comes fourth in the list, so the dialog has to sort. The luca offer has
    // neither quantity nor language.
    fake->imposta_offerte(3001, 258112,
                          {offerta(9001, soldi(813), "zero_shop", true, 3, "Near Mint", "it"),
                           offerta(9002, {{"price_cents", 813}}, "anna", false, 1, "Slightly Played", nullptr, "en"),
                           offerta(9003, 8.13, "luca", false, nullptr, "Played", nullptr),
                           offerta(9004, soldi(500), "economico", false, 5, "Lightly Played", "jp"),
                           offerta(9005, soldi(2000), "caro", true, 1, "Mint", "it")});
  }

 private slots:
  void initTestCase() {
    QCoreApplication::setOrganizationName(desktop::ORG);
    qInstallMessageHandler(raccogli);
  }

  // The application name is set first, before the context is built and the token stored, so both
  // work under this test's own name.
  void init() {
    desktop::APP_NAME = QStringLiteral("Brivalto-compra-%1").arg(++n);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    tmp = std::make_unique<prova::CartellaTemp>();
    // The fixture's Db lives in a block of its own and is closed before the context receives the
    // path.
    db = tmp->file("store.db");
    { core::Db d = prova::store_fixture(db); }
    ctx = std::make_unique<AppContext>();
    ctx->set_db_path(QString::fromStdString(db));
    fake = std::make_unique<prova::FakeCardTrader>();
    ctx->set_cardtrader_token(QString::fromStdString(fake->token()));
    ctx->set_indirizzo(INDIRIZZO);
  }

  // The order matters: jobs may still be using the server and the context, so they are waited for
  // first and their last reports delivered. The folder goes last because the context's store lies
  // in it.
  void cleanup() {
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(20000));
    QCoreApplication::processEvents();
    try {
      // Removes the token, so that it does not stay in the Secret Service after the test. An
      // exception is swallowed so that the resets below still run.
      ctx->set_cardtrader_token({});
    } catch (...) {
    }
    fake.reset();
    ctx.reset();
    tmp.reset();
  }

  // The literal searched for has to be the token the fake server hands out. If that token changes,
  // change it here too, or these checks would look for a string that no longer exists.
  void cleanupTestCase() {
    // The token reached no log line of the program.
    for (const QString& m : messaggi_qt) QVERIFY2(!m.contains("tok-prova-7f3a9c"), qPrintable(m));
    for (const auto& r : log.testi()) QVERIFY2(r.find("tok-prova-7f3a9c") == std::string::npos, r.c_str());
  }

  void offerte_ordinate_e_prezzi() {
    offerte_di_prova();
    OfferteDialog d(*ctx, "carta", "sv01-081", nullptr, client());
    QCOMPARE(d.windowTitle(), u("Compra su CardTrader"));
    // Known as soon as the constructor returns, before the search has finished.
    QCOMPARE(d.blueprint(), std::optional<long long>(258112));
    QVERIFY(attendi(d));
    QCOMPARE(d.stato->text(), u("5 offerte (le più economiche). Prezzi del venditore, spedizione esclusa."));
    // Cheapest first; the three equal prices keep CardTrader's order.
    QCOMPARE(colonna(d.tabella, 4), (QStringList{"economico", "zero_shop", "anna", "luca", "caro"}));
    QCOMPARE(colonna(d.tabella, 0), (QStringList{u("€ 5,00"), u("€ 8,13"), u("€ 8,13"), u("€ 8,13"), u("€ 20,00")}));
    // Known conditions become short codes, such as "Slightly Played" to EX. "Lightly Played" has
    // none and is shown as received.
    QCOMPARE(colonna(d.tabella, 1), (QStringList{"Lightly Played", "NM", "EX", "PL", "MT"}));
    // The language comes from pokemon_language or, as for anna, from the plain language key, and
    // is shown in capitals. With neither, the cell is empty.
    QCOMPARE(colonna(d.tabella, 2), (QStringList{"JP", "IT", "EN", "", "IT"}));
    // The luca offer carries no quantity and counts as one copy.
    QCOMPARE(colonna(d.tabella, 3), (QStringList{"5", "3", "1", "1", "1"}));
    QCOMPARE(colonna(d.tabella, 6), (QStringList{"", u("✓"), "", "", u("✓")}));
    QCOMPARE(d.tabella->item(0, 0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    const auto r = fake->richieste("GET", "/marketplace/products");
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(r[0].query.at("blueprint_id"), std::string("258112"));
  }

  void zero_e_quantita_seguono_l_offerta() {
    offerte_di_prova();
    OfferteDialog d(*ctx, "carta", "sv01-081", nullptr, client());
    QVERIFY(attendi(d));
    QVERIFY(!d.metti->isEnabled());
    // Row numbers refer to the sorted table: economico is row 0, and zero_shop, first in the list
    // sent by the server, is row 1.
    d.tabella->selectRow(1);  // zero_shop, 3 in stock
    QVERIFY(d.metti->isEnabled());
    QVERIFY(d.zero->isEnabled());
    // Zero is ticked without a click when the seller supports it, and unticked again below for a
    // seller who does not.
    QVERIFY(d.zero->isChecked());
    QCOMPARE(d.quantita->maximum(), 3);
    d.tabella->selectRow(2);  // anna: no Zero, 1 in stock
    QVERIFY(!d.zero->isEnabled());
    QVERIFY(!d.zero->isChecked());
    QCOMPARE(d.quantita->maximum(), 1);
    d.tabella->clearSelection();
    QVERIFY(!d.metti->isEnabled());
  }

  void metti_nel_carrello_manda_indirizzi_e_zero() {
    offerte_di_prova();
    // Takes the place of the real message boxes while it is in scope and records each call. It has
    // no scripted answers.
    desktop::ui::PrompterScritto p;  // "Carrello": No
    OfferteDialog d(*ctx, "carta", "sv01-081", nullptr, client());
    QVERIFY(attendi(d));
    // Half a second of delay keeps the job running long enough to check the dialog while it is
    // busy.
    fake->guasto(prova::FakeCardTrader::lento(0.5, "/cart/add"));
    d.tabella->selectRow(1);
    d.quantita->setValue(2);
    d.metti->click();
    QVERIFY(!d.metti->isEnabled());
    QCOMPARE(d.stato->text(), u("Aggiungo al carrello…"));
    // While the job runs, a new selection does not enable the button.
    d.tabella->selectRow(2);
    d.tabella->selectRow(1);
    QVERIFY(d.occupato());
    QVERIFY(!d.metti->isEnabled());
    QVERIFY(attendi(d));
    QCOMPARE(d.stato->text(), u("Aggiunto al carrello."));
    QVERIFY(d.metti->isEnabled());
    QCOMPARE(p.testi("domanda"),
             QStringList{u("Carrello: Articolo nel carrello. Vuoi vedere il carrello e concludere l'ordine?")});
    const auto r = fake->richieste("POST", "/cart/add");
    QCOMPARE(r.size(), size_t(1));
    const json corpo = json::parse(r[0].corpo);
    const json indirizzo = {{"name", "Mario Rossi"}, {"street", "Via Roma 1"},    {"zip", "00100"},
                            {"city", "Roma"},        {"state_or_province", "RM"}, {"country_code", "IT"}};
    QCOMPARE(corpo["product_id"].get<long long>(), 9001LL);
    QCOMPARE(corpo["quantity"].get<long long>(), 2LL);
    QCOMPARE(corpo["via_cardtrader_zero"], json(true));
    // Comparing the dumps checks the order of the keys as well as their values, because
    // ordered_json keeps them as they arrived.
    QCOMPARE(corpo["billing_address"].dump(), indirizzo.dump());
    QCOMPARE(corpo["shipping_address"].dump(), indirizzo.dump());
    QCOMPARE(fake->carrello()["subcarts"].size(), size_t(1));
  }

  // The zip and the name are required, while the province may be blank.
  void indirizzo_incompleto_data() {
    QTest::addColumn<QString>("togli");
    QTest::addColumn<bool>("passa");
    QTest::newRow("senza cap") << "zip" << false;
    QTest::newRow("senza nome") << "name" << false;
    QTest::newRow("senza provincia") << "state_or_province" << true;
  }
  void indirizzo_incompleto() {
    QFETCH(QString, togli);
    QFETCH(bool, passa);
    offerte_di_prova();
    auto a = INDIRIZZO;
    // The key stays in the map with an empty value, so this tests a blank field and not a missing
    // one.
    a[togli] = "";
    ctx->set_indirizzo(a);
    desktop::ui::PrompterScritto p;
    OfferteDialog d(*ctx, "carta", "sv01-081", nullptr, client());
    QVERIFY(attendi(d));
    d.tabella->selectRow(2);
    d.metti->click();
    // When the address is refused no job starts, and this returns at once.
    QVERIFY(attendi(d));
    QCOMPARE(conta("POST", "/cart/add"), size_t(passa ? 1 : 0));
    if (passa) {
      QCOMPARE(d.stato->text(), u("Aggiunto al carrello."));
    } else {
      QCOMPARE(p.testi("informa"),
               QStringList{u("Indirizzo: Prima inserisci il tuo indirizzo in Impostazioni → CardTrader.")});
    }
  }

  void aggiunta_rifiutata() {
    offerte_di_prova();
    fake->guasto(prova::FakeCardTrader::stato(422, "/cart/add"));
    desktop::ui::PrompterScritto p;
    OfferteDialog d(*ctx, "carta", "sv01-081", nullptr, client());
    QVERIFY(attendi(d));
    d.tabella->selectRow(1);
    d.metti->click();
    QVERIFY(attendi(d));
    // Only the start is compared, since what follows the status code is the server's own text.
    QVERIFY(d.stato->text().startsWith(u("Errore: CardTrader 422: ")));
    QCOMPARE(p.testi("avvisa").size(), 1);
    QVERIFY(p.testi("avvisa")[0].startsWith(u("CardTrader: CardTrader 422: ")));
    // A refusal leaves the offer selected and the button usable, so the user can try again.
    QVERIFY(d.metti->isEnabled());
  }

  void senza_blueprint_o_senza_offerte() {
    // This card has no blueprint in the fixture store, so the dialog explains why and starts no
    // job.
    OfferteDialog senza(*ctx, "carta", "sv01-125", nullptr, client());
    QCOMPARE(senza.stato->text(), u("Questo articolo non è collegato a CardTrader (usa «Abbina» nel dettaglio)."));
    QVERIFY(!senza.occupato());
    OfferteDialog vuota(*ctx, "prodotto", "ct-12345", nullptr, client());
    QVERIFY(attendi(vuota));
    QCOMPARE(vuota.stato->text(), u("Nessuna offerta al momento."));
    // The single request belongs to the second dialog; the first one sent nothing.
    QCOMPARE(fake->richieste().size(), size_t(1));
  }

  void token_mancante_o_rifiutato() {
    fake->guasto(prova::FakeCardTrader::stato(401, "/marketplace/products"));
    OfferteDialog rifiutato(*ctx, "carta", "sv01-081", nullptr, client());
    QVERIFY(attendi(rifiutato));
    QCOMPARE(rifiutato.stato->text(), u("Errore: token CardTrader non valido"));

    desktop::ui::PrompterScritto p;
    fake->guasto(prova::FakeCardTrader::stato(401, "/cart"));
    CarrelloDialog c(*ctx, nullptr, client());
    QVERIFY(attendi(c));
    QCOMPARE(c.stato->text(), u("Errore: token CardTrader non valido"));
    QCOMPARE(p.testi("avvisa"), QStringList{u("CardTrader: token CardTrader non valido")});

    ctx->set_cardtrader_token({});
    // Clears the requests made with the refused token, so the zero expected at the end covers just
    // the two dialogs opened without one.
    fake->azzera_registro();
    OfferteDialog senza(*ctx, "carta", "sv01-081", nullptr, client());
    QVERIFY(attendi(senza));
    QCOMPARE(senza.stato->text(), u("Errore: Serve il token CardTrader (Impostazioni)."));
    CarrelloDialog c2(*ctx, nullptr, client());
    QVERIFY(attendi(c2));
    QCOMPARE(c2.stato->text(), u("Errore: Serve il token CardTrader (Impostazioni)."));
    QVERIFY(!c2.paga->isEnabled());
    QCOMPARE(fake->richieste().size(), size_t(0));
  }

  void carrello_con_importi() {
    fake->imposta_carrello(carrello_due_venditori());
    CarrelloDialog d(*ctx, nullptr, client());
    // Checked before any event is processed: the constructor itself starts the loading.
    QCOMPARE(d.stato->text(), u("Carico il carrello…"));
    QVERIFY(!d.paga->isEnabled());
    QVERIFY(attendi(d));
    QCOMPARE(d.stato->text(), u("2 articoli da 2 venditori."));
    // The first product has only "name". The second has both names, and "name_en" wins.
    QCOMPARE(colonna(d.tabella, 0), (QStringList{"Miraidon ex", "Pikachu Jumbo"}));
    QCOMPARE(colonna(d.tabella, 1), (QStringList{"zero_shop", "anna"}));
    QCOMPARE(colonna(d.tabella, 2), (QStringList{"2", "1"}));
    // Line totals, not unit prices: 2 × 8,13 = 16,26.
    QCOMPARE(colonna(d.tabella, 3), (QStringList{u("€ 16,26"), u("€ 2,50")}));
    QCOMPARE(colonna(d.tabella, 4), (QStringList{"", ""}));
    // The row carries its product id as hidden data behind an empty cell, since no visible column
    // shows it.
    QCOMPARE(d.tabella->item(1, 4)->data(Qt::UserRole).toLongLong(), 9002LL);
    // Fees: 0.50 + 1.00 + 0.30 + 0.25.
    QCOMPARE(d.riepilogo->text(),
             u("Articoli € 18,76 · spedizione € 3,90 · commissioni € 2,05 → totale stimato € 24,71"));
    QVERIFY(d.paga->isEnabled());
  }

  void carrello_vuoto() {
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    QCOMPARE(d.stato->text(), u("Il carrello è vuoto."));
    QVERIFY(!d.paga->isEnabled());
    // A yes is ready, so if the question were asked by mistake the purchase would go ahead and the
    // checks below would catch it.
    desktop::ui::PrompterScritto p({true});
    // Called directly because the button is disabled: the method has to refuse an empty cart by
    // itself.
    d.conferma_e_paga();
    QVERIFY(p.chiamate.empty());
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(0));
  }

  void togli_una_riga() {
    fake->imposta_carrello(carrello_due_venditori());
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    d.togli->click();  // nothing selected
    QCOMPARE(conta("POST", "/cart/remove"), size_t(0));
    d.tabella->selectRow(0);
    d.togli->click();
    // One read comes from opening the dialog and one from the reload after the removal. Waiting
    // for idle alone could end before the second.
    QVERIFY(QTest::qWaitFor([&] { return conta("GET", "/cart") == 2 && !d.occupato(); }, 15000));
    const auto r = fake->richieste("POST", "/cart/remove");
    QCOMPARE(r.size(), size_t(1));
    const json corpo = json::parse(r[0].corpo);
    QCOMPARE(corpo["product_id"].get<long long>(), 9001LL);
    // The whole line is removed, both copies, not one at a time.
    QCOMPARE(corpo["quantity"].get<long long>(), 2LL);
    QCOMPARE(colonna(d.tabella, 0), QStringList{"Pikachu Jumbo"});
    QCOMPARE(d.stato->text(), u("1 articoli da 1 venditori."));
  }

  void acquisto_rifiutato_o_invio_sulla_domanda() {
    fake->imposta_carrello(carrello_due_venditori());
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    {
      // The inner block ends this prompter's life, so the second click further down opens the real
      // message box.
      desktop::ui::PrompterScritto p({false});
      d.paga->click();
      QCOMPARE(p.chiamate.size(), size_t(1));
      QCOMPARE(p.chiamate[0].titolo, u("Conferma acquisto"));
      QCOMPARE(p.chiamate[0].testo,
               u("Stai per acquistare su CardTrader per circa € 24,71.\n\nL'importo viene addebitato sul metodo di "
                 "pagamento o sul credito del tuo account CardTrader. L'operazione non si può annullare da qui. "
                 "Confermi?"));
    }
    // The real question box: Return presses its default button, which is No.
    QString titolo;
    // Arranged before the click, because a modal box runs its own event loop and click() does not
    // return until the box is closed. If no box appeared, titolo would stay empty and the
    // comparison would fail.
    prova::alla_finestra<QMessageBox>([&](QMessageBox* box) {
      titolo = box->windowTitle();
      QTest::keyClick(box, Qt::Key_Return);
    });
    d.paga->click();
    QCOMPARE(titolo, u("Conferma acquisto"));
    QVERIFY(!d.occupato());  // nothing was started that could still send it
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(0));
    QVERIFY(d.paga->isEnabled());
  }

  void acquisto_registrato() {
    fake->imposta_carrello(carrello_due_venditori());
    desktop::ui::PrompterScritto p({true});
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    // The dialog has to be visible first, or the later check that it closed would prove nothing.
    d.show();
    d.paga->click();
    QCOMPARE(d.stato->text(), u("Acquisto in corso…"));
    QVERIFY(!d.paga->isEnabled());
    QVERIFY(attendi(d));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
    QCOMPARE(cambi.count(), 1);
    // One order per seller gives two. The article count is of lines, not copies: the two Miraidon
    // ex count as one.
    QCOMPARE(p.testi("informa"),
             QStringList{u("Acquisto: Ordine inviato. 2 ordini registrati nel bilancio con 1 articoli in collezione.\n"
                           "Non nel catalogo: Pikachu Jumbo ×1")});
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(1));
    // The cart was read again right before buying.
    const auto tutte = fake->richieste();
    // Guards the size() - 3 index below.
    QVERIFY(tutte.size() >= 3);
    // The last three paths joined together: /cart, then /cart/purchase, then /orders to import
    // what was bought.
    QCOMPARE(tutte[tutte.size() - 3].path + tutte[tutte.size() - 2].path + tutte.back().path,
             std::string("/cart/cart/purchase/orders"));
    // Seen from outside: the orders, the copies in the default collection and their movements.
    QCOMPARE(sql("SELECT COUNT(*) || '|' || group_concat(canale) FROM acquisti WHERE ct_order_id IS NOT NULL"),
             u("2|cardtrader,cardtrader"));
    // The price paid is per copy, 8.13 with quantity 2, and the condition and language are stored
    // as the short codes.
    QCOMPARE(sql("SELECT p.oggetto_id || '|' || p.quantita || '|' || p.prezzo_pagato || '|' || p.condizione || '|' "
                 "|| p.lingua || '|' || c.nome FROM possessi p JOIN collezioni c ON c.id = p.collezione_id "
                 "WHERE p.acquisto_id IS NOT NULL"),
             u("sv01-081|2|8.13|NM|IT|Principale"));
    // Sorting by amount makes the joined text stable. The card outside the catalogue creates no
    // copy in the collection but still appears as a movement of 2.50, so the money spent is
    // accounted for.
    QCOMPARE(sql("SELECT group_concat(tipo || ' ' || importo || ' ' || COALESCE(descrizione, ''), '; ') FROM "
                 "(SELECT * FROM movimenti WHERE acquisto_id IS NOT NULL ORDER BY importo)"),
             u("acquisto -16.26 Acquisto; spesa -3.9 Spedizione; acquisto -2.5 Articoli non nel catalogo"));
  }

  // CardTrader charged a cart whose order the import keeps out: the report says what was booked and
  // names the order left out, as a warning.
  void acquisto_con_ordine_tenuto_fuori() {
    json c = carrello_due_venditori();
    c["subcarts"][1]["cart_items"][0]["price_cents"] = 2000000000;  // anna's card at 20 million euros
    fake->imposta_carrello(c);
    desktop::ui::PrompterScritto p({true});
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    d.show();
    d.paga->click();
    QVERIFY(attendi(d));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The server creates one order per subcart, in cart order, so index 1 is anna's.
    const auto ordini = fake->ordini("buyer");
    QCOMPARE(ordini.size(), size_t(2));
    const QString codice = QString::fromStdString(ordini[1]["code"].get<std::string>());
    // The whole report moves to the warning, including the part about the order that was booked.
    QCOMPARE(p.testi("informa"), QStringList());
    QCOMPARE(p.testi("avvisa"),
             QStringList{u("Acquisto: Ordine inviato. 1 ordini registrati nel bilancio con 1 articoli in collezione.\n"
                           "Da controllare:\n• Ordine CardTrader ") +
                         codice + u(" non importato: importo fuori misura (€ 20.000.000,00)")});
    QCOMPARE(sql("SELECT COUNT(*) FROM acquisti WHERE ct_order_id IS NOT NULL"), u("1"));
  }

  void carrello_cambiato_prima_dell_acquisto() {
    fake->imposta_carrello(carrello_due_venditori());
    desktop::ui::PrompterScritto p({true});
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    // Meanwhile, on the website, one more copy goes into the cart.
    json cambiato = carrello_due_venditori();
    cambiato["subcarts"][0]["cart_items"][0]["quantity"] = 3;
    // 3 × 813 + 250 = 2689. With 390 of shipping and 205 of fees the new total is 3284, the €
    // 32,84 checked below.
    cambiato["subtotal"] = soldi(2689);
    fake->imposta_carrello(cambiato);
    d.paga->click();
    QVERIFY(attendi(d));
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(0));
    QCOMPARE(d.stato->text(), u("Il carrello è cambiato su CardTrader: controlla e conferma di nuovo."));
    QCOMPARE(colonna(d.tabella, 2), (QStringList{"3", "1"}));
    QVERIFY(d.riepilogo->text().endsWith(u("totale stimato € 32,84")));
    QVERIFY(d.paga->isEnabled());
    QCOMPARE(p.testi("avvisa"),
             QStringList{u("CardTrader: Il carrello è cambiato su CardTrader: controlla e conferma di nuovo.")});
    QCOMPARE(sql("SELECT COUNT(*) FROM acquisti"), u("0"));

    // A price changed alone is a change too.
    cambiato["subcarts"][1]["cart_items"][0]["price_cents"] = 260;
    // The subtotal deliberately stays at 2689, so the price of one line is the only difference and
    // has to be noticed on its own.
    fake->imposta_carrello(cambiato);
    // Scripts one yes for the next question.
    p.risposte = {true};
    d.paga->click();
    QVERIFY(attendi(d));
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(0));

    // Confirmed again as it now stands: bought.
    p.risposte = {true};
    d.paga->click();
    QVERIFY(attendi(d));
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(1));
    QCOMPARE(d.result(), int(QDialog::Accepted));
  }

  void acquisto_fatto_ma_non_registrato() {
    fake->imposta_carrello(carrello_due_venditori());
    // Only the reading of orders fails; the purchase itself goes through.
    fake->guasto(prova::FakeCardTrader::stato(500, "/orders"));
    desktop::ui::PrompterScritto p({true});
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    d.show();
    d.paga->click();
    // Three reads of the cart: on opening, right before buying, and after the failed import to
    // show the current state.
    QVERIFY(QTest::qWaitFor([&] { return conta("GET", "/cart") == 3 && !d.occupato(); }, 15000));
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(1));
    // The change is announced even though nothing could be booked.
    QCOMPARE(cambi.count(), 1);
    const auto avvisi = p.testi("avvisa");
    QCOMPARE(avvisi.size(), 1);
    QVERIFY2(avvisi[0].startsWith(u("Acquisto: Ordine inviato.\nNon sono riuscito a registrarlo nel bilancio: 500 ")),
             qPrintable(avvisi[0]));
    QVERIFY(avvisi[0].endsWith(u(". Lo registra «Importa da CardTrader» nella pagina Bilancio.")));
    QVERIFY(p.testi("informa").isEmpty());
    // The cart shown is the one on the account now: empty, nothing left to pay.
    QVERIFY(d.isVisible());
    QCOMPARE(d.stato->text(), u("Il carrello è vuoto."));
    QVERIFY(!d.paga->isEnabled());
  }

  void acquisto_senza_risposta() {
    fake->imposta_carrello(carrello_due_venditori());
    // The answer takes 2.5 seconds and the client gives up after 1, so the request reaches the
    // server but its outcome stays unknown to the dialog.
    fake->guasto(prova::FakeCardTrader::lento(2.5, "/cart/purchase"));
    desktop::ui::PrompterScritto p({true});
    CarrelloDialog d(*ctx, nullptr, client(1));
    QVERIFY(attendi(d));
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    d.paga->click();
    QVERIFY(QTest::qWaitFor([&] { return conta("GET", "/cart") == 3 && !d.occupato(); }, 15000));
    QCOMPARE(p.testi("avvisa"),
             QStringList{u("CardTrader: Non so se l'acquisto è andato a buon fine: controlla gli ordini su CardTrader "
                           "prima di riprovare.")});
    // The message outlasts the reload of the cart, which would otherwise replace it with the
    // article count or the empty-cart text.
    QCOMPARE(d.stato->text(), compra::ESITO_IGNOTO);
    QCOMPARE(cambi.count(), 0);
    // The slow purchase went through on the server; it was sent once and never again.
    QTRY_COMPARE_WITH_TIMEOUT(fake->ordini("buyer").size(), size_t(2), 15000);
    QVERIFY(!d.occupato());
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(1));
    // Without a confirmed purchase no import of orders is attempted.
    QCOMPARE(conta("GET", "/orders"), size_t(0));
  }

  void un_lavoro_alla_volta_e_dialogo_chiuso() {
    fake->imposta_carrello(carrello_due_venditori());
    desktop::ui::PrompterScritto p({true, true});
    CarrelloDialog d(*ctx, nullptr, client());
    QVERIFY(attendi(d));
    fake->guasto(prova::FakeCardTrader::lento(1.0, "/cart"));
    // A row is selected so that the removal below can be ignored only because the dialog is busy,
    // not for lack of a selection.
    d.tabella->selectRow(0);
    d.carica();
    QVERIFY(d.occupato());
    d.togli->click();
    d.paga->click();
    QVERIFY(p.chiamate.empty());
    QVERIFY(attendi(d));
    QCOMPARE(conta("POST", "/cart/remove"), size_t(0));
    QCOMPARE(conta("POST", "/cart/purchase"), size_t(0));

    // A job outlives its dialog; its late report changes nothing.
    fake->guasto(prova::FakeCardTrader::lento(1.0, "/cart"));
    // On the heap, so it can be destroyed while its job is still running.
    auto* chiuso = new CarrelloDialog(*ctx, nullptr, client());
    QVERIFY(chiuso->occupato());
    delete chiuso;
    fake->guasto(prova::FakeCardTrader::lento(1.0, "/marketplace/products"));
    auto* offerte = new OfferteDialog(*ctx, "carta", "sv01-081", nullptr, client());
    // reject() closes the dialog but leaves the object alive, so its label can still be read after
    // the job has ended.
    offerte->reject();
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(15000));
    // Delivers reports still in the queue; without this the check below could pass just because
    // they had not arrived yet.
    QCoreApplication::processEvents();
    QCOMPARE(offerte->stato->text(), u("Cerco le offerte…"));
    delete offerte;
    QVERIFY(p.chiamate.empty());
  }
};

// Generates a main() that creates the QApplication the widgets need and runs the private slots.
// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCompra)
#include "test_compra.moc"
