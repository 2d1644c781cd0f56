// The shops: reading the data file (missing, invalid, a fixture and the shipped one), the host
// shown on a card, the logo drawn and read at a few pixels, and the page built from a file.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "core/catalogo.h"
#include "desktop/screens/negozi.h"
#include "desktop/ui/apri_url.h"
#include "tests/desktop/contesto_prova.h"

namespace ns = desktop::screens;

namespace {

// Groups with and without shops, a shop of an unknown group, one without address, one whose
// address is not a web one.
std::string fixture() { return prova::leggi_file(prova::FIXTURES / "negozi.json"); }

// Bounding box of the near-white pixels.
QRect bianchi(const QImage& img) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.alpha() > 200 && c.red() > 235 && c.green() > 235 && c.blue() > 235) r |= QRect(x, y, 1, 1);
    }
  return r;
}

QStringList testi_label(QWidget* w) {
  QStringList out;
  for (auto* l : w->findChildren<QLabel*>())
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

}  // namespace

class TestNegozi : public QObject {
  Q_OBJECT
  prova::CartellaTemp tmp;

 private slots:
  void carica_file() {
    const auto vuoto = [](const ns::DatiNegozi& d) {
      return d.gruppi.empty() && d.negozi.empty() && d.avviso.isEmpty();
    };
    QVERIFY(vuoto(ns::carica(QString::fromStdString(tmp.file("manca.json")))));
    for (const char* guasto : {"{non json", "[1, 2]", ""}) {
      prova::scrivi_file(tmp.file("guasto.json"), guasto);
      QVERIFY2(vuoto(ns::carica(QString::fromStdString(tmp.file("guasto.json")))), guasto);
    }
    prova::scrivi_file(tmp.file("negozi.json"), fixture());
    const auto d = ns::carica(QString::fromStdString(tmp.file("negozi.json")));
    QCOMPARE(int(d.gruppi.size()), 3);
    QCOMPARE(d.gruppi[0].titolo, QString("Marketplace"));
    QCOMPARE(d.gruppi[0].sottotitolo, QString("Siti di compravendita"));
    QStringList ids;
    for (const auto& n : d.negozi) ids << n.id;
    QCOMPARE(ids, QStringList({"uno", "due", "orfano", "tre", "quattro", "cinque"}));  // no address: left out
    QCOMPARE(d.negozi[0].punti, QStringList({"Spedizione", "Gradate"}));
    QCOMPARE(d.avviso, QString("Nota in fondo."));

    // The shipped file, from the program's data folder.
    core::catalogo::imposta_data_dir(std::nullopt);
    const auto vero = ns::carica();
    QCOMPARE(int(vero.gruppi.size()), 1);
    QCOMPARE(vero.gruppi[0].id, QString("marketplace"));
    QCOMPARE(vero.avviso, QString("Brivalto non vende nulla: i link aprono i siti dei negozi."));
    QStringList nomi;
    for (const auto& n : vero.negozi) {
      nomi << n.nome;
      QCOMPARE(n.gruppo, QString("marketplace"));
      QVERIFY2(desktop::ui::url_apribile(QUrl(n.url)) && n.url.startsWith("https://"), qPrintable(n.url));
      QVERIFY(!n.sigla.isEmpty() && !n.descrizione.isEmpty());
      QVERIFY(n.punti.size() >= 2 && n.punti.size() <= 3);
    }
    QCOMPARE(nomi, QStringList({"Cardmarket", "CardTrader", "eBay Italia"}));
  }

  void host() {
    const QList<QPair<QString, QString>> casi = {{"https://www.cardmarket.com/it/Pokemon", "cardmarket.com"},
                                                 {"https://www.cardtrader.com", "cardtrader.com"},
                                                 {"http://ebay.it/", "ebay.it"},
                                                 {"https://shop.www.example/a/b", "shop.www.example"},
                                                 {"https://www2.example.com/x", "www2.example.com"},
                                                 {"www.senza-schema.it/x", "senza-schema.it"}};
    for (const auto& [url, atteso] : casi) QCOMPARE(ns::host_di(url), atteso);
  }

