// Completion of an expansion and the master-set view of the collection page on the fixture:
// the counts and costs per collection, the list order, one expansion's grid and its filter,
// and the missing cards put on the wishlist.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include "core/catalogo.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "desktop/lettura.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/masterset.h"
#include "desktop/screens/wishlist.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/support/invarianti.h"

namespace ds = desktop::screens;

namespace {

const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
const std::string GIAPPONESI = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02";

QStringList ids(const std::vector<core::catalogo::Carta>& c) {
  QStringList out;
  for (const auto& x : c) out << QString::fromStdString(x.id);
  return out;
}

// The list as drawn: its heading, then each row's texts.
QStringList elenco_mostrato(ds::MasterSetView& m) {
  QStringList out;
  for (int i = 0; i < m.elenco->blocchi(); ++i) {
    QWidget* b = m.elenco->blocco(i);
    if (auto* l = qobject_cast<QLabel*>(b)) {
      out << l->text();
      continue;
    }
    QStringList testi;
    for (auto* l : b->findChildren<QLabel*>()) testi << l->text();
    out << testi.join(" | ");
  }
  return out;
}

// The collection page shown as the main window shows it, at a size that holds the master-set list.
void mostra(ds::CollezioneScreen& s) {
  s.resize(1400, 1000);
  s.show();
  s.on_show();
}

// The same with the master-set list read on a worker, and shown.
ds::MasterSetView& mostra_sul_lavoro(ds::CollezioneScreen& s) {
  mostra(s);
  s.masterset->soglia_lavoro = 0;
  s.viste->select("masterset");
  return *s.masterset;
}

// Every copy of the cp01 expansion deleted.
void togli_cp01(prova::ContestoProva& p) {
  p.sql(
      "UPDATE possessi SET deleted_at = '2025-02-01T00:00:00+00:00', updated_at = '2025-02-01T00:00:00+00:00'"
      " WHERE oggetto_id LIKE 'cp01-%'");
}

// The list a read at once draws for the same store and collection.
QStringList elenco_atteso(prova::ContestoProva& p, const std::optional<QString>& collezione) {
  ds::CollezioneScreen s(p.ctx());
  mostra(s);
  if (collezione) s.cb_coll->setCurrentIndex(s.cb_coll->findData(*collezione));
  s.masterset->soglia_lavoro = 1 << 30;
  s.viste->select("masterset");
  QCoreApplication::processEvents();
  return elenco_mostrato(*s.masterset);
}

}  // namespace

class TestMasterSet : public QObject {
  Q_OBJECT
 private slots:
  void stato_set_data() {
    QTest::addColumn<QString>("esp");
    QTest::addColumn<QString>("collezione");
    QTest::addColumn<int>("carte");
    QTest::addColumn<int>("possedute");
    QTest::addColumn<double>("costo");
    QTest::addColumn<int>("senza_prezzo");
    // me01: 003 was sold (missing everywhere), 011 is priced 0 and 012-015 have no price.
    QTest::newRow("me01, tutte") << "me01"
                                 << "" << 15 << 3 << 8.0 << 5;
    QTest::newRow("me01, Principale") << "me01" << QString::fromStdString(PRINCIPALE) << 15 << 2 << 9.5 << 5;
    QTest::newRow("me01, Giapponesi") << "me01" << QString::fromStdString(GIAPPONESI) << 15 << 1 << 14.5 << 5;
    QTest::newRow("cp01, tutte") << "cp01"
                                 << "" << 3 << 3 << 0.0 << 0;
    QTest::newRow("cp01, Giapponesi") << "cp01" << QString::fromStdString(GIAPPONESI) << 3 << 1 << 30.0 << 0;
    QTest::newRow("senza carte") << "nessuna"
                                 << "" << 0 << 0 << 0.0 << 0;
  }
  void stato_set() {
    QFETCH(QString, esp);
    QFETCH(QString, collezione);
    QFETCH(int, carte);
    QFETCH(int, possedute);
    QFETCH(double, costo);
    QFETCH(int, senza_prezzo);
    prova::ContestoProva p({"collezione.sql"});
    const auto s =
        ds::stato_set(p.ctx().db(), esp.toStdString(),
                      {.collezione_id = collezione.isEmpty() ? std::nullopt : std::optional(collezione.toStdString())});
    QCOMPARE(int(s.carte.size()), carte);
    QCOMPARE(int(s.poss.size()), possedute);
    QCOMPARE(int(s.mancanti.size()), carte - possedute);
    QCOMPARE(s.costo_mancanti, costo);
    QCOMPARE(int(s.senza_prezzo), senza_prezzo);
    if (esp == "me01") {
      QVERIFY(ids(s.mancanti).contains("me01-003"));
      QVERIFY(ids(s.mancanti).contains("me01-011"));
      // Card order.
      QCOMPARE(ids(s.carte).first(), QString("me01-001"));
      QCOMPARE(ids(s.carte).last(), QString("me01-015"));
    }
  }

