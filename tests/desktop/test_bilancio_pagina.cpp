// The accounts page on the accounts fixture: figures, rows and their details, the image keeper
// across a rebuild, tracking without the web view, deletes, and the CardTrader buyer import
// against the fake server.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "core/bilancio.h"
#include "core/report.h"
#include "desktop/dialogs/bilancio_testi.h"
#include "desktop/lettura.h"
#include "desktop/screens/bilancio.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "desktop/vista_web.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/peers/fake_cardtrader.h"

using core::bilancio::Evento;
using desktop::screens::BilancioScreen;
using desktop::screens::EventoCard;

namespace {

Evento apertura(int carte) {
  Evento e;
  e.tipo = "apertura";
  e.id = "ap-1";
  e.data = "2025-02-01";
  e.titolo = "Apertura";
  e.costo = 10;
  e.valore = 12;
  e.resa = 2;
  for (int i = 0; i < carte; ++i) {
    core::bilancio::CartaTrovata c;
    c.tipo = "carta";
    c.id = "nessuna-" + std::to_string(i);
    c.nome = "Carta " + std::to_string(i);
    c.quantita = 1;
    if (i != carte - 1) {
      c.valore = 1;
      c.valore_tot = 1;
    }
    e.carte.push_back(c);
  }
  return e;
}

int figure_carte(QWidget* w) { return int(w->findChildren<desktop::ui::CardArt*>().size()); }

QStringList testi(QWidget* w) {
  QStringList r;
  for (auto* l : w->findChildren<QLabel*>()) r << l->text();
  return r;
}

QPushButton* bottone(QWidget* w, const QString& testo) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text().startsWith(testo)) return b;
  return nullptr;
}

}  // namespace

class TestBilancio : public QObject {
  Q_OBJECT
 private slots:
  void pagina_vuota() {
    prova::ContestoProva p;
    p.sql("DELETE FROM possessi; DELETE FROM movimenti; DELETE FROM acquisti;");
    BilancioScreen s(p.ctx());
    s.on_show();
    QTRY_VERIFY(!s.in_calcolo());
    QCOMPARE(s.card_valore->valore->text(), "€ 0,00");
    QCOMPARE(s.card_andamento->valore->text(), "+€ 0,00");
    QCOMPARE(s.card_cassa->sotto->text(), "nessun budget impostato");
    QCOMPARE(s.frase->text(), "");
    QVERIFY(testi(&s).contains(
        "Ancora niente qui. Registra un acquisto, una vendita o apri un sigillato dalla collezione."));
  }

