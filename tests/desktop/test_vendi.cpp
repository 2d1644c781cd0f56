// The selling page on the fixture store with copies on sale, against the local fake CardTrader:
// the table's every cell, its figures and status, own prices typed in the cells (also through the
// cell's editor), the columns sized to the widest text, publishing a selection and
// then everything, withdrawing, booking sold orders once, a failure after a first sale, and the
// sale CSV read back by python3's csv module. The store is checked with the sqlite3 command
// and the user-row invariants after every step.
#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <clocale>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/bilancio.h"
#include "desktop/app_context.h"
#include "desktop/lettura.h"
#include "desktop/screens/vendi.h"
#include "desktop/screens/vendi_modello.h"
#include "desktop/screens/vendi_testi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

using desktop::AppContext;
using desktop::screens::VendiScreen;
using desktop::ui::PrompterScritto;
using json = nlohmann::ordered_json;

namespace {

const QString BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";
const QString KORAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003";
const QString MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";
const QString GIAPPONESE = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0007";
const QString RICERCA = "d1000000-0000-4000-8000-000000000001";
const QString PIKACHU = "d1000000-0000-4000-8000-000000000002";

// A folder the process cannot write into, also as root (immutable); undone at destruction.
class SolaLettura {
 public:
  explicit SolaLettura(std::string p) : p_(std::move(p)) {
    prova::esegui("chmod 0555 " + prova::virgolette(p_));
    prova::esegui("chattr +i " + prova::virgolette(p_) + " 2>/dev/null");
  }
  ~SolaLettura() {
    prova::esegui("chattr -i " + prova::virgolette(p_) + " 2>/dev/null");
    prova::esegui("chmod 0755 " + prova::virgolette(p_));
  }
  bool efficace() const {
    return prova::esegui("touch " + prova::virgolette(p_ + "/prova") + " 2>/dev/null").codice != 0;
  }

 private:
  std::string p_;
};

}  // namespace

