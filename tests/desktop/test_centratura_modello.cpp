// The centring tool's model: undo history bounds, the estimate under the locks, the measure of
// the lines and the texts, as tables of cases.
#include <QPainter>
#include <QtTest>

#include "desktop/centratura/centratura_tool_modello.h"
#include "desktop/centratura/foto.h"

using namespace desktop::centratura;
using core::centratura::Misura;
using desktop::centratura::foto::Linee;

namespace {

// The single corner carries n, so a test can tell which snapshot came back by reading angoli[0]:
// passo(2) holds the point (2, 2).
Istantanea passo(int n) {
  Istantanea s;
  s.modo = "angoli";
  s.angoli = {QPointF(n, n)};
  return s;
}

// A straightened card with borders 70, 50, 40 and 60.
core::centratura::Immagine carta() {
  QImage im(630, 880, QImage::Format_RGB32);
  im.fill(QColor("#F1E7C8"));
  QPainter g(&im);
  g.fillRect(QRect(70, 40, 630 - 70 - 50, 880 - 40 - 60), QColor("#2F5D8A"));
  return desktop::centratura::foto::da_qimage(im);
}

// Fills the lines by their position in NOMI_LINEE: outer left, right, top and bottom, then the
// inner four in the same order. A shorter list leaves the rest unset, and a list must not be
// longer than NOMI_LINEE.
Linee linee(std::initializer_list<double> v) {
  Linee l;
  int i = 0;
  for (double x : v) l.imposta(desktop::centratura::foto::NOMI_LINEE[i++], x);
  return l;
}

}  // namespace

class TestCentraturaModello : public QObject {
  Q_OBJECT

 private slots:
  void storia() {
    Storia s;
    QVERIFY(!s.annulla(passo(0)));
    QVERIFY(!s.ripeti(passo(0)));
    // The 101st save pushes out the oldest snapshot: 100 are left and the front is the one made
    // with 2.
    for (int i = 1; i <= 101; ++i) s.salva(passo(i));
    QCOMPARE(s.storia.size(), std::size_t(100));
    QCOMPARE(s.storia.front().angoli[0], QPointF(2, 2));
    // Undo gives the newest and keeps the current for redo; neither trims.
    auto a = s.annulla(passo(200));
    // The argument is the state on screen, which goes to the redo list; the result is the state to
    // show. So undoing from 200 gives 101 and leaves 99 past steps, and redoing from that 101
    // gives 200 and makes them 100 again.
    QCOMPARE(a->angoli[0], QPointF(101, 101));
    QCOMPARE(s.futuro.size(), std::size_t(1));
    auto r = s.ripeti(*a);
    QCOMPARE(r->angoli[0], QPointF(200, 200));
    QCOMPARE(s.storia.size(), std::size_t(100));
    s.annulla(*r);
    // A new change after an undo empties the redo list.
    s.salva(passo(300));
    QVERIFY(s.futuro.empty());
    // Pictures are shared, not copied.
    auto img = std::make_shared<const core::centratura::Immagine>(10, 10);
    Istantanea con = passo(1);
    con.img = img;
    s.salva(con);
    QCOMPARE(s.storia.back().img.get(), img.get());
  }

  void stima_con_i_blocchi() {
    const auto radd = carta();
    struct Caso {
      const char* nome;
      Linee attuali;
      QSet<QString> bloccate;
      Linee attese;
    };
    // These lines differ from the estimate in all eight values, so a line kept or recomputed by
    // mistake cannot pass by chance.
    const Linee mie = linee({5, 620, 3, 875, 90, 560, 50, 800});
    // With "ext" locked the estimated borders are laid inwards from the kept outer lines: 5 + 70 =
    // 75, 620 − 50 = 570, 3 + 40 = 43 and 875 − 60 = 815.
    const Caso casi[] = {
        {"senza blocchi", mie, {}, linee({0, 630, 0, 880, 70, 580, 40, 820})},
        {"azzurre bloccate: le stime si sommano a loro", mie, {"ext"}, linee({5, 620, 3, 875, 75, 570, 43, 815})},
        {"rosse bloccate: le azzurre tornano ai bordi", mie, {"int"}, linee({0, 630, 0, 880, 90, 560, 50, 800})},
        {"bloccate ma senza linee", {}, {"ext"}, linee({0, 630, 0, 880, 70, 580, 40, 820})},
    };
    for (const auto& c : casi) {
      const Linee l = stima(radd, c.attuali, c.bloccate);
      QVERIFY2(l == c.attese, c.nome);
    }
  }