  void elenco_in_lotto_come_stato_set() {
    prova::ContestoProva p({"collezione.sql"});
    auto& db = p.ctx().db();
    for (const std::optional<std::string>& c :
         {std::optional<std::string>(), std::optional(PRINCIPALE), std::optional(GIAPPONESI)})
      for (const std::string fonte : {"cardmarket", "cardtrader"})
        for (const auto& v : ds::set_iniziati(db, {.fonte = fonte, .collezione_id = c})) {
          const auto s = ds::stato_set(db, v.esp.id, {.fonte = fonte, .collezione_id = c});
          QCOMPARE(v.carte, (long long)s.carte.size());
          QCOMPARE(v.possedute, (long long)s.poss.size());
          QCOMPARE(v.mancanti, (long long)s.mancanti.size());
          QCOMPARE(v.costo_mancanti, s.costo_mancanti);
          QCOMPARE(v.senza_prezzo, s.senza_prezzo);
        }
  }

  // The list read in batches, by probes (few cards) and by passes over whole tables (many), is
  // the one the per-expansion rule gives: the started expansions from the held card copies, each
  // completed by stato_set, by completion then name.
  void elenco_come_set_per_set_data() {
    QTest::addColumn<QString>("modifica");
    QTest::addColumn<QString>("collezione");
    QTest::addColumn<QString>("fonte");
    const QString P = QString::fromStdString(PRINCIPALE), G = QString::fromStdString(GIAPPONESI);
    QTest::newRow("tutte le collezioni") << ""
                                         << ""
                                         << "cardmarket";
    QTest::newRow("una collezione") << "" << P << "cardmarket";
    QTest::newRow("l'altra, a CardTrader") << "" << G << "cardtrader";
    QTest::newRow("copie cancellate") << "UPDATE possessi SET deleted_at = '2025-02-01T00:00:00+00:00'"
                                         " WHERE oggetto_id LIKE 'cp01-%'"
                                      << ""
                                      << "cardmarket";
    QTest::newRow("un prodotto con l'id di una carta")
        << "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, stato, created_at,"
           " updated_at) VALUES ('c2000000-0000-4000-8000-000000000001', '" +
               P +
               "', 'prodotto', 'me01-015', 1, 'posseduto', '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')"
        << ""
        << "cardmarket";
    QTest::newRow("una carta senza espansione")
        << "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) VALUES"
           " ('orfana-1', NULL, '1', 1, 'Orphan', 'INT');"
           " INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, stato, created_at,"
           " updated_at) VALUES ('c2000000-0000-4000-8000-000000000002', '" +
               P + "', 'carta', 'orfana-1', 1, 'posseduto', '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')"
        << ""
        << "cardmarket";
    // me01-012 had 5,00 once; its newest row has no price, so CardTrader's 1,25 counts. The newest
    // rows come first, so a reading that kept the last row read would differ.
    QTest::newRow("solo il prezzo più recente")
        << "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend) VALUES"
           " ('carta', 'me01-012', 'cardmarket', '2025-01-11', NULL, NULL),"
           " ('carta', 'me01-012', 'cardmarket', '2025-01-01', 4.0, 5.0),"
           " ('carta', 'me01-012', 'cardtrader', '2025-01-10', 1.25, NULL),"
           " ('carta', 'me01-013', 'cardtrader', '2025-01-11', 0.5, NULL),"
           " ('carta', 'me01-013', 'cardtrader', '2025-01-09', 2.0, 3.5)"
        << ""
        << "cardmarket";
    QTest::newRow("solo il prezzo più recente, a CardTrader")
        << "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend) VALUES"
           " ('carta', 'me01-013', 'cardtrader', '2025-01-11', 0.5, NULL),"
           " ('carta', 'me01-013', 'cardtrader', '2025-01-09', 2.0, 3.5)"
        << ""
        << "cardtrader";
  }
  void elenco_come_set_per_set() {
    QFETCH(QString, modifica);
    QFETCH(QString, collezione);
    QFETCH(QString, fonte);
    prova::ContestoProva p({"collezione.sql"});
    if (!modifica.isEmpty()) p.sql(modifica.toStdString());
    auto& db = p.ctx().db();
    const auto c = collezione.isEmpty() ? std::nullopt : std::optional(collezione.toStdString());
    // The rule, expansion by expansion.
    std::vector<ds::VoceSet> attese;
    {
      SQLite::Statement q(db,
                          "SELECT DISTINCT c.espansione_id FROM possessi p JOIN carte c ON c.id = p.oggetto_id"
                          " WHERE p.oggetto_tipo = 'carta' AND p.deleted_at IS NULL AND p.stato = 'posseduto'"
                          " AND (?1 IS NULL OR p.collezione_id = ?1)");
      if (c)
        q.bind(1, *c);
      else
        q.bind(1);
      while (q.executeStep()) {
        const auto e = core::catalogo::espansione(db, q.getColumn(0).getString());
        if (!e) continue;
        const auto s = ds::stato_set(db, e->id, {.fonte = fonte.toStdString(), .collezione_id = c});
        ds::VoceSet v{.esp = *e,
                      .carte = (long long)s.carte.size(),
                      .possedute = (long long)s.poss.size(),
                      .mancanti = (long long)s.mancanti.size(),
                      .costo_mancanti = s.costo_mancanti,
                      .senza_prezzo = s.senza_prezzo};
        v.completamento = double(v.possedute) / double(v.carte ? v.carte : 1);
        attese.push_back(v);
      }
    }
    std::sort(attese.begin(), attese.end(), [](const ds::VoceSet& a, const ds::VoceSet& b) {
      if (a.completamento != b.completamento) return a.completamento > b.completamento;
      return a.esp.nome < b.esp.nome;
    });
    const auto testi = [](const std::vector<ds::VoceSet>& l) {
      QStringList out;
      for (const auto& v : l)
        out << QString::fromStdString(v.esp.id) + ": " + ds::testo_riga(v) + " / " +
                   QString::number(v.costo_mancanti, 'f', 2) + " " + QString::number(v.senza_prezzo);
      return out;
    };
    QVERIFY(!attese.empty());
    for (std::size_t soglia : {std::size_t(2000), std::size_t(0)})
      QCOMPARE(
          testi(ds::set_iniziati(db, {.fonte = fonte.toStdString(), .collezione_id = c, .soglia_scansione = soglia})),
          testi(attese));
  }

