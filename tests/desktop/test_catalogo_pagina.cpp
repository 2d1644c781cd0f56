// The catalogue page on the fixture: the first navigation, the list filter, the sealed list and
// its product views, the product names inside an expansion, the multi-selection into the insert
// panel and the grid's scroll position across a save.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QtTest>
#include <memory>

#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/screens/catalogo.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/griglia.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/desktop/storico_locale.h"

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

// The plain text of a tooltip.
QString testo(const QString& tooltip) { return QTextDocumentFragment::fromHtml(tooltip).toPlainText(); }

// "id|name|sub-line|tooltip" of every tile on show.
QStringList righe(ds::CatalogoScreen& s) {
  QStringList out;
  for (auto* t : s.tiles)
    out << QStringList{t->payload().toList().value(1).toString(), testo(t->nome->toolTip()), testo(t->sotto->toolTip()),
                       testo(t->toolTip())}
               .join('|');
  return out;
}

ds::SetTile* set_tile(ds::CatalogoScreen& s, const QString& nome) {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  for (auto* t : s.findChildren<ds::SetTile*>())
    if (t->isVisibleTo(&s) && t->findChild<desktop::ui::ElidedLabel*>()->testo_completo() == nome) return t;
  return nullptr;
}

QPushButton* bottone_che_inizia(QWidget& w, const QString& testo) {
  for (auto* b : w.findChildren<QPushButton*>())
    if (b->text().startsWith(testo)) return b;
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

  // In a 1600 px window (the page 1368 px wide) and in a laptop's 1366 px one (1134 px) the grid's
  // sub-title shows its whole hint, and the search box stays whole at the right.
  void sottotitolo_intero_data() {
    QTest::addColumn<int>("larghezza");
    QTest::newRow("1600 px") << 1368;
    QTest::newRow("1366 px") << 1134;
  }
  void sottotitolo_intero() {
    QFETCH(int, larghezza);
    prova::ContestoProva p;
    qApp->setStyleSheet(p.ctx().theme().qss());
    ds::CatalogoScreen s(p.ctx());
    s.resize(larghezza, 800);
    s.show();
    s.on_show();
    s.apri({{"espansione_id", "sv01"}});
    QCoreApplication::processEvents();
    const QString t = s.sottotitolo->text();
    QVERIFY(t.endsWith("clic per i dettagli, Shift+clic o Ctrl+clic per selezionare"));
    const QRect serve =
        s.sottotitolo->fontMetrics().boundingRect(QRect(0, 0, s.sottotitolo->width(), 10000), Qt::TextWordWrap, t);
    QVERIFY2(serve.width() <= s.sottotitolo->width() && serve.height() <= s.sottotitolo->height(),
             qPrintable(QString("%1x%2 in %3x%4")
                            .arg(serve.width())
                            .arg(serve.height())
                            .arg(s.sottotitolo->width())
                            .arg(s.sottotitolo->height())));
    QVERIFY(s.cerca->mapTo(&s, QPoint(s.cerca->width(), 0)).x() <= s.width());
    qApp->setStyleSheet({});
  }

  // A set's symbol that never arrives leaves no empty slot: every name starts at the tile's
  // margin unless its symbol is drawn.
  void simboli_assenti_non_spostano_i_nomi() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    int n = 0;
    for (auto* t : s.findChildren<ds::SetTile*>()) {
      if (!t->isVisibleTo(&s)) continue;
      ++n;
      auto* nome = t->findChild<desktop::ui::ElidedLabel*>();
      QCOMPARE(t->simbolo->isVisibleTo(t), !t->simbolo->pixmap().isNull());
      if (!t->simbolo->isVisibleTo(t)) QCOMPARE(nome->mapTo(t, QPoint()).x(), t->layout()->contentsMargins().left());
    }
    QVERIFY(n > 0);
  }

  // A series taller than the window: the rows below the view come as stand-ins and become their
  // tiles from the event loop as far as two windows below it, the rest as the list scrolls near
  // them, each in its place: in the end the list reads as one made at once in a window tall
  // enough for all of it.
  void file_sotto_la_vista_poi() {
    const auto altre = [](prova::ContestoProva& p) {
      for (int i = 1; i <= 80; ++i)
        p.ctx().db().exec(QStringLiteral("INSERT INTO espansioni (id, serie_id, nome_en, regione, data_uscita) VALUES "
                                         "('x%1', 'sv', 'Set %1', 'INT', '2020-01-%1')")
                              .arg(i, 2, 10, QLatin1Char('0'))
                              .toStdString());
    };
    // "name@x,y" of every tile on show, in reading order.
    const auto disposte = [](ds::CatalogoScreen& s) {
      std::vector<std::tuple<int, int, QString>> v;
      for (auto* t : s.findChildren<ds::SetTile*>())
        if (t->isVisibleTo(&s)) {
          const QPoint q = t->mapTo(s.elenco->widget(), QPoint());
          v.emplace_back(q.y(), q.x(), t->findChild<desktop::ui::ElidedLabel*>()->testo_completo());
        }
      std::sort(v.begin(), v.end());
      QStringList out;
      for (const auto& [y, x, nome] : v) out << QStringLiteral("%1@%2,%3").arg(nome).arg(x).arg(y);
      return out;
    };
    // The page on the store with the other sets, shown at that height.
    const auto mostrata = [&](prova::ContestoProva& p, int alta) {
      altre(p);
      auto s = std::make_unique<ds::CatalogoScreen>(p.ctx());
      s->resize(1280, alta);
      s->show();
      s->on_show();
      return s;
    };
    QStringList attese;
    {
      prova::ContestoProva p;
      const auto tutta = mostrata(p, 5000);
      QTRY_COMPARE(disposte(*tutta).size(), 83);
      QTRY_VERIFY(!tutta->occupata());
      attese = disposte(*tutta);
    }
    prova::ContestoProva p;
    const auto pagina = mostrata(p, 800);
    ds::CatalogoScreen& s = *pagina;
    const auto subito = s.findChildren<ds::SetTile*>().size();
    QVERIFY(s.occupata());
    // A tile or block laid into a list on show is shown by a later event of its own: the tiles are
    // counted once none made so far waits for it (hidden, yet never hidden on purpose).
    const auto tutte_mostrate = [&] {
      for (auto* w : s.elenco->widget()->findChildren<QWidget*>())
        if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->parentWidget()->isVisible())
          return false;
      return true;
    };
    QTRY_VERIFY(!s.occupata() && tutte_mostrate());
    const auto vicine = disposte(s).size();
    QVERIFY2(0 < subito && subito < vicine && vicine < 83, qPrintable(QStringLiteral("%1 %2").arg(subito).arg(vicine)));
    // Once laid out, no stand-in is left in view: those the scroll brings into it are made at once.
    const auto in_vista = [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QWidget* lista = s.elenco->widget();
      const QRect vista(0, s.elenco->verticalScrollBar()->value(), lista->width(), s.elenco->viewport()->height());
      int n = 0;
      for (auto* w : lista->findChildren<QWidget*>())
        if (w->metaObject() == &QWidget::staticMetaObject && w->width() == ds::SetTile::LARGHEZZA &&
            !w->parentWidget()->isHidden() && vista.intersects(QRect(w->mapTo(lista, QPoint()), w->size())))
          ++n;
      return n;
    };
    QCOMPARE(in_vista(), 0);
    auto* barra = s.elenco->verticalScrollBar();
    for (int y = 0; y < barra->maximum(); y += barra->pageStep()) {
      barra->setValue(y);
      QCOMPARE(in_vista(), 0);
      QTRY_VERIFY(!s.occupata());
    }
    barra->setValue(barra->maximum());
    QTRY_COMPARE(disposte(s), attese);
  }

  void filtro_e_ricerca() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    QCoreApplication::processEvents();
    QCOMPARE(nomi_set(s).size(), 3);
    // The tiles' names are 14 px, the series' headings not.
    auto* nome = set_tile(s, "Scarlatto e Violetto")->findChild<desktop::ui::ElidedLabel*>();
    nome->ensurePolished();
    QCOMPARE(nome->font().pixelSize(), 14);
    for (auto* l : s.findChildren<QLabel*>())
      if (l->text() == "Scarlet & Violet" && l->isVisibleTo(&s)) {
        l->ensurePolished();
        QVERIFY(l->font().pixelSize() != 14);
      }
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
    // The bar's own buttons: all, none, then the three inverted twice.
    const auto premi = [&](const char* testo) {
      for (auto* b : s.barra->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(testo)) return b->click();
      QFAIL(testo);
    };
    premi("Tutte");
    const int tutte = s.selezione.quante();
    QVERIFY(tutte > 3);
    premi("Nessuna");
    QCOMPARE(s.selezione.quante(), 0);
    QTest::mouseClick(tile(s, "sv01-002"), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(tile(s, "sv01-125"), Qt::LeftButton, Qt::ShiftModifier);
    premi("Inverti");
    QCOMPARE(s.selezione.quante(), tutte - 3);
    QVERIFY(!tile(s, "sv01-081")->selected());
    premi("Inverti");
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

  void prodotti_di_un_espansione_per_tipo_e_nome() {
    prova::ContestoProva p({"catalogo_pagina.sql"});
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    s.chips->select("prodotti");
    QCoreApplication::processEvents();
    QVERIFY(set_tile(s, "Scarlatto e Violetto"));
    QCOMPARE(set_tile(s, "Scarlatto e Violetto")->info->text(), QString("2023 · 7 prodotti"));
    QTest::mouseClick(set_tile(s, "Scarlatto e Violetto"), Qt::LeftButton);
    QCOMPARE(s.stack->currentIndex(), 1);
    QCOMPARE(s.titolo_l->text(), QString("Scarlatto e Violetto"));
    QCOMPARE(s.sottotitolo->text(), QString("7 prodotti"));
    QVERIFY(s.indietro->isVisibleTo(&s));
    QVERIFY(!s.modo->isVisibleTo(&s));
    // The six codes in their order, then the others by name; the expansion's name goes.
    QCOMPARE(righe(s),
             QStringList({"ct-40001|Booster|Bustina · IT|Scarlatto e Violetto: Booster",
                          "ct-12345|Box di buste Scarlatto e Violetto|Box · EN|",
                          "ct-40003|Booster Bundle|ETB / bundle · EN|Scarlet & Violet Booster Bundle",
                          "ct-40002|Scarlatto e Violetto 2|Mazzo · IT|",
                          "ct-40004|Card Sleeves|Altro · EN|Scarlet & Violet Card Sleeves",
                          "ct-12346|Elite Trainer Box Koraidon|etb · EN|"
                          "Scarlet & Violet Elite Trainer Box Koraidon",
                          "ct-40005|Premium Collection|collection · EN|Scarlet & Violet Premium Collection"}));
    QCOMPARE(tile(s, "ct-12345")->prezzo->text(), QString("€ 138,50"));
    QCOMPARE(tile(s, "ct-12345")->art->height(), tile(s, "ct-12345")->art->width());
    // A type chip inside the expansion narrows it; Shift on a product opens the detail.
    s.tipi->select("bundle");
    QCOMPARE(righe(s), QStringList({"ct-40003|Booster Bundle|ETB / bundle · EN|Scarlet & Violet Booster Bundle"}));
    prova::StoricoLocale storico(prova::StoricoLocale::Modo::manca);
    desktop::dialogs::DettaglioDialog::opzioni_storico = storico.opzioni();
    QStringList aperti;
    s.esegui = [&](QDialog& d) {
      aperti << d.metaObject()->className() + QStringLiteral(":") + d.windowTitle();
      return false;
    };
    QTest::mouseClick(tile(s, "ct-40003"), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(aperti, QStringList{"desktop::dialogs::DettaglioDialog:Scarlet & Violet Booster Bundle"});
    QVERIFY(!s.barra->isVisibleTo(&s));
    desktop::dialogs::DettaglioDialog::opzioni_storico.reset();
    // Back: the list of the expansions having products, type chip on "Tutti".
    s.indietro->click();
    QCOMPARE(s.stack->currentIndex(), 0);
    QCOMPARE(s.tipi->current(), QString());
    QCOMPARE(s.titolo_l->text(), QString("Sigillati"));
  }

  void prodotti_per_tipo_testo_e_senza_espansione() {
    prova::ContestoProva p({"catalogo_pagina.sql"});
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    s.chips->select("prodotti");
    QCoreApplication::processEvents();
    // By type across the catalogue: the expansion's name joins the sub-line.
    s.tipi->select("booster");
    QCOMPARE(s.stack->currentIndex(), 1);
    QCOMPARE(s.titolo_l->text(), QString("Sigillati"));
    QVERIFY(s.indietro->isVisibleTo(&s));
    QCOMPARE(righe(s), QStringList({"ct-40013|Pokemon TCG Booster Sampler|Bustina · JP|",
                                    "ct-40001|Scarlatto e Violetto: Booster|Bustina · Scarlatto e Violetto · IT|"}));
    s.tipi->select(QString());
    QCOMPARE(s.stack->currentIndex(), 0);
    // By text as one types.
    s.cerca->setText("collection");
    QCOMPARE(s.titolo_l->text(), QString("Sigillati · «collection»"));
    QCOMPARE(s.sottotitolo->text(), QString("2 prodotti"));
    QCOMPARE(righe(s),
             QStringList({"ct-40012|Pokemon GO Premium Collection|collection · EN|",
                          "ct-40005|Scarlet & Violet Premium Collection|collection · Scarlatto e Violetto · EN|"}));
    // Enter under the sealed chip searches no cards.
    QTest::keyClick(s.cerca, Qt::Key_Return);
    QCOMPARE(s.titolo_l->text(), QString("Sigillati · «collection»"));
    s.cerca->clear();
    QCOMPARE(s.stack->currentIndex(), 0);
    // The products without expansion, whatever the text.
    auto* altri = bottone_che_inizia(s, "Accessori, collezioni e altri prodotti");
    QCOMPARE(altri->text(), QString("Accessori, collezioni e altri prodotti · 5"));
    altri->click();
    QCOMPARE(s.titolo_l->text(), QString("Altri prodotti"));
    QCOMPARE(s.sottotitolo->text(), QString("5 prodotti"));
    QCOMPARE(righe(s),
             QStringList({"ct-40013|Pokemon TCG Booster Sampler|Bustina · JP|", "ct-20001|Mini tin Pokémon|Tin · IT|",
                          "ct-40010|Accademia Lotta|Mazzo · IT|", "ct-40011|Pokemon TCG Binder|Altro · EN|",
                          "ct-40012|Pokemon GO Premium Collection|collection · EN|"}));
    // A type chip keeps them; typing narrows them.
    s.tipi->select("deck");
    QCOMPARE(s.titolo_l->text(), QString("Altri prodotti"));
    QCOMPARE(righe(s), QStringList({"ct-40010|Accademia Lotta|Mazzo · IT|"}));
    s.tipi->select(QString());
    s.cerca->setText("binder");
    QCOMPARE(righe(s), QStringList({"ct-40011|Pokemon TCG Binder|Altro · EN|"}));
    // A region chip leaves them.
    s.chips->select("INT");
    QCOMPARE(s.stack->currentIndex(), 0);
    QVERIFY(!s.tipi->isVisibleTo(&s));
  }

  void scorrimento_tenuto_dopo_un_salvataggio() {
    prova::ContestoProva p({"catalogo_pagina.sql"});
    // Thirty more cards: rows enough to scroll.
    for (int i = 0; i < 30; ++i)
      p.ctx().db().exec(QStringLiteral("INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, varianti,"
                                       " regione, updated_at) VALUES ('sv01-%1', 'sv01', '%1', %2, 'Carta %1',"
                                       " '{\"normal\":1}', 'INT', '2025-01-05T10:00:00+00:00')")
                            .arg(150 + i)
                            .arg(150 + i)
                            .toStdString());
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 520);
    s.show();
    s.on_show();
    s.apri({{"espansione_id", "sv01"}});
    auto* barra = s.griglia->verticalScrollBar();
    QTRY_VERIFY(barra->maximum() > 200);
    barra->setValue(barra->maximum() - 10);
    const int posizione = barra->value();
    p.ctx().db().exec(
        "UPDATE possessi SET quantita = 5, updated_at = '2025-01-12T10:00:00+00:00'"
        " WHERE id = '0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001'");
    emit p.ctx().collezione_cambiata();
    QCOMPARE(tile(s, "sv01-081")->badge->text(), QString("×5"));
    prova::lavoro_in_coda();
    QCOMPARE(barra->value(), posizione);
    // Another expansion starts from the top.
    s.apri({{"espansione_id", "sv05"}});
    QCoreApplication::processEvents();
    QCOMPARE(barra->value(), 0);
    QCOMPARE(testo(tile(s, "sv05-010")->sotto->toolTip()), QString("010/? · Double rare"));
    QCOMPARE(testo(tile(s, "sv05-123")->sotto->toolTip()), QString("123/?"));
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

  // Back on the page with nothing changed, the list is not drawn again; a change while the page
  // is hidden waits for the next show, which then shows it.
  void ritorno_e_cambio_da_nascosta() {
    prova::ContestoProva p;
    ds::CatalogoScreen s(p.ctx());
    s.resize(1280, 800);
    s.show();
    s.on_show();
    QCoreApplication::processEvents();
    const int prima = s.disegni_elenco;
    for (int i = 0; i < 2; ++i) {
      s.hide();
      s.show();
      s.on_show();
      QCoreApplication::processEvents();
    }
    QCOMPARE(s.disegni_elenco, prima);
    QVERIFY(set_tile(s, "Scarlatto e Violetto"));

    s.apri({{"espansione_id", "sv01"}});
    QCoreApplication::processEvents();
    const QString badge = tile(s, "sv01-081")->badge->text();
    s.hide();
    p.ctx().db().exec(
        "UPDATE possessi SET quantita = 7, updated_at = '2025-01-12T10:00:00+00:00'"
        " WHERE id = '0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001'");
    emit p.ctx().collezione_cambiata();
    QCOMPARE(tile(s, "sv01-081")->badge->text(), badge);
    s.show();
    s.on_show();
    QCOMPARE(tile(s, "sv01-081")->badge->text(), QString("×7"));
    // On the list again the counts follow.
    s.hide();
    s.show();
    s.torna();
    QCOMPARE(s.disegni_elenco, prima + 1);
  }

  // Over the threshold the list's counts are read on a worker: the page says it is loading, then
  // shows what the reading at once shows; after a change the list drawn stays until the new
  // counts arrive.
  void conti_su_un_lavoro() {
    prova::ContestoProva p;
    const auto subito = [&] {
      ds::CatalogoScreen s(p.ctx());
      s.resize(1280, 800);
      s.show();
      s.on_show();
      return QStringList{nomi_set(s).join('|'), set_tile(s, "Scarlatto e Violetto")->info->text()};
    };
    const QStringList prima = subito();
    ds::CatalogoScreen s(p.ctx());
    desktop::Mole::di(p.ctx()).soglia_lavoro = 0;
    s.resize(1280, 800);
    s.show();
    s.on_show();
    QCOMPARE(s.sottotitolo->text(), QString("Carico…"));
    QVERIFY(s.lettura_conti().in_corso());
    QTRY_VERIFY(!s.lettura_conti().in_corso());
    QCOMPARE((QStringList{nomi_set(s).join('|'), set_tile(s, "Scarlatto e Violetto")->info->text()}), prima);
    QCOMPARE(s.sottotitolo->text(), QString("3 espansioni"));

    const ds::SetTile* tessera = set_tile(s, "Scarlatto e Violetto");
    p.ctx().db().exec("UPDATE possessi SET stato = 'venduto' WHERE id = '0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001'");
    emit p.ctx().collezione_cambiata();
    QVERIFY(s.lettura_conti().in_corso());
    // No event runs between the change and this look: the answer cannot have come, and the list
    // is not drawn again meanwhile.
    QVERIFY(s.findChildren<ds::SetTile*>().contains(tessera) && tessera->isVisibleTo(&s));
    QCOMPARE(tessera->info->text(), prima[1]);
    const QStringList dopo = subito();
    QVERIFY(dopo[1] != prima[1]);
    QTRY_COMPARE(set_tile(s, "Scarlatto e Violetto")->info->text(), dopo[1]);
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
