// The centring memo read back with poppler's tools: page and metadata, the code against
// python3's SHA-1 of the documented text, the four layouts (one or two sides, with or without
// card details), the shrinking name, and renders saved where BRIVALTO_IMMAGINI names.
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

#include "core/errore.h"
#include "core/numeri.h"
#include "desktop/centratura/report_centratura.h"
#include "tests/support/supporto.h"

using namespace desktop::centratura::report;
using core::centratura::Misura;

namespace {

// Paints a 630 x 880 card: the whole image in the border colour, then the inner frame over it,
// leaving `sx` pixels on the left, `dx` on the right and 35 above and below. With 70 and 50 the
// frame starts at x = 70 and is 510 wide.
QImage carta_raddrizzata(QColor bordo, QColor cornice, int sx, int dx) {
  QImage im(630, 880, QImage::Format_RGB32);
  im.fill(bordo);
  QPainter g(&im);
  g.fillRect(QRect(sx, 35, 630 - sx - dx, 880 - 70), cornice);
  return im;
}

// The lines that go with carta_raddrizzata: the outer four on the image's edges, the inner ones at
// the margins. `dx` is a margin counted from the right edge, while the line wants a coordinate
// from the left, so 50 becomes int_dx = 580.
desktop::centratura::foto::Linee linee(double sx, double dx) {
  desktop::centratura::foto::Linee l;
  l.imposta("ext_sx", 0);
  l.imposta("ext_dx", 630);
  l.imposta("ext_alto", 0);
  l.imposta("ext_basso", 880);
  l.imposta("int_sx", sx);
  l.imposta("int_dx", 630 - dx);
  l.imposta("int_alto", 35.2);
  l.imposta("int_basso", 880 - 35.2);
  return l;
}

// Fields run left, right, top, bottom, width, height. The horizontal ratio is 70 / (70 + 50) =
// 58.33 %, which the memo prints as 58 / 42 and as 58.3/41.7; RETRO gives 86 / 14.
const Misura FRONTE{70, 50, 35.2, 35.2, 630, 880};
const Misura RETRO{86, 14, 40, 40, 630, 880};

Lato lato(const Misura& m, QColor c) {
  return {m, immagine_misurata(carta_raddrizzata(QColor("#F1E7C8"), c, int(m.sx), int(m.dx)), linee(m.sx, m.dx))};
}

const Carta DETTAGLI{"Pikachu", "Set Base", "58/102", "Comune", "1999"};

std::string testo_pdf(const QString& f, const char* opzioni = "") {
  return prova::esegui(std::string("pdftotext ") + opzioni + " " + prova::virgolette(f.toStdString()) + " -").testo;
}

bool contiene(const std::string& testo, const QString& pezzo) {
  return testo.find(pezzo.toStdString()) != std::string::npos;
}

// Heights (in points) of the words of the page, from pdftotext's boxes.
double altezza_parola(const QString& f, const QString& parola) {
  const QString xml = QString::fromStdString(testo_pdf(f, "-bbox"));
  const QRegularExpression re(R"RE(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">)RE" +
                              QRegularExpression::escape(parola) + "</word>");
  const auto m = re.match(xml);
  // -1 stands for a word not found on the page, so callers must check for a positive height before
  // they divide.
  if (!m.hasMatch()) return -1;
  return m.captured(2).toDouble() - m.captured(1).toDouble();
}

