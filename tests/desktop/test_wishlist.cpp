// The wishlist: its one writer on a real store (checked with the sqlite3 command), the target
// cell and the status text, and the page on the fixture: rows, edits and removals.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "desktop/screens/wishlist.h"
#include "tests/desktop/contesto_prova.h"

namespace ws = desktop::screens;

namespace {

QStringList riga(QTableWidget* t, int r) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << (t->item(r, c) ? t->item(r, c)->text() : QString("<nessuna>"));
  return out;
}

}  // namespace

class TestWishlist : public QObject {
  Q_OBJECT
 private slots:
  void aggiungi_su_store_vero() {
    prova::ContestoProva p;
    auto& db = p.ctx().db();
    const std::string righe = "SELECT COUNT(*) FROM preferiti";
    const std::string stato =
        "SELECT id || '|' || created_at || '|' || IFNULL(prezzo_target, 'NULL') || '|' || IFNULL(deleted_at, 'viva') "
        "|| '|' || tipo FROM preferiti WHERE oggetto_tipo = 'carta' AND oggetto_id = 'sv01-081'";
    ws::aggiungi_wishlist(db, "carta", "sv01-081");
    QCOMPARE(p.sql(righe), "1");
    const QStringList prima = QString::fromStdString(p.sql(stato)).split('|');
    QCOMPARE(prima.mid(2), QStringList({"NULL", "viva", "wishlist"}));
    QCOMPARE(p.sql("SELECT created_at = updated_at FROM preferiti"), "1");

    // Again, with a target: still one row.
    ws::aggiungi_wishlist(db, "carta", "sv01-081", 7.5);
    QCOMPARE(p.sql(righe), "1");
    QCOMPARE(QString::fromStdString(p.sql(stato)).split('|'),
             QStringList({prima[0], prima[1], "7.5", "viva", "wishlist"}));

    // Removed, then added: the same row comes back live, target cleared, newer updated_at.
    ws::rimuovi_wishlist(db, prima[0].toStdString());
    QCOMPARE(p.sql("SELECT deleted_at IS NOT NULL AND deleted_at = updated_at FROM preferiti"), "1");
    QVERIFY(ws::righe_wishlist(db).empty());
    p.sql("UPDATE preferiti SET updated_at = '2025-01-01T00:00:00+00:00', deleted_at = '2025-01-01T00:00:00+00:00'");
    ws::aggiungi_wishlist(db, "carta", "sv01-081");
    QCOMPARE(p.sql(righe), "1");
    QCOMPARE(QString::fromStdString(p.sql(stato)).split('|'),
             QStringList({prima[0], prima[1], "NULL", "viva", "wishlist"}));
    QCOMPARE(p.sql("SELECT updated_at > '2025-01-01T00:00:00+00:00' FROM preferiti"), "1");

    // A product is a different object even with the same id text.
    ws::aggiungi_wishlist(db, "prodotto", "sv01-081", 3);
    QCOMPARE(p.sql(righe), "2");
  }

  void obiettivo_e_stato_data() {
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("esito");  // valore, cancella, ignora
    QTest::addColumn<double>("valore");
    QTest::addColumn<QString>("mostrato");
    QTest::addColumn<QString>("stato");  // against a market price of € 10,00
    QTest::newRow("virgola") << "12,5"
                             << "valore" << 12.5 << "12,50"
                             << "sotto obiettivo ✓";
    QTest::newRow("euro") << "€ 7"
                          << "valore" << 7.0 << "7,00"
                          << "+€ 3,00 sopra";
    QTest::newRow("sopra il mercato") << "12"
                                      << "valore" << 12.0 << "12,00"
                                      << "sotto obiettivo ✓";
    QTest::newRow("sotto il mercato") << "8"
                                      << "valore" << 8.0 << "8,00"
                                      << "+€ 2,00 sopra";
    QTest::newRow("uguale") << "10"
                            << "valore" << 10.0 << "10,00"
                            << "sotto obiettivo ✓";
    QTest::newRow("migliaia") << "1234,5"
                              << "valore" << 1234.5 << "1234,50"
                              << "sotto obiettivo ✓";
    QTest::newRow("zero") << "0"
                          << "valore" << 0.0 << ""
                          << "";
    QTest::newRow("vuoto") << ""
                           << "cancella" << 0.0 << ""
                           << "";
    QTest::newRow("solo euro") << " € "
                               << "cancella" << 0.0 << ""
                               << "";
    QTest::newRow("punto delle migliaia") << "1.234,50"
                                          << "ignora" << 0.0 << ""
                                          << "";
    QTest::newRow("parole") << "abc"
                            << "ignora" << 0.0 << ""
                            << "";
    QTest::newRow("nan") << "nan"
                         << "ignora" << 0.0 << ""
                         << "";
    QTest::newRow("inf") << "inf"
                         << "ignora" << 0.0 << ""
                         << "";
  }
  void obiettivo_e_stato() {
    QFETCH(QString, testo);
    QFETCH(QString, esito);
    QFETCH(double, valore);
    QFETCH(QString, mostrato);
    QFETCH(QString, stato);
    const auto letto = ws::leggi_obiettivo(testo);
    QCOMPARE(letto.has_value(), esito != "ignora");
    if (!letto) return;
    QCOMPARE(letto->has_value(), esito == "valore");
    if (esito == "valore") QCOMPARE(**letto, valore);
    QCOMPARE(ws::testo_obiettivo(*letto), mostrato);
    QCOMPARE(ws::testo_stato(10.0, *letto), stato);
    // Without a market price there is no status.
    QCOMPARE(ws::testo_stato(std::nullopt, *letto), QString());
  }

