// The centring tool offscreen: a front and a back drawn by python3-pil, tilted into 3000 × 4000
// JPEGs stored sideways with EXIF orientation 6, measured end to end (open, corners,
// «Raddrizza», figures, grades, the change of side, the memo read back by poppler, the copied
// result, «Nuova carta»); then undo and redo, locks, loading over a photo, paste, shortcuts and
// the failures. Renders are saved where BRIVALTO_IMMAGINI names.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "desktop/avvio.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/foto.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

using desktop::centratura::CentraturaWidget;
using desktop::ui::PrompterScritto;

namespace {

// Borders of the drawn cards at 630 × 880: front 69.6 and 50.4 across (58 / 42 whichever way
// a pixel goes), back 60.5 each side.
const char* const CARTE_PY = R"PY(
import json, math, sys
from PIL import Image, ImageDraw, ImageOps
out = sys.stdin.read().strip()
K = 3.6                      # drawn at 3.6 times the straightened size
W, H = round(630 * K), round(880 * K)
def carta(bordo, cornice, sx, dx, alto, basso):
    im = Image.new('RGB', (W, H), bordo)
    d = ImageDraw.Draw(im)
    d.rectangle([round(sx * K), round(alto * K), W - round(dx * K) - 1, H - round(basso * K) - 1], fill=cornice)
    d.rectangle([W // 3, H // 3, W // 2, H // 2], fill=(120, 60, 60))
    return im
def inclina(im, gradi, nome):
    t = math.radians(gradi)
    c, s = math.cos(t), math.sin(t)
    cx, cy = 1500.0, 2000.0
    # output (x, y) → card point: the inverse rotation about the canvas centre
    dati = (c, s, W / 2 - c * cx - s * cy, -s, c, H / 2 + s * cx - c * cy)
    vista = im.transform((3000, 4000), Image.AFFINE, dati, resample=Image.BICUBIC, fillcolor=(28, 25, 23))
    angoli = []
    for (px, py) in [(0, 0), (W, 0), (W, H), (0, H)]:
        x, y = px - W / 2, py - H / 2
        angoli.append([cx + c * x - s * y, cy + s * x + c * y])
    # Stored sideways: orientation 6 turns it back upright.
    salvata = vista.transpose(Image.ROTATE_90)
    exif = Image.Exif()
    exif[0x0112] = 6
    salvata.save(out + '/' + nome, 'JPEG', quality=95, exif=exif.tobytes())
    assert ImageOps.exif_transpose(Image.open(out + '/' + nome)).size == (3000, 4000)
    return angoli
r = {
    'fronte': inclina(carta((236, 206, 92), (150, 150, 150), 69.6, 50.4, 45.5, 45.5), 5.0, 'fronte.jpg'),
    'retro': inclina(carta((52, 92, 170), (140, 175, 225), 60.5, 60.5, 40.5, 50.5), -3.0, 'retro.jpg'),
}
print(json.dumps(r))
)PY";

QList<QPointF> punti(const QJsonArray& a, double scala) {
  QList<QPointF> p;
  for (const auto& v : a) p << QPointF(v.toArray()[0].toDouble() * scala, v.toArray()[1].toDouble() * scala);
  return p;
}

// The final "-" makes pdftotext write to standard output, so no text file is left beside the PDF.
// The path is quoted because the whole command is one string.
QString testo_pdf(const QString& f) {
  return QString::fromStdString(prova::esegui("pdftotext " + prova::virgolette(f.toStdString()) + " -").testo);
}

// An empty result means that no renders are wanted, and callers test for it. Otherwise the folder
// is made at once, since pdftoppm writes into a folder but does not create it.
QString cartella_immagini() {
  const QString d = qEnvironmentVariable("BRIVALTO_IMMAGINI");
  if (!d.isEmpty()) QDir().mkpath(d);
  return d;
}

// A line that is not set reads as −1, a value no check here expects, so a missing line fails its
// comparison with a plain number instead of an access to an empty optional.
double linea(CentraturaWidget& w, const char* nome) { return w.foto->linee.valore(nome).value_or(-1); }

// A straightened-looking card as a photo: borders 70, 50, 40, 60 on a 630 × 880 picture.
core::centratura::Immagine foto_semplice(QColor cornice = QColor("#2F5D8A")) {
  QImage im(630, 880, QImage::Format_RGB32);
  im.fill(QColor("#F1E7C8"));
  QPainter g(&im);
  g.fillRect(QRect(70, 40, 630 - 70 - 50, 880 - 40 - 60), cornice);
  return desktop::centratura::foto::da_qimage(im);
}

// Puts the corners on the picture's own edges, clockwise from the top left, so that straightening
// a 630 × 880 photo leaves it as it is and the inner lines are known beforehand: 70, 580, 40 and
// 820. The side midpoints must follow the corners, or they would stay where the former corners had
// them. The fields are written directly, which adds no undo step. A photo must be loaded first, as
// w.img is dereferenced.
void angoli_ai_bordi(CentraturaWidget& w) {
  const double x = w.img->w, y = w.img->h;
  w.foto->angoli = {{0, 0}, {x, 0}, {x, y}, {0, y}};
  w.foto->medi = desktop::centratura::foto::medi_dritti(w.foto->angoli);
}

// The order of the members matters: the context p is made before the widget and destroyed after
// it, so the widget never holds a context that has gone.
struct Strumento {
  prova::ContestoProva p{{"centratura.sql"}};
  CentraturaWidget w{p.ctx()};
  Strumento() {
    w.resize(1300, 860);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
  }
};

// Delivers one key press, with no release, straight to the given widget and before returning. The
// widget gets it whether or not it has the focus.
void tasto(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, k, m);
  QApplication::sendEvent(w, &e);
}

}  // namespace

