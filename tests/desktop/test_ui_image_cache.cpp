// The image cache against a real HTTP server on 127.0.0.1 serving real PNG and WebP files.
#include <httplib.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkProxy>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QtTest>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/ui/image_cache.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace {

// Tests the picture cache end to end: a local HTTP server on its own thread serves pictures,
// errors, slow drips and oversized bodies, and the tests ask an ImageCache for single addresses or
// chains of fallbacks. A call to get answers directly from memory, disk or a shipped file;
// otherwise it returns nothing, and a download that succeeds is announced by the ready signal. The
// tests compare that signal with the paths the server recorded, the files on disk and the error
// log. One server lives for the whole run, while init gives each test fresh folders, an empty
// pixmap cache and an empty list of requests.
QByteArray immagine(const char* formato, QSize misura, QColor colore) {
  QImage img(misura, QImage::Format_RGB32);
  img.fill(colore);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  img.save(&b, formato);
  return out;
}

// A small picture server that counts what it is asked, in order.
class Server {
 public:
  // Registers the routes before the listening thread starts and returns only once the server is
  // running, so a test can send a request as soon as the object exists. The handlers capture this
  // and run on the server's threads.
  Server() {
    // The two pictures differ in size, so the size of a received pixmap tells which of them
    // arrived.
    png_ = immagine("PNG", {12, 10}, Qt::red);
    webp_ = immagine("WEBP", {20, 16}, Qt::blue);
    // The body is captured by value, so each route keeps its own copy. The request is recorded
    // before the delay, which makes it visible to a test while the answer is still pending.
    auto servi = [this](const std::string& percorso, QByteArray corpo, const char* tipo, int ritardo_ms = 0) {
      srv_.Get(percorso, [this, corpo, tipo, ritardo_ms](const httplib::Request& req, httplib::Response& res) {
        annota(req);
        if (ritardo_ms) std::this_thread::sleep_for(std::chrono::milliseconds(ritardo_ms));
        res.set_content(corpo.toStdString(), tipo);
      });
    };
    servi("/a.png", png_, "image/png");
    servi("/b.webp", webp_, "image/webp");
    // /x/high.webp and /x/high.png have no route, so the search for variants has to go on as far
    // as this one.
    servi("/x/low.png", png_, "image/png");
    servi("/lento.png", png_, "image/png", 400);
    // The status is 200, so only the content reveals that this is no picture.
    servi("/testo.png", "<html>non un'immagine</html>", "text/html");
    // One byte every 300 ms: never silent long enough for the transfer time-out.
    srv_.Get("/goccia.png", [this](const httplib::Request& req, httplib::Response& res) {
      annota(req);
      res.set_chunked_content_provider("image/png", [](size_t, httplib::DataSink& sink) {
        // 100 bytes at 300 ms each take about 30 seconds, far beyond the 1500 ms deadline that the
        // test sets.
        for (int i = 0; i < 100; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          // The write fails once the client has hung up. Returning false then ends the handler,
          // which would otherwise keep a server thread busy for the rest of the drip.
          if (!sink.write("x", 1)) return false;
        }
        sink.done();
        return true;
      });
    });
    // Past any bound: 1 GiB announced, and a body that never ends.
    srv_.Get("/annunciata.png", [this](const httplib::Request& req, httplib::Response& res) {
      annota(req);
      prova::corpo_lungo(res, 1ull << 30, inviati, "", "", "image/png");
    });
    srv_.Get("/senza-fine.png", [this](const httplib::Request& req, httplib::Response& res) {
      annota(req);
      prova::corpo_senza_fine(res, inviati, "", "image/png");
    });
    srv_.Get("/redir.png", [this](const httplib::Request& req, httplib::Response& res) {
      annota(req);
      res.set_redirect("/a.png");
    });
    // Paths without a route reach no handler of their own, so they are recorded here; that is how
    // /manca.png gets into the order of requests. The routes above record their own requests.
    srv_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (res.status == 404) {
        annota(req);
        res.set_content("mancante", "text/plain");
      }
    });
    // The system picks a free port, so test programs running side by side do not collide. Binding
    // before the thread starts means that porta_ is set before url can be called.
    porta_ = srv_.bind_to_any_port("127.0.0.1");
    filo_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // stop has to come first: listen_after_bind returns only when the server stops, and join would
  // wait for it forever.
  ~Server() {
    srv_.stop();
    filo_.join();
  }
  QString url(const QString& percorso) const { return QString("http://127.0.0.1:%1%2").arg(porta_).arg(percorso); }
  // Returns a copy made under the lock, because a handler may append to the list at any moment.
  std::vector<std::string> richieste() {
    std::lock_guard l(m_);
    return ordine_;
  }
  int conta(const std::string& p) {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& r : ordine_) n += r == p;
    return n;
  }
  // Headers of the last recorded request, whatever its path, so the caller must know which request
  // came last.
  httplib::Headers ultime_intestazioni() {
    std::lock_guard l(m_);
    return intestazioni_;
  }
  // Forgets the paths only; the saved headers and the byte counter keep their values.
  void azzera() {
    std::lock_guard l(m_);
    ordine_.clear();
  }
  QByteArray png_, webp_;
  // Counts the bytes sent by the two oversized routes. Both add to the same counter, so a test
  // resets it before each download it measures.
  std::shared_ptr<prova::Inviati> inviati = std::make_shared<prova::Inviati>();

 private:
  // Runs on the server's threads, hence the lock.
  void annota(const httplib::Request& req) {
    std::lock_guard l(m_);
    ordine_.push_back(req.path);
    intestazioni_ = req.headers;
  }
  httplib::Server srv_;
  int porta_ = 0;
  std::thread filo_;
  // Guards ordine_ and intestazioni_, which server threads write and the test thread reads.
  std::mutex m_;
  std::vector<std::string> ordine_;
  httplib::Headers intestazioni_;
};

