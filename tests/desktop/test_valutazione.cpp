// The evaluation page's guide, offscreen: the detail of each condition after a click on its step
// (badge, texts, drawings, caption), the user's photos from the data folder, the grading
// companies' monograms and tags, and the centring limit table against the grading limits.
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include "core/centratura.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/esempi.h"
#include "desktop/centratura/foto.h"
#include "desktop/screens/valutazione.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/componenti.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/contrasto_prova.h"

using desktop::screens::Segmento;
using desktop::screens::ValutazioneScreen;
namespace esempi = desktop::centratura::esempi;

namespace {

// The page shown, its guide made to the end.
struct Pagina {
  // Declared before the page because the page is built from its context, and so destroyed after
  // it.
  prova::ContestoProva p;
  ValutazioneScreen s;
  // on_show starts the guide, which is then finished from the event loop; the constructor waits
  // until in_costruzione() is false, so the tests find every part in place. A guide that does not
  // finish in time is recorded as a failure.
  Pagina() : s(p.ctx()) {
    s.resize(1400, 900);
    s.show();
    s.on_show();
    if (!QTest::qWaitFor([this] { return !s.in_costruzione(); })) QFAIL("la guida non è finita");
  }
};

// Clicks the middle of a step, where its labels let the mouse through to the step itself.
void clic(Segmento* s) { QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center()); }

// QImage's comparison takes the format into account, so this helper and the next convert to the
// same one.
QImage immagine(const QLabel* l) { return l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32); }
// Draws the expected example at 132 px, the height the page uses for its two pictures. Without a
// folder it is the built-in drawing.
QImage atteso(const QString& chiave, const std::optional<QString>& cartella = std::nullopt) {
  return esempi::pixmap(chiave, 132, cartella).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Reads a cell of the table. An empty cell or one that holds no label gives "<nessuna>", so a
// wrong table shows up as a readable difference instead of a null pointer.
QString testo(QGridLayout* g, int r, int c) {
  auto* it = g->itemAtPosition(r, c);
  auto* l = it ? qobject_cast<QLabel*>(it->widget()) : nullptr;
  return l ? l->text() : QStringLiteral("<nessuna>");
}

}  // namespace

