// The defect drawings: the generator against python3's random.Random, every whitening path
// against a python3 script that follows the patch steps, each SVG through xmllint and
// rsvg-convert, and the user's photos in their order of precedence.
#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QtTest>

#include "core/errore.h"
#include "desktop/centratura/esempi.h"
#include "tests/support/supporto.h"

using namespace desktop::centratura::esempi;

namespace {

// The patch steps with Python's own generator; one line per drawing: the path elements.
const char* WHITENING_PY = R"PY(
import json, math, random, sys
BIANCO = "#F4F1EA"
def contorno_angolo(r, passi=140):
    l1 = 170 - r; arco = math.pi / 2 * r; tot = 2 * l1 + arco
    out = []
    for i in range(passi + 1):
        d = tot * i / passi
        if d <= l1:
            out.append((d, 170, 0, -1))
        elif d <= l1 + arco:
            a = 0 if r == 0 else (d - l1) / r
            x = 170 - r + r * math.sin(a); y = 170 - r + r * math.cos(a)
            dx = (170 - r) - x; dy = (170 - r) - y; l = math.sqrt(dx * dx + dy * dy)
            out.append((x, y, dx / l, dy / l))
        else:
            out.append((170, 170 - r - (d - l1 - arco), -1, 0))
    return out
def finestra(r, mezza):
    l1 = 170 - r; arco = math.pi / 2 * r; tot = 2 * l1 + arco
    return max(0, (l1 - mezza) / tot), min(1, (l1 + arco + mezza) / tot)
def retta(x0, x1, y, passi=120):
    return [(x0 + (x1 - x0) * i / passi, y, 0, -1) for i in range(passi + 1)]
def whitening(c, seme, macchie, lung, prof, fin=(0, 1)):
    g = random.Random(seme)
    n = len(c); a0 = int(n * fin[0]); a1 = int(n * fin[1]) - 1
    out = ""
    for _ in range(macchie):
        L = g.randint(*lung)
        i0 = g.randint(a0, max(a0, a1 - L))
        pts = c[i0:i0 + L]
        if len(pts) < 2:
            continue
        pmax = g.uniform(*prof)
        m = len(pts)
        interni = []
        for k, (x, y, nx, ny) in enumerate(pts):
            f = max(0, math.sin(math.pi * k / (m - 1))) ** 0.7
            d = pmax * f * g.uniform(0.55, 1.0)
            interni.append((x + nx * d, y + ny * d))
        esterni = [(x - nx * 0.6, y - ny * 0.6) for x, y, nx, ny in pts]
        punti = [f"{x:.1f},{y:.1f}" for x, y in esterni + interni[::-1]]
        op = g.uniform(0.82, 1)
        out += f'<path d="M{" L".join(punti)} Z" fill="{BIANCO}" opacity="{op:.2f}"/>'
    return out
r = retta(0, 200, 150)
print(json.dumps({
  "angolo_whitening": whitening(contorno_angolo(16), 3, 5, (5, 12), (1.5, 3.2), finestra(16, 14)),
  "angolo_smussato": whitening(contorno_angolo(36), 5, 9, (10, 26), (3, 6.5), finestra(36, 26))
                     + whitening(contorno_angolo(36), 15, 4, (30, 40), (2.5, 4), finestra(36, 8)),
  "angolo_piegato": whitening(contorno_angolo(10), 6, 10, (12, 30), (3, 7), finestra(10, 70)),
  "bordo_puntini": whitening(r, 7, 6, (3, 5), (2.2, 3.4)),
  "bordo_diffuso": whitening(r, 8, 16, (6, 18), (2, 5)),
  "bordo_sbeccato": whitening(r, 9, 9, (5, 14), (2, 4)),
  "uno": [g.getrandbits(32) for g in [random.Random(3)] for _ in range(3)]
         + [g.getrandbits(32) for g in [random.Random(15)] for _ in range(3)],
  "dopo": (lambda g: (g.randint(7, 7), g.getrandbits(32))[1])(random.Random(4)),
}))
)PY";