  void logo_disegnato() {
    const auto fs_tmp = tmp.percorso() / "assets";
    std::filesystem::create_directories(fs_tmp / "negozi");
    core::catalogo::imposta_asset_dir(fs_tmp);

    // Initials on the default colour; the corners stay transparent.
    const QPixmap pm = ns::logo({.id = "nessuno", .nome = "negozio"}, 64);
    QCOMPARE(pm.size(), QSize(128, 128));
    QCOMPARE(pm.devicePixelRatio(), 2.0);
    const QImage img = pm.toImage();
    QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(img.pixelColor(127, 127).alpha(), 0);
    QCOMPARE(img.pixelColor(4, 64), QColor("#DC2626"));
    const QRect due = bianchi(img);
    QVERIFY(due.isValid());
    QVERIFY2(std::abs(due.center().x() - 64) <= 6 && std::abs(due.center().y() - 64) <= 8,
             qPrintable(QString("lettere in %1,%2").arg(due.center().x()).arg(due.center().y())));
    QVERIFY(due.width() > 64);  // two letters at 0.78 of the side

    // Three letters are drawn smaller; an own colour replaces the default.
    const QImage tre = ns::logo({.id = "x", .nome = "Negozio", .colore = "#0000FF", .sigla = "ABC"}, 64).toImage();
    QCOMPARE(tre.pixelColor(4, 64), QColor("#0000FF"));
    QVERIFY2(bianchi(tre).height() < due.height(),
             qPrintable(QString("%1 contro %2").arg(bianchi(tre).height()).arg(due.height())));

    // A logo file: white around the picture kept in proportion, the picture in the centre.
    QImage file(10, 20, QImage::Format_RGB32);
    file.fill(QColor("#123456"));
    QVERIFY(file.save(QString::fromStdString((fs_tmp / "negozi" / "vero.png").string())));
    QVERIFY(file.save(QString::fromStdString((fs_tmp / "negozi" / ".nascosto.png").string())));
    const QImage conlogo = ns::logo({.id = "vero", .nome = "Vero"}, 64).toImage();
    QCOMPARE(conlogo.pixelColor(64, 64), QColor("#123456"));
    QCOMPARE(conlogo.pixelColor(10, 64), QColor(Qt::white));
    QCOMPARE(conlogo.pixelColor(0, 0).alpha(), 0);
    // An id that is not a plain file name never names a file.
    for (const char* id : {".nascosto", "../negozi/vero", "negozi/vero"})
      QCOMPARE(ns::logo({.id = id, .nome = "Zz"}, 64).toImage().pixelColor(4, 64), QColor("#DC2626"));
    core::catalogo::imposta_asset_dir(std::nullopt);
  }

  void pagina_da_file() {
    prova::ContestoProva p;
    const auto cartella = tmp.percorso() / "dati";
    std::filesystem::create_directories(cartella);
    prova::scrivi_file(cartella / "negozi.json", fixture());
    core::catalogo::imposta_data_dir(cartella);
    ns::NegoziScreen s(p.ctx());
    s.on_show();
    QStringList nomi;
    for (auto* scheda : s.schede) nomi << scheda->findChildren<QLabel*>().at(1)->text();
    QCOMPARE(nomi, QStringList({"Uno Carte", "Due", "Quattro", "Cinque", "Tre"}));
    const QStringList testi = testi_label(&s);
    QVERIFY(testi.contains("Marketplace") && testi.contains("Negozi") && testi.contains("Nota in fondo."));
    QVERIFY(!testi.contains("Nessuno qui") && !testi.contains("Orfano"));
    QVERIFY(testi.contains("uno.example") && testi.contains("Spedizione  ·  Gradate"));
    QCOMPARE(s.schede[1]->vai, nullptr);  // not a web address: no button
    QVERIFY(s.schede[0]->vai && s.schede[0]->vai->text() == "Vai al sito");
    desktop::ui::ApertoreRegistrato aperti;
    s.schede[0]->vai->click();
    s.schede[4]->vai->click();
    QCOMPARE(aperti.aperti, QList<QUrl>({QUrl("https://www.uno.example/it/shop"), QUrl("http://tre.example")}));
    // The points' red follows the theme once the page is built.
    const auto colore_punti = [&] {
      for (auto* scheda : s.schede)
        if (scheda->punti) return scheda->punti->styleSheet();
      return QString();
    };
    QVERIFY2(colore_punti().contains("#b91c1c"), qPrintable(colore_punti()));
    p.ctx().set_tema("dark");
    const QString scuro = p.ctx().theme().color("down").toLower();
    QVERIFY2(colore_punti().contains(scuro), qPrintable(colore_punti()));
    p.ctx().set_tema("light");
    QVERIFY2(colore_punti().contains("#b91c1c"), qPrintable(colore_punti()));

    // A missing file: only the title and the introduction.
    core::catalogo::imposta_data_dir(tmp.percorso() / "manca");
    ns::NegoziScreen vuota(p.ctx());
    vuota.on_show();
    QCOMPARE(testi_label(&vuota).size(), 2);
    QVERIFY(vuota.schede.empty());
    core::catalogo::imposta_data_dir(std::nullopt);
  }
};

QTEST_MAIN(TestNegozi)
#include "test_negozi.moc"
