// The whole kit on one sheet, in every theme: each widget takes its look from the generated
// style sheet through its object name. With BRIVALTO_IMMAGINI set to a folder the sheets are
// saved there as kit-<theme>.png; under a real X server (scripts/screenshot-kit) they are
// grabbed from the screen.
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include "desktop/avvio.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/grafico_prezzi.h"
#include "desktop/ui/griglia.h"

using namespace desktop::ui;

namespace {

// Builds one window holding the kit's widgets, shows it under each available theme and compares a
// few rendered pixels with the theme's colour tokens. The test loads a theme, sets the application
// font and style sheet, and only then calls costruisci, which returns the root together with the
// few widgets the checks need. Once the window is exposed, a_pixel samples them; with an output
// folder set, the sheet is also saved as a picture. The card pictures are painted in memory, so no
// image file or network is needed.
QPixmap carta_finta(QColor a, QColor b, const QString& testo) {
  QPixmap p(252, 352);
  QPainter g(&p);
  QLinearGradient lg(0, 0, 252, 352);
  lg.setColorAt(0, a);
  lg.setColorAt(1, b);
  g.fillRect(p.rect(), lg);
  g.setPen(QPen(QColor(255, 255, 255, 200), 10));
  g.drawRoundedRect(p.rect().adjusted(12, 12, -12, -12), 14, 14);
  g.setPen(Qt::white);
  QFont f;
  f.setPixelSize(34);
  f.setBold(true);
  g.setFont(f);
  g.drawText(p.rect(), Qt::AlignCenter, testo);
  return p;
}

// The root and the widgets inside it that the checks look at. The inner pointers own nothing:
// those widgets belong to root's tree and die with it, so they must not be used once root is
// deleted.
struct Foglio {
  QWidget* root;
  SelectionBar* bar;
  QPushButton* primary;
  ChipBar* chips;
  StatCard* stat;
};

// Returns a tree without a parent, so the caller must delete root. The theme is read here just for
// the icon colours; the style sheet has to be set on the application by the caller.
Foglio costruisci(const desktop::theme::Theme& t) {
  // Pages colour icons from the theme; the kit's own default is for light surfaces.
  const QString icona = t.color("text_soft");
  auto* root = new QWidget;
  root->setObjectName("Root");
  auto* pagina = new QVBoxLayout(root);
  pagina->setContentsMargins(30, 26, 30, 22);
  pagina->setSpacing(14);
  auto* testa = new QHBoxLayout;
  pagina->addLayout(testa);
  // The callbacks do nothing, because the sheet is looked at and never clicked.
  auto* bar = new SelectionBar([](const QString&) {}, [] {});
  bar->add_action("Sposta", [] {});
  bar->add_action(
      "Vendi", [] {}, true);
  bar->set_info(3, fmt_eur(36));
  bar->show();
  pagina->addWidget(bar);
  auto* colonne = new QHBoxLayout;
  colonne->setSpacing(24);
  pagina->addLayout(colonne, 1);
  auto* sx = new QVBoxLayout;
  auto* dx = new QVBoxLayout;
  colonne->addLayout(sx, 1);
  colonne->addLayout(dx, 1);

  testa->addWidget(label("Kit dell'interfaccia", "Title"));
  testa->addStretch(1);
  testa->addWidget(button("Annulla"));
  auto* primary = button("Salva", "Primary", {.icon = "check", .icon_color = "#FFFFFF"});
  testa->addWidget(primary);
  sx->addWidget(label("Subtitle: Scarlatto e Violetto", "Subtitle"));
  auto* testi = new QHBoxLayout;
  // Each name serves both as the text and as the object name, so a label on the sheet says which
  // style rule it shows.
  for (const char* n : {"Muted", "MutedSmall", "Soft", "Up", "Down"}) testi->addWidget(label(n, n));
  auto* badge = label("Badge ×2", "Badge");
  testi->addWidget(badge);
  testi->addStretch(1);
  sx->addLayout(testi);
  auto* bottoni = new QHBoxLayout;
  bottoni->addWidget(button("Accent", "Accent", {.icon = "plus", .icon_color = "#FFFFFF"}));
  bottoni->addWidget(button("Ghost", "Ghost", {.icon = "edit", .icon_color = icona}));
  bottoni->addWidget(button("Danger", "Danger", {.icon = "trash", .icon_color = t.color("down")}));
  bottoni->addWidget(button("", "Ghost", {.icon = "refresh", .icon_color = icona}));
  auto* disattivo = button("Disattivo");
  disattivo->setEnabled(false);
  bottoni->addWidget(disattivo);
  bottoni->addStretch(1);
  sx->addLayout(bottoni);
  sx->addWidget(divider());
  sx->addWidget(new SearchBox);
  // "carte" starts as the active chip, which gives the checks one active and one inactive chip
  // from the same bar.
  auto* chips = new ChipBar({{"tutte", "Tutte"}, {"carte", "Carte"}, {"prodotti", "Prodotti"}, {"jp", "Giapponesi"}},
                            QString("carte"));
  sx->addWidget(chips);
  auto* stats = new QHBoxLayout;
  auto* stat = new StatCard("VALORE COLLEZIONE");
  // The "up" state matters to the test: the palette check on this card's sotto label expects that
  // token's colour.
  stat->set(fmt_eur(12345.675), fmt_delta(4.25), "up");
  auto* stat2 = new StatCard("SPESO");
  stat2->set(fmt_eur(-980.5), fmt_delta(-3.25), "down");
  auto* stat3 = new StatCard("CARTE", true);
  stat3->set("1.204", "in 3 collezioni");
  stats->addWidget(stat);
  stats->addWidget(stat2);
  stats->addWidget(stat3);
  sx->addLayout(stats);
  auto* card = new Card;
  card->body->addWidget(label("Card con ElidedLabel", "Subtitle"));
  // The text is longer than the card is wide and holds tags, so the sheet shows at once how a line
  // is shortened and whether markup is drawn as plain characters.
  card->body->addWidget(
      new ElidedLabel("Charizard ex · Ossidiana Infuocata · Special Illustration Rare 223/197 · <b>non è HTML</b> · "
                      "un testo lungo che non entra nella larghezza della card",
                      "Muted"));
  card->body->addWidget(
      label("Un'etichetta che va a capo: il testo esterno resta semplice, <i>così</i>.", "Soft", {.wrap = true}));
  sx->addWidget(card);
  auto* scheda = new Card;
  scheda->body->addWidget(label("Sparkline", "Subtitle"));
  scheda->body->addWidget(new Sparkline({820, 860, 845, 910, 990, 970, 1040}, QColor("#15803D"), 90));
  sx->addWidget(scheda);
  sx->addStretch(1);

  auto* griglia = new FlowGrid;
  griglia->setMinimumHeight(350);
  std::vector<QWidget*> tiles;
  // One row per tile state. The deltas are positive, negative and zero, so each outcome of the
  // colour choice in the loop occurs: 6.2 gives "up", -2.4 gives "down" and 0 gives an empty name.
  const struct {
    QColor a, b;
    const char* nome;
    const char* sotto;
    double prezzo, delta;
    int modo;  // 0 plain, 1 selected + badge, 2 dimmed, 3 placeholder
  } voci[] = {
      {"#F59E0B", "#B45309", "Pikachu ex", "Scintille Folgoranti · 238/191", 89.9, 6.2, 0},
      {"#EF4444", "#7F1D1D", "Charizard ex Illustrazione Speciale", "Ossidiana Infuocata · 223/197", 112.5, -2.4, 1},
      {"#3B82F6", "#1E3A8A", "Gyarados", "Set Base · 6/102", 45, 0, 2},
      {"#000000", "#000000", "Mew", "Promo", 0, 0, 3}};
  for (const auto& v : voci) {
    // Inside the loop t is the tile and hides the theme parameter of the same name.
    auto* t = new Tile(QString(v.nome));
    // Mode 3 gets no pixmap, only the placeholder text set further down, so the two colours in its
    // row go unused.
    if (v.modo != 3) t->art->set_pixmap(carta_finta(v.a, v.b, QString(v.nome).left(1)));
    t->set_text(v.nome, v.sotto, fmt_eur(v.prezzo), fmt_delta(v.delta), v.delta > 0 ? "up" : v.delta < 0 ? "down" : "");
    if (v.modo == 1) {
      t->set_selected(true);
      t->set_badge("×2");
    }
    if (v.modo == 2) t->art->set_dim(true);
    if (v.modo == 3) t->art->placeholder_text = "?";
    tiles.push_back(t);
  }
  griglia->set_items(tiles);
  dx->addWidget(griglia);
  auto* arti = new QHBoxLayout;
  // The picture is 252 by 352 while the frame has a ratio of 1.0, so this is a case where fit
  // makes a difference.
  auto* sigillato = new CardArt({.width = 90, .ratio = 1.0, .fit = true});
  sigillato->set_pixmap(carta_finta("#10B981", "#065F46", "ETB"));
  arti->addWidget(sigillato);
  arti->addWidget(new CardArt({.width = 90, .ratio = 1.0, .placeholder_text = "SV1"}));
  arti->addWidget(new CardArt({.width = 64}));
  arti->addStretch(1);
  dx->addLayout(arti);
  auto* storico = new Card;
  storico->body->addWidget(label("PriceChart", "Subtitle"));
  PriceChart::Serie serie;
  const double valori[] = {38.5, 39.1, 37.8, 40.2, 44.9, 43.1, 46.0, 47.35, 45.2, 48.8};
  // The day 1 + 3 * i runs from 1 to 28, so each date is a valid day of March. The bound 10 must
  // match the length of valori.
  for (int i = 0; i < 10; ++i) serie.emplace_back(QDate(2025, 3, 1 + 3 * i).toString(Qt::ISODate), valori[i]);
  storico->body->addWidget(new PriceChart(serie, QColor("#15803D")));
  // An empty series, to put the chart's state without history on the sheet too.
  storico->body->addWidget(new PriceChart({}, QColor("#DC2626"), 60));
  dx->addWidget(storico);
  dx->addStretch(1);
  // The same size is asked for in each theme, which keeps the saved pictures comparable.
  root->resize(1600, 1080);
  return {root, bar, primary, chips, stat};
}

// Renders the widget into an image with grab and reads one pixel. The point is in image pixels,
// which match the widget's own coordinates at a scale factor of 1.
QColor a_pixel(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

}  // namespace

// A single slot loops over the themes itself, so the first failed check also ends the run for the
// themes after it.
class TestFoglio : public QObject {
  Q_OBJECT
 private slots:
  void ogni_tema() {
    const QStringList temi = desktop::theme::Theme::available();
    // Guards against an empty list, with which the loop would pass without checking anything.
    QVERIFY(temi.contains("light"));
    for (const QString& nome : temi) {
      const auto t = desktop::theme::Theme::load(nome);
      // Font and style sheet belong to the whole application and go in before the widgets are
      // built, so the layout is computed with this theme's metrics.
      QApplication::setFont(desktop::font_applicazione(t));
      qApp->setStyleSheet(t.qss());
      Foglio f = costruisci(t);
      // costruisci hands over a bare pointer. The guard deletes the whole tree at the end of each
      // round, also when a failed check returns early or continue skips the pictures.
      std::unique_ptr<QWidget> custode(f.root);
      f.root->show();
      // Before the window is exposed the layout may not have run, and the widths used to pick the
      // sample points would not be final.
      QVERIFY(QTest::qWaitForWindowExposed(f.root));

      // The look comes from the theme's tokens through the object names.
      QCOMPARE(a_pixel(f.bar, {f.bar->width() / 2, 3}), QColor(t.color("accent")));
      QCOMPARE(a_pixel(f.primary, {f.primary->width() / 2, 3}), QColor(t.color("dark")));
      QCOMPARE(a_pixel(f.chips->chip("carte"), {f.chips->chip("carte")->width() / 2, 3}),
               QColor(t.color("chip_active_bg")));
      QCOMPARE(a_pixel(f.chips->chip("tutte"), {f.chips->chip("tutte")->width() / 2, 3}), QColor(t.color("chip_bg")));
      // The palette is read instead of a pixel, since smoothed text may contain no pixel of the
      // pure colour. The style sheet writes its text colour into the palette.
      QCOMPARE(f.stat->sotto->palette().color(QPalette::WindowText), QColor(t.color("up")));

      const QString cartella = qEnvironmentVariable("BRIVALTO_IMMAGINI");
      if (cartella.isEmpty()) continue;
      QTest::qWait(200);  // only for the pictures a person looks at: the X server draws in its own time
      const QString file = QDir(cartella).filePath("kit-" + nome + ".png");
      // On a real X server, what the screen shows; offscreen, the widget's own rendering.
      const QPixmap shot =
          QGuiApplication::platformName() == "xcb"
              ? f.root->screen()->grabWindow(0, f.root->x(), f.root->y(), f.root->frameGeometry().width(),
                                             f.root->frameGeometry().height())
              : f.root->grab();
      // save returns false when, for example, the folder does not exist, so a lost picture fails
      // the test.
      QVERIFY(shot.save(file));
    }
    // The style sheet sits on the application, which outlives the windows of the loop, so it is
    // taken off here.
    qApp->setStyleSheet({});
  }
};

QTEST_MAIN(TestFoglio)
#include "test_ui_foglio.moc"
