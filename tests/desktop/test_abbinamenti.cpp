// The manual-matching page and dialog on the fixture store with staged blueprints, checked from
// outside with the sqlite3 command: pasted Cardmarket pages, a chosen blueprint, removals, the
// status line, store errors, and the page's badge and filters.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "core/catalogo_mappature.h"
#include "core/distribuzione.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/screens/abbinamenti.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "tests/core/test_distribuzione_sito.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::dialogs::AbbinaDialog;
using desktop::screens::AbbinamentiScreen;

namespace {

// Reads the literal as UTF-8, so that accents, the middle dot and the dash in the expected texts
// compare equal to what the widgets hold.
QString u(const char* s) { return QString::fromUtf8(s); }

// A notice caught by the handler that initTestCase installs. Boxes asked through the prompter do
// not come here: PrompterScritto records those, so a test must look in the right one of the two.
struct Avviso {
  QString titolo, testo;
};

}  // namespace

// Each test works on a store file of its own: init fills it, the dialog or page under test changes
// it through the context, and the helpers below read it back from a separate process. What they
// return has therefore reached the file and is not just held by the context's connection.
class TestAbbinamenti : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  // Declared before the context, so that members going in reverse order close the context while
  // its folder still exists.
  std::unique_ptr<prova::CartellaTemp> tmp;
  std::unique_ptr<AppContext> ctx;
  // Path of the current test's store, shared by the context, the sqlite3 command and the second
  // connection of archivio_bloccato.
  std::string db;
  std::vector<Avviso> avvisi;
  // Grows at each init, which Qt Test also runs before every data row, so each run has its own
  // application name: the first is "Brivalto-abbina-1".
  int n = 0;

  // The first value of a query, read by the sqlite3 command from the store file.
  QString sql(const std::string& query) {
    // Path and query are both quoted for the shell. A query that finds no row prints nothing, and
    // the resulting empty text equals QString(), which is how the tests say that a row is absent.
    const auto r = prova::esegui("sqlite3 " + prova::virgolette(db) + " " + prova::virgolette(query));
    return QString::fromStdString(r.testo).trimmed();
  }
  QString esterno(const char* oid, const char* fonte) {
    // COALESCE is needed because joining text with NULL gives NULL in SQL: a link without an
    // address would print as nothing and look like a missing row. With it the row reads
    // "702300|-|manuale".
    return sql(std::string("SELECT id_esterno || '|' || COALESCE(url, '-') || '|' || conferma FROM id_esterni "
                           "WHERE oggetto_id = '") +
               oid + "' AND fonte = '" + fonte + "'");
  }
  QString mappa(long long bid) {
    // Whom a blueprint belongs to, as object, variant and kind of confirmation, such as
    // "sv01-001|reverse|auto".
    return sql("SELECT oggetto_id || '|' || variante || '|' || conferma FROM ct_map WHERE blueprint_id = " +
               std::to_string(bid));
  }
  // The ids that the rows carry as user data, in table order. Cells are used without a null check,
  // so every row must have an item in `colonna`.
  QStringList righe(QTableWidget* t, int colonna = 0) {
    QStringList r;
    for (int i = 0; i < t->rowCount(); ++i) r << t->item(i, colonna)->data(Qt::UserRole).toString();
    return r;
  }

 private slots:
  // The folders are set before a context or a setting is used, since Qt fixes the settings' place
  // early in the process. The handler stays installed for the whole run and keeps only title and
  // text, leaving out the parent and the severity.
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    desktop::ui::imposta_notifica([this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) {
      avvisi.push_back({t, x});
    });
  }

  // The order matters: the application name is in place before the context is built, and the store
  // is complete before the context is pointed at it. The notices are emptied last, so that a test
  // counts just its own.
  void init() {
    desktop::APP_NAME = QStringLiteral("Brivalto-abbina-%1").arg(++n);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    tmp = std::make_unique<prova::CartellaTemp>();
    db = tmp->file("store.db");
    {
      // The inner block ends the life of this handle before the context opens the same file.
      core::Db d = prova::store_fixture(db);
      prova::carica_sql(d, "abbinamenti.sql");
    }
    ctx = std::make_unique<AppContext>();
    ctx->set_db_path(QString::fromStdString(db));
    avvisi.clear();
  }

  // The context goes first, because the folder under it holds the store it has open.
  void cleanup() {
    ctx.reset();
    tmp.reset();
  }

  // The suggested search is the card's name with its hyphen turned into a space, "Miraidon-ex" to
  // "Miraidon ex", while a product's name is proposed unchanged.
  void intestazione_e_ricerca_suggerita() {
    AbbinaDialog carta(*ctx, "carta", "sv01-081");
    QCOMPARE(carta.windowTitle(), u("Abbina · Miraidon-ex"));
    QCOMPARE(carta.sopra->text(), u("Scarlatto e Violetto · 081"));
    QCOMPARE(carta.nome->text(), u("Miraidon-ex"));
    QCOMPARE(carta.ricerca->text(), u("Miraidon ex"));
    QCOMPARE(carta.objectName(), u("Root"));

    AbbinaDialog prodotto(*ctx, "prodotto", "ct-12345");
    QCOMPARE(prodotto.sopra->text(), u("Sigillato"));
    QCOMPARE(prodotto.nome->text(), u("Box di buste Scarlatto e Violetto"));
    QCOMPARE(prodotto.ricerca->text(), u("Box di buste Scarlatto e Violetto"));

    // An unknown card: its id as the name, nothing above it, nothing suggested.
    AbbinaDialog ignota(*ctx, "carta", "xx-999");
    QCOMPARE(ignota.nome->text(), u("xx-999"));
    QCOMPARE(ignota.sopra->text(), QString());
    QCOMPARE(ignota.risultati->count(), 0);
    // The card of a missing expansion has no line above either.
    AbbinaDialog orfana(*ctx, "carta", "sv99-001");
    QCOMPARE(orfana.sopra->text(), QString());
    QCOMPARE(orfana.nome->text(), u("Lost Card"));
  }

  void riga_di_stato() {
    // Hand Cardmarket link, automatic CardTrader link.
    core::mappature::imposta(ctx->db(), "carta", "sv01-081", "cardmarket", "702193");
    // A new dialog is built for each check, so these lines show what the constructor reads from
    // the store and not what a later refresh would write.
    QCOMPARE(AbbinaDialog(*ctx, "carta", "sv01-081").stato->text(),
             u("Cardmarket: 702193 (manuale)  ·  CardTrader: 258112 (automatico)"));
    QCOMPARE(AbbinaDialog(*ctx, "carta", "sv01-125").stato->text(),
             u("Cardmarket: non abbinata  ·  CardTrader: non abbinata"));
    // A stored id of "0" still counts as a link and is shown as such; just a missing row reads
    // "non abbinata".
    QCOMPARE(AbbinaDialog(*ctx, "carta", "sv01-001").stato->text(),
             u("Cardmarket: 0 (automatico)  ·  CardTrader: non abbinata"));
  }

  // Each row gives the pasted text, the stored row it must leave and whether a warning is due. The
  // surrounding spaces in the first two check that the text is trimmed before it is read or saved.
  void salva_cardmarket_data() {
    QTest::addColumn<QString>("incollato");
    QTest::addColumn<QString>("riga");  // id|url|conferma, empty: no row
    QTest::addColumn<bool>("avviso");
    const QString pagina =
        u("https://www.cardmarket.com/it/Pokemon/Products/Singles/Scarlet-Violet/"
          "Koraidon-ex?idProduct=702300&language=5");
    QTest::newRow("indirizzo completo") << u("  ") + pagina + u(" ") << u("702300|") + pagina + u("|manuale") << false;
    QTest::newRow("solo il numero") << u(" 702300 ") << u("702300|-|manuale") << false;
    // Here and in the next row the id after "idProduct=" is accepted but the text is not a web
    // address, so the address stays NULL and the helper prints "-".
    QTest::newRow("non un indirizzo web") << u("httpx://www.cardmarket.com/x?idProduct=5") << u("5|-|manuale") << false;
    QTest::newRow("javascript") << u("javascript:alert(1)//idProduct=7") << u("7|-|manuale") << false;
    QTest::newRow("niente id") << u("Koraidon ex") << QString() << true;
  }
  void salva_cardmarket() {
    QFETCH(QString, incollato);
    QFETCH(QString, riga);
    QFETCH(bool, avviso);
    // Created before the click, so that the warning is recorded here and no real box blocks the
    // test. The spy starts after the dialog is built and counts just what the save emits.
    desktop::ui::PrompterScritto p;
    AbbinaDialog d(*ctx, "carta", "sv01-125");
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    d.cardmarket->setText(incollato);
    d.salva->click();
    QCOMPARE(esterno("sv01-125", "cardmarket"), riga);
    // A refused paste leaves the store alone, emits nothing and keeps the text in the field for
    // the user to correct. An accepted one empties the field and emits the change once.
    if (avviso) {
      QCOMPARE(p.testi("avvisa"),
               QStringList{u("Cardmarket: Non trovo un id prodotto: incolla l'indirizzo completo della pagina della "
                             "carta.")});
      QCOMPARE(cambi.count(), 0);
      QCOMPARE(d.cardmarket->text(), incollato);
    } else {
      QVERIFY(p.chiamate.empty());
      QCOMPARE(cambi.count(), 1);
      QCOMPARE(d.cardmarket->text(), QString());
      // The first section of the expected row is the id: "702300|-|manuale" gives "702300", which
      // the status line must show at once.
      QVERIFY(d.stato->text().startsWith(u("Cardmarket: ") + riga.section('|', 0, 0) + u(" (manuale)")));
    }
  }

  // One dialog goes through the whole life of a link, so each step starts from the rows left by
  // the one before and the signal count adds up to the end.
  void blueprint_scelta_e_rimozioni() {
    AbbinaDialog d(*ctx, "carta", "sv01-002");
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    d.ricerca->setText("pineco");
    QTest::keyClick(d.ricerca, Qt::Key_Return);
    QCOMPARE(d.risultati->count(), 1);
    // The second line warns that another card holds this blueprint, yet the item can still be
    // chosen.
    QCOMPARE(d.risultati->item(0)->text(),
             u("Pineco  ·  001  ·  Scarlet & Violet\nPokemon Single Card  ·  Reverse Holo · già abbinata a sv01-001"));
    // No current item: nothing happens.
    d.usa->click();
    QCOMPARE(mappa(258051), u("sv01-001|reverse|auto"));
    QCOMPARE(cambi.count(), 0);

    d.risultati->setCurrentRow(0);
    d.usa->click();
    // The blueprint has moved, not been copied: its one row passes from sv01-001 to sv01-002,
    // keeps the variant "reverse" and turns from "auto" to "manuale".
    QCOMPARE(mappa(258051), u("sv01-002|reverse|manuale"));
    QCOMPARE(esterno("sv01-002", "cardtrader"), u("258051|-|manuale"));
    QCOMPARE(d.stato->text(), u("Cardmarket: non abbinata  ·  CardTrader: 258051 (manuale)"));
    QCOMPARE(cambi.count(), 1);

    // A double click uses the item too: Koraidon brings its Cardmarket id.
    d.ricerca->setText("koraidon 125");
    d.cerca_btn->click();
    QCOMPARE(d.risultati->count(), 1);
    QCOMPARE(d.risultati->item(0)->text(),
             u("Koraidon ex  ·  125  ·  Scarlet & Violet\nPokemon Single Card  ·  ha id Cardmarket"));
    auto* it = d.risultati->item(0);
    d.risultati->setCurrentItem(it);
    // The signal is emitted directly because the list is never shown, so there is no item on
    // screen to double-click.
    emit d.risultati->itemDoubleClicked(it);
    QCOMPARE(mappa(258200), u("sv01-002|normal|manuale"));
    // The CardTrader id shown is now 258200, although blueprint 258051 is still mapped to the card
    // as "reverse".
    QCOMPARE(d.stato->text(), u("Cardmarket: 702300 (manuale)  ·  CardTrader: 258200 (manuale)"));

    d.rimuovi_cardtrader->click();
    // Removing the CardTrader link must clear both blueprints mapped to the card, 258051 and
    // 258200, and not just the one shown in the status line; the Cardmarket id that came with the
    // second stays.
    QCOMPARE(mappa(258051), QString());
    QCOMPARE(mappa(258200), QString());
    QCOMPARE(esterno("sv01-002", "cardtrader"), QString());
    QCOMPARE(esterno("sv01-002", "cardmarket"), u("702300|-|manuale"));
    d.rimuovi_cardmarket->click();
    QCOMPARE(esterno("sv01-002", "cardmarket"), QString());
    QCOMPARE(d.stato->text(), u("Cardmarket: non abbinata  ·  CardTrader: non abbinata"));
    // Two uses and two removals give four signals; the click without a current item added none.
    QCOMPARE(cambi.count(), 4);
    // The automatic rows of other cards were left alone.
    QCOMPARE(mappa(258050), u("sv01-001|normal|auto"));
  }

  void ricerca_vuota_o_senza_staging() {
    AbbinaDialog d(*ctx, "carta", "sv01-125");
    QCOMPARE(d.risultati->count(), 1);  // the suggested "Koraidon ex"
    d.ricerca->setText("   ");
    d.cerca_btn->click();
    // A search of spaces alone lists nothing rather than everything, and with no item left the use
    // button has no effect.
    QCOMPARE(d.risultati->count(), 0);
    d.usa->click();
    QCOMPARE(esterno("sv01-125", "cardtrader"), QString());

    ctx->db().exec("DELETE FROM ct_blueprints");
    d.ricerca->setText("lugia");
    d.cerca_btn->click();
    QCOMPARE(d.risultati->count(), 0);
  }

  void archivio_bloccato() {
    AbbinaDialog d(*ctx, "carta", "sv01-125");
    // The short wait keeps the test quick: each write gives up after 50 ms. It has to be set
    // before the clicks below.
    ctx->db().setBusyTimeout(50);
    core::Db altro = core::db::connect(db);
    // Takes the write lock at once and holds it, so both saves fail while the dialog can still
    // read.
    altro.exec("BEGIN IMMEDIATE");
    d.cardmarket->setText("702300");
    d.salva->click();
    d.risultati->setCurrentRow(0);
    d.usa->click();
    // Released before the checks; each of the two clicks must have left one notice and no row.
    altro.exec("ROLLBACK");
    QCOMPARE(avvisi.size(), size_t(2));
    for (const auto& a : avvisi) {
      QCOMPARE(a.titolo, u("Abbina"));
      QVERIFY2(a.testo.contains(QString::fromUtf8(core::db::MSG_ARCHIVIO_IN_USO)), qPrintable(a.testo));
    }
    QCOMPARE(esterno("sv01-125", "cardmarket"), QString());
    QCOMPARE(esterno("sv01-125", "cardtrader"), QString());
    QCOMPARE(mappa(258200), QString());
  }

  void pagina_registrata() {
    const auto& r = desktop::screens::REGISTRY();
    // Found by key and checked against the end before use, so a page that is not registered fails
    // the test instead of crashing it.
    auto it = std::find_if(r.begin(), r.end(), [](const auto& i) { return i.key == "abbinamenti"; });
    QVERIFY(it != r.end());
    QCOMPARE(it->titolo, u("Abbinamenti"));
    QCOMPARE(it->icona, u("edit"));
    QCOMPARE(it->ordine, 60);
    QVERIFY(!it->in_nav);
  }

  void pagina_badge_e_filtri() {
    AbbinamentiScreen s(*ctx);
    s.on_show();
    // The badge says 9 while the table lists 8 rows: they are separate figures, and the filters
    // below change the rows but never the badge.
    QCOMPARE(s.badge->text(), u("9 da abbinare"));
    QCOMPARE(righe(s.tabella), (QStringList{"sv01-001", "sv01tg-TG01", "sv01-002", "sv01tg-TG05", "sv01-125",
                                            "sv01-196", "svp-PRE", "svp-001"}));
    QCOMPARE(s.tabella->item(2, 0)->text(), u("Forretress-ex"));
    QCOMPARE(s.tabella->item(2, 1)->text(), u("Scarlatto e Violetto"));
    QCOMPARE(s.tabella->item(2, 2)->text(), u("002"));
    QCOMPARE(s.tabella->item(2, 3)->text(), u("sì"));
    QCOMPARE(s.tabella->item(1, 3)->text(), u("no"));
    QCOMPARE(s.tabella->item(1, 3)->textAlignment(), int(Qt::AlignCenter));

    s.solo_posseduti->setChecked(true);
    QCOMPARE(righe(s.tabella), (QStringList{"sv01-001", "sv01-125"}));
    QCOMPARE(s.badge->text(), u("9 da abbinare"));
    // The filters add up: the owned cards are two, and the text, trimmed before use, leaves one of
    // them.
    s.cerca->setText("  koraidon ");
    QCOMPARE(righe(s.tabella), (QStringList{"sv01-125"}));
    s.solo_posseduti->setChecked(false);
    s.cerca->setText("Black Star");
    QCOMPARE(righe(s.tabella), (QStringList{"svp-PRE", "svp-001"}));
    QCOMPARE(s.badge->text(), u("9 da abbinare"));
    s.cerca->clear();
    QCOMPARE(s.tabella->rowCount(), 8);
  }

  // A hand link saved in the dialog is the user's, also over one that a package brought; the next
  // package replaces only the hand links that came with a package.
  void un_collegamento_di_qui_resta_dopo_due_pacchetti() {
    // Builds a package from a full fixture store with `modifiche` applied. The inner block lets go
    // of the store before it is packed.
    const auto pacchetto = [&](const std::string& nome, const char* modifiche) {
      const std::string job = tmp->file(nome + ".db");
      {
        core::Db d = prova::store_fixture(job);
        d.exec(modifiche);
      }
      return prova::pacchetto_aperto(job, tmp->percorso() / nome);
    };
    const auto primo =
        pacchetto("primo",
                  "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
                  "('carta', 'sv01-125', 'cardmarket', '702201', 'manuale'), "
                  "('carta', 'sv01-002', 'cardmarket', '702202', 'manuale')");
    // With no changes, this package carries neither of the two links that the first one added.
    const auto secondo = pacchetto("secondo", "");
    core::distribuzione::applica(ctx->db(), primo);
    QCOMPARE(esterno("sv01-125", "cardmarket"), u("702201|-|manuale"));
    {
      // The dialog replaces the packaged 702202 with 702300 and is gone before the next package is
      // applied.
      AbbinaDialog d(*ctx, "carta", "sv01-002");
      d.cardmarket->setText(u("702300"));
      d.salva->click();
    }
    core::distribuzione::applica(ctx->db(), secondo);
    // The link to 702201 came with the first package and is missing from the second, so it goes;
    // 702300 was typed here and survives.
    QCOMPARE(esterno("sv01-125", "cardmarket"), QString());
    QCOMPARE(esterno("sv01-002", "cardmarket"), u("702300|-|manuale"));
    QCOMPARE(esterno("sv01-254", "cardmarket").section('|', 0, 0), u("703010"));
  }

  void pagina_dopo_un_collegamento() {
    AbbinamentiScreen s(*ctx);
    // The page has to be really visible, because a hidden one does not redraw when the collection
    // changes.
    s.show();
    s.on_show();
    const int riga = int(righe(s.tabella).indexOf("sv01-125"));
    QVERIFY(riga >= 0);
    // The dialog opens modally on the double-clicked card; a link saved in it drops the card.
    bool aperto = false;
    // Set up before the double click, which blocks in the dialog's own loop until the dialog
    // closes; after it there would be no chance to act inside.
    prova::alla_finestra<AbbinaDialog>([&](AbbinaDialog* d) {
      aperto = d->nome->text() == u("Koraidon-ex");
      d->cardmarket->setText("https://www.cardmarket.com/it/Pokemon/Products?idProduct=702300");
      d->salva->click();
      d->chiudi->click();
    });
    // Returns once the dialog is closed, so the flag and the table can be checked straight away.
    emit s.tabella->cellDoubleClicked(riga, 1);
    QVERIFY(aperto);
    QVERIFY(!righe(s.tabella).contains("sv01-125"));
    QCOMPARE(s.badge->text(), u("8 da abbinare"));
    // A change made elsewhere reaches the page too.
    core::mappature::imposta(ctx->db(), "carta", "sv01-001", "cardmarket", "702150");
    emit ctx->collezione_cambiata();
    QCOMPARE(s.badge->text(), u("7 da abbinare"));
    QCOMPARE(s.tabella->rowCount(), 6);
  }

  // Out of view, a change reads and draws nothing (the rows' items stay the same objects); the
  // next show draws it.
  void nascosta_non_ridisegna() {
    // The page is never given show(), so it counts as hidden even though on_show is called by
    // hand.
    AbbinamentiScreen s(*ctx);
    s.on_show();
    QCoreApplication::processEvents();  // the first show's second refresh
    const QTableWidgetItem* primo = s.tabella->item(0, 0);
    // The count of reads started catches a refresh that queries the store and then draws nothing,
    // which comparing items alone would miss.
    const auto letture = s.lettura().avvii();
    s.refresh();
    QCOMPARE(s.tabella->item(0, 0), primo);
    core::mappature::imposta(ctx->db(), "carta", "sv01-001", "cardmarket", "702150");
    emit ctx->collezione_cambiata();
    QCOMPARE(s.tabella->item(0, 0), primo);
    QCOMPARE(s.badge->text(), u("9 da abbinare"));
    QCOMPARE(s.lettura().avvii(), letture);
    s.on_show();
    QCOMPARE(s.badge->text(), u("8 da abbinare"));
    QCOMPARE(s.tabella->rowCount(), 7);
    QVERIFY(!righe(s.tabella).contains("sv01-001"));
  }
};

// Provides the QApplication that widgets need. The moc output is included after it because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAbbinamenti)
#include "test_abbinamenti.moc"
