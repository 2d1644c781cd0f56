// Each widget of the kit once, offscreen: sizes, elision, the selection bar, chips, tiles, grid.
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "desktop/theme/theme.h"
#include "desktop/ui/colori_disegno.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/testata.h"

using namespace desktop::ui;

namespace {

// Draws the widget as it is now into an image of its own size. Passing DrawChildren alone leaves
// out the window background, so a pixel the widget does not paint stays transparent, and card_art
// can read cut corners and dimmed pictures from the alpha. The fill comes first because a new
// QImage holds uninitialised memory.
QImage disegna(QWidget* w) {
  QImage img(w->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  w->render(&img, {}, {}, QWidget::DrawChildren);
  return img;
}

// Finds a button by its exact text, the two spaces of "Esci  (Esc)" included, and returns nullptr
// when none matches. Callers click the result straight away, so a label changed in the widget has
// to change here too.
QPushButton* bottone(QWidget* w, const QString& testo) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == testo) return b;
  return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the rows
// for its namesake. The application is shared by them all, so a test that sets a style sheet on
// qApp puts the empty one back at its end.
class TestWidget : public QObject {
  Q_OBJECT
 private slots:
  void testata_si_piega_dove_non_entra() {
    // A page heading of a title and four buttons at every width from a wide screen's page down to
    // the narrowest it claims to hold: every button whole, inside the heading, clear of the others
    // and of the title; one row where there is room, two where there is not.
    QWidget pagina;
    // The style sheet's paddings are what make the buttons too wide for a laptop's row.
    pagina.setStyleSheet(desktop::theme::Theme::load("light").qss());
    auto* v = new QVBoxLayout(&pagina);
    v->setContentsMargins(0, 0, 0, 0);
    // The order here is the order the loop below expects along the rows.
    std::vector<QWidget*> bottoni{button("Esporta CSV", "Ghost", {.icon = "external"}),
                                  button("Controlla ordini", {}, {.icon = "refresh"}),
                                  button("Ritira da CardTrader", {}, {.icon = "minus"}),
                                  button("Pubblica su CardTrader", "Primary", {.icon = "external"})};
    auto* titolo = label("In vendita", "Title");
    auto* t = new Testata(titolo, bottoni);
    v->addWidget(t);
    v->addStretch();
    pagina.resize(1600, 400);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    bool viste_una = false, viste_due = false;
    // The width goes 1600, 1575, 1550 and so on. The lower bound is read again at each step, so
    // the sweep ends at what the heading claims at that moment.
    for (int w = 1600; w >= t->minimumSizeHint().width(); w -= 25) {
      pagina.resize(w, 400);
      // Lets pending resize and layout events run before any geometry is read.
      QCoreApplication::processEvents();
      // Passed as the message of each check, so a failure names the page width it happened at.
      const QByteArray dove = QByteArray::number(w);
      (t->su_una_riga() ? viste_una : viste_due) = true;
      // The page's layout does not let the window shrink below its minimum. A heading that needs
      // more than it claims would therefore keep the page wider than w and show up here.
      QVERIFY2(t->width() <= w, dove);
      // Holds the widget before the current one: the title at first, then each button in turn.
      QRect prima = titolo->geometry();
      for (auto* b : bottoni) {
        QVERIFY2(t->rect().contains(b->geometry()), dove);
        QVERIFY2(b->width() >= std::max(b->sizeHint().width(), b->minimumWidth()), dove);
        QVERIFY2(!b->geometry().intersects(titolo->geometry()), dove);
        // In order: along a row, then row after row.
        if (b != bottoni.front()) {
          // Two widgets count as being on one row when their vertical centres are less than half
          // the previous one's height apart. After a 36 px button, a centre 4 px off is the same
          // row and one 40 px off is the next. On the same row the button must start to the right
          // of the previous one, otherwise below it.
          const bool stessa_riga = std::abs(b->geometry().center().y() - prima.center().y()) < prima.height() / 2;
          QVERIFY2(stessa_riga ? b->geometry().left() > prima.right() : b->geometry().top() > prima.bottom(), dove);
        }
        prima = b->geometry();
      }
    }
    // Both arrangements must have turned up in the sweep, or the checks would have covered just
    // one of them.
    QVERIFY(viste_una && viste_due);
  }
  void barra_di_selezione_si_piega_dove_non_entra() {
    // The collection page's selection bar with its two actions and a long count, from a wide
    // screen's page down to the narrowest it claims: every button whole, inside the bar and clear
    // of the others and of the count, the count whole; in two rows where one does not hold them.
    QWidget pagina;
    pagina.setStyleSheet(desktop::theme::Theme::load("light").qss());
    auto* v = new QVBoxLayout(&pagina);
    v->setContentsMargins(0, 0, 0, 0);
    // Both callbacks are empty: this test measures the bar and clicks nothing.
    auto* barra = new SelectionBar({}, {});
    barra->add_action("Fissa il valore di oggi", {}, true);
    barra->add_action("Rimuovi", {});
    barra->set_info(4, "5 copie · valore € 1.042,00");
    // A new bar starts hidden, and a hidden widget gets no room in a layout, so it has to be shown
    // before the page is.
    barra->show();
    v->addWidget(barra);
    v->addStretch();
    pagina.resize(1700, 400);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    // The count has no accessor of its own here, so its label is recognised by showing the same
    // text as info().
    QLabel* conto = nullptr;
    for (auto* l : barra->findChildren<QLabel*>())
      if (l->text() == barra->info()) conto = l;
    QVERIFY(conto);
    const auto bottoni = barra->findChildren<QPushButton*>();
    // Three choices, the two actions added above and the exit button.
    QCOMPARE(bottoni.size(), 6);
    QVERIFY(bottone(barra, "Rimuovi") && bottone(barra, "Esci  (Esc)"));
    auto* testata = barra->findChild<Testata*>();
    QVERIFY(testata);
    bool viste_una = false, viste_due = false;
    // The same sweep as for the heading, down to the bar's own claimed minimum.
    for (int w = 1700; w >= barra->minimumSizeHint().width(); w -= 25) {
      pagina.resize(w, 400);
      // The bar grows to two rows after the row of buttons moves: a second pass of the loop.
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      const QByteArray dove = QByteArray::number(w);
      QVERIFY2(barra->width() <= w, dove);
      // The buttons and the count may sit inside nested widgets, where geometry() is relative to
      // their direct parent. Mapping to the bar puts all rectangles in one coordinate system, so
      // they can be compared.
      const auto in_barra = [&](QWidget* x) { return QRect(x->mapTo(barra, QPoint(0, 0)), x->size()); };
      QVERIFY2(barra->rect().contains(in_barra(conto)), dove);
      // A label narrower than its size hint would cut the count.
      QVERIFY2(conto->width() >= conto->sizeHint().width(), dove);
      for (auto* b : bottoni) {
        const QRect r = in_barra(b);
        QVERIFY2(barra->rect().contains(r), dove + " " + b->text().toUtf8());
        QVERIFY2(b->width() >= std::max(b->sizeHint().width(), b->minimumWidth()), dove);
        QVERIFY2(!r.intersects(in_barra(conto)), dove);
        // Every button is compared with every other one; the pointer test skips the button itself,
        // which would always intersect.
        for (auto* altro : bottoni)
          if (altro != b) QVERIFY2(!r.intersects(in_barra(altro)), dove + " " + b->text().toUtf8());
      }
      (testata->su_una_riga() ? viste_una : viste_due) = true;
    }
    QVERIFY(viste_una && viste_due);
  }
  void fabbriche() {
    // The factories return widgets without a parent here, so unique_ptr deletes them. The tag in
    // the text checks that a label shows markup as it is written instead of interpreting it.
    std::unique_ptr<QLabel> l(label("<b>Mew</b>", "Muted", {.wrap = true, .align = Qt::AlignRight}));
    QCOMPARE(l->textFormat(), Qt::PlainText);
    QCOMPARE(l->objectName(), QString("Muted"));
    QVERIFY(l->wordWrap());
    QCOMPARE(l->alignment(), Qt::AlignRight);

    struct Caso {
      QString testo, nome, icona;
      int extra;
    };
    // Each case gives the pixels added to the text: 56 for Primary and Accent, 40 for the plain
    // and Ghost buttons, and 30 more when there is an icon.
    for (const auto& c : {Caso{"Salva", "Primary", "", 56}, Caso{"Aggiungi", "Accent", "plus", 56 + 30},
                          Caso{"Annulla", "", "", 40}, Caso{"Modifica", "Ghost", "edit", 40 + 30}}) {
      std::unique_ptr<QPushButton> b(button(c.testo, c.nome, {.icon = c.icona}));
      // The text gets 15 % of slack, cut to a whole pixel before the extra is added. A text 50 px
      // wide gives int(57.5) = 57, so a Primary button without an icon is at least 57 + 56 = 113
      // px wide.
      QCOMPARE(b->minimumWidth(), int(b->fontMetrics().horizontalAdvance(c.testo) * 1.15) + c.extra);
      QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
      QCOMPARE(b->icon().isNull(), c.icona.isEmpty());
      if (!c.icona.isEmpty()) QCOMPARE(b->iconSize(), QSize(18, 18));
    }
    // With no text there is nothing to measure, and the factory sets no minimum width at all.
    std::unique_ptr<QPushButton> solo_icona(button("", "Ghost", {.icon = "x", .checkable = true}));
    QCOMPARE(solo_icona->minimumWidth(), 0);
    QVERIFY(solo_icona->isCheckable());

    std::unique_ptr<QFrame> d(divider());
    QCOMPARE(d->objectName(), QString("Divider"));
    QCOMPARE(d->frameShape(), QFrame::NoFrame);
  }

