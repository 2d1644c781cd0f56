// The tile selection model on sequences of clicks and bar actions.
#include <QtTest>

#include "desktop/ui/selezione.h"

namespace {

// One step: "c:id" plain click, "s:id" Shift, "k:id" Ctrl, "tutte", "nessuna", "inverti",
// "pota:a,b" (what stays on show), "esci".
struct Caso {
  const char* nome;
  QStringList passi;
  QString attese;  // selected ids joined by ","
  QString ancora;  // "-" for none
  bool attiva;
  QString aperti;  // ids of the plain clicks that would open the object
};

// The order given by ids() is kept, so the expected strings check the order as well as the
// content.
QString unisci(const std::vector<QString>& v) {
  QStringList l(v.begin(), v.end());
  return l.join(',');
}

}  // namespace

// Each case plays its steps on a new model and then compares the selection, the anchor, the mode
// and the clicks that would have opened an object. One more test covers an anchor that is no
// longer on show.
class TestSelezione : public QObject {
  Q_OBJECT
 private slots:
  void sequenze_data() {
    QTest::addColumn<int>("i");
    // The bound must equal the number of entries in casi, since each row is an index into it. A
    // case added there runs only when this number grows too.
    for (int i = 0; i < 11; ++i) QTest::newRow(QByteArray::number(i)) << i;
  }
  void sequenze() {
    static const std::vector<Caso> casi = {
        {"clic semplice apre", {"c:b"}, "", "-", false, "b"},
        {"Shift senza ancora alterna e ancora", {"s:c"}, "c", "c", true, ""},
        {"Shift poi Shift aggiunge l'intervallo e tiene l'ancora", {"s:b", "s:d"}, "b,c,d", "b", true, ""},
        {"intervallo all'indietro", {"k:d", "s:a"}, "a,b,c,d", "d", true, ""},
        {"Ctrl alterna due volte", {"k:b", "k:b"}, "", "b", true, ""},
        {"a modo attivo il clic semplice alterna", {"k:a", "c:c"}, "a,c", "c", true, ""},
        {"l'intervallo non toglie nulla", {"k:a", "k:e", "k:c", "s:e"}, "a,c,d,e", "c", true, ""},
        {"Tutte, Inverti, Nessuna", {"k:a", "tutte", "inverti"}, "", "a", true, ""},
        {"Inverti dopo due", {"k:a", "k:c", "inverti"}, "b,d,e", "c", true, ""},
        {"un filtro pota la selezione", {"k:a", "k:c", "k:e", "pota:a,b,c"}, "a,c", "e", true, ""},
        {"Esc esce e svuota; poi il clic apre", {"k:a", "s:c", "esci", "c:d"}, "", "-", false, "d"},
    };
    QFETCH(int, i);
    const Caso& c = casi[i];
    const desktop::ui::SelezioneTile::Ordine tutti = {"a", "b", "c", "d", "e"};
    // The order on show starts as all five tiles and shrinks at a "pota" step; later steps work on
    // the shorter list.
    desktop::ui::SelezioneTile::Ordine ordine = tutti;
    desktop::ui::SelezioneTile s;
    QStringList aperti;
    for (const QString& p : c.passi) {
      const QString arg = p.section(':', 1);
      if (p.startsWith("c:") || p.startsWith("s:") || p.startsWith("k:")) {
        // A false result means that the model did not take the click as a selection, so the page
        // would open the tile.
        if (!s.clic(arg, ordine, p[0] == 's', p[0] == 'k')) aperti << arg;
      } else if (p == "tutte" || p == "nessuna" || p == "inverti") {
        s.applica(p, ordine);
      } else if (p.startsWith("pota:")) {
        ordine.clear();
        for (const auto& x : arg.split(',')) ordine.push_back(x);
        // Pruning drops hidden ids but leaves the anchor: with a, c and e selected, keeping a, b,
        // c leaves "a,c" and the anchor on e.
        s.pota(ordine);
      } else if (p == "esci") {
        s.esci();
      }
    }
    QCOMPARE(unisci(s.ids()), c.attese);
    QCOMPARE(s.ancora().value_or("-"), c.ancora);
    QCOMPARE(s.attiva(), c.attiva);
    QCOMPARE(aperti.join(','), c.aperti);
    QCOMPARE(s.quante(), static_cast<int>(s.ids().size()));
  }

  void shift_con_ancora_non_mostrata_alterna() {
    desktop::ui::SelezioneTile s;
    s.clic("x", {"x"}, false, true);
    // The anchor x is not in this list, so no range can be drawn. The click toggles b alone and
    // moves the anchor there, while x stays selected.
    s.clic("b", {"a", "b", "c"}, true, false);
    QCOMPARE(unisci(s.ids()), QString("b,x"));
    QCOMPARE(*s.ancora(), QString("b"));
  }
};

// The model is tested without widgets, so no graphical application is started.
QTEST_GUILESS_MAIN(TestSelezione)
#include "test_ui_selezione.moc"