// Works out the expected code a second time, outside the C++ code. Each side goes to Python as a
// line of key and six numbers; there the key, the four margins with two decimals and the two sizes
// with one are joined without blanks, so FRONTE hashes as "fronte70.0050.0035.2035.20630.0880.0".
// One hash runs over the sides in map order, and its first six hex digits follow today's date.
QString codice_python(const Misure& misure) {
  std::string righe;
  for (const auto& [k, l] : misure) {
    const auto& m = l.misura;
    righe += k.toStdString();
    for (double v : {m.sx, m.dx, m.alto, m.basso, m.larg, m.alt}) righe += " " + core::numeri::testo(v);
    righe += "\n";
  }
  const auto u = prova::python(R"PY(
import hashlib, sys, datetime
h = hashlib.sha1()
for riga in sys.stdin.read().split("\n"):
    if not riga:
        continue
    k, *v = riga.split(" ")
    v = [float(x) for x in v]
    h.update((k + "".join(f"{x:.2f}" for x in v[:4]) + "".join(f"{x:.1f}" for x in v[4:])).encode())
print("BR-M-" + datetime.date.today().strftime("%Y%m%d") + "-" + h.hexdigest()[:6].upper())
)PY",
                               righe);
  return QString::fromStdString(u.testo).trimmed();
}

// Does nothing unless the variable is set, so an ordinary run saves no pictures. With -singlefile
// pdftoppm adds only ".png" to the name, hence no extension in `nome`.
void salva_render(const QString& pdf, const QString& nome) {
  const QString cartella = qEnvironmentVariable("BRIVALTO_IMMAGINI");
  if (cartella.isEmpty()) return;
  prova::esegui("pdftoppm -r 70 -png -singlefile " + prova::virgolette(pdf.toStdString()) + " " +
                prova::virgolette(QDir(cartella).filePath(nome).toStdString()));
}

}  // namespace

// The tests that export a memo write it in a temporary folder of their own and judge it from
// outside, with commands run on the PDF; the others call codice and immagine_misurata directly.
class TestReportCentratura : public QObject {
  Q_OBJECT

 private slots:
  void quattro_impaginazioni() {
    struct Caso {
      const char* nome;
      bool due_lati;
      bool dettagli;
      bool legenda, tabella;
    };
    // The limit table shows with one side only; the legend goes only when two sides and the card
    // details meet.
    const Caso casi[] = {
        {"un-lato-con-dettagli", false, true, true, true},
        {"un-lato-senza-dettagli", false, false, true, true},
        {"due-lati-con-dettagli", true, true, false, false},
        {"due-lati-senza-dettagli", true, false, true, false},
    };
    for (const auto& c : casi) {
      prova::CartellaTemp tmp;
      const QString f = QString::fromStdString(tmp.file("memo.pdf"));
      Misure m{{"fronte", lato(FRONTE, QColor("#2F5D8A"))}};
      if (c.due_lati) m["retro"] = lato(RETRO, QColor("#8A2F4B"));
      const Carta carta = c.dettagli ? DETTAGLI : Carta{"Pikachu"};
      const QString cod = esporta_pdf(f, carta, m, c.dettagli);
      QCOMPARE(cod, codice_python(m));

      const std::string info = prova::esegui("pdfinfo " + prova::virgolette(f.toStdString())).testo;
      // pdfinfo pads its labels to a fixed column, so the runs of blanks in these strings are part
      // of the match.
      QVERIFY2(contiene(info, "Title:           Promemoria centratura · Pikachu"), info.c_str());
      QVERIFY2(contiene(info, "Creator:         Brivalto"), info.c_str());
      QVERIFY2(contiene(info, "(A4)"), info.c_str());
      QVERIFY2(contiene(info, "Pages:           1"), info.c_str());
      // "Arial" is served by Liberation Sans, so the shrinking lines fit alike everywhere.
      const std::string fonti = prova::esegui("pdffonts " + prova::virgolette(f.toStdString())).testo;
      QVERIFY2(contiene(fonti, "LiberationSans"), fonti.c_str());

      // Wrapped lines read as one text.
      const std::string t = QString::fromStdString(testo_pdf(f)).simplified().toStdString();
      QVERIFY2(contiene(t, cod), c.nome);
      QVERIFY2(contiene(t, "Generato con Brivalto · www.brivalto.it · " + cod), c.nome);
      QVERIFY2(contiene(t, "58 / 42"), c.nome);
      QVERIFY2(contiene(t, "Rapporto peggiore 58.3/41.7."), c.nome);
      // Margins print with a comma at a tenth of their pixel value (70 gives 7,00 and 35.2 gives
      // 3,52), while ratios and grades keep the point.
      QVERIFY2(contiene(t, "7,00") && contiene(t, "5,00") && contiene(t, "3,52"), c.nome);
      QVERIFY2(contiene(t, "8.5") && contiene(t, "9.5"), c.nome);
      QVERIFY2(contiene(t, "FRONTE"), c.nome);
      // "RETRO" also stands in the limit table's title.
      QCOMPARE(QString::fromStdString(t).count("RETRO") > QString::fromStdString(t).count("RETRO)"), c.due_lati);
      QCOMPARE(contiene(t, "ESPANSIONE"), c.dettagli);
      QCOMPARE(contiene(t, "58/102"), c.dettagli);
      QCOMPARE(contiene(t, "Acquisizione dichiarata: scanner piano."), c.dettagli);
      QCOMPARE(contiene(t, "COME LEGGERE LE LINEE"), c.legenda);
      QCOMPARE(contiene(t, "LIMITI DI CENTRATURA PUBBLICATI"), c.tabella);
      QCOMPARE(contiene(t, "55/45 · 75/25"), c.tabella);
      QCOMPARE(contiene(t, "60/40 · 65/35"), c.tabella);
      if (c.due_lati) {
        QVERIFY2(contiene(t, "86 / 14"), c.nome);
        // SGC has no back grade for 86/14: its chip shows a dash.
        QVERIFY2(contiene(t, "—"), c.nome);
      }
      // Nothing but the memo is left in the folder.
      QCOMPARE(QDir(tmp.percorso().c_str()).entryList(QDir::Files), QStringList{"memo.pdf"});
      salva_render(f, QString("memo-") + c.nome);
    }
  }

