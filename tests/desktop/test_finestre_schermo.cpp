// Every window on the screen a user has: opened over the main window on a laptop (a task bar
// at the bottom), a 1280 x 720 screen or a scaled one (CMakeLists.txt runs this program on each,
// under a real window manager), with the longest names a collector meets. Each window's frame
// lies inside the screen's free area, each of its buttons can be seen whole and each text is
// whole or cut with "…" and shown whole in its tooltip.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QtTest>
#include <functional>
#include <memory>

#include "core/collezione.h"
#include "desktop/avvio.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/dialogs/cardmarket_web.h"
#include "desktop/dialogs/compra.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/dialogs/scegli_carta.h"
#include "desktop/main_window.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

using desktop::AppContext;
namespace dl = desktop::dialogs;

namespace {

// nomi_lunghi.sql
const QString CARTA = QStringLiteral("sv30-025");  // 69 characters, in an expansion of 60
const QString COPIA = QStringLiteral("c0a1b2c3-0000-4000-8000-000000000030");
const std::string ORDINE = "a0a1b2c3-0000-4000-8000-000000000030";

struct Finestra {
  const char* nome;
  std::function<QDialog*(AppContext&, QWidget* sopra)> apri;
  // What the window shows once the user has used it (a reading, a choice), before it is looked at.
  std::function<void(QDialog*)> usa = {};
};

const std::vector<Finestra>& FINESTRE() {
  static const std::vector<Finestra> f = {
      {"dettaglio di una carta",
       [](AppContext& c, QWidget* s) { return new dl::DettaglioDialog(c, "carta", CARTA, s); }},
      {"dettaglio di un prodotto",
       [](AppContext& c, QWidget* s) { return new dl::DettaglioDialog(c, "prodotto", "ct-12345", s); }},
      {"abbina", [](AppContext& c, QWidget* s) { return new dl::AbbinaDialog(c, "carta", CARTA, s); }},
      {"pagina del mercato",
       [](AppContext&, QWidget* s) {
         return new dl::CardmarketWebDialog(QStringLiteral("about:blank"), QStringLiteral("PSA"), QStringLiteral("10"),
                                            QStringLiteral("Pikachu-ex con Cappello da Esploratore ed Illustrazione "
                                                           "Speciale Rara"),
                                            QStringLiteral("cardmarket"), s);
       },
       [](QDialog* d) {
         // As after a reading: the offers, and the button that uses one.
         auto* w = static_cast<dl::CardmarketWebDialog*>(d);
         for (int i = 0; i < 12; ++i) w->lista->addItem(QStringLiteral("PSA 10 — media € 150,00  ·  1 offerta"));
         w->esito->setText(
             QStringLiteral("Ho letto 12 offerte: 12 gradate con ente e voto. Scegli il valore da usare."));
         w->esito->show();
         w->lista->show();
         w->pulsante_usa->show();
         w->lista->setCurrentRow(0);
       }},
      {"offerte",
       [](AppContext& c, QWidget* s) {
         return new dl::OfferteDialog(c, "carta", CARTA, s, {.timeout = 1, .retries = 0, .base = "http://127.0.0.1:9"});
       }},
      {"carrello",
       [](AppContext& c, QWidget* s) {
         return new dl::CarrelloDialog(c, s, {.timeout = 1, .retries = 0, .base = "http://127.0.0.1:9"});
       }},
      {"ebay", [](AppContext& c, QWidget* s) { return new dl::EbayDialog(c, "carta", CARTA, s); }},
      {"inserisci una carta",
       [](AppContext& c, QWidget* s) { return new dl::InserisciDialog(c, {.oggetto_id = CARTA}, s); }},
      {"inserisci un set",
       [](AppContext& c, QWidget* s) {
         return new dl::InserisciDialog(c, {.modalita = QStringLiteral("set"), .espansione_id = QStringLiteral("sv30")},
                                        s);
       }},
      {"azioni", [](AppContext& c, QWidget* s) { return new dl::AzioniDialog(c, COPIA, s); }},
      {"modifica",
       [](AppContext& c, QWidget* s) { return new dl::ModificaDialog(c, dl::AzioniDialog(c, COPIA).riga(), s); }},
      {"vendita",
       [](AppContext& c, QWidget* s) { return new dl::VenditaDialog(c, dl::AzioniDialog(c, COPIA).riga(), s); }},
      {"ordine", [](AppContext& c, QWidget* s) { return new dl::AcquistoDialog(c, s, ORDINE); }},
      {"articoli dell'ordine", [](AppContext& c, QWidget* s) { return new dl::ArticoliDialog(c, ORDINE, s); }},
      {"da dove partiamo", [](AppContext& c, QWidget* s) { return new dl::PartenzaDialog(c, s); }},
      {"movimento", [](AppContext& c, QWidget* s) { return new dl::MovimentoDialog(c, s); }},
      {"perché", [](AppContext& c, QWidget* s) { return new dl::PercheDialog(c, s); }},
      {"esporta il bilancio",
       [](AppContext& c, QWidget* s) { return new dl::EsportaBilancioDialog(c, s, QDate(2025, 1, 4)); }},
      {"carta per uno scambio",
       [](AppContext& c, QWidget* s) { return new dl::ScegliCartaDialog(c, QStringLiteral("do"), s); },
       [](QDialog* d) {
         auto* w = static_cast<dl::ScegliCartaDialog*>(d);
         w->cerca->setText(QStringLiteral("pikachu"));
       }},
  };
  return f;
}

QMargins cornice(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Under a window manager the frame comes a moment after the window: until then there is none.
// A frame that does not come leaves the window checked without it.
void con_cornice(const QWidget* w) {
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    static_cast<void>(QTest::qWaitFor([&] { return !cornice(w).isNull(); }, 10000));
}

QString rettangolo(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The internal buttons of fields, bars and lists: none is the window's.
bool interno(const QWidget* w) {
  if (w->objectName().startsWith(QLatin1String("qt_"))) return true;
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QLineEdit*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
        qobject_cast<const QComboBox*>(p) || qobject_cast<const QTabBar*>(p) || qobject_cast<const QScrollBar*>(p) ||
        qobject_cast<const QAbstractItemView*>(p))
      return true;
  return false;
}

// What of `w` can be seen in the window, once the scroll areas that hold it have brought it into
// view: its rectangle cut by every parent's.
QRect visibile(QWidget* w, QWidget* finestra) {
  for (QWidget* p = w->parentWidget(); p && p != finestra; p = p->parentWidget())
    if (auto* a = qobject_cast<QScrollArea*>(p)) a->ensureWidgetVisible(w, 0, 0);
  prova::lavoro_in_coda(3);
  QRect r(w->mapTo(finestra, QPoint()), w->size());
  for (QWidget* p = w->parentWidget(); p && p != finestra; p = p->parentWidget())
    r &= QRect(p->mapTo(finestra, QPoint()), p->size());
  return r & finestra->rect();
}

// What the user cannot see or read in the window, one line each.
QStringList difetti(QWidget* finestra) {
  QStringList out;
  const QRect area = finestra->screen()->availableGeometry();
  if (!area.contains(finestra->frameGeometry()))
    out << QStringLiteral("cornice %1 fuori dall'area libera %2")
               .arg(rettangolo(finestra->frameGeometry()), rettangolo(area));
  for (QAbstractButton* b : finestra->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || interno(b)) continue;
    const QRect v = visibile(b, finestra);
    const QRect r(b->mapTo(finestra, QPoint()), b->size());
    if (v != r)
      out << QStringLiteral("bottone «%1» %2 non si vede intero (%3)").arg(b->text(), rettangolo(r), rettangolo(v));
    if (!b->text().isEmpty() && b->width() < b->minimumSizeHint().width())
      out << QStringLiteral("bottone «%1» largo %2 di %3")
                 .arg(b->text())
                 .arg(b->width())
                 .arg(b->minimumSizeHint().width());
  }
  for (QLabel* l : finestra->findChildren<QLabel*>()) {
    if (!l->isVisible() || l->text().isEmpty() || interno(l)) continue;
    if (auto* e = qobject_cast<desktop::ui::ElidedLabel*>(l)) {
      if (e->testo_visibile() != e->testo_completo() &&
          e->toolTip() != desktop::ui::tooltip_sicuro(e->testo_completo()))
        out << QStringLiteral("«%1» tagliato senza il testo intero nel suggerimento").arg(e->testo_completo());
      if (e->height() < e->fontMetrics().height())
        out << QStringLiteral("«%1» alto %2 di %3")
                   .arg(e->testo_completo())
                   .arg(e->height())
                   .arg(e->fontMetrics().height());
    } else if (l->textFormat() != Qt::PlainText && Qt::mightBeRichText(l->text())) {
      // A rich text lays itself out in the width it is given.
      if (l->height() < l->heightForWidth(l->width()))
        out << QStringLiteral("«%1» alto %2 di %3").arg(l->text()).arg(l->height()).arg(l->heightForWidth(l->width()));
    } else if (l->wordWrap()) {
      if (l->height() < l->heightForWidth(l->width()))
        out << QStringLiteral("«%1» alto %2 di %3").arg(l->text()).arg(l->height()).arg(l->heightForWidth(l->width()));
    } else if (l->width() < l->sizeHint().width() || l->height() < l->sizeHint().height()) {
      out << QStringLiteral("«%1» %2x%3 di %4x%5 senza «…»")
                 .arg(l->text())
                 .arg(l->width())
                 .arg(l->height())
                 .arg(l->sizeHint().width())
                 .arg(l->sizeHint().height());
    }
    const QRect v = visibile(l, finestra);
    const QRect r(l->mapTo(finestra, QPoint()), l->size());
    if (v != r) out << QStringLiteral("«%1» %2 non si vede intero (%3)").arg(l->text(), rettangolo(r), rettangolo(v));
  }
  return out;
}

// With BRIVALTO_IMMAGINI set (scripts/screenshot-finestre), the whole screen with the window on
// it, in each theme: SCREEN-NAME-THEME.png in that folder.
void foto(AppContext& ctx, QWidget& finestra, const char* nome) {
  const QString cartella = qEnvironmentVariable("BRIVALTO_IMMAGINI");
  if (cartella.isEmpty()) return;
  QScreen* s = finestra.screen();
  const QString schermo = QStringLiteral("%1x%2-%3")
                              .arg(s->size().width())
                              .arg(s->size().height())
                              .arg(qRound(s->devicePixelRatio() * 100));
  for (const QString& tema : {QStringLiteral("light"), QStringLiteral("dark")}) {
    ctx.set_tema(tema);
    qApp->setStyleSheet(ctx.theme().qss());
    prova::lavoro_in_coda();
    const QString file = QDir(cartella).filePath(
        QStringLiteral("%1-%2-%3.png").arg(schermo, QString::fromUtf8(nome).replace(' ', '_').remove('\''), tema));
    if (!s->grabWindow(0).save(file)) qWarning("non riesco a salvare %s", qPrintable(file));
  }
  ctx.set_tema(QStringLiteral("light"));
  qApp->setStyleSheet(ctx.theme().qss());
  prova::lavoro_in_coda();
}

}  // namespace

