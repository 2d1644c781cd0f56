// The actions panel on a copy and its edit and sale dialogs, on the fixture store with the
// actions scenario: the buttons of a card and of a product, each action's change read back with
// the sqlite3 command, one change signal per action, the sale's live figures, a stored language
// outside the list kept by an edit, and the question about a CardTrader listing answered against
// the local fake server. The user-row rules are checked from outside after every write.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/catalogo.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/prompter.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::dialogs::AzioniDialog;
using desktop::dialogs::ModificaDialog;
using desktop::dialogs::VenditaDialog;
using desktop::ui::PrompterScritto;
using json = nlohmann::ordered_json;

namespace {

// The listing number 900700 has to match the product that init() puts on the local server, because
// the withdrawal tests expect a DELETE on exactly that product.
const QString LISTATA = QStringLiteral("a2100000-0000-4000-8000-000000000001");       // Miraidon ×1, listed 900700
const QString COREANA = QStringLiteral("a2100000-0000-4000-8000-000000000002");       // Pineco ×3 KO, paid 10
const QString ETB = QStringLiteral("a2100000-0000-4000-8000-000000000003");           // product ×3
// On sale at 160 but without a listing, so taking it off sale must ask nothing, whereas the same
// button on LISTATA raises the CardTrader question.
const QString GRADATA = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003");       // PSA 10 on sale, no listing
const QString SENZA_PREZZO = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0004");  // ×1, nothing paid
const QString BOX = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005");
const QString TIN = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0006");  // no prices at all
const QString GIAPPONESE = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0007");
const QString VENDUTA = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0002");
const QString CANCELLATA = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0008");
const QString SCAMBI_1 = QStringLiteral("6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a10");

// Compared word for word, after the title of the action that asks it and a colon, so a change of
// wording in the panel has to be repeated here.
const QString DOMANDA = QStringLiteral("Questa copia ha un annuncio su CardTrader. Ritirarlo ora?");

// Keeps the panel's own order, which matters because the tests press buttons by index.
QStringList testi(const std::vector<QPushButton*>& bottoni) {
  QStringList out;
  for (auto* b : bottoni) out << b->text();
  return out;
}

}  // namespace

