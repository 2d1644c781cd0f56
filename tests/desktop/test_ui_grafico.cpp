// The charts drawn from known series into images and checked at a few pixels. With
// BRIVALTO_IMMAGINI set to a folder the pictures are also saved there, to be looked at.
#include <QDir>
#include <QImage>
#include <QtTest>

#include "desktop/theme/theme.h"
#include "desktop/ui/colori_disegno.h"
#include "desktop/ui/grafico_prezzi.h"

using namespace desktop::ui;

namespace {

QImage disegna(QWidget* w, const QString& nome) {
  QImage img(w->size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  w->render(&img, {}, {}, QWidget::DrawChildren);  // on white, not the window colour
  if (const QString d = qEnvironmentVariable("BRIVALTO_IMMAGINI"); !d.isEmpty()) img.save(QDir(d).filePath(nome));
  return img;
}

PriceChart::Serie serie(const std::vector<double>& valori) {
  PriceChart::Serie s;
  QDate d(2025, 1, 1);
  for (double v : valori) {
    s.emplace_back(d.toString(Qt::ISODate), v);
    d = d.addDays(1);
  }
  return s;
}

int distanza(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour `c` at alpha 28 over white.
QColor tinta_su_bianco(QColor c) {
  auto m = [](int x) { return 255 - (255 - x) * 28 / 255; };
  return QColor(m(c.red()), m(c.green()), m(c.blue()));
}

bool contiene_colore(const QImage& img, QColor c, int tolleranza = 30) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (distanza(img.pixelColor(x, y), c) < tolleranza) return true;
  return false;
}

}  // namespace

class TestGrafico : public QObject {
  Q_OBJECT
 private slots:
  void serie_nota() {
    PriceChart c(serie({10, 12, 11, 15, 14}));
    c.resize(600, 170);
    QCOMPARE(c.height(), 170);
    const auto im = c.impianto(c.size());
    QVERIFY(!im.vuoto);
    QCOMPARE(im.lo, 10.0);
    QCOMPARE(im.hi, 15.0);
    QCOMPARE(im.valori[0].first, QString("€ 10,00"));
    QCOMPARE(im.valori[1].first, QString("€ 12,50"));
    QCOMPARE(im.valori[2].first, QString("€ 15,00"));
    const QFontMetrics fm(c.font_grafico());
    QCOMPARE(im.left, fm.horizontalAdvance("€ 15,00") + 10);
    QCOMPARE(im.bottom, fm.height() + 8);
    const double gh = 170 - 10 - im.bottom;
    QCOMPARE(im.righe, (std::vector<int>{int(10 + gh), int(10 + gh / 2), 10}));
    QCOMPARE(im.punti[3], QPointF(im.left + (600 - im.left - 14) * 0.75, 10));
    QVERIFY(im.puntini);
    QCOMPARE(int(im.date.size()), 3);
    QCOMPARE(im.date[0].first, QString("01/01"));
    QCOMPARE(im.date[1].first, QString("03/01"));
    QCOMPARE(im.date[2].first, QString("05/01"));
    QCOMPARE(im.date[0].second.left(), im.left);                                   // pushed right to the plot's edge
    QCOMPARE(im.date[2].second.left() + fm.horizontalAdvance("05/01"), 600 - 14);  // pulled left

    const QImage img = disegna(&c, "grafico_prezzi.png");
    const QPoint picco = im.punti[3].toPoint();
    QVERIFY(distanza(img.pixelColor(picco), COLORE_LINEA) < 20);  // the dot on the highest point
    // Under the line: the tinted area; above it: the bare background.
    const int x2 = int(im.punti[2].x());
    const int sotto = (im.righe[0] + int(im.punti[2].y())) / 2;
    QVERIFY2(distanza(img.pixelColor(x2, sotto), tinta_su_bianco(COLORE_LINEA)) < 6,
             qPrintable(img.pixelColor(x2, sotto).name() + " " + tinta_su_bianco(COLORE_LINEA).name()));
    QCOMPARE(img.pixelColor(x2, 14), QColor(Qt::white));
    // The middle grid line left of the line's first segment, crisp on its own pixel row.
    QCOMPARE(img.pixelColor(im.left + 2, im.righe[1]), colori_disegno().griglia);
    QCOMPARE(img.pixelColor(im.left + 2, im.righe[1] - 1), QColor(Qt::white));
    // Axis texts in the text colour, left of the plot.
    QImage scala = img.copy(0, 0, im.left - 6, 170);
    QVERIFY(contiene_colore(scala, colori_disegno().testo));
    QVERIFY(!contiene_colore(scala, COLORE_LINEA, 60));
  }