class TestCentraturaTool : public QObject {
  Q_OBJECT

 private slots:
  void strada_fronte_e_retro() {
    prova::CartellaTemp dir;
    // The script reads the folder from its standard input and prints the true corners as JSON.
    // Exit code 0 also says that its own assert held, that is, that both files turn upright to
    // 3000 × 4000 by their EXIF tag.
    const auto g = prova::python(CARTE_PY, dir.percorso().string());
    QCOMPARE(g.codice, 0);
    const QJsonObject angoli = QJsonDocument::fromJson(QByteArray::fromStdString(g.testo)).object();
    const QString fronte = QString::fromStdString(dir.file("fronte.jpg"));
    const QString retro = QString::fromStdString(dir.file("retro.jpg"));
    const QString pdf = QString::fromStdString(dir.file("promemoria.pdf"));

    Strumento s;
    auto& w = s.w;
    QCOMPARE(w.stato_l->text(), QString("Misura almeno un lato per esportare il PDF."));
    QVERIFY(!w.esporta->isEnabled());
    QVERIFY(!w.raddrizza->isEnabled());
    QVERIFY(w.set_passo1->isHidden());

    // The answers are taken in order: the two photos for «Apri», the path for the PDF, then yes to
    // opening it. pr.chiamate keeps the requests in that same order, so the indexes 0, 2 and 3
    // used below depend on no other dialog coming between them.
    PrompterScritto pr({fronte, retro, pdf, true});
    desktop::ui::ApertoreRegistrato aperti;
    QTest::mouseClick(w.apri, Qt::LeftButton);
    QCOMPARE(pr.chiamate.at(0).tipo, QString("apri"));
    QCOMPARE(pr.chiamate.at(0).titolo, QString("Scansione o foto della carta"));
    // Upright and within 2400 pixels.
    QVERIFY(w.img);
    // The longer side is brought from 4000 to 2400, a factor of 0.6, and the width from 3000 to
    // 1800. Were the EXIF orientation ignored, the two figures would be exchanged, because the
    // file is stored lying on its side.
    QCOMPARE(w.img->w, 1800);
    QCOMPARE(w.img->h, 2400);
    QCOMPARE(w.foto->modo, QString("angoli"));
    QVERIFY(w.set_passo1->isVisible());
    QVERIFY(w.istruzione->text().startsWith("Passo 1 · "));
    QCOMPARE(w.passi->etichetta(1)->text(), QString("1  Angoli"));

    // The exact corners replace a user's drags, scaled by the same 0.6 as the photo. What error is
    // left then comes from the straightening and the estimate, and one pixel is allowed for it
    // below.
    w.foto->angoli = punti(angoli["fronte"].toArray(), 0.6);
    QTest::mouseClick(w.raddrizza, Qt::LeftButton);
    QCOMPARE(w.foto->modo, QString("bordi"));
    QVERIFY(w.set_passo2->isVisible());
    QCOMPARE(w.passi->etichetta(1)->text(), QString("✓  Angoli"));
    QCOMPARE(w.passi->etichetta(1)->toolTip(), QString("Torna agli angoli"));
    QCOMPARE(w.img_radd->w, 630);
    QCOMPARE(w.img_radd->h, 880);
    QCOMPARE(linea(w, "ext_sx"), 0.0);
    QCOMPARE(linea(w, "ext_dx"), 630.0);
    QVERIFY2(std::abs(linea(w, "int_sx") - 69.6) <= 1, qPrintable(QString::number(linea(w, "int_sx"))));
    // The right border is counted back from the far edge, so the line itself should lie near 630 −
    // 50.4 = 579.6.
    QVERIFY2(std::abs(630 - linea(w, "int_dx") - 50.4) <= 1, qPrintable(QString::number(linea(w, "int_dx"))));
    QCOMPARE(w.quota_lr->text(), QString("58 / 42"));
    QCOMPARE(w.quota_ab->text(), QString("50 / 50"));
    QCOMPARE(w.voti_l->text(),
             QString("Voto massimo per centratura (fronte):\nPSA 9  ·  BGS 8.5  ·  SGC 9  ·  CGC 9.5"));
    // At ten units to the millimetre 69.6 is 6,96 mm and 50.4 is 5,04 mm. The pattern leaves the
    // last digit free and allows for a border that rounds across the whole millimetre. The upper
    // and lower borders, drawn at 45.5, only need to begin with 4.
    QVERIFY2(QRegularExpression(R"(^Bordi in mm: sx (6,9\d|7,0\d) · dx (4,9\d|5,0\d)\nalto 4,\d\d · basso 4,\d\d$)")
                 .match(w.mm_l->text())
                 .hasMatch(),
             qPrintable(w.mm_l->text()));
    QCOMPARE(w.misure.size(), std::size_t(1));
    QVERIFY(w.misure.count("fronte"));
    QCOMPARE(w.stato_l->text(),
             QString("Contiene il fronte. Per aggiungere il retro: scegli «Retro» nella barra e apri "
                     "la scansione del retro."));
    QVERIFY(w.esporta->isEnabled());
    // QImage compares by content, so holding this copy lets the later checks prove that neither
    // the change of side nor the measure of the back altered the picture recorded for the front.
    const QImage misurata_fronte = w.misure.at("fronte").immagine;

    // «Retro»: the back's limits at once, nothing recorded.
    QTest::mouseClick(w.lato->bottone("retro"), Qt::LeftButton);
    QCOMPARE(w.lato_corrente(), QString("retro"));
    // The lines on screen are still those of the front, 58 / 42, now judged by the limits of the
    // back, which are wider: PSA goes from 9 to 10. Recording at this point would file the front's
    // measure under the back, hence the single entry checked next.
    QCOMPARE(w.voti_l->text(),
             QString("Voto massimo per centratura (retro):\nPSA 10  ·  BGS 9.5  ·  SGC 9  ·  CGC 10"));
    QCOMPARE(w.misure.size(), std::size_t(1));
    QVERIFY(w.misure.at("fronte").immagine == misurata_fronte);

    QTest::mouseClick(w.apri, Qt::LeftButton);
    // A new photo clears the lines and the figures on screen but leaves the recorded front alone,
    // which is what lets the two sides be measured one after the other.
    QVERIFY(w.foto->linee.vuote());
    QCOMPARE(w.quota_lr->text(), QString("—"));
    QCOMPARE(w.misure.size(), std::size_t(1));
    w.foto->angoli = punti(angoli["retro"].toArray(), 0.6);
    QTest::mouseClick(w.raddrizza, Qt::LeftButton);
    QCOMPARE(w.quota_lr->text(), QString("50 / 50"));
    QCOMPARE(w.misure.size(), std::size_t(2));
    QCOMPARE(w.stato_l->text(), QString("Contiene fronte e retro."));
    QVERIFY(w.misure.at("fronte").immagine == misurata_fronte);
    // The back's upper and lower borders are 40.5 and 50.5, a share of 44.5 %, where a fraction of
    // a pixel decides between 44 and 45. So the text shown is kept, without its spaces, and the
    // copied result is compared with it instead of with a fixed figure.
    const QString alto_basso = w.quota_ab->text().remove(' ');

    // The card, picked from the catalogue.
    QTest::keyClicks(w.cerca, "pikachu set");
    QVERIFY(w.risultati->isVisible());
    QListWidgetItem* base = nullptr;
    // The row is found by the catalogue id kept under Qt::UserRole, so the test does not depend on
    // the order or the number of the results.
    for (int i = 0; i < w.risultati->count(); ++i)
      if (w.risultati->item(i)->data(Qt::UserRole).toString() == "base1-25") base = w.risultati->item(i);
    QVERIFY(base);
    QCOMPARE(base->text(), QString("Pikachu · Set Base 25"));
    QTest::mouseClick(w.risultati->viewport(), Qt::LeftButton, {}, w.risultati->visualItemRect(base).center());
    QCOMPARE(w.carta_id, std::optional<QString>("base1-25"));
    QCOMPARE(w.carta_l->text(), QString("Set Base · 25/102 · Common · 1999"));
    w.scanner->setChecked(true);

    QTest::mouseClick(w.esporta, Qt::LeftButton);
    // Two «Apri» requests came before, hence index 2. For a save request testo is the proposed
    // path, which carries the name of the chosen card; with no card chosen it is "Centratura -
    // carta.pdf", as pdf_non_scritto checks.
    const auto& salva = pr.chiamate.at(2);
    QCOMPARE(salva.tipo, QString("salva"));
    QCOMPARE(salva.titolo, QString("Promemoria centratura"));
    QCOMPARE(salva.testo, QDir::home().filePath("Centratura - Pikachu.pdf"));
    const auto& chiedi = pr.chiamate.at(3);
    QCOMPARE(chiedi.tipo, QString("domanda"));
    QCOMPARE(chiedi.titolo, QString("PDF"));
    // The code is not known beforehand, so it is read from the message, where it is the second
    // word, and then looked for in the text of the PDF: both must carry the same one.
    const QString codice = chiedi.testo.section(' ', 1, 1);
    QVERIFY2(chiedi.testo == "Promemoria " + codice + " salvato. Vuoi aprirlo?", qPrintable(chiedi.testo));
    QVERIFY(codice.startsWith("BR-M-"));
    QCOMPARE(aperti.aperti, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    const QString t = testo_pdf(pdf);
    for (const QString& pezzo : {QString("FRONTE"), QString("RETRO"), QString("58 / 42"), QString("50 / 50"), codice,
                                 QString("Pikachu"), QString("25/102"), QString("scanner piano.")})
      QVERIFY2(t.contains(pezzo), qPrintable(pezzo + " in:\n" + t));
    // With -singlefile pdftoppm writes one PNG and adds no page number to the name, so the render
    // has the same file name at each run.
    if (const QString d = cartella_immagini(); !d.isEmpty())
      prova::esegui("pdftoppm -r 60 -png -singlefile " + prova::virgolette(pdf.toStdString()) + " " +
                    prova::virgolette(QDir(d).filePath("centratura-promemoria").toStdString()));

    // The result as text.
    QTest::mouseClick(w.copia, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(),
             "Centratura retro: 50/50 (sx/dx), " + alto_basso + " (alto/basso). " + w.voti_l->text());
    QVERIFY(QApplication::clipboard()->text().contains("(retro):\nPSA "));

    // «Nuova carta» keeps curved sides, locks and the scanner box.
    QTest::mouseClick(w.blocca_ext, Qt::LeftButton);
    // The lock was set while the lines were shown; the tool now goes back to the corners before
    // the curved sides are switched on. Both settings, and the scanner box ticked earlier, must be
    // on before «Nuova carta» for the checks that they survive it to mean something.
    QTest::mouseClick(w.modifica_angoli, Qt::LeftButton);
    QTest::mouseClick(w.curvi, Qt::LeftButton);
    QVERIFY(w.foto->curvi);
    QTest::mouseClick(w.nuova, Qt::LeftButton);
    QVERIFY(w.misure.empty());
    QVERIFY(!w.carta_id);
    QVERIFY(w.cerca->text().isEmpty());
    QVERIFY(w.risultati->isHidden());
    QCOMPARE(w.risultati->count(), 0);
    QCOMPARE(w.carta_l->text(), QString("Nessuna carta scelta"));
    QVERIFY(!w.img && !w.img_radd);
    QVERIFY(w.storia.storia.empty() && w.storia.futuro.empty());
    QVERIFY(w.foto->linee.vuote());
    QVERIFY(w.foto->pm.isNull());
    QCOMPARE(w.foto->modo, QString("angoli"));
    QCOMPARE(w.lato_corrente(), QString("fronte"));
    QCOMPARE(w.quota_lr->text(), QString("—"));
    QCOMPARE(w.quota_ab->text(), QString("—"));
    QVERIFY(w.mm_l->text().isEmpty() && w.voti_l->text().isEmpty());
    QCOMPARE(w.stato_l->text(), QString("Misura almeno un lato per esportare il PDF."));
    QVERIFY(!w.esporta->isEnabled());
    QVERIFY(!w.annulla_b->isEnabled());
    QVERIFY(w.curvi->isChecked() && w.foto->curvi);
    QVERIFY(w.blocca_ext->isChecked() && w.foto->bloccate.contains("ext"));
    QVERIFY(w.scanner->isChecked());
    QCOMPARE(w.istruzione->text(),
             QString("Apri o incolla la scansione della carta e scegli se è il fronte o il retro."));
    // No dialog went beyond the four answers given at the start, so none appeared that the test
    // did not foresee.
    QCOMPARE(pr.senza_risposta, 0);
  }

  // The toolbar in a window growing narrower and wider again, in either step: a button either
  // shows its whole text or only its icon, never a cut text. The tool sits in a page that gives
  // it the window's width, below the width its texts would ask for (down to about 990 px in the
  // smallest main window).
  void barra_senza_testi_tagliati() {
    prova::ContestoProva p{{"centratura.sql"}};
    // With the program's sheet and font, as its buttons measure in the program.
    const QFont prima = QApplication::font();
    // The style sheet and the font belong to the whole application, so both are put back at the
    // end; otherwise the tests that follow would measure their widgets with them.
    qApp->setStyleSheet(p.ctx().theme().qss());
    QApplication::setFont(desktop::font_applicazione(p.ctx().theme()));
    // The tool is a child of a plain widget and is sized with setGeometry. A window of its own
    // would not shrink below the minimum of its layout, and the narrow widths would never be
    // tried. The page also owns the tool, which is why nothing deletes it here.
    QWidget pagina;
    pagina.resize(1900, 860);
    auto& w = *new CentraturaWidget(p.ctx(), &pagina);
    w.setGeometry(0, 0, 1900, 860);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    w.carica(foto_semplice());
    angoli_ai_bordi(w);
    const auto controlla = [&](const QString& dove) {
      prova::lavoro_in_coda();  // the bar's layouts, asked afresh
      // The buttons that can give up their text for their icon.
      for (auto* b : {w.curvi, w.modifica_angoli, w.stima, w.blocca_ext, w.blocca_int}) {
        // A button hidden in this step, or one already reduced to its icon and so without text,
        // has nothing that could be cut.
        if (!b->isVisibleTo(&w) || b->text().isEmpty()) continue;
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(QStringLiteral("%1: «%2» largo %3 su %4")
                                                                     .arg(dove, b->text())
                                                                     .arg(b->width())
                                                                     .arg(b->sizeHint().width())));
      }
    };
    // Step 2 comes first because modifica_gli_angoli, used for step 1, goes back to the corners
    // from a straightened card.
    for (int passo : {2, 1}) {
      if (passo == 2)
        w.raddrizza_foto();
      else
        w.modifica_gli_angoli();
      // Twenty widths from 1900 down to 950, then the same ones upwards. Both ways are needed
      // because a button that has given up its text asks for less room than before, so at the same
      // width the bar starts from a different state.
      for (int largo = 1900; largo >= 950; largo -= 50) {
        w.setGeometry(0, 0, largo, 860);
        controlla(QStringLiteral("passo %1 a %2 px").arg(passo).arg(largo));
      }
      for (int largo = 950; largo <= 1900; largo += 50) {
        w.setGeometry(0, 0, largo, 860);
        controlla(QStringLiteral("passo %1 a %2 px, allargando").arg(passo).arg(largo));
      }
    }
    // Wide enough again: the texts come back.
    w.raddrizza_foto();
    // The bar changes its texts in later layout passes, so the check waits for them. The label is
    // back at 1900 px and gone at 1000 px, which also proves that the loops above did meet buttons
    // without text.
    QTRY_COMPARE(w.modifica_angoli->text(), QString("Modifica angoli"));
    w.setGeometry(0, 0, 1000, 860);
    QTRY_COMPARE(w.modifica_angoli->text(), QString());
    qApp->setStyleSheet({});
    QApplication::setFont(prima);
  }

