// The QR image of a link, read back by an independent decoder (zbarimg), and its drawing rules.
#include <QImage>
#include <QtTest>

#include "core/errore.h"
#include "core/sincronia.h"
#include "desktop/sincronia_pc.h"
#include "tests/support/supporto.h"

namespace sinc = core::sincronia;

class TestSincroniaPcQr : public QObject {
  Q_OBJECT

  prova::CartellaTemp tmp;

  std::string decodifica(const QPixmap& p, const std::string& nome) {
    const std::string file = tmp.file(nome + ".png");
    if (!p.save(QString::fromStdString(file), "PNG")) return "(non salvato)";
    const prova::Uscita u = prova::esegui("zbarimg --raw -q --nodbus " + prova::virgolette(file));
    if (u.codice != 0) return "(non letto)";
    std::string t = u.testo;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }

 private slots:
  void letto_da_zbarimg() {
    for (int i = 0; i < 3; ++i) {
      const sinc::Chiave k = sinc::nuova_chiave();
      const std::string testo = sinc::testo_qr(k);
      for (int lato : {260, 240, 97}) {
        const QPixmap p = desktop::qr_pixmap(QString::fromStdString(testo), lato);
        QCOMPARE(p.size(), QSize(lato, lato));
        QCOMPARE(decodifica(p, std::to_string(i) + "-" + std::to_string(lato)), testo);
      }
    }
    QCOMPARE(desktop::qr_pixmap("brivalto:sync:ÀÈ").size(), QSize(240, 240));
    QCOMPARE(decodifica(desktop::qr_pixmap("è ✓"), "utf8"), std::string("è ✓"));
  }

  void un_pixel_per_modulo_con_bordo() {
    // 40 bytes at level M need version 3: 29 modules and a border of 2 on each side.
    const QString testo = QString::fromStdString(sinc::testo_qr(sinc::nuova_chiave()));
    const QImage img = desktop::qr_pixmap(testo, 33).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(img.size(), QSize(33, 33));
    const QRgb nero = qRgb(0, 0, 0), bianco = qRgb(255, 255, 255);
    for (int i = 0; i < 33; ++i)
      for (int b = 0; b < 2; ++b) {
        QCOMPARE(img.pixel(i, b), bianco);
        QCOMPARE(img.pixel(b, i), bianco);
        QCOMPARE(img.pixel(i, 32 - b), bianco);
        QCOMPARE(img.pixel(32 - b, i), bianco);
      }
    // The finder pattern's outer ring, top left: 7 dark modules from (2,2).
    for (int i = 2; i < 9; ++i) {
      QCOMPARE(img.pixel(i, 2), nero);
      QCOMPARE(img.pixel(2, i), nero);
    }
    QCOMPARE(img.pixel(3, 3), bianco);
    // Scaled without smoothing: only black and white.
    const QImage grande = desktop::qr_pixmap(testo, 260).toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < grande.height(); ++y)
      for (int x = 0; x < grande.width(); ++x) {
        const QRgb c = grande.pixel(x, y);
        if (c != nero && c != bianco) QFAIL(qPrintable(QString("colore %1 a %2,%3").arg(c, 0, 16).arg(x).arg(y)));
      }
  }

  void testo_troppo_lungo() {
    QVERIFY_THROWS_EXCEPTION(core::Errore, desktop::qr_pixmap(QString(3000, QChar('x'))));
    QVERIFY(desktop::moduli_pronti());
  }
};

QTEST_MAIN(TestSincroniaPcQr)
#include "test_sincronia_pc_qr.moc"
