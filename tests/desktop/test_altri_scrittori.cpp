// Another program on the same store (a second window, sqlite3) adds copies and changes prices
// while this window shows a page: after the next show, and after the window's own next change,
// every figure of the page is the one a page built anew reads.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLabel>
#include <QStackedWidget>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "core/collezione.h"
#include "core/db.h"
#include "core/prezzi.h"
#include "desktop/main_window.h"
#include "desktop/screens/andamento.h"
#include "desktop/screens/bilancio.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/vendi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "tests/desktop/contesto_prova.h"

namespace ds = desktop::screens;

namespace {

const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

// Two copies (one on sale, one with a price paid) and five prices of a newer day, in one
// transaction.
const std::string SCRITTURA =
    "BEGIN;"
    " INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, lingua, variante,"
    " prezzo_pagato, origine, stato, in_vendita, created_at, updated_at) VALUES"
    " ('e9000000-0000-4000-8000-000000000001', '" +
    PRINCIPALE +
    "', 'carta', 'sv01-081', 1, 'NM', 'IT', 'holo', NULL, 'acquisto', 'posseduto', 1,"
    " '2025-01-13T10:00:00+00:00', '2025-01-13T10:00:00+00:00'),"
    " ('e9000000-0000-4000-8000-000000000002', '" +
    PRINCIPALE +
    "', 'prodotto', 'ct-12345', 1, 'NM', 'EN', 'normal', 131.0, 'acquisto', 'posseduto', 0,"
    " '2025-01-13T10:00:00+00:00', '2025-01-13T10:00:00+00:00');"
    " INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend, trend_reverse,"
    " low_holo, trend_holo) VALUES"
    " ('carta', 'sv01-081', 'cardmarket', '2025-01-12', 'EUR', 7.0, 8.4, NULL, NULL, NULL),"
    " ('carta', 'sv01-001', 'cardmarket', '2025-01-12', 'EUR', 0.1, 0.2, 0.31, NULL, NULL),"
    " ('prodotto', 'ct-12345', 'cardmarket', '2025-01-12', 'EUR', 130.0, 141.25, NULL, NULL, NULL),"
    " ('carta', 'sv01-254', 'cardmarket', '2025-01-12', 'EUR', 100.0, 104.0, NULL, NULL, NULL),"
    " ('carta', 'sv01tg-TG05', 'cardmarket', '2025-01-12', 'EUR', NULL, NULL, NULL, 3.0, 4.6);"
    " COMMIT;";

template <class T>
ds::ScreenInfo voce(int ordine) {
  return {.key = QString::fromUtf8(T::key),
          .titolo = QString::fromUtf8(T::titolo),
          .icona = QString::fromUtf8(T::icona),
          .factory = [](desktop::AppContext& c) -> ds::Screen* { return new T(c); },
          .ordine = ordine,
          .modulo = QString::fromUtf8(T::key)};
}

ds::Registro pagine() {
  ds::Registro r;
  ds::registra(r, voce<ds::CollezioneScreen>(10));
  ds::registra(r, voce<ds::AndamentoScreen>(30));
  ds::registra(r, voce<ds::BilancioScreen>(35));
  ds::registra(r, voce<ds::VendiScreen>(50));
  return r;
}

bool occupata(ds::Screen* s) {
  if (auto* c = qobject_cast<ds::CollezioneScreen*>(s)) return c->in_attesa();
  if (auto* a = qobject_cast<ds::AndamentoScreen*>(s)) return a->in_calcolo();
  if (auto* b = qobject_cast<ds::BilancioScreen*>(s)) return b->in_calcolo();
  if (auto* v = qobject_cast<ds::VendiScreen*>(s)) return v->in_calcolo();
  return false;
}

// The readings the page has started (the collection page: its drawings).
quint64 letture(ds::Screen* s) {
  if (auto* c = qobject_cast<ds::CollezioneScreen*>(s)) return quint64(c->disegni);
  if (auto* a = qobject_cast<ds::AndamentoScreen*>(s)) return a->lettura_valore().avvii();
  if (auto* b = qobject_cast<ds::BilancioScreen*>(s)) return b->lettura().avvii();
  if (auto* v = qobject_cast<ds::VendiScreen*>(s)) return v->lettura().avvii();
  return 0;
}

// The page's reads are all in, the second refresh of a first show included.
bool attendi(ds::Screen* s) {
  return QTest::qWaitFor([s] { return !occupata(s) && desktop::ui::Lavoro::vivi() == 0; }, 30000);
}

// What the page shows of the store: its figure cards, badges, tables and tiles.
QStringList cifre(ds::Screen* s) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QStringList r;
  for (auto* c : s->findChildren<desktop::ui::StatCard*>())
    r << c->titolo->text() + ": " + c->valore->text() + " | " + c->sotto->text();
  for (auto* l : s->findChildren<QLabel*>(QStringLiteral("Badge"))) r << l->text();
  for (auto* v : s->findChildren<QAbstractItemView*>()) {
    const QAbstractItemModel* m = v->model();
    if (!m) continue;
    for (int i = 0; i < m->rowCount(); ++i) {
      QStringList riga;
      for (int j = 0; j < m->columnCount(); ++j) riga << m->index(i, j).data().toString();
      r << riga.join(QStringLiteral(" · "));
    }
  }
  QStringList tessere;
  for (auto* t : s->findChildren<desktop::ui::Tile*>())
    tessere << QStringList{t->nome->text(), t->sotto->text(), t->prezzo->text(), t->delta->toolTip()}.join(" · ");
  tessere.sort();
  return r + tessere;
}

}  // namespace