  void annulla_dopo_raddrizza() {
    Strumento s;
    auto& w = s.w;
    QVERIFY(!w.annulla_b->isEnabled());
    w.carica(foto_semplice());
    // The first photo adds no undo step, as there is no earlier state to go back to. Loading over
    // a photo does, as carica_sopra_una_foto checks.
    QVERIFY(w.storia.storia.empty());
    angoli_ai_bordi(w);
    const auto angoli = w.foto->angoli;
    QTest::mouseClick(w.raddrizza, Qt::LeftButton);
    QCOMPARE(linea(w, "int_sx"), 70.0);
    QCOMPARE(linea(w, "int_basso"), 820.0);
    QCOMPARE(w.storia.storia.size(), std::size_t(1));
    // Two zooms of 1.4 make 1.96, the "196%" read below. Undo restores the step, the corners and
    // the lines but must leave the view alone, so zoom and pan are moved away from their defaults
    // first.
    w.foto->zooma(1.4);
    w.foto->zooma(1.4);
    w.foto->pan = {30, -12};
    const double zoom = w.foto->zoom;
    QTest::mouseClick(w.annulla_b, Qt::LeftButton);
    QCOMPARE(w.foto->modo, QString("angoli"));
    QVERIFY(!w.img_radd);
    QVERIFY(w.foto->linee.vuote());
    QCOMPARE(w.foto->angoli, angoli);
    QCOMPARE(w.foto->zoom, zoom);
    QCOMPARE(w.foto->pan, QPointF(30, -12));
    QCOMPARE(w.zoom_l->text(), QString("196%"));
    QCOMPARE(w.passi->etichetta(1)->text(), QString("1  Angoli"));
    QVERIFY(w.ripeti_b->isEnabled());
    QTest::mouseClick(w.ripeti_b, Qt::LeftButton);
    QCOMPARE(w.foto->modo, QString("bordi"));
    QCOMPARE(linea(w, "int_sx"), 70.0);
    QCOMPARE(w.quota_lr->text(), QString("58 / 42"));

    // A later straightening keeps the lines as the user left them.
    w.foto->linee.imposta("int_sx", 66);
    QTest::mouseClick(w.modifica_angoli, Qt::LeftButton);
    QCOMPARE(w.foto->modo, QString("angoli"));
    // Going back to the corners does not measure again: with the line at 66 the figures would be
    // 66 / 116, that is 57 / 43, but the label still shows those of the last measure.
    QCOMPARE(w.quota_lr->text(), QString("58 / 42"));
    w.foto->angoli[0] = {2, 1};
    QTest::mouseClick(w.raddrizza, Qt::LeftButton);
    // Lines already set are not estimated again. A new estimate would have put this one back near
    // 70, even with the corner moved a little.
    QCOMPARE(linea(w, "int_sx"), 66.0);
    // The step labels lead there too.
    QTest::mouseClick(w.passi->etichetta(1), Qt::LeftButton);
    QCOMPARE(w.foto->modo, QString("angoli"));
    QVERIFY(w.set_passo1->isVisible() && w.set_passo2->isHidden());
    QTest::mouseClick(w.passi->etichetta(2), Qt::LeftButton);
    QCOMPARE(w.foto->modo, QString("bordi"));
    QCOMPARE(linea(w, "int_sx"), 66.0);
    // A new change after an undo empties the redo list.
    w.annulla();
    QVERIFY(!w.storia.futuro.empty());
    QTest::mouseClick(w.curvi, Qt::LeftButton);
    QVERIFY(w.storia.futuro.empty());
    QVERIFY(w.istruzione->text().contains("punti arancioni"));
    // Undo shows the toggle as it was without running it.
    w.annulla();
    QVERIFY(!w.curvi->isChecked());
    QVERIFY(!w.foto->curvi);
  }