// Tests the actions panel and its two dialogs from both sides: they are driven through their
// widgets or methods, and the result is read from the database file by a separate sqlite3 process.
// One context and one local server last for the whole run, while init() gives each data row a new
// store. Replies come from three places: PrompterScritto answers questions, risposta_dialogo
// decides how a dialog opened by the panel ends, and the server answers withdrawals. Notifications
// pile up in guasti, which must be empty when a test ends.
class TestAzioni : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  // Declared after casa and so destroyed before it: the folder with its settings outlives the
  // context.
  std::unique_ptr<AppContext> ctx;
  // Replaced by init(), so the previous row's store goes away with its folder.
  std::unique_ptr<prova::CartellaTemp> cartella;
  std::unique_ptr<prova::FakeCardTrader> fake;
  std::string path;
  // Written by the notification handler as "title: text". A test that expects a notification has
  // to compare it and then clear the list, or cleanup() fails.
  QStringList guasti;
  // The dialogs the panel opened through its runner, by window title.
  QStringList aperti;
  // Runs in place of the dialog's exec(), and its return value tells the panel whether the dialog
  // was saved. When empty, the dialog counts as not saved; init() empties it, so a test sets it
  // after that.
  std::function<bool(QDialog&)> risposta_dialogo;

  // Goes through the sqlite3 command rather than the context's connection, so it sees only what
  // was really committed to the file. Columns are joined by "|" and NULL prints as nothing;
  // trimming removes white space only, so a trailing "|" still shows that the last column is NULL.
  QString sql(const std::string& q) {
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), q);
    return QString::fromStdString(u.testo).trimmed();
  }
  // The second argument may hold SQL expressions as well as column names; a test such as "graded
  // IS NULL" reads back as 1 or 0. An id that matches no row gives an empty text.
  QString possesso(const QString& id, const std::string& colonne) {
    return sql("SELECT " + colonne + " FROM possessi WHERE id = '" + id.toStdString() + "'");
  }
  // Shows only the first violation. A failure here returns from this helper alone: the test is
  // marked failed, but its caller goes on to the next statement. The conditional keeps front()
  // from being called on an empty list.
  void invarianti() {
    const auto v = prova::controlla_invarianti(path);
    QVERIFY2(v.empty(), v.empty() ? "" : v.front().c_str());
  }
  // Runs the event loop while it waits, which the withdrawal needs to deliver its outcome. Returns
  // false if it is still under way after 20 seconds, and true at once if none was started.
  static bool attendi_ritiro(const std::function<bool()>& in_corso) {
    return QTest::qWaitFor([&] { return !in_corso(); }, 20000);
  }

 private slots:
  void initTestCase() {
    // No session bus: the credential store is unreachable and the context reads the plain setting.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Settings and data go into the temporary folder instead of the user's own. This has to come
    // before the context is built, since it reads its settings from there.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    // The organization and application names choose which settings file is opened, so they too are
    // fixed before the context exists.
    QCoreApplication::setOrganizationName(desktop::ORG);
    desktop::APP_NAME = QStringLiteral("Brivalto-azioni");
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    // Without this handler a warning could not be checked by the tests; here it is recorded and
    // the run goes on.
    desktop::ui::imposta_notifica(
        [this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) { guasti << t + ": " + x; });
    fake = std::make_unique<prova::FakeCardTrader>();
    ctx = std::make_unique<AppContext>();
    ctx->settings().setValue("cardtrader_token", QString::fromStdString(fake->token()));
    // The client options and the dialog runner are static members, so setting them once covers the
    // panels of the whole run.
    AzioniDialog::opzioni_client.base = fake->base();
    // Retries follow one another without a pause, so the repeated server errors of ritiro_fallito
    // do not slow the run.
    AzioniDialog::opzioni_client.attesa_retry = [](double) {};
    // The dialog is built but not executed: its title is noted and the test decides the outcome. A
    // real exec() would wait for a user.
    AzioniDialog::esegui = [this](QDialog& d) {
      aperti << d.windowTitle();
      return risposta_dialogo ? risposta_dialogo(d) : false;
    };
    // The detail dialog's history stays on this machine.
    desktop::dialogs::DettaglioDialog::opzioni_storico =
        core::storico::OpzioniLettura{.base_url = "http://127.0.0.1:9/", .cache = casa.file("storico"), .timeout = 1};
  }
  // QtTest calls this before every data row, so a row may change or delete copies without
  // affecting the next. vendita_dell_ultima_copia also calls it by hand between its two passes.
  void init() {
    guasti.clear();
    aperti.clear();
    risposta_dialogo = nullptr;
    // The request log starts empty, because the tests compare absolute numbers of requests.
    fake->azzera_registro();
    // A fault set for ten requests may not have been used up by the row that set it, and would hit
    // the next withdrawal.
    fake->togli_guasti();
    // Listed again each time, since a successful withdrawal in an earlier row deleted it.
    fake->imposta_prodotti(json::array({{{"id", 900700}, {"blueprint_id", 258112}, {"quantity", 1}}}));
    cartella = std::make_unique<prova::CartellaTemp>();
    path = cartella->file("brivalto.db");
    {
      // The inner block ends this connection before the context is pointed at the file, so the
      // store is complete and released when it is opened there.
      auto db = prova::store_fixture(path);
      prova::carica_sql(db, "azioni.sql");
    }
    ctx->set_db_path(QString::fromStdString(path));
  }
  void cleanup() { QVERIFY2(guasti.isEmpty(), qPrintable(guasti.join('\n'))); }

  void bottoni_di_carta_e_prodotto_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("attesi");
    // In panel order. A sealed product has "Apri il sigillato…" at index 4, which shifts what
    // follows by one: at(4) is the sale button on a card but the opening on ETB. For cards, 5 is
    // the sale, 6 the move and 7 the removal.
    const QString d = "Dettaglio e prezzi", a = "Aggiungi una copia", t = "Togli una copia", m = "Modifica…",
                  v = "Segna come venduta…", s = "Sposta in un'altra collezione…", r = "Rimuovi dalla collezione";
    QTest::newRow("carta in vendita") << LISTATA << QStringList{d, a, t, m, "Togli dalla vendita", v, s, r};
    QTest::newRow("carta") << COREANA << QStringList{d, a, t, m, "Metti in vendita…", v, s, r};
    QTest::newRow("sigillato") << ETB << QStringList{d, a, t, m, "Apri il sigillato…", "Metti in vendita…", v, s, r};
  }
  void bottoni_di_carta_e_prodotto() {
    QFETCH(QString, id);
    QFETCH(QStringList, attesi);
    AzioniDialog p(*ctx, id);
    QVERIFY(p.valida());
    QCOMPARE(testi(p.bottoni), attesi);
  }

  void intestazione_e_schede_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("sopra");
    QTest::addColumn<QStringList>("valori");
    QTest::addColumn<QString>("gradata");
    QTest::addColumn<QString>("note");
    // The figures are for one copy, not for the row: three copies are held, yet the paid price
    // shows 10,00, the same amount that the sale dialog counts once per copy sold.
    QTest::newRow("coreana") << COREANA << "Scarlatto e Violetto · 001/198 · EX · Reverse holo · KO"
                             << QStringList{"3", "€ 0,27", "€ 10,00", "Da scambio"} << ""
                             << "Note: Dal torneo di Seul";
    QTest::newRow("gradata") << GRADATA << "Scarlatto e Violetto · 254/198 · Holo · EN · PSA 10"
                             << QStringList{"1", "€ 150,00", "€ 120,00", "Acquistata"} << "Valore della gradata: "
                             << "Note: Slab perfetto";
    // With no expansion, number or variant to show, the line above the title shrinks to the
    // language, and missing prices appear as a dash rather than as zero.
    QTest::newRow("sigillato senza espansione") << TIN << "IT" << QStringList{"1", "—", "—", "Regalo"} << ""
                                                << "Note: Regalo di Natale";
  }
  void intestazione_e_schede() {
    QFETCH(QString, id);
    QFETCH(QString, sopra);
    QFETCH(QStringList, valori);
    QFETCH(QString, gradata);
    QFETCH(QString, note);
    AzioniDialog p(*ctx, id);
    QCOMPARE(p.sopra->text(), sopra);
    QCOMPARE(p.windowTitle(), p.titolo->text());
    QStringList letti;
    for (auto* l : p.valori) letti << l->text();
    QCOMPARE(letti, valori);
    // The graded label exists only for a graded copy; for the others the pointer itself is null,
    // so it is tested before any text is read.
    if (gradata.isEmpty()) {
      QVERIFY(!p.gradata);
    } else {
      // Only the beginning and the closing hint are fixed; the words between them are not
      // compared.
      QVERIFY(p.gradata->text().startsWith(gradata));
      QVERIFY(p.gradata->text().endsWith("Puoi cambiarlo da «Modifica…»."));
    }
    // A copy without notes has no label at all, which is compared as an empty text.
    QCOMPARE(p.note ? p.note->text() : QString(), note);
  }

  // A copy that is no longer held opens no panel.
  void copia_non_in_collezione() {
    for (const QString& id : {VENDUTA, CANCELLATA, QStringLiteral("non-esiste")}) {
      AzioniDialog p(*ctx, id);
      QVERIFY(!p.valida());
      // exec() has to return by itself here: no one is there to close a panel that was really
      // shown.
      QCOMPARE(p.exec(), int(QDialog::Rejected));
    }
  }

  // Each row gives the button to press, the answers to its questions in order, the SQL columns to
  // read back and their expected text. "finita" says whether the action is carried out, which also
  // means an accepted panel and one change signal. An invalid QVariant stands for a cancelled
  // question.
  void azioni_nel_store_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("bottone");
    QTest::addColumn<QVariantList>("risposte");
    QTest::addColumn<QString>("colonne");
    QTest::addColumn<QString>("atteso");
    QTest::addColumn<bool>("finita");
    // Removal is a mark on the row, with both timestamps equal. On a live row the expression gives
    // 0 and not NULL, because in SQL false AND NULL is false; hence "2|0" below.
    const QString q = "quantita", rimossa = "deleted_at IS NOT NULL AND deleted_at = updated_at";
    QTest::newRow("aggiungi una copia") << COREANA << 1 << QVariantList{} << q << "4" << true;
    QTest::newRow("togli una di tre") << COREANA << 2 << QVariantList{} << q + ", " + rimossa << "2|0" << true;
    // The last copy is not counted down to zero: the row keeps quantity 1 and is marked as
    // deleted.
    QTest::newRow("togli l'ultima") << SENZA_PREZZO << 2 << QVariantList{} << q + ", " + rimossa << "1|1" << true;
    QTest::newRow("metti in vendita") << SENZA_PREZZO << 4 << QVariantList{12.5} << "in_vendita, prezzo_vendita"
                                      << "1|12.5" << true;
    QTest::newRow("metti in vendita annullato")
        << SENZA_PREZZO << 4 << QVariantList{QVariant()} << "in_vendita, prezzo_vendita"
        << "0|" << false;
    // Only the sale flag is cleared; the asking price of 160 stays stored.
    QTest::newRow("togli dalla vendita senza annuncio")
        << GRADATA << 4 << QVariantList{} << "in_vendita, prezzo_vendita"
        << "0|160.0" << true;
    // Three copies less one opened leaves 2, and the row is still held. Only when the count
    // reaches 0, as in the next row, does its state become "aperto".
    QTest::newRow("apri una di tre") << ETB << 4 << QVariantList{1} << "quantita, stato"
                                     << "2|posseduto" << true;
    QTest::newRow("apri tutte") << ETB << 4 << QVariantList{3} << "quantita, stato"
                                << "0|aperto" << true;
    // An answer of 7 with three copies held ends like opening all three, never with a negative
    // quantity.
    QTest::newRow("apri oltre il massimo") << ETB << 4 << QVariantList{7} << "quantita, stato"
                                           << "0|aperto" << true;
    QTest::newRow("apri annullato") << ETB << 4 << QVariantList{QVariant()} << "quantita, stato"
                                    << "3|posseduto" << false;
    QTest::newRow("sposta nella prima") << GIAPPONESE << 6 << QVariantList{1} << "collezione_id" << SCAMBI_1 << true;
    // Entries 1 and 2 of the list, counted from zero, both read "Scambi", and either choice puts
    // the copy in the same collection.
    QTest::newRow("sposta nella seconda omonima")
        << GIAPPONESE << 6 << QVariantList{2} << "collezione_id" << SCAMBI_1 << true;
    // The expected id is the collection the copy was already in.
    QTest::newRow("sposta annullato") << GIAPPONESE << 6 << QVariantList{QVariant()} << "collezione_id"
                                      << "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02" << false;
    QTest::newRow("rimuovi") << COREANA << 7 << QVariantList{true} << q + ", " + rimossa << "3|1" << true;
    QTest::newRow("rimuovi no") << COREANA << 7 << QVariantList{false} << q + ", " + rimossa << "3|0" << false;
  }
  void azioni_nel_store() {
    QFETCH(QString, id);
    QFETCH(int, bottone);
    QFETCH(QVariantList, risposte);
    QFETCH(QString, colonne);
    QFETCH(QString, atteso);
    QFETCH(bool, finita);
    // Must exist before the click, since the questions are asked while the click is being handled.
    PrompterScritto pr(std::deque<QVariant>(risposte.begin(), risposte.end()));
    AzioniDialog p(*ctx, id);
    QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
    p.bottoni.at(bottone)->click();
    QCOMPARE(possesso(id, colonne.toStdString()), atteso);
    // One signal for a completed action and none for a cancelled one: a second would make the
    // pages redraw for nothing, a missing one would leave them out of date.
    QCOMPARE(cambiata.count(), finita ? 1 : 0);
    // Rejected is also the result of a dialog that has not finished, so for cancelled rows this
    // only proves that the panel was not accepted.
    QCOMPARE(p.result(), finita ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(pr.senza_risposta, 0);
    // None of these copies has a CardTrader listing, so the question about withdrawing one must
    // not appear.
    QVERIFY(pr.testi("annullabile").isEmpty());
    invarianti();
  }

  void domande_e_messaggi() {
    {
      PrompterScritto pr({true});
      AzioniDialog p(*ctx, COREANA);
      p.rimuovi();
      QCOMPARE(pr.testi("domanda"),
               QStringList{"Rimuovi: Rimuovere 3 copie di «Pineco» dalla collezione?\n(Non registra una vendita: usa "
                           "«Segna come venduta» se l'hai venduta.)"});
    }
    {
      PrompterScritto pr({3});
      AzioniDialog p(*ctx, ETB);
      p.apri_sigillato();
      QCOMPARE(pr.chiamate.front().titolo, QString("Apri il sigillato"));
      QCOMPARE(pr.chiamate.front().testo, QString("Quante copie apri?"));
      QCOMPARE(
          pr.testi("informa"),
          QStringList{"Aperto: Segnato come aperto. Le carte che trovi dentro le aggiungi dal Catalogo con origine "
                      "«Sbustata», collegandole a questo prodotto."});
      // Opening three copies at once writes a single movement, not one for each copy.
      QCOMPARE(sql("SELECT COUNT(*) FROM movimenti WHERE tipo = 'apertura' AND deleted_at IS NULL"), QString("1"));
    }
    {
      // Only the other collections, in their order.
      PrompterScritto pr({QVariant()});
      // This copy lives in a collection other than the three expected below, so its own must be
      // absent from the choices.
      AzioniDialog p(*ctx, GIAPPONESE);
      p.sposta();
      QCOMPARE(pr.chiamate.front().elementi, (QStringList{"Principale", "Scambi", "Scambi"}));
      QCOMPARE(pr.chiamate.front().testo, QString("In quale collezione?"));
    }
    {
      // Leaves a single live collection, changed from outside while the context is open, so that
      // the panel has nowhere to offer.
      sql("UPDATE collezioni SET deleted_at = updated_at WHERE id <> '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01'");
      PrompterScritto pr;
      AzioniDialog p(*ctx, SENZA_PREZZO);
      QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
      p.sposta();
      QCOMPARE(pr.testi("informa"),
               QStringList{"Sposta: Non ci sono altre collezioni. Creane una dalla schermata Collezione."});
      QCOMPARE(cambiata.count(), 0);
    }
  }

  // The quantity read when the button is pressed, not the one shown when the panel opened.
  void aggiungi_dopo_una_sincronia() {
    AzioniDialog p(*ctx, COREANA);
    QCOMPARE(p.valori.front()->text(), QString("3"));
    sql("UPDATE possessi SET quantita = 5 WHERE id = '" + COREANA.toStdString() + "'");
    p.aggiungi_copia();
    // The store went from 3 to 5 behind the panel's back, so one more is 6; a result of 4 would
    // mean that the displayed number was used and the other change lost.
    QCOMPARE(possesso(COREANA, "quantita"), QString("6"));
  }

  // A copy gone since the panel opened: a warning, nothing written.
  void aggiungi_copia_sparita() {
    AzioniDialog p(*ctx, COREANA);
    sql("UPDATE possessi SET deleted_at = updated_at WHERE id = '" + COREANA.toStdString() + "'");
    QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
    p.bottoni.at(1)->click();
    QCOMPARE(guasti, QStringList{"Aggiungi una copia: La copia non è più in collezione."});
    // The warning was expected; left in the list it would make cleanup() fail.
    guasti.clear();
    QCOMPARE(cambiata.count(), 0);
    QCOMPARE(possesso(COREANA, "quantita"), QString("3"));
  }

  // A picture that arrives later is set when its key is the panel's, and no more once it finished.
  void immagine_in_arrivo() {
    QStringList candidati;
    for (const auto& u : core::catalogo::immagini(ctx->db(), "carta", "sv01-001"))
      candidati << QString::fromStdString(u);
    // The key is worked out from the same catalogue pictures the panel uses for this card, so that
    // the signal sent below matches the one it waits for.
    const QString chiave = desktop::ui::ImageCache::key_of(candidati);
    QPixmap rossa(63, 88), blu(63, 88);
    rossa.fill(Qt::red);
    blu.fill(Qt::blue);
    {
      AzioniDialog p(*ctx, COREANA);
      QVERIFY(p.immagine->pixmap().isNull());
      // The signal is shared by everything that uses the cache, so a panel has to ignore pictures
      // with another key.
      emit ctx->immagini()->ready("altra-chiave", blu);
      QVERIFY(p.immagine->pixmap().isNull());
      emit ctx->immagini()->ready(chiave, rossa);
      QCOMPARE(p.immagine->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    }
    AzioniDialog p(*ctx, COREANA);
    // Finishing the panel must end its interest in the picture even though the object is still
    // alive.
    p.reject();
    emit ctx->immagini()->ready(chiave, rossa);
    QVERIFY(p.immagine->pixmap().isNull());
  }

  void dettaglio_lascia_aperto() {
    AzioniDialog p(*ctx, COREANA);
    QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
    p.bottoni.at(0)->click();
    QCOMPARE(aperti, QStringList{"Pineco"});
    QCOMPARE(cambiata.count(), 0);
    // Looking at the details is not a change, so the panel stays usable and is not accepted.
    QCOMPARE(p.result(), int(QDialog::Rejected));
  }

  void modifica_e_vendita_finiscono_quando_salvate() {
    for (bool salvata : {false, true}) {
      AzioniDialog p(*ctx, COREANA);
      QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
      // One reply serves both dialogs opened below.
      risposta_dialogo = [salvata](QDialog&) { return salvata; };
      p.modifica();
      p.segna_venduta();
      // The list grows across the two passes of the loop, since init() does not run between them;
      // only the last two titles belong to this pass.
      QCOMPARE(aperti.mid(aperti.size() - 2), (QStringList{"Modifica copia", "Segna come venduta"}));
      // When saved, the edit and the sale each send their own signal, hence 2.
      QCOMPARE(cambiata.count(), salvata ? 2 : 0);
    }
  }

  void incasso_netto_e_guadagno_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("copie");
    QTest::addColumn<double>("prezzo");
    QTest::addColumn<double>("spese");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("pagata 10") << COREANA << 1 << 25.0 << 3.0 << "Incasso netto € 22,00 · guadagno € 12,00";
    // Price and cost count per copy, fees once per sale: 2 × 25 − 3 = 47 net, and 47 − 2 × 10 = 27
    // gained.
    QTest::newRow("due copie") << COREANA << 2 << 25.0 << 3.0 << "Incasso netto € 47,00 · guadagno € 27,00";
    QTest::newRow("in perdita") << COREANA << 1 << 5.0 << 0.0 << "Incasso netto € 5,00 · guadagno −€ 5,00";
    // The net may go below zero: 2 − 3 = −1, and less the 10 paid it is −11.
    QTest::newRow("spese oltre il prezzo") << COREANA << 1 << 2.0 << 3.0 << "Incasso netto −€ 1,00 · guadagno −€ 11,00";
    // With no price paid the gain is unknown, so it is left out instead of being shown as equal to
    // the net.
    QTest::newRow("senza prezzo pagato") << SENZA_PREZZO << 1 << 25.0 << 3.0 << "Incasso netto € 22,00";
  }
  void incasso_netto_e_guadagno() {
    QFETCH(QString, id);
    QFETCH(int, copie);
    QFETCH(double, prezzo);
    QFETCH(double, spese);
    QFETCH(QString, atteso);
    AzioniDialog p(*ctx, id);
    // Built from the row the panel has read and never executed; changing its fields is enough to
    // update the figures.
    VenditaDialog d(*ctx, p.riga());
    d.copie->setValue(copie);
    d.prezzo->setValue(prezzo);
    d.commissioni->setValue(spese);
    QCOMPARE(d.incasso->text(), atteso);
  }

  // The asking price wins over the current value: GRADATA is valued at 150 but proposes 160.
  // Without one the value of a single copy is used, 0.27 for COREANA, and with no price at all the
  // field starts at 0. The number of copies starts at 1 and cannot exceed those held.
  void vendita_prezzi_proposti() {
    const QList<std::tuple<QString, double, int>> casi = {
        {GRADATA, 160.0, 1}, {COREANA, 0.27, 3}, {TIN, 0.0, 1}, {ETB, 0.0, 3}};
    for (const auto& [id, prezzo, massimo] : casi) {
      AzioniDialog p(*ctx, id);
      VenditaDialog d(*ctx, p.riga());
      QCOMPARE(d.prezzo->value(), prezzo);
      QCOMPARE(d.copie->maximum(), massimo);
      QCOMPARE(d.copie->value(), 1);
      QCOMPARE(d.commissioni->value(), 0.0);
    }
  }

  void vendita_registrata() {
    AzioniDialog p(*ctx, COREANA);
    VenditaDialog d(*ctx, p.riga());
    d.copie->setValue(1);
    d.prezzo->setValue(25);
    d.commissioni->setValue(3);
    d.dove->setText("  fiera di Milano ");
    d.registra();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(possesso(COREANA, "quantita, stato"), QString("2|posseduto"));
    // The movement stores the net amount, 25 − 3 = 22, and the buyer's text without its outer
    // spaces.
    QCOMPARE(sql("SELECT importo, controparte FROM movimenti WHERE tipo = 'vendita' AND possesso_id = '" +
                 COREANA.toStdString() + "'"),
             QString("22.0|fiera di Milano"));
    invarianti();
  }

  // A language CardTrader imports write (KO) is the last item, chosen, and stays after a save.
  void lingua_fuori_elenco_resta() {
    AzioniDialog p(*ctx, COREANA);
    ModificaDialog d(*ctx, p.riga());
    // Nine entries of the fixed list plus the stored KO, added at the end at index 9.
    QCOMPARE(d.lingua->count(), 10);
    QCOMPARE(d.lingua->currentIndex(), 9);
    QCOMPARE(d.lingua->currentText(), QString("KO"));
    QCOMPARE(d.condizione->currentData().toString(), QString("EX"));
    QCOMPARE(d.variante->currentData().toString(), QString("reverse"));
    QVERIFY(d.gradata);
    // Taken before the edit: correcting a copy, even its quantity, must not record a purchase or a
    // sale.
    const QString prima_movimenti = sql("SELECT COUNT(*) FROM movimenti");
    d.note->setText("  nuova nota  ");
    // Zero in this field means that no price is known, and is saved as NULL; a stored 0 would
    // count as a copy got for free.
    d.prezzo->setValue(0);
    d.quantita->setValue(4);
    d.salva_btn->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(possesso(COREANA, "quantita, condizione, lingua, variante, prezzo_pagato IS NULL, note, graded IS NULL"),
             QString("4|EX|KO|reverse|1|nuova nota|1"));
    QCOMPARE(sql("SELECT COUNT(*) FROM movimenti"), prima_movimenti);
    // A list code is shown as itself, and another choice replaces KO.
    AzioniDialog p2(*ctx, COREANA);
    ModificaDialog e(*ctx, p2.riga());
    // KR is an entry of the fixed list and distinct from the stored KO, so choosing it must really
    // change the code.
    e.lingua->setCurrentIndex(e.lingua->findData("KR"));
    e.salva();
    QCOMPARE(possesso(COREANA, "lingua"), QString("KR"));
    invarianti();
  }

  void modifica_gradata_e_sigillato() {
    {
      AzioniDialog p(*ctx, GRADATA);
      ModificaDialog d(*ctx, p.riga());
      QCOMPARE(d.condizione->currentIndex(), 0);  // no condition stored: the first entry
      QCOMPARE(d.lingua->currentText(), QString("EN"));
      QCOMPARE(d.gradata->graded(), std::optional<QString>("PSA 10"));
      // Saving with nothing touched must write back the same grade, price and notes, and must not
      // invent a source for the value.
      d.salva();
      QCOMPARE(possesso(GRADATA, "graded, valore_fonte IS NULL, prezzo_pagato, note"),
               QString("PSA 10|1|120.0|Slab perfetto"));
    }
    {
      AzioniDialog p(*ctx, SENZA_PREZZO);  // valued personale 15.0
      ModificaDialog d(*ctx, p.riga());
      // Choosing a grading company is enough to turn an ungraded copy into a graded one.
      d.gradata->ente->setCurrentIndex(d.gradata->ente->findText("PSA"));
      d.salva();
      QCOMPARE(possesso(SENZA_PREZZO, "graded IS NOT NULL"), QString("1"));
    }
    {
      // A product: no condition, the variant normal, its graded text left as it was.
      sql("UPDATE possessi SET graded = 'PSA 9', condizione = 'NM', variante = 'holo' WHERE id = '" +
          BOX.toStdString() + "'");
      AzioniDialog p(*ctx, BOX);
      ModificaDialog d(*ctx, p.riga());
      // For a product these editors are not created, so the save has to work with null pointers.
      QVERIFY(!d.condizione && !d.variante && !d.gradata);
      d.salva();
      QCOMPARE(possesso(BOX, "condizione IS NULL, variante, graded, prezzo_pagato"), QString("1|normal|PSA 9|140.0"));
    }
    invarianti();
  }

  // The listing question: Sì withdraws (one DELETE, the link cleared) and then acts, No acts and
  // leaves the listing, Annulla does nothing.
  void annuncio_su_cardtrader_data() {
    QTest::addColumn<int>("bottone");
    QTest::addColumn<QString>("titolo");
    QTest::addColumn<QVariantList>("risposte");
    QTest::addColumn<QString>("colonne");
    QTest::addColumn<QString>("atteso");
    QTest::addColumn<int>("cancellazioni");
    // The last column is the link to the listing: empty once withdrawn, 900700 while it remains. A
    // text such as "0|1|0|" therefore reads as off sale, one copy, not deleted, no link.
    const QString stato = "in_vendita, quantita, deleted_at IS NOT NULL, ct_product_id";
    const QString fuori = "Togli dalla vendita", togli = "Togli una copia", rimuovi = "Rimuovi dalla collezione";
    QTest::newRow("fuori vendita, sì") << 4 << fuori << QVariantList{true} << stato << "0|1|0|" << 1;
    QTest::newRow("fuori vendita, no") << 4 << fuori << QVariantList{false} << stato << "0|1|0|900700" << 0;
    QTest::newRow("fuori vendita, annulla") << 4 << fuori << QVariantList{QVariant()} << stato << "1|1|0|900700" << 0;
    QTest::newRow("togli l'ultima, sì") << 2 << togli << QVariantList{true} << stato << "1|1|1|" << 1;
    QTest::newRow("togli l'ultima, no") << 2 << togli << QVariantList{false} << stato << "1|1|1|900700" << 0;
    // Two questions in order: first the removal itself, then the listing. In the next row the
    // removal is confirmed but the second question is cancelled, and the copy stays.
    QTest::newRow("rimuovi, sì") << 7 << rimuovi << QVariantList{true, true} << stato << "1|1|1|" << 1;
    QTest::newRow("rimuovi, annulla") << 7 << rimuovi << QVariantList{true, QVariant()} << stato << "1|1|0|900700" << 0;
  }
  void annuncio_su_cardtrader() {
    QFETCH(int, bottone);
    QFETCH(QString, titolo);
    QFETCH(QVariantList, risposte);
    QFETCH(QString, colonne);
    QFETCH(QString, atteso);
    QFETCH(int, cancellazioni);
    PrompterScritto pr(std::deque<QVariant>(risposte.begin(), risposte.end()));
    AzioniDialog p(*ctx, LISTATA);
    QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
    QCOMPARE(p.bottoni.at(bottone)->text(), titolo);
    p.bottoni.at(bottone)->click();
    // The withdrawal goes on after click() has returned. Until it ends the buttons are disabled,
    // so that no second action can start on the same copy.
    if (cancellazioni) {
      QVERIFY(p.ritiro_in_corso());
      QVERIFY(!p.bottoni.front()->isEnabled());
    }
    QVERIFY(attendi_ritiro([&] { return p.ritiro_in_corso(); }));
    QCOMPARE(pr.testi("annullabile"), QStringList{titolo + ": " + DOMANDA});
    QCOMPARE(possesso(LISTATA, colonne.toStdString()), atteso);
    QCOMPARE(int(fake->richieste("DELETE", "/products/900700").size()), cancellazioni);
    // The total is compared too, which proves that no request of another kind was sent.
    QCOMPARE(int(fake->richieste().size()), cancellazioni);
    // Yes and No both carry out the action and differ only in the listing; only a cancelled last
    // question leaves everything as it was.
    const bool agito = risposte.back().isValid();
    QCOMPARE(cambiata.count(), agito ? 1 : 0);
    QCOMPARE(p.result(), agito ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(p.bottoni.front()->isEnabled());
    invarianti();
  }

  // A withdrawal that fails stops the action with its message: a listing CardTrader refuses to
  // delete, and a token it refuses.
  void ritiro_fallito_data() {
    QTest::addColumn<bool>("token_valido");
    QTest::addColumn<QString>("messaggio");
    QTest::newRow("errore del server") << true << "errore del server";
    QTest::newRow("token rifiutato") << false << "token CardTrader non valido";
  }
  void ritiro_fallito() {
    QFETCH(bool, token_valido);
    QFETCH(QString, messaggio);
    // The error lasts for ten requests, so that retries meet it as well and the withdrawal really
    // fails.
    if (token_valido)
      fake->guasto({.metodo = "DELETE", .path = "/products/900700", .status = 500, .volte = 10});
    else
      ctx->settings().setValue("cardtrader_token", "tok-sbagliato");
    // The context is shared by later tests and init() does not reset this setting. The guard puts
    // the right token back even when a check ends the test early.
    auto ripristina =
        qScopeGuard([&] { ctx->settings().setValue("cardtrader_token", QString::fromStdString(fake->token())); });
    PrompterScritto pr({true});
    AzioniDialog p(*ctx, LISTATA);
    QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
    p.vendita();
    QVERIFY(attendi_ritiro([&] { return p.ritiro_in_corso(); }));
    const auto avvisi = pr.testi("avvisa");
    QCOMPARE(avvisi.size(), 1);
    QVERIFY2(avvisi.front().startsWith("Togli dalla vendita: Annuncio non ritirato: "), qPrintable(avvisi.front()));
    QVERIFY2(avvisi.front().contains(messaggio), qPrintable(avvisi.front()));
    QVERIFY(!avvisi.front().contains(QString::fromStdString(fake->token())));
    // The action waits for the withdrawal, so after a failure the copy is still on sale and still
    // linked to its listing.
    QCOMPARE(possesso(LISTATA, "in_vendita, ct_product_id"), QString("1|900700"));
    QCOMPARE(cambiata.count(), 0);
    QCOMPARE(p.result(), int(QDialog::Rejected));
  }

  // Selling the last copy of a listed row asks first; selling fewer than all never asks.
  void vendita_dell_ultima_copia() {
    for (const bool si : {true, false}) {
      // The first pass sells the only copy, so the second needs a new store and an empty request
      // log. It also clears risposta_dialogo, so it has to come before that is set.
      init();
      PrompterScritto pr({si});
      AzioniDialog p(*ctx, LISTATA);
      QSignalSpy cambiata(ctx.get(), &AppContext::collezione_cambiata);
      risposta_dialogo = [](QDialog& d) {
        auto& v = dynamic_cast<VenditaDialog&>(d);
        v.prezzo->setValue(25);
        v.registra_btn->click();
        // The outcome arrives through the event loop, which nothing else runs here since exec() is
        // not used; reading the result straight after the click would be too early.
        attendi_ritiro([&] { return v.ritiro_in_corso(); });
        return v.result() == QDialog::Accepted;
      };
      p.bottoni.at(5)->click();
      QCOMPARE(pr.testi("annullabile"), QStringList{"Segna come venduta: " + DOMANDA});
      QCOMPARE(int(fake->richieste("DELETE", "/products/900700").size()), si ? 1 : 0);
      // Refusing the withdrawal does not stop the sale: the copy is sold either way, and only the
      // link shows the difference.
      QCOMPARE(possesso(LISTATA, "quantita, stato, ct_product_id"), si ? QString("0|venduto|") : "0|venduto|900700");
      QCOMPARE(cambiata.count(), 1);
      invarianti();
    }
    PrompterScritto pr;
    AzioniDialog p(*ctx, COREANA);
    VenditaDialog d(*ctx, p.riga());
    // COREANA gets a link of its own, so what keeps the question away is the count: two of three
    // copies are sold and one remains.
    sql("UPDATE possessi SET ct_product_id = 900701 WHERE id = '" + COREANA.toStdString() + "'");
    d.copie->setValue(2);
    d.registra();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(pr.chiamate.empty());
  }
};

QTEST_MAIN(TestAzioni)
#include "test_azioni.moc"