  // Several dated rows of each card and source, from both sources (newest rows without figures,
  // older ones with them, another source the rule never reaches): the missing cards' cost and
  // the cards without a price are those of each card's list price read one by one, by probes
  // and by passes over the whole table.
  void costi_come_il_prezzo_di_ogni_carta() {
    prova::ContestoProva p({"collezione.sql"});
    p.sql(
        "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend, low_reverse) VALUES"
        " ('carta', 'me01-012', 'cardmarket', '2025-01-11', NULL, NULL, 9.0),"
        " ('carta', 'me01-012', 'cardmarket', '2025-01-01', 4.0, 5.0, NULL),"
        " ('carta', 'me01-012', 'cardtrader', '2025-01-10', 1.25, NULL, NULL),"
        " ('carta', 'me01-013', 'cardtrader', '2025-01-11', 0.5, NULL, NULL),"
        " ('carta', 'me01-013', 'cardtrader', '2025-01-09', 2.0, 3.5, NULL),"
        " ('carta', 'me01-013', 'cardmarket', '2025-01-05', NULL, 7.0, NULL),"
        " ('carta', 'me01-014', 'cardmarket', '2025-01-12', NULL, 6.0, NULL),"
        " ('carta', 'me01-014', 'cardmarket', '2025-01-02', 3.0, 3.0, NULL),"
        " ('carta', 'me01-015', 'ebay', '2025-01-12', 2.0, 2.0, NULL),"
        " ('carta', 'me01-003', 'cardtrader', '2025-02-01', 9.0, NULL, NULL),"
        " ('carta', 'me01-005', 'cardmarket', '2025-02-01', 0.75, NULL, NULL),"
        " ('carta', 'me01-011', 'cardtrader', '2025-01-11', 0.4, NULL, NULL),"
        " ('carta', 'cp01-002', 'cardtrader', '2025-01-20', 11.0, NULL, NULL)");
    auto& db = p.ctx().db();
    int confronti = 0;
    for (const std::optional<std::string>& c :
         {std::optional<std::string>(), std::optional(PRINCIPALE), std::optional(GIAPPONESI)})
      for (const std::string fonte : {"cardmarket", "cardtrader"})
        for (std::size_t soglia : {std::size_t(2000), std::size_t(0)}) {
          const ds::OpzioniStato o{.fonte = fonte, .collezione_id = c, .soglia_scansione = soglia};
          for (const auto& v : ds::set_iniziati(db, o)) {
            const auto s = ds::stato_set(db, v.esp.id, o);
            double costo = 0;
            long long senza = 0;
            for (const auto& carta : s.mancanti) {
              const auto u = core::prezzi::valore_unitario(db, "carta", carta.id, "normal", fonte);
              if (u && *u != 0)
                costo += *u;
              else
                ++senza;
            }
            const QString dove = QString::fromStdString(v.esp.id + " " + fonte + " " + c.value_or("tutte")) + " " +
                                 QString::number(soglia);
            QVERIFY2(qFuzzyCompare(1 + s.costo_mancanti, 1 + core::numeri::round2(costo)), qPrintable(dove));
            QVERIFY2(qFuzzyCompare(1 + v.costo_mancanti, 1 + core::numeri::round2(costo)), qPrintable(dove));
            QCOMPARE(s.senza_prezzo, senza);
            QCOMPARE(v.senza_prezzo, senza);
            ++confronti;
          }
        }
    QVERIFY(confronti >= 20);
    // The rows above move the figures: me01's missing cards at Cardmarket are 003 2,00, 005 0,75
    // (its newest row's low), 006-010 5,00, 011 and 012 CardTrader's 0,40 and 1,25 (Cardmarket's
    // newest rows have none), 013 7,00, 014 6,00; 015 has only a source the rule does not read.
    const auto me01 = ds::stato_set(db, "me01", {});
    QCOMPARE(me01.costo_mancanti, 22.4);
    QCOMPARE(me01.senza_prezzo, 1);
  }

