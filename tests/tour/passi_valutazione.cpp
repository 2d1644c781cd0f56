// The evaluation page's guide scrolled from top to bottom in both themes (with one condition
// chosen), and a sheet of the fifteen defect drawings as the guide draws them.
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/main_window.h"
#include "desktop/screens/valutazione.h"
#include "desktop/ui/esempi.h"
#include "tests/tour/tour.h"

namespace {

void scorri(tour::Giro& g, desktop::screens::ValutazioneScreen* p, const QString& nome) {
  auto* barra = p->guida->verticalScrollBar();
  barra->setValue(0);
  int n = 1;
  for (;;) {
    g.foto(QStringLiteral("%1-%2").arg(nome).arg(n++));
    if (barra->value() >= barra->maximum()) break;
    barra->setValue(barra->value() + barra->pageStep() * 9 / 10);
  }
}

}  // namespace

static const tour::Passo passo{"valutazione", [](tour::Giro& g) {
                                 g.pagina(QStringLiteral("valutazione"));
                                 auto* p = static_cast<desktop::screens::ValutazioneScreen*>(
                                     g.finestra.screens.value(QStringLiteral("valutazione")));
                                 scorri(g, p, QStringLiteral("guida"));
                                 auto* po = p->segmenti.value(QStringLiteral("PO"));
                                 QTest::mouseClick(po, Qt::LeftButton, {}, po->rect().center());
                                 g.tema(QStringLiteral("dark"));
                                 g.pagina(QStringLiteral("valutazione"));
                                 scorri(g, p, QStringLiteral("guida-scura"));
                                 g.tema(QStringLiteral("light"));

                                 QWidget foglio;
                                 foglio.setStyleSheet(QStringLiteral("background:#FFFFFF;"));
                                 auto* griglia = new QGridLayout(&foglio);
                                 int i = 0;
                                 for (const auto& e : desktop::ui::esempi::ESEMPI()) {
                                   auto* cella = new QVBoxLayout;
                                   auto* img = new QLabel;
                                   img->setPixmap(desktop::ui::esempi::pixmap(e.chiave, 180));
                                   cella->addWidget(img, 0, Qt::AlignHCenter);
                                   auto* t = new QLabel(e.chiave + QStringLiteral(" · ") + e.titolo);
                                   t->setStyleSheet(QStringLiteral("color:#1C1917;"));
                                   cella->addWidget(t, 0, Qt::AlignHCenter);
                                   griglia->addLayout(cella, i / 5, i % 5);
                                   ++i;
                                 }
                                 foglio.adjustSize();
                                 foglio.show();
                                 g.foto(QStringLiteral("disegni"), &foglio);
                               }};
