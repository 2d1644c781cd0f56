// The evaluation page's guide scrolled from top to bottom in both themes (with one condition
// chosen), a sheet of the fifteen defect drawings as the guide draws them, and the centring tool
// on a tilted photo: its corners (curved sides on), then the straightened card with its lines
// and a picked card, in both themes.
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/app_context.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/esempi.h"
#include "desktop/centratura/foto.h"
#include "desktop/main_window.h"
#include "desktop/screens/valutazione.h"
#include "desktop/ui/componenti.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

namespace {

// Photographs first and tests for the end afterwards, so the bottom is included and a guide that
// needs no scrolling gives one picture. With a page step of 800 and a maximum of 1000 the stops
// are 0, 720 and 1000, as the bar clamps the last move.
void scorri(tour::Giro& g, desktop::screens::ValutazioneScreen* p, const QString& nome) {
  auto* barra = p->guida->verticalScrollBar();
  barra->setValue(0);
  int n = 1;
  for (;;) {
    g.foto(QStringLiteral("%1-%2").arg(nome).arg(n++));
    if (barra->value() >= barra->maximum()) break;
    // Nine tenths of a page, so that neighbouring pictures overlap and no line is lost at a cut.
    barra->setValue(barra->value() + barra->pageStep() * 9 / 10);
  }
}

// A card photographed a little tilted on a dark table; its corners in photo pixels.
QImage foto_storta(QList<QPointF>& angoli) {
  QImage im(1500, 2000, QImage::Format_RGB32);
  im.fill(QColor("#26221F"));
  QPainter g(&im);
  g.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the middle of the image before the rotation, so the card, drawn around (0,
  // 0), turns about its own centre.
  g.translate(750, 1000);
  g.rotate(4);
  const QRectF carta(-567, -792, 1134, 1584);
  g.fillRect(carta, QColor("#E9C74E"));
  // The side borders differ on purpose: 124 on the left and 92 on the right, so the left has about
  // 57% of the 216 total. Top and bottom are both 82.
  g.fillRect(carta.adjusted(124, 82, -92, -82), QColor("#8FA7B8"));
  g.fillRect(QRectF(-300, -500, 600, 420), QColor("#C65D3B"));
  // The painter's transform turns card coordinates into image pixels: the top left corner (-567,
  // -792) lands near (240, 170). The corners go clockwise from there.
  const QTransform t = g.transform();
  angoli = {t.map(carta.topLeft()), t.map(carta.topRight()), t.map(carta.bottomRight()), t.map(carta.bottomLeft())};
  return im;
}

void strumento(tour::Giro& g, desktop::screens::ValutazioneScreen* p, const QString& tema, bool stretta = false) {
  p->chips->select(QStringLiteral("centratura"));
  auto& w = *p->centratura;
  g.foto(QStringLiteral("centratura-vuota") + tema);
  QList<QPointF> angoli;
  w.carica(desktop::centratura::foto::normalizza_foto(foto_storta(angoli)));
  // Clicked only when off, since a click toggles. It comes before the corners are set, so they are
  // the last thing written.
  if (!w.curvi->isChecked()) w.curvi->click();
  // Sets the known corners directly instead of dragging handles. They are pixels of the drawn
  // image, and `medi` is worked out from the same list so that the two agree.
  w.foto->angoli = angoli;
  w.foto->medi = desktop::centratura::foto::medi_dritti(angoli);
  w.foto->update();
  g.foto(QStringLiteral("centratura-angoli") + tema);
  w.raddrizza->click();
  w.cerca->setFocus();
  QTest::keyClicks(w.cerca, QStringLiteral("pikachu"));
  g.foto(QStringLiteral("centratura-ricerca") + tema);
  // Picks the card by the id in its user data, not by its row, and emits the signal a click would
  // send. If the id isn't listed, nothing is picked.
  for (int i = 0; i < w.risultati->count(); ++i)
    if (w.risultati->item(i)->data(Qt::UserRole).toString() == QLatin1String("base1-25"))
      emit w.risultati->itemClicked(w.risultati->item(i));
  w.foto->setFocus();
  g.foto(QStringLiteral("centratura-bordi") + tema);
  if (stretta) {
    // The smallest main window: the view's legend must stay inside it.
    g.finestra.showNormal();
    g.finestra.resize(g.finestra.minimumSize());
    g.attendi(300);
    g.foto(QStringLiteral("centratura-stretta-bordi"));
    w.modifica_gli_angoli();
    g.foto(QStringLiteral("centratura-stretta-angoli"));
    // Returns from the corners to the straightened card, which the zoom picture below needs.
    w.raddrizza_foto();
    g.finestra.resize(1920, 1080);
    g.finestra.showMaximized();
    g.attendi(300);
  }
  w.foto->zooma(2.0);
  g.foto(QStringLiteral("centratura-zoom") + tema);
  w.foto->adatta();
  // Puts the tool back as it was found, because the step runs this twice and the second run begins
  // with a picture of the empty tool.
  if (w.curvi->isChecked()) w.curvi->click();
  w.nuovo();
  p->chips->select(QStringLiteral("guida"));
}

}  // namespace

static const tour::Passo passo{"valutazione", [](tour::Giro& g) {
                                 prova::carica_sql(g.ctx.db(), "centratura.sql");
                                 g.pagina(QStringLiteral("valutazione"));
                                 auto* p = static_cast<desktop::screens::ValutazioneScreen*>(
                                     g.finestra.screens.value(QStringLiteral("valutazione")));
                                 scorri(g, p, QStringLiteral("guida"));
                                 // Chosen between the two scrolls, so the light guide shows no
                                 // choice made here and the dark one shows the PO segment clicked.
                                 auto* po = p->segmenti.value(QStringLiteral("PO"));
                                 QTest::mouseClick(po, Qt::LeftButton, {}, po->rect().center());
                                 g.tema(QStringLiteral("dark"));
                                 g.pagina(QStringLiteral("valutazione"));
                                 scorri(g, p, QStringLiteral("guida-scura"));
                                 strumento(g, p, QStringLiteral("-scura"));
                                 g.tema(QStringLiteral("light"));
                                 g.pagina(QStringLiteral("valutazione"));
                                 // Only this pass asks for the narrow window, whose picture names
                                 // carry no theme suffix.
                                 strumento(g, p, QString(), true);

                                 QWidget foglio;
                                 // Colours are fixed here and on the labels, so the sheet doesn't
                                 // depend on the current theme.
                                 foglio.setStyleSheet(QStringLiteral("background:#FFFFFF;"));
                                 auto* griglia = new QGridLayout(&foglio);
                                 int i = 0;
                                 for (const auto& e : desktop::centratura::esempi::ESEMPI()) {
                                   auto* cella = new QVBoxLayout;
                                   auto* img = new QLabel;
                                   img->setPixmap(desktop::centratura::esempi::pixmap(e.chiave, 180));
                                   cella->addWidget(img, 0, Qt::AlignHCenter);
                                   auto* t = new QLabel(e.chiave + QStringLiteral(" · ") + e.titolo);
                                   t->setStyleSheet(QStringLiteral("color:#1C1917;"));
                                   cella->addWidget(t, 0, Qt::AlignHCenter);
                                   // Five drawings to a row: index 7 goes to row 1, column 2.
                                   // Adding the layout also gives the labels their parent,
                                   // `foglio`, which deletes them.
                                   griglia->addLayout(cella, i / 5, i % 5);
                                   ++i;
                                 }
                                 foglio.adjustSize();
                                 foglio.show();
                                 g.foto(QStringLiteral("disegni"), &foglio);
                               }};