class TestAltriScrittori : public QObject {
  Q_OBJECT
  QStringList avvisi;

  // The same page built anew on the window's context: it has read nothing before.
  QStringList lettura_nuova(prova::ContestoProva& p, const QString& key, QSize dimensione, long long soglia) {
    QStackedWidget pila;
    ds::Screen* s = nullptr;
    for (const auto& i : pagine())
      if (i.key == key) s = i.factory(p.ctx());
    desktop::Mole::di(p.ctx()).soglia_lavoro = soglia;
    pila.addWidget(s);
    pila.resize(dimensione);
    pila.show();
    s->on_show();
    if (!attendi(s)) return {QStringLiteral("la pagina nuova non ha finito di leggere")};
    return cifre(s);
  }

 private slots:
  void initTestCase() {
    desktop::ui::imposta_notifica(
        [this](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) { avvisi << t + ": " + x; });
  }
  void init() { avvisi.clear(); }

  void dopo_la_scrittura_di_un_altro_programma_data() {
    QTest::addColumn<QString>("pagina");
    QTest::addColumn<bool>("lavoro");
    QTest::addColumn<bool>("cambio_proprio");
    QTest::addColumn<bool>("da_sqlite3");
    for (const char* k : {"collezione", "andamento", "bilancio", "vendi"})
      QTest::newRow((std::string(k) + ", alla prossima apertura").c_str()) << QString(k) << false << false << false;
    QTest::newRow("collezione, alla prossima apertura, da sqlite3") << QString("collezione") << false << false << true;
    // The collection page also reads on workers, each connection with the prices it keeps; and it
    // keeps prices across the window's own changes.
    QTest::newRow("collezione sul lavoro, alla prossima apertura") << QString("collezione") << true << false << false;
    QTest::newRow("collezione, al prossimo cambio della finestra") << QString("collezione") << false << true << false;
    QTest::newRow("collezione sul lavoro, al prossimo cambio della finestra")
        << QString("collezione") << true << true << false;
  }
  void dopo_la_scrittura_di_un_altro_programma() {
    QFETCH(QString, pagina);
    QFETCH(bool, lavoro);
    QFETCH(bool, cambio_proprio);
    QFETCH(bool, da_sqlite3);
    prova::ContestoProva p({"acquisti.sql", "vendita.sql"});
    auto& ctx = p.ctx();
    desktop::MainWindow w(ctx, pagine());
    w.resize(1400, 900);
    w.show();
    const long long soglia = lavoro ? 0 : 2000;
    desktop::Mole::di(ctx).soglia_lavoro = soglia;
    // Every page drawn once, so each has what it drew and the prices it read.
    const QString altra = pagina == "collezione" ? QStringLiteral("vendi") : QStringLiteral("collezione");
    for (const QString& k : {QStringLiteral("collezione"), QStringLiteral("andamento"), QStringLiteral("bilancio"),
                             QStringLiteral("vendi"), altra, pagina}) {
      w.mostra(k);
      QVERIFY(attendi(w.screens.value(k)));
    }
    ds::Screen* s = w.screens.value(pagina);
    const QStringList prima = cifre(s);
    QCOMPARE(lettura_nuova(p, pagina, w.stack->size(), soglia), prima);

    if (da_sqlite3) {
      p.sql(SCRITTURA);
    } else {
      core::Db altro = core::db::connect(p.db_path, false);
      altro.exec(SCRITTURA);
    }
    if (cambio_proprio) {
      // A copy of a card the page has valued before, added by this window.
      core::collezione::aggiungi(ctx.db(), PRINCIPALE, "carta", "sv01-081");
      emit ctx.collezione_cambiata();
    } else {
      w.mostra(altra);
      QVERIFY(attendi(w.screens.value(altra)));
      w.mostra(pagina);
    }
    QVERIFY(attendi(s));
    const QStringList dopo = cifre(s);
    QVERIFY(dopo != prima);
    QCOMPARE(dopo, lettura_nuova(p, pagina, w.stack->size(), soglia));
    if (pagina == "collezione") {
      const auto vp =
          core::prezzi::valore_possessi(ctx.db(), std::nullopt, {.fonte = ctx.fonte_prezzi().toStdString()});
      auto* c = static_cast<ds::CollezioneScreen*>(s);
      QCOMPARE(c->valore->valore->text(), desktop::ui::fmt_eur(vp.valore));
    }
    // With nothing written since, a switch back keeps the drawing.
    const quint64 lette = letture(s);
    w.mostra(altra);
    QVERIFY(attendi(w.screens.value(altra)));
    w.mostra(pagina);
    QVERIFY(attendi(s));
    QCOMPARE(letture(s), lette);
    QCOMPARE(cifre(s), dopo);
    QVERIFY2(avvisi.isEmpty(), qPrintable(avvisi.join('\n')));
  }
};

QTEST_MAIN(TestAltriScrittori)
#include "test_altri_scrittori.moc"
