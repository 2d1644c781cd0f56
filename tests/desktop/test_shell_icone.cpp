// The icon set: SVG documents, pictures and icons drawn in the caller's colour.
#include <QDomDocument>
#include <QtTest>

#include "desktop/ui/icone.h"

namespace icone = desktop::ui::icone;

namespace {

// Only alpha 255 counts, so half-covered edge pixels are left out. colore ends up with the last
// such pixel in row order, and stays as it was when there is none.
int pixel_pieni(const QImage& img, QColor* colore = nullptr) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) == 255) {
        ++n;
        if (colore) *colore = QColor(img.pixel(x, y));
      }
  return n;
}

}  // namespace

class TestShellIcone : public QObject {
  Q_OBJECT

 private slots:
  void trentaquattro_nomi() {
    QCOMPARE(icone::nomi().size(), 34);
    QCOMPARE(icone::nomi().first(), QString("collezione"));
    QCOMPARE(icone::nomi().last(), QString("card"));
    // The set drops duplicates, so 34 again means no name repeats. Its two iterators come from
    // separate calls, so nomi() must hand out the same list each time.
    QCOMPARE(QSet<QString>(icone::nomi().begin(), icone::nomi().end()).size(), 34);
  }

  void documento_svg() {
    QDomDocument doc;
    // The true turns on namespace processing; without it namespaceURI() below would be empty.
    QVERIFY(doc.setContent(icone::svg("camera", "#78716C", 32, 2.0), true));
    const QDomElement e = doc.documentElement();
    QCOMPARE(e.tagName(), QString("svg"));
    QCOMPARE(e.namespaceURI(), QString("http://www.w3.org/2000/svg"));
    QCOMPARE(e.attribute("width"), QString("32"));
    QCOMPARE(e.attribute("height"), QString("32"));
    QCOMPARE(e.attribute("viewBox"), QString("0 0 24 24"));
    QCOMPARE(e.attribute("fill"), QString("none"));
    QCOMPARE(e.attribute("stroke"), QString("#78716C"));
    // The width keeps its decimal: 2.0 is written "2.0", not "2".
    QCOMPARE(e.attribute("stroke-width"), QString("2.0"));
    QCOMPARE(e.attribute("stroke-linecap"), QString("round"));
    QCOMPARE(e.attribute("stroke-linejoin"), QString("round"));
    QCOMPARE(e.childNodes().size(), 2);
    QCOMPARE(e.firstChildElement().attribute("d"), QString("M4 8h3l2-3h6l2 3h3v11H4z"));
    QCOMPARE(icone::svg("x", "red", 24, 2.2).contains("stroke-width=\"2.2\""), true);
    // A colour text cannot close the attribute.
    QVERIFY(doc.setContent(icone::svg("x", "red\" onload=\"x"), true));
    // The parser decodes the escaped quote, so getting the whole text back shows that it stayed
    // inside one attribute.
    QCOMPARE(doc.documentElement().attribute("stroke"), QString("red\" onload=\"x"));
    // Every drawing is valid SVG markup.
    for (const QString& n : icone::nomi()) QVERIFY2(doc.setContent(icone::svg(n), true), qPrintable(n));
  }

  void nome_sconosciuto_disegna_card() {
    QCOMPARE(icone::svg(""), icone::svg("card"));
    // The fallback changes the drawing only; the colour asked for still applies.
    QCOMPARE(icone::svg("nessuna", "#FFF"), icone::svg("card", "#FFF"));
    QCOMPARE(icone::pixmap("").toImage(), icone::pixmap("card").toImage());
  }

  void immagine_e_icona() {
    const QPixmap pm = icone::pixmap("search", "#78716C", 20);
    QCOMPARE(pm.size(), QSize(20, 20));
    const QImage img = pm.toImage();
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0);  // transparent background
    QCOMPARE(qAlpha(img.pixel(19, 0)), 0);
    QColor c;
    // Besides ruling out a blank picture, this makes sure c was set before its colour is compared.
    QVERIFY(pixel_pieni(img, &c) > 10);
    QCOMPARE(c.name().toUpper(), QString("#78716C"));
    // search and catalogo are the same drawing.
    QCOMPARE(icone::pixmap("catalogo", "#78716C", 20).toImage(), img);

    const QIcon i = icone::icon("search", "#78716C", 20);
    // The icon holds a single picture at twice the requested side: 20 gives 40 x 40.
    QCOMPARE(i.availableSizes(), QList<QSize>({QSize(40, 40)}));
  }

  void tratto_piu_spesso() {
    // On the 24-unit viewBox, 48 pixels double each unit: 2.0 draws about 4 pixels wide and 2.2
    // about 4.4, enough to fill more pixels completely.
    const int sottile = pixel_pieni(icone::pixmap("lines", "#000000", 48, 2.0).toImage());
    const int spesso = pixel_pieni(icone::pixmap("lines", "#000000", 48, 2.2).toImage());
    QVERIFY2(spesso > sottile, qPrintable(QString("%1 vs %2").arg(spesso).arg(sottile)));
  }
};

QTEST_MAIN(TestShellIcone)
#include "test_shell_icone.moc"
