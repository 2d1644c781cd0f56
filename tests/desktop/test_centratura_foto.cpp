// The photo view: grabbing, line constraints, zoom and keys on tables of cases, drags through
// real mouse events, and a picture of both modes (saved where BRIVALTO_IMMAGINI names).
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/foto_geometria.h"

using desktop::centratura::FotoWidget;
using namespace desktop::centratura::foto;

namespace {

// Sends one mouse event straight to the widget, handled before the call returns. Positions stay
// QPointF, so a drag can land on fractions of a pixel. b is the button that caused the event,
// premuti the buttons held once it has happened: a press includes its own button, a release no
// longer does.
void evento(QWidget* w, QEvent::Type t, QPointF p, Qt::MouseButton b, Qt::MouseButtons premuti) {
  QMouseEvent e(t, p, w->mapToGlobal(p), b, premuti, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void premi(QWidget* w, QPointF p, Qt::MouseButton b = Qt::LeftButton) { evento(w, QEvent::MouseButtonPress, p, b, b); }
// A move is caused by no button; the drag is recognisable only from the held buttons in b.
void muovi(QWidget* w, QPointF p, Qt::MouseButtons b = Qt::LeftButton) {
  evento(w, QEvent::MouseMove, p, Qt::NoButton, b);
}
void rilascia(QWidget* w, QPointF p, Qt::MouseButton b = Qt::LeftButton) {
  evento(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
// Sends key presses only; a test that needs the release builds its own event. ripetuto marks the
// press as auto-repeat, as when a key is held down.
void tasto(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier, bool ripetuto = false) {
  QKeyEvent e(QEvent::KeyPress, k, m, QString(), ripetuto);
  QApplication::sendEvent(w, &e);
}

// Compares each axis with an absolute tolerance, which absorbs the rounding of a trip from picture
// to widget and back.
bool vicini(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; }

QPixmap carta(int w = 630, int h = 880) {
  QPixmap p(w, h);
  p.fill(QColor("#F4E3A1"));
  QPainter g(&p);
  g.fillRect(QRect(w * 0.09, h * 0.07, w * 0.8, h * 0.86), QColor("#3A6EA5"));
  return p;
}

// Lines in picture pixels for a 630 x 880 card, with each inner line between its outer one and the
// opposite inner one: 10 < 60 < 580 < 620 across, 12 < 50 < 830 < 870 down. The expected values of
// the line tests are worked out from these numbers.
Linee linee_tipo() {
  Linee l;
  for (const auto& [n, v] : std::vector<std::pair<QString, double>>{{"ext_sx", 10},
                                                                    {"ext_dx", 620},
                                                                    {"ext_alto", 12},
                                                                    {"ext_basso", 870},
                                                                    {"int_sx", 60},
                                                                    {"int_dx", 580},
                                                                    {"int_alto", 50},
                                                                    {"int_basso", 830}})
    l.imposta(n, v);
  return l;
}

// A shown 700 x 900 view with the card loaded, in corner mode or, with "bordi", in line mode. The
// lines are set before the switch, which keeps them. Tests aim in picture coordinates and turn
// them into mouse positions with su(), so they need not know the scale.
struct Vista {
  FotoWidget w;
  Vista(const QString& modo = "angoli") {
    w.resize(700, 900);
    w.show();
    w.set_pixmap(carta(), "angoli");
    if (modo == "bordi") {
      w.linee = linee_tipo();
      w.set_pixmap(carta(), "bordi");
    }
  }
  QPointF su(QPointF foto) const { return w.a_widget(foto); }
};

}  // namespace

class TestCentraturaFoto : public QObject {
  Q_OBJECT

 private slots:
  void presa_dei_punti() {
    const QList<QPointF> angoli{{100, 100}, {400, 100}, {400, 500}, {100, 500}};
    const QList<QPointF> medi{{250, 100}, {400, 300}, {250, 500}, {100, 300}};
    struct Caso {
      const char* nome;
      QList<QPointF> angoli, medi;
      bool curvi;
      QPointF p;
      // Points are told apart by kind and index, with an empty name; nullopt means that nothing is
      // within reach.
      std::optional<Maniglia> atteso;
    };
    const QList<QPointF> sovrapposti{{200, 200}, {200, 200}, {200, 200}, {100, 500}};
    // The reach is strictly under 24, measured as |dx| + |dy|. From corner (100, 100), the point
    // (112, 111.9) is at 12 + 11.9 = 23.9 and grabs it, while (113, 113) is at 26 and does not,
    // though its straight distance is about 18.4. In the corner against midpoint case both are 5
    // away, so the corner wins the tie.
    const Caso casi[] = {
        {"a 24 esatti nulla", angoli, medi, false, {124, 100}, std::nullopt},
        {"a 23.9 lo prende", angoli, medi, false, {112, 111.9}, Maniglia{Maniglia::angolo, 0, {}}},
        {"Manhattan, non euclidea", angoli, medi, false, {113, 113}, std::nullopt},
        {"angoli sovrapposti: il primo", sovrapposti, medi, false, {205, 203}, Maniglia{Maniglia::angolo, 0, {}}},
        {"l'angolo batte il medio",
         {{240, 100}, {400, 100}, {400, 500}, {100, 500}},
         medi,
         true,
         {245, 100},
         Maniglia{Maniglia::angolo, 0, {}}},
        {"il medio solo con i lati curvi", angoli, medi, false, {250, 104}, std::nullopt},
        {"il medio con i lati curvi", angoli, medi, true, {250, 104}, Maniglia{Maniglia::medio, 0, {}}},
        {"il più vicino", angoli, medi, true, {395, 290}, Maniglia{Maniglia::medio, 1, {}}},
    };
    for (const auto& c : casi) QVERIFY2(presa_punti(c.angoli, c.medi, c.curvi, c.p) == c.atteso, c.nome);
  }

  void presa_delle_linee() {
    const Linee l = linee_tipo();
    // Stands in for the mapping from picture to widget. As identity it makes the line values
    // widget pixels, so the distances in the cases can be read directly.
    const auto mostra = [](const QString&, double v) { return v; };
    struct Caso {
      const char* nome;
      QSet<QString> bloccate;
      QPointF p;
      std::optional<QString> atteso;
    };
    // A line is grabbed at strictly less than 12 pixels, measured across it: int_alto is at 50, so
    // y = 62 misses and y = 61.9 hits. Locked groups are skipped before choosing, so at (12, 400)
    // ext_sx, 2 away, does not count and int_sx, 48 away, is too far.
    const Caso casi[] = {
        {"la più vicina", {}, {58, 400}, "int_sx"},
        {"a 12 esatti nulla", {}, {300, 62}, std::nullopt},
        {"a 11.9 la prende", {}, {300, 61.9}, "int_alto"},
        {"azzurre bloccate: la rossa vicina", {"ext"}, {20, 56}, "int_alto"},
        {"azzurre bloccate, rossa lontana", {"ext"}, {12, 400}, std::nullopt},
        {"rosse bloccate", {"int"}, {55, 400}, std::nullopt},
    };
    for (const auto& c : casi) {
      const auto m = presa_linee(l, c.bloccate, mostra, c.p);
      QVERIFY2((m ? std::optional<QString>(m->nome) : std::nullopt) == c.atteso, c.nome);
    }
    // At equal distance, the earlier line.
    Linee vicine = l;
    vicine.imposta("int_sx", 20);
    QCOMPARE(presa_linee(vicine, {}, mostra, {15, 400})->nome, QString("ext_sx"));
  }

  void vincoli_delle_linee() {
    const Linee l = linee_tipo();
    struct Caso {
      const char* nome;
      double v, atteso;
    };
    // Each line stops 1 short of its neighbour: int_sx asked for 700 ends at 580 - 1 = 579, and
    // asked for 0 ends at 10 + 1 = 11. An outer line is held back only by the inner line on its
    // side, not by the picture's edge, so -40 passes. Fractions are kept.
    const std::pair<const char*, Caso> casi[] = {
        {"int_sx", {"oltre int_dx", 700, 579}},      {"ext_sx", {"oltre int_sx", 300, 59}},
        {"int_sx", {"prima di ext_sx", 0, 11}},      {"int_dx", {"prima di int_sx", 5, 61}},
        {"int_dx", {"oltre ext_dx", 900, 619}},      {"ext_dx", {"dentro int_dx", 100, 581}},
        {"ext_alto", {"sotto int_alto", 100, 49}},   {"ext_basso", {"sopra int_basso", 0, 831}},
        {"int_alto", {"sotto int_basso", 900, 829}}, {"int_basso", {"sopra int_alto", 0, 51}},
        {"ext_sx", {"fuori dalla foto", -40, -40}},  {"int_sx", {"libera", 70.25, 70.25}},
    };
    for (const auto& [nome, c] : casi) QVERIFY2(vincola(l, nome, c.v) == c.atteso, c.nome);
    // Squeezed from both sides, the opposite inner line wins.
    Linee stretta = l;
    // The limits now cross: int_sx should be at least 101 and at most 89, and 89 wins. Below,
    // int_dx should be at least 61 and at most 49, and 61 wins. Either way the two inner lines
    // keep their order.
    stretta.imposta("ext_sx", 100);
    stretta.imposta("int_dx", 90);
    QCOMPARE(vincola(stretta, "int_sx", 95), 89.0);
    stretta.imposta("ext_dx", 50);
    QCOMPARE(vincola(stretta, "int_dx", 30), 61.0);
  }

  void posa_e_ritorno() {
    Vista v;
    QCOMPARE(v.w.angoli.size(), 4);
    // New corners are placed 6% in from each edge, clockwise from the top left, and the midpoints
    // lie halfway along the sides, with index 1 on the right.
    QVERIFY(vicini(v.w.angoli[0], {0.06 * 630, 0.06 * 880}));
    QVERIFY(vicini(v.w.angoli[2], {0.94 * 630, 0.94 * 880}));
    QVERIFY(vicini(v.w.medi[1], {0.94 * 630, 0.5 * 880}));
    // The picture is fitted and centred in the area above the legend.
    const QRectF r = v.w.mostrato();
    // The margins take 24 px across and 54 down, the legend's 30 included. Here the height
    // decides: 846 / 880, about 0.961, is less than 676 / 630, about 1.073.
    const double k = std::min((700.0 - 24) / 630, (900.0 - 54) / 880);
    QCOMPARE(r.width(), 630 * k);
    QCOMPARE(r.center().x(), 350.0);
    QCOMPARE(r.center().y(), (900 - 30) / 2.0);
    // A widget point maps back, clamped to the picture's far edges.
    QVERIFY(vicini(v.w.a_foto(v.su({123.5, 456.25})), {123.5, 456.25}));
    // The clamp reaches 880 itself, not 879, since these are edges and not pixel indexes. Passing
    // false gives the point outside the picture as it is.
    QVERIFY(vicini(v.w.a_foto({-50, 5000}), {0, 880}));
    QVERIFY(!vicini(v.w.a_foto({-50, 5000}, false), {0, 880}));

    v.w.angoli[0] = {5, 5};
    // With true the corners moved by hand are kept; without it the same call places them afresh.
    v.w.set_pixmap(carta(), "angoli", true);
    QVERIFY(vicini(v.w.angoli[0], {5, 5}));
    v.w.set_pixmap(carta(), "angoli");
    QVERIFY(vicini(v.w.angoli[0], {0.06 * 630, 0.06 * 880}));
    // The lines survive every switch.
    v.w.linee = linee_tipo();
    v.w.bloccate = {"int"};
    v.w.set_pixmap(carta(), "bordi");
    v.w.set_pixmap(carta(), "angoli", true);
    QVERIFY(v.w.linee == linee_tipo());
    QCOMPARE(v.w.bloccate, QSet<QString>{"int"});
  }

  void zoom_avanti_e_indietro() {
    Vista v;
    QSignalSpy zoom(&v.w, &FotoWidget::zoom_cambiato);
    const QPointF c{300, 200};
    // The picture point under the cursor before zooming; each step has to bring it back to the
    // same widget position.
    const QPointF sotto = v.w.a_foto(c, false);
    double atteso = 1.0;
    for (int i = 0; i < 3; ++i) {
      v.w.zooma(1.4, c);
      atteso *= 1.4;
      QCOMPARE(v.w.zoom, atteso);
      // The picture point stays under the centre.
      QVERIFY(std::abs(v.w.a_widget(sotto).x() - c.x()) < 1e-9);
      QVERIFY(std::abs(v.w.a_widget(sotto).y() - c.y()) < 1e-9);
    }
    for (int i = 0; i < 3; ++i) {
      // The rounded inverse of 1.4. Three steps back from 2.744 end just under 1, so the clamp has
      // to restore exactly 1.0 and bring the pan back to zero.
      atteso *= 0.7142857142857143;
      v.w.zooma(0.7142857142857143, c);
    }
    QVERIFY(atteso < 1.0);
    QCOMPARE(v.w.zoom, 1.0);
    QCOMPARE(v.w.pan, QPointF(0, 0));
    QCOMPARE(zoom.count(), 6);
    // A request the clamp leaves unchanged is still announced.
    v.w.zooma(0.5);
    QCOMPARE(zoom.count(), 7);
    QCOMPARE(zoom.last().at(0).toDouble(), 1.0);
    // Eight steps of 1.4 already give about 14.8, so twenty are well past the upper limit of 12.
    for (int i = 0; i < 20; ++i) v.w.zooma(1.4);
    QCOMPARE(v.w.zoom, 12.0);
    v.w.adatta();
    QCOMPARE(v.w.zoom, 1.0);
    QCOMPARE(v.w.pan, QPointF(0, 0));
  }

  void trascinare_un_angolo() {
    struct Caso {
      const char* nome;
      bool curvi;
    };
    for (const Caso c : {Caso{"lati curvi", true}, Caso{"lati dritti", false}}) {
      Vista v;
      v.w.curvi = c.curvi;
      v.w.medi[0] += QPointF(0, -20);  // a curved top side
      const auto medi_prima = v.w.medi;
      const QPointF a0 = v.w.angoli[0];
      QSignalSpy prima(&v.w, &FotoWidget::prima_di_modificare);
      QSignalSpy cambiato(&v.w, &FotoWidget::cambiato);
      premi(&v.w, v.su(a0));
      muovi(&v.w, v.su(a0 + QPointF(4, 0)));
      muovi(&v.w, v.su(a0 + QPointF(10, 0)));
      rilascia(&v.w, v.su(a0 + QPointF(10, 0)));
      // One announcement for the whole drag, however many moves it has, while cambiato comes with
      // each move. A listener that saves the state on the first signal therefore gets one step for
      // each drag.
      QCOMPARE(prima.count(), 1);
      QCOMPARE(cambiato.count(), 2);
      QVERIFY2(vicini(v.w.angoli[0], a0 + QPointF(10, 0)), c.nome);
      QVERIFY(v.w.selezione == (Maniglia{Maniglia::angolo, 0, {}}));
      if (c.curvi) {
        // With curved sides, the two midpoints next to the corner follow by half its movement, 10
        // giving 5, and keep their bend: the 20 px upward offset of the top one survives. The two
        // far sides do not move.
        QVERIFY(std::abs(v.w.medi[0].x() - (medi_prima[0].x() + 5)) < 1e-6);
        QVERIFY(std::abs(v.w.medi[3].x() - (medi_prima[3].x() + 5)) < 1e-6);
        QCOMPARE(v.w.medi[1], medi_prima[1]);
        QCOMPARE(v.w.medi[2], medi_prima[2]);
        QCOMPARE(v.w.medi[0].y(), medi_prima[0].y());
      } else {
        // With straight sides the midpoints are worked out again from the corners, so the offset
        // given above disappears.
        QVERIFY(v.w.medi == medi_dritti(v.w.angoli));
      }
    }
  }

  void trascinare_resta_nella_foto_le_frecce_no() {
    Vista v;
    premi(&v.w, v.su(v.w.angoli[0]));
    muovi(&v.w, {-300, -300});
    rilascia(&v.w, {-300, -300});
    // The mouse position is clamped to the picture, so a drag far outside stops the corner at its
    // edge.
    QCOMPARE(v.w.angoli[0], QPointF(0, 0));
    QSignalSpy prima(&v.w, &FotoWidget::prima_di_modificare);
    tasto(&v.w, Qt::Key_Left);
    tasto(&v.w, Qt::Key_Up, Qt::ShiftModifier);
    tasto(&v.w, Qt::Key_Up, Qt::ShiftModifier, true);
    QCOMPARE(prima.count(), 3);
    // An arrow moves by 0.5 and with Shift by 5, without the clamp used for dragging: 0 - 0.5
    // across, 0 - 5 - 5 up. The auto-repeated press moves and is announced like the others.
    QCOMPARE(v.w.angoli[0], QPointF(-0.5, -10));
    // A press on nothing keeps the selection; at zoom 1 it does not pan.
    premi(&v.w, {350, 450});
    rilascia(&v.w, {350, 450});
    QVERIFY(v.w.selezione.has_value());
    QCOMPARE(v.w.pan, QPointF(0, 0));
  }

  void linee_col_mouse_e_coi_tasti() {
    Vista v("bordi");
    QSignalSpy prima(&v.w, &FotoWidget::prima_di_modificare);
    QSignalSpy cambiato(&v.w, &FotoWidget::cambiato);
    // int_sx dragged past int_dx stops 1 short of it.
    premi(&v.w, {v.su({60, 0}).x(), 300});
    muovi(&v.w, {v.su({600, 0}).x(), 320});
    rilascia(&v.w, {v.su({600, 0}).x(), 320});
    QCOMPARE(*v.w.linee.valore("int_sx"), 579.0);
    QCOMPARE(prima.count(), 1);
    // ext_sx dragged right stops 1 short of int_sx.
    premi(&v.w, {v.su({10, 0}).x(), 300});
    muovi(&v.w, {v.su({600, 0}).x(), 300});
    rilascia(&v.w, {v.su({600, 0}).x(), 300});
    // The limit is int_sx where the previous drag left it: 579 - 1 = 578. The selection stays on
    // ext_sx after the release, and the arrows below act on it.
    QCOMPARE(*v.w.linee.valore("ext_sx"), 578.0);
    QCOMPARE(prima.count(), 2);

    // Arrows: along the line's axis it moves, across it stays, and both count.
    tasto(&v.w, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(*v.w.linee.valore("ext_sx"), 573.0);
    const int n = cambiato.count();
    tasto(&v.w, Qt::Key_Down);
    QCOMPARE(*v.w.linee.valore("ext_sx"), 573.0);
    QCOMPARE(prima.count(), 4);
    QCOMPARE(cambiato.count(), n + 1);
    // A line of a locked group ignores them.
    v.w.bloccate = {"ext"};
    tasto(&v.w, Qt::Key_Left);
    QCOMPARE(*v.w.linee.valore("ext_sx"), 573.0);
    QCOMPARE(prima.count(), 4);
  }

  void gruppo_bloccato() {
    Vista v("bordi");
    v.w.bloccate = {"ext"};
    // On an azure line with a red one 8 pixels away: the red one.
    v.w.linee.imposta("ext_alto", 40);
    // Dividing by the scale, widget pixels for each picture pixel, makes the gap 8 on screen,
    // inside the reach of 12 at whatever size the picture is shown.
    v.w.linee.imposta("int_alto", 40 + 8 / (v.w.mostrato().width() / 630));
    QSignalSpy prima(&v.w, &FotoWidget::prima_di_modificare);
    premi(&v.w, {200, v.su({0, 40}).y()});
    rilascia(&v.w, {200, v.su({0, 40}).y()});
    QVERIFY(v.w.selezione == (Maniglia{Maniglia::linea, 0, "int_alto"}));
    // Pressing and releasing without a move is enough for the announcement.
    QCOMPARE(prima.count(), 1);
    // With no red line near, a press on an azure line pans when zoomed in.
    v.w.zooma(2.0);
    // Read after zooming, because zooming may itself change the pan. The drag must then add
    // exactly the pointer's movement, leave the line at 10 and announce no edit.
    const QPointF pan = v.w.pan;
    const QPointF da{v.su({10, 0}).x(), 400};
    premi(&v.w, da);
    muovi(&v.w, da + QPointF(30, -10));
    rilascia(&v.w, da + QPointF(30, -10));
    QCOMPARE(v.w.pan, pan + QPointF(30, -10));
    QCOMPARE(*v.w.linee.valore("ext_sx"), 10.0);
    QCOMPARE(prima.count(), 1);
  }

  void spazio_e_pan_col_destro() {
    Vista v;
    tasto(&v.w, Qt::Key_Space);
    // The auto-repeat of a held Space must not end the panning state.
    tasto(&v.w, Qt::Key_Space, Qt::NoModifier, true);
    QSignalSpy prima(&v.w, &FotoWidget::prima_di_modificare);
    const QPointF a = v.su(v.w.angoli[0]);
    // The press falls right on a corner, but with Space held it pans instead of grabbing, and does
    // so even at zoom 1.
    premi(&v.w, a);
    muovi(&v.w, a + QPointF(15, 5));
    rilascia(&v.w, a + QPointF(15, 5));
    QCOMPARE(prima.count(), 0);
    QCOMPARE(v.w.pan, QPointF(15, 5));
    QKeyEvent su(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&v.w, &su);
    premi(&v.w, {100, 100}, Qt::RightButton);
    muovi(&v.w, {90, 100}, Qt::RightButton);
    rilascia(&v.w, {90, 100}, Qt::RightButton);
    // The right button pans without Space, starting from the pan already there: 15 - 10 = 5, with
    // 5 down unchanged.
    QCOMPARE(v.w.pan, QPointF(5, 5));
  }

  void senza_foto() {
    FotoWidget w;
    w.resize(500, 500);
    QSignalSpy zoom(&w, &FotoWidget::zoom_cambiato);
    // With no picture, zooming is ignored and not even announced, unlike a clamped request on a
    // loaded one.
    w.zooma(1.4);
    QCOMPARE(zoom.count(), 0);
    premi(&w, {100, 100});
    QVERIFY(!w.selezione);
    QImage im(w.size(), QImage::Format_RGB32);
    w.render(&im);
    QCOMPARE(im.pixelColor(3, 3), QColor("#E7E5E4"));
  }

  // The legend's entries wrap onto more rows instead of being cut; the picture area gives up the
  // rows' height.
  void legenda_su_piu_righe_data() {
    QTest::addColumn<double>("larghezza");
    QTest::addColumn<QList<int>>("righe");
    // Each entry needs 17 px before its text and the margins are 12. At 560 the help text cannot
    // follow the first two, since the three need at least 12 + 167 + 157 + 347 = 683, over the
    // limit of 548. At 250 the limit is 238, and even the second entry would reach 336.
    QTest::newRow("larga: una riga") << 1200.0 << QList<int>{0, 0, 0};
    QTest::newRow("stretta: l'aiuto sotto") << 560.0 << QList<int>{0, 0, 1};
    QTest::newRow("strettissima: una voce per riga") << 250.0 << QList<int>{0, 1, 2};
  }
  void legenda_su_piu_righe() {
    QFETCH(double, larghezza);
    QFETCH(QList<int>, righe);
    const std::vector<double> testi{150, 140, 330};
    const auto posti = desktop::centratura::foto::disponi_legenda(testi, larghezza);
    QList<int> avute;
    for (std::size_t i = 0; i < posti.size(); ++i) {
      avute << posti[i].riga;
      // A row starts at the left margin; an entry never passes the right one.
      const bool inizio = i == 0 || posti[i].riga != posti[i - 1].riga;
      QCOMPARE(posti[i].x == 12, inizio);
      // An entry wider than the row is not split: at 250 the help text alone ends at 12 + 17 + 330
      // = 359, which is the exception the maximum allows.
      QVERIFY(posti[i].x + 17 + testi[i] <= std::max(larghezza - 12, 12 + 17 + 330.0));
    }
    QCOMPARE(avute, righe);
    QCOMPARE(desktop::centratura::foto::altezza_legenda(avute.back() + 1),
             desktop::centratura::foto::ALTEZZA_LEGENDA + 16 * avute.back());
  }

  void legenda_stretta_disegnata_tutta() {
    FotoWidget w;
    w.resize(560, 800);
    w.show();
    w.linee = linee_tipo();
    w.set_pixmap(carta(), "bordi");
    w.bloccate = {"ext"};
    const QImage im = w.grab().toImage();
    // Two rows in the legend's 46 px: the outer line's blue swatch starts the first, the help's
    // grey one the second.
    QCOMPARE(im.pixelColor(18, 800 - 46 + 15), QColor("#0EA5E9"));
    QCOMPARE(im.pixelColor(18, 800 - 46 + 16 + 15), QColor("#A8A29E"));
    QVERIFY(w.mostrato().bottom() <= 800 - 46);
  }

  void fotografie() {
    // The pixel checks run either way; the variable decides only whether the pictures are saved.
    // The folder must already exist, because saving does not create it and the test would fail.
    const QString cartella = qEnvironmentVariable("BRIVALTO_IMMAGINI");
    Vista v;
    v.w.curvi = true;
    // Bends the right side outwards by 14 picture pixels, so that the picture shows a curve.
    v.w.medi[1] += QPointF(14, 0);
    v.w.selezione = Maniglia{Maniglia::angolo, 1, {}};
    v.w.update();
    const QImage angoli = v.w.grab().toImage();
    // At 700 px the legend takes two rows (46 px); the first starts with the red corner swatch.
    QCOMPARE(angoli.pixelColor(18, 900 - 46 + 15), QColor("#E11D48"));
    Vista b("bordi");
    b.w.bloccate = {"ext"};
    b.w.selezione = Maniglia{Maniglia::linea, 0, "int_sx"};
    b.w.update();
    const QImage bordi = b.w.grab().toImage();
    QCOMPARE(bordi.pixelColor(18, 900 - 46 + 15), QColor("#0EA5E9"));
    if (cartella.isEmpty()) return;
    QVERIFY(angoli.save(QDir(cartella).filePath("foto-angoli.png")));
    QVERIFY(bordi.save(QDir(cartella).filePath("foto-bordi.png")));
  }
};

QTEST_MAIN(TestCentraturaFoto)
#include "test_centratura_foto.moc"