  void tabella_con_i_trattini() {
    prova::CartellaTemp tmp;
    const QString f = QString::fromStdString(tmp.file("memo.pdf"));
    esporta_pdf(f, {}, {{"retro", lato(RETRO, QColor("#8A2F4B"))}});
    // -layout keeps the cells of a table row on one text line, which the search for the 9.5 row
    // relies on.
    const std::string t = testo_pdf(f, "-layout");
    // The 9.5 row: PSA and SGC have no such grade.
    const QString riga = QString::fromStdString(t).split('\n').filter(QRegularExpression("^\\s*9\\.5\\s")).value(0);
    QCOMPARE(riga.simplified(), QString("9.5 — 55/45 · 60/40 — 60/40 · 65/35"));
    const std::string info = prova::esegui("pdfinfo " + prova::virgolette(f.toStdString())).testo;
    QVERIFY2(contiene(info, "Promemoria centratura · carta"), info.c_str());
    QVERIFY(contiene(testo_pdf(f), "CARTA\n"));
  }

  // The same first word is measured in names of 6, 79 and 487 characters, trailing blank included.
  // Box heights grow with the font size, so the ratio to the short name, set at 17 points, tells
  // the size used; 5.5 points is the floor.
  void nome_lungo_rimpicciolito() {
    prova::CartellaTemp tmp;
    const Misure m{{"fronte", lato(FRONTE, QColor("#2F5D8A"))}};
    const QString corto = QString::fromStdString(tmp.file("corto.pdf"));
    const QString lungo = QString::fromStdString(tmp.file("lungo.pdf"));
    const QString lunghissimo = QString::fromStdString(tmp.file("lunghissimo.pdf"));
    esporta_pdf(corto, {"Zapdos"}, m);
    esporta_pdf(lungo, {"Zapdos " + QString("Leggendario ").repeated(6)}, m);
    esporta_pdf(lunghissimo, {"Zapdos " + QString("Leggendario ").repeated(40)}, m);
    const double h17 = altezza_parola(corto, "Zapdos");
    const double h = altezza_parola(lungo, "Zapdos");
    const double h55 = altezza_parola(lunghissimo, "Zapdos");
    QVERIFY(h17 > 0 && h > 0 && h55 > 0);
    // The middle name must land between the two ends: below 95 % of full height and above 0.34 of
    // it (5.5 / 17 = 0.324, plus 5 %).
    QVERIFY2(h < h17 * 0.95 && h > h17 * 5.5 / 17 * 1.05, QByteArray::number(h / h17));
    QVERIFY2(std::abs(h55 / h17 - 5.5 / 17) < 0.02, QByteArray::number(h55 / h17));
    salva_render(lungo, "memo-nome-lungo");
  }

