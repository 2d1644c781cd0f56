// The news checker and page against a local feed, under the Rome time zone: the badge count
// before and after the page is seen, failed and odd answers, the ages on the cards, how often a
// visible page redraws, clicks, and pictures that arrive after the page was drawn.
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/versione.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/news.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/attese_immagini.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/lavoro.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

using desktop::news::NotizieNuove;
using desktop::news::quando;
using desktop::screens::NewsScreen;
using nlohmann::json;

namespace {

// The feed: a document and a status, changed by the test; a picture under /img/.
class Feed {
 public:
  // The picture is encoded once into png_ and both routes are registered before avvia(), so the
  // server never answers without them. The picture's handler takes no lock because png_ is not
  // written again after this constructor.
  Feed() {
    QImage img(64, 36, QImage::Format_RGB32);
    img.fill(QColor("#2563EB"));
    QBuffer b(&png_);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    // Each request is recorded before the answer is chosen, so once a check has finished
    // richieste().back() is the request that check made.
    server_.server().Get("/brivalto/api/news.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> l(m_);
      richieste_.push_back(req);
      res.status = stato_;
      // A well-formed feed but for the size of its one title.
      const std::string inizio = R"({"articoli": [{"link": "https://x.example/", "titolo": ")";
      // The opening text stops inside the title's string. The announced reply gets the closing
      // quote and brackets as its tail; the endless one has no tail to give.
      if (oltre_ == ANNUNCIATO)
        prova::corpo_lungo(res, 120'000'000, inviati, inizio, "\"}]}");
      else if (oltre_ == SENZA_FINE)
        prova::corpo_senza_fine(res, inviati, inizio);
      else
        res.set_content(corpo_, "application/json");
    });
    server_.server().Get("/img/a.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(png_.toStdString(), "image/png");
    });
    server_.avvia();
  }
  // Document and status change under one lock, so a request never sees a new body with an old
  // status. It also switches the oversized replies off, so a call to oltre() must come after this
  // one, not before.
  void imposta(const json& doc, int stato = 200) {
    std::lock_guard<std::mutex> l(m_);
    corpo_ = doc.dump();
    stato_ = stato;
    oltre_ = NO;
  }
  // A feed past any bound: 120 MB announced, or one that never ends.
  enum Oltre { NO, ANNUNCIATO, SENZA_FINE };
  void oltre(Oltre modo) {
    std::lock_guard<std::mutex> l(m_);
    oltre_ = modo;
  }
  // Shared with the oversized replies, which count into it while the test zeroes and reads the
  // count.
  std::shared_ptr<prova::Inviati> inviati = std::make_shared<prova::Inviati>();
  // Returns a copy taken under the lock, so the test can read it while the server goes on adding
  // requests.
  std::vector<httplib::Request> richieste() {
    std::lock_guard<std::mutex> l(m_);
    return richieste_;
  }
  QString url() const { return QString::fromStdString(server_.indirizzo() + "/brivalto/api/news.php"); }
  std::string immagine() const { return server_.indirizzo() + "/img/a.png"; }

 private:
  QByteArray png_;
  std::mutex m_;
  std::string corpo_ = "{}";
  int stato_ = 200;
  Oltre oltre_ = NO;
  std::vector<httplib::Request> richieste_;
  // Declared last, so it is destroyed first, while the mutex, the picture and the request list its
  // handlers reach through this still exist.
  prova::ServerLocale server_;
};

// The number is also the day of October 2024, so a higher number is a newer article: 3 gives link
// ".../a3" and date "2024-10-03T10:00:00+02:00". Keep it between 1 and 31, or the date does not
// exist.
json articolo(int i, const std::string& immagine = "") {
  char data[40];
  std::snprintf(data, sizeof data, "2024-10-%02dT10:00:00+02:00", i);
  json a = {{"link", "https://notizie.example/a" + std::to_string(i)},
            {"titolo", "Articolo " + std::to_string(i)},
            {"fonte", "Fonte"},
            {"data", data},
            {"riassunto", "Riassunto dell'articolo " + std::to_string(i)}};
  // Without a picture the key is left out altogether, not set to an empty string.
  if (!immagine.empty()) a["immagine"] = immagine;
  return a;
}