  void scale_allargate() {
    PriceChart piatta(serie({10, 10, 10}));
    piatta.resize(400, 170);
    auto im = piatta.impianto(piatta.size());
    QCOMPARE(im.valori[0].first, QString("€ 9,50"));
    QCOMPARE(im.valori[1].first, QString("€ 10,00"));
    QCOMPARE(im.valori[2].first, QString("€ 10,50"));
    disegna(&piatta, "grafico_piatto.png");

    PriceChart zeri(serie({0, 0}));
    im = zeri.impianto({400, 170});
    QCOMPARE(im.lo, 0.0);
    QCOMPARE(im.hi, 1.0);
    QCOMPARE(im.valori[2].first, QString("€ 1,00"));
    QCOMPARE(int(im.date.size()), 2);  // two points: first and last date only
  }

  void puntini_fino_a_40() {
    std::vector<double> v(40);
    for (int i = 0; i < 40; ++i) v[i] = 5 + (i % 7);
    PriceChart c(serie(v));
    QVERIFY(c.impianto({600, 170}).puntini);
    v.push_back(9);
    c.series = serie(v);
    QVERIFY(!c.impianto({600, 170}).puntini);
    QCOMPARE(c.impianto({600, 170}).date[1].first, QString("21/01"));  // index 41 // 2
  }

  void storico_vuoto_e_date() {
    for (const auto& s : {PriceChart::Serie{}, serie({3.5})}) {
      PriceChart c(s);
      c.resize(600, 170);
      QVERIFY(c.impianto(c.size()).vuoto);
      const QImage img = disegna(&c, "grafico_vuoto.png");
      QVERIFY(contiene_colore(img.copy(0, 60, 600, 50), colori_disegno().testo, 60));
      QVERIFY(!contiene_colore(img, COLORE_LINEA, 60));
    }
    QCOMPARE(PriceChart::data_breve("2025-03-07"), QString("07/03"));
    QCOMPARE(PriceChart::data_breve("2025-03"), QString("2025-03"));
  }

  void sparkline() {
    Sparkline s;
    s.resize(300, 120);
    QCOMPARE(s.height(), 120);
    QImage img = disegna(&s, "sparkline_vuota.png");
    const int y_griglia = int(8 + (120 - 16) * 0.25);
    QCOMPARE(img.pixelColor(5, y_griglia), colori_disegno().griglia);
    QVERIFY(!contiene_colore(img, COLORE_LINEA, 60));
    QVERIFY(contiene_colore(img, colori_disegno().vuoto, 40));

    const QColor rosso("#B91C1C");
    s.set_points({100, 140, 120, 180}, rosso);
    QCOMPARE(s.color, rosso);
    img = disegna(&s, "sparkline.png");
    const auto pos = Sparkline::posizioni(s.points, s.size());
    QCOMPARE(pos.front(), QPointF(8, 112));  // the lowest value at the bottom
    QCOMPARE(pos.back(), QPointF(292, 8));
    QVERIFY(distanza(img.pixelColor(pos[1].toPoint()), rosso) < 40);
    QCOMPARE(img.pixelColor(150, 112 + 4), QColor(Qt::white));  // no fill under a sparkline

    // Equal values: a flat line at the bottom.
    const auto piatta = Sparkline::posizioni({7, 7, 7}, {300, 120});
    QCOMPARE(piatta[1].y(), 112.0);
  }

  // On the dark theme the grid and the texts take its tokens: the light defaults glare there.
  void colori_del_tema_scuro() {
    const desktop::theme::Theme scuro = desktop::theme::Theme::load(QStringLiteral("dark"));
    imposta_colori_disegno(colori_da_tema(scuro));
    const QColor bordo(scuro.color("border")), testo(scuro.color("text_muted"));
    QVERIFY(bordo != ColoriDisegno{}.griglia && testo != ColoriDisegno{}.testo);
    Sparkline s;
    s.resize(300, 120);
    const QImage vuota = disegna(&s, "sparkline_scura.png");
    PriceChart c(serie({10, 12, 11, 15, 13}));
    c.resize(600, 170);
    const auto im = c.impianto(c.size());
    const QImage img = disegna(&c, "grafico_scuro.png");
    imposta_colori_disegno({});
    QCOMPARE(vuota.pixelColor(5, int(8 + (120 - 16) * 0.25)), bordo);
    QCOMPARE(img.pixelColor(im.left + 2, im.righe[1]), bordo);
    const QImage scala = img.copy(0, 0, im.left - 6, 170);
    QVERIFY(contiene_colore(scala, testo, 8));
    QVERIFY(!contiene_colore(scala, ColoriDisegno{}.testo, 8));
  }
};

QTEST_MAIN(TestGrafico)
#include "test_ui_grafico.moc"