  // An icon without a colour of its own is drawn in the button's text colour and follows a theme
  // change: a fixed dark icon vanished on the dark theme.
  void icona_segue_il_tema() {
    // Returns the colour of the first fully opaque pixel of the icon. The softened edges of the
    // strokes are skipped because of their partial alpha. The name comes back as lower case
    // "#rrggbb", hence the toLower() on the theme's colours; an icon with no opaque pixel gives an
    // empty string, which fails the comparison.
    const auto tinta = [](const QPushButton& b) {
      const QImage img = b.icon().pixmap(QSize(36, 36)).toImage().convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (qAlpha(img.pixel(x, y)) == 255) return QColor(img.pixel(x, y)).name();
      return QString();
    };
    const auto chiaro = desktop::theme::Theme::load("light");
    const auto scuro = desktop::theme::Theme::load("dark");
    // If the two themes shared this colour, an icon that never changed would pass the test.
    QVERIFY(chiaro.color("text_soft") != scuro.color("text_soft"));
    QWidget pagina;
    qApp->setStyleSheet(chiaro.qss());
    auto* ghost = button("Excel", "Ghost", {.icon = "external"});
    auto* primary = button("Salva", "Primary", {.icon = "check"});
    auto* fisso = button("Fisso", "Ghost", {.icon = "edit", .icon_color = "#123456"});
    // From here the page owns the three buttons and deletes them with itself.
    for (auto* b : {ghost, primary, fisso}) b->setParent(&pagina);
    QCOMPARE(tinta(*ghost), chiaro.color("text_soft").toLower());
    QCOMPARE(tinta(*primary), chiaro.color("dark_text").toLower());
    qApp->setStyleSheet(scuro.qss());
    // The redrawn icon may arrive through the event loop, so this comparison retries. The two
    // after it are read once it has passed.
    QTRY_COMPARE(tinta(*ghost), scuro.color("text_soft").toLower());
    QCOMPARE(tinta(*primary), scuro.color("dark_text").toLower());
    // A colour given explicitly wins over the theme and survives the change.
    QCOMPARE(tinta(*fisso), QString("#123456"));
    qApp->setStyleSheet({});
  }

