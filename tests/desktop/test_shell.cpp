// The shell: page registry, main window and navigation, footer, badges, services, theme switch,
// the context's settings and store, the new-user profile and the slot guard.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <filesystem>

#include "core/db.h"
#include "core/errore.h"
#include "desktop/app_context.h"
#include "desktop/avvio.h"
#include "desktop/disinstalla.h"
#include "desktop/main_window.h"
#include "desktop/screens/base.h"
#include "desktop/servizi.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::MainWindow;
namespace screens = desktop::screens;

namespace {

// A page that records what the window does to it.
class Finta : public screens::Screen {
 public:
  using Screen::Screen;
  void build() override { diario << "build"; }
  void refresh() override { diario << "refresh"; }
  // Runs when the window is given arguments. The entry gets ":corrente" only if the page is
  // already visible and on top of the stack, so a plain "apri:sv1" in the diary proves the call
  // came before the switch.
  void apri(const screens::Argomenti& a) override {
    diario << "apri:" + a.value("espansione_id").toString() + (isVisible() && corrente() ? ":corrente" : "");
  }
  // A page with no stack as parent, such as one built on its own in a test, gives a null cast and
  // so false.
  bool corrente() const {
    auto* s = qobject_cast<QStackedWidget*>(parentWidget());
    return s && s->currentWidget() == this;
  }
  // The cast to int lets QCOMPARE take plain literals, since it wants the same type on both sides.
  int conta(const QString& voce) const { return static_cast<int>(diario.count(voce)); }
  bool occupata() const override { return occupata_; }
  QStringList diario;
  // Set by a test to play a page that is still reading. It is a plain flag with no signal, so the
  // window learns of a change only by asking occupata() again.
  bool occupata_ = false;
};

// The label is the key in capitals, which is why the navigation tests expect texts such as
// "COLLEZIONE". The factory captures nothing, so the entry can be copied freely and makes a new
// page at every call.
screens::ScreenInfo voce(const QString& key, int ordine, const QString& modulo, bool in_nav = true,
                         const QString& icona = "card") {
  return {key,    key.toUpper(), icona, [](AppContext& c) -> screens::Screen* { return new Finta(c); },
          ordine, in_nav,        modulo};
}

// The program's table, registered out of order.
screens::Registro registro_del_programma() {
  screens::Registro r;
  // Two rows share ordine 60, valutazione and abbinamenti, and the later one by module name comes
  // first here, so sorting has to use the module to break the tie. Abbinamenti is also the one row
  // with no navigation button: 12 pages, 11 buttons.
  const QList<std::tuple<QString, int, bool, QString>> t = {
      {"valutazione", 60, true, "grade"},   {"impostazioni", 90, true, "impostazioni"},
      {"abbinamenti", 60, false, "edit"},   {"collezione", 10, true, "collezione"},
      {"catalogo", 20, true, "catalogo"},   {"news", 25, true, "news"},
      {"andamento", 30, true, "andamento"}, {"bilancio", 35, true, "vendi"},
      {"wishlist", 40, true, "wishlist"},   {"scambi", 45, true, "refresh"},
      {"vendi", 50, true, "vendi"},         {"negozi", 55, true, "negozi"}};
  // The key doubles as the module name, as it does for pages named after their source file.
  for (const auto& [k, o, nav, ic] : t) screens::registra(r, voce(k, o, k, nav, ic));
  return r;
}

// The cast is unchecked: use it only on windows whose registry makes Finta or a class derived from
// it. An unknown key gives a null pointer.
Finta* pagina(MainWindow& w, const QString& k) { return static_cast<Finta*>(w.screens.value(k)); }

// One message caught by the notification hook that initTestCase installs, in place of what a user
// would be shown.
struct Avviso {
  desktop::ui::Gravita gravita;
  QString titolo, testo;
};

// Stand-ins of the services, through the interfaces the window wires; each notes its start.
QStringList avviati;

class FintoCatalogo : public desktop::ServizioCatalogo {
  Q_OBJECT
 public:
  // The fakes never name themselves, so a start noted as "aggiornatore" shows that the wiring gave
  // the service its factory's key as object name before starting it. The list is global: a test
  // clears it before it counts starts.
  void avvia() override { avviati << objectName(); }
  void controlla(bool) override {}
  bool finestra_visibile() const override { return false; }
};

class FintaAppNuova : public desktop::ServizioAppNuova {
  Q_OBJECT
 public:
  // info() hands out a reference to this member, so a test changes it in place and then emits
  // cambiato to make the window look again.
  std::optional<desktop::aggiornamento_app::InfoApp> nuova;
  const std::optional<desktop::aggiornamento_app::InfoApp>& info() const override { return nuova; }
  void controlla(bool) override {}
  desktop::aggiornamento_app::FinestraAggiornaApp* aggiorna_ora() override { return nullptr; }
  void avvia() override { avviati << objectName(); }
};

class FinteNotizie : public desktop::ServizioNotizie {
  Q_OBJECT
 public:
  int quante = 0;
  // A member and not a local, because articoli() returns a reference that must outlive the call.
  QList<desktop::news::Articolo> nessuno;
  int nuove() const override { return quante; }
  const QList<desktop::news::Articolo>& articoli() const override { return nessuno; }
  std::optional<QString> ultimo_errore() const override { return std::nullopt; }
  void controlla(bool) override {}
  void segna_viste() override {}
  void avvia() override { avviati << objectName(); }
};

// The starts are expected as aggiornatore, app_nuova, news, which is the key order of the map and
// not the order written here.
QMap<QString, desktop::FabbricaServizio> finti_servizi() {  // sincronia is absent
  return {{"news", [](AppContext&, QWidget&) -> desktop::Servizio* { return new FinteNotizie; }},
          {"app_nuova", [](AppContext&, QWidget&) -> desktop::Servizio* { return new FintaAppNuova; }},
          {"aggiornatore", [](AppContext&, QWidget&) -> desktop::Servizio* { return new FintoCatalogo; }}};
}

}  // namespace