// Each test builds a page and a context of its own, so no click or photo is carried from one to
// the next.
class TestValutazione : public QObject {
  Q_OBJECT
 private slots:
  void pagina_registrata() {
    Pagina g;
    QCOMPARE(g.s.chips->current(), QStringLiteral("guida"));
    QCOMPARE(g.s.chips->chip(QStringLiteral("guida"))->text(), QStringLiteral("Condizioni e gradazione"));
    QCOMPARE(g.s.stack->currentWidget(), g.s.guida);
    // The guide must fit the width of its view, as no bar is there to scroll it sideways.
    QCOMPARE(g.s.guida->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    bool trovata = false;
    for (const auto& info : desktop::screens::REGISTRY())
      if (info.key == QLatin1String("valutazione")) {
        // Without this flag, a registry that lacked the page would pass, since the checks in the
        // loop would not run.
        trovata = true;
        QCOMPARE(info.ordine, 60);
        QCOMPARE(info.titolo, QStringLiteral("Valutazione"));
        QCOMPARE(info.icona, QStringLiteral("grade"));
      }
    QVERIFY(trovata);
  }

  // The first screenful comes with the page's show; the rest of the guide follows from the event
  // loop, which answers in between, and in the end the guide holds its parts in its order.
  void guida_a_parti() {
    // Built by hand and not through Pagina, which would wait for the end and hide the half-built
    // state checked here.
    prova::ContestoProva p;
    ValutazioneScreen s(p.ctx());
    s.resize(1400, 900);
    s.show();
    s.on_show();
    // Right after on_show, before the event loop has run, the seven steps and the detail of NM are
    // there, but none of the examples.
    QCOMPARE(s.segmenti.size(), 7);
    QCOMPARE(s.condizione_mostrata, QStringLiteral("NM"));
    QVERIFY(s.esempi.isEmpty());
    QVERIFY(s.occupata());
    bool in_mezzo = false;
    // A timer of zero fires as soon as the event loop runs. If it still finds the guide under
    // construction, the page has given control back between one part and the next; a guide made in
    // one go would leave in_mezzo false.
    QTimer::singleShot(0, &s, [&] { in_mezzo = s.in_costruzione(); });
    QTRY_VERIFY(!s.occupata());
    QVERIFY(in_mezzo);
    // Four corners, four edges, four surfaces and three centring examples.
    QCOMPARE(s.esempi.size(), 15);
    // Each part of the guide's column: a section's title, a group's name, the start of a note,
    // or the number of cards of a grid.
    QStringList parti;
    // Turns the column into a list of short words, one for each part, so that the order and the
    // size of the grids are compared in one go.
    auto* col = s.guida->widget()->layout();
    for (int i = 0; i < col->count(); ++i) {
      QWidget* w = col->itemAt(i)->widget();
      // An item without a widget is either a nested layout, which is the scale, or a spacer, which
      // is skipped.
      if (!w) {
        if (col->itemAt(i)->layout()) parti << QStringLiteral("scala");
        continue;
      }
      // The order of these tests matters: QLabel derives from QFrame, so a label has to be
      // recognised before the frame test, and the table's card before the plain frames. The first
      // 12 characters are enough to tell the notes apart.
      if (auto* l = qobject_cast<QLabel*>(w))
        parti << l->text().left(12);
      else if (auto* t = w->findChild<QLabel*>(QStringLiteral("Subtitle"), Qt::FindDirectChildrenOnly))
        parti << t->text();
      else if (w->findChild<QScrollArea*>())
        parti << QStringLiteral("tabella");
      else if (qobject_cast<QFrame*>(w))
        parti << QStringLiteral("dettaglio");
      else
        parti << QString::number(w->findChildren<QFrame*>(QStringLiteral("Card"), Qt::FindDirectChildrenOnly).size());
    }
    // The numbers are the cards of each grid: six things to look at, then 4, 4, 4 and 3 examples,
    // then seven grading companies.
    const QStringList attese = {"La scala delle condizioni",
                                "scala",
                                "dettaglio",
                                "CardTrader u",
                                "Cosa guardare",
                                "6",
                                "Esempi di difetti",
                                "Angoli",
                                "4",
                                "Bordi",
                                "4",
                                "Superficie",
                                "4",
                                "Centratura",
                                "3",
                                "Vuoi usare f",
                                "Case di gradazione",
                                "7",
                                "Centratura massima per voto",
                                "tabella",
                                QString::fromUtf8(core::centratura::NOTE_STANDARD).left(12),
                                "Per lo strum"};
    QCOMPARE(parti, attese);
  }

  void condizione_data() {
    // One column for each thing a click on a step changes; names and types have to match the
    // QFETCH lines below.
    QTest::addColumn<QString>("codice");
    QTest::addColumn<QString>("colore");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("valore");
    QTest::addColumn<QString>("angolo");
    QTest::addColumn<QString>("bordo");
    QTest::addColumn<QString>("didascalia");
    QTest::addColumn<QString>("pieghe");
    // This row spells out the whole caption, which fixes its wording; the other two build theirs
    // from the titles in the list of examples and follow it if a title changes.
    QTest::newRow("PO") << "PO"
                        << "#DC2626"
                        << "Poor"
                        << "Valore indicativo rispetto al Near Mint: 10–25 %"
                        << "angolo_piegato"
                        << "bordo_sbeccato"
                        << "Esempio tipico · Angolo piegato o sfilacciato · Sbeccatura"
                        << "Pieghe profonde, strappi, parti mancanti";
    QTest::newRow("MT") << "MT"
                        << "#15803D"
                        << "Mint"
                        << "Valore indicativo rispetto al Near Mint: 100 %+"
                        << "angolo_vivo"
                        << "bordo_pulito"
                        << "Esempio tipico · " + esempi::esempio("angolo_vivo")->titolo + " · " +
                               esempi::esempio("bordo_pulito")->titolo
                        << "Nessuna piega né ammaccatura; centratura buona";
    QTest::newRow("LP") << "LP"
                        << "#EA8A0C"
                        << "Light Played"
                        << "Valore indicativo rispetto al Near Mint: 40–60 %"
                        << "angolo_smussato"
                        << "bordo_diffuso"
                        << "Esempio tipico · " + esempi::esempio("angolo_smussato")->titolo + " · " +
                               esempi::esempio("bordo_diffuso")->titolo
                        << "Piega leggera (crease) o curvatura evidente";
  }
  void condizione() {
    QFETCH(QString, codice);
    QFETCH(QString, colore);
    QFETCH(QString, nome);
    QFETCH(QString, valore);
    QFETCH(QString, angolo);
    QFETCH(QString, bordo);
    QFETCH(QString, didascalia);
    QFETCH(QString, pieghe);
    Pagina g;
    // The page opens on NM, which is not among the rows, so each click below really changes the
    // condition.
    QCOMPARE(g.s.condizione_mostrata, QStringLiteral("NM"));
    QVERIFY(g.s.segmenti.value("NM")->attivo());
    clic(g.s.segmenti.value(codice));
    QCOMPARE(g.s.condizione_mostrata, codice);
    QCOMPARE(g.s.badge->text(), codice);
    // The badge takes the colour of its condition, and the message shows the whole sheet if it
    // does not.
    QVERIFY2(g.s.badge->styleSheet().startsWith("background:" + colore + "; color:white;"),
             qPrintable(g.s.badge->styleSheet()));
    QCOMPARE(g.s.titolo_cond->text(), nome);
    QCOMPARE(g.s.valore->text(), valore);
    // The fourth of the detail's texts is the one about folds.
    QCOMPARE(g.s.testi_cond.at(3)->text(), pieghe);
    QCOMPARE(g.s.didascalia->text(), didascalia);
    QCOMPARE(immagine(g.s.foto_angolo), atteso(angolo));
    QCOMPARE(immagine(g.s.foto_bordo), atteso(bordo));
    // Keeps the two comparisons above from passing on the same picture twice, a blank one for
    // instance.
    QVERIFY(immagine(g.s.foto_angolo) != immagine(g.s.foto_bordo));
    for (auto it = g.s.segmenti.begin(); it != g.s.segmenti.end(); ++it) {
      // Exactly the clicked step is active; the one active before must have been switched off.
      QCOMPARE(it.value()->attivo(), it.key() == codice);
      // The step's look stays on the frame: its labels carry only their own colours.
      QVERIFY(it.value()->styleSheet().startsWith("QFrame#Segmento{"));
    }
    QVERIFY(g.s.segmenti.value(codice)->styleSheet().contains("background:" + colore + ";"));
    // Leaving and re-entering the page keeps what is shown.
    g.s.on_show();
    QCOMPARE(g.s.condizione_mostrata, codice);
  }

  void click_sulle_scritte_del_gradino() {
    Pagina g;
    auto* s = g.s.segmenti.value("GD");
    QCOMPARE(g.s.segmenti.keys().size(), 7);
    for (auto* l : {s->codice_l, s->nome_l, s->valore_l}) {
      const QPoint dove = l->geometry().center();
      // childAt skips children that are transparent to the mouse, so nullptr over the middle of
      // each text means that a click there reaches the step.
      QCOMPARE(s->childAt(dove), nullptr);
    }
    QTest::mouseClick(s, Qt::LeftButton, {}, s->nome_l->geometry().center());
    QCOMPARE(g.s.condizione_mostrata, QStringLiteral("GD"));
    // A right click on another step must leave GD on show.
    QTest::mouseClick(g.s.segmenti.value("EX"), Qt::RightButton);
    QCOMPARE(g.s.condizione_mostrata, QStringLiteral("GD"));
    QVERIFY(g.s.segmenti.value("GD")->height() >= 96);
  }

  void foto_dell_utente() {
    Pagina g;
    const QString cartella = QDir(g.p.ctx().data_dir()).filePath("esempi");
    // Building the guide only reads the folder.
    QVERIFY(!QDir(cartella).exists());
    QCOMPARE(g.s.esempi.size(), 15);
    QVERIFY(QDir().mkpath(cartella));
    // Not square and of a single colour. Scaled to a height of 132, a picture of 400 x 300 becomes
    // 176 wide, or less if its sides are cut, but not under 132.
    QImage rossa(400, 300, QImage::Format_RGB32);
    rossa.fill(QColor("#FF0000"));
    // The file name is the key of the example it replaces. PNG loses nothing, so the red can be
    // compared exactly.
    QVERIFY(rossa.save(QDir(cartella).filePath("angolo_piegato.png")));
    // A photo added later shows at the next click.
    clic(g.s.segmenti.value("PO"));
    const QImage a = immagine(g.s.foto_angolo);
    QCOMPARE(a.height(), 132);
    QVERIFY(a.width() >= 132);
    // The middle of the picture: 66 is half of its 132 rows.
    QCOMPARE(QColor(a.pixel(a.width() / 2, 66)), QColor("#FF0000"));
    QCOMPARE(g.s.foto_angolo->alignment(), Qt::AlignCenter);
    // The edge has no photo in the folder and keeps its drawing, so each of the two pictures is
    // looked up by itself.
    QCOMPARE(immagine(g.s.foto_bordo), atteso("bordo_sbeccato"));
    QVERIFY(g.s.cartella_foto() == QDir::toNativeSeparators(cartella));
    bool nota = false;
    // The note is searched by its text, which must contain the real folder in the system's own
    // notation, ready to be copied.
    for (auto* l : g.s.guida->widget()->findChildren<QLabel*>())
      if (l->text().startsWith("Vuoi usare foto tue? Mettile in " + QDir::toNativeSeparators(cartella) +
                               " con lo stesso nome dell'esempio"))
        nota = true;
    QVERIFY(nota);
  }

  void esempi_nell_ordine() {
    Pagina g;
    // Grouped as on the page: corners, edges, surface, centring.
    const QStringList ordine = {"angolo_vivo",   "angolo_whitening", "angolo_smussato", "angolo_piegato",
                                "bordo_pulito",  "bordo_puntini",    "bordo_diffuso",   "bordo_sbeccato",
                                "graffio",       "print_line",       "ammaccatura",     "piega",
                                "centratura_50", "centratura_60",    "centratura_70"};
    QStringList chiavi;
    // Each card carries its example's key as a dynamic property, which gives the order without
    // reading titles.
    for (auto* f : g.s.esempi) chiavi << f->property("chiave").toString();
    QCOMPARE(chiavi, ordine);
    // The three centring examples are as wide as the four of the other rows.
    QCOMPARE(g.s.esempi.at(12)->width(), g.s.esempi.at(0)->width());
  }

  void case_di_gradazione() {
    Pagina g;
    // The expected monogram of a company, the size of its letters and whether its country tag is
    // green.
    struct Atteso {
      const char* codice;
      int px;
      bool verde;
    };
    // The five letters of GRAAD need 12 px where the shorter names take 15.
    const Atteso attesi[] = {{"PSA", 15, false},  {"BGS", 15, false}, {"CGC", 15, false}, {"SGC", 15, false},
                             {"GRAAD", 12, true}, {"AIG", 15, true},  {"AP", 15, false}};
    QCOMPARE(g.s.monogrammi.size(), 7);
    for (int i = 0; i < 7; ++i) {
      // The two lists run in parallel: the same index is the same company's monogram and country.
      QCOMPARE(g.s.monogrammi[i]->text(), QString(attesi[i].codice));
      QVERIFY(g.s.monogrammi[i]->styleSheet().endsWith(QStringLiteral("font-size:%1px;").arg(attesi[i].px)));
      QVERIFY2(g.s.paesi[i]->styleSheet().endsWith(attesi[i].verde ? "color:#15803D;" : "color:#57534E;"),
               attesi[i].codice);
    }
    QCOMPARE(g.s.paesi[6]->text(), QStringLiteral("Germania"));
  }

  void tabella_dei_limiti() {
    Pagina g;
    // The first row is the header. A cell gives the front limit and then the back one, so "55/45
    // ·  75/25" allows 55/45 on the front and 75/25 on the back; a dash means there is no limit
    // for that grade.
    const QStringList attese[] = {
        {"Voto", "PSA", "BGS", "SGC", "CGC"},
        {"10  Gem Mint / Pristine", "55/45  ·  75/25", "50/50  ·  50/50", "55/45  ·  55/45", "55/45  ·  60/40"},
        {"9.5  Gem Mint", "—", "55/45  ·  60/40", "—", "60/40  ·  65/35"},
        {"9  Mint", "60/40  ·  90/10", "55/45  ·  70/30", "60/40  ·  60/40", "60/40  ·  70/30"},
        {"8.5  NM-MT+", "—", "60/40  ·  75/25", "—", "—"},
        {"8  NM-MT", "65/35  ·  90/10", "60/40  ·  80/20", "65/35  ·  65/35", "65/35  ·  80/20"},
        {"7  NM", "70/30  ·  90/10", "65/35  ·  90/10", "70/30  ·  70/30", "70/30  ·  85/15"},
        {"6  EX-MT", "80/20  ·  90/10", "—", "80/20  ·  80/20", "80/20  ·  90/10"},
        {"5  EX", "85/15  ·  90/10", "—", "85/15  ·  85/15", "—"},
    };
    auto* t = g.s.limiti;
    QCOMPARE(t->rowCount(), 9);
    QCOMPARE(t->columnCount(), 5);
    for (int r = 0; r < 9; ++r) {
      // Comparing whole rows shows all the cells of a wrong one at once.
      QStringList riga;
      for (int c = 0; c < 5; ++c) riga << testo(t, r, c);
      QCOMPARE(riga, attese[r]);
    }
    // Every cell agrees with the limits the grades are computed from.
    const auto& standard = core::centratura::STANDARD;
    // Starts from 1 on both axes to skip the header and the column of the grades.
    for (int r = 1; r < 9; ++r)
      for (int c = 1; c < 5; ++c) {
        // The grade is the number before the first space: "9.5  Gem Mint" gives 9.5.
        const double voto = testo(t, r, 0).section(' ', 0, 0).toDouble();
        // Column c is matched with entry c - 1 of the list, so the columns must keep the list's
        // order.
        const auto l = core::centratura::limite(standard[c - 1].nome, voto);
        const QString cella = testo(t, r, c);
        // A dash must stand exactly where the list has no limit, neither more often nor less.
        QCOMPARE(cella == QStringLiteral("—"), !l.has_value());
        if (l) {
          QCOMPARE(cella.section('/', 0, 0).toDouble(), l->fronte);
          // Takes what follows the separator and then the part before the slash: "55/45  ·  75/25"
          // gives "75/25" and then 75.
          QCOMPARE(cella.section(QStringLiteral("  ·  "), 1).section('/', 0, 0).toDouble(), l->retro);
        }
      }
    for (int r = 0; r < 9; ++r) {
      auto* l = qobject_cast<QLabel*>(t->itemAtPosition(r, 2)->widget());
      // The shaded rows are the even ones after the header, which is itself transparent and the
      // only one in the heavy weight. Column 2 stands for the whole row.
      const bool fascia = r == 2 || r == 4 || r == 6 || r == 8;
      QVERIFY2(l->styleSheet().contains(fascia ? "background:rgba(120,113,108,0.10);" : "background:transparent;"),
               qPrintable(QString::number(r)));
      QCOMPARE(l->styleSheet().contains("font-weight:800;"), r == 0);
    }
  }

  // In a maximised window of a laptop (1366 px: a page of 1134) and in the smallest main window
  // (1280 px: 1048) every text and picture of the guide is whole and within reach: inside the
  // view, which never scrolls sideways, or inside the limit table, which does within its card.
  void guida_intera_su_un_portatile_data() {
    QTest::addColumn<int>("larghezza");
    // In both cases the page is the window less 232 px: 1366 - 232 = 1134, and 1280 - 232 = 1048
    // below.
    QTest::newRow("1366 px") << 1134;
    QTest::newRow("finestra minima") << 1048;
  }
  void guida_intera_su_un_portatile() {
    QFETCH(int, larghezza);
    // Set before the page is built, because the sheet's fonts and paddings decide how much room
    // the texts need.
    qApp->setStyleSheet(desktop::theme::Theme::load().qss());
    Pagina g;
    g.s.resize(larghezza, 740);
    QTest::qWait(0);
    QApplication::processEvents();
    QWidget* contenuto = g.s.guida->widget();
    QWidget* vista = g.s.guida->viewport();
    // The content takes the width of its view once the resize has been handled; measuring earlier
    // would read the old positions.
    QTRY_COMPARE(contenuto->width(), vista->width());
    auto* tabella = contenuto->findChild<QScrollArea*>();
    QVERIFY(tabella && tabella->widget()->isAncestorOf(qobject_cast<QWidget*>(g.s.limiti->parent())));
    // As wide as the view but as tall as the whole content: what lies further down can be scrolled
    // to, what sticks out at the side cannot.
    const QRect dentro_vista(0, 0, vista->width(), contenuto->height());
    const QRect sua(tabella->mapTo(contenuto, QPoint()), tabella->size());
    QVERIFY(dentro_vista.contains(sua));
    // The table's own bar must show exactly when the table is wider than its frame.
    QVERIFY(tabella->horizontalScrollBar()->isVisible() == (tabella->widget()->width() > tabella->viewport()->width()));
    int n = 0;
    for (QLabel* l : contenuto->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(contenuto)) continue;
      ++n;
      // Names the label in a failure message: the start of its text, or its object name when it
      // holds a picture.
      const QString chi = l->text().isEmpty() ? l->objectName() + " (figura)" : l->text().left(40);
      const bool in_tabella = tabella->widget()->isAncestorOf(l);
      // A label in the table is measured against the whole table, which scrolls sideways within
      // its card, and the others against the view.
      QWidget* base = in_tabella ? tabella->widget() : contenuto;
      const QRect r(l->mapTo(base, QPoint()), l->size());
      QVERIFY2((in_tabella ? tabella->widget()->rect() : dentro_vista).contains(r),
               qPrintable(chi + QStringLiteral(": %1..%2 in %3").arg(r.left()).arg(r.right()).arg(vista->width())));
      // Whole means something different for each kind: a picture needs its full size, a wrapped
      // text the height its width calls for, and a single line the full width of its letters.
      if (!l->pixmap().isNull())
        QVERIFY2(l->width() >= l->pixmap().width() && l->height() >= l->pixmap().height(), qPrintable(chi));
      else if (l->wordWrap())
        QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(chi));
      else
        QVERIFY2(l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(chi));
    }
    // Makes sure the loop has really gone through the guide and not through a handful of labels.
    QVERIFY(n > 150);
    qApp->setStyleSheet({});
  }

  // On the cards of either theme the numbered discs of the criteria stand out and their digits
  // read, and so does the limit table's header.
  void colori_sulle_carte_data() {
    QTest::addColumn<QString>("tema");
    // The rows come from the themes available, so a theme added later is tested without a change
    // here.
    for (const QString& t : desktop::theme::Theme::available()) QTest::newRow(qPrintable(t)) << t;
  }
  void colori_sulle_carte() {
    QFETCH(QString, tema);
    const desktop::theme::Theme t = desktop::theme::Theme::load(tema);
    qApp->setStyleSheet(t.qss());
    const QColor carta(t.color("surface"));
    Pagina g;
    // Takes the widget's picture out of the whole page, with the real background behind it. It has
    // to be scrolled into view first, since the page shows just the visible part of the guide.
    auto vista = [&](QWidget* w) {
      g.s.guida->ensureWidgetVisible(w, 0, 0);
      QApplication::processEvents();
      return g.s.grab(QRect(w->mapTo(&g.s, QPoint()), w->size())).toImage();
    };
    QList<QLabel*> numeri;
    // The discs are recognised by their size of 28 x 28; the count below fails if another label
    // takes that size or a disc loses it.
    for (QLabel* l : g.s.guida->widget()->findChildren<QLabel*>())
      if (l->size() == QSize(28, 28)) numeri << l;
    QCOMPARE(numeri.size(), 6);
    for (QLabel* l : numeri) {
      const QImage img = vista(l);
      // Four pixels from the left at mid height is inside the disc and clear of its digit.
      const QColor disco = img.pixelColor(4, img.height() / 2);
      QVERIFY2(prova::contrasto(disco, carta) >= 3.0, qPrintable(l->text() + " " + disco.name()));
      // The inner square of 14 px, from 7 to 20 on both axes, holds the digit without the rim. The
      // digit must contrast with the disc more strongly than the disc with the card: 4.5 against
      // 3.0.
      QVERIFY2(prova::contrasto_massimo(img, disco, QRect(7, 7, 14, 14)) >= 4.5, qPrintable(l->text()));
    }
    for (int c = 0; c < g.s.limiti->columnCount(); ++c) {
      auto* l = qobject_cast<QLabel*>(g.s.limiti->itemAtPosition(0, c)->widget());
      const QImage img = vista(l);
      // The strongest contrast found in the picture is that of the letters, as their softened
      // edges come out lower.
      const double m = prova::contrasto_massimo(img, carta);
      QVERIFY2(m >= 4.5, qPrintable(QString("%1: %2:1").arg(l->text()).arg(m, 0, 'f', 2)));
    }
    qApp->setStyleSheet({});
  }

  void il_lavoro_resta_tra_le_pagine() {
    Pagina g;
    QCOMPARE(g.s.chips->chip(QStringLiteral("centratura"))->text(), QStringLiteral("Centratura da foto"));
    // The tool is made when its tab is first shown.
    QCOMPARE(g.s.centratura, nullptr);
    QTest::mouseClick(g.s.chips->chip(QStringLiteral("centratura")), Qt::LeftButton);
    QCOMPARE(g.s.stack->currentWidget(), g.s.centratura);
    auto& w = *g.s.centratura;
    // A card of 630 x 880 with a frame of unequal margins: 70 px on the left and 50 on the right,
    // 40 above and 60 below.
    QImage im(630, 880, QImage::Format_RGB32);
    im.fill(QColor("#F1E7C8"));
    QPainter(&im).fillRect(QRect(70, 40, 510, 780), QColor("#2F5D8A"));
    w.carica(desktop::centratura::foto::da_qimage(im));
    // The corners are those of the whole image, set by hand so that the result does not depend on
    // their being detected.
    w.foto->angoli = {{0, 0}, {630, 0}, {630, 880}, {0, 880}};
    w.raddrizza->click();
    // Moves one line away from where the tool put it, a change that would be lost if the lines
    // were worked out again.
    w.foto->linee.imposta("int_sx", 66);
    // The lines are copied, while for the image the address is kept: finding the same address
    // later proves that it was not loaded again.
    const auto linee = w.foto->linee;
    const auto* foto = w.img.get();
    const auto passi = w.storia.storia.size();
    // With an empty history, the comparison of its length after the return would prove nothing.
    QVERIFY(passi > 0);

    QTest::mouseClick(g.s.chips->chip(QStringLiteral("guida")), Qt::LeftButton);
    QCOMPARE(g.s.stack->currentWidget(), g.s.guida);
    // Entering the page again must not reset the tool that sits behind the other tab.
    g.s.on_show();
    QTest::mouseClick(g.s.chips->chip(QStringLiteral("centratura")), Qt::LeftButton);
    QCOMPARE(g.s.stack->currentWidget(), g.s.centratura);
    QCOMPARE(w.img.get(), foto);
    QVERIFY(w.foto->linee == linee);
    // The tool must also still be in the step it had reached, with the same history and the same
    // result on show.
    QCOMPARE(w.foto->modo, QStringLiteral("bordi"));
    QCOMPARE(w.storia.storia.size(), passi);
    QCOMPARE(w.quota_lr->text(), QStringLiteral("58 / 42"));
  }
};

// Makes the QApplication and runs the slots in the order they are declared.
QTEST_MAIN(TestValutazione)
#include "test_valutazione.moc"