  void selection_bar() {
    // Declared before the bar because its callbacks hold references to these variables, which must
    // outlive it.
    QStringList chiavi;
    int uscite = 0, azioni = 0;
    SelectionBar bar([&](const QString& k) { chiavi << k; }, [&] { ++uscite; });
    QVERIFY(bar.isHidden());
    QCOMPARE(bar.objectName(), QString("SelBar"));
    // With nothing selected the bar shows its instructions in place of a count.
    QCOMPARE(bar.info(), SelectionBar::ISTRUZIONI);
    bar.set_info(3, "€ 12,00");
    QCOMPARE(bar.info(), QString("3 selezionate · € 12,00"));
    // Without a detail the separator goes too.
    bar.set_info(1);
    QCOMPARE(bar.info(), QString("1 selezionate"));
    // At zero the instructions replace the count, but a detail is still appended after them.
    bar.set_info(0, "x");
    QCOMPARE(bar.info(), SelectionBar::ISTRUZIONI + " · x");

    // The last argument marks the main action, which gets the object name SelPrimary; left out, it
    // gives SelBtn.
    auto* vendi = bar.add_action(
        "Vendi", [&] { ++azioni; }, true);
    // Adding 10 here and 1 above tells the two callbacks apart: one click on each gives 11.
    auto* sposta = bar.add_action("Sposta", [&] { azioni += 10; });
    QCOMPARE(vendi->objectName(), QString("SelPrimary"));
    QCOMPARE(sposta->objectName(), QString("SelBtn"));
    // The callback receives the lower case key of each choice, in the order of the clicks.
    for (const char* t : {"Tutte", "Nessuna", "Inverti"}) bottone(&bar, t)->click();
    vendi->click();
    sposta->click();
    bottone(&bar, "Esci  (Esc)")->click();
    QCOMPARE(chiavi, (QStringList{"tutte", "nessuna", "inverti"}));
    QCOMPARE(azioni, 11);
    QCOMPARE(uscite, 1);

    // The page's actions sit between the three choices and the exit button.
    bar.resize(1200, 60);
    bar.show();
    // Comparing left and right edges makes sense while the buttons share one row, which the 1200
    // px of the bar allow.
    QVERIFY(bottone(&bar, "Inverti")->geometry().right() < vendi->geometry().left());
    QVERIFY(sposta->geometry().right() < bottone(&bar, "Esci  (Esc)")->geometry().left());
  }