  void pagina_righe_modifica_rimozione() {
    // Refilling the table inside the cell's change would delete the editor's item while it commits.
    QTest::failOnWarning(QRegularExpression("does not belong to this view"));
    prova::ContestoProva p({"acquisti.sql", "valore_wishlist.sql"});
    ws::WishlistScreen s(p.ctx());
    s.on_show();
    QTableWidget* t = s.tabella;
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(riga(t, 0), QStringList({"Sprigatito", "Scarlet & Violet Trainer Gallery · TG01", "€ 10,00", "12,00",
                                      "sotto obiettivo ✓"}));
    QCOMPARE(riga(t, 1), QStringList({"Pikachu", "Promo Black Star SV · PRE", "€ 10,00", "8,00", "+€ 2,00 sopra"}));
    QCOMPARE(riga(t, 2), QStringList({"Miraidon-ex", "Scarlatto e Violetto · 081", "€ 7,20", "", ""}));
    QCOMPARE(riga(t, 3), QStringList({"Box di buste Scarlatto e Violetto", "Sigillato", "€ 138,50", "", ""}));
    QCOMPARE(riga(t, 4), QStringList({"?", "", "—", "5,00", ""}));
    QCOMPARE(t->item(0, 0)->data(Qt::UserRole).toString(), QString("b0a1b2c3-0000-4000-8000-000000000001"));
    for (int c = 0; c < 5; ++c)
      QCOMPARE(bool(t->item(0, c)->flags() & Qt::ItemIsEditable), c == ws::WishlistScreen::COL_OBIETTIVO);

    // A real edit of the cell, as the user types it and presses Enter.
    const std::string target = "SELECT IFNULL(prezzo_target, 'NULL') FROM preferiti WHERE id = ";
    const std::string tg01 = target + "'b0a1b2c3-0000-4000-8000-000000000001'";
    const auto modifica = [&](int r, const QString& testo) {
      t->setCurrentCell(r, ws::WishlistScreen::COL_OBIETTIVO);
      t->editItem(t->item(r, ws::WishlistScreen::COL_OBIETTIVO));
      auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      QVERIFY(editor && t->isAncestorOf(editor));
      editor->selectAll();
      QTest::keyClick(editor, Qt::Key_Delete);
      QTest::keyClicks(editor, testo);
      QTest::keyClick(editor, Qt::Key_Return);
      QCoreApplication::processEvents();
    };
    s.show();
    QApplication::setActiveWindow(&s);
    QVERIFY(QTest::qWaitForWindowActive(&s));
    modifica(0, "8,5");
    QCOMPARE(p.sql(tg01), "8.5");
    QCOMPARE(p.sql("SELECT updated_at > created_at FROM preferiti WHERE id = 'b0a1b2c3-0000-4000-8000-000000000001'"),
             "1");
    QTRY_COMPARE(riga(t, 0).mid(3), QStringList({"8,50", "+€ 1,50 sopra"}));
    // Not a number: stored target unchanged, the typed text stays until the next refresh.
    modifica(0, "1.234,50");
    QCOMPARE(p.sql(tg01), "8.5");
    QCoreApplication::processEvents();  // whatever the edit posted has run
    QCOMPARE(t->item(0, 3)->text(), QString("1.234,50"));
    s.refresh();
    QCOMPARE(t->item(0, 3)->text(), QString("8,50"));
    modifica(0, "");
    QCOMPARE(p.sql(tg01), "NULL");
    QTRY_COMPARE(riga(t, 0).mid(3), QStringList({"", ""}));
    // Edits of other columns are not possible and would be ignored.
    t->item(1, 2)->setText("€ 1,00");
    QCOMPARE(p.sql(target + "'b0a1b2c3-0000-4000-8000-000000000002'"), "8.0");

    // Removal: nothing selected does nothing; two selected rows go, without a question.
    t->clearSelection();
    s.rimuovi->click();
    QCOMPARE(t->rowCount(), 5);
    t->selectionModel()->select(t->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    t->selectionModel()->select(t->model()->index(3, 2), QItemSelectionModel::Select);
    s.rimuovi->click();
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(p.sql("SELECT group_concat(id, ',') FROM (SELECT id FROM preferiti WHERE deleted_at IS NOT NULL "
                   "AND updated_at = deleted_at ORDER BY id)"),
             "b0a1b2c3-0000-4000-8000-000000000002,b0a1b2c3-0000-4000-8000-000000000004,"
             "b0a1b2c3-0000-4000-8000-000000000006");
  }

  // A refresh with nothing changed, or a change while the page is out of view, reads and draws
  // nothing (the rows' items stay the same objects); the next show draws the change.
  void nascosta_non_ridisegna() {
    prova::ContestoProva p({"acquisti.sql", "valore_wishlist.sql"});
    ws::WishlistScreen s(p.ctx());
    s.on_show();
    QCoreApplication::processEvents();  // the first show's second refresh
    QTableWidget* t = s.tabella;
    QCOMPARE(t->rowCount(), 5);
    const QTableWidgetItem* primo = t->item(0, 0);
    const auto letture = s.lettura().avvii();
    s.refresh();
    QCOMPARE(t->item(0, 0), primo);
    QVERIFY(!s.isVisible());
    ws::rimuovi_wishlist(p.ctx().db(), "b0a1b2c3-0000-4000-8000-000000000001");
    emit p.ctx().collezione_cambiata();
    QCOMPARE(t->item(0, 0), primo);
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(s.lettura().avvii(), letture);
    s.on_show();
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(t->item(0, 0)->text(), QString("Pikachu"));
    QCOMPARE(s.lettura().avvii(), letture + 1);
  }
};

QTEST_MAIN(TestWishlist)
#include "test_wishlist.moc"
