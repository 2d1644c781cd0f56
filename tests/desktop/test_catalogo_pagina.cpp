// The catalogue page on the fixture: the first navigation, the list filter, the sealed list,
// the product names inside an expansion and the multi-selection into the insert panel.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include "desktop/dialogs/inserisci.h"
#include "desktop/screens/catalogo.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/griglia.h"
#include "tests/desktop/contesto_prova.h"

namespace ds = desktop::screens;

namespace {

QStringList nomi_set(ds::CatalogoScreen& s) {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QStringList out;
  for (auto* t : s.findChildren<ds::SetTile*>()) {
    if (!t->isVisibleTo(&s) || t->property("eliminando").toBool()) continue;
    out << t->findChild<desktop::ui::ElidedLabel*>()->testo_completo();
  }
  return out;
}

desktop::ui::Tile* tile(ds::CatalogoScreen& s, const QString& id) {
  for (auto* t : s.tiles)
    if (t->payload().toList().value(1).toString() == id) return t;
  return nullptr;
}

}  // namespace

class TestCatalogo : public QObject {
  Q_OBJECT
 private slots:
  void apri_prima_di_mostrare_costruisce_una_volta() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.apri({{"espansione_id", "sv01"}});
    QVERIFY(s.built());
    s.on_show();
    s.show();
    QCoreApplication::processEvents();
    QCOMPARE(s.costruzioni, 1);
    QCOMPARE(s.stack->currentIndex(), 1);
    QCOMPARE(s.titolo_l->text(), QString("Scarlatto e Violetto"));
    QCOMPARE(s.tiles.size(), std::size_t(6));
    QCOMPARE(s.sottotitolo->text().section("  ·  ", 0, 0), QString("3 / 6 possedute · 2023"));
    // An unknown expansion changes nothing.
    s.apri({{"espansione_id", "nessuna"}});
    QCOMPARE(s.titolo_l->text(), QString("Scarlatto e Violetto"));
  }

  void filtro_e_ricerca() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    QCoreApplication::processEvents();
    QCOMPARE(nomi_set(s).size(), 3);
    s.cerca->setText("tg");
    QCoreApplication::processEvents();
    QCOMPARE(s.sottotitolo->text(), QString("1 espansioni"));
    s.cerca->setText("promo");
    QCOMPARE(s.sottotitolo->text(), QString("1 espansioni"));  // the Italian name
    s.cerca->setText("sv");
    QCOMPARE(s.sottotitolo->text(), QString("3 espansioni"));
    // Enter searches cards; a search without results changes nothing.
    s.cerca->setText("zzzz");
    QTest::keyClick(s.cerca, Qt::Key_Return);
    QCOMPARE(s.stack->currentIndex(), 0);
    s.cerca->setText("koraidon");
    QTest::keyClick(s.cerca, Qt::Key_Return);
    QCOMPARE(s.stack->currentIndex(), 1);
    QCOMPARE(s.titolo_l->text(), QString("Risultati per «koraidon»"));
    QCOMPARE(s.sottotitolo->text(), QString("2 carte"));
    QVERIFY(!s.modo->isVisibleTo(&s));
    QVERIFY(s.indietro->isVisibleTo(&s));
  }

  void nomi_brevi_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("due punti") << "Scarlatto e Violetto: Booster"
                               << "Booster";
    QTest::newRow("nome inglese") << "Scarlet & Violet - Booster Box"
                                  << "Booster Box";
    QTest::newRow("maiuscole") << "SCARLET & VIOLET | Tin"
                               << "Tin";
    QTest::newRow("due caratteri in più") << "Scarlet & VioletXY"
                                          << "Scarlet & VioletXY";
    QTest::newRow("un carattere in più") << "Scarlet & Violet!"
                                         << "Scarlet & Violet!";
    QTest::newRow("solo separatori") << "Scarlet & Violet – : "
                                     << "Scarlet & Violet – : ";
    QTest::newRow("altro nome") << "Paldea Evolved ETB"
                                << "Paldea Evolved ETB";
  }
  void nomi_brevi() {
    QFETCH(QString, nome);
    QFETCH(QString, atteso);
    core::catalogo::Espansione e{.id = "sv01", .nome = "Scarlatto e Violetto", .nome_en = "Scarlet & Violet"};
    QCOMPARE(ds::nome_breve(nome, e), atteso);
  }

  void selezione_nel_pannello() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 500);
    s.show();
    s.on_show();
    s.apri({{"espansione_id", "sv01"}});
    QCoreApplication::processEvents();
    // The sold-out card has no badge.
    QCOMPARE(tile(s, "sv01-001")->badge->isVisibleTo(&s), false);
    QCOMPARE(tile(s, "sv01-081")->badge->text(), QString("×2"));
    QTest::mouseClick(tile(s, "sv01-002"), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(tile(s, "sv01-125"), Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(s.barra->isVisibleTo(&s));
    QCOMPARE(s.aggiungi_sel->text(), QString("Aggiungi 3 selezionate"));
    QVERIFY(tile(s, "sv01-081")->selected());
    QStringList aperti;
    s.esegui = [&](QDialog& d) {
      auto& pannello = dynamic_cast<desktop::dialogs::InserisciDialog&>(d);
      for (const auto& id : pannello.ids()) aperti << QString::fromStdString(id);
      pannello.salva();
      return d.result() == QDialog::Accepted;
    };
    s.aggiungi_sel->click();
    QCOMPARE(aperti, QStringList({"sv01-002", "sv01-081", "sv01-125"}));
    QCOMPARE(QString::fromStdString(
                 p.sql("SELECT group_concat(oggetto_id || ':' || n, ',') FROM (SELECT oggetto_id, SUM(quantita) n FROM "
                       "possessi WHERE stato = 'posseduto' AND deleted_at IS NULL AND oggetto_id IN "
                       "('sv01-002','sv01-081','sv01-125') GROUP BY oggetto_id ORDER BY oggetto_id)")),
             QString("sv01-002:1,sv01-081:3,sv01-125:2"));
    QCOMPARE(s.selezione.quante(), 0);
    QVERIFY(!s.barra->isVisibleTo(&s));
    QCOMPARE(tile(s, "sv01-081")->badge->text(), QString("×3"));
    QCOMPARE(tile(s, "sv01-125")->badge->text(), QString("×2"));
    QCOMPARE(tile(s, "sv01-002")->badge->text(), QString("×1"));
    QCoreApplication::processEvents();
  }

  void sigillati_con_prodotti_occidentali_prima() {
    prova::ContestoProva p;
    auto& db = p.ctx().db();
    db.exec(
        "INSERT INTO prodotti (id, espansione_id, nome_en, nome_it, tipo) VALUES"
        " ('jp-b', 'jp-sv1a', 'Triplet Beat Box', NULL, 'box'),"
        " ('sv-b', 'sv01', 'Scarlet & Violet: Booster', NULL, 'booster')");
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    s.chips->select("prodotti");
    QCoreApplication::processEvents();
    const QStringList n = nomi_set(s);
    QCOMPARE(n.last(), QString("Triplet Beat"));
    QVERIFY(!n.contains("Scarlet & Violet Trainer Gallery"));
    QVERIFY(s.tipi->isVisibleTo(&s));
    s.findChildren<ds::SetTile*>().first();
  }

  void ridimensiona_ridisegna_dopo_la_pausa() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    QCoreApplication::processEvents();
    const int prima = s.disegni_elenco;
    s.resize(700, 800);
    QCoreApplication::processEvents();
    QCOMPARE(s.disegni_elenco, prima);
    QTRY_VERIFY_WITH_TIMEOUT(s.disegni_elenco > prima, 1000);
  }
};

QTEST_MAIN(TestCatalogo)
#include "test_catalogo_pagina.moc"