  void ordine_dell_elenco_data() {
    QTest::addColumn<QString>("collezione");
    QTest::addColumn<QStringList>("ordine");
    // sv01 (3 of 6) and jp-sv1a (1 of 2) are level: by name. xx9 is not in the catalogue.
    QTest::newRow("tutte") << "" << QStringList({"cp01", "sv01", "jp-sv1a", "me01"});
    QTest::newRow("Giapponesi") << QString::fromStdString(GIAPPONESI) << QStringList({"jp-sv1a", "cp01", "me01"});
  }
  void ordine_dell_elenco() {
    QFETCH(QString, collezione);
    QFETCH(QStringList, ordine);
    prova::ContestoProva p({"collezione.sql"});
    QStringList got;
    for (const auto& v : ds::set_iniziati(
             p.ctx().db(),
             {.collezione_id = collezione.isEmpty() ? std::nullopt : std::optional(collezione.toStdString())}))
      got << QString::fromStdString(v.esp.id);
    QCOMPARE(got, ordine);
  }

  void testi_delle_righe() {
    prova::ContestoProva p({"collezione.sql"});
    const auto voci = ds::set_iniziati(p.ctx().db());
    QCOMPARE(ds::testo_riga(voci.front()), QString("3 / 3 carte · 100 % · set completo"));
    QCOMPARE(ds::testo_riga(voci.back()),
             QString("3 / 15 carte · 20 % · mancano 12 (≈ € 8,00 a listino, 5 senza prezzo)"));
    ds::VoceSet cento{.carte = 100, .possedute = 100, .completamento = 1.0};
    QCOMPARE(ds::testo_riga(cento), QString("100 / 100 carte · 100 % · set completo"));
    ds::VoceSet senza{.carte = 8, .possedute = 1, .mancanti = 7, .costo_mancanti = 3.5, .completamento = 0.125};
    // 12.5 rounds half to even.
    QCOMPARE(ds::testo_riga(senza), QString("1 / 8 carte · 12 % · mancano 7 (≈ € 3,50 a listino)"));
  }