// Encodes a pixmap as PNG bytes, so that two drawings can be compared whole with one QCOMPARE. The
// buffer writes straight into `b`, which therefore has to be declared before it.
QByteArray png_di(const QPixmap& p) {
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  p.toImage().save(&buf, "PNG");
  return b;
}

}  // namespace

// The slots share no state: each one that needs files makes its own temporary folder, so any of
// them can run alone or in another order.
class TestEsempi : public QObject {
  Q_OBJECT

 private slots:
  // Runs the script once and reads its single JSON object. It holds raw generator outputs under
  // "uno" and "dopo", and the expected path elements under the keys of the drawings.
  void generatore_e_macchie_come_python() {
    const auto u = prova::python(WHITENING_PY);
    QCOMPARE(u.codice, 0);
    const QJsonObject rif = QJsonDocument::fromJson(QByteArray::fromStdString(u.testo)).object();
    // Six outputs in one array: the first three come from seed 3, the next three from seed 15,
    // hence the `3 + i` below.
    const QJsonArray uno = rif["uno"].toArray();
    Generatore g3(3), g15(15);
    for (int i = 0; i < 3; ++i) {
      // An output of 32 bits reaches 4294967295, beyond a signed int, so both sides are compared
      // as 64-bit integers.
      QCOMPARE(qint64(g3.prossimo()), uno[i].toInteger());
      QCOMPARE(qint64(g15.prossimo()), uno[3 + i].toInteger());
    }
    // A draw over a single value still consumes outputs.
    Generatore g4(4);
    // For a range of one value Python draws a single bit and draws again while it is 1, so how
    // many outputs go depends on the seed. Returning 7 without drawing would pass here and fail on
    // the next line.
    QCOMPARE(g4.intero(7, 7), 7LL);
    QCOMPARE(qint64(g4.prossimo()), rif["dopo"].toInteger());
    int con_macchie = 0;
    for (const auto& e : ESEMPI()) {
      if (!rif.contains(e.chiave)) continue;
      ++con_macchie;
      const QString atteso = rif[e.chiave].toString();
      // Every string contains the empty one, so an empty reference would make the next check pass
      // for nothing.
      QVERIFY2(!atteso.isEmpty(), qPrintable(e.chiave));
      // The match is on text: coordinates to one decimal, opacity to two, patches in the order
      // drawn. For "angolo_smussato" the reference joins the runs of seeds 5 and 15, so the SVG
      // must have them one right after the other.
      QVERIFY2(QString::fromUtf8(e.svg).contains(atteso), qPrintable(e.chiave));
    }
    // Drawings without a reference are skipped above, so a renamed key would go unnoticed without
    // this count.
    QCOMPARE(con_macchie, 6);
  }

  void tabelle() {
    QCOMPARE(int(ESEMPI().size()), 15);
    QCOMPARE(ESEMPI().front().chiave, QString("angolo_vivo"));
    QCOMPARE(ESEMPI().back().chiave, QString("centratura_70"));
    for (const auto* m : {&ANGOLO_PER_CONDIZIONE(), &BORDO_PER_CONDIZIONE()}) {
      // The keys are listed alphabetically, not from best to worst condition.
      QCOMPARE(m->keys(), (QStringList{"EX", "GD", "LP", "MT", "NM", "PL", "PO"}));
      // Each table value must be the key of an existing drawing.
      for (const auto& k : m->values()) QVERIFY(esempio(k));
    }
    QCOMPARE(ANGOLO_PER_CONDIZIONE()["EX"], QString("angolo_whitening"));
    QCOMPARE(BORDO_PER_CONDIZIONE()["PL"], QString("bordo_sbeccato"));
    // Share labels: on the centring fronts, not on the print line.
    const QString c50 = QString::fromUtf8(esempio("centratura_50")->svg);
    // With equal shares both labels read 50, so only the count shows that there are two.
    QCOMPARE(c50.count("<text"), 2);
    QVERIFY(c50.contains(">50</text>"));
    QCOMPARE(QString::fromUtf8(esempio("print_line")->svg).count("<text"), 0);
    const QString c60 = QString::fromUtf8(esempio("centratura_60")->svg);
    QVERIFY(c60.contains(">40</text>") && c60.contains(">60</text>"));
    QVERIFY_THROWS_EXCEPTION(core::Errore, pixmap("nessuno"));
  }