// Computes the hex digest apart from the cache, so that the tests pin down the file names it uses
// on disk.
QString sha1(const QString& s) {
  return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex());
}

}  // namespace

// The slots share the server but not the folders, so each can count requests from zero and expect
// nothing cached yet.
class TestImageCache : public QObject {
  Q_OBJECT
  std::unique_ptr<Server> srv;
  std::unique_ptr<prova::CartellaTemp> tmp;
  QString cartella, asset;

 private slots:
  void initTestCase() {
    // Keeps a proxy configured on the machine from getting between the cache and 127.0.0.1.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    srv = std::make_unique<Server>();
  }
  void init() {
    // The pixmap cache belongs to the whole process and the server's addresses stay the same, so a
    // picture from an earlier test could otherwise answer in place of the network.
    QPixmapCache::clear();
    srv->azzera();
    tmp = std::make_unique<prova::CartellaTemp>();
    cartella = QString::fromStdString(tmp->file("dati/img"));
    asset = QString::fromStdString(tmp->file("assets"));
    QDir().mkpath(asset + "/loghi");
    QDir().mkpath(QString::fromStdString(tmp->file("fuori")));
    QImage(30, 30, QImage::Format_RGB32).save(asset + "/loghi/sv01.webp", "WEBP");
    // A real picture in a folder beside the assets: when it is refused, the reason can only be its
    // place and not its content.
    QImage(30, 30, QImage::Format_RGB32).save(QString::fromStdString(tmp->file("fuori/segreto.png")), "PNG");
    // Lies inside the permitted folder but cannot be decoded, for the case of a broken head of a
    // chain.
    prova::scrivi_file(tmp->file("assets/rotto.png"), "non un'immagine");
  }

