// The QR image of a link, read back by an independent decoder (zbarimg), and its drawing rules.
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QtTest>

#include "core/errore.h"
#include "core/sincronia.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/sincronia_pc.h"
#include "desktop/theme/theme.h"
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

  // The pairing window on a desktop screen, a laptop's (1366 x 768) and a shorter one: inside the
  // screen's free area, every text whole, the code at its full 260 pixels and read back by zbarimg
  // from a picture of the window itself.
  void finestra_di_collegamento_intera() {
    // Offscreen: three screens (offscreen-schermi.json); under Xvfb: the one it was started with.
    QVERIFY(QGuiApplication::screens().size() == 3 || QGuiApplication::platformName() == QLatin1String("xcb"));
    qApp->setStyleSheet(desktop::theme::Theme::load().qss());
    int i = 0;
    for (QScreen* s : QGuiApplication::screens()) {
      const QString nome = QStringLiteral("%1 %2x%3").arg(s->name()).arg(s->size().width()).arg(s->size().height());
      // The dialog opens over the main window, maximised on that screen.
      QWidget casa;
      casa.setScreen(s);
      casa.setGeometry(s->availableGeometry());
      casa.show();
      QVERIFY(QTest::qWaitForWindowExposed(&casa));
      const sinc::Chiave k = sinc::nuova_chiave();
      desktop::screens::DialogoCollega d(k, &casa);
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      QCOMPARE(d.screen(), s);
      QVERIFY2(d.height() <= s->availableGeometry().height() - 60 && d.width() <= s->availableGeometry().width(),
               qPrintable(nome + QStringLiteral(": %1x%2").arg(d.width()).arg(d.height())));
      QCOMPARE(d.qr->size(), QSize(260, 260));
      for (QWidget* w : d.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&d) || qobject_cast<QLabel*>(w->parentWidget())) continue;
        const QRect r(w->mapTo(&d, QPoint()), w->size());
        QVERIFY2(d.rect().contains(r), qPrintable(nome + " " + w->metaObject()->className()));
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap())
          QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(nome + " " + l->text()));
        else if (l && !l->text().isEmpty())
          QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(nome + " " + l->text()));
      }
      // Nothing lies over anything else.
      QList<QWidget*> parti;
      for (QWidget* w : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(&d)) parti << w;
      for (int a = 0; a < parti.size(); ++a)
        for (int b = a + 1; b < parti.size(); ++b)
          QVERIFY2(!parti[a]->geometry().intersects(parti[b]->geometry()),
                   qPrintable(nome + ": " + parti[a]->metaObject()->className() + " su " +
                              parti[b]->metaObject()->className()));
      QVERIFY2(d.codice->width() >= d.codice->fontMetrics().horizontalAdvance(d.codice->text()) + 20, qPrintable(nome));
      QCOMPARE(decodifica(d.grab(), "finestra-" + std::to_string(i++)), sinc::testo_qr(k));
    }
    qApp->setStyleSheet({});
  }

  void testo_troppo_lungo() {
    QVERIFY_THROWS_EXCEPTION(core::Errore, desktop::qr_pixmap(QString(3000, QChar('x'))));
    QVERIFY(desktop::moduli_pronti());
  }
};

QTEST_MAIN(TestSincroniaPcQr)
#include "test_sincronia_pc_qr.moc"