  void pagina_sul_fixture() {
    prova::ContestoProva p({"acquisti.sql"});
    BilancioScreen s(p.ctx());
    s.on_show();
    // While its worker reads, the page says so.
    QVERIFY(s.in_calcolo());
    QCOMPARE(s.card_valore->valore->text(), "Carico…");
    QCOMPARE(s.card_cassa->valore->text(), "Carico…");
    QVERIFY(testi(&s).contains("Carico…"));
    QTRY_VERIFY(!s.in_calcolo());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!testi(&s).contains("Carico…"));
    const auto eventi = core::bilancio::timeline(p.ctx().db());
    QVERIFY(!eventi.empty());
    QCOMPARE(s.mostrati().size(), eventi.size());
    QCOMPARE(s.colonna->blocchi(), int(eventi.size()));
    // The kind chip keeps only its kind; a change of the store rebuilds the rows.
    s.chip_tipi->select("apertura");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!s.mostrati().empty());
    for (const auto& e : s.mostrati()) QCOMPARE(e.tipo, "apertura");
    for (auto* r : s.findChildren<EventoCard*>()) QCOMPARE(r->ev.tipo, "apertura");
    // Deleting a movement asks first: No leaves it, Yes soft-deletes it.
    s.chip_tipi->select("");
    std::string mid;
    for (const auto& e : eventi)
      if (!e.ordine && e.tipo != "apertura") {
        mid = e.id;
        break;
      }
    QVERIFY(!mid.empty());
    {
      desktop::ui::PrompterScritto no({false});
      s.elimina_movimento(mid);
      QCOMPARE(p.sql("SELECT deleted_at IS NULL FROM movimenti WHERE id = '" + mid + "'"), "1");
    }
    desktop::ui::PrompterScritto si({true});
    s.elimina_movimento(mid);
    QCOMPARE(p.sql("SELECT deleted_at IS NOT NULL FROM movimenti WHERE id = '" + mid + "'"), "1");
    QCOMPARE(si.testi("domanda").value(0).startsWith("Elimina: Eliminare questo movimento"), true);
  }

  // Nothing changed: a show reads nothing again. Shown, a change redraws at once; hidden, the
  // page reads nothing until it is shown, and then shows the new data.
  void rinfresco_e_pagina_nascosta() {
    prova::ContestoProva p({"acquisti.sql"});
    BilancioScreen s(p.ctx());
    s.show();
    s.on_show();
    QTRY_VERIFY(!s.in_calcolo());
    QCOMPARE(s.lettura().avvii(), 1u);
    const QString speso = s.card_speso->valore->text();
    for (int i = 0; i < 2; ++i) {
      s.hide();
      s.show();
      s.on_show();
      QCoreApplication::processEvents();
    }
    QCOMPARE(s.lettura().avvii(), 1u);

    s.hide();
    core::bilancio::registra(p.ctx().db(), "spesa", -1000, {.note = "Fiera"});
    emit p.ctx().collezione_cambiata();
    QCoreApplication::processEvents();
    QCOMPARE(s.lettura().avvii(), 1u);
    QCOMPARE(s.card_speso->valore->text(), speso);
    s.show();
    s.on_show();
    QTRY_VERIFY(!s.in_calcolo());
    const auto r = core::bilancio::riepilogo(p.ctx().db());
    QCOMPARE(s.card_speso->valore->text(), desktop::ui::fmt_eur(r.speso));
    QVERIFY(s.card_speso->valore->text() != speso);
    QCOMPARE(s.colonna->blocchi(), int(core::bilancio::timeline(p.ctx().db()).size()));

    // A change of price source is a new input too.
    p.ctx().set_fonte_prezzi("cardtrader");
    s.on_show();
    QTRY_VERIFY(!s.in_calcolo());
    QCOMPARE(s.lettura().avvii(), 3u);

    // A new theme draws the rows again in its colours, without reading the store.
    QPointer<EventoCard> riga = s.riga(0);
    QVERIFY(riga);
    p.ctx().set_tema("dark");
    s.on_show();
    QCOMPARE(s.lettura().avvii(), 3u);
    QTRY_VERIFY(riga.isNull());
    QVERIFY(s.riga(0));
    QCOMPARE(s.colonna->blocchi(), int(core::bilancio::timeline(p.ctx().db()).size()));
  }

  // A long ledger: the rows near the view are made, the others only once scrolled to, at their
  // own places and with the texts of a row made on their event.
  void righe_fatte_in_vista() {
    prova::ContestoProva p({"acquisti.sql"});
    for (int i = 0; i < 80; ++i) core::bilancio::registra(p.ctx().db(), "altro", 1 + i, {.note = "Riga"});
    BilancioScreen s(p.ctx());
    s.resize(1200, 800);
    s.show();
    s.on_show();
    QTRY_VERIFY(!s.in_calcolo());
    QCoreApplication::processEvents();
    const int n = s.colonna->blocchi();
    QCOMPARE(n, int(core::bilancio::timeline(p.ctx().db()).size()));
    QVERIFY(n > 80);
    const int fatte = int(s.findChildren<EventoCard*>().size());
    QVERIFY2(fatte > 3 && fatte < 40, qPrintable(QString::number(fatte)));
    QVERIFY(s.riga(0) && s.riga(0)->isVisible());
    QVERIFY(!s.riga(n - 1));
    // The column is as tall as every row, made or not.
    QVERIFY(s.colonna->cima(n - 1) > s.riga(0)->height() * (n - 2));
    auto* barra = s.colonna->verticalScrollBar();
    barra->setValue(barra->maximum());
    QCoreApplication::processEvents();
    QTRY_VERIFY(s.riga(n - 1));
    auto* ultima = s.riga(n - 1);
    QVERIFY(ultima->isVisible());
    QCOMPARE(ultima->geometry().top(), s.colonna->cima(n - 1));
    QCOMPARE(ultima->geometry().top(), s.riga(n - 2)->geometry().bottom() + 1 + 10);
    EventoCard stessa(s.mostrati().back(), s);
    QCOMPARE(testi(ultima), testi(&stessa));
    QVERIFY(testi(ultima).contains(desktop::dialogs::bilancio::_data(s.mostrati().back().data)));
    // A row opened near the end moves the ones below it.
    auto* penultima = s.riga(n - 2);
    const int prima = ultima->geometry().top();
    penultima->toggle();
    QTRY_VERIFY(ultima->geometry().top() > prima);
    QCOMPARE(ultima->geometry().top(), penultima->geometry().bottom() + 1 + 10);
  }

  // A change while the figures are being read: only the read that started last reaches the
  // page, so it never shows the older rows beside or after the newer ones.
  void rinfresco_interrotto() {
    prova::ContestoProva p({"acquisti.sql"});
    BilancioScreen s(p.ctx());
    s.show();
    s.on_show();
    core::bilancio::registra(p.ctx().db(), "altro", 5, {.note = "Ultima"});
    emit p.ctx().collezione_cambiata();
    QTRY_COMPARE(s.lettura().avvii(), 2u);
    QTRY_VERIFY(!s.in_calcolo());
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QCOMPARE(s.lettura().consegne(), 1u);
    const auto eventi = core::bilancio::timeline(p.ctx().db());
    QCOMPARE(s.colonna->blocchi(), int(eventi.size()));
    QStringList ids;
    for (const auto& e : s.mostrati()) ids << QString::fromStdString(e.id);
    QStringList attesi;
    for (const auto& e : eventi) attesi << QString::fromStdString(e.id);
    QCOMPARE(ids, attesi);
  }

  // Changes while the page reads: one read at a time on one kept connection, the newest change
  // waiting alone; the page ends on the newest data and the connection goes with the page.
  void una_lettura_alla_volta() {
    prova::ContestoProva p({"acquisti.sql"});
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);  // the jobs of the tests before are gone
    const int aperte = desktop::LetturaBase::connessioni_aperte();
    auto s = std::make_unique<BilancioScreen>(p.ctx());
    s->show();
    s->on_show();
    QVERIFY(s->in_calcolo());
    for (int i = 0; i < 3; ++i) {
      core::bilancio::registra(p.ctx().db(), "altro", 7 + i, {.note = "Cambio"});
      emit p.ctx().collezione_cambiata();
      QCOMPARE(desktop::ui::Lavoro::vivi(), 1);
    }
    QTRY_VERIFY(!s->in_calcolo());
    QCOMPARE(s->lettura().avvii(), 2u);
    QCOMPARE(s->lettura().consegne(), 1u);
    QCOMPARE(s->colonna->blocchi(), int(core::bilancio::timeline(p.ctx().db()).size()));
    QCOMPARE(s->card_speso->valore->text(), desktop::ui::fmt_eur(core::bilancio::riepilogo(p.ctx().db()).speso));
    emit p.ctx().collezione_cambiata();
    QTRY_VERIFY(!s->in_calcolo());
    QCOMPARE(s->lettura().avvii(), 3u);
    QCOMPARE(desktop::LetturaBase::connessioni_aperte(), aperte + 1);
    s.reset();
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QTRY_COMPARE(desktop::LetturaBase::connessioni_aperte(), aperte);
  }

  // The page goes while its read runs (the window closing at quit): the read ends first.
  void chiusura_durante_il_calcolo() {
    prova::ContestoProva p({"acquisti.sql"});
    const int aperte = desktop::LetturaBase::connessioni_aperte();
    auto s = std::make_unique<BilancioScreen>(p.ctx());
    s->show();
    s->on_show();
    QVERIFY(s->in_calcolo());
    s.reset();
    // Its answer reaches nobody; the program waits for it at quit, and its connection closes.
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(30000));
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
    QTRY_COMPARE(desktop::LetturaBase::connessioni_aperte(), aperte);
  }

  void righe_apertura() {
    prova::ContestoProva p;
    BilancioScreen s(p.ctx());
    s.on_show();
    for (const auto& [n, mostrate] : std::vector<std::pair<int, int>>{{24, 24}, {25, 16}}) {
      EventoCard r(apertura(n), s);
      r.resize(1200, 800);
      r.show();
      r.toggle();
      QVERIFY(r.aperta);
      QCOMPARE(figure_carte(&r), mostrate);
      // The last card has no value: it shows a dash once shown.
      QCOMPARE(testi(&r).contains("—"), n == 24);
      auto* tutte = bottone(&r, "Vedi tutte");
      QCOMPARE(tutte != nullptr, n == 25);
      if (tutte) {
        QCOMPARE(tutte->text(), "Vedi tutte le 25 carte (altre 9, € 8,00)");
        tutte->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(figure_carte(&r), 25);
        QVERIFY(testi(&r).contains("—"));
        QVERIFY(r.aperta);
      }
      // A press on a picture inside the details keeps the row open; one on the head line closes it.
      QApplication::processEvents();
      auto* art = r.dettagli->findChildren<desktop::ui::CardArt*>().value(0);
      QTest::mouseClick(&r, Qt::LeftButton, {}, art->mapTo(&r, QPoint(5, 5)));
      QVERIFY(r.aperta);
      QTest::mouseClick(&r, Qt::LeftButton, {}, QPoint(200, 8));
      QVERIFY(!r.aperta);
      QCOMPARE(r.freccia->text(), "Dettagli");
    }
  }

  void immagine_dopo_rebuild() {
    prova::ContestoProva p({"acquisti.sql"});
    BilancioScreen s(p.ctx());
    s.on_show();
    auto* art = new desktop::ui::CardArt({}, &s);
    s.arts.attendi("chiave", art);
    QCOMPARE(s.arts.in_attesa(), 1);
    s.rebuild_timeline();
    QPixmap px(10, 10);
    QCOMPARE(s.arts.consegna("chiave", px), 0);
  }

  void traccia_senza_plugin() {
    prova::ContestoProva p;
    desktop::web::forza_assente(true);
    QList<QUrl> aperti;
    desktop::ui::imposta_apertore([&](const QUrl& u) {
      aperti << u;
      return true;
    });
    BilancioScreen s(p.ctx());
    s.on_show();
    Evento e;
    e.tipo = "acquisto";
    e.ordine = true;
    e.tracking = "RR123456785IT";
    e.url_tracking = "https://t.17track.net/it#nums=RR123456785IT";
    s.traccia(e);
    s.traccia(e);
    QCOMPARE(aperti.size(), 2);
    QCOMPARE(aperti.value(1).toString(), QString::fromStdString(*e.url_tracking));
    QVERIFY(s.pannello && !s.pannello->isVisible());
    QVERIFY(!s.web);
    e.url_tracking.reset();
    s.traccia(e);
    QCOMPARE(aperti.size(), 2);
    desktop::ui::imposta_apertore({});
    desktop::web::forza_assente(false);
  }

  void importa_cardtrader() {
    prova::FakeCardTrader fake;
    fake.imposta_ordini("buyer", nlohmann::ordered_json::parse(R"([
      {"id": 9901, "order_as": "buyer", "state": "paid", "created_at": "2025-03-01T10:00:00.000Z",
       "seller": {"id": 1, "username": "venditore_a"},
       "order_shipping_method": {"buyer_price": {"cents": 300, "currency": "EUR"}, "tracking_code": null},
       "order_items": [{"blueprint_id": 999991, "name": "Carta ignota", "quantity": 1,
                        "buyer_price": {"cents": 100, "currency": "EUR"}, "properties": {}}]},
      {"id": 9902, "order_as": "buyer", "state": "sent", "created_at": "2025-03-02T10:00:00.000Z",
       "seller": "venditore_b", "order_shipping_method": {"price": 2.0, "tracking_code": null},
       "order_items": []}])"));
    prova::ContestoProva p;
    BilancioScreen s(p.ctx());
    s.opzioni_client.base = fake.base();
    s.opzioni_client.retries = 0;
    s.on_show();

    desktop::ui::PrompterScritto senza;
    s.importa();
    QCOMPARE(senza.testi("informa").value(0),
             "CardTrader: Per importare gli ordini serve il token del tuo account CardTrader: inseriscilo in "
             "Impostazioni.");

    for (const auto& [token, atteso] : std::vector<std::pair<QString, QString>>{
             {"sbagliato", "CardTrader: Importazione non riuscita: token CardTrader non valido"},
             {QString::fromStdString(fake.token()), "CardTrader: 2 ordini nuovi"}}) {
      p.ctx().set_cardtrader_token(token);
      desktop::ui::PrompterScritto pr;
      s.importa();
      auto* primo = s.job();
      QVERIFY(primo);
      QVERIFY(!s.btn_import->isEnabled());
      QCOMPARE(s.btn_import->text(), "Importazione…");
      s.importa();  // a second press while it runs
      QCOMPARE(s.job(), primo);
      QTRY_VERIFY_WITH_TIMEOUT(!pr.testi("informa").isEmpty(), 20000);
      QVERIFY(pr.testi("informa").value(0).startsWith(atteso));
      QVERIFY(!pr.testi("informa").value(0).contains(token));
      QVERIFY(s.btn_import->isEnabled());
      QCOMPARE(s.btn_import->text(), "Importa da CardTrader");
      QTRY_COMPARE_WITH_TIMEOUT(desktop::ui::Lavoro::vivi(), 0, 5000);
    }
    QCOMPARE(p.sql("SELECT COUNT(*) FROM acquisti WHERE deleted_at IS NULL AND canale = 'cardtrader'"), "2");
  }

  // One order booked and one whose shipping no real order costs: the report names both, as a
  // warning, and only the first is in the accounts.
  void importa_cardtrader_ordine_tenuto_fuori() {
    prova::FakeCardTrader fake;
    fake.imposta_ordini("buyer", nlohmann::ordered_json::parse(R"([
      {"id": 9911, "code": "NORMALE", "order_as": "buyer", "state": "paid", "created_at": "2025-03-01T10:00:00.000Z",
       "seller": "venditore_a", "order_shipping_method": {"price": 2.0, "tracking_code": null},
       "order_items": [{"blueprint_id": 258112, "name": "Miraidon ex", "quantity": 1,
                        "buyer_price": {"cents": 500, "currency": "EUR"}, "properties": {}}]},
      {"id": 9912, "code": "ENORME", "order_as": "buyer", "state": "paid", "created_at": "2025-03-02T10:00:00.000Z",
       "seller": "venditore_b", "order_shipping_method": {"buyer_price": {"cents": 2000000000, "currency": "EUR"}},
       "order_items": []}])"));
    prova::ContestoProva p;
    BilancioScreen s(p.ctx());
    s.opzioni_client.base = fake.base();
    s.opzioni_client.retries = 0;
    s.on_show();
    p.ctx().set_cardtrader_token(QString::fromStdString(fake.token()));
    desktop::ui::PrompterScritto pr;
    s.importa();
    QTRY_VERIFY_WITH_TIMEOUT(!pr.chiamate.empty(), 20000);
    QCOMPARE(pr.testi("informa"), QStringList());
    QCOMPARE(pr.testi("avvisa"),
             QStringList{"CardTrader: 1 ordini nuovi (1 articoli in collezione), 0 aggiornati.\nDa controllare:\n"
                         "• Ordine CardTrader ENORME non importato: importo fuori misura (€ 20.000.000,00)"});
    QCOMPARE(p.sql("SELECT group_concat(ct_order_id) FROM acquisti WHERE deleted_at IS NULL AND canale = 'cardtrader'"),
             "9911");
    QTRY_COMPARE_WITH_TIMEOUT(desktop::ui::Lavoro::vivi(), 0, 5000);
  }
};

QTEST_MAIN(TestBilancio)
#include "test_bilancio_pagina.moc"