  void elided_label() {
    // Holds markup on purpose of the tooltip check below: Qt tooltips interpret text that looks
    // like rich text, so the tag has to arrive escaped.
    const QString lungo = "Charizard ex Special Illustration Rare <i>Ossidiana Infuocata</i> 223/197";
    ElidedLabel l(lungo, "Subtitle");
    // With the Ignored policy a layout may make the label narrower than its text, so a long name
    // does not widen the page.
    QCOMPARE(l.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(l.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    l.resize(120, 30);
    QVERIFY(l.testo_visibile().endsWith(QChar(0x2026)));
    QVERIFY(l.fontMetrics().horizontalAdvance(l.testo_visibile()) <= 120);
    QCOMPARE(l.testo_completo(), lungo);
    QVERIFY(l.toolTip().contains("&lt;i&gt;"));
    // Given room again the whole text returns, which works because the cut is made from the stored
    // full text and not from what was last shown.
    l.resize(2000, 30);
    QCOMPARE(l.testo_visibile(), lungo);
    // A new text replaces both the stored one and the tooltip.
    l.setText("Pikachu");
    QCOMPARE(l.testo_completo(), QString("Pikachu"));
    QVERIFY(l.toolTip().contains("Pikachu"));
  }

  void card_e_stat_card() {
    Card chiara, scura({.dark = true, .padding = 10, .spacing = 3});
    QCOMPARE(chiara.objectName(), QString("Card"));
    QCOMPARE(scura.objectName(), QString("CardDark"));
    // 18 px on each side is the padding of a card made without options.
    QCOMPARE(chiara.body->contentsMargins(), QMargins(18, 18, 18, 18));
    QCOMPARE(scura.body->spacing(), 3);

    // This small sheet ties a colour to each object name, so the label's palette tells whether the
    // name set by the card has really been applied.
    qApp->setStyleSheet("QLabel#Up { color: #00aa00; } QLabel#Down { color: #cc0000; }");
    StatCard s("Valore collezione");
    s.show();
    QCOMPARE(s.titolo->objectName(), QString("StatLabel"));
    QCOMPARE(s.valore->text(), QString("—"));
    QCOMPARE(s.sotto->objectName(), QString("Soft"));
    s.set("€ 1.234,50", "▲ 2.0 %", "up");
    QCOMPARE(s.valore->text(), QString("€ 1.234,50"));
    QCOMPARE(s.sotto->objectName(), QString("Up"));
    // Changing an object name does not by itself make Qt match the style sheet's selectors again.
    QCOMPARE(s.sotto->palette().color(QPalette::WindowText), QColor("#00aa00"));  // re-polished
    s.set("€ 1,00", "▼ 1.0 %", "down");
    // A second change, on a label that already carries the first colour.
    QCOMPARE(s.sotto->palette().color(QPalette::WindowText), QColor("#cc0000"));
    // With detail and direction left out, the line goes back to the neutral name.
    s.set("€ 1,00");
    QCOMPARE(s.sotto->objectName(), QString("Soft"));
    qApp->setStyleSheet({});
  }

  void search_box() {
    SearchBox s;
    QCOMPARE(s.placeholderText(), QString("Cerca…"));
    QVERIFY(s.isClearButtonEnabled());
    QVERIFY(!s.actions().isEmpty());
    QCOMPARE(SearchBox("Cerca carte").placeholderText(), QString("Cerca carte"));
  }

  void chip_bar() {
    // With no starting key given, the first chip is the current one.
    ChipBar c({{"tutte", "Tutte"}, {"carte", "Carte"}, {"prodotti", "Prodotti"}});
    QSignalSpy cambi(&c, &ChipBar::changed);
    QCOMPARE(c.current(), QString("tutte"));
    QVERIFY(c.chip("tutte")->isChecked());
    QCOMPARE(c.chip("carte")->objectName(), QString("Chip"));
    QCOMPARE(cambi.size(), 0);

    // A real click, so the path from the mouse to the signal is tested and not just select().
    QTest::mouseClick(c.chip("carte"), Qt::LeftButton);
    QCOMPARE(c.current(), QString("carte"));
    QCOMPARE(cambi.size(), 1);
    QCOMPARE(cambi[0][0].toString(), QString("carte"));
    QVERIFY(c.chip("carte")->isChecked());
    QVERIFY(!c.chip("tutte")->isChecked());
    // The current chip clicked again stays checked and reports again.
    QTest::mouseClick(c.chip("carte"), Qt::LeftButton);
    // A checkable button on its own would be unchecked by a second click.
    QVERIFY(c.chip("carte")->isChecked());
    QCOMPARE(cambi.size(), 2);
    // With false the selection moves without a signal, so a page can restore its state without
    // reacting to itself.
    c.select("prodotti", false);
    QCOMPARE(cambi.size(), 2);
    QCOMPARE(c.current(), QString("prodotti"));
    QVERIFY(!c.chip("carte")->isChecked());

    ChipBar d({{"a", "A"}, {"b", "B"}}, QString("b"));
    QCOMPARE(d.current(), QString("b"));
    QVERIFY(d.chip("b")->isChecked() && !d.chip("a")->isChecked());
  }

  void card_art() {
    CardArt a;
    QCOMPARE(a.size(), QSize(150, 209));
    a.ratio = 1.0;
    // The ratio is height over width and is a plain member, so assigning it resizes nothing.
    // set_width must work out the height again even though the width is the same 150 as before.
    a.set_width(150);
    QCOMPARE(a.size(), QSize(150, 150));
    QCOMPARE(a.cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy click(&a, &CardArt::clicked);
    QTest::mouseClick(&a, Qt::LeftButton);
    // The right button must not count, so the spy stays at one.
    QTest::mouseClick(&a, Qt::RightButton);
    QCOMPARE(click.size(), 1);

    // Placeholder, dimmed placeholder, picture, dimmed picture; corners cut by the rounded clip.
    QImage img = disegna(&a);
    QCOMPARE(img.pixelColor(75, 75), QColor("#D6D3D1"));
    QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
    a.set_dim(true);
    // A dimmed placeholder is an opaque lighter colour, while a dimmed picture, further down,
    // becomes translucent.
    QCOMPARE(disegna(&a).pixelColor(75, 75), QColor("#EFEDEB"));
    // Wider than the square it goes into. To cover 150 x 150 it is scaled by 150 / 40 = 3.75 to
    // 225 x 150, and the sides are cut.
    QPixmap rosso(60, 40);
    rosso.fill(Qt::red);
    a.set_dim(false);
    a.set_pixmap(rosso);
    img = disegna(&a);
    QCOMPARE(img.pixelColor(75, 75), QColor(Qt::red));
    QCOMPARE(img.pixelColor(2, 75), QColor(Qt::red));  // covers the whole width
    a.set_dim(true);
    // The opacity is stored in 8 bits, so 0.22 cannot come back exactly; the tolerance absorbs the
    // rounding.
    QVERIFY(qAbs(disegna(&a).pixelColor(75, 75).alphaF() - 0.22) < 0.02);

    // Fit: the picture inside less 8 pixels, the placeholder around it.
    CardArt f({.width = 100, .ratio = 1.0, .fit = true});
    f.set_pixmap(rosso);
    img = disegna(&f);
    // The fitted picture covers about x 8 to 91 and y 22 to 77. The centre falls inside it, (50,
    // 12) in the band above and (4, 50) in the left margin.
    QCOMPARE(img.pixelColor(50, 50), QColor(Qt::red));
    QCOMPARE(img.pixelColor(50, 12), QColor("#D6D3D1"));  // 60x40 fitted to 84x56 leaves bands above
    QCOMPARE(img.pixelColor(4, 50), QColor("#D6D3D1"));
    // An empty optional removes the picture and brings the placeholder back.
    f.set_pixmap(std::optional<QPixmap>());
    QCOMPARE(disegna(&f).pixelColor(50, 50), QColor("#D6D3D1"));

    // On the dark theme a logo box and a missing picture take its tokens, not a light square.
    const desktop::theme::Theme scuro = desktop::theme::Theme::load(QStringLiteral("dark"));
    // The drawing colours are shared by all widgets, so they stay changed until they are set back.
    imposta_colori_disegno(colori_da_tema(scuro));
    CardArt logo({.width = 100, .ratio = 0.5, .logo = true, .fit = true, .placeholder_text = "SV1"});
    CardArt carta({.width = 100, .ratio = 1.0});
    const QImage l = disegna(&logo), c = disegna(&carta);
    carta.set_dim(true);
    const QImage spenta = disegna(&carta);
    // Put back before the comparisons, since a failing QCOMPARE returns at once and would leave
    // the dark colours to the tests that follow.
    imposta_colori_disegno({});
    // The logo box is 100 x 50, so this point is in its left margin at mid height, clear of the
    // text in the middle.
    QCOMPARE(l.pixelColor(3, 25), QColor(scuro.color("surface_alt")));
    QCOMPARE(c.pixelColor(50, 50), QColor(scuro.color("border")));
    QCOMPARE(spenta.pixelColor(50, 50), QColor(scuro.color("bg")));
  }

  void tile() {
    Tile t(QVariant("sv01-001"), 120);
    // The tile is 20 px wider than its picture.
    QCOMPARE(t.width(), 140);
    QCOMPARE(t.objectName(), QString("Tile"));
    QVERIFY(t.badge->isHidden());
    const QString nome = "Pikachu ex Illustrazione Speciale Rara Scintille Folgoranti";
    t.set_text(nome, "Scintille Folgoranti · 238/191", "€ 12,00", "▲ 3.0 %", "up");
    QVERIFY(t.nome->text().endsWith(QChar(0x2026)));
    // The name has the tile's width less 24 px, here 116 px, and the tooltip keeps it whole.
    QVERIFY(t.nome->fontMetrics().horizontalAdvance(t.nome->text()) <= 140 - 24);
    QVERIFY(t.nome->toolTip().contains("Pikachu ex Illustrazione"));
    QCOMPARE(t.prezzo->text(), QString("€ 12,00"));
    QCOMPARE(t.delta->objectName(), QString("Up"));
    // Empty texts are accepted, and without a direction the change line takes its neutral name.
    t.set_text("Mew", "", "", "", "");
    QCOMPARE(t.nome->text(), QString("Mew"));
    QCOMPARE(t.delta->objectName(), QString("MutedSmall"));

    t.set_badge("×3");
    QVERIFY(!t.badge->isHidden());
    QCOMPARE(t.badge->pos(), QPoint(8, 8));
    // The badge is a child of the picture, so its position (8, 8) is counted from the picture's
    // corner and not from the tile's.
    QCOMPARE(t.badge->parentWidget(), static_cast<QWidget*>(t.art));
    t.set_badge("");
    QVERIFY(t.badge->isHidden());

    // The selection is carried by the object name, which is what the style sheet selects on.
    t.set_selected(true);
    QCOMPARE(t.objectName(), QString("TileSelected"));
    t.set_selected(false);
    QCOMPARE(t.objectName(), QString("Tile"));

    t.show();
    QSignalSpy click(&t, &Tile::clicked), doppio(&t, &Tile::double_clicked);
    // The first click lands near the bottom left corner of the frame, the second on the picture,
    // which is a child with a click signal of its own.
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(5, t.height() - 5));
    QTest::mouseClick(t.art, Qt::LeftButton);
    QCOMPARE(click.size(), 2);  // once per press, picture or frame
    QCOMPARE(click[0][0].toString(), QString("sv01-001"));
    QTest::mouseDClick(t.art, Qt::LeftButton);
    QCOMPARE(doppio.size(), 1);
    // The signals hand back the identifier given to the constructor.
    QCOMPARE(doppio[0][0].toString(), QString("sv01-001"));
  }

  // Under the theme the name is 14 px and the price 15 px, in both themes and once the tile is
  // selected (a new object name repolishes it); the other lines keep the theme's sizes.
  void tile_misure_del_testo() {
    for (const char* nome : {"light", "dark"}) {
      const auto tema = desktop::theme::Theme::load(nome);
      qApp->setStyleSheet(tema.qss());
      Tile t(QVariant("sv01-001"), 150);
      t.set_text("Mew", "151/165", "€ 1,00", "▲ 3.0 %", "up");
      t.set_selected(true);
      t.show();
      // Fonts set by a style sheet are resolved when a widget is polished, which a label still
      // hidden, such as the badge, has not been yet.
      for (auto* l : t.findChildren<QLabel*>()) l->ensurePolished();
      QCOMPARE(t.nome->font().pixelSize(), 14);
      QCOMPARE(t.nome->font().bold(), true);
      QCOMPARE(t.prezzo->font().pixelSize(), 15);
      QCOMPARE(t.sotto->font().pixelSize(), 11);
      QCOMPARE(t.delta->font().pixelSize(), 13);
      // The sizes must come from the application's sheet, so no label may carry one of its own.
      for (auto* l : t.findChildren<QLabel*>()) QVERIFY(l->styleSheet().isEmpty());
    }
    qApp->setStyleSheet({});
  }

  // The price line of a tile: the price whole, the change after it and never over it, cut with
  // "…" when it does not fit (a copy bought cheap years ago: four digits of per cent).
  void tile_riga_del_prezzo_data() {
    // The column names and types have to match the QFETCH lines of the test.
    QTest::addColumn<QString>("prezzo");
    QTest::addColumn<QString>("cambio");
    QTest::addColumn<bool>("intero");
    QTest::newRow("cambio corto") << "€ 1,00"
                                  << "▲ 3.0 %" << true;
    QTest::newRow("cambio di quattro cifre") << "€ 222,74"
                                             << "▲ 2905.9 %" << false;
    QTest::newRow("prezzo a cinque cifre") << "€ 12.345,67"
                                           << "▼ 99.9 %" << false;
  }

  void tile_riga_del_prezzo() {
    QFETCH(QString, prezzo);
    QFETCH(QString, cambio);
    QFETCH(bool, intero);
    qApp->setStyleSheet(desktop::theme::Theme::load("light").qss());
    Tile t(QVariant("sv01-001"), 150);
    t.set_text("Charizard ex", "Ossidiana Infuocata · 125", prezzo, cambio, "up");
    t.show();
    // The geometries below are final once the window has been laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    const QRect p = t.prezzo->geometry(), d = t.delta->geometry();
    QVERIFY2(p.width() >= t.prezzo->fontMetrics().horizontalAdvance(prezzo), "prezzo tagliato");
    QVERIFY2(d.left() > p.right(), "il cambio è sopra il prezzo");
    QVERIFY(d.right() <= t.contentsRect().right());
    const QString visto = t.delta->testo_visibile();
    QVERIFY(t.delta->fontMetrics().horizontalAdvance(visto) <= d.width());
    // Checks both directions: a change that fits must not be cut, and one expected not to fit must
    // be.
    QCOMPARE(visto == cambio, intero);
    if (!intero) QVERIFY(visto.endsWith(QChar(0x2026)));
    QVERIFY(t.delta->toolTip().contains(cambio));
    qApp->setStyleSheet({});
  }

  // Hidden while it has no picture, shown once one comes: an empty symbol slot takes no room.
  void card_art_solo_con_immagine() {
    QWidget riga;
    auto* h = new QHBoxLayout(&riga);
    auto* simbolo = new CardArt({.width = 18, .ratio = 1.0, .solo_con_immagine = true});
    h->addWidget(simbolo);
    h->addWidget(new QLabel("Ossidiana Infuocata"));
    auto* sempre = new CardArt({.width = 18, .ratio = 1.0});
    h->addWidget(sempre);
    riga.show();
    // isVisibleTo asks whether the symbol would show together with the row, so the answer does not
    // depend on the window being on screen yet.
    QVERIFY(!simbolo->isVisibleTo(&riga));
    QPixmap px(18, 18);
    px.fill(Qt::red);
    simbolo->set_pixmap(px);
    QVERIFY(simbolo->isVisibleTo(&riga));
    // A null pixmap counts as no picture, and the slot closes again.
    simbolo->set_pixmap(QPixmap());
    QVERIFY(!simbolo->isVisibleTo(&riga));
    // Without the option, a missing picture keeps its place.
    QVERIFY(sempre->isVisibleTo(&riga));
  }

  // The count at the end of the item stays whole; the name before it is cut.
  void combo_con_conteggio() {
    qApp->setStyleSheet(desktop::theme::Theme::load("light").qss());
    ComboConConteggio c;
    const QString voce = "Box di buste Scarlatto e Violetto (×2 chiusi)";
    c.addItem(voce);
    c.resize(600, 36);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QCOMPARE(c.testo_mostrato(), voce);
    QVERIFY(c.toolTip().contains(voce));
    c.resize(200, 36);
    // The window may take its new size a little later, and the text is cut to the width it has
    // then.
    QTRY_COMPARE(c.width(), 200);
    const QString visto = c.testo_mostrato();
    QVERIFY2(visto.endsWith(" (×2 chiusi)"), qPrintable(visto));
    QVERIFY(visto.contains(QChar(0x2026)));
    QVERIFY(c.fontMetrics().horizontalAdvance(visto) < 200);
    // Its row decides its width, not its longest item.
    c.addItem(QString(200, QChar('x')) + " (×1 chiusi)");
    // An item of 200 letters is far wider than 300 px, so a hint taken from the longest item would
    // fail here.
    QVERIFY(c.minimumSizeHint().width() < 300);
    qApp->setStyleSheet({});
  }

  // A window's own minimum grows to its layout's, so the widgets are never drawn over one another.
  void minimo_dal_layout() {
    QWidget w;
    w.setMinimumSize(300, 100);
    auto* h = new QHBoxLayout(&w);
    for (int i = 0; i < 3; ++i) {
      auto* b = new QPushButton("Compra su CardTrader");
      b->setMinimumWidth(200);
      h->addWidget(b);
    }
    // Called once the layout is filled, since the minimum is read from what it holds.
    desktop::ui::minimo_dal_layout(&w);
    // Three buttons of at least 200 px need 600, more than the 300 set by hand. For the height,
    // the larger of the hand-set 100 and the layout's need wins.
    QVERIFY(w.minimumWidth() >= 600);
    QCOMPARE(w.minimumHeight(), std::max(100, h->minimumSize().height()));
  }

  void flow_grid() {
    FlowGrid g;
    // The cases fit one column for each 186 px after 8 px of edge: (700 - 8) / 186 is 3.7, so 3
    // columns, and 8 + 186 * 5 = 938 holds exactly 5. Below the width of one column the answer is
    // still 1.
    QCOMPARE(g.colonne_per(700), 3);
    QCOMPARE(g.colonne_per(193), 1);
    QCOMPARE(g.colonne_per(50), 1);
    QCOMPARE(g.colonne_per(8 + 186 * 5), 5);
    g.resize(700, 500);
    g.show();
    QTRY_VERIFY(g.viewport()->width() > 0);
    // Computed from the viewport and not from the 700 px asked for, because the frame and a scroll
    // bar may take part of them.
    const int attese = g.colonne_per(g.viewport()->width());
    std::vector<QWidget*> tiles;
    for (int i = 0; i < 7; ++i) tiles.push_back(new Tile(i));
    g.set_items(tiles);
    QCOMPARE(g.colonne(), attese);
    auto* layout = qobject_cast<QGridLayout*>(g.widget()->layout());
    int r, c, rs, cs;
    // With the rows filled from the left, the tile whose index equals the number of columns is the
    // first of the second row.
    layout->getItemPosition(layout->indexOf(tiles[attese]), &r, &c, &rs, &cs);
    QCOMPARE(r, 1);
    QCOMPARE(c, 0);
    QCOMPARE(layout->spacing(), 16);
    QCOMPARE(layout->contentsMargins(), QMargins(2, 2, 2, 2));

    g.resize(8 + 186 * 5 + 40, 500);
    // The grid rearranges its tiles after the resize has been handled, so the comparison retries.
    QTRY_COMPARE(g.colonne(), g.colonne_per(g.viewport()->width()));
    QVERIFY(g.colonne() > attese);

    // A QPointer becomes null when its object is destroyed, which shows that the grid deletes the
    // tiles it replaces. The deletion may wait for the event loop, hence the retry below; after
    // set_items the pointers in tiles must not be used.
    QPointer<QWidget> vecchio(tiles[0]);
    g.set_items({new Tile(99)});
    QCOMPARE(int(g.items().size()), 1);
    QTRY_VERIFY(vecchio.isNull());
    g.add(new Tile(100));
    QCOMPARE(int(g.items().size()), 2);
    g.clear();
    QCOMPARE(int(g.items().size()), 0);
  }
};

// Makes the QApplication and runs the slots. The moc file is included after it because a Q_OBJECT
// class declared in a .cpp needs its meta-object code in the same unit.
QTEST_MAIN(TestWidget)
#include "test_ui_widget.moc"