class TestFinestreSchermo : public QObject {
  Q_OBJECT

  QString schermo() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return QStringLiteral("%1 (libero %2, scala %3)")
        .arg(rettangolo(s->geometry()), rettangolo(s->availableGeometry()))
        .arg(s->devicePixelRatio());
  }

 private slots:
  void initTestCase() { qInfo("%s", qPrintable(schermo())); }

  void finestre_data() {
    QTest::addColumn<int>("caso");
    for (int i = 0; i < int(FINESTRE().size()); ++i) QTest::newRow(FINESTRE()[i].nome) << i;
  }

  // Each window opened over the main window, as wide and tall as it opens, then as small as it
  // lets the user make it.
  void finestre() {
    QFETCH(int, caso);
    const Finestra& f = FINESTRE()[caso];
    prova::ContestoProva p({"acquisti.sql", "nomi_lunghi.sql"});
    desktop::ui::PrompterScritto risposte;
    qApp->setStyleSheet(p.ctx().theme().qss());
    QApplication::setFont(desktop::font_applicazione(p.ctx().theme()));
    QWidget casa;
    casa.setObjectName(QStringLiteral("Root"));
    casa.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&casa));
    con_cornice(&casa);

    std::unique_ptr<QDialog> d(f.apri(p.ctx(), &casa));
    if (f.usa) f.usa(d.get());
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    con_cornice(d.get());
    const QRect area = d->screen()->availableGeometry();
    // The window system places it, the window then moves in.
    static_cast<void>(QTest::qWaitFor([&] { return area.contains(d->frameGeometry()); }, 15000));
    prova::lavoro_in_coda();
    QStringList male = difetti(d.get());
    for (QString& m : male) m.prepend(QStringLiteral("aperta: "));
    foto(p.ctx(), *d, f.nome);

    d->resize(d->minimumSize());
    static_cast<void>(QTest::qWaitFor([&] { return d->size() == d->minimumSize(); }, 15000));
    prova::lavoro_in_coda();
    for (const QString& m : difetti(d.get())) male << QStringLiteral("la più piccola: ") + m;
    QVERIFY2(male.isEmpty(), qPrintable(schermo() + "\n" + male.join('\n')));
    qApp->setStyleSheet({});
  }

  // The main window brought to its smallest size: whole inside the free area, with its frame.
  void finestra_principale() {
    prova::ContestoProva p;
    qApp->setStyleSheet(p.ctx().theme().qss());
    QApplication::setFont(desktop::font_applicazione(p.ctx().theme()));
    desktop::MainWindow w(p.ctx());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    con_cornice(&w);
    w.resize(w.minimumSize());
    static_cast<void>(QTest::qWaitFor([&] { return w.size() == w.minimumSize(); }, 15000));
    const QMargins m = cornice(&w);
    const QSize serve = w.minimumSize().grownBy(m);
    const QSize libero = w.screen()->availableGeometry().size();
    QVERIFY2(serve.width() <= libero.width() && serve.height() <= libero.height(),
             qPrintable(schermo() + QStringLiteral(": minima %1x%2 con la cornice, libero %3x%4")
                                        .arg(serve.width())
                                        .arg(serve.height())
                                        .arg(libero.width())
                                        .arg(libero.height())));
    qApp->setStyleSheet({});
  }
};

int main(int argc, char** argv) {
  // As the program starts (the marketplace dialog holds a web view); the web engine runs as root
  // here only without its sandbox.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  TestFinestreSchermo t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_finestre_schermo.moc"