  void svg_validi_e_disegnabili() {
    prova::CartellaTemp tmp;
    for (const auto& e : ESEMPI()) {
      const std::string f = tmp.file(e.chiave.toStdString() + ".svg");
      prova::scrivi_file(f, e.svg.toStdString());
      QVERIFY2(prova::esegui("xmllint --noout " + prova::virgolette(f) + " 2>&1").codice == 0, qPrintable(e.chiave));
      const std::string png = tmp.file(e.chiave.toStdString() + ".png");
      // The size is fixed at 200 × 200 so that (199, 199), read below, is the last pixel of the
      // corner.
      QVERIFY2(prova::esegui("rsvg-convert -w 200 -h 200 -o " + prova::virgolette(png) + " " + prova::virgolette(f))
                       .codice == 0,
               qPrintable(e.chiave));
      QImage im(QString::fromStdString(png));
      QVERIFY(!im.isNull());
      // The dark background fills the corner of every drawing.
      QCOMPARE(im.pixelColor(199, 199).name(), QString(FONDO).toLower());
    }
  }

  // The same key must give the same bytes at each call: random state carried over from one call to
  // the next would move the patches.
  void disegni_stabili() {
    const QPixmap a = pixmap("angolo_smussato");
    const QPixmap b = pixmap("angolo_smussato");
    QCOMPARE(a.size(), QSize(180, 180));
    QCOMPARE(png_di(a), png_di(b));
    QCOMPARE(pixmap("bordo_pulito", 64).size(), QSize(64, 64));
  }

  void foto_dell_utente() {
    prova::CartellaTemp tmp;
    const QString dir = QString::fromStdString(tmp.percorso().string());
    // The two photos differ in colour and in shape, so both the size and a pixel of the result
    // tell which one was used.
    QImage rossa(300, 200, QImage::Format_RGB32);
    rossa.fill(Qt::red);
    QImage verde(200, 400, QImage::Format_RGB32);
    verde.fill(Qt::green);
    QVERIFY(verde.save(dir + "/angolo_whitening.png"));
    QVERIFY(rossa.save(dir + "/angolo_whitening.jpg", "JPG"));
    // The jpg wins; covering 180 × 180 without cropping.
    QImage p = pixmap("angolo_whitening", 180, dir).toImage();
    // The shorter side goes to 180: 180 / 200 = 0.9, and 300 × 0.9 = 270.
    QCOMPARE(p.size(), QSize(270, 180));
    // JPEG is lossy, so the red is checked against a threshold and not for equality.
    QVERIFY(p.pixelColor(100, 100).red() > 200);
    // A jpg that does not decode lets the png through; portrait: 180 wide.
    prova::scrivi_file((dir + "/angolo_whitening.jpg").toStdString(), "rotta");
    // Same arguments as the first call but a different file on disk: a result kept from that call
    // would still be red and 270 wide.
    p = pixmap("angolo_whitening", 180, dir).toImage();
    // Here the width is the shorter side: 200 × 0.9 = 180 and 400 × 0.9 = 360.
    QCOMPARE(p.size(), QSize(180, 360));
    QVERIFY(p.pixelColor(50, 50).green() > 200);
    // Without photos (or another key) the drawing.
    QCOMPARE(pixmap("angolo_vivo", 180, dir).size(), QSize(180, 180));
  }
};

// Supplies a main() with a GUI application, which QPixmap needs. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestEsempi)
#include "test_ui_esempi.moc"