  void ordine_ripiego_disco_e_log() {
    desktop::ui::ImageCache c(cartella, {asset});
    QVERIFY(QDir(cartella).exists());
    QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
    // A 404, an empty entry and a body that is no picture come before the WebP. The search stops
    // at the first usable picture, so /a.png is never requested.
    const QStringList catena = {srv->url("/manca.png"), "", srv->url("/testo.png"), srv->url("/b.webp"),
                                srv->url("/a.png")};
    QVERIFY(!c.get(catena));
    QVERIFY(pronti.wait(5000));
    QCOMPARE(pronti.size(), 1);
    // The signal carries the key of the chain, not the address that finally supplied the picture.
    QCOMPARE(pronti[0][0].toString(), desktop::ui::ImageCache::key_of(catena));
    QCOMPARE(pronti[0][1].value<QPixmap>().size(), QSize(20, 16));
    QCOMPARE(srv->richieste(), (std::vector<std::string>{"/manca.png", "/testo.png", "/b.webp"}));

    // The body as received, under the key's hash, with the key's extension.
    const QString h = sha1(catena[0]);
    // The first two hex digits name the subfolder. The file ends in .png although it holds WebP
    // bytes, since the extension comes from the key, so the format has to be recognised from the
    // content.
    const QString file = cartella + "/" + h.left(2) + "/" + h + ".png";
    QCOMPARE(c.file_di(catena[0]), file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), srv->webp_);

    // Only the HTTP error is logged; the non-picture body is a silent fall-through.
    const QString log = QString::fromStdString(prova::leggi_file((cartella + "/immagini_fallite.log").toStdString()));
    const QStringList righe = log.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(righe.size(), 1);
    const QStringList campi = righe[0].split('\t');
    // The fields are the status, a second one checked only for not being empty, and the address.
    QCOMPARE(campi.size(), 3);
    QCOMPARE(campi[0], QString("404"));
    QVERIFY(!campi[1].isEmpty());
    QCOMPARE(campi[2], catena[0]);

    // Memory, then disk, without touching the network again.
    QVERIFY(c.get(catena));
    QPixmapCache::clear();
    // With the pixmap cache emptied and a new object, only the file on disk can answer; the
    // request count staying at 3 confirms it.
    desktop::ui::ImageCache altra(cartella, {asset});
    const auto da_disco = altra.get(catena);
    QVERIFY(da_disco);
    QCOMPARE(da_disco->size(), QSize(20, 16));
    QCOMPARE(srv->richieste().size(), std::size_t(3));