class TestVendi : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  int profili = 0;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<VendiScreen> pagina;
  std::unique_ptr<prova::FakeCardTrader> fake;
  QStringList guasti;
  std::string path;

  // A fresh profile on a store with the selling scenario; the token through the old plain
  // setting (no credential store in the tests).
  void apri(bool token) {
    pagina.reset();
    ctx.reset();
    desktop::APP_NAME = QStringLiteral("Brivalto-vendi-%1").arg(++profili);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    path = casa.file("vendi-" + std::to_string(profili) + ".db");
    {
      auto db = prova::store_fixture(path);
      prova::carica_sql(db, "vendita.sql");
    }
    ctx = std::make_unique<AppContext>();
    ctx->set_db_path(QString::fromStdString(path));
    if (token) ctx->settings().setValue("cardtrader_token", QString::fromStdString(fake->token()));
    pagina = std::make_unique<VendiScreen>(*ctx);
    pagina->opzioni_client.base = fake->base();
    pagina->opzioni_client.attesa_retry = [](double) {};
    pagina->resize(1400, 800);
    // Shown, as in the window: a hidden page redraws only when it is shown again.
    pagina->show();
    pagina->on_show();
    // The page's second refresh, posted to the event loop.
    QCoreApplication::processEvents();
    QTRY_VERIFY(!pagina->in_calcolo());
  }
  QString sql(const std::string& q) {
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), q);
    return QString::fromStdString(u.testo).trimmed();
  }
  void invarianti() { QCOMPARE(prova::controlla_invarianti(path), std::vector<std::string>{}); }
  QAbstractItemModel* m() { return pagina->tabella->model(); }
  int righe() { return m()->rowCount(); }
  QString testo(int r, int c) { return m()->index(r, c).data().toString(); }
  int riga_di(const QString& pid) {
    for (int r = 0; r < righe(); ++r)
      if (m()->index(r, 0).data(Qt::UserRole).toString() == pid) return r;
    return -1;
  }
  QString colonna(const QString& pid, int c) { return testo(riga_di(pid), c); }
  // What the cell's editor commits, as a double click, a typed text and Enter do.
  void scrivi(const QString& pid, int c, const QString& t) { m()->setData(m()->index(riga_di(pid), c), t); }
  void seleziona(const QStringList& pids) {
    pagina->tabella->clearSelection();
    auto* sm = pagina->tabella->selectionModel();
    for (const auto& pid : pids)
      sm->select(m()->index(riga_di(pid), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Every cell, the figures and the status line, as the page shows them.
  QStringList mostrato() {
    QStringList out;
    for (int r = 0; r < righe(); ++r) {
      QStringList riga{m()->index(r, 0).data(Qt::UserRole).toString()};
      for (int c = 0; c < m()->columnCount(); ++c) riga << testo(r, c);
      out << riga.join('|');
    }
    for (auto* f : {pagina->articoli, pagina->tuoi, pagina->mercato}) out << f->valore->text() + "|" + f->sotto->text();
    out << pagina->stato->text();
    return out;
  }
  // Clicks and waits for the job's report.
  void esegui_job(QPushButton* b) {
    QVERIFY(b->isEnabled());
    b->click();
    QVERIFY(pagina->job());
    QVERIFY(!pagina->pubblica->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!pagina->job(), 20000);
    QTRY_VERIFY(pagina->pubblica->isEnabled());
  }

 private slots:
  void initTestCase() {
    // No session bus: the credential store is unreachable and the context reads the plain setting.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
    QCoreApplication::setOrganizationName(desktop::ORG);
    desktop::ui::imposta_notifica(
        [this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) { guasti << t + ": " + x; });
    fake = std::make_unique<prova::FakeCardTrader>();
  }
  void init() {
    guasti.clear();
    fake->azzera_registro();
    fake->togli_guasti();
    fake->imposta_prodotti(json::array({{{"id", 900500}, {"blueprint_id", 12345}, {"quantity", 1}}}));
    fake->imposta_ordini("seller", json::array());
  }
  void cleanup() {
    pagina.reset();
    ctx.reset();
    QVERIFY2(guasti.isEmpty(), qPrintable(guasti.join('\n')));
  }

  void tabella_figure_e_stato() {
    apri(false);
    auto* t = pagina->tabella;
    QCOMPARE(m()->columnCount(), 8);
    QStringList intestazioni;
    for (int c = 0; c < m()->columnCount(); ++c) intestazioni << m()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(intestazioni,
             QStringList({"Oggetto", "Set", "Cond.", "Lingua", "Qtà", "Mercato", "Tuo prezzo", "CardTrader"}));
    // Every row and cell, by name then number.
    const QStringList attese = {
        BOX + "|Box di buste Scarlatto e Violetto|Scarlatto e Violetto||EN|1|€ 138,50||in vendita",
        KORAIDON + "|Koraidon-ex|Scarlatto e Violetto||EN|1|€ 150,00|160,00|non collegata",
        GIAPPONESE + "|Miraidon ex|Triplet Beat|MT|JP|1|€ 18,00|25,00|pronta",
        MIRAIDON + "|Miraidon-ex|Scarlatto e Violetto|NM|IT|2|€ 7,20||pronta",
        PIKACHU + "|Pikachu; \"promo\"|Scarlatto e Violetto|NM|IT|1|—|7,50|pronta",
        RICERCA + "|Professor\'s Research|Scarlatto e Violetto|GD|EN|3|—||pronta"};
    QCOMPARE(mostrato().mid(0, 6), attese);
    // From "Qtà" on aligned right; only "Tuo prezzo" editable; rows not reordered by a header click.
    for (int c = 0; c < 8; ++c) {
      const auto i = m()->index(0, c);
      QCOMPARE(i.data(Qt::TextAlignmentRole).toInt(), c >= 4 ? int(Qt::AlignRight | Qt::AlignVCenter) : 0);
      QCOMPARE(bool(i.flags() & Qt::ItemIsEditable), c == desktop::screens::vendi::COL_PREZZO);
      QVERIFY(i.flags() & Qt::ItemIsSelectable);
    }
    QVERIFY(!t->isSortingEnabled());
    QVERIFY(!t->verticalHeader()->isVisible());
    QVERIFY(t->alternatingRowColors());
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(t->editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked));
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    // Each other column as wide as its widest cell or its heading, measured over every row.
    for (int c = 1; c < 8; ++c)
      QCOMPARE(t->columnWidth(c), std::max(static_cast<QAbstractItemView*>(t)->sizeHintForColumn(c),
                                           t->horizontalHeader()->sectionSizeHint(c)));
    QCOMPARE(pagina->articoli->valore->text(), QString("9"));
    QCOMPARE(pagina->articoli->sotto->text(), QString("6 righe"));
    QCOMPARE(pagina->tuoi->valore->text(), QString("€ 192,50"));
    QCOMPARE(pagina->mercato->valore->text(), QString("€ 320,90"));
    QCOMPARE(pagina->stato->text(), desktop::screens::vendi::testo_stato(false, 0));
    // Only the export works without a token.
    for (auto* b : {pagina->ordini, pagina->ritira, pagina->pubblica}) QVERIFY(!b->isEnabled());
    QVERIFY(pagina->esporta->isEnabled());
    PrompterScritto p;
    for (auto* b : {pagina->ordini, pagina->ritira, pagina->pubblica}) QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!pagina->job());
    QCOMPARE(int(p.chiamate.size()), 0);
    QCOMPARE(int(fake->richieste().size()), 0);

    // With a token: the count of listed rows.
    ctx->settings().setValue("cardtrader_token", QString::fromStdString(fake->token()));
    pagina->refresh();
    QVERIFY(pagina->stato->text().startsWith("1 righe pubblicate su CardTrader."));
    QVERIFY(pagina->pubblica->isEnabled());

    // No copy on sale.
    prova::esegui("sqlite3 " + prova::virgolette(path) + " 'UPDATE possessi SET in_vendita = 0'");
    emit ctx->collezione_cambiata();
    QCOMPARE(righe(), 0);
    QCOMPARE(pagina->articoli->valore->text(), QString("0"));
    QCOMPARE(pagina->tuoi->valore->text(), QString("€ 0,00"));
    QCOMPARE(pagina->mercato->valore->text(), QString("€ 0,00"));
    pagina->esporta->click();
    QCOMPARE(p.testi("informa"), QStringList{"Export: Non hai articoli in vendita."});
    QCOMPARE(p.testi("salva"), QStringList{});
  }

  // The rows the columns are measured on hold the longest text of every sized column, wherever
  // it lies; the figures add every row.
  void campione_delle_colonne() {
    std::vector<core::vendita::RigaInVendita> righe(40);
    for (std::size_t i = 0; i < righe.size(); ++i) {
      auto& r = righe[i];
      r.possesso_id = "p" + std::to_string(i);
      r.nome = "Carta";
      r.espansione = "Set";
      r.condizione = "NM";
      r.lingua = "IT";
      r.quantita = 1;
      r.valore = 1.0;
      r.id_cardtrader = "1";
    }
    righe[31].espansione = "Un set dal nome molto lungo";
    righe[17].condizione = "PL*";
    righe[22].lingua = "zh-CN";
    righe[25].quantita = 12345;
    righe[38].valore = 123456.78;
    righe[3].prezzo_vendita = 9999.5;
    righe[36].id_cardtrader.reset();  // "non collegata"
    righe[9].ct_product_id = 5;
    const auto t = desktop::screens::vendi::tabella(righe);
    QCOMPARE(int(t.righe.size()), 40);
    QVERIFY(std::is_sorted(t.campione.begin(), t.campione.end()));
    QVERIFY(std::adjacent_find(t.campione.begin(), t.campione.end()) == t.campione.end());
    QVERIFY(t.campione.size() < 40);
    for (int atteso : {31, 17, 22, 25, 38, 3, 36})
      QVERIFY2(std::count(t.campione.begin(), t.campione.end(), atteso) == 1, qPrintable(QString::number(atteso)));
    for (std::size_t c = 1; c < 8; ++c) {
      qsizetype piu_lungo = 0, nel_campione = 0;
      for (const auto& r : t.righe) piu_lungo = std::max(piu_lungo, r.testi[c].size());
      for (int i : t.campione) nel_campione = std::max(nel_campione, t.righe[std::size_t(i)].testi[c].size());
      QCOMPARE(nel_campione, piu_lungo);
    }
    QCOMPARE(t.righe[38].testi[5], QString("€ 123.456,78"));
    QCOMPARE(t.righe[3].testi[6], QString("9999,50"));
    QCOMPARE(t.righe[9].testi[7], QString("in vendita"));
    QCOMPARE(t.pezzi, 39LL + 12345LL);
    QCOMPARE(t.tuoi, 9999.5);
    QCOMPARE(t.mercato, 38.0 + 12345.0 + 123456.78);
    QCOMPARE(t.pubblicate, 1);
    QVERIFY(desktop::screens::vendi::tabella({}).campione.empty());
  }

  // Two rows of the largest count a store holds: "Articoli in vendita" stays at it, never negative.
  void pezzi_al_massimo() {
    constexpr long long MASSIMO = std::numeric_limits<long long>::max();
    std::vector<core::vendita::RigaInVendita> righe(2);
    for (auto& r : righe) {
      r.possesso_id = "p";
      r.nome = "Carta";
      r.quantita = MASSIMO;
    }
    QCOMPARE(desktop::screens::vendi::tabella(righe).pezzi, MASSIMO);
  }

  void prezzo_nella_cella() {
    apri(false);
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    struct Caso {
      QString testo;
      QString atteso;  // prezzo_vendita after the edit, as sqlite3 prints it
      bool scrive;
    };
    const QList<Caso> casi = {{"12,5", "12.5", true}, {"€ 12.50", "12.5", true}, {"abc", "12.5", false},
                              {"nan", "12.5", false}, {"inf", "12.5", false},    {"1.234,50", "12.5", false},
                              {"  ", "", true},       {"7", "7.0", true},        {"€", "", true}};
    int scritture = 0;
    for (const auto& c : casi) {
      scrivi(MIRAIDON, desktop::screens::vendi::COL_PREZZO, c.testo);
      QCOMPARE(sql("SELECT COALESCE(prezzo_vendita, '') FROM possessi WHERE id = '" + MIRAIDON.toStdString() + "';"),
               c.atteso);
      // A write tells the other pages from the event loop; an ignored text tells nothing.
      if (c.scrive) ++scritture;
      QTRY_COMPARE(cambi.size(), scritture);
      QTRY_VERIFY(!pagina->in_calcolo());
    }
    QCOMPARE(cambi.size(), 5);  // the ignored texts write nothing
    QCOMPARE(colonna(MIRAIDON, 6), QString());
    // A text that is not a number stays in its cell until the next refresh.
    scrivi(KORAIDON, desktop::screens::vendi::COL_PREZZO, "abc");
    QCoreApplication::processEvents();
    QCOMPARE(colonna(KORAIDON, 6), QString("abc"));
    QCOMPARE(cambi.size(), 5);
    pagina->ridisegna();
    QCOMPARE(colonna(KORAIDON, 6), QString("160,00"));
    // Other columns are not price edits.
    scrivi(GIAPPONESE, 4, "5");
    QCoreApplication::processEvents();
    QCOMPARE(colonna(GIAPPONESE, 4), QString("1"));
    QCOMPARE(sql("SELECT quantita, prezzo_vendita FROM possessi WHERE id = '" + GIAPPONESE.toStdString() + "';"),
             QString("1|25.0"));
    invarianti();
  }

  // Through the cell's own editor: a double click on "Tuo prezzo" opens it on the price shown,
  // Enter stores the typed one; committing the price unchanged writes nothing; a double click
  // on another column opens no editor.
  void prezzo_dall_editor() {
    apri(false);
    auto* t = pagina->tabella;
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    const auto apri_editor = [&](const QString& pid, int c) -> QLineEdit* {
      const auto i = m()->index(riga_di(pid), c);
      t->scrollTo(i);
      // As a window system delivers a double click (QTest's own reaches no view of this Qt).
      const QPointF p = t->visualRect(i).center();
      const QPointF g = t->viewport()->mapToGlobal(p);
      for (auto tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                        QEvent::MouseButtonRelease}) {
        QMouseEvent ev(tipo, p, g, Qt::LeftButton, tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                       Qt::NoModifier);
        QApplication::sendEvent(t->viewport(), &ev);
      }
      QCoreApplication::processEvents();
      for (auto* e : t->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
      return nullptr;
    };
    const std::string prima =
        sql("SELECT updated_at FROM possessi WHERE id = '" + KORAIDON.toStdString() + "';").toStdString();
    auto* e = apri_editor(KORAIDON, desktop::screens::vendi::COL_PREZZO);
    QVERIFY(e);
    QCOMPARE(e->text(), QString("160,00"));
    const QPointer<QLineEdit> aperto(e);
    QTest::keyClick(e, Qt::Key_Return);
    // The view commits and closes the editor from the event loop; then any write has told.
    QTRY_VERIFY(!aperto || !aperto->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(cambi.size(), 0);
    QCOMPARE(sql("SELECT updated_at FROM possessi WHERE id = '" + KORAIDON.toStdString() + "';").toStdString(), prima);

    e = apri_editor(KORAIDON, desktop::screens::vendi::COL_PREZZO);
    QVERIFY(e);
    e->selectAll();
    QTest::keyClicks(e, "99,9");
    QTest::keyClick(e, Qt::Key_Return);
    QTRY_COMPARE(cambi.size(), 1);
    QTRY_VERIFY(!pagina->in_calcolo());
    QCOMPARE(sql("SELECT prezzo_vendita FROM possessi WHERE id = '" + KORAIDON.toStdString() + "';"), QString("99.9"));
    QCOMPARE(colonna(KORAIDON, 6), QString("99,90"));
    QCOMPARE(pagina->tuoi->valore->text(), QString("€ 132,40"));

    QVERIFY(!apri_editor(GIAPPONESE, 4));
    QVERIFY(!apri_editor(GIAPPONESE, 0));
    invarianti();
  }

  void strada_cardtrader() {
    apri(true);
    PrompterScritto p;
    // A selection: only its rows with a blueprint and a price (Koraidon has no blueprint).
    seleziona({PIKACHU, MIRAIDON, KORAIDON});
    p.risposte = {true};
    esegui_job(pagina->pubblica);
    QCOMPARE(
        p.testi("domanda"),
        QStringList{"Pubblica su CardTrader: Stai per pubblicare sul tuo account CardTrader 2 righe (2 nuove, 0 da "
                    "aggiornare) per un totale di € 21,90.\n\nLe inserzioni saranno visibili e acquistabili subito. "
                    "Continuare?"});
    QCOMPARE(p.testi("informa"), QStringList{"CardTrader: Create 2, aggiornate 0."});
    std::map<std::string, json> corpi;
    for (const auto& r : fake->richieste("POST", "/products")) {
      const json b = json::parse(r.corpo);
      corpi[b.value("user_data_field", "")] = b;
    }
    QCOMPARE(int(corpi.size()), 2);
    const json pika = corpi.at("brivalto:" + PIKACHU.toStdString());
    QCOMPARE(pika["blueprint_id"].get<long long>(), 259001LL);
    QCOMPARE(pika["price"].get<double>(), 7.5);
    QCOMPARE(pika["quantity"].get<long long>(), 1LL);
    QCOMPARE(QString::fromStdString(pika["properties"].dump()),
             QString(R"({"condition":"Near Mint","pokemon_language":"it","pokemon_reverse":true})"));
    const json mira = corpi.at("brivalto:" + MIRAIDON.toStdString());
    QCOMPARE(mira["blueprint_id"].get<long long>(), 258112LL);
    QCOMPARE(mira["price"].get<double>(), 7.2);
    QCOMPARE(mira["quantity"].get<long long>(), 2LL);
    QCOMPARE(colonna(PIKACHU, 7), QString("in vendita"));
    QCOMPARE(sql("SELECT COUNT(*) FROM possessi WHERE ct_product_id IS NOT NULL;"), QString("3"));
    invarianti();

    // Everything: the listed rows are updated, the Japanese card is new, the priceless one is left out.
    pagina->tabella->clearSelection();
    fake->azzera_registro();
    p.chiamate.clear();
    p.risposte = {true};
    esegui_job(pagina->pubblica);
    QCOMPARE(p.testi("domanda").size(), 1);
    QVERIFY2(p.testi("domanda")[0].contains("4 righe (1 nuove, 3 da aggiornare) per un totale di € 185,40."),
             qPrintable(p.testi("domanda")[0]));
    QCOMPARE(p.testi("informa"), QStringList{"CardTrader: Create 1, aggiornate 3."});
    QCOMPARE(int(fake->richieste("POST", "/products").size()), 1);
    QCOMPARE(json::parse(fake->richieste("POST", "/products")[0].corpo)["blueprint_id"].get<long long>(), 270001LL);
    QCOMPARE(json::parse(fake->richieste("PUT", "/products/900500")[0].corpo).dump(),
             std::string(R"({"price":138.5,"quantity":1})"));
    QCOMPARE(colonna(RICERCA, 7), QString("pronta"));
    invarianti();

    // Withdrawing: without a selection, a hint; a listed copy and one never listed.
    p.chiamate.clear();
    pagina->tabella->clearSelection();
    pagina->ritira->click();
    QCOMPARE(p.testi("informa"), QStringList{"CardTrader: Seleziona le righe da ritirare."});
    p.chiamate.clear();
    fake->azzera_registro();
    seleziona({PIKACHU, KORAIDON});
    p.risposte = {true};
    esegui_job(pagina->ritira);
    QCOMPARE(p.testi("domanda"),
             QStringList{"Ritira: Togliere 2 inserzioni da CardTrader? Le carte restano in collezione."});
    QCOMPARE(p.testi("informa"), QStringList{"CardTrader: Ritirate 1."});
    QCOMPARE(int(fake->richieste().size()), 1);
    QCOMPARE(QString::fromStdString(fake->richieste()[0].metodo), QString("DELETE"));
    QCOMPARE(colonna(PIKACHU, 7), QString("pronta"));
    invarianti();

    // A paid order of the box is booked once.
    fake->aggiungi_ordine(
        "seller",
        {{"id", 5001},
         {"code", "ORD5001"},
         {"state", "paid"},
         {"buyer", {{"username", "mario"}}},
         {"seller_total", {{"cents", 15000}, {"currency", "EUR"}}},
         {"paid_at", "2025-01-12T10:00:00Z"},
         {"order_items",
          json::array(
              {{{"product_id", 900500}, {"quantity", 1}, {"price", {{"cents", 15000}, {"currency", "EUR"}}}}})}});
    p.chiamate.clear();
    QSignalSpy cambi(ctx.get(), &AppContext::collezione_cambiata);
    esegui_job(pagina->ordini);
    QCOMPARE(p.testi("informa"), QStringList{"CardTrader: 1 nuove vendite registrate nel bilancio."});
    QVERIFY(cambi.size() >= 1);
    QCOMPARE(sql("SELECT stato, quantita FROM possessi WHERE id = '" + BOX.toStdString() + "';"), QString("venduto|0"));
    QCOMPARE(sql("SELECT COUNT(*), SUM(importo) FROM movimenti WHERE tipo = 'vendita' AND deleted_at IS NULL;"),
             QString("1|150.0"));
    QCOMPARE(riga_di(BOX), -1);
    p.chiamate.clear();
    esegui_job(pagina->ordini);
    QCOMPARE(p.testi("informa"), QStringList{"CardTrader: Nessuna vendita nuova."});
    invarianti();

    // Two more paid orders; the store refuses the second one after the first was booked.
    const auto ordine = [](long long id, long long listing, long long cents) {
      return json{
          {"id", id},
          {"code", "ORD" + std::to_string(id)},
          {"state", "paid"},
          {"buyer", {{"username", "anna"}}},
          {"seller_total", {{"cents", cents}}},
          {"paid_at", "2025-01-13T10:00:00Z"},
          {"order_items", json::array({{{"product_id", listing}, {"quantity", 1}, {"price", {{"cents", cents}}}}})}};
    };
    const long long l_giapp = std::stoll(
        sql("SELECT ct_product_id FROM possessi WHERE id = '" + GIAPPONESE.toStdString() + "';").toStdString());
    const long long l_mira = std::stoll(
        sql("SELECT ct_product_id FROM possessi WHERE id = '" + MIRAIDON.toStdString() + "';").toStdString());
    fake->aggiungi_ordine("seller", ordine(5002, l_giapp, 2500));
    fake->aggiungi_ordine("seller", ordine(5003, l_mira, 700));
    prova::esegui("sqlite3 " + prova::virgolette(path) +
                  " \"CREATE TRIGGER disco_pieno BEFORE INSERT ON ct_ordini WHEN NEW.id = 5003 "
                  "BEGIN SELECT RAISE(ABORT, 'disco pieno'); END;\"");
    p.chiamate.clear();
    cambi.clear();
    esegui_job(pagina->ordini);
    QCOMPARE(p.testi("avvisa").size(), 1);
    QVERIFY2(p.testi("avvisa")[0].startsWith("CardTrader: ") && p.testi("avvisa")[0].contains("disco pieno"),
             qPrintable(p.testi("avvisa")[0]));
    QCOMPARE(p.testi("informa"), QStringList{});
    QVERIFY(cambi.size() >= 1);  // the accounts page and the sync see the sale booked before the failure
    QCOMPARE(riga_di(GIAPPONESE), -1);
    const auto r = core::bilancio::riepilogo(ctx->db());
    QCOMPARE(r.incassato, 175.0);
    QCOMPARE(sql("SELECT registrato FROM ct_ordini ORDER BY id;"), QString("1\n1"));
    // The token reaches no text shown.
    for (const auto& c : p.chiamate) QVERIFY(!c.testo.contains(QString::fromStdString(fake->token())));
    invarianti();
  }

  // Shown again with nothing changed, the table is the one drawn; a change while the page is
  // hidden waits for the next show, which then shows it.
  void ritorno_e_cambio_da_nascosta() {
    apri(false);
    const int n = righe();
    QVERIFY(n > 0);
    QSignalSpy rifatte(m(), &QAbstractItemModel::modelReset);
    pagina->hide();
    pagina->show();
    pagina->on_show();
    QCOMPARE(rifatte.size(), 0);
    pagina->hide();
    prova::esegui("sqlite3 " + prova::virgolette(path) + " 'UPDATE possessi SET in_vendita = 0'");
    emit ctx->collezione_cambiata();
    QCOMPARE(righe(), n);
    QCOMPARE(rifatte.size(), 0);
    pagina->show();
    pagina->on_show();
    QCOMPARE(righe(), 0);
    QCOMPARE(pagina->articoli->valore->text(), QString("0"));
  }

  // Many copies on sale: the rows are read on a worker and the table filled whole when it
  // answers, as a read at once fills it; a change during a read shows only the newest rows; a
  // change while hidden waits for the next show.
  void righe_su_un_lavoro() {
    apri(true);
    const QStringList atteso = mostrato();
    QCOMPARE(righe(), 6);
    desktop::Mole::di(*ctx).soglia_lavoro = 0;
    emit ctx->collezione_cambiata();
    QVERIFY(pagina->in_calcolo());
    QCOMPARE(mostrato(), atteso);  // the old table stands, whole, until the answer
    QTRY_VERIFY(!pagina->in_calcolo());
    QCOMPARE(mostrato(), atteso);

    // Three changes while one read runs: the read, then only the newest of the others.
    const auto consegne = pagina->lettura().consegne();
    const auto letture = pagina->lettura().avvii();
    sql("UPDATE possessi SET in_vendita = 0 WHERE id = '" + BOX.toStdString() + "';");
    emit ctx->collezione_cambiata();
    QVERIFY(pagina->in_calcolo());
    emit ctx->collezione_cambiata();
    sql("UPDATE possessi SET in_vendita = 0 WHERE id = '" + KORAIDON.toStdString() + "';");
    emit ctx->collezione_cambiata();
    QTRY_VERIFY(!pagina->in_calcolo());
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(pagina->lettura().avvii(), letture + 2);
    QCOMPARE(pagina->lettura().consegne(), consegne + 1);
    QStringList restanti;
    for (const auto& r : atteso.mid(0, 6))
      if (!r.startsWith(BOX) && !r.startsWith(KORAIDON)) restanti << r;
    QCOMPARE(mostrato().mid(0, 4), restanti);
    QCOMPARE(righe(), 4);
    // A price typed into the rows a worker read is stored as well.
    const auto avviati = pagina->lettura().avvii();
    scrivi(MIRAIDON, desktop::screens::vendi::COL_PREZZO, "8,25");
    QCOMPARE(sql("SELECT prezzo_vendita FROM possessi WHERE id = '" + MIRAIDON.toStdString() + "';"), QString("8.25"));
    // The write asks for a redraw from the event loop, which reads on the worker.
    QTRY_COMPARE(pagina->lettura().avvii(), avviati + 1);
    QTRY_VERIFY(!pagina->in_calcolo());
    QTRY_COMPARE(colonna(MIRAIDON, 6), QString("8,25"));
    QCOMPARE(pagina->stato->text(), desktop::screens::vendi::testo_stato(true, 0));

    pagina->hide();
    const auto avvii = pagina->lettura().avvii();
    sql("UPDATE possessi SET in_vendita = 0;");
    emit ctx->collezione_cambiata();
    QCoreApplication::processEvents();
    QCOMPARE(pagina->lettura().avvii(), avvii);
    QCOMPARE(righe(), 4);
    pagina->show();
    pagina->on_show();
    QTRY_VERIFY(!pagina->in_calcolo());
    QCOMPARE(righe(), 0);
    QCOMPARE(pagina->articoli->valore->text(), QString("0"));
  }

  // The page goes while its rows are being read (the window closing at quit): the read is
  // abandoned and its connection closed.
  void chiusura_durante_il_calcolo() {
    apri(false);
    desktop::Mole::di(*ctx).soglia_lavoro = 0;
    emit ctx->collezione_cambiata();
    QVERIFY(pagina->in_calcolo());
    pagina.reset();
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCOMPARE(desktop::LetturaBase::connessioni_aperte(), 0);
  }

  void csv_di_vendita() {
    apri(false);
    ctx->set_fonte_prezzi("cardtrader");  // the file is valued at Cardmarket all the same
    const std::string file = casa.file("vendita.csv");
    // Under the Italian locale the prices keep their decimal point.
    const char* prima = std::setlocale(LC_ALL, nullptr);
    const std::string locale_prima = prima ? prima : "C";
    const bool italiano = std::setlocale(LC_ALL, "it_IT.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    PrompterScritto p({QString::fromStdString(file)});
    pagina->esporta->click();
    std::setlocale(LC_ALL, locale_prima.c_str());
    QLocale::setDefault(QLocale::c());
    QVERIFY(italiano);
    QCOMPARE(p.testi("salva"), QStringList{"Salva CSV: " + QDir::home().filePath("brivalto_vendita.csv")});
    QCOMPARE(p.testi("informa"), QStringList{"Export: Salvato: " + QString::fromStdString(file)});
    const std::string byte = prova::leggi_file(file);
    QVERIFY(byte.rfind("idProduct_cardmarket;", 0) == 0);  // no byte-order mark
    // Every record ends in CR LF; the only other CR LF is inside the quoted note.
    const auto py = prova::python(
        "import csv, json, sys\n"
        "with open(sys.stdin.readline().strip(), newline='', encoding='utf-8') as f:\n"
        "    righe = list(csv.reader(f, delimiter=';'))\n"
        "print(json.dumps(righe, ensure_ascii=False))\n",
        file + "\n");
    QCOMPARE(py.codice, 0);
    const json righe = json::parse(py.testo);
    QCOMPARE(int(righe.size()), 7);
    QCOMPARE(
        righe[0].dump(),
        std::string(
            R"(["idProduct_cardmarket","blueprint_cardtrader","nome","set","numero","condizione","lingua","variante","quantita","prezzo","note"])"));
    const std::vector<std::string> attese = {
        R"(["","12345","Box di buste Scarlatto e Violetto","Scarlatto e Violetto","","","EN","normal","1","138.50",""])",
        R"(["703010","","Koraidon-ex","Scarlatto e Violetto","254","","EN","holo","1","160.00","Slab perfetto"])",
        R"(["","270001","Miraidon ex","Triplet Beat","085/073","MT","JP","holo","1","25.00",""])",
        R"(["702193","258112","Miraidon-ex","Scarlatto e Violetto","081","NM","IT","holo","2","7.20",""])",
        "[\"\",\"259001\",\"Pikachu; \\\"promo\\\"\",\"Scarlatto e Violetto\",\"199\",\"NM\",\"IT\",\"reverse\",\"1\","
        "\"7.50\",\"Angolo \\\"piegato\\\"; vedi foto\\r\\nretro è ok\"]",
        // (no raw string here: moc reads an apostrophe inside one as a character literal)
        "[\"\",\"258999\",\"Professor\'s Research\",\"Scarlatto e Violetto\",\"196\",\"GD\",\"EN\",\"normal\","
        "\"3\",\"\",\"\"]"};
    for (size_t i = 0; i < attese.size(); ++i) QCOMPARE(righe[i + 1].dump(), attese[i]);
    std::string senza_nota = byte;
    const auto nota = senza_nota.find("foto\r\nretro");
    QVERIFY(nota != std::string::npos);
    senza_nota.erase(nota, 11);
    QCOMPARE(int(std::count(senza_nota.begin(), senza_nota.end(), '\n')), 7);
    QCOMPARE(senza_nota.find("\r\n") != std::string::npos, true);
    for (size_t i = 0; (i = senza_nota.find('\n', i)) != std::string::npos; ++i) QCOMPARE(senza_nota[i - 1], '\r');

    // A folder that cannot be written: the warning with the reason, the old file untouched.
    const std::string cartella = casa.file("chiusa");
    QDir().mkpath(QString::fromStdString(cartella));
    const std::string vecchio = cartella + "/vendita.csv";
    prova::scrivi_file(vecchio, "vecchio\r\n");
    {
      SolaLettura sl(cartella);
      if (!sl.efficace()) QSKIP("this machine lets the process write into a read-only folder");
      PrompterScritto p2({QString::fromStdString(vecchio)});
      pagina->esporta->click();
      QCOMPARE(p2.testi("informa"), QStringList{});
      QCOMPARE(p2.testi("avvisa").size(), 1);
      QVERIFY2(p2.testi("avvisa")[0].startsWith("Export: ") && p2.testi("avvisa")[0].contains("vendita.csv"),
               qPrintable(p2.testi("avvisa")[0]));
    }
    QCOMPARE(prova::leggi_file(vecchio), std::string("vecchio\r\n"));
    QCOMPARE(int(QDir(QString::fromStdString(cartella)).entryList(QDir::Files).size()), 1);
    // Cancelled: nothing written, nothing said.
    PrompterScritto p3;
    pagina->esporta->click();
    QCOMPARE(p3.testi("informa"), QStringList{});
  }
};

QTEST_MAIN(TestVendi)
#include "test_vendi.moc"