  void trascinamento_e_frecce() {
    Strumento s;
    auto& w = s.w;
    w.carica(foto_semplice());
    angoli_ai_bordi(w);
    w.raddrizza->click();
    const std::size_t prima = w.storia.storia.size();
    // A drag of the left inner line: one step, however many moves.
    const QPointF da = w.foto->a_widget({70, 300});
    // The button is the one that has just changed and the buttons are those still held: a move
    // changes none while the left one is down, and at the release the left one is no longer held.
    // The global position is given too, as a real mouse event carries both.
    const auto evento = [&](QEvent::Type t, QPointF p, Qt::MouseButton b, Qt::MouseButtons bb) {
      QMouseEvent e(t, p, w.foto->mapToGlobal(p), b, bb, Qt::NoModifier);
      QApplication::sendEvent(w.foto, &e);
    };
    evento(QEvent::MouseButtonPress, da, Qt::LeftButton, Qt::LeftButton);
    // Five moves of 2 pixels end 10 pixels to the right, where the button is then released, so the
    // release itself moves nothing.
    for (int i = 1; i <= 5; ++i) evento(QEvent::MouseMove, da + QPointF(i * 2, 0), Qt::NoButton, Qt::LeftButton);
    evento(QEvent::MouseButtonRelease, da + QPointF(10, 0), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(w.storia.storia.size(), prima + 1);
    QVERIFY(linea(w, "int_sx") > 70.0);
    QVERIFY(w.quota_lr->text() != QString("58 / 42"));
    // Each arrow press one step.
    const double x = linea(w, "int_sx");
    for (int i = 0; i < 3; ++i) tasto(w.foto, Qt::Key_Left);
    // One step for the drag and three for the keys. The arrows move the line dragged last, half a
    // unit for each press, hence 1.5 in all.
    QCOMPARE(w.storia.storia.size(), prima + 4);
    QCOMPARE(linea(w, "int_sx"), x - 1.5);
    // The measure follows every change and is recorded for the side.
    QCOMPARE(w.misure.at("fronte").misura.sx, x - 1.5);
  }

  void blocchi_e_stima() {
    Strumento s;
    auto& w = s.w;
    w.carica(foto_semplice());
    angoli_ai_bordi(w);
    w.raddrizza->click();
    w.foto->linee.imposta("ext_sx", 5);
    w.foto->linee.imposta("int_dx", 560);
    QTest::mouseClick(w.blocca_ext, Qt::LeftButton);
    QCOMPARE(w.foto->bloccate, QSet<QString>{"ext"});
    QTest::mouseClick(w.stima, Qt::LeftButton);
    QCOMPARE(linea(w, "ext_sx"), 5.0);
    // The inner lines are placed from the outer ones, of which the left is locked at 5: 5 + 70 =
    // 75, and 630 − 50 = 580 on the right, which replaces the 560 set by hand.
    QCOMPARE(linea(w, "int_sx"), 75.0);
    QCOMPARE(linea(w, "int_dx"), 580.0);
    // «Rosse» turns «Azzurre» off: at most one group locked.
    w.foto->linee.imposta("int_sx", 90);
    QTest::mouseClick(w.blocca_int, Qt::LeftButton);
    QVERIFY(!w.blocca_ext->isChecked());
    QCOMPARE(w.foto->bloccate, QSet<QString>{"int"});
    const std::size_t prima = w.storia.storia.size();
    QTest::mouseClick(w.stima, Qt::LeftButton);
    // An estimate is one undo step, whatever it moves. With the inner group locked the outer line
    // returns to 0 and the 90 set by hand stays.
    QCOMPARE(w.storia.storia.size(), prima + 1);
    QCOMPARE(linea(w, "ext_sx"), 0.0);
    QCOMPARE(linea(w, "int_sx"), 90.0);
    QTest::mouseClick(w.blocca_int, Qt::LeftButton);
    QVERIFY(w.foto->bloccate.isEmpty());
    // Outer lines without width: no new figures, nothing recorded.
    const auto registrata = w.misure.at("fronte").misura.sx;
    const QString figure = w.quota_lr->text();
    // The left outer line is at 0 after the last estimate, so a right one at 0 leaves no width to
    // measure. Writing the line directly tells the tool nothing, so the signal is emitted by hand
    // to make it try.
    w.foto->linee.imposta("ext_dx", 0);
    emit w.foto->cambiato();
    QCOMPARE(w.quota_lr->text(), figure);
    QCOMPARE(w.misure.at("fronte").misura.sx, registrata);
  }

  void carica_sopra_una_foto() {
    Strumento s;
    auto& w = s.w;
    w.carica(foto_semplice());
    angoli_ai_bordi(w);
    w.raddrizza->click();
    QCOMPARE(w.misure.size(), std::size_t(1));
    const auto storia = w.storia.storia.size();
    w.carica(foto_semplice(QColor("#7A3B2E")));
    QCOMPARE(w.storia.storia.size(), storia + 1);
    QVERIFY(w.foto->linee.vuote());
    QVERIFY(!w.img_radd);
    QCOMPARE(w.foto->modo, QString("angoli"));
    // A new photo starts with its corners 6 % in from the edges, here (37.8, 52.8). They do not
    // keep the place they had on the photo before.
    QCOMPARE(w.foto->angoli.at(0), QPointF(0.06 * 630, 0.06 * 880));
    QCOMPARE(w.quota_lr->text(), QString("—"));
    QCOMPARE(w.misure.size(), std::size_t(1));
    // Undo brings the first photo back, straightened, lines and all; the pictures are shared.
    const auto* radd = w.storia.storia.back().img_radd.get();
    w.annulla();
    // The address was read before the undo, because the entry leaves the history then. It is only
    // compared and never followed; equal addresses mean the very same picture and not a copy.
    QCOMPARE(w.img_radd.get(), radd);
    QCOMPARE(w.foto->modo, QString("bordi"));
    QCOMPARE(linea(w, "int_sx"), 70.0);
  }

  void incolla() {
    Strumento s;
    auto& w = s.w;
    {
      // Each of the three cases has a prompter of its own in its own block, so the calls of one
      // are not counted in the next.
      PrompterScritto pr;
      QApplication::clipboard()->clear();
      QTest::mouseClick(w.incolla, Qt::LeftButton);
      QCOMPARE(pr.testi("informa"), QStringList{"Incolla: Negli appunti non c'è un'immagine."});
      QVERIFY(!w.img);
    }
    {
      PrompterScritto pr;
      // This is 121 million pixels, but at one bit each they take about 15 MB, so the limit on
      // size can be reached without filling the memory.
      QImage enorme(11000, 11000, QImage::Format_Mono);
      enorme.fill(0);
      QApplication::clipboard()->setImage(enorme);
      QTest::mouseClick(w.incolla, Qt::LeftButton);
      QCOMPARE(pr.chiamate.size(), std::size_t(1));
      QCOMPARE(pr.chiamate.at(0).tipo, QString("avvisa"));
      QCOMPARE(pr.chiamate.at(0).titolo, QString("Incolla"));
      QVERIFY2(pr.chiamate.at(0).testo.startsWith("Non riesco ad aprire l'immagine: immagine troppo grande"),
               qPrintable(pr.chiamate.at(0).testo));
      QVERIFY(!w.img);
    }
    {
      PrompterScritto pr;
      // The longer side goes from 3000 to 2400 and the other follows by the same 0.8, from 1000 to
      // 800. The colour is mostly transparent, so a picture with an alpha channel takes this path
      // too.
      QImage im(3000, 1000, QImage::Format_ARGB32);
      im.fill(QColor(10, 200, 30, 40));
      QApplication::clipboard()->setImage(im);
      QTest::mouseClick(w.incolla, Qt::LeftButton);
      QVERIFY(pr.chiamate.empty());
      QVERIFY(w.img);
      QCOMPARE(w.img->w, 2400);
      QCOMPARE(w.img->h, 800);
    }
  }

  void apertura_fallita() {
    Strumento s;
    auto& w = s.w;
    w.carica(foto_semplice());
    prova::CartellaTemp dir;
    prova::scrivi_file(dir.percorso() / "rotta.jpg", "non è un'immagine");
    // The first answer is the broken file and the second, an empty QVariant, is a dialog closed
    // without a choice. A photo is already loaded, so there is something that either could spoil.
    PrompterScritto pr({QString::fromStdString(dir.file("rotta.jpg")), QVariant()});
    const auto* prima = w.img.get();
    QTest::mouseClick(w.apri, Qt::LeftButton);
    QCOMPARE(pr.chiamate.at(1).tipo, QString("avvisa"));
    QCOMPARE(pr.chiamate.at(1).titolo, QString("Immagine"));
    QVERIFY(pr.chiamate.at(1).testo.startsWith("Non riesco ad aprire l'immagine: "));
    QCOMPARE(w.img.get(), prima);
    // A photo that fails to open is refused before anything is saved, so undo has no empty step.
    QVERIFY(w.storia.storia.empty());
    // Cancelling does nothing.
    QTest::mouseClick(w.apri, Qt::LeftButton);
    QCOMPARE(w.img.get(), prima);
  }

  void pdf_non_scritto() {
    Strumento s;
    auto& w = s.w;
    w.carica(foto_semplice());
    angoli_ai_bordi(w);
    w.raddrizza->click();
    // No folder can be made under /proc, not even by root, so the write fails whoever runs the
    // test.
    PrompterScritto pr({QString("/proc/nessuna/cartella/x.pdf")});
    desktop::ui::ApertoreRegistrato aperti;
    const QString prima = w.stato_l->text();
    QTest::mouseClick(w.esporta, Qt::LeftButton);
    QCOMPARE(pr.chiamate.at(0).testo, QDir::home().filePath("Centratura - carta.pdf"));
    // Only the save request and the warning: the question about opening the PDF is not asked when
    // there is none. The measure stays recorded, so the export can be tried again elsewhere.
    QCOMPARE(pr.chiamate.size(), std::size_t(2));
    QCOMPARE(pr.chiamate.at(1).tipo, QString("avvisa"));
    QCOMPARE(pr.chiamate.at(1).titolo, QString("PDF"));
    QVERIFY(pr.chiamate.at(1).testo.startsWith("Non riesco a creare il PDF: "));
    QVERIFY(aperti.aperti.isEmpty());
    QCOMPARE(w.misure.size(), std::size_t(1));
    QCOMPARE(w.stato_l->text(), prima);
  }

  void scorciatoie() {
    Strumento s;
    auto& w = s.w;
    // Shortcuts reach only the active window, so the test waits for the activation before sending
    // keys; focus then goes to the photo, where a user's keys would go.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.carica(foto_semplice());
    angoli_ai_bordi(w);
    w.raddrizza->click();
    w.foto->setFocus();
    QTest::keyClick(w.foto, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.foto->modo, QString("angoli"));
    QTest::keyClick(w.foto, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w.foto->modo, QString("bordi"));
    // The history now has one step to undo and then to redo again, this time with Ctrl+Shift+Z,
    // which must do the same as Ctrl+Y.
    QTest::keyClick(w.foto, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.foto, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.foto->modo, QString("bordi"));
    // One key press zooms by 1.4, and the opposite one divides by the same factor, so the label
    // comes back to exactly 100%.
    QTest::keyClick(w.foto, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(w.zoom_l->text(), QString("140%"));
    QTest::keyClick(w.foto, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(w.zoom_l->text(), QString("100%"));
  }
};

QTEST_MAIN(TestCentraturaTool)
#include "test_centratura_tool.moc"