  void misura_delle_linee() {
    QVERIFY(!misura({}));
    // Here the outer width is 10 − 10 = 0, and in the next case the outer height is 40 − 50, below
    // zero. Either gives no measure at all rather than shares of nothing.
    QVERIFY(!misura(linee({10, 10, 0, 880, 20, 5, 40, 820})));
    QVERIFY(!misura(linee({0, 630, 50, 40, 70, 580, 40, 820})));
    const auto m = misura(linee({2, 632, 1, 881, 72, 582, 41, 821}));
    QVERIFY(m);
    QCOMPARE(m->sx, 70.0);
    QCOMPARE(m->dx, 50.0);
    QCOMPARE(m->alto, 40.0);
    QCOMPARE(m->basso, 60.0);
    QCOMPARE(m->larg, 630.0);
    QCOMPARE(m->alt, 880.0);
  }

  void testi() {
    const Misura m{70, 50, 40, 60, 630, 880};
    // 70 / (70 + 50) is 58.3 %, shown as 58. A half does not go up here: 62.5 is shown as 62, and
    // the other figure is what is left to 100, so the pair still adds up.
    QCOMPARE(testo_quote(m.pct_sx()), QString("58 / 42"));
    QCOMPARE(testo_quote(62.5), QString("62 / 38"));
    QCOMPARE(testo_quote(50), QString("50 / 50"));
    QCOMPARE(testo_mm(m), QString("Bordi in mm: sx 7,00 · dx 5,00\nalto 4,00 · basso 6,00"));
    QCOMPARE(testo_voti(m, "fronte"),
             QString("Voto massimo per centratura (fronte):\nPSA 9  ·  BGS 8.5  ·  SGC 9  ·  CGC 9.5"));
    QCOMPARE(testo_voti(Misura{86, 14, 1, 1, 630, 880}, "retro"),
             QString("Voto massimo per centratura (retro):\nPSA 9  ·  BGS 7  ·  SGC —  ·  CGC 6"));
    QCOMPARE(testo_copia("fronte", m, testo_voti(m, "fronte")),
             QString("Centratura fronte: 58/42 (sx/dx), 40/60 (alto/basso). Voto massimo per centratura (fronte):\n"
                     "PSA 9  ·  BGS 8.5  ·  SGC 9  ·  CGC 9.5"));
    struct Stato {
      bool fronte, retro;
      const char* testo;
    };
    for (const auto& s : {Stato{false, false, "Misura almeno un lato per esportare il PDF."},
                          Stato{true, false,
                                "Contiene il fronte. Per aggiungere il retro: scegli «Retro» nella barra e apri la "
                                "scansione del retro."},
                          Stato{false, true,
                                "Contiene il retro. Per aggiungere il fronte: scegli «Fronte» e apri la scansione del "
                                "fronte."},
                          Stato{true, true, "Contiene fronte e retro."}})
      QCOMPARE(testo_stato(s.fronte, s.retro), QString(s.testo));
    // The first flag outranks the others: when it is false the text asks for a photo whatever they
    // say. The second picks step 1 or step 2, and the third only adds the orange points to the
    // words of step 1.
    QCOMPARE(testo_istruzione(true, false, true),
             QString("Passo 1 · Trascina i 4 punti rossi sugli angoli della carta e i punti arancioni sui lati curvi, "
                     "poi premi «Raddrizza»."));
    QCOMPARE(testo_istruzione(true, false, false),
             QString("Passo 1 · Trascina i 4 punti rossi sugli angoli della carta, poi premi «Raddrizza»."));
    QVERIFY(testo_istruzione(true, true, true).startsWith("Passo 2 · "));
    QVERIFY(testo_istruzione(false, true, true).startsWith("Apri o incolla"));
  }
};

QTEST_MAIN(TestCentraturaModello)
#include "test_centratura_modello.moc"