  void vista_nella_pagina() {
    prova::ContestoProva p({"collezione.sql"});
    ds::CollezioneScreen s(p.ctx());
    mostra(s);
    s.viste->select("masterset");
    QCoreApplication::processEvents();
    auto* m = s.masterset;
    QCOMPARE(m->elenco->blocchi(), 5);
    QCOMPARE(qobject_cast<QLabel*>(m->elenco->blocco(0))->text(),
             QString("4 espansioni iniziate · ordinate per completamento"));
    auto* prima = m->elenco->blocco(1);
    QVERIFY(prima);
    QStringList testi;
    for (auto* l : prima->findChildren<QLabel*>()) testi << l->text() + "/" + l->objectName();
    QVERIFY2(testi.contains("3 / 3 carte · 100 % · set completo/Up"), qPrintable(testi.join("|")));
    QVERIFY2(testi.contains("Collezione Speciale · 2024/Subtitle"), qPrintable(testi.join("|")));
    // A press on the row opens the expansion.
    QTest::mouseClick(prima, Qt::LeftButton, {}, QPoint(prima->width() / 2, 5));
    QCOMPARE(m->esp_corrente, QString("cp01"));
    QCOMPARE(m->info->text(), QString("3 / 3 · mancano 0 · completo!"));
    QVERIFY(!m->wishlist->isEnabled());
    m->torna();
    QCOMPARE(m->stack->currentIndex(), 0);

    m->apri("me01");
    QCOMPARE(m->stack->currentIndex(), 1);
    QCOMPARE(m->nome->text(), QString("Megaevoluzione"));
    QCOMPARE(m->info->text(), QString("3 / 15 · mancano 12 · ≈ € 8,00 per completarlo"));
    QCOMPARE(m->griglia->celle(), 15);
    auto* t3 = static_cast<desktop::ui::Tile*>(m->griglia->cella(2));
    QCOMPARE(t3->badge->text(), QString("manca"));
    QVERIFY(t3->art->dim);
    QCOMPARE(t3->sotto->toolTip(), desktop::ui::tooltip_sicuro("003/15 · Common"));
    auto* t4 = static_cast<desktop::ui::Tile*>(m->griglia->cella(3));
    QCOMPARE(t4->badge->text(), QString("×2"));
    QVERIFY(!t4->art->dim);
    m->filtro->select("mancanti");
    QCOMPARE(m->griglia->celle(), 12);
    m->filtro->select("possedute");
    QCOMPARE(m->griglia->celle(), 3);
    // The combo's collection: the grid follows it, the expansion stays open.
    s.cb_coll->setCurrentIndex(s.cb_coll->findData(QString::fromStdString(GIAPPONESI)));
    QCOMPARE(m->esp_corrente, QString("me01"));
    QCOMPARE(m->griglia->celle(), 1);
    QCOMPARE(m->info->text(), QString("1 / 15 · mancano 14 · ≈ € 14,50 per completarlo"));
    // Opening again starts from every card.
    m->torna();
    m->apri("me01");
    QCOMPARE(m->filtro->current(), QString("tutte"));
  }

  // A collection above the threshold: the list is read on a worker and drawn whole when it
  // answers, the same rows and texts as a read at once.
  void elenco_su_un_lavoro_data() {
    QTest::addColumn<QString>("collezione");
    QTest::newRow("tutte") << "";
    QTest::newRow("Giapponesi") << QString::fromStdString(GIAPPONESI);
  }
  void elenco_su_un_lavoro() {
    QFETCH(QString, collezione);
    prova::ContestoProva p({"collezione.sql"});
    const auto scelta = collezione.isEmpty() ? std::nullopt : std::optional(collezione);
    const QStringList atteso = elenco_atteso(p, scelta);
    QVERIFY(atteso.size() >= 4);
    ds::CollezioneScreen s(p.ctx());
    mostra(s);
    if (scelta) s.cb_coll->setCurrentIndex(s.cb_coll->findData(*scelta));
    auto* m = s.masterset;
    m->soglia_lavoro = 0;
    s.viste->select("masterset");
    QVERIFY(m->in_calcolo());
    QTRY_VERIFY(!m->in_calcolo());
    QCOMPARE(elenco_mostrato(*m), atteso);
    // Drawn again with nothing changed: nothing is read.
    const auto avvii = m->lettura().avvii();
    s.viste->select("griglia");
    s.viste->select("masterset");
    s.on_show();
    QCOMPARE(m->lettura().avvii(), avvii);
  }