// Newest first: feed(1, 4) lists 4, 3, 2, 1. Tests that index the articles or the cards rely on
// this, so position 0 is the article numbered al.
json feed(int dal, int al) {
  json a = json::array();
  for (int i = al; i >= dal; --i) a.push_back(articolo(i));
  return {{"articoli", a}};
}

// A page with no content, so that a test can leave the news page and have articles arrive while
// another one is shown.
class Vuota : public desktop::screens::Screen {
 public:
  using Screen::Screen;
};

desktop::screens::Registro registro() {
  using desktop::screens::Screen;
  desktop::screens::Registro r;
  desktop::screens::registra(
      r, {"collezione", "Collezione", "collezione", [](desktop::AppContext& c) -> Screen* { return new Vuota(c); }, 10,
          true, "collezione"});
  desktop::screens::registra(
      r,
      {"news", "News", "news", [](desktop::AppContext& c) -> Screen* { return new NewsScreen(c); }, 25, true, "news"});
  return r;
}

// A missing label and a hidden one both give an empty string. isHidden() is used, not isVisible(),
// because some tests never show the window, and a child of an unshown window is not visible even
// when its badge is on.
QString badge(desktop::MainWindow& w) {
  QLabel* l = w.nav->badges.value("news");
  return l && !l->isHidden() ? l->text() : QString();
}

}  // namespace

