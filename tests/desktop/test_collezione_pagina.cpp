// The collection page on the fixture: filters and views, the figures, the multi-selection over
// rows whose tiles are not all made, today's value, the removal, and the collections menu.
#include <sqlite3.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "core/collezione.h"
#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/prezzi.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/main_window.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/collezione_lettura.h"
#include "desktop/screens/masterset.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/support/invarianti.h"

namespace ds = desktop::screens;
using desktop::ui::PrompterScritto;

namespace {

// Ids of the two collections in the fixture. aggiungi_copie writes the first one out again inside
// its SQL, so the two places must be changed together.
const QString PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
const QString GIAPPONESI = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02";
// Makes the id of a copy from its number, padded to four digits at the end: base(1) ends in
// 2b0001. scen, below, pads to two digits, so scen(5) is the id ending in 05 that many SQL strings
// in this file spell out in full.
QString base(int n) { return QString("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b%1").arg(n, 4, 10, QChar('0')); }
QString scen(int n) { return QString("c1000000-0000-4000-8000-0000000000%1").arg(n, 2, 10, QChar('0')); }

// Shows a page the way the main window does: show, on_show, then one round of events for what the
// show has queued. The context p is declared before the page s, so it is made first and destroyed
// last. An empty list of scenarios leaves only the basic fixture.
struct Pagina {
  explicit Pagina(const std::vector<std::string>& scenari = {"collezione.sql"}) : p(scenari), s(p.ctx()) {
    s.resize(1400, 1000);
    s.show();
    s.on_show();
    QCoreApplication::processEvents();
  }
  // Null when the page has no tile for the copy, either because the copy is not listed or because
  // its tile has not been made yet. In a long listing the second is common, so a null here does
  // not prove that the row is absent.
  desktop::ui::Tile* tile(const QString& id) {
    const auto it = s.tiles.find(id);
    return it == s.tiles.end() ? nullptr : it->second.data();
  }
  int n(const std::string& sql) { return std::stoi(p.sql(sql)); }
  prova::ContestoProva p;
  ds::CollezioneScreen s;
};

// n copies of me01-005 (trend 1,00) in the main collection.
void aggiungi_copie(core::Db& db, int n) {
  // The counter k goes into the id, padded to twelve digits, so the ids are known beforehand and
  // tests can remove some of them by number. A second call on the same store would start again
  // from 1 and repeat the ids, so it is called once for each page.
  SQLite::Statement q(
      db,
      "WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < ?)"
      " INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, lingua,"
      " variante, origine, stato, created_at, updated_at)"
      " SELECT printf('d2000000-0000-4000-8000-%012d', k), '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01',"
      " 'carta', 'me01-005', 1, 'NM', 'IT', 'normal', 'acquisto', 'posseduto',"
      " '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00' FROM s");
  q.bind(1, n);
  q.exec();
}

// The rows as the page drew them when it read the whole listing at once: every row of `elenco`,
// then the chip's cut, then the sections' grouping by first row.
std::vector<core::collezione::RigaCollezione> elenco_intero(core::Db& db, const QString& collezione,
                                                            const QString& cerca, const QString& filtro,
                                                            const QString& vista) {
  core::collezione::OpzioniElenco o;
  if (!collezione.isEmpty()) o.collezione_id = collezione.toStdString();
  if (!cerca.trimmed().isEmpty()) o.cerca = cerca.trimmed().toStdString();
  if (filtro == "carta" || filtro == "prodotto") o.tipo = filtro.toStdString();
  o.solo_in_vendita = filtro == "vendita";
  // The dearest come by price in any view. In the view by expansion the grouping further down then
  // follows that order, so the first section is the one that holds the dearest copy.
  o.ordina = filtro == "top" ? "prezzo" : vista == "espansioni" ? "espansione" : "nome";
  auto righe = core::collezione::elenco(db, o);
  // The listing is given no option for Japanese objects, so they are picked by the prefix of their
  // id after the reading. The cut at 60 comes after the price order, so it keeps the 60 dearest.
  if (filtro == "JP") std::erase_if(righe, [](const auto& r) { return !r.oggetto_id.starts_with("jp-"); });
  if (filtro == "top" && righe.size() > 60) righe.resize(60);
  if (vista != "espansioni") return righe;
  // Gathers the expansions in the order in which they first appear, then the rows of each, with
  // their order unchanged: rows of A, B, A become A, A, B. Rows with no expansion share one empty
  // key and so form one group. Comparing each row with each key is slow but plain, which suits the
  // reference that the page's own reading is checked against.
  std::vector<std::optional<std::string>> chiavi;
  for (const auto& r : righe)
    if (std::find(chiavi.begin(), chiavi.end(), r.espansione_id) == chiavi.end()) chiavi.push_back(r.espansione_id);
  std::vector<core::collezione::RigaCollezione> gruppi;
  for (const auto& k : chiavi)
    for (const auto& r : righe)
      if (r.espansione_id == k) gruppi.push_back(r);
  return gruppi;
}

// The store's connections open in the process: each holds a file of its own on the store's log
// (the store file itself SQLite may keep open a while after a close).
int connessioni_aperte(const std::string& db_path) {
  // Each entry in this folder is a link from an open descriptor of the process to its file, so the
  // links to the -wal file are counted. It works on Linux only, and db_path must be written
  // without symbolic links, because the kernel gives the resolved path.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error code takes the place of an exception: a descriptor may be closed by another thread
    // between the listing and this call, and such an entry is just skipped.
    const auto dove = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && dove.string() == db_path + "-wal") ++n;
  }
  return n;
}

// Holds the page's figures where they are read, on their worker, until released (at the latest
// when it goes).
class CifreTrattenute {
 public:
  explicit CifreTrattenute(ds::CollezioneScreen& s) : stato_(std::make_shared<Stato>()) {
    // The hook holds the shared state and not this object. A worker may still be inside the wait
    // when the holder is destroyed, and the mutex and the condition must live until it has left.
    s.prima_delle_cifre = [st = stato_] {
      std::unique_lock l(st->m);
      // The condition is tested before sleeping and after each wake-up, so a release that came
      // earlier is not missed and a spurious wake-up does not let the worker through.
      st->cv.wait(l, [&] { return st->libere; });
    };
  }
  // A check that fails leaves the test early; without this release the worker would wait for ever,
  // and so would whatever waits for the worker.
  ~CifreTrattenute() { rilascia(); }
  void rilascia() {
    {
      const std::lock_guard l(stato_->m);
      // Set under the mutex, so the change cannot fall between a worker's test of the flag and its
      // sleep. It stays true: later readings pass straight through, and a second release has
      // nothing left to do.
      stato_->libere = true;
    }
    stato_->cv.notify_all();
  }

 private:
  struct Stato {
    std::mutex m;
    std::condition_variable cv;
    bool libere = false;
  };
  std::shared_ptr<Stato> stato_;
};

// A window that records where its pages ask to go, as the main window's `mostra` is asked.
class Finestra : public QWidget, public desktop::Navigatore {
  Q_OBJECT
 public:
  // Only notes the request, with its arguments, and shows nothing. A page placed inside this
  // window takes it for its navigator.
  void mostra(const QString& key, const QVariantMap& argomenti = {}) override { visite.push_back({key, argomenti}); }
  void refresh_all() override {}
  std::vector<std::pair<QString, QVariantMap>> visite;
};

// A file dialog that cannot be shown: the export fails before its own error handling.
class PrompterSenzaFile : public PrompterScritto {
 public:
  // The error is thrown from inside the request for a file, so it is the page that has to catch
  // it. Its text must turn up at the end of the warning.
  QString file_da_salvare(QWidget*, const QString&, const QString&, const QString&) override {
    throw core::Errore("cartella Documenti non raggiungibile");
  }
};

}  // namespace

class TestCollezione : public QObject {
  Q_OBJECT
  QStringList avvisi;

 private slots:
  // The handler holds for the whole run and collects what the pages report as "title: text". init
  // empties the list before each test and each data row, so a check that avvisi is empty speaks
  // only of the case in hand.
  void initTestCase() {
    desktop::ui::imposta_notifica(
        [this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) { avvisi << t + ": " + x; });
  }
  void init() { avvisi.clear(); }

  void registrata_come_prima_pagina() {
    const auto& r = ds::REGISTRY();
    QVERIFY(!r.empty());
    QCOMPARE(r.front().key, QString("collezione"));
    QCOMPARE(r.front().titolo, QString("Collezione"));
    QCOMPARE(r.front().ordine, 10);
  }

  // The rows and the count differ because one row may hold more than one copy: 14 rows make 18
  // copies. The number of sections is compared only in the view by expansion, so the 0 in the
  // other cases is not a claim. With 14 rows the cut at the 60 dearest removes nothing.
  void filtri_e_viste_data() {
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QString>("vista");
    QTest::addColumn<int>("righe");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<int>("sezioni");
    QTest::newRow("tutte, griglia") << "tutte"
                                    << "griglia" << 14 << "18 copie" << 0;
    QTest::newRow("carte") << "carta"
                           << "griglia" << 11 << "13 copie" << 0;
    QTest::newRow("sigillati") << "prodotto"
                               << "griglia" << 3 << "5 copie" << 0;
    QTest::newRow("giapponesi") << "JP"
                                << "griglia" << 1 << "1 copie" << 0;
    QTest::newRow("giapponesi per espansione") << "JP"
                                               << "espansioni" << 1 << "1 copie" << 1;
    QTest::newRow("in vendita") << "vendita"
                                << "griglia" << 2 << "2 copie" << 0;
    QTest::newRow("più preziose") << "top"
                                  << "griglia" << 14 << "18 copie" << 0;
    // sv01 (cards and its two products), jp-sv1a, me01, cp01, the missing xx9, and no expansion.
    QTest::newRow("tutte per espansione") << "tutte"
                                          << "espansioni" << 14 << "18 copie" << 6;
    QTest::newRow("master set") << "tutte"
                                << "masterset" << 14 << "18 copie" << 0;
  }
  void filtri_e_viste() {
    QFETCH(QString, filtro);
    QFETCH(QString, vista);
    QFETCH(int, righe);
    QFETCH(QString, badge);
    QFETCH(int, sezioni);
    Pagina g;
    g.s.filtri->select(filtro);
    g.s.viste->select(vista);
    QCoreApplication::processEvents();
    QCOMPARE(int(g.s.righe.size()), righe);
    QCOMPARE(g.s.badge->text(), badge);
    if (vista == "griglia") QCOMPARE(g.s.griglia->celle(), righe);
    if (vista == "espansioni") QCOMPARE(g.s.sezioni->blocchi(), sezioni);
    QCOMPARE(g.s.griglia->isVisibleTo(&g.s), vista == "griglia");
    QCOMPARE(g.s.sezioni->isVisibleTo(&g.s), vista == "espansioni");
    QCOMPARE(g.s.masterset->isVisibleTo(&g.s), vista == "masterset");
    // These three act on the listed copies, so they are hidden in the master set view, although
    // the 14 rows remain in memory.
    QCOMPARE(g.s.filtri->isVisibleTo(&g.s), vista != "masterset");
    QCOMPARE(g.s.cerca->isVisibleTo(&g.s), vista != "masterset");
    QCOMPARE(g.s.modo->isVisibleTo(&g.s), vista != "masterset");
    if (filtro == "JP")
      for (const auto& r : g.s.righe) QVERIFY(r.oggetto_id.starts_with("jp-"));
  }