// The tests share one context, one list of caught messages and the profile counter. Windows are
// locals of a test, so they are gone before the next nuovo_contesto() destroys the context they
// refer to.
class TestShell : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  std::unique_ptr<AppContext> ctx;
  QList<Avviso> avvisi;
  int profili = 0;

  // A fresh profile (settings store and data folder of its own) and its context.
  AppContext& nuovo_contesto(bool segreti_subito = true) {
    // The old context goes first, while APP_NAME still has the value it was made with; two
    // contexts made here are never alive together.
    ctx.reset();
    // The counter gives names such as Brivalto-prova-1 and Brivalto-prova-2, so rows and settings
    // left by one test are not seen by the next. The global and Qt's application name are set
    // together and must stay equal, since the data folder is expected to end with this name.
    desktop::APP_NAME = QStringLiteral("Brivalto-prova-%1").arg(++profili);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    // With false the credential store is left unread, in state da_leggere, until something asks
    // for it; servizi_dopo_la_prima_pagina relies on that.
    ctx = std::make_unique<AppContext>(segreti_subito);
    return *ctx;
  }

 private slots:
  void initTestCase() {
    // Must come before the first context: on Linux Qt derives the settings and data folders from
    // these two variables, and without them the tests would write in the user's own profile.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    // From here on messages are appended to avvisi and no dialog opens, which would otherwise wait
    // for a click that never comes.
    desktop::ui::imposta_notifica([this](QWidget*, desktop::ui::Gravita g, const QString& t, const QString& x) {
      avvisi.append({g, t, x});
    });
  }
  // QtTest calls this before every test function, so the counts of avvisi in a test start from
  // zero.
  void init() { avvisi.clear(); }

  void registro_ordinato_per_ordine_e_modulo() {
    const screens::Registro r = registro_del_programma();
    QStringList chiavi;
    for (const auto& i : r) chiavi << i.key;
    // Abbinamenti comes before valutazione although it was registered after it: both have ordine
    // 60, and the module name decides.
    QCOMPARE(chiavi, QStringList({"collezione", "catalogo", "news", "andamento", "bilancio", "wishlist", "scambi",
                                  "vendi", "negozi", "abbinamenti", "valutazione", "impostazioni"}));
    // Equal (ordine, module) keep the order of registration (stable).
    screens::Registro p;
    screens::registra(p, voce("b", 5, "m"));
    screens::registra(p, voce("a", 5, "m"));
    screens::registra(p, voce("c", 1, "z"));
    QCOMPARE(p[0].key, QString("c"));
    // "b" stays before "a": with ordine 5 and module "m" equal, the key plays no part in the
    // sorting.
    QCOMPARE(p[1].key, QString("b"));
    QCOMPARE(p[2].key, QString("a"));
  }

  void modulo_dal_file() {
    // Folder and suffix are cut off. Both kinds of separator must work on any platform, and a bare
    // name comes back unchanged.
    QCOMPARE(screens::modulo_di("/x/desktop/screens/abbinamenti.cpp"), QString("abbinamenti"));
    QCOMPARE(screens::modulo_di("C:\\src\\screens\\valutazione.cpp"), QString("valutazione"));
    QCOMPARE(screens::modulo_di("catalogo"), QString("catalogo"));
  }

  void finestra_all_avvio() {
    AppContext& c = nuovo_contesto();
    MainWindow w(c, registro_del_programma());
    QCOMPARE(w.windowTitle(), QString("Brivalto"));
    QCOMPARE(w.minimumSize(), QSize(1280, 820));
    // Every registered page gets its widget at construction, abbinamenti included; what is put off
    // is its build().
    QCOMPARE(w.screens.size(), 12);
    QCOMPARE(w.stack->count(), 12);
    QStringList nav;
    for (QAbstractButton* b : w.nav->group->buttons()) nav << b->text();
    QCOMPARE(nav, QStringList({"COLLEZIONE", "CATALOGO", "NEWS", "ANDAMENTO", "BILANCIO", "WISHLIST", "SCAMBI", "VENDI",
                               "NEGOZI", "VALUTAZIONE", "IMPOSTAZIONI"}));
    QVERIFY(!w.nav->buttons.contains("abbinamenti"));
    QCOMPARE(w.stack->currentWidget(), w.screens.value("collezione"));
    QVERIFY(w.nav->buttons.value("collezione")->isChecked());
    QCOMPARE(w.nav->buttons.value("collezione")->property("key").toString(), QString("collezione"));
    Finta* prima = pagina(w, "collezione");
    // The start page reads its data from the event loop, once the window can be seen.
    QVERIFY(prima->diario.isEmpty());
    // One build and two refreshes: the first refresh goes with the build, the second is a deferred
    // one that arrives from the event loop. Several tests below count on this pair.
    QTRY_COMPARE(prima->diario, QStringList({"build", "refresh", "refresh"}));
    QVERIFY(prima->built());
    // Creating a page must not make it read data, or the start would pay for twelve pages at once.
    for (const QString& k : w.screens.keys())
      if (k != "collezione") QVERIFY2(pagina(w, k)->diario.isEmpty() && !pagina(w, k)->built(), qPrintable(k));
    QCOMPARE(w.nav->footer_valore->text(), QString("non ancora scaricato"));
  }

  // Once the start page has filled and the program is idle, the pages likely visited next are
  // built and read while hidden, one at a time; their first visit then only refreshes them. A
  // start page still reading holds them back.
  void pagine_preparate_al_riposo() {
    AppContext& c = nuovo_contesto();
    MainWindow w(c, registro_del_programma());
    // Shortened from the default so that the 60 ms loop below spans about twelve idle periods; if
    // a busy start page did not hold the others back, it would show there.
    w.riposo_ms = 5;
    QSignalSpy piena(&w, &MainWindow::pagina_piena);
    Finta* prima = pagina(w, "collezione");
    // Setting this after construction is early enough, because the start page is built and read
    // only once the event loop runs.
    prima->occupata_ = true;
    QTRY_COMPARE(prima->diario, QStringList({"build", "refresh", "refresh"}));
    // Some turns of the event loop, each longer than the idle time: nothing is announced.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCOMPARE(piena.count(), 0);
    QVERIFY(!pagina(w, "catalogo")->built());
    prima->occupata_ = false;
    // Nothing tells the window that the flag has changed, so this passes only if it keeps asking
    // the page by itself.
    QTRY_COMPARE(piena.count(), 1);
    QVERIFY(w.prima_pagina_piena());
    const QStringList preparate = {"catalogo", "bilancio", "andamento", "vendi"};
    for (const QString& k : preparate) QTRY_VERIFY2(pagina(w, k)->built(), qPrintable(k));
    // Of the 12 pages, the start page and the four above are built; the other seven must still be
    // waiting for their first visit.
    for (const QString& k : w.screens.keys())
      if (k != "collezione" && !preparate.contains(k)) QVERIFY2(!pagina(w, k)->built(), qPrintable(k));
    // Prepared while hidden, a page gets one refresh, not the two of a start page.
    QCOMPARE(pagina(w, "bilancio")->diario, QStringList({"build", "refresh"}));
    QCOMPARE(w.stack->currentWidget(), prima);
    w.mostra("bilancio");
    // No event loop runs between mostra() and this line, so the third entry is the refresh made
    // directly by the visit; a second "build" would mean the preparation was wasted.
    QCOMPARE(pagina(w, "bilancio")->diario, QStringList({"build", "refresh", "refresh"}));
  }

  void la_finestra_si_dipinge_prima_della_pagina() {
    // The start page's first build sees a window that has painted already; the services wait
    // for that paint too.
    struct Guarda : Finta {
      using Finta::Finta;
      // Replaces the plain "build" entry with the state of the window at that moment. window()
      // finds the top-level widget, so the page has to be inside the MainWindow already.
      void build() override {
        auto* w = qobject_cast<MainWindow*>(window());
        diario << (w && w->dipinta() ? "build:dipinta" : "build:non dipinta");
      }
    };
    screens::Registro r;
    screens::registra(
        r, {"a", "A", "card", [](AppContext& c) -> screens::Screen* { return new Guarda(c); }, 1, true, "a"});
    MainWindow w(nuovo_contesto(), r);
    QSignalSpy pittura(&w, &MainWindow::prima_pittura);
    Finta* a = pagina(w, "a");
    // The paint is announced before the page reads anything: what waits for it does not wait
    // for the page.
    QStringList all_annuncio{"non annunciata"};
    // The starting value tells two failures apart: it stays if the signal never comes, while a
    // diary with entries means the page ran before the announcement. Only an empty list is right.
    connect(&w, &MainWindow::prima_pittura, &w, [&] { all_annuncio = a->diario; });
    w.resize(1300, 840);
    w.show();
    QTRY_COMPARE(a->diario, QStringList({"build:dipinta", "refresh", "refresh"}));
    QCOMPARE(all_annuncio, QStringList());
    QCOMPARE(pittura.size(), 1);
    // Painted again: announced once only.
    w.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(pittura.size(), 1);
  }

  void mostra_con_e_senza_argomenti() {
    MainWindow w(nuovo_contesto(), registro_del_programma());
    w.show();
    QCoreApplication::processEvents();
    w.mostra("catalogo", {{"espansione_id", "sv1"}});
    Finta* cat = pagina(w, "catalogo");
    // apri runs before the page becomes current and before its first build.
    QCOMPARE(cat->diario, QStringList({"apri:sv1", "build", "refresh"}));
    QCOMPARE(w.stack->currentWidget(), cat);
    QVERIFY(w.nav->buttons.value("catalogo")->isChecked());
    QVERIFY(!w.nav->buttons.value("collezione")->isChecked());
    // Lets the deferred refresh of catalogo run now, so that it enters the count below.
    QCoreApplication::processEvents();
    // A second show refreshes once and never builds again.
    w.mostra("collezione");
    w.mostra("catalogo");
    QCOMPARE(cat->conta("build"), 1);
    // One refresh with the first show, one deferred from the event loop, one with the second show.
    QCOMPARE(cat->conta("refresh"), 3);
    // A page without its own button leaves the previous one checked.
    w.mostra("abbinamenti", {{"x", 1}});
    QCOMPARE(w.stack->currentWidget(), w.screens.value("abbinamenti"));
    QVERIFY(w.nav->buttons.value("catalogo")->isChecked());
    // A click on a button navigates.
    w.nav->buttons.value("news")->click();
    QCOMPARE(w.stack->currentWidget(), w.screens.value("news"));
    // naviga from a page asks its window.
    pagina(w, "news")->naviga("wishlist");
    QCOMPARE(w.stack->currentWidget(), w.screens.value("wishlist"));
    // An unknown key throws and leaves the current page alone: wishlist is still on top in the
    // last line of the test.
    QVERIFY_THROWS_EXCEPTION(core::Errore, w.mostra("nessuna"));
    // naviga from a page shown outside the main window does nothing.
    Finta sola(*ctx);
    sola.naviga("catalogo");
    QCOMPARE(w.stack->currentWidget(), w.screens.value("wishlist"));
  }

  void nessuna_pagina_registrata() {
    // With an empty registry there is no start page to show or read, and construction must still
    // succeed.
    MainWindow w(nuovo_contesto(), {});
    QCOMPARE(w.stack->count(), 0);
    QVERIFY(w.nav->buttons.isEmpty());
    QCOMPARE(w.nav->footer_valore->text(), QString("non ancora scaricato"));
  }

  void badge() {
    MainWindow w(nuovo_contesto(), registro_del_programma());
    // The style sheet has to be on the window before the pill is measured, since the pill's size
    // could be changed by the sheet's rules.
    w.setStyleSheet(ctx->theme().qss());
    w.show();
    w.nav->set_badge("news", "3");
    QCoreApplication::processEvents();
    QLabel* pill = w.nav->badges.value("news");
    QVERIFY(pill);
    QCOMPARE(pill->text(), QString("3"));
    QVERIFY(pill->isVisible());
    // The pill lies over the navigation button; without this attribute a click on it would not
    // reach the button.
    QVERIFY(pill->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(pill->height(), 18);
    // Removing and setting the sheet again makes Qt polish the widgets anew, which is when a fixed
    // height could be lost.
    w.setStyleSheet(QString());
    w.setStyleSheet(ctx->theme().qss());
    QCoreApplication::processEvents();
    QCOMPARE(pill->height(), 18);
    // An empty text hides the label but keeps it in the map, ready for the next number.
    w.nav->set_badge("news", QString());
    QVERIFY(!pill->isVisible());
    w.nav->set_badge("news", "12");
    QCOMPARE(w.nav->badges.value("news"), pill);  // one label per key
    QVERIFY(pill->isVisible());
    // This page has no button to carry a badge, so the call is ignored and creates no label.
    w.nav->set_badge("abbinamenti", "3");
    QVERIFY(!w.nav->badges.contains("abbinamenti"));
  }

  void footer_listino_data() {
    QTest::addColumn<QString>("data");
    // Needed because the text column cannot say "no value": an empty string and nullopt are two
    // different inputs that must give the same footer.
    QTest::addColumn<bool>("nessuna");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("data") << "2025-01-31" << false << "aggiornato il 31/01/2025";
    // The time part is dropped: 2024-12-05T10:11:12 shows as 05/12/2024.
    QTest::newRow("data e ora") << "2024-12-05T10:11:12" << false << "aggiornato il 05/12/2024";
    QTest::newRow("vuota") << "" << false << "non ancora scaricato";
    QTest::newRow("nessuna") << "" << true << "non ancora scaricato";
  }
  void footer_listino() {
    QFETCH(QString, data);
    QFETCH(bool, nessuna);
    QFETCH(QString, atteso);
    // init() makes no context, so when this test is run by name alone there is none yet. The
    // footer needs no particular profile, and an existing context is reused.
    if (!ctx) nuovo_contesto();
    desktop::SideNav nav(*ctx, {});
    nav.set_listino(nessuna ? std::nullopt : std::optional<QString>(data));
    QCOMPARE(nav.footer_valore->text(), atteso);
    QCOMPARE(nav.footer_testo->text(), QString("Listino prezzi"));
  }

  // The whole date shows in the 232-pixel navigation with each family of the theme's list that
  // this machine has (on Linux the third one, DejaVu Sans, is the widest).
  void footer_data_intera_con_ogni_famiglia() {
    if (!ctx) nuovo_contesto();
    QFile f(QDir(desktop::theme::THEME_DIR()).filePath("light.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject base = QJsonDocument::fromJson(f.readAll()).object();
    int provate = 0;
    // The theme keeps its families as one comma-separated text. They are tried one at a time,
    // because Qt would otherwise settle on the first one it finds and never measure the others.
    for (QString famiglia : base.value("font").toObject().value("family").toString().split(',')) {
      famiglia = famiglia.trimmed();
      if (!QFontDatabase::hasFamily(famiglia)) continue;
      ++provate;
      QJsonObject doc = base, font = base.value("font").toObject();
      // The theme copy lists this family alone, so a wider or narrower one cannot take its place
      // from the list.
      font.insert("family", famiglia);
      doc.insert("font", font);
      const desktop::theme::Theme t = desktop::theme::Theme::da_json(QJsonDocument(doc).toJson(), famiglia);
      desktop::SideNav nav(*ctx, registro_del_programma());
      nav.setStyleSheet(t.qss());
      nav.resize(232, 860);
      nav.show();
      QVERIFY(QTest::qWaitForWindowExposed(&nav));
      // The null string stands for no price list yet and gives "non ancora scaricato", so the
      // longer wording is measured as well as the dates.
      for (const QString& data : {QString("2025-01-11"), QString("2028-12-28"), QString()}) {
        nav.set_listino(data);
        QLabel* l = nav.footer_valore;
        QRect spazio, serve;
        // Measures the text as the label would lay it out, with its own alignment and wrapping, in
        // the width it has and a height of 10000 that never limits it. The results go to the
        // captured rectangles, so the check and the message after the wait use the last measure.
        auto cabe = [&] {
          spazio = l->contentsRect();
          serve = QFontMetrics(l->font()).boundingRect(QRect(0, 0, spazio.width(), 10000),
                                                       int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0),
                                                       l->text());
          return serve.width() <= spazio.width() && serve.height() <= spazio.height();
        };
        // The return value is left aside on purpose: on a timeout the check below fails with the
        // sizes in its message.
        QTest::qWaitFor(cabe, 1000);  // once the layout has followed the new text
        // Both sides are resolved to the family really used, so the measure cannot pass on a
        // substitute font.
        QCOMPARE(QFontInfo(l->font()).family(), QFontInfo(QFont(famiglia)).family());
        QVERIFY2(serve.width() <= spazio.width() && serve.height() <= spazio.height(),
                 qPrintable(QString("%1: «%2» needs %3x%4, has %5x%6")
                                .arg(famiglia, l->text())
                                .arg(serve.width())
                                .arg(serve.height())
                                .arg(spazio.width())
                                .arg(spazio.height())));
      }
    }
    // Without this the test would pass having measured nothing on a machine with none of the
    // families.
    QVERIFY(provate > 0);
  }

  void footer_segue_il_listino_del_store() {
    AppContext& c = nuovo_contesto();
    MainWindow w(c, registro_del_programma());
    QVERIFY(!c.ultimo_listino());
    // Rows written straight to the store send no signal, so the footer still shows the old text on
    // the next line. It reads the date again when collezione_cambiata is emitted.
    c.db().exec(
        "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data) VALUES "
        "('carta','a','cardmarket','2025-01-30'), ('carta','a','cardmarket','2025-01-31')");
    QCOMPARE(w.nav->footer_valore->text(), QString("non ancora scaricato"));
    emit c.collezione_cambiata();
    QCOMPARE(c.ultimo_listino().value_or(""), QString("2025-01-31"));
    QCOMPARE(w.nav->footer_valore->text(), QString("aggiornato il 31/01/2025"));
  }

  void ultimo_listino_tra_le_fonti() {
    struct Caso {
      const char* nome;
      const char* righe;  // values of (fonte, data)
      const char* atteso;
    };
    // The newest date is put in turn in a middle source and in the last one, so neither looking at
    // one source nor taking the last row gives the right answer. In the third case cardtrader has
    // 2025-02-02 followed by an older row, and zeta comes after it with 2025-01-01.
    const Caso casi[] = {
        {"nessun prezzo", "", ""},
        {"una fonte", "('cardmarket','2025-01-30'), ('cardmarket','2025-01-31')", "2025-01-31"},
        {"la più recente nella fonte di mezzo",
         "('cardmarket','2025-01-30'), ('cardtrader','2025-02-02'), ('cardtrader','2024-12-01'), ('zeta','2025-01-01')",
         "2025-02-02"},
        {"la più recente nell'ultima fonte", "('a','2024-01-01'), ('b','2024-02-01'), ('c','2024-03-01')",
         "2024-03-01"},
    };
    for (const Caso& caso : casi) {
      // A fresh profile for each case, or the rows of the cases before would still count.
      AppContext& c = nuovo_contesto();
      // An empty case skips the insert, because VALUES with no rows is not valid SQL. In the
      // statement, column1 and column2 are the names that a bare VALUES gives to its columns.
      if (*caso.righe)
        c.db().exec(std::string("INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data) "
                                "SELECT 'carta', 'x', column1, column2 FROM (VALUES ") +
                    caso.righe + ")");
      QVERIFY2(c.ultimo_listino().value_or("") == QString(caso.atteso), caso.nome);
    }
  }

  void servizi_per_interfaccia() {
    AppContext& c = nuovo_contesto();
    MainWindow w(c, registro_del_programma());
    // The list is global and may hold the starts of another test.
    avviati.clear();
    desktop::avvia_servizi(w, c, finti_servizi());
    QCOMPARE(avviati, QStringList({"aggiornatore", "app_nuova", "news"}));
    // A service with no factory is simply absent: the lookup gives null and the others start all
    // the same.
    QVERIFY(!c.servizio<desktop::ServizioSincronia>());
    auto* agg = qobject_cast<FintoCatalogo*>(c.servizio<desktop::ServizioCatalogo>());
    // The window is the parent of its services, so Qt deletes them together with it.
    QVERIFY(agg && agg->parent() == &w);

    // Lets the start page's own refreshes run first; otherwise they could mix with the one that
    // aggiornato must cause.
    QCoreApplication::processEvents();
    const int prima = pagina(w, "collezione")->conta("refresh");
    emit agg->aggiornato();
    QCOMPARE(pagina(w, "collezione")->conta("refresh"), prima + 1);

    auto* app = qobject_cast<FintaAppNuova*>(c.servizio<desktop::ServizioAppNuova>());
    QVERIFY(app);
    // The badge depends on whether info() has a value, not on the version in it: the text is a
    // fixed "Nuova".
    app->nuova = desktop::aggiornamento_app::InfoApp{.versione = "9.9"};
    emit app->cambiato();
    QCOMPARE(w.nav->badges.value("impostazioni")->text(), QString("Nuova"));
    app->nuova.reset();
    emit app->cambiato();
    // The label stays in the map with an empty text, so value() is not null here.
    QVERIFY(w.nav->badges.value("impostazioni")->text().isEmpty());

    auto* news = qobject_cast<FinteNotizie*>(c.servizio<desktop::ServizioNotizie>());
    QVERIFY(news);
    news->quante = 3;
    emit news->cambiato();
    QCOMPARE(w.nav->badges.value("news")->text(), QString("3"));
    // Zero clears the badge instead of showing "0".
    news->quante = 0;
    emit news->cambiato();
    QVERIFY(w.nav->badges.value("news")->text().isEmpty());
  }

  // The credential store is asked and the services start once the start page has filled, not
  // while it reads; a page that never says it filled holds them back only so long.
  void servizi_dopo_la_prima_pagina() {
    // False keeps the credential store unread, so the test can see when it is first asked.
    AppContext& c = nuovo_contesto(false);
    const auto token = [&c] { return c.credenziali().stato(QLatin1String(desktop::CHIAVE_TOKEN)); };
    avviati.clear();
    {
      MainWindow w(c, registro_del_programma());
      Finta* prima = pagina(w, "collezione");
      prima->occupata_ = true;
      // The limit of 60 seconds is far beyond this test, so a start seen here comes from the page
      // having filled and not from the time running out.
      desktop::avvia_dopo_la_prima_pagina(w, c, finti_servizi(), 60000);
      w.resize(1300, 840);
      w.show();
      QTRY_COMPARE(prima->diario, QStringList({"build", "refresh", "refresh"}));
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QVERIFY(avviati.isEmpty());
      QCOMPARE(token(), desktop::Credenziali::Stato::da_leggere);
      prima->occupata_ = false;
      QTRY_COMPARE(avviati, QStringList({"aggiornatore", "app_nuova", "news"}));
      QVERIFY(w.prima_pagina_piena());
      // Which state follows depends on the machine's credential store; the test asks only that it
      // has been read.
      QVERIFY(token() != desktop::Credenziali::Stato::da_leggere);
      // Once: a page filled already runs the next at once.
      int dopo = 0;
      // The callback runs inside the call, with no turn of the event loop, so dopo is already 1 on
      // the next line.
      desktop::dopo_la_prima_pagina(w, [&] { ++dopo; });
      QCOMPARE(dopo, 1);
      // Still three starts: the later callback did not start the services again.
      QCOMPARE(avviati.size(), 3);
    }
    MainWindow w(c, registro_del_programma());
    pagina(w, "collezione")->occupata_ = true;
    int tardi = 0;
    // The page stays busy for good, so only the 50 ms limit can run the callback, and
    // prima_pagina_piena() must still say false afterwards.
    desktop::dopo_la_prima_pagina(
        w, [&] { ++tardi; }, 50);
    w.show();
    QTRY_COMPARE(tardi, 1);
    QVERIFY(!w.prima_pagina_piena());
  }

  void cambio_tema_ristila() {
    AppContext& c = nuovo_contesto();
    // Sheet and font of the application are set once, as a baseline: the end of the test compares
    // them to show that a theme switch restyles the window and leaves the application alone.
    qApp->setStyleSheet(c.theme().qss());
    const QFont font_app = desktop::font_applicazione(c.theme());
    QApplication::setFont(font_app);
    const QString foglio_app = qApp->styleSheet();
    MainWindow w(c, registro_del_programma());
    w.show();
    // Takes the colour of the first fully opaque pixel, since the smoothed edges of a stroke are
    // partly transparent and could distort it. If there is no such pixel the text is empty and the
    // comparison fails.
    auto colore_icona = [&](const QString& k) {
      const QImage img = w.nav->buttons.value(k)->icon().pixmap(40, 40).toImage();
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (qAlpha(img.pixel(x, y)) == 255) return QColor(img.pixel(x, y)).name(QColor::HexRgb).toUpper();
      return QString();
    };
    QCOMPARE(colore_icona("collezione"), c.theme().color("nav_active_text").toUpper());
    QCOMPARE(colore_icona("catalogo"), c.theme().color("nav_text").toUpper());

    QSignalSpy spia(&c, &AppContext::tema_cambiato);
    c.set_tema("dark");
    QCOMPARE(spia.count(), 1);
    // "Scuro" is the name to display, "dark" the key that is saved and loaded.
    QCOMPARE(c.theme().name(), QString("Scuro"));
    QCOMPARE(c.settings().value("tema").toString(), QString("dark"));
    // The window itself carries the new sheet.
    QCOMPARE(w.styleSheet(), c.theme().qss());
    QCOMPARE(colore_icona("collezione"), c.theme().color("nav_active_text").toUpper());
    QCOMPARE(colore_icona("catalogo"), c.theme().color("nav_text").toUpper());
    // Icons follow the checked button in the new colours, and again when it comes back.
    w.mostra("catalogo");
    QCOMPARE(colore_icona("catalogo"), c.theme().color("nav_active_text").toUpper());
    QCOMPARE(colore_icona("collezione"), c.theme().color("nav_text").toUpper());
    w.mostra("collezione");
    QCOMPARE(colore_icona("collezione"), c.theme().color("nav_active_text").toUpper());
    QCOMPARE(colore_icona("catalogo"), c.theme().color("nav_text").toUpper());
    QCOMPARE(w.nav->palette().color(QPalette::Window).name().toUpper(), c.theme().color("nav_bg").toUpper());
    QCOMPARE(qApp->styleSheet(), foglio_app);
    QCOMPARE(QApplication::font(), font_app);

    // A theme that does not load changes nothing.
    QVERIFY_THROWS_EXCEPTION(core::Errore, c.set_tema("inesistente"));
    QCOMPARE(spia.count(), 1);
    QCOMPARE(c.settings().value("tema").toString(), QString("dark"));
    // The application outlives this test, and the sheet would style the widgets of the tests that
    // follow.
    qApp->setStyleSheet(QString());
  }

  void tema_salvato_illeggibile_ripiega_su_light() {
    // Written directly to the settings, because set_tema() would refuse this key.
    nuovo_contesto().settings().setValue("tema", "inesistente");
    // The first context has to go before the same profile is opened again. nuovo_contesto() cannot
    // be used for that, as it would move on to a new profile.
    ctx.reset();
    AppContext c;  // same profile
    QCOMPARE(c.theme().name(), QString("Chiaro"));
  }

  void contesto_vuoto() {
    AppContext& c = nuovo_contesto();
    QVERIFY(c.data_dir().endsWith(desktop::ORG + "/" + desktop::APP_NAME));
    QVERIFY(QDir(c.data_dir()).exists());
    QCOMPARE(c.db_path(), QDir(c.data_dir()).filePath("brivalto.db"));
    QVERIFY(QFile::exists(c.db_path()));
    QCOMPARE(core::db::versione_schema(c.db()), core::db::schema_programma());
    QVERIFY(c.immagini());
    QCOMPARE(c.immagini()->cartella(), QDir(c.data_dir()).filePath("img"));
    // The file name for an address lies inside the image folder, whatever the address contains
    // here in slashes and host.
    QVERIFY(c.immagini()->file_di("https://x.test/a.png").startsWith(c.immagini()->cartella() + "/"));
    QCOMPARE(c.fonte_prezzi(), QString("cardmarket"));
    const auto ind = c.indirizzo();
    QCOMPARE(ind.size(), 6);
    // The key is compared as a string_view, by its characters; two const char* would be compared
    // by address. Only the country has a default, IT.
    for (const char* k : desktop::CAMPI_INDIRIZZO)
      QCOMPARE(ind.value(k), QString(std::string_view(k) == "country_code" ? "IT" : ""));

    // The capitals are made on reading: "de" in the settings comes out as "DE".
    c.settings().setValue("indirizzo/country_code", "de");
    QCOMPARE(c.indirizzo().value("country_code"), QString("DE"));
    // Values are trimmed, and the fields left out are saved as empty instead of keeping the old
    // ones. So zip exists but is empty, and the "de" set above is gone and the country reads IT
    // again.
    c.set_indirizzo({{"name", "  Ada Rossi "}, {"street", "Via Roma 1"}, {"city", " Milano"}});
    QCOMPARE(c.settings().value("indirizzo/name").toString(), QString("Ada Rossi"));
    QCOMPARE(c.settings().value("indirizzo/city").toString(), QString("Milano"));
    QVERIFY(c.settings().contains("indirizzo/zip"));
    QCOMPARE(c.settings().value("indirizzo/zip").toString(), QString());
    QCOMPARE(c.indirizzo().value("country_code"), QString("IT"));

    QSignalSpy spia(&c, &AppContext::collezione_cambiata);
    c.set_fonte_prezzi("cardtrader");
    // Setting the same source again still emits the signal: two calls, two signals.
    c.set_fonte_prezzi("cardtrader");
    QCOMPARE(spia.count(), 2);
    QCOMPARE(c.fonte_prezzi(), QString("cardtrader"));
  }

  void profilo_di_prova_separato() {
    AppContext& normale = nuovo_contesto();
    // Any value other than the default will do: the trial profile must then read cardmarket, which
    // it would not if it shared these settings.
    normale.settings().setValue("fonte_prezzi", "cardtrader");
    normale.settings().sync();
    // Copied now because the context that owns them is destroyed two lines below.
    const QString cartella = normale.data_dir(), impostazioni = normale.settings().fileName();
    const QString nome = desktop::APP_NAME;
    ctx.reset();

    char prog[] = "brivalto", opz[] = "--prova-nuovo-utente", altro[] = "-x";
    char* argv[] = {prog, altro, opz};
    // The option is the third argument: with a count of 3 it is found, with 2 the search stops
    // before it.
    QVERIFY(desktop::ha_opzione(3, argv, "--prova-nuovo-utente"));
    QVERIFY(!desktop::ha_opzione(2, argv, "--prova-nuovo-utente"));
    desktop::usa_profilo_prova();
    // The second call must not add the suffix again, or the name would end with "(prova) (prova)".
    desktop::usa_profilo_prova();  // once only
    QCOMPARE(desktop::APP_NAME, nome + " (prova)");
    // Keeps Qt's application name equal to APP_NAME, as nuovo_contesto() does, before the trial
    // context is made.
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    AppContext prova;
    QVERIFY(prova.data_dir() != cartella);
    QVERIFY(prova.data_dir().endsWith(nome + " (prova)"));
    QVERIFY(prova.settings().fileName() != impostazioni);
    QCOMPARE(prova.fonte_prezzi(), QString("cardmarket"));
    QVERIFY(prova.db_path().startsWith(prova.data_dir()));
    // The credentials need a name of their own too, since they are kept apart from the settings
    // and the data folder.
    QVERIFY(desktop::servizio_credenziali().endsWith(" (prova)"));
  }

  void set_db_path_nuovo_e_guasto() {
    AppContext& c = nuovo_contesto();
    QSignalSpy spia(&c, &AppContext::collezione_cambiata);
    const QString vecchio = c.db_path();
    // A mark in the first store, to recognise it later: a path alone would not show whether the
    // store behind it had been replaced.
    c.db().exec("INSERT INTO meta (chiave, valore) VALUES ('segno', 'vecchio')");

    // Not a database, and a folder: both fail, and the old store stays in use and in the settings.
    const QString guasto = QString::fromStdString(casa.file("guasto.db"));
    prova::scrivi_file(guasto.toStdString(), std::string(4096, 'x'));
    for (const QString& p : {guasto, QString::fromStdString(casa.percorso().string())}) {
      // Any standard exception is accepted, because the two paths may fail at different points and
      // with different types.
      QVERIFY_THROWS_EXCEPTION(std::exception, c.set_db_path(p));
      QCOMPARE(c.db_path(), vecchio);
      // The setting stays empty, so the next start opens the default store and not the broken
      // path.
      QCOMPARE(c.settings().value("db_path").toString(), QString());
      QCOMPARE(core::db::get_meta(c.db(), "segno").value_or(""), std::string("vecchio"));
    }
    QCOMPARE(spia.count(), 0);

    const QString nuovo = QString::fromStdString(casa.file("altro/nuovo.db"));
    c.set_db_path(nuovo);
    QCOMPARE(spia.count(), 1);
    QCOMPARE(c.db_path(), nuovo);
    QCOMPARE(core::db::versione_schema(c.db()), core::db::schema_programma());
    // The new store starts with the schema and without the mark: switching opens another store and
    // does not copy the old one.
    QVERIFY(!core::db::get_meta(c.db(), "segno"));
  }

  void icona_della_finestra() {
    prova::CartellaTemp d;
    // A missing file and a file that is not a picture both give a null icon, with no exception.
    QVERIFY(desktop::icona_finestra(QString::fromStdString(d.percorso().string())).isNull());
    prova::scrivi_file(d.percorso() / "icon.png", "non è un'immagine");
    QVERIFY(desktop::icona_finestra(QString::fromStdString(d.percorso().string())).isNull());
    const QString assets = desktop::cartella_dati("assets");
    QVERIFY(!desktop::icona_finestra(assets).isNull());
    QVERIFY(QFile::exists(QDir(assets).filePath("logo.png")));
  }

  // The program's style is Fusion, with the kit's own clear button in line edits: no look-up in
  // the icon theme (which walks its folders) while the start page builds its search box.
  void stile_senza_tema_di_icone() {
    prova::CartellaTemp d;
    const auto tema = d.percorso() / "icone" / "prova";
    std::filesystem::create_directories(tema / "16x16" / "actions");
    // The smallest theme Qt accepts: an index naming one folder, and in it one picture,
    // edit-clear. It is plain red, so its use is easy to detect.
    prova::scrivi_file(tema / "index.theme",
                       "[Icon Theme]\nName=prova\nDirectories=16x16/actions\n\n"
                       "[16x16/actions]\nSize=16\nType=Fixed\n");
    QImage rosso(16, 16, QImage::Format_ARGB32);
    rosso.fill(Qt::red);
    QVERIFY(rosso.save(QString::fromStdString((tema / "16x16" / "actions" / "edit-clear.png").string())));
    // The search paths and the theme name are global to the application; both are put back at the
    // end.
    const QStringList percorsi = QIcon::themeSearchPaths();
    const QString nome = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString((d.percorso() / "icone").string())});
    QIcon::setThemeName("prova");
    const auto centro = [](const QIcon& i) { return i.pixmap(16, 16).toImage().pixelColor(8, 8); };
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    // Plain Fusion finds the theme's picture.
    QCOMPARE(centro(fusion->standardIcon(QStyle::SP_LineEditClearButton)), QColor(Qt::red));
    std::unique_ptr<QStyle> stile(desktop::stile_applicazione());
    auto* sopra = qobject_cast<QProxyStyle*>(stile.get());
    QVERIFY(sopra && sopra->baseStyle()->name() == fusion->name());
    // Declared after stile, so it is destroyed first: setStyle() does not take ownership, and the
    // field must not outlive its style.
    desktop::ui::SearchBox campo;
    campo.setClearButtonEnabled(false);  // made again under the program's style
    campo.setStyle(stile.get());
    campo.setClearButtonEnabled(true);
    campo.setText("abra");
    // The name that Qt gives internally to the clear action of a line edit; there is no public
    // access to it.
    QAction* pulisci = campo.findChild<QAction*>("_q_qlineeditclearaction");
    QVERIFY(pulisci);
    // Both pictures are brought to one format first, because QImage treats images of different
    // formats as different.
    const auto immagine = [](const QIcon& i) {
      return i.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    QCOMPARE(immagine(pulisci->icon()), immagine(desktop::ui::icone::icon("x", desktop::ui::COLORE_CERCA, 16, 2.2)));
    QVERIFY(centro(pulisci->icon()) != QColor(Qt::red));
    QIcon::setThemeName(nome);
    QIcon::setThemeSearchPaths(percorsi);
  }

  void guardia_mostra_l_errore() {
    using desktop::ui::Gravita;
    // True means the action ran to its end; after an exception the guard returns false, and the
    // title given here heads the message.
    QVERIFY(desktop::ui::guardia(nullptr, "Salva", [] {}));
    QVERIFY(avvisi.isEmpty());
    QVERIFY(!desktop::ui::guardia(nullptr, "Salva", [] { throw core::Errore("disco pieno"); }));
    // An int carries no text, so the message falls back to "errore imprevisto". A guard that
    // caught only std::exception would let this one through.
    QVERIFY(!desktop::ui::guardia(nullptr, "Apri", [] { throw 42; }));
    QCOMPARE(avvisi.size(), 2);
    QCOMPARE(avvisi[0].gravita, Gravita::avviso);
    QCOMPARE(avvisi[0].titolo, QString("Salva"));
    QCOMPARE(avvisi[0].testo, QString("disco pieno"));
    QCOMPARE(avvisi[1].testo, QString("errore imprevisto"));

    // Through a signal connection the exception stops at the guard.
    QPushButton b;
    // The wrapped function takes the bool that clicked sends. Qt does not support exceptions that
    // cross its signal delivery, so they have to end inside the wrapper.
    QObject::connect(&b, &QPushButton::clicked, &b,
                     desktop::ui::protetto(&b, "Esporta", [](bool) { throw std::runtime_error("no"); }));
    b.click();
    QCOMPARE(avvisi.size(), 3);
    QCOMPARE(avvisi[2].titolo, QString("Esporta"));

    // Here the result of the function becomes the exit code: 7 passes through unchanged, an
    // exception gives 1 and a message of critical gravity.
    QCOMPARE(desktop::ui::guardia_avvio("Brivalto", [] { return 7; }), 7);
    QCOMPARE(desktop::ui::guardia_avvio("Brivalto", []() -> int { throw core::Errore("store rotto"); }), 1);
    QCOMPARE(avvisi.size(), 4);
    QCOMPARE(avvisi[3].gravita, Gravita::critico);
    QCOMPARE(avvisi[3].testo, QString("store rotto"));
  }

  void pagina_che_fallisce_nel_refresh_differito() {
    struct Fragile : screens::Screen {
      using Screen::Screen;
      int n = 0;
      void refresh() override {
        // The first refresh goes with the build and passes; the second is the deferred one, called
        // from the event loop with no caller in the test to catch it.
        if (++n == 2) throw core::Errore("rete assente");
      }
    };
    screens::Registro r;
    screens::registra(
        r, {"f", "F", "card", [](AppContext& c) -> screens::Screen* { return new Fragile(c); }, 1, true, "f"});
    MainWindow w(nuovo_contesto(), r);
    // Waits because the failure happens in a later turn of the event loop. Exactly one message is
    // expected.
    QTRY_COMPARE(avvisi.size(), 1);
    QCOMPARE(avvisi[0].testo, QString("rete assente"));
  }

  void chiusura_attende_i_lavori() {
    // Atomic because the worker writes it while the main thread may read it, and declared outside
    // the block because it must outlive the thread.
    std::atomic<bool> finito{false};
    {
      MainWindow w(nuovo_contesto(), {});
      QThread* t = QThread::create([&] {
        // Long enough for the thread to be still running when the block ends; a job already
        // finished would not show whether the window waits.
        QThread::msleep(300);
        finito = true;
      });
      // As a child of the window the thread is deleted with it, so the window has to wait for its
      // end before its children go.
      t->setParent(&w);
      t->start();
    }  // a running QThread destroyed here would abort the process
    QVERIFY(finito);
  }

  void disinstalla_senza_finestra() {
    const QString exe = QStringLiteral(BRIVALTO_EXE);
    QProcess p;
    // A scratch home with one file: the run off Windows must leave it exactly so.
    prova::CartellaTemp casa;
    // The folder used here is the local one, which hides the fixture's casa inside this test.
    prova::scrivi_file(casa.file("segno"), "x");
    auto env = QProcessEnvironment::systemEnvironment();
    // The folders config and dati are named but not created: if the program touched its settings
    // or data, they would appear in the listing at the end.
    env.insert("HOME", QString::fromStdString(casa.percorso().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(casa.file("config")));
    env.insert("XDG_DATA_HOME", QString::fromStdString(casa.file("dati")));
    p.setProcessEnvironment(env);
    // The option must be found even when another argument comes before it.
    p.start(exe, {"--x", "--disinstalla"});
    QVERIFY(p.waitForFinished(20000));
    // Off Windows the run ends with code 2 and its message on the error stream alone, with nothing
    // on standard output.
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    QCOMPARE(err, desktop::disinstallazione::MSG_ALTROVE);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    std::vector<std::string> voci;
    // The listing has to hold segno and nothing else, so both a deleted file and a newly created
    // one make the test fail.
    for (const auto& e : std::filesystem::directory_iterator(casa.percorso())) voci.push_back(e.path().filename());
    QCOMPARE(voci, std::vector<std::string>{"segno"});
  }

  // nuovo_contesto() drops the context before it; the last one has no successor and is dropped
  // here, before QtTest ends the run.
  void cleanupTestCase() { ctx.reset(); }
};

// The .moc file is included at the end because the Q_OBJECT classes are defined in this source and
// not in a header.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