// One server serves the whole run, while each test that needs a window builds its own Banco, which
// starts the real service against that server.
class TestNews : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;
  // Shared by the tests: the document, the status and the recorded requests carry over from one to
  // the next. Each test therefore sets its feed before it builds a Banco, and looks at the last
  // request, not at a position in the list.
  Feed rete;

  // The context is declared before the window built on it, so it also outlives the window on
  // destruction.
  struct Banco {
    desktop::AppContext ctx;
    desktop::MainWindow w;
    NotizieNuove* n = nullptr;
    Banco(Feed& f) : w(ctx, registro()) {
      // Forgets which articles were seen. A mark left by an earlier test would lower the badge
      // count expected here.
      ctx.settings().remove(desktop::news::CHIAVE_VISTO);
      QMap<QString, desktop::FabbricaServizio> fab;
      const QString url = f.url();
      fab.insert("news", [url](desktop::AppContext& c, QWidget& mw) -> desktop::Servizio* {
        // The first check starts by itself shortly after the service does, which is why tests can
        // wait for articles without calling controlla().
        return new NotizieNuove(c, &mw, {.url = url, .primo_ms = 10});
      });
      desktop::avvia_servizi(w, ctx, fab);
      // The service got the window as its parent, so it is found among the window's direct
      // children. The window owns it; this pointer must not be deleted.
      n = w.findChild<NotizieNuove*>(QString(), Qt::FindDirectChildrenOnly);
    }
    NewsScreen* pagina() { return qobject_cast<NewsScreen*>(w.screens.value("news")); }
    // Waits for the check in progress to end, then lets queued work run, so that what follows sees
    // the page as redrawn and not only the new list.
    void aspetta() {
      QTRY_VERIFY_WITH_TIMEOUT(!n->in_corso(), 10000);
      prova::lavoro_in_coda();  // the redraws it posted
    }
  };

 private slots:
  // Runs before the first test, so the settings and data of every Banco go to the temporary folder
  // and not to the user's own.
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa.file("dati")));
  }

  // Runs after each test. Background jobs must end before the next test changes the shared feed,
  // and deleteLater() objects are deleted here explicitly, since no event loop is running between
  // tests to do it.
  void cleanup() {
    QVERIFY(desktop::ui::Lavoro::attendi_tutti(10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Ages count calendar days in local time, not elapsed hours: at 00:10 on the 15th an article
  // from 23:50, twenty minutes earlier, is already "ieri".
  void eta_degli_articoli() {
    const QDateTime adesso(QDate(2024, 10, 15), QTime(0, 10));
    struct Caso {
      const char* iso;
      const char* atteso;
      QDateTime adesso;
    };
    // Rome left summer time on 27 October 2024 and entered it on 31 March. 22:30Z on 26 October is
    // 00:30 on the 27th at that day's +02:00, hence "ieri" on the 28th; with the 28th's +01:00 it
    // would be 23:30 on the 26th, two days back.
    const QDateTime dopo_ora_solare(QDate(2024, 10, 28), QTime(0, 10));
    const QDateTime giorno_ora_legale(QDate(2024, 3, 31), QTime(12, 0));
    // A time without an offset is taken as local, and a date in the future still reads "oggi". Six
    // days back is the last age given in days; from seven on it is a date, with the year only when
    // it differs from the current one. Unreadable text gives an empty string.
    const Caso casi[] = {
        {"2024-10-14T23:50:00+02:00", "ieri", adesso},
        {"2024-10-14T23:50:00", "ieri", adesso},
        {"2024-10-14T21:50:00Z", "ieri", adesso},
        {"2024-10-14 21:50:00+00:00", "ieri", adesso},
        {"2024-10-14T22:05:00Z", "oggi, 00:05", adesso},
        {"2024-10-15T00:05:00.250+02:00", "oggi, 00:05", adesso},
        {"2024-10-16T08:00:00+02:00", "oggi, 08:00", adesso},
        {"2024-10-13T12:00:00+02:00", "2 giorni fa", adesso},
        {"2024-10-09T12:00:00+02:00", "6 giorni fa", adesso},
        {"2024-10-08T12:00:00+02:00", "8 ott", adesso},
        {"2024-10-03T09:00:00+02:00", "3 ott", adesso},
        {"2023-10-03T09:00:00+02:00", "3 ott 2023", adesso},
        {"2024-01-05T09:00:00+01:00", "5 gen", adesso},
        // The offset of the article's own day, not today's.
        {"2024-10-26T22:30:00Z", "ieri", dopo_ora_solare},
        {"2024-10-27T23:30:00Z", "oggi, 00:30", dopo_ora_solare},
        {"2024-03-31T00:30:00Z", "oggi, 01:30", giorno_ora_legale},
        {"2024-03-31T01:30:00Z", "oggi, 03:30", giorno_ora_legale},
        {"domani", "", adesso},
        {"", "", adesso},
    };
    for (const auto& c : casi) QCOMPARE(quando(c.iso, c.adesso), QString::fromUtf8(c.atteso));
  }

  void lettura_del_feed() {
    // Of the four entries only articolo(3) has both a title and a link; the others are skipped
    // without failing the whole feed.
    const json senza = {
        {"articoli",
         json::array({{{"titolo", "senza link"}}, {{"link", "https://x.example/"}}, articolo(3), "non un oggetto"})}};
    const auto l = desktop::news::leggi_feed(senza.dump());
    QCOMPARE(l.size(), 1);
    QCOMPARE(l[0].titolo, QString("Articolo 3"));
    struct Caso {
      std::string corpo;
      const char* errore;
    };
    // With no usable article leggi_feed throws: the document's own "errore" if there is one,
    // otherwise "nessuna notizia", also for valid JSON that is not an object. Text that is not
    // JSON has its own message.
    const Caso casi[] = {{R"({"articoli": [], "errore": "x"})", "x"},
                         {R"({"articoli": [{"titolo": "t"}]})", "nessuna notizia"},
                         {R"({"errore": "manutenzione"})", "manutenzione"},
                         {"[]", "nessuna notizia"},
                         {"<html>", "risposta non leggibile"}};
    for (const auto& c : casi) {
      try {
        desktop::news::leggi_feed(c.corpo);
        QFAIL(c.corpo.c_str());
      } catch (const std::exception& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(c.errore));
      }
    }
  }

  // Within the bound of the feed, what a card shows is bounded too.
  void testi_tagliati() {
    namespace n = desktop::news;
    json lungo = articolo(1);
    // One character over the limit. The cut counts characters, not bytes: "è" takes two bytes in
    // UTF-8, yet the first one is kept whole, and the ellipsis is added beyond the limit.
    lungo["titolo"] = std::string(n::MASSIMO_TITOLO - 1, 't') + "èè";
    // Exactly at the limit, so it must come back unchanged and without an ellipsis.
    lungo["riassunto"] = std::string(n::MASSIMO_RIASSUNTO, 'r');
    lungo["fonte"] = std::string(n::MASSIMO_FONTE + 1, 'f');
    // An address is never shortened, since a cut one would point elsewhere. A picture's address
    // that is too long is dropped and the article stays; a link that is too long drops the
    // article, so "Articolo 3" comes second.
    lungo["immagine"] = "https://x.example/" + std::string(n::MASSIMO_INDIRIZZO, 'i');
    json senza_link = articolo(2);
    senza_link["link"] = "https://x.example/" + std::string(n::MASSIMO_INDIRIZZO, 'l');
    json a = json::array({lungo, senza_link});
    // Equal articles are not merged, so these copies are enough to reach the limit on the number
    // of articles.
    for (int i = 0; i < 2 * n::MASSIMO_ARTICOLI; ++i) a.push_back(articolo(3));
    const auto l = n::leggi_feed(json{{"articoli", a}}.dump());
    QCOMPARE(int(l.size()), n::MASSIMO_ARTICOLI);
    QCOMPARE(l[0].titolo, QString::fromStdString(std::string(n::MASSIMO_TITOLO - 1, 't') + "è…"));
    QCOMPARE(l[0].riassunto, QString::fromStdString(std::string(n::MASSIMO_RIASSUNTO, 'r')));
    QCOMPARE(l[0].fonte, QString::fromStdString(std::string(n::MASSIMO_FONTE, 'f') + "…"));
    QCOMPARE(l[0].immagine, QString());
    QCOMPARE(l[1].titolo, QString("Articolo 3"));
  }

  // A feed past its bound, announced or endless, fails the download close to the bound and
  // the old list stays.
  void feed_oltre_il_limite() {
    rete.imposta(feed(1, 4));
    Banco b(rete);
    QTRY_COMPARE_WITH_TIMEOUT(b.n->articoli().size(), 4, 10000);
    b.aspetta();
    for (const auto modo : {Feed::ANNUNCIATO, Feed::SENZA_FINE}) {
      // Zeroed for each mode, so the check on bytes below measures this download alone.
      rete.inviati->byte = 0;
      rete.oltre(modo);
      b.n->controlla();
      b.aspetta();
      QCOMPARE(b.n->ultimo_errore(), std::optional<QString>("risposta delle news troppo grande (oltre 4 MiB)"));
      QCOMPARE(b.n->articoli().size(), 4);
      // The 32 MiB of slack allow for data already on its way when the client stops. With the 4
      // MiB named in the message that makes about 37.7 million bytes, far below the 120 million
      // announced, so reading the whole reply would fail here.
      QVERIFY(rete.inviati->byte.load() < desktop::news::MASSIMO_FEED + (32u << 20));
    }
    rete.imposta(feed(1, 4));
  }

  void badge_e_pagina() {
    rete.imposta(feed(1, 10));
    Banco b(rete);
    QVERIFY(b.n->timer()->isActive());
    QCOMPARE(b.n->timer()->interval(), 2 * 3600 * 1000);
    // Ten articles with no seen mark stored show 3, not 10.
    QTRY_COMPARE_WITH_TIMEOUT(badge(b.w), QString("3"), 10000);
    QCOMPARE(b.n->articoli().size(), 10);
    // An optional holding an empty string means that the last check succeeded; an empty optional
    // would not compare equal to it.
    QCOMPARE(b.n->ultimo_errore(), std::optional<QString>(QString()));
    const auto req = rete.richieste().back();
    QCOMPARE(req.get_header_value("User-Agent"), std::string("Brivalto/") + core::versione::VERSIONE);
    QVERIFY(!req.has_param("aggiorna"));

    // Opening the page clears the badge and stores the date of the newest article, the mark that
    // later checks are compared with.
    b.w.mostra("news");
    QCOMPARE(badge(b.w), QString());
    QCOMPARE(b.ctx.settings().value("news_visto").toString(), QString("2024-10-10T10:00:00+02:00"));
    NewsScreen* p = b.pagina();
    QTRY_COMPARE(p->schede().size(), 10);
    QCOMPARE(p->schede()[0]->art->width(), 300);
    QCOMPARE(p->schede()[0]->art->height(), 168);
    QCOMPARE(p->schede()[1]->art->width(), 210);
    QCOMPARE(p->schede()[0]->titolo->text(), QString("Articolo 10"));
    // The expected age is computed with the current clock, as on the card, so the check holds on
    // whatever day it runs.
    QCOMPARE(p->schede()[0]->meta->text(), QString("FONTE  ·  ") + quando("2024-10-10T10:00:00+02:00").toUpper());

    // A newer article while another page is shown: 1.
    b.w.mostra("collezione");
    // Only article 11 is later than the stored mark of 10 October, hence a badge of 1 although the
    // feed has eleven entries.
    rete.imposta(feed(1, 11));
    b.n->controlla();
    QTRY_COMPARE_WITH_TIMEOUT(badge(b.w), QString("1"), 10000);
    QCOMPARE(b.n->nuove(), 1);
    b.w.mostra("news");
    QCOMPARE(badge(b.w), QString());

    // An empty answer with an error keeps the list; a 500 that carries articles is read.
    rete.imposta({{"articoli", json::array()}, {"errore", "x"}});
    b.n->controlla();
    b.aspetta();
    QCOMPARE(b.n->articoli().size(), 11);
    QCOMPARE(b.n->ultimo_errore(), std::optional<QString>("x"));
    QTRY_COMPARE(p->schede().size(), 11);
    // The new list replaces the old one and is not merged with it: eleven articles become the five
    // from 2 to 6, and the error of the previous check is cleared.
    rete.imposta(feed(2, 6), 500);
    b.n->controlla();
    b.aspetta();
    QCOMPARE(b.n->articoli().size(), 5);
    QCOMPARE(b.n->ultimo_errore(), std::optional<QString>(QString()));

    // «Aggiorna» forces the server to refresh.
    auto* aggiorna = p->findChild<QPushButton*>();
    QVERIFY(aggiorna && aggiorna->text() == "Aggiorna");
    aggiorna->click();
    b.aspetta();
    QCOMPARE(rete.richieste().back().get_param_value("aggiorna"), std::string("1"));
  }

  void ridisegni_della_pagina_visibile() {
    rete.imposta(feed(1, 4));
    Banco b(rete);
    b.aspetta();
    b.w.show();
    b.w.mostra("news");
    NewsScreen* p = b.pagina();
    // Settled: the first show's second refresh has run.
    prova::lavoro_in_coda();
    // Redraws are counted from here, because opening the page causes some of its own.
    const int prima = p->ridisegni();
    rete.imposta(feed(1, 6));
    b.n->controlla();
    b.aspetta();
    QCOMPARE(b.n->ultimo_errore(), std::optional<QString>(QString()));
    // One for the new articles, one after marking them seen changed news_visto; then quiet.
    QTRY_COMPARE(p->ridisegni(), prima + 2);
    prova::lavoro_in_coda();
    // Checked again after the queue has been emptied: marking articles as seen redraws the page,
    // and that redraw must not start another.
    QCOMPARE(p->ridisegni(), prima + 2);
    QCOMPARE(p->schede().size(), 6);
    QCOMPARE(badge(b.w), QString());
    // The same list again changes nothing seen: one redraw.
    b.n->controlla();
    b.aspetta();
    QTRY_COMPARE(p->ridisegni(), prima + 3);
    prova::lavoro_in_coda();
    QCOMPARE(p->ridisegni(), prima + 3);
  }

  void pagina_senza_articoli() {
    rete.imposta({{"articoli", json::array()}, {"errore", "manutenzione"}});
    Banco b(rete);
    // The page is opened before the first check can finish, so it must show the loading text first
    // and the failure text only after the answer.
    b.w.mostra("news");
    NewsScreen* p = b.pagina();
    QVERIFY(p->vuoto());
    QCOMPARE(p->vuoto()->text(), QString("Carico le news…"));
    b.aspetta();
    QTRY_VERIFY(p->vuoto() &&
                p->vuoto()->text() == "Non riesco a caricare le news: controlla la connessione e premi «Aggiorna».");
    // The server's own error is kept by the service, while the page shows its general advice
    // instead.
    QCOMPARE(b.n->ultimo_errore(), std::optional<QString>("manutenzione"));
    QCOMPARE(badge(b.w), QString());
    QVERIFY(p->credito()->text().contains("Notizie a cura di"));
    QVERIFY(p->credito()->text().contains(desktop::news::fonte_nome()));
  }

  void clic_e_immagini() {
    json doc = feed(1, 2);
    // Position 0 is article 2, the newest, so the first card gets the picture and the second the
    // link that must not open.
    doc["articoli"][0]["immagine"] = rete.immagine();
    doc["articoli"][1]["link"] = "javascript:alert(1)";
    rete.imposta(doc);
    Banco b(rete);
    b.aspetta();
    b.w.show();
    b.w.mostra("news");
    NewsScreen* p = b.pagina();
    QTRY_COMPARE(p->schede().size(), 2);
    // The picture comes later from the cache, to the card that waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!p->schede()[0]->art->pixmap().isNull(), 10000);
    QCOMPARE(p->schede()[0]->art->pixmap().size(), QSize(64, 36));
    QVERIFY(p->schede()[1]->art->pixmap().isNull());

    // Collects the opened addresses in order. Of the four actions below only the left click on the
    // first card and the click on its picture add one; the "javascript:" link and the right button
    // add nothing.
    desktop::ui::ApertoreRegistrato aperti;
    QTest::mouseClick(p->schede()[0], Qt::LeftButton);
    emit p->schede()[0]->art->clicked();
    QTest::mouseClick(p->schede()[1], Qt::LeftButton);
    QTest::mouseClick(p->schede()[0], Qt::RightButton);
    QCOMPARE(aperti.aperti, QList<QUrl>({QUrl("https://notizie.example/a2"), QUrl("https://notizie.example/a2")}));
  }

  void attese_immagini() {
    desktop::ui::AtteseImmagini a;
    auto* uno = new desktop::ui::CardArt;
    auto* due = new desktop::ui::CardArt;
    auto* altro = new desktop::ui::CardArt;
    a.attendi("k", uno);
    a.attendi("k", due);
    a.attendi("j", altro);
    // An empty key registers nothing, so the count is 3 and not 4.
    a.attendi("", altro);
    QCOMPARE(a.in_attesa(), 3);
    // Deleting a waiting widget withdraws its request, so a later delivery cannot reach a
    // destroyed object.
    delete due;
    QCOMPARE(a.in_attesa(), 2);
    QPixmap p(4, 4);
    p.fill(Qt::red);
    // Returns how many were served and removes them, which is why delivering the same key again
    // gives 0.
    QCOMPARE(a.consegna("k", p), 1);
    QCOMPARE(uno->pixmap().size(), QSize(4, 4));
    QVERIFY(altro->pixmap().isNull());
    QCOMPARE(a.consegna("k", p), 0);
    QCOMPARE(a.in_attesa(), 1);
    int chiamate = 0;
    QObject proprietario;
    // A function can wait on the same key as a widget, tied to an owner object; one delivery
    // serves both and returns 2.
    a.attendi("j", &proprietario, [&chiamate](const QPixmap&) { ++chiamate; });
    QCOMPARE(a.consegna("j", p), 2);
    QCOMPARE(chiamate, 1);
    QCOMPARE(altro->pixmap().size(), QSize(4, 4));
    delete uno;
    delete altro;
  }
};

// Written out instead of QTEST_MAIN so that the time zone is set before Qt starts. tzset() makes
// the C library read the new TZ; in another zone the expected ages would shift, for example 22:05Z
// would no longer be 00:05 of the next day.
int main(int argc, char** argv) {
  // Ages are read in the Italian user's own time zone.
  qputenv("TZ", "Europe/Rome");
  tzset();
  QApplication app(argc, argv);
  TestNews t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_news.moc"