  void righe_delle_tessere() {
    Pagina g;
    auto* t = g.tile(base(1));
    QVERIFY(t);
    // The tooltip carries the whole line of text. The expected value passes through the same
    // tooltip_sicuro, so the check does not depend on how that function wraps it.
    QCOMPARE(t->nome->toolTip(), desktop::ui::tooltip_sicuro("Miraidon-ex"));
    QCOMPARE(t->sotto->toolTip(), desktop::ui::tooltip_sicuro("Scarlatto e Violetto · 081 · NM · Holo"));
    QCOMPARE(t->badge->text(), QString("×2"));
    QCOMPARE(t->prezzo->text(), QString("€ 7,20"));
    QCOMPARE(g.tile(base(3))->badge->text(), QString("×1 · in vendita"));
    QCOMPARE(g.tile(base(3))->sotto->toolTip(),
             desktop::ui::tooltip_sicuro("Scarlatto e Violetto · 254 · Holo · PSA 10"));
    // Sold copy: not drawn; the sealed product: no number nor condition.
    QVERIFY(!g.tile(scen(3)));
    QCOMPARE(g.tile(scen(9))->badge->text(), QString("×3"));
    g.s.viste->select("espansioni");
    QCoreApplication::processEvents();
    // Inside a section the tile leaves out the name of the expansion, which the section already
    // gives; in the grid above the same copy shows it.
    QCOMPARE(g.tile(base(1))->sotto->toolTip(), desktop::ui::tooltip_sicuro("081 · NM · Holo"));
    // The section of the expansion missing from the catalogue: "?", the row's name, no link.
    QWidget* ultima = nullptr;
    for (int i = 0; i < g.s.sezioni->blocchi(); ++i) {
      // Sections are made when they come into view, so each one is brought there before its
      // widgets are searched.
      g.s.sezioni->mostra_blocco(i);
      QWidget* b = g.s.sezioni->blocco(i);
      QVERIFY(b);
      for (auto* l : b->findChildren<QLabel*>())
        if (l->text() == "Senza espansione") ultima = b;
    }
    QVERIFY(ultima);
    bool link = false;
    for (auto* b : ultima->findChildren<QPushButton*>()) link |= b->text() == "Apri nel catalogo";
    QVERIFY(!link);
    QVERIFY(g.tile(scen(8)));
    auto* art = g.tile(scen(8))->parentWidget()->findChildren<desktop::ui::CardArt*>().first();
    QCOMPARE(art->placeholder_text, QString("?"));
  }

  void piu_preziose_oltre_sessanta() {
    Pagina g;
    aggiungi_copie(g.p.ctx().db(), 70);
    // Rows written with plain SQL announce nothing, so the signal is emitted by hand to make the
    // page read again. The other tests that write through the connection do the same.
    emit g.p.ctx().collezione_cambiata();
    g.s.filtri->select("top");
    QCOMPARE(int(g.s.righe.size()), 60);
    QCOMPARE(g.s.griglia->celle(), 60);
    // The nine priced rows of the fixture (11 copies) and 51 of the new ones.
    QCOMPARE(g.s.badge->text(), QString("62 copie"));
    QCOMPARE(g.s.righe.front().oggetto_id, std::string("ct-12345"));
  }

  // Two rows of the largest count a store holds: the badge stays at it, never a negative count.
  void badge_al_massimo() {
    Pagina g(std::vector<std::string>{});
    g.p.ctx().db().exec("DELETE FROM possessi");
    aggiungi_copie(g.p.ctx().db(), 2);
    // This is the largest 64-bit integer, so one row already fills the count and the second must
    // be added without wrapping below zero.
    g.p.ctx().db().exec("UPDATE possessi SET quantita = 9223372036854775807");
    emit g.p.ctx().collezione_cambiata();
    QTRY_COMPARE(g.s.badge->text(), QString("9.223.372.036.854.775.807 copie"));
  }

  void cifre_su_archivio_vuoto() {
    Pagina g(std::vector<std::string>{});
    g.p.ctx().db().exec("DELETE FROM possessi");
    emit g.p.ctx().collezione_cambiata();
    QCOMPARE(g.s.badge->text(), QString("0 copie"));
    QCOMPARE(g.s.valore->valore->text(), QString("€ 0,00"));
    QCOMPARE(g.s.valore->sotto->text(), QString("0 copie"));
    QCOMPARE(g.s.speso->valore->text(), QString("€ 0,00"));
    QCOMPARE(g.s.speso->sotto->text(), QString("nessun prezzo di acquisto inserito"));
    QCOMPARE(g.s.completo->valore->text(), QString("—"));
    QCOMPARE(g.s.completo->sotto->text(), QString("aggiungi carte per iniziare"));
    g.s.viste->select("masterset");
    // Even with nothing to show the list has one block, a label that says why. Like the others it
    // is made on demand, so it is brought into view before being read.
    QCOMPARE(g.s.masterset->elenco->blocchi(), 1);
    g.s.masterset->elenco->mostra_blocco(0);
    QCOMPARE(qobject_cast<QLabel*>(g.s.masterset->elenco->blocco(0))->text(),
             QString("Nessuna carta in collezione: il master set parte dalla prima carta che aggiungi."));
  }

  void cifre_valore_uguale_al_pagato() {
    Pagina g;
    auto& db = g.p.ctx().db();
    db.exec("DELETE FROM possessi WHERE id <> 'c1000000-0000-4000-8000-000000000005'");
    db.exec("UPDATE possessi SET prezzo_pagato = 10.0 WHERE id = 'c1000000-0000-4000-8000-000000000005'");
    emit g.p.ctx().collezione_cambiata();
    QCOMPARE(g.s.valore->valore->text(), QString("€ 10,00"));
    QCOMPARE(g.s.valore->sotto->text(), QString("1 copie"));
    // A difference of exactly zero counts as a gain, in its word and in its style Up, while the
    // tile's "0.0 %" takes the neutral style. The figures above and the tiles therefore treat zero
    // differently.
    QCOMPARE(g.s.speso->sotto->text(), QString("plusvalenza € 0,00"));
    QCOMPARE(g.s.speso->sotto->objectName(), QString("Up"));
    auto* t = g.tile(scen(5));
    QCOMPARE(t->delta->text(), QString("0.0 %"));
    QCOMPARE(t->delta->objectName(), QString("MutedSmall"));
    // A copy paid 5 without a value: no price, no change; the totals name it.
    db.exec(
        "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, prezzo_pagato, stato,"
        " created_at, updated_at) VALUES ('d3000000-0000-4000-8000-000000000001', "
        "'6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', 'me01-012', 1, 'normal', 5.0, 'posseduto',"
        " '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')");
    emit g.p.ctx().collezione_cambiata();
    QCOMPARE(g.s.valore->sotto->text(), QString("2 copie · 1 senza prezzo"));
    // The copy without a price counts in what was paid but adds nothing to the value: 10 against
    // 10 + 5, so a loss of 5.
    QCOMPARE(g.s.speso->valore->text(), QString("€ 15,00"));
    QCOMPARE(g.s.speso->sotto->text(), QString("minusvalenza € 5,00"));
    QCOMPARE(g.s.speso->sotto->objectName(), QString("Down"));
    auto* senza = g.tile("d3000000-0000-4000-8000-000000000001");
    QCOMPARE(senza->prezzo->text(), QString("—"));
    QCOMPARE(senza->delta->text(), QString());
  }

