// One window per store: a second start on a store already open is refused, says why in Italian,
// and asks the window already open to come to the front; another store opens beside it. The guard
// is taken before the store is opened, names the store's file whatever path leads to it, and
// follows the store when the window switches to another.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "core/db.h"
#include "desktop/app_context.h"
#include "desktop/istanza.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/programma_prova.h"
#include "tests/support/supporto.h"

using desktop::ArchivioGiaAperto;
using desktop::IstanzaUnica;
using prova::Avvio;
using prova::ProfiloProgramma;
using Esito = prova::Avvio::Esito;

namespace {

void link(const QString& bersaglio, const QString& nome) { QVERIFY(QFile::link(bersaglio, nome)); }

}  // namespace

class TestIstanza : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;

 private slots:
  void un_archivio_una_finestra() {
    const QString archivio = QString::fromStdString(casa.file("uno.db"));
    { auto db = prova::store_fixture(archivio.toStdString()); }
    auto prima = std::make_unique<IstanzaUnica>(archivio);
    QVERIFY(prima->prendi());
    QVERIFY(QFileInfo::exists(IstanzaUnica::file_blocco(archivio)));
    QSignalSpy mostra(prima.get(), &IstanzaUnica::mostra_richiesto);

    // The same file by another name.
    IstanzaUnica seconda(QDir(QString::fromStdString(casa.percorso().string())).filePath("./uno.db"));
    QVERIFY(!seconda.prendi());
    QVERIFY(seconda.chiedi_di_mostrarsi());
    QVERIFY(mostra.wait(10000));
    QCOMPARE(mostra.size(), 1);

    IstanzaUnica altro(QString::fromStdString(casa.file("due.db")));
    QVERIFY(altro.prendi());
    // Where no lock file can be made (here not even by root), the program still opens.
    QVERIFY(IstanzaUnica(QStringLiteral("/proc/brivalto.db")).prendi());

    // Once the first window has closed, the store is free again.
    prima.reset();
    QVERIFY(!QFileInfo::exists(IstanzaUnica::file_blocco(archivio)));
    QVERIFY(seconda.prendi());
    // And once it lets the store go while it lives on.
    seconda.lascia();
    QVERIFY(!QFileInfo::exists(IstanzaUnica::file_blocco(archivio)));
    QVERIFY(IstanzaUnica(archivio).prendi());
  }

  // A symbolic link to the store, or to its folder before the store exists, is the same store.
  void un_collegamento_e_lo_stesso_archivio() {
    const QString base = QString::fromStdString(casa.percorso().string());
    const QDir d(base);
    const QString vero = d.filePath("vero.db");
    { auto db = prova::store_fixture(vero.toStdString()); }
    link(vero, d.filePath("collegato.db"));
    QVERIFY(QDir().mkpath(d.filePath("cartella")));
    link(d.filePath("cartella"), d.filePath("via"));
    struct Caso {
      const char* nome;
      QString tenuto, chiesto;
    };
    const Caso casi[] = {
        {"il collegamento al file", vero, d.filePath("collegato.db")},
        {"il file del collegamento", d.filePath("collegato.db"), vero},
        {"un archivio nuovo per una cartella collegata", d.filePath("via/nuovo.db"), d.filePath("cartella/nuovo.db")},
    };
    for (const Caso& c : casi) {
      IstanzaUnica tenuta(c.tenuto);
      QVERIFY2(tenuta.prendi(), c.nome);
      QSignalSpy mostra(&tenuta, &IstanzaUnica::mostra_richiesto);
      IstanzaUnica chiesta(c.chiesto);
      QCOMPARE(IstanzaUnica::file_blocco(c.chiesto), IstanzaUnica::file_blocco(c.tenuto));
      QVERIFY2(!chiesta.prendi(), c.nome);
      QVERIFY2(chiesta.chiedi_di_mostrarsi(), c.nome);
      QVERIFY2(mostra.wait(10000), c.nome);
    }
    QVERIFY(!QFileInfo::exists(d.filePath("cartella/nuovo.db")));
  }

  // The program itself, started on a store that this test holds: it asks this one to come to the
  // front, says why it does not open, and has opened nothing of the store (a new profile's store
  // is not even made).
  void il_programma_rifiuta_la_seconda_finestra_data() {
    QTest::addColumn<bool>("nuovo");
    QTest::addColumn<bool>("collegato");
    QTest::newRow("archivio aperto") << false << false;
    QTest::newRow("profilo nuovo") << true << false;
    QTest::newRow("per un collegamento") << false << true;
  }
  void il_programma_rifiuta_la_seconda_finestra() {
    QFETCH(bool, nuovo);
    QFETCH(bool, collegato);
    ProfiloProgramma profilo;
    QString archivio = profilo.archivio();
    QString tenuto = archivio;
    if (collegato) {
      tenuto = profilo.file("altrove.db");
      archivio = profilo.file("collegato.db");
      link(tenuto, archivio);
      profilo.imposta("db_path", archivio);
    }
    if (!nuovo) {
      auto db = prova::store_fixture(tenuto.toStdString());
    }
    IstanzaUnica aperta(tenuto);
    QVERIFY(aperta.prendi());
    QSignalSpy mostra(&aperta, &IstanzaUnica::mostra_richiesto);

    Avvio a(profilo);
    const Esito e = a.attendi(archivio);
    QVERIFY2(e == Esito::rifiutato, qPrintable(QString(prova::nome(e)) + ": " + a.errori));
    QTRY_COMPARE(mostra.size(), 1);
    if (nuovo) QVERIFY(!QFileInfo::exists(archivio));
  }

  // Two starts at the same instant on a new profile (a double click twice): one window, and the
  // other start the Italian box; the store they raced for is whole and at the newest schema.
  void due_avvii_insieme_su_un_profilo_nuovo() {
    for (int giro = 0; giro < 5; ++giro) {
      ProfiloProgramma profilo;
      std::vector<Esito> esiti;
      QString errori;
      {
        Avvio a(profilo), b(profilo);
        for (Avvio* x : {&a, &b}) {
          esiti.push_back(x->attendi(profilo.archivio()));
          errori += x->errori;
        }
      }
      std::sort(esiti.begin(), esiti.end());
      QVERIFY2((esiti == std::vector<Esito>{Esito::finestra, Esito::rifiutato}),
               qPrintable(QStringLiteral("giro %1: %2 e %3\n%4")
                              .arg(giro)
                              .arg(prova::nome(esiti[0]), prova::nome(esiti[1]), errori)));
      core::Db db(profilo.archivio().toStdString(), SQLite::OPEN_READONLY);
      QCOMPARE(core::db::versione_schema(db), core::db::schema_programma());
      QVERIFY(core::db::pending_migrations(db).empty());
    }
  }

  // The window's guard follows «Scegli…»: once it works on Y, a start on Y is refused and a start
  // on the store it left opens; a switch to a store another window holds is refused with the
  // start's own box, and the window stays where it was.
  void la_guardia_segue_l_archivio() {
    ProfiloProgramma profilo;
    profilo.usa_qui();
    const QString x = profilo.archivio(), y = profilo.file("y.db"), z = profilo.file("z.db");
    for (const QString& f : {x, y, z}) {
      auto db = prova::store_fixture(f.toStdString());
    }
    desktop::AppContext ctx(desktop::AppContext::Opzioni{.segreti_subito = false, .una_finestra = true});
    // The program below reads this context's settings.
    QCOMPARE(ctx.settings().fileName(), QDir(profilo.config()).filePath("Tamvero/Brivalto.conf"));
    QCOMPARE(ctx.db_path(), x);
    QVERIFY(!IstanzaUnica(x).prendi());

    ctx.set_db_path(y);
    ctx.settings().sync();
    QVERIFY(!IstanzaUnica(y).prendi());
    QVERIFY(IstanzaUnica(x).prendi());

    IstanzaUnica altra(z);
    QVERIFY(altra.prendi());
    QSignalSpy mostra_altra(&altra, &IstanzaUnica::mostra_richiesto);
    QVERIFY_THROWS_EXCEPTION(ArchivioGiaAperto, ctx.set_db_path(z));
    QTRY_COMPARE(mostra_altra.size(), 1);
    QCOMPARE(ctx.db_path(), y);
    QVERIFY(!IstanzaUnica(y).prendi());
    // The same through the settings page.
    {
      desktop::screens::ImpostazioniScreen pagina(ctx);
      pagina.on_show();
      desktop::ui::PrompterScritto pr({z});
      pagina.b_scegli_db->click();
      QCOMPARE(pr.testi("informa"), QStringList{"Brivalto: " + desktop::MSG_GIA_APERTO.arg(z)});
      QCOMPARE(pagina.ed_db->text(), y);
      QTRY_COMPARE(mostra_altra.size(), 2);
    }
    QCOMPARE(ctx.db_path(), y);

    QSignalSpy mostra(&ctx, &desktop::AppContext::mostra_richiesto);
    {
      Avvio su_y(profilo);
      const Esito e = su_y.attendi(y);
      QVERIFY2(e == Esito::rifiutato, qPrintable(QString(prova::nome(e)) + ": " + su_y.errori));
      QTRY_COMPARE(mostra.size(), 1);
    }
    ctx.settings().setValue("db_path", x);
    ctx.settings().sync();
    {
      Avvio su_x(profilo);
      const Esito e = su_x.attendi(x);
      QVERIFY2(e == Esito::finestra, qPrintable(QString(prova::nome(e)) + ": " + su_x.errori));
    }
    QCOMPARE(mostra.size(), 1);
  }
};

QTEST_MAIN(TestIstanza)
#include "test_istanza.moc"