  void codice_per_giorno() {
    const Misure m{{"fronte", lato(FRONTE, Qt::blue)}, {"retro", lato(RETRO, Qt::red)}};
    const QString a = codice(m, QDate(2026, 3, 9));
    QCOMPARE(a, codice(m, QDate(2026, 3, 9)));
    const QString b = codice(m, QDate(2026, 3, 10));
    QVERIFY(a.startsWith("BR-M-20260309-"));
    QVERIFY(b.startsWith("BR-M-20260310-"));
    // The date enters only the prefix; the six digits depend on the measures alone.
    QCOMPARE(a.right(6), b.right(6));
    QCOMPARE(a.right(6), a.right(6).toUpper());
    Misure altro = m;
    // 0.01 is the smallest step the two-decimal text can show: 86.00 becomes 86.01 and, on the
    // same date, the code must change.
    altro["retro"].misura.sx += 0.01;
    QVERIFY(codice(altro, QDate(2026, 3, 9)) != a);
  }

  void immagine_con_le_linee() {
    const QImage base = carta_raddrizzata(Qt::white, Qt::white, 70, 50);
    const QImage im = immagine_misurata(base, linee(70, 50));
    QCOMPARE(im.format(), QImage::Format_RGB32);
    QCOMPARE(im.size(), QSize(630, 880));
    // The solid red inner line at x = 70 from top to bottom, 2 pixels wide on 630.
    for (int y : {0, 300, 879}) QCOMPARE(im.pixelColor(70, y), QColor("#E11D48"));
    QCOMPARE(im.pixelColor(69, 300), QColor("#E11D48"));
    QCOMPARE(im.pixelColor(72, 300), QColor(Qt::white));
    // The dashed outer line at y = 0 alternates colour and gaps.
    int blu = 0, bianchi = 0;
    // `bianchi` counts whatever isn't the exact blue, the red crossing at x = 70 included; the
    // loose bound of 100 leaves room for it.
    for (int x = 0; x < 630; ++x) (im.pixelColor(x, 0) == QColor("#2563EB") ? blu : bianchi) += 1;
    QVERIFY(blu > 100 && bianchi > 100);
    QCOMPARE(base.pixelColor(70, 300), QColor(Qt::white));
  }

  // A folder that doesn't exist must raise Errore with the path in its message; a file already
  // there must be replaced by a PDF, known by its first bytes, with no second file left beside it.
  void errori_chiari_senza_mezzi_file() {
    prova::CartellaTemp tmp;
    const Misure m{{"fronte", lato(FRONTE, Qt::blue)}};
    const QString manca = QString::fromStdString(tmp.file("manca/memo.pdf"));
    try {
      esporta_pdf(manca, {}, m);
      QFAIL("scritto");
    } catch (const core::Errore& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(manca), e.what());
    }
    const QString vecchio = QString::fromStdString(tmp.file("memo.pdf"));
    prova::scrivi_file(vecchio.toStdString(), "vecchio");
    esporta_pdf(vecchio, {}, m);
    QVERIFY(prova::leggi_file(vecchio.toStdString()).rfind("%PDF", 0) == 0);
    QCOMPARE(QDir(tmp.percorso().c_str()).entryList(QDir::Files), QStringList{"memo.pdf"});
  }
};

QTEST_MAIN(TestReportCentratura)
#include "test_report_centratura.moc"