  void set_piu_completo_su_tutte_le_collezioni() {
    Pagina g;
    // cp01 is whole only over both collections; xx9 (1 of 1) is not in the catalogue.
    QCOMPARE(g.s.completo->valore->text(), QString("Collezione Speciale"));
    QCOMPARE(g.s.completo->sotto->text(), QString("3 / 3 · 100 %"));
    // The choice of a collection narrows the value, now over 3 copies, but the most complete set
    // is still worked out over both. Over one collection alone cp01 would not be whole.
    g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(GIAPPONESI));
    QCOMPARE(g.s.completo->valore->text(), QString("Collezione Speciale"));
    QCOMPARE(g.s.valore->sotto->text(), QString("3 copie"));
  }

  // Read in two halves of the held cards' ids side by side, "Set più completo" is the one read
  // whole gives, also for an expansion whose cards fall in both halves.
  void set_piu_completo_a_meta_come_intero() {
    // A template for one expansion: %1 is its id and %2 its name. tot_carte is 0, so a total such
    // as "4 / 4" in the cases below can only come from counting the cards in the catalogue.
    const std::string espansione =
        "INSERT INTO espansioni (id, serie_id, nome_en, nome_it, regione, data_uscita, tot_carte, updated_at)"
        " VALUES ('%1', 'sv', '%2', '', 'INT', '2024-01-01', 0, '2025-01-05T10:00:00+00:00');";
    const auto carte = [](const std::string& set, const std::vector<std::string>& ids) {
      std::string sql;
      for (const auto& id : ids)
        sql += "INSERT INTO carte (id, espansione_id, numero, nome_en, regione, updated_at) VALUES ('" + id + "', '" +
               set + "', '1', 'x', 'INT', '2025-01-01');";
      return sql;
    };
    int n = 0;
    // The running number n becomes part of the id, so the same card can be held in two rows, as
    // one of the cases needs. extra is put into the SQL as it is and so carries its own quotes;
    // when empty, the copy is held.
    const auto tenute = [&n](const std::vector<std::string>& ids, const std::string& extra = {}) {
      std::string sql;
      for (const auto& id : ids)
        sql += "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, stato) VALUES ('t-" + id +
               "-" + std::to_string(++n) + "', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', '" + id + "', 1, " +
               (extra.empty() ? "'posseduto'" : extra) + ");";
      return sql;
    };
    const auto set = [&](const std::string& id, const std::string& nome) {
      return QString::fromStdString(espansione)
          .arg(QString::fromStdString(id), QString::fromStdString(nome))
          .toStdString();
    };
    // Two ids lie near the start of the alphabet and two at its end, with the fixture's cards
    // between them. Cut in the middle, each half holds two of the four, so neither can give "4 /
    // 4" by itself.
    const std::vector<std::string> mz = {"a-mz-1", "a-mz-2", "z-mz-3", "z-mz-4"};
    struct Caso {
      const char* nome;
      std::string sql;
      QString atteso;  // testo_completo's two lines
    };
    // The cases fix how the winner is chosen. At equal shares the set with more cards wins: Mezzo
    // with 4 beats the fixture's 3, although "mz" comes after "cp01". With 3 cards each the id
    // decides, and "aa" comes first. A card held in two rows counts once, so six rows still give 4
    // / 4. Sold or deleted copies do not count, nor do cards whose expansion has no row of its
    // own. Two cards of four lose to any whole set.
    const std::vector<Caso> casi = {
        {"the fixture", "", "Collezione Speciale | 3 / 3 · 100 %"},
        {"an expansion across both halves", set("mz", "Mezzo") + carte("mz", mz) + tenute(mz), "Mezzo | 4 / 4 · 100 %"},
        {"a copy row twice", set("mz", "Mezzo") + carte("mz", mz) + tenute(mz) + tenute({"a-mz-1", "z-mz-4"}),
         "Mezzo | 4 / 4 · 100 %"},
        {"a tie: the first by id",
         set("aa", "Primo") + carte("aa", {"y-aa-1", "y-aa-2", "y-aa-3"}) + tenute({"y-aa-1", "y-aa-2", "y-aa-3"}),
         "Primo | 3 / 3 · 100 %"},
        {"no catalogue expansion, no catalogue card",
         carte("nn", {"b-nn-1", "b-nn-2"}) + tenute({"b-nn-1", "b-nn-2", "zz-fuori"}),
         "Collezione Speciale | 3 / 3 · 100 %"},
        {"rows not held",
         set("dd", "Tolto") + carte("dd", {"c-dd-1", "x-dd-2"}) + tenute({"c-dd-1"}, "'venduto'") +
             tenute({"x-dd-2"}, "'posseduto'") +
             "UPDATE possessi SET deleted_at = '2025-02-01' WHERE oggetto_id = 'x-dd-2';",
         "Collezione Speciale | 3 / 3 · 100 %"},
        {"a share below the whole", set("mz", "Mezzo") + carte("mz", mz) + tenute({"a-mz-1", "z-mz-4"}),
         "Collezione Speciale | 3 / 3 · 100 %"},
    };
    for (const auto& c : casi) {
      prova::CartellaTemp tmp;
      const auto path = tmp.file("s.db");
      {
        // The connection that writes is closed at the end of this block, so the readings below use
        // a new one on the finished store.
        core::Db db = prova::store_fixture(path);
        prova::carica_sql(db, "collezione.sql");
        try {
          if (!c.sql.empty()) db.exec(c.sql);
        } catch (const std::exception& e) {
          QFAIL(qPrintable(QString::fromUtf8(c.nome) + ": " + QString::fromUtf8(e.what())));
        }
      }
      core::Db db = core::db::connect(path, false);
      // false reads the held cards in one go and true in two halves side by side; both must give
      // the same text.
      for (const bool a_lato : {false, true}) {
        const auto t = ds::testo_completo(ds::set_piu_completo(db, a_lato));
        // A non-zero value means that no transaction is open, so the reading has ended the one it
        // may have used and the connection can serve the next round.
        QVERIFY2(sqlite3_get_autocommit(db.getHandle()), c.nome);
        QCOMPARE_EQ(t.valore + " | " + t.sotto, c.atteso);
      }
    }
  }

  void selezione_con_shift_e_ctrl() {
    Pagina g;
    const auto& o = g.s.ordine;
    const auto pos = [&](const QString& id) { return int(std::find(o.begin(), o.end(), id) - o.begin()); };
    // The three cp01 cards ("Speciale 1..3") are neighbours in name order.
    QCOMPARE(pos(scen(7)) - pos(scen(5)), 2);
    // A click with Ctrl starts the selection by itself and makes this copy the anchor. The click
    // with Shift then takes everything from the anchor to scen(7), and so scen(6) too: 10 + 20 +
    // 30 = 60. Taking out the middle one leaves 40. The anchor is still scen(5) after the range.
    QTest::mouseClick(g.tile(scen(5)), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(g.s.selezione.attiva());
    QVERIFY(g.s.barra->isVisibleTo(&g.s));
    QCOMPARE(g.s.modo->text(), QString("Selezione attiva"));
    QCOMPARE(g.s.barra->info(), QString("1 selezionate · 1 copie · valore € 10,00"));
    QTest::mouseClick(g.tile(scen(7)), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(g.s.barra->info(), QString("3 selezionate · 3 copie · valore € 60,00"));
    QVERIFY(g.tile(scen(6))->selected());
    QCOMPARE(*g.s.selezione.ancora(), scen(5));
    // In the mode a plain click toggles.
    QTest::mouseClick(g.tile(scen(6)), Qt::LeftButton);
    QCOMPARE(g.s.barra->info(), QString("2 selezionate · 2 copie · valore € 40,00"));
    QVERIFY(!g.tile(scen(6))->selected());
    QVERIFY(g.s.fissa->isEnabled());
    g.s.seleziona("inverti");
    // Two of the 14 rows were selected, so the inverse has 12. Selecting none does not end the
    // mode: the bar stays with its instructions and the actions are disabled until Esc.
    QCOMPARE(g.s.selezione.quante(), 12);
    g.s.seleziona("nessuna");
    QCOMPARE(g.s.barra->info(), desktop::ui::SelectionBar::ISTRUZIONI);
    QVERIFY(!g.s.fissa->isEnabled() && !g.s.rimuovi->isEnabled());
    QTest::keyClick(&g.s, Qt::Key_Escape);
    QVERIFY(!g.s.selezione.attiva());
    QVERIFY(!g.s.barra->isVisibleTo(&g.s));
    QCOMPARE(g.s.modo->text(), QString("Seleziona più carte"));
    QCOMPARE(g.s.suggerimento->text(),
             QString("Clicca una carta per le azioni · Shift+clic o Ctrl+clic per selezionarne più di una"));
  }

  void un_clic_apre_il_pannello_della_copia() {
    Pagina g;
    QStringList aperti;
    // Takes the place of running the dialog, which would block the test: it notes the copy whose
    // panel was asked for and returns. The cast to a reference throws if the page opens some other
    // dialog.
    g.s.esegui = [&](QDialog& d) {
      aperti << QString::fromStdString(dynamic_cast<desktop::dialogs::AzioniDialog&>(d).riga().possesso_id);
      return false;
    };
    QTest::mouseClick(g.tile(scen(4)), Qt::LeftButton);
    QCOMPARE(aperti, QStringList({scen(4)}));
    QVERIFY(!g.s.selezione.attiva());
    // In the selection mode the same click selects.
    g.s.modo->setChecked(true);
    QTest::mouseClick(g.tile(scen(4)), Qt::LeftButton);
    QCOMPARE(aperti.size(), 1);
    QVERIFY(g.s.selezione.contiene(scen(4)));
    // A copy gone meanwhile (a sync) opens nothing.
    g.s.modo->setChecked(false);
    g.p.ctx().db().exec(
        "UPDATE possessi SET deleted_at = updated_at WHERE id = 'c1000000-0000-4000-8000-000000000004'");
    // No signal followed the deletion, so the tile is still there to be clicked. The page has to
    // find out from the store that the copy has gone.
    QTest::mouseClick(g.tile(scen(4)), Qt::LeftButton);
    QCOMPARE(aperti.size(), 1);
  }

  void shift_senza_ancora() {
    Pagina g;
    QTest::mouseClick(g.tile(scen(6)), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(g.s.selezione.quante(), 1);
    QCOMPARE(*g.s.selezione.ancora(), scen(6));
    // This copy comes before the anchor, so the range must work backwards as well. The first click
    // with Shift had no anchor to start from; it selected its own copy and made it the anchor,
    // which does not move now.
    QTest::mouseClick(g.tile(scen(5)), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(g.s.selezione.quante(), 2);
    QCOMPARE(*g.s.selezione.ancora(), scen(6));
    QCOMPARE(g.s.suggerimento->text(),
             QString("Sei in modalità selezione: il clic seleziona. Premi Esc o “Esci” per tornare alle azioni."));
  }

  void tutte_comprende_le_tessere_non_fatte() {
    Pagina g;
    aggiungi_copie(g.p.ctx().db(), 400);
    emit g.p.ctx().collezione_cambiata();
    QCOMPARE(g.s.griglia->celle(), 414);
    // Tiles are made only for the part of the grid near the view, so there are far fewer than the
    // 414 cells. The checks that follow would prove little if all of them existed.
    const int fatte = int(g.s.griglia->fatte().size());
    QVERIFY2(fatte < 200, qPrintable(QString::number(fatte)));
    g.s.modo->setChecked(true);
    g.s.seleziona("tutte");
    // The selection is taken from the rows and not from the tiles, so it holds all of 14 + 400.
    // The count of copies comes to 18 + 400 = 418.
    QCOMPARE(g.s.selezione.quante(), 414);
    QVERIFY(g.s.barra->info().startsWith("414 selezionate · 418 copie"));
    // A Shift range over tiles not made yet, by rows.
    g.s.seleziona("nessuna");
    g.s.griglia->mostra_cella(0);
    QTest::mouseClick(g.s.griglia->cella(0), Qt::LeftButton);
    // The last cell has to be scrolled to before it has a tile to click. The rows between the two
    // clicks must enter the range although many never had one.
    g.s.griglia->mostra_cella(413);
    QCoreApplication::processEvents();
    QVERIFY(g.s.griglia->cella(413));
    QTest::mouseClick(g.s.griglia->cella(413), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(g.s.selezione.quante(), 414);
    // A tile made later shows the selection.
    QVERIFY(static_cast<desktop::ui::Tile*>(g.s.griglia->cella(413))->selected());
    g.s.griglia->mostra_cella(200);
    QVERIFY(static_cast<desktop::ui::Tile*>(g.s.griglia->cella(200))->selected());
  }

  void un_filtro_pota_la_selezione() {
    Pagina g;
    for (const auto& id : {scen(5), scen(9), base(5)})
      QTest::mouseClick(g.tile(id), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(g.s.selezione.quante(), 3);
    g.s.filtri->select("prodotto");
    // A row that the filter hides leaves the selection, so an action cannot touch a copy the user
    // no longer sees. The two that stay are sealed products: scen(9) with 3 copies and base(5)
    // with 1, hence 4.
    QCOMPARE(g.s.selezione.quante(), 2);
    QVERIFY(!g.s.selezione.contiene(scen(5)));
    QVERIFY(g.s.barra->info().startsWith("2 selezionate · 4 copie"));
    g.s.viste->select("masterset");
    QCOMPARE(g.s.selezione.quante(), 0);
  }

  void fissa_il_valore_di_oggi() {
    Pagina g;
    QTest::mouseClick(g.tile(scen(5)), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(g.tile(scen(7)), Qt::LeftButton, Qt::ShiftModifier);
    {
      PrompterScritto annulla;  // no answer: cancelled
      g.s.fissa->click();
      QCOMPARE(g.p.sql("SELECT COUNT(*) FROM snapshot"), std::string("0"));
      QVERIFY(g.s.selezione.attiva());
    }
    PrompterScritto pr({QString("  Fiera  ")});
    QSignalSpy cambi(&g.p.ctx(), &desktop::AppContext::collezione_cambiata);
    g.s.fissa->click();
    // The name is stored without its outer spaces, and the total is the sum of the three selected
    // values, 10 + 20 + 30.
    QCOMPARE(g.p.sql("SELECT nome || '|' || totale || '|' || n_oggetti FROM snapshot"), std::string("Fiera|60.0|3"));
    QCOMPARE(pr.testi("informa"), QStringList({"Fatto: Valore salvato. Lo ritrovi in Andamento."}));
    QVERIFY(!g.s.selezione.attiva());
    // Saving a value changes no copy, so the change signal is not sent and no page has to read the
    // collection again.
    QCOMPARE(cambi.size(), 0);
    QCOMPARE(prova::controlla_invarianti(g.p.db_path), std::vector<std::string>{});
  }

  void rimuovi_la_selezione() {
    Pagina g;
    // The ids are noted before the removal and compared at the end, because a removal only marks
    // the rows: none may vanish from the store.
    const auto prima = prova::id_presenti(g.p.db_path);
    QTest::mouseClick(g.tile(scen(5)), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(g.tile(scen(9)), Qt::LeftButton, Qt::ControlModifier);
    {
      PrompterScritto no({false});
      g.s.rimuovi->click();
      QCOMPARE(no.testi("domanda"), QStringList({"Rimuovi: Rimuovere 2 elementi dalla collezione?"}));
      QCOMPARE(g.s.selezione.quante(), 2);
    }
    QSignalSpy cambi(&g.p.ctx(), &desktop::AppContext::collezione_cambiata);
    PrompterScritto si({true});
    g.s.rimuovi->click();
    // One signal for the whole selection and not one for each copy, so the pages read again once.
    QCOMPARE(cambi.size(), 1);
    // Each part is the quantity and whether deleted_at equals updated_at. "3:1" says that the copy
    // was marked in the same moment it was updated and kept its quantity of 3.
    QCOMPARE(g.p.sql("SELECT group_concat(quantita || ':' || (deleted_at = updated_at), ',') FROM possessi WHERE id IN "
                     "('c1000000-0000-4000-8000-000000000005', 'c1000000-0000-4000-8000-000000000009') ORDER BY id"),
             std::string("1:1,3:1"));
    QCOMPARE(int(g.s.righe.size()), 12);
    QVERIFY(!g.s.selezione.attiva());
    QCOMPARE(prova::controlla_invarianti(g.p.db_path), std::vector<std::string>{});
    QCOMPARE(prova::nessuna_riga_rimossa(g.p.db_path, prima), std::vector<std::string>{});
  }

  void rimuovi_che_fallisce_a_meta() {
    Pagina g;
    // The second copy of the selection (ids in text order) cannot be written.
    g.p.ctx().db().exec(
        "CREATE TEMP TRIGGER blocca BEFORE UPDATE ON possessi WHEN OLD.id = 'c1000000-0000-4000-8000-000000000009'"
        " BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    QTest::mouseClick(g.tile(scen(5)), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(g.tile(scen(9)), Qt::LeftButton, Qt::ControlModifier);
    QSignalSpy cambi(&g.p.ctx(), &desktop::AppContext::collezione_cambiata);
    PrompterScritto si({true});
    g.s.rimuovi->click();
    QCOMPARE(avvisi.size(), 1);
    QVERIFY2(avvisi.first().startsWith("Collezione: ") && avvisi.first().contains("locked"),
             qPrintable(avvisi.first()));
    // The copy ending in 05 is removed before the one ending in 09 fails, and that removal stands.
    // So the change must be announced in spite of the error, or the page would go on showing a
    // copy that is gone; it now has 13 rows.
    QCOMPARE(cambi.size(), 1);
    QVERIFY(!g.s.tiles.count(scen(5)));
    QVERIFY(g.s.tiles.count(scen(9)));
    QCOMPARE(int(g.s.righe.size()), 13);
    QVERIFY(!g.s.selezione.attiva());
  }

  void menu_delle_collezioni() {
    Pagina g;
    QStringList voci;
    QString scegli;
    // Takes the place of showing the menu: it notes the entries and triggers the one named in
    // scegli. With scegli empty it only reads them. Both are captured by reference, so each step
    // of the test sets scegli before it clicks.
    g.s.apri_menu = [&](QMenu& m) {
      voci.clear();
      for (auto* a : m.actions()) voci << a->text();
      for (auto* a : m.actions())
        if (a->text() == scegli) a->trigger();
    };
    scegli.clear();
    g.s.gestisci->click();
    QCOMPARE(voci, QStringList({"Nuova collezione…"}));
    const auto collezioni = [&] { return g.n("SELECT COUNT(*) FROM collezioni WHERE deleted_at IS NULL"); };
    {
      PrompterScritto vuoto({QString("   ")});
      scegli = "Nuova collezione…";
      g.s.gestisci->click();
      // A name made of spaces creates nothing: the two collections of the fixture remain and the
      // choice stays on all of them.
      QCOMPARE(collezioni(), 2);
      QCOMPARE(g.s.cb_coll->currentIndex(), 0);
    }
    {
      PrompterScritto pr({QString("  Doppioni  ")});
      g.s.gestisci->click();
      QCOMPARE(collezioni(), 3);
      QCOMPARE(g.s.cb_coll->currentText(), QString("Doppioni"));
      QCOMPARE(g.s.badge->text(), QString("0 copie"));
    }
    scegli.clear();
    g.s.gestisci->click();
    // Renaming and deleting need a collection to act on, so these two entries appear only now that
    // one is chosen. With all the collections shown there was just the first.
    QCOMPARE(voci, QStringList({"Nuova collezione…", "Rinomina…", "Elimina"}));
    {
      PrompterScritto pr({QString("Scambi")});
      scegli = "Rinomina…";
      g.s.gestisci->click();
      QCOMPARE(g.s.cb_coll->currentText(), QString("Scambi"));
      QCOMPARE(pr.chiamate.front().titolo, QString("Rinomina"));
    }
    {
      PrompterScritto vuoto({QString("")});
      g.s.gestisci->click();
      QCOMPARE(g.s.cb_coll->currentText(), QString("Scambi"));
    }
    g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(GIAPPONESI));
    QCOMPARE(g.s.badge->text(), QString("3 copie"));
    {
      PrompterScritto pr({true});
      scegli = "Elimina";
      g.s.gestisci->click();
      QCOMPARE(pr.testi("domanda"), QStringList({"Elimina: Eliminare «Giapponesi» e tutto il suo contenuto?"}));
    }
    QCOMPARE(g.s.cb_coll->currentIndex(), 0);
    QCOMPARE(g.s.cb_coll->currentText(), QString("Tutte le collezioni"));
    // The deleted collection took its 3 copies with it, and 18 − 3 = 15. Only the part before the
    // first " · " is compared, so the number of copies without a price does not matter here.
    QCOMPARE(g.s.valore->sotto->text().section(" · ", 0, 0), QString("15 copie"));
    QCOMPARE(prova::controlla_invarianti(g.p.db_path), std::vector<std::string>{});
  }

  void collezione_sparita_torna_a_tutte() {
    Pagina g;
    g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(GIAPPONESI));
    QCOMPARE(g.s.collezione_scelta(), GIAPPONESI);
    // As a sync would: the collection goes under the page.
    g.p.ctx().db().exec(
        "UPDATE collezioni SET deleted_at = '2025-02-01T00:00:00+00:00', updated_at = '2025-02-01T00:00:00+00:00'"
        " WHERE id = '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02'");
    emit g.p.ctx().collezione_cambiata();
    QCOMPARE(g.s.cb_coll->currentIndex(), 0);
    QVERIFY(!g.s.collezione_scelta());
    // The entry for all the collections and the one that is left: the vanished collection is taken
    // out of the list as well as out of the choice.
    QCOMPARE(g.s.cb_coll->count(), 2);
  }

  void aggiungi_e_apri_nel_catalogo() {
    // Must be declared before g. The page becomes a child of this window, and g is destroyed
    // first, which takes the page off its parent. In the other order the window would delete a
    // page that is a member of g and was never made with new.
    Finestra f;
    Pagina g;
    g.s.setParent(&f);
    f.resize(1400, 1000);
    f.show();
    // Changing the parent of a widget hides it, so the page has to be shown again.
    g.s.show();
    g.s.aggiungi->click();
    QCOMPARE(f.visite.size(), std::size_t(1));
    QCOMPARE(f.visite.back().first, QString("catalogo"));
    QVERIFY(f.visite.back().second.isEmpty());
    // Every known expansion's section opens that expansion in the catalogue, in section order.
    g.s.viste->select("espansioni");
    QCoreApplication::processEvents();
    f.visite.clear();
    for (int i = 0; i < g.s.sezioni->blocchi(); ++i) {
      g.s.sezioni->mostra_blocco(i);
      for (auto* b : g.s.sezioni->blocco(i)->findChildren<QPushButton*>())
        if (b->text() == "Apri nel catalogo") b->click();
    }
    QStringList aperte;
    for (const auto& [key, argomenti] : f.visite) {
      QCOMPARE(key, QString("catalogo"));
      QCOMPARE(argomenti.keys(), QStringList({"espansione_id"}));
      aperte << argomenti.value("espansione_id").toString();
    }
    // Four links for six sections: the expansion missing from the catalogue and the rows without
    // an expansion have nothing to open.
    QCOMPARE(aperte, QStringList({"me01", "cp01", "sv01", "jp-sv1a"}));
    QVERIFY(avvisi.isEmpty());
  }

  void excel_che_fallisce_avvisa() {
    Pagina g;
    {
      PrompterSenzaFile pr;
      g.s.excel->click();
      QCOMPARE(pr.testi("avvisa"),
               QStringList({"Excel: Esportazione non disponibile: cartella Documenti non raggiungibile"}));
    }
    // A failure that names nothing still warns, and the page goes on.
    const auto prima = desktop::dialogs::imposta_controllo_modulo([] { throw 42; });
    {
      PrompterScritto pr;
      g.s.excel->click();
      // The number thrown is no std::exception, so only a catch of anything stops it, and the
      // warning falls back on general words. The check runs before the file is chosen, hence no
      // save request.
      QCOMPARE(pr.testi("avvisa"), QStringList({"Excel: Esportazione non disponibile: errore imprevisto"}));
      QCOMPARE(pr.testi("salva"), QStringList());
    }
    // The check is kept outside the page, for the whole process, so the former one is put back for
    // the tests that follow.
    desktop::dialogs::imposta_controllo_modulo(prima);
    g.s.filtri->select("carta");
    QCOMPARE(int(g.s.righe.size()), 11);
    QVERIFY(avvisi.isEmpty());
  }

  void la_ricerca_filtra_le_righe() {
    Pagina g;
    QVERIFY(g.s.aggiungi->objectName() == "Primary");
    QCOMPARE(g.s.cerca->placeholderText(), QString("Cerca una carta…"));
    g.s.cerca->setText("  speciale ");
    // Spaces around the text and the case of the letters do not count: this finds "Speciale 1",
    // "Speciale 2" and "Speciale 3".
    QCOMPARE(int(g.s.righe.size()), 3);
    g.s.cerca->clear();
    QCOMPARE(int(g.s.righe.size()), 14);
  }

  void nascosta_ridisegna_quando_torna_in_vista() {
    prova::ContestoProva p({"collezione.sql"});
    QStackedWidget pila;
    // The stack takes ownership of both pages when they are added. The context is declared before
    // the stack, so it outlives them.
    auto* s = new ds::CollezioneScreen(p.ctx());
    auto* altra = new QWidget;
    pila.addWidget(s);
    pila.addWidget(altra);
    pila.resize(1400, 1000);
    pila.show();
    s->on_show();
    QCoreApplication::processEvents();
    const int disegni = s->disegni;
    // A show with nothing changed keeps the drawing as it is.
    s->on_show();
    QCOMPARE(s->disegni, disegni);
    pila.setCurrentWidget(altra);
    p.ctx().db().exec("UPDATE possessi SET deleted_at = updated_at WHERE id = 'c1000000-0000-4000-8000-000000000005'");
    emit p.ctx().collezione_cambiata();
    // While hidden the page only remembers that something has changed. It draws nothing and still
    // shows the 18 copies from before; the one drawing comes when it is shown again.
    QCOMPARE(s->disegni, disegni);
    QCOMPARE(s->badge->text(), QString("18 copie"));
    pila.setCurrentWidget(s);
    s->on_show();
    QCOMPARE(s->disegni, disegni + 1);
    QCOMPARE(s->badge->text(), QString("17 copie"));
    QCOMPARE(int(s->righe.size()), 13);
    // One copy less than 18. It had a price, so the number without one is still 5.
    QCOMPARE(s->valore->sotto->text(), QString("17 copie · 5 senza prezzo"));
  }

  void lettura_sul_lavoro_superata_non_si_vede() {
    Pagina g;
    // A threshold of 0 sends the readings to a worker even on this small store. Answers then
    // arrive through the event loop, so the page can be caught between a change and its drawing.
    desktop::Mole::di(g.p.ctx()).soglia_lavoro = 0;
    const int disegni = g.s.disegni;
    auto& db = g.p.ctx().db();
    // Two changes before the first reading answers: only the second is drawn, whole.
    aggiungi_copie(db, 5);
    emit g.p.ctx().collezione_cambiata();
    QVERIFY(g.s.in_attesa());
    QCOMPARE(g.s.disegni, disegni);
    db.exec("DELETE FROM possessi WHERE id LIKE 'd2000000-%' AND id > 'd2000000-0000-4000-8000-000000000002'");
    db.exec("UPDATE possessi SET quantita = 4 WHERE id = 'c1000000-0000-4000-8000-000000000005'");
    emit g.p.ctx().collezione_cambiata();
    QTRY_VERIFY(!g.s.in_attesa());
    QCOMPARE(g.s.disegni, disegni + 1);
    // Of the five added copies two are left, so 14 + 2 rows. The copies are 18 + 2, and 3 more
    // because one row went from 1 to 4. The state between the two signals, with 19 rows, must not
    // appear.
    QCOMPARE(int(g.s.righe.size()), 16);
    QCOMPARE(g.s.badge->text(), QString("23 copie"));
    QCOMPARE(g.s.valore->sotto->text(), QString("23 copie · 5 senza prezzo"));
    QCOMPARE(int(g.s.ordine.size()), 16);
    // The search on the worker too: the letters typed meanwhile give one drawing, the last.
    g.s.cerca->setText("Spe");
    g.s.cerca->setText("Speciale 1");
    QTRY_VERIFY(!g.s.in_attesa());
    QCOMPARE(int(g.s.righe.size()), 1);
    // The row found is the one whose quantity was raised to 4 above. The two searches together add
    // a single drawing, because the answer to "Spe" is out of date when it comes.
    QCOMPARE(g.s.badge->text(), QString("4 copie"));
    QCOMPARE(g.s.disegni, disegni + 2);
    QVERIFY(avvisi.isEmpty());
  }

  void a_blocchi_come_l_elenco_intero_data() {
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QString>("vista");
    QTest::addColumn<QString>("cerca");
    QTest::addColumn<QString>("collezione");
    QTest::addColumn<bool>("lavoro");
    // The number passed to aggiungi_copie. The larger ones make the listing long, so that it is
    // read in more than one piece; lavoro says whether the reading goes to a worker.
    QTest::addColumn<int>("aggiunte");
    QTest::newRow("tutte, griglia, subito") << "tutte"
                                            << "griglia"
                                            << ""
                                            << "" << false << 0;
    QTest::newRow("tutte, griglia, sul lavoro") << "tutte"
                                                << "griglia"
                                                << ""
                                                << "" << true << 200;
    QTest::newRow("per espansione, sul lavoro") << "tutte"
                                                << "espansioni"
                                                << ""
                                                << "" << true << 200;
    QTest::newRow("per espansione, subito") << "tutte"
                                            << "espansioni"
                                            << ""
                                            << "" << false << 0;
    QTest::newRow("più preziose oltre sessanta") << "top"
                                                 << "griglia"
                                                 << ""
                                                 << "" << true << 70;
    QTest::newRow("più preziose per espansione") << "top"
                                                 << "espansioni"
                                                 << ""
                                                 << "" << true << 70;
    QTest::newRow("giapponesi per espansione") << "JP"
                                               << "espansioni"
                                               << ""
                                               << "" << true << 200;
    QTest::newRow("giapponesi, griglia") << "JP"
                                         << "griglia"
                                         << ""
                                         << "" << false << 0;
    QTest::newRow("carte, una collezione") << "carta"
                                           << "griglia"
                                           << "" << PRINCIPALE << true << 200;
    QTest::newRow("sigillati per espansione") << "prodotto"
                                              << "espansioni"
                                              << ""
                                              << "" << true << 0;
    QTest::newRow("in vendita") << "vendita"
                                << "griglia"
                                << ""
                                << "" << true << 0;
    QTest::newRow("una ricerca per nome") << "tutte"
                                          << "griglia"
                                          << " speciale "
                                          << "" << true << 200;
    QTest::newRow("una ricerca per numero") << "tutte"
                                            << "espansioni"
                                            << "081"
                                            << "" << true << 0;
    QTest::newRow("una ricerca per espansione") << "carta"
                                                << "griglia"
                                                << "scarlatto"
                                                << "" << true << 200;
    QTest::newRow("la collezione giapponese") << "tutte"
                                              << "griglia"
                                              << "" << GIAPPONESI << true << 0;
    QTest::newRow("nessuna riga") << "tutte"
                                  << "griglia"
                                  << "nessuna carta così"
                                  << "" << true << 200;
  }
  void a_blocchi_come_l_elenco_intero() {
    QFETCH(QString, filtro);
    QFETCH(QString, vista);
    QFETCH(QString, cerca);
    QFETCH(QString, collezione);
    QFETCH(bool, lavoro);
    QFETCH(int, aggiunte);
    Pagina g;
    auto& db = g.p.ctx().db();
    if (lavoro) desktop::Mole::di(g.p.ctx()).soglia_lavoro = 0;
    aggiungi_copie(db, aggiunte);
    emit g.p.ctx().collezione_cambiata();
    QTRY_VERIFY(!g.s.in_attesa());
    if (!collezione.isEmpty()) g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(collezione));
    g.s.filtri->select(filtro);
    g.s.viste->select(vista);
    // The four settings are changed without waiting between them, so on a worker the readings
    // overtake each other. Only the one for the final settings may be left on the page.
    g.s.cerca->setText(cerca);
    QTRY_VERIFY(!g.s.in_attesa());
    QCOMPARE(g.s.in_attesa(), false);

    // The expected rows are read again from the store by the plain way, all at once. The order of
    // the ids is compared first and then the fields, because a piece put in the wrong place and a
    // row filled in wrongly are different errors.
    const auto attese = elenco_intero(db, collezione, cerca, filtro, vista);
    std::vector<std::string> ids, ordine;
    for (const auto& r : attese) ids.push_back(r.possesso_id);
    for (const auto& id : g.s.ordine) ordine.push_back(id.toStdString());
    QCOMPARE(ordine, ids);
    QCOMPARE(g.s.righe.size(), attese.size());
    long long copie = 0;
    std::size_t i = 0;
    for (const auto& r : g.s.righe) {
      QCOMPARE(r.possesso_id, attese[i].possesso_id);
      QCOMPARE(r.nome, attese[i].nome);
      QCOMPARE(r.numero, attese[i].numero);
      QCOMPARE(r.espansione, attese[i].espansione);
      QCOMPARE(r.quantita, attese[i].quantita);
      QCOMPARE(r.in_vendita, attese[i].in_vendita);
      copie += attese[i++].quantita;
    }
    QCOMPARE(g.s.badge->text(), QString("%1 copie").arg(copie));
    // The figures follow the collection and not the filter or the search, so the valuation gets
    // only the first. That is why they can differ from the count in the badge, which is summed
    // over the listed rows.
    const auto vp = core::prezzi::valore_possessi(
        db, std::nullopt,
        {.collezione_id = collezione.isEmpty() ? std::nullopt : std::optional(collezione.toStdString())});
    QCOMPARE(g.s.valore->valore->text(), desktop::ui::fmt_eur(vp.valore));
    QCOMPARE(g.s.speso->valore->text(), desktop::ui::fmt_eur(vp.pagato));
    QVERIFY(g.s.valore->sotto->text().startsWith(QString("%1 copie").arg(vp.copie)));
    QCOMPARE(g.s.vuota->isVisibleTo(&g.s), attese.empty());
    if (vista == "griglia") QCOMPARE(g.s.griglia->celle(), int(attese.size()));
    if (vista != "espansioni" || attese.empty()) return;
    // One section per expansion in the order of its first row, each counting its own cards.
    std::vector<std::optional<std::string>> gruppi;
    // The expected rows are already grouped, so a new section begins wherever the expansion
    // differs from that of the row before.
    for (const auto& r : attese)
      if (gruppi.empty() || gruppi.back() != r.espansione_id) gruppi.push_back(r.espansione_id);
    QCOMPARE(g.s.sezioni->blocchi(), int(gruppi.size()));
    std::size_t da = 0;
    for (int k = 0; k < g.s.sezioni->blocchi(); ++k) {
      // da is the first row of the section and n grows to its length. The ids go into a set
      // because the section counts different cards: several copies of one card count once, and
      // sealed products not at all.
      std::set<std::string> carte;
      std::size_t n = 0;
      for (; da + n < attese.size() && attese[da + n].espansione_id == gruppi[std::size_t(k)]; ++n)
        if (attese[da + n].oggetto_tipo == "carta") carte.insert(attese[da + n].oggetto_id);
      g.s.sezioni->mostra_blocco(k);
      QStringList conteggi;
      // The section's count is found by its style and its ending, as it has no name of its own.
      // Exactly one label must match, and it begins with the number of different cards.
      for (auto* l : g.s.sezioni->blocco(k)->findChildren<QLabel*>())
        if (l->objectName() == "Muted" && l->text().endsWith(" carte")) conteggi << l->text();
      QCOMPARE(conteggi.size(), 1);
      QVERIFY2(conteggi.front().startsWith(QString("%1 ").arg(carte.size())), qPrintable(conteggi.front()));
      QVERIFY(g.tile(QString::fromStdString(attese[da].possesso_id)));
      da += n;
    }
  }

  void nascosta_sul_lavoro_mostra_i_dati_nuovi() {
    prova::ContestoProva p({"collezione.sql"});
    QStackedWidget pila;
    auto* s = new ds::CollezioneScreen(p.ctx());
    desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
    auto* altra = new QWidget;
    pila.addWidget(s);
    pila.addWidget(altra);
    pila.resize(1400, 1000);
    pila.show();
    s->on_show();
    QTRY_VERIFY(!s->in_attesa());
    QCOMPARE(s->badge->text(), QString("18 copie"));
    const int disegni = s->disegni;
    pila.setCurrentWidget(altra);
    aggiungi_copie(p.ctx().db(), 3);
    p.ctx().db().exec("UPDATE possessi SET deleted_at = updated_at WHERE id = 'c1000000-0000-4000-8000-000000000005'");
    emit p.ctx().collezione_cambiata();
    // Even with the worker in use a hidden page starts no reading, so there is nothing to wait for
    // yet.
    QVERIFY(!s->in_attesa());
    QCOMPARE(s->disegni, disegni);
    pila.setCurrentWidget(s);
    s->on_show();
    QTRY_VERIFY(!s->in_attesa());
    QCOMPARE(s->disegni, disegni + 1);
    // Three copies added and one removed: 18 + 3 − 1 = 20, on 14 + 3 − 1 = 16 rows. Both changes
    // were made while the page was hidden and appear in a single drawing.
    QCOMPARE(s->badge->text(), QString("20 copie"));
    QCOMPARE(int(s->righe.size()), 16);
    QCOMPARE(s->valore->sotto->text(), QString("20 copie · 5 senza prezzo"));
    QVERIFY(!s->tiles.count(scen(5)));
  }

  void un_cambio_durante_la_lettura_non_mescola() {
    Pagina g;
    desktop::Mole::di(g.p.ctx()).soglia_lavoro = 0;
    auto& db = g.p.ctx().db();
    const int disegni = g.s.disegni;
    // Changes one after the other, each announced while the readings of the one before run.
    for (int k = 1; k <= 5; ++k) {
      db.exec("UPDATE possessi SET quantita = quantita + 1 WHERE id = 'c1000000-0000-4000-8000-000000000005'");
      // The second and fourth changes alter which rows exist, the others only a quantity. A page
      // put together from two different readings would therefore disagree with itself in its rows,
      // its tiles or its figures.
      if (k == 2) aggiungi_copie(db, 2);
      if (k == 4) db.exec("DELETE FROM possessi WHERE id = 'd2000000-0000-4000-8000-000000000001'");
      emit g.p.ctx().collezione_cambiata();
      QVERIFY(g.s.in_attesa());
    }
    QTRY_VERIFY(!g.s.in_attesa());
    // Only the last state is drawn, its rows, tiles and figures alike.
    QCOMPARE(g.s.disegni, disegni + 1);
    const int copie = g.n("SELECT SUM(quantita) FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'");
    QCOMPARE(g.s.badge->text(), QString("%1 copie").arg(copie));
    QVERIFY(g.s.valore->sotto->text().startsWith(QString("%1 copie").arg(copie)));
    QCOMPARE(int(g.s.righe.size()),
             g.n("SELECT COUNT(*) FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'"));
    QVERIFY(!g.s.tiles.empty());
    // Each tile is compared with the quantity now in the store, so one left over from an earlier
    // reading shows up by its badge, or by a copy that no longer exists.
    for (const auto& [id, t] : g.s.tiles) {
      QVERIFY(t);
      const int q = g.n("SELECT quantita FROM possessi WHERE id = '" + id.toStdString() + "'");
      QVERIFY2(t->badge->text().startsWith(QString("×%1").arg(q)), qPrintable(id + " " + t->badge->text()));
    }
    // The copy started at 1 and was raised in each of the five rounds.
    QCOMPARE(g.tile(scen(5))->badge->text(), QString("×6"));
    QVERIFY(avvisi.isEmpty());
  }

  void chiusa_con_lavoro_chiude_le_sue_connessioni_data() {
    QTest::addColumn<bool>("in_lettura");
    QTest::newRow("a metà lettura") << true;
    QTest::newRow("a lettura finita") << false;
  }
  void chiusa_con_lavoro_chiude_le_sue_connessioni() {
    QFETCH(bool, in_lettura);
    prova::ContestoProva p({"collezione.sql"});
    // So many rows make the reading last long enough for the page to be closed in the middle of
    // it.
    aggiungi_copie(p.ctx().db(), 20000);
    // The single connection is the one of the context. It stays open throughout, so the last check
    // returns to this number and not to zero.
    const int prima = connessioni_aperte(p.db_path);
    QCOMPARE(prima, 1);
    {
      ds::CollezioneScreen s(p.ctx());
      desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
      s.resize(1400, 1000);
      s.show();
      s.on_show();
      QVERIFY(s.in_attesa());
      // The workers' connections (the rows, the value, the most complete set) open as they start
      // reading, and stay open between readings; a first reading of a large store has more of
      // its own beside them while it reads.
      QTRY_VERIFY(connessioni_aperte(p.db_path) >= prima + 3);
      if (!in_lettura) {
        QTRY_VERIFY(!s.in_attesa());
        QCOMPARE(connessioni_aperte(p.db_path), prima + 3);
      }
    }
    // As at quit, with no event loop left to delete the jobs: those still running are waited
    // for, and every connection is closed by then.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(10000));
    QCOMPARE(connessioni_aperte(p.db_path), prima);
    // The job objects are deleted through the event loop, later than the end of their work. So
    // this check lets events run, while the connections had to be closed already.
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QVERIFY(avvisi.isEmpty());
  }

  void cifre_dopo_ogni_cambio_data() {
    // Each kind of change runs twice, with the readings done at once and on a worker, since prices
    // kept from an earlier drawing could go stale in either way.
    QTest::addColumn<QString>("cambio");
    QTest::addColumn<bool>("lavoro");
    for (const char* c : {"copia aggiunta", "quantità cambiata", "variante cambiata", "copia gradata", "copia rimossa",
                          "spostata in un'altra collezione", "prezzi dal catalogo", "fonte dei prezzi"}) {
      QTest::newRow(c) << QString(c) << false;
      QTest::newRow((std::string(c) + ", sul lavoro").c_str()) << QString(c) << true;
    }
  }
  void cifre_dopo_ogni_cambio() {
    // The page keeps the prices it has read from one drawing to the next: after each kind of
    // change its figures and tiles are those of a valuation read anew.
    QFETCH(QString, cambio);
    QFETCH(bool, lavoro);
    Pagina g;
    auto& ctx = g.p.ctx();
    auto& db = ctx.db();
    const std::string principale = PRINCIPALE.toStdString();
    const std::string sv01_001 = core::collezione::aggiungi(db, principale, "carta", "sv01-001", {.quantita = 3});
    // 0 sends the readings to a worker, while the store here is far below 2000 rows and is read at
    // once.
    desktop::Mole::di(g.p.ctx()).soglia_lavoro = lavoro ? 0 : 2000;
    g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(PRINCIPALE));
    emit ctx.collezione_cambiata();
    QTRY_VERIFY(!g.s.in_attesa());
    // Values the collection from the store with the price source now in force and nothing
    // remembered from before. It is a function because it is needed on both sides of the change.
    const auto fresco = [&] {
      return core::prezzi::valore_possessi(db, std::nullopt,
                                           {.collezione_id = principale, .fonte = ctx.fonte_prezzi().toStdString()});
    };
    const auto prima = fresco();
    QCOMPARE(g.s.valore->valore->text(), desktop::ui::fmt_eur(prima.valore));

    // The actions are only stored here, and the one named by the data row runs later. They capture
    // by reference, so they act on the store and the context as they are at that moment.
    const std::map<QString, std::function<void()>> cambi = {
        {"copia aggiunta", [&] { core::collezione::aggiungi(db, principale, "prodotto", "ct-12345"); }},
        {"quantità cambiata",
         [&] {
           core::collezione::aggiorna(db, scen(6).toStdString(), {{"quantita", 3LL}});
         }},
        {"variante cambiata",
         [&] {
           core::collezione::aggiorna(db, sv01_001, {{"variante", std::string("reverse")}});
         }},
        {"copia gradata",
         [&] {
           core::collezione::aggiorna(db, base(1).toStdString(), {{"graded", std::string("PSA 10")}});
         }},
        {"copia rimossa", [&] { core::collezione::rimuovi(db, scen(5).toStdString()); }},
        {"spostata in un'altra collezione",
         [&] {
           core::collezione::aggiorna(db, scen(6).toStdString(), {{"collezione_id", GIAPPONESI.toStdString()}});
         }},
        {"prezzi dal catalogo",
         [&] {
           // A package of the same catalogue with a newer day of prices for sv01-081, applied as the
           // catalogue updater applies it.
           const std::string pacchetto = (g.p.casa() / "catalogo.db").string();
           // VACUUM INTO writes a full copy of the store to a new file, which must not hold
           // anything yet. The package thus has the same catalogue and differs only in the row of
           // prices added next.
           SQLite::Statement v(db, "VACUUM INTO ?");
           v.bind(1, pacchetto);
           v.exec();
           {
             core::Db cat(pacchetto, SQLite::OPEN_READWRITE);
             cat.exec(
                 "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend) VALUES"
                 " ('carta', 'sv01-081', 'cardmarket', '2025-01-12', 'EUR', 8.0, 9.9)");
           }
           core::distribuzione::applica(db, pacchetto);
           // Says that prices have changed and not only copies, so that those kept by the page are
           // read again.
           ctx.prezzi_cambiati();
         }},
        {"fonte dei prezzi", [&] { ctx.set_fonte_prezzi(QStringLiteral("cardtrader")); }},
    };
    cambi.at(cambio)();
    emit ctx.collezione_cambiata();
    QTRY_VERIFY(!g.s.in_attesa());

    const auto dopo = fresco();
    // The change must move the value; if it did not, a page that kept the old figure would pass
    // the next check unnoticed.
    QVERIFY(dopo.valore != prima.valore);
    QCOMPARE(g.s.valore->valore->text(), desktop::ui::fmt_eur(dopo.valore));
    QString sotto = QString("%1 copie").arg(dopo.copie);
    if (dopo.senza_valore) sotto += QString(" · %1 senza prezzo").arg(dopo.senza_valore);
    QCOMPARE(g.s.valore->sotto->text(), sotto);
    QCOMPARE(g.s.speso->valore->text(), desktop::ui::fmt_eur(dopo.pagato));
    std::map<QString, std::optional<double>> valori;
    // Values of single copies over all the collections. Each tile must find its own among them,
    // since at() throws for an id that is missing.
    for (const auto& c : core::prezzi::valori_possesso(db, std::nullopt, {.fonte = ctx.fonte_prezzi().toStdString()}))
      valori[QString::fromStdString(c.id)] = c.valore;
    QVERIFY(!g.s.tiles.empty());
    for (const auto& [id, t] : g.s.tiles) QCOMPARE(t->prezzo->text(), desktop::ui::fmt_eur(valori.at(id)));
    QVERIFY(avvisi.isEmpty());
  }

  void griglia_vuota_dice_perche() {
    Pagina g(std::vector<std::string>{});
    g.p.ctx().db().exec("DELETE FROM possessi");
    emit g.p.ctx().collezione_cambiata();
    QVERIFY(g.s.vuota->isVisibleTo(&g.s));
    QVERIFY(!g.s.griglia->isVisibleTo(&g.s));
    QCOMPARE(g.s.vuota->text(), QString("Nessuna carta in collezione: aggiungi la prima con «+ Aggiungi»."));
    g.s.viste->select("espansioni");
    QVERIFY(g.s.vuota->isVisibleTo(&g.s));
    QVERIFY(!g.s.sezioni->isVisibleTo(&g.s));
    g.s.viste->select("masterset");
    // The master set has its own words for an empty collection, so the page's notice would say it
    // twice.
    QVERIFY(!g.s.vuota->isVisibleTo(&g.s));
    g.s.viste->select("griglia");
    aggiungi_copie(g.p.ctx().db(), 1);
    emit g.p.ctx().collezione_cambiata();
    QVERIFY(!g.s.vuota->isVisibleTo(&g.s));
    QVERIFY(g.s.griglia->isVisibleTo(&g.s));
    // A filter or a search that leaves nothing says so.
    g.s.filtri->select("vendita");
    QVERIFY(g.s.vuota->isVisibleTo(&g.s));
    // The store now has one copy, which is not for sale. The words must blame the filter, because
    // the invitation to add a first card would be untrue.
    QCOMPARE(g.s.vuota->text(), QString("Nessuna copia corrisponde al filtro o alla ricerca."));
    g.s.filtri->select("tutte");
    g.s.cerca->setText("nessuna carta così");
    QCOMPARE(g.s.vuota->text(), QString("Nessuna copia corrisponde al filtro o alla ricerca."));
    g.s.cerca->clear();
    QVERIFY(!g.s.vuota->isVisibleTo(&g.s));
  }

  void le_righe_non_aspettano_le_cifre() {
    Pagina g;
    desktop::Mole::di(g.p.ctx()).soglia_lavoro = 0;
    // Declared after g, so it is destroyed first and lets the worker go before the page is taken
    // down, even when a check fails halfway.
    CifreTrattenute ferme(g.s);
    const int disegni = g.s.disegni;
    const auto completi = g.s.lettura_completo.avvii();
    g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(GIAPPONESI));
    // The value of the other collection is not shown meanwhile: its cards say it comes. The most
    // complete set is over every collection: it stays.
    for (auto* c : {g.s.valore, g.s.speso}) QCOMPARE(c->valore->text(), desktop::ui::CARICO);
    QCOMPARE(g.s.completo->valore->text(), QString("Collezione Speciale"));
    // The rows and their count are drawn while the figures' reading is held.
    QTRY_COMPARE(g.s.disegni, disegni + 1);
    QCOMPARE(g.s.badge->text(), QString("3 copie"));
    QVERIFY(g.s.griglia->isVisibleTo(&g.s));
    QCOMPARE(g.s.griglia->celle(), int(g.s.righe.size()));
    QVERIFY(g.s.lettura_cifre.in_corso());
    // The page counts as waiting as long as any of its readings runs, although its rows are
    // already drawn.
    QVERIFY(g.s.in_attesa());
    for (auto* c : {g.s.valore, g.s.speso}) QCOMPARE(c->valore->text(), desktop::ui::CARICO);
    ferme.rilascia();
    QTRY_VERIFY(!g.s.in_attesa());
    QCOMPARE(g.s.valore->sotto->text(), QString("3 copie"));
    QCOMPARE(g.s.completo->valore->text(), QString("Collezione Speciale"));
    // The choice of a collection does not start the reading of the most complete set, and the
    // figures that arrive fill their cards without drawing the rows again.
    QCOMPARE(g.s.lettura_completo.avvii(), completi);
    QCOMPARE(g.s.disegni, disegni + 1);
    QVERIFY(avvisi.isEmpty());
  }

  void prima_delle_righe_la_pagina_dice_che_carica() {
    prova::ContestoProva p({"collezione.sql"});
    ds::CollezioneScreen s(p.ctx());
    desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
    // The hook must be in place before the page is shown, because the show is what starts the
    // readings. The holder also goes before the page, as it is declared after it.
    CifreTrattenute ferme(s);
    s.resize(1400, 1000);
    s.show();
    s.on_show();
    // Before any answer: neither an empty grid nor "—".
    QVERIFY(s.in_attesa());
    QVERIFY(s.vuota->isVisibleTo(&s));
    QCOMPARE(s.vuota->text(), desktop::ui::CARICO);
    QVERIFY(!s.griglia->isVisibleTo(&s));
    QVERIFY(!s.badge->isVisibleTo(&s));
    for (auto* c : {s.valore, s.speso, s.completo}) QCOMPARE(c->valore->text(), desktop::ui::CARICO);
    // The rows come by themselves while the figures are held back: the notice gives way to the
    // grid, and the count appears with it.
    QTRY_COMPARE(s.disegni, 1);
    QVERIFY(!s.vuota->isVisibleTo(&s));
    QVERIFY(s.badge->isVisibleTo(&s));
    QCOMPARE(s.badge->text(), QString("18 copie"));
    ferme.rilascia();
    QTRY_VERIFY(!s.in_attesa());
    QCOMPARE(s.valore->sotto->text(), QString("18 copie · 5 senza prezzo"));
  }

  // On a large store the window starts the start page's readings while it is made, before it is
  // shown or the page built, and says the page filled only once rows, count and figures are drawn.
  void la_finestra_legge_prima_di_mostrarsi() {
    prova::ContestoProva p({"collezione.sql"});
    // The page is made inside the window's constructor, by the function registered below, so the
    // holder can only be filled in there. Being declared before the window, it also outlives it.
    std::optional<CifreTrattenute> ferme;
    ds::Registro r;
    ds::registra(r, {"collezione", "Collezione", "collezione", [&ferme](desktop::AppContext& c) -> ds::Screen* {
                       auto* s = new ds::CollezioneScreen(c);
                       desktop::Mole::di(c).soglia_lavoro = 0;
                       ferme.emplace(*s);
                       return s;
                     }});
    auto w = std::make_unique<desktop::MainWindow>(p.ctx(), r);
    // Released before the window goes, whatever fails: its end waits for the held worker.
    const std::unique_ptr<void, std::function<void(void*)>> libera(&ferme, [&](void*) { ferme->rilascia(); });
    auto* s = qobject_cast<ds::CollezioneScreen*>(w->screens.value("collezione"));
    // The widgets do not exist yet, and still each of the three readings has been started once.
    // They begin while the window is being made, not when the page is first shown.
    QVERIFY(s && !s->built());
    QCOMPARE(s->lettura_righe.avvii(), 1u);
    QCOMPARE(s->lettura_cifre.avvii(), 1u);
    QCOMPARE(s->lettura_completo.avvii(), 1u);
    QSignalSpy piena(w.get(), &desktop::MainWindow::pagina_piena);
    QStringList visto;
    // Notes what the page shows at the very moment of the signal. Read afterwards, the same labels
    // could have been filled in later and would not prove that the signal waited for them.
    connect(w.get(), &desktop::MainWindow::pagina_piena, s, [&] {
      visto << s->badge->text() << QString::number(s->griglia->celle()) << s->valore->sotto->text()
            << s->completo->valore->text();
    });
    w->resize(1300, 840);
    w->show();
    QTRY_COMPARE(s->disegni, 1);
    QCOMPARE(s->badge->text(), QString("18 copie"));
    // The figures are still being read: the page has not filled.
    QCOMPARE(s->valore->valore->text(), desktop::ui::CARICO);
    QCOMPARE(piena.count(), 0);
    ferme->rilascia();
    QTRY_COMPARE(piena.count(), 1);
    // The count of the rows, the cells of the grid, the value and the most complete set were all
    // in place when the signal came.
    QCOMPARE(visto, QStringList({"18 copie", QString::number(s->righe.size()), "18 copie · 5 senza prezzo",
                                 "Collezione Speciale"}));
    QVERIFY(s->griglia->celle() > 0);
    // Nothing read twice for the first show.
    QCOMPARE(s->disegni, 1);
    QCOMPARE(s->lettura_righe.avvii(), 1u);
    QCOMPARE(s->lettura_cifre.avvii(), 1u);
    QVERIFY(avvisi.isEmpty());
  }

  // Answers that arrive before the widgets are made are drawn when they are, without reading again.
  void risposte_prima_dei_widget() {
    prova::ContestoProva p({"collezione.sql"});
    ds::CollezioneScreen s(p.ctx());
    desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
    s.leggi_in_anticipo();
    QVERIFY(s.in_attesa());
    QTRY_VERIFY(!s.in_attesa());
    QVERIFY(!s.built());
    s.resize(1400, 1000);
    s.show();
    s.on_show();
    // No events run between the show and this check: the answers kept from before are drawn within
    // the show itself.
    QCOMPARE(s.disegni, 1);
    QVERIFY(!s.in_attesa());
    QVERIFY(s.griglia->isVisibleTo(&s));
    QCOMPARE(s.griglia->celle(), int(s.righe.size()));
    QCOMPARE(s.badge->text(), QString("18 copie"));
    QCOMPARE(s.valore->sotto->text(), QString("18 copie · 5 senza prezzo"));
    QCOMPARE(s.completo->valore->text(), QString("Collezione Speciale"));
    QCOMPARE(s.lettura_righe.avvii(), 1u);
    QCOMPARE(s.lettura_cifre.avvii(), 1u);
    QCOMPARE(s.lettura_completo.avvii(), 1u);
    QVERIFY(avvisi.isEmpty());
  }

  void solo_le_righe_seguono_ricerca_filtro_e_vista_data() {
    QTest::addColumn<bool>("lavoro");
    QTest::newRow("subito") << false;
    QTest::newRow("sul lavoro") << true;
  }
  void solo_le_righe_seguono_ricerca_filtro_e_vista() {
    QFETCH(bool, lavoro);
    Pagina g;
    auto& ctx = g.p.ctx();
    desktop::Mole::di(g.p.ctx()).soglia_lavoro = lavoro ? 0 : 2000;
    // On the worker the figures of the change are still being read while the letters come.
    std::optional<CifreTrattenute> ferme;
    if (lavoro) ferme.emplace(g.s);
    aggiungi_copie(ctx.db(), 2);
    emit ctx.collezione_cambiata();
    // Read after the signal, so the readings it started are already counted, and any further start
    // must come from the search, the filter or the view.
    const auto cifre = g.s.lettura_cifre.avvii(), righe = g.s.lettura_righe.avvii();
    const auto completi = g.s.lettura_completo.avvii();
    for (const char* t : {"S", "Sp", "Spe", "Speciale 1"}) g.s.cerca->setText(t);
    g.s.filtri->select("carta");
    g.s.viste->select("espansioni");
    // Waits for the rows alone. The page as a whole is still waiting for the figures held above,
    // so in_attesa would not end here.
    QTRY_VERIFY(!g.s.lettura_righe.in_corso());
    QCOMPARE(int(g.s.righe.size()), 1);
    QCOMPARE(g.s.lettura_cifre.in_corso(), lavoro);
    if (ferme) ferme->rilascia();
    QTRY_VERIFY(!g.s.in_attesa());
    QVERIFY(g.s.lettura_righe.avvii() > righe);
    // Four searches, a filter and a view later, the figures have not been started again, nor was
    // their running reading dropped: its answer is the one shown.
    QCOMPARE(g.s.lettura_cifre.avvii(), cifre);
    QCOMPARE(g.s.lettura_completo.avvii(), completi);
    const auto vp = core::prezzi::valore_possessi(ctx.db(), std::nullopt, {.fonte = ctx.fonte_prezzi().toStdString()});
    QVERIFY(g.s.valore->sotto->text().startsWith(QString("%1 copie").arg(vp.copie)));
    QCOMPARE(g.s.valore->valore->text(), desktop::ui::fmt_eur(vp.valore));
    // The collection is an input of both.
    g.s.cb_coll->setCurrentIndex(g.s.cb_coll->findData(GIAPPONESI));
    QTRY_VERIFY(!g.s.in_attesa());
    // One more reading of the figures for the new collection; the most complete set does not
    // depend on it.
    QCOMPARE(g.s.lettura_cifre.avvii(), cifre + 1);
    QCOMPARE(g.s.lettura_completo.avvii(), completi);
    QVERIFY(avvisi.isEmpty());
  }

  void nascosta_non_legge_nulla_data() {
    QTest::addColumn<bool>("lavoro");
    QTest::newRow("subito") << false;
    QTest::newRow("sul lavoro") << true;
  }
  void nascosta_non_legge_nulla() {
    QFETCH(bool, lavoro);
    prova::ContestoProva p({"collezione.sql"});
    QStackedWidget pila;
    auto* s = new ds::CollezioneScreen(p.ctx());
    desktop::Mole::di(p.ctx()).soglia_lavoro = lavoro ? 0 : 2000;
    auto* altra = new QWidget;
    pila.addWidget(s);
    pila.addWidget(altra);
    pila.resize(1400, 1000);
    pila.show();
    s->on_show();
    // The show's second refresh, from the event loop, included.
    QCoreApplication::processEvents();
    QTRY_VERIFY(!s->in_attesa());
    const auto righe = s->lettura_righe.avvii(), cifre = s->lettura_cifre.avvii();
    const auto completi = s->lettura_completo.avvii();
    pila.setCurrentWidget(altra);
    for (int k = 0; k < 3; ++k) {
      p.ctx().db().exec(
          "UPDATE possessi SET quantita = quantita + 1 WHERE id = 'c1000000-0000-4000-8000-000000000005'");
      emit p.ctx().collezione_cambiata();
    }
    // And another program's write.
    p.sql("UPDATE possessi SET quantita = quantita + 1 WHERE id = 'c1000000-0000-4000-8000-000000000005'");
    // Lets anything the changes may have queued run now, so that a reading started late would be
    // seen by the counters below.
    QCoreApplication::processEvents();
    QVERIFY(!s->in_attesa());
    QCOMPARE(s->lettura_righe.avvii(), righe);
    QCOMPARE(s->lettura_cifre.avvii(), cifre);
    QCOMPARE(s->lettura_completo.avvii(), completi);
    QCOMPARE(s->badge->text(), QString("18 copie"));
    // Shown again: one reading of each, of the newest data.
    pila.setCurrentWidget(s);
    s->on_show();
    QTRY_VERIFY(!s->in_attesa());
    QCOMPARE(s->lettura_righe.avvii(), righe + 1);
    QCOMPARE(s->lettura_cifre.avvii(), cifre + 1);
    QCOMPARE(s->lettura_completo.avvii(), completi + 1);
    // Three changes announced by the program and one written from outside, each adding a copy: 18
    // + 4 = 22. The last was never announced, and the reading at the show finds it all the same.
    QCOMPARE(s->badge->text(), QString("22 copie"));
    QCOMPARE(s->valore->sotto->text(), QString("22 copie · 5 senza prezzo"));
  }

  void pagina_chiusa_con_lavoro_in_corso() {
    prova::ContestoProva p({"collezione.sql"});
    {
      // The page lives only in this block and is destroyed while its readings run. Its answers
      // must then be dropped and not delivered to an object that has gone.
      ds::CollezioneScreen s(p.ctx());
      desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
      s.resize(1400, 1000);
      s.show();
      s.on_show();
      QVERIFY(s.in_attesa());
    }
    // The job ends by itself; its answer finds no page.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(10000));
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
  }
};

// The test classes with Q_OBJECT are defined in this .cpp and not in a header, so the output of
// moc has to be included after them; without it the link fails for want of their meta-objects.
QTEST_MAIN(TestCollezione)
#include "test_collezione_pagina.moc"