  // Changes while the list is being read: the read running goes on, the newest of them waits
  // for it, and only the newest reaches the view.
  void elenco_interrotto() {
    prova::ContestoProva p({"collezione.sql"});
    ds::CollezioneScreen s(p.ctx());
    auto* m = &mostra_sul_lavoro(s);
    QVERIFY(m->in_calcolo());
    emit p.ctx().collezione_cambiata();
    togli_cp01(p);
    emit p.ctx().collezione_cambiata();
    QCOMPARE(m->lettura().avvii(), 1u);
    QTRY_VERIFY(!m->in_calcolo());
    QCOMPARE(m->lettura().avvii(), 2u);
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(m->lettura().consegne(), 1u);
    const QStringList dopo = elenco_mostrato(*m);
    QCOMPARE(dopo.value(0), QString("3 espansioni iniziate · ordinate per completamento"));
    QCOMPARE(dopo, elenco_atteso(p, std::nullopt));
  }

  // Changed while another view is on show, the list reads nothing until it is shown again, and
  // then shows the new data.
  void cambio_da_nascosta() {
    prova::ContestoProva p({"collezione.sql"});
    ds::CollezioneScreen s(p.ctx());
    auto* m = &mostra_sul_lavoro(s);
    QTRY_VERIFY(!m->in_calcolo());
    const QStringList prima = elenco_mostrato(*m);
    s.viste->select("griglia");
    const auto avvii = m->lettura().avvii();
    togli_cp01(p);
    emit p.ctx().collezione_cambiata();
    QCoreApplication::processEvents();
    QCOMPARE(m->lettura().avvii(), avvii);
    QCOMPARE(elenco_mostrato(*m), prima);
    s.viste->select("masterset");
    QTRY_VERIFY(!m->in_calcolo());
    QCOMPARE(elenco_mostrato(*m).value(0), QString("3 espansioni iniziate · ordinate per completamento"));
  }

  // The page goes while its list is being read (the window closing at quit): the read is
  // abandoned and its connection closed.
  void chiusura_durante_il_calcolo() {
    prova::ContestoProva p({"collezione.sql"});
    auto s = std::make_unique<ds::CollezioneScreen>(p.ctx());
    s->show();
    s->on_show();
    s->masterset->soglia_lavoro = 0;
    s->viste->select("masterset");
    QVERIFY(s->masterset->in_calcolo());
    s.reset();
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCOMPARE(desktop::LetturaBase::connessioni_aperte(), 0);
  }

  void mancanti_nella_wishlist() {
    prova::ContestoProva p({"collezione.sql"});
    auto& db = p.ctx().db();
    ds::aggiungi_wishlist(db, "carta", "me01-012", 5.0);
    ds::CollezioneScreen s(p.ctx());
    mostra(s);
    s.viste->select("masterset");
    s.masterset->apri("me01");
    QSignalSpy cambi(&p.ctx(), &desktop::AppContext::collezione_cambiata);
    desktop::ui::PrompterScritto pr;
    s.masterset->wishlist->click();
    QCOMPARE(pr.testi("informa"), QStringList({"Wishlist: 12 carte mancanti aggiunte alla wishlist."}));
    QCOMPARE(cambi.size(), 1);
    QCOMPARE(p.sql("SELECT COUNT(*) FROM preferiti WHERE deleted_at IS NULL AND oggetto_id LIKE 'me01-%'"),
             std::string("12"));
    QCOMPARE(p.sql("SELECT COUNT(*) || ':' || IFNULL(MAX(prezzo_target), 'null') FROM preferiti"
                   " WHERE oggetto_id = 'me01-012'"),
             std::string("1:null"));
    QCOMPARE(prova::controlla_invarianti(p.db_path), std::vector<std::string>{});
  }
};

QTEST_MAIN(TestMasterSet)
#include "test_masterset.moc"