    // The headers every picture request carries; no Referer for an unknown host.
    const auto hdr = srv->ultime_intestazioni();
    QVERIFY(hdr.find("User-Agent")->second.find("Chrome/124.0") != std::string::npos);
    QCOMPARE(QString::fromStdString(hdr.find("Accept")->second),
             QString("image/avif,image/webp,image/apng,image/*,*/*;q=0.8"));
    QCOMPARE(QString::fromStdString(hdr.find("Accept-Language")->second), QString("it-IT,it;q=0.9,en;q=0.8"));
    QVERIFY(hdr.find("Referer") == hdr.end());
  }

  void varianti_webp_png_low() {
    desktop::ui::ImageCache c(cartella, {asset});
    QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
    const QString testa = srv->url("/x/high.webp");
    // The first address stands for three attempts: high.webp, then high.png, then low.png. They
    // all come before the next entry of the chain, so /a.png is not requested, and the key remains
    // the high.webp address.
    QVERIFY(!c.get(QStringList{testa, srv->url("/a.png")}));
    QVERIFY(pronti.wait(5000));
    QCOMPARE(pronti[0][0].toString(), testa);
    QCOMPARE(srv->richieste(), (std::vector<std::string>{"/x/high.webp", "/x/high.png", "/x/low.png"}));
  }

  void una_richiesta_per_chiave_e_redirect() {
    desktop::ui::ImageCache c(cartella, {asset});
    QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
    const QString u = srv->url("/lento.png");
    QVERIFY(!c.get(u));
    // The first address is the same, so the key is too, and the call starts no second download
    // while the first is pending. The 400 ms delay of the route keeps it pending long enough.
    QVERIFY(!c.get(QStringList{u, srv->url("/a.png")}));
    QCOMPARE(c.richieste_in_corso(), 1);
    QVERIFY(pronti.wait(5000));
    // Nothing left in flight: no second answer can come.
    QCOMPARE(c.richieste_in_corso(), 0);
    QCOMPARE(pronti.size(), 1);
    QCOMPARE(srv->conta("/lento.png"), 1);

    const QString r = srv->url("/redir.png");
    QVERIFY(!c.get(r));
    QVERIFY(pronti.wait(5000));
    // After a redirect the key is still the address asked for, not the target; the single request
    // for /a.png shows that the redirect was followed.
    QCOMPARE(pronti.last()[0].toString(), r);
    QCOMPARE(srv->conta("/a.png"), 1);
  }

  void scadenza_complessiva_poi_il_prossimo() {
    desktop::ui::ImageCache c(cartella, {asset});
    QCOMPARE(desktop::ui::ImageCache::SCADENZA_MS, 60'000);
    // Shorter than the default to keep the test quick, and far shorter than the drip, so the
    // download cannot finish first.
    c.set_scadenza_ms(1500);
    QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
    const QString testa = srv->url("/goccia.png");
    QElapsedTimer t;
    t.start();
    QVERIFY(!c.get(QStringList{testa, srv->url("/a.png")}));
    QVERIFY(pronti.wait(10000));
    // Shows that the drip was cut off by the deadline and not by an earlier error. The 100 ms
    // below 1500 leave room for timer tolerance.
    QVERIFY2(t.elapsed() >= 1400, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(pronti[0][0].toString(), testa);
    QCOMPARE(pronti[0][1].value<QPixmap>().size(), QSize(12, 10));
    QCOMPARE(srv->richieste(), (std::vector<std::string>{"/goccia.png", "/a.png"}));
    QFile log(cartella + "/" + desktop::ui::ImageCache::LOG_ERRORI);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("/goccia.png"));
  }

  // A picture past its bound, announced or endless, is dropped close to the bound for the next
  // candidate, also while the interface thread is too busy to take the bytes.
  void immagine_oltre_il_limite() {
    // The limit is 1 MiB. The 32 MiB margin allows for bytes already on their way through socket
    // buffers when the client hangs up, and the sum of 33 MiB is still far below the 1 GiB
    // announced.
    constexpr qint64 LIMITE = 1 << 20, MARGINE = 32 << 20;
    desktop::ui::ImageCache c(cartella, {asset});
    c.set_massimo_byte(LIMITE);
    for (const std::string path : {"/annunciata.png", "/senza-fine.png"}) {
      // Both routes add to this counter, so it starts from zero for each path.
      srv->inviati->byte = 0;
      QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
      const QString testa = srv->url(QString::fromStdString(path));
      QVERIFY(!c.get(QStringList{testa, srv->url("/a.png")}));
      // Runs the event loop until the request has reached the server; blocking the thread earlier
      // could keep the request from being sent at all.
      QTRY_COMPARE(srv->conta(path), 1);
      // The interface thread kept busy on purpose: the bytes pile up where it cannot take them.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      QTRY_COMPARE_WITH_TIMEOUT(pronti.size(), 1, 10000);
      QCOMPARE(pronti[0][0].toString(), testa);
      QCOMPARE(pronti[0][1].value<QPixmap>().size(), QSize(12, 10));
      QVERIFY2(srv->inviati->byte.load() < std::uint64_t(LIMITE + MARGINE),
               qPrintable(QString::number(srv->inviati->byte.load())));
    }
    QFile log(cartella + "/" + desktop::ui::ImageCache::LOG_ERRORI);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray righe = log.readAll();
    // One line for each of the two routes; the text gives the limit set above, 1 << 20 bytes, as 1
    // MiB.
    QCOMPARE(righe.count("immagine oltre il limite di 1 MiB"), 2);
  }

  void fallimento_atteso_90_secondi() {
    desktop::ui::ImageCache c(cartella, {asset});
    // A clock moved by hand, in milliseconds. The cache reads it by reference, so adding to ora
    // lets time pass without waiting.
    qint64 ora = 1000;
    c.set_orologio([&] { return ora; });
    QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
    const QStringList catena = {srv->url("/manca.png"), srv->url("/testo.png")};
    QVERIFY(!c.get(catena));
    // A chain that fails to its end sends no ready signal, so the end is found by polling the
    // number of requests in flight.
    QTRY_COMPARE(c.richieste_in_corso(), 0);
    QTRY_COMPARE(srv->richieste().size(), std::size_t(2));
    QVERIFY(!c.get(catena));
    // 89'999 ms after the failure the chain is still held back and nothing is sent. The 2 ms added
    // below make 90'001, past the wait of 90'000, and a new attempt starts.
    ora += 89'999;
    QVERIFY(!c.get(catena));
    QCOMPARE(c.richieste_in_corso(), 0);
    ora += 2;
    QVERIFY(!c.get(catena));
    QCOMPARE(c.richieste_in_corso(), 1);
    QTRY_COMPARE(c.richieste_in_corso(), 0);
    QCOMPARE(srv->conta("/manca.png"), 2);
    QCOMPARE(pronti.size(), 0);

    // While a key waits it is not looked up on disk again; once the wait is over the disk
    // answers before the network.
    const QString file = c.file_di(catena[0]);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // No other picture in these tests measures 7 by 5, so a result of that size can only come from
    // this file.
    QImage(7, 5, QImage::Format_RGB32).save(file, "PNG");
    QVERIFY(!c.get(catena));
    QCOMPARE(c.richieste_in_corso(), 0);
    // The second failure began a new wait, so another full 90 seconds have to pass.
    ora += 90'001;
    const auto da_disco = c.get(catena);
    QVERIFY(da_disco);
    QCOMPARE(da_disco->size(), QSize(7, 5));
    QCOMPARE(c.richieste_in_corso(), 0);
    QCOMPARE(srv->conta("/manca.png"), 2);
    QFile::remove(file);
    QPixmapCache::clear();
  }

  void asset_e_schemi_rifiutati() {
    desktop::ui::ImageCache c(cartella, {asset});
    QSignalSpy pronti(&c, &desktop::ui::ImageCache::ready);
    // A shipped file: answered at once, nothing requested, nothing copied to disk.
    const QString logo = "asset:" + asset + "/loghi/sv01.webp";
    const auto subito = c.get(logo);
    QVERIFY(subito);
    QCOMPARE(subito->size(), QSize(30, 30));
    QVERIFY(!QFile::exists(c.file_di(logo)));

    // Outside the shipped folders, through "..", or by another scheme: never read, never fetched.
    const QString fuori = QString::fromStdString(tmp->file("fuori/segreto.png"));
    // Some of these lead to pictures that would decode, so the refusal rests on the address alone.
    // The relative asset path is refused although such a file exists under the asset folder, and
    // the last entry has no host.
    const QStringList rifiutati = {"asset:" + fuori,
                                   "asset:" + asset + "/../fuori/segreto.png",
                                   "asset:loghi/sv01.webp",
                                   "file://" + fuori,
                                   "data:image/png;base64," + srv->png_.toBase64(),
                                   "qrc:/icone/logo.png",
                                   "ftp://127.0.0.1/a.png",
                                   "https:///senza-host.png"};
    for (const auto& r : rifiutati) QVERIFY2(!c.get(r), qPrintable(r));
    QVERIFY(!c.get(QStringList{}));
    QVERIFY(!c.get(QStringList{"", ""}));
    QCOMPARE(c.richieste_in_corso(), 0);
    QCOMPARE(desktop::ui::ImageCache::key_of(QStringList{}), QString());

    // A head that cannot be used still names the key of what follows it.
    const QStringList catena = {"asset:" + asset + "/rotto.png", "file://" + fuori, srv->url("/a.png")};
    QVERIFY(!c.get(catena));
    QVERIFY(pronti.wait(5000));
    QCOMPARE(pronti.last()[0].toString(), catena[0]);
    // The broken asset and the file address cause no request; the only one is for the usable
    // address at the end of the chain.
    QCOMPARE(srv->richieste(), std::vector<std::string>{"/a.png"});

    // An asset met after a failed download ends the chain without a disk copy.
    const QStringList ripiego = {srv->url("/manca.png"), "asset:" + fuori, logo};
    QVERIFY(!c.get(ripiego));
    QVERIFY(pronti.wait(5000));
    QCOMPARE(pronti.last()[0].toString(), ripiego[0]);
    QCOMPARE(pronti.last()[1].value<QPixmap>().size(), QSize(30, 30));
    QVERIFY(!QFile::exists(c.file_di(ripiego[0])));
  }

  void regole_pure() {
    // The extension is lower-cased. A query, a percent escape or a hyphen in it gives img, and so
    // does an address with no extension or with nothing after its dot.
    const QList<QPair<QString, QString>> estensioni = {{"https://h/a.jpeg", "jpeg"},  {"https://h/A.PNG", "png"},
                                                       {"https://h/abcdefgh", "img"}, {"https://h/a.png?x=12", "img"},
                                                       {"https://h/a.p%2Fg", "img"},  {"https://h/a.j-g", "img"},
                                                       {"https://h/a.", "img"},       {"asset:/x/y.webp", "webp"}};
    for (const auto& [k, e] : estensioni) QCOMPARE(desktop::ui::ImageCache::estensione_di(k), e);

    // The bare host is moved to its www form, and an address that already has it stays as it is.
    QCOMPARE(desktop::ui::ImageCache::indirizzo_richiesta("https://cardtrader.com/uploads/a.jpg"),
             QString("https://www.cardtrader.com/uploads/a.jpg"));
    QCOMPARE(desktop::ui::ImageCache::indirizzo_richiesta("https://www.cardtrader.com/a.jpg"),
             QString("https://www.cardtrader.com/a.jpg"));
    QCOMPARE(desktop::ui::ImageCache::referer_per("https://product-images.s3.cardmarket.com/51/x/1/1.jpg"),
             QString("https://www.cardmarket.com/"));
    QCOMPARE(desktop::ui::ImageCache::referer_per("https://archives.bulbagarden.net/media/a.png"),
             QString("https://bulbapedia.bulbagarden.net/"));
    QCOMPARE(desktop::ui::ImageCache::referer_per("https://www.cardtrader.com/a.jpg"),
             QString("https://www.cardtrader.com/"));
    // The host has to match as a whole domain, not just as the end of a text: this one ends in the
    // same letters as a known host and still gets no Referer.
    QCOMPARE(desktop::ui::ImageCache::referer_per("https://notcardmarket.com/a.jpg"), QString());
    QCOMPARE(desktop::ui::ImageCache::referer_per("https://assets.tcgdex.net/en/a.png"), QString());

    // Both the host and the exact size have to match: one pixel more in height, or the same size
    // from another host, counts as a real picture.
    QVERIFY(desktop::ui::ImageCache::segnaposto_ptcg("https://images.pokemontcg.io/sv1/logo.png", {640, 892}));
    QVERIFY(!desktop::ui::ImageCache::segnaposto_ptcg("https://images.pokemontcg.io/sv1/logo.png", {640, 893}));
    QVERIFY(!desktop::ui::ImageCache::segnaposto_ptcg("https://assets.tcgdex.net/en/sv/sv1/logo.png", {640, 892}));
  }
};

// Pixmaps need a GUI application, so the runner without a GUI would not do here.
QTEST_MAIN(TestImageCache)
#include "test_ui_image_cache.moc"
