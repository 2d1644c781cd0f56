// Every page of the main window on the screen it runs on (CTest runs it on a laptop's screen with a
// taskbar, on 1280 x 720 and at 125 %), with names as long as the catalogue holds: every control
// whole and inside the window (or in a part that scrolls), every text whole or cut with "…" and
// its full text as tooltip.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QtTest>
#include <functional>

#include "desktop/app_context.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/foto.h"
#include "desktop/main_window.h"
#include "desktop/screens/catalogo.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/masterset.h"
#include "desktop/screens/valutazione.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/lavoro.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

namespace ds = desktop::screens;

namespace {

QString nome_di(const QWidget* w) {
  QString n = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) n += QLatin1Char('#') + w->objectName();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
    n += QStringLiteral(" «%1»").arg(b->text());
  if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
    n += QStringLiteral(" «%1»").arg(l->text().left(60));
  return n;
}

// The text a tooltip shows (the kit writes names as escaped rich text, where runs of blanks
// show as one).
QString suggerimento(const QWidget* w) {
  const QString t = w->toolTip();
  if (!Qt::mightBeRichText(t)) return t;
  QTextDocument doc;
  doc.setHtml(t);
  return doc.toPlainText();
}

QString rett(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The part of `w` that shows, in the window's coordinates: cut by every frame around it up to the
// window, or up to the viewport of a scroll area (what lies beyond it is reached by scrolling).
QRect parte_visibile(const QWidget* w, const QWidget* finestra) {
  QRect r(w->mapTo(finestra, QPoint()), w->size());
  for (const QWidget* p = w->parentWidget(); p && p != finestra; p = p->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
      return r;
    r &= QRect(p->mapTo(finestra, QPoint()), p->size());
  }
  return r & finestra->rect();
}

// The faults a user would see in the window as it is shown now.
QStringList difetti(QWidget* finestra) {
  QStringList d;
  for (QWidget* w : finestra->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(finestra) || w->isWindow()) continue;
    // A layout given less than its minimum lays its widgets over one another.
    if (QLayout* lay = w->layout(); lay && w->width() > 0 && w->height() > 0) {
      const QSize m = lay->totalMinimumSize();
      if (w->width() < m.width() - 1 || w->height() < m.height() - 1)
        d << QStringLiteral("%1 schiacciato: %2x%3, gliene servono %4x%5")
                 .arg(nome_di(w))
                 .arg(w->width())
                 .arg(w->height())
                 .arg(m.width())
                 .arg(m.height());
    }
    const bool bottone = qobject_cast<QAbstractButton*>(w);
    auto* l = qobject_cast<QLabel*>(w);
    const bool area = qobject_cast<QAbstractScrollArea*>(w);
    if (!bottone && !l && !area) continue;
    if (w->width() <= 0 || w->height() <= 0) continue;
    const QRect r(w->mapTo(finestra, QPoint()), w->size());
    const QRect v = parte_visibile(w, finestra);
    // A pixel of anti-aliased edge is no fault.
    if (v.width() < r.width() - 1 || v.height() < r.height() - 1) {
      d << QStringLiteral("%1 tagliato: %2, se ne vede %3").arg(nome_di(w), rett(r), rett(v));
      continue;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
      const QSize h = b->sizeHint();
      if (b->width() < h.width() - 1 || b->height() < std::min(h.height(), b->fontMetrics().height()))
        d << QStringLiteral("%1 più piccolo del suo testo: %2, gli serve %3x%4")
                 .arg(nome_di(w), rett(r))
                 .arg(h.width())
                 .arg(h.height());
    }
    if (!l || l->text().isEmpty() || !l->pixmap().isNull()) continue;
    if (l->height() < l->fontMetrics().height() - 1)
      d << QStringLiteral("%1 alto %2 px, una riga ne vuole %3")
               .arg(nome_di(w))
               .arg(l->height())
               .arg(l->fontMetrics().height());
    if (auto* e = qobject_cast<desktop::ui::ElidedLabel*>(l)) {
      if (e->testo_visibile() != e->testo_completo() &&
          suggerimento(e).simplified() != e->testo_completo().simplified())
        d << QStringLiteral("%1 tagliato senza il testo intero nel suggerimento").arg(nome_di(w));
      continue;
    }
    const bool tagliato_a_mano = l->text().endsWith(QChar(0x2026)) && !suggerimento(l).isEmpty();
    if (l->wordWrap()) {
      const int serve = l->heightForWidth(l->width());
      if (l->height() < serve - 1)
        d << QStringLiteral("%1 a capo in %2 px dei %3 che gli servono").arg(nome_di(w)).arg(l->height()).arg(serve);
    } else if (!tagliato_a_mano) {
      const QSize h = l->sizeHint();
      if (l->width() < h.width() - 1 || l->height() < h.height() - 1)
        d << QStringLiteral("%1 tagliato: %2, gli serve %3x%4").arg(nome_di(w), rett(r)).arg(h.width()).arg(h.height());
    }
  }
  return d;
}

// What a page shows once its readers are done and the layout has settled.
bool pagina_ferma(QWidget* p) {
  prova::lavoro_in_coda();
  const auto* s = qobject_cast<const desktop::screens::Screen*>(p);
  return !(s && s->occupata()) && desktop::ui::Lavoro::vivi() == 0;
}

using Passo = std::function<void(desktop::MainWindow&)>;

template <typename T>
T* pagina(desktop::MainWindow& w, const char* key) {
  return qobject_cast<T*>(w.screens.value(QString::fromLatin1(key)));
}

}  // namespace

class TestPagineSchermo : public QObject {
  Q_OBJECT

  std::unique_ptr<prova::ContestoProva> p_;
  std::unique_ptr<desktop::MainWindow> w_;

 private slots:
  void initTestCase() {
    const QScreen* s = QGuiApplication::primaryScreen();
    qInfo("schermo %dx%d, libero %s, scala %.2f", s->size().width(), s->size().height(),
          qPrintable(rett(s->availableGeometry())), s->devicePixelRatio());
    if (qEnvironmentVariableIsSet("BRIVALTO_SCHERMO_ATTESO")) {
      // The configuration CTest asked for really reached the program (a taskbar, a scale).
      const QStringList a = qEnvironmentVariable("BRIVALTO_SCHERMO_ATTESO").split('x');
      QCOMPARE(s->availableGeometry().size(), QSize(a[0].toInt(), a[1].toInt()));
    }
    p_ = std::make_unique<prova::ContestoProva>(
        std::vector<std::string>{"collezione.sql", "acquisti.sql", "nomi_lunghi_pagine.sql"});
    w_ = std::make_unique<desktop::MainWindow>(p_->ctx());
    w_->da_preparare.clear();
    w_->setGeometry(s->availableGeometry());
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
  }

  void cleanupTestCase() {
    if (w_) w_->attendi_lavori();
    w_.reset();
    p_.reset();
  }

  void pagina_intera_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<Passo>("passo");
    const Passo niente = [](desktop::MainWindow&) {};
    for (const auto& info : ds::REGISTRY()) QTest::newRow(qPrintable(info.key)) << info.key << niente;
    QTest::newRow("collezione per espansione") << "collezione" << Passo([](desktop::MainWindow& w) {
      pagina<ds::CollezioneScreen>(w, "collezione")->viste->select(QStringLiteral("espansioni"));
    });
    QTest::newRow("collezione master set") << "collezione" << Passo([](desktop::MainWindow& w) {
      pagina<ds::CollezioneScreen>(w, "collezione")->viste->select(QStringLiteral("masterset"));
    });
    QTest::newRow("collezione master set aperto") << "collezione" << Passo([](desktop::MainWindow& w) {
      auto* c = pagina<ds::CollezioneScreen>(w, "collezione");
      c->viste->select(QStringLiteral("masterset"));
      c->masterset->apri(QStringLiteral("lx01"));
    });
    QTest::newRow("catalogo espansione") << "catalogo" << Passo([](desktop::MainWindow& w) {
      w.mostra(QStringLiteral("catalogo"), {{QStringLiteral("espansione_id"), QStringLiteral("lx01")}});
    });
    QTest::newRow("valutazione centratura") << "valutazione" << Passo([](desktop::MainWindow& w) {
      pagina<ds::ValutazioneScreen>(w, "valutazione")->chips->select(QStringLiteral("centratura"));
    });
    QTest::newRow("valutazione centratura con foto") << "valutazione" << Passo([](desktop::MainWindow& w) {
      auto* v = pagina<ds::ValutazioneScreen>(w, "valutazione");
      v->chips->select(QStringLiteral("centratura"));
      QImage im(1500, 2000, QImage::Format_RGB32);
      im.fill(QColor("#26221F"));
      v->centratura->carica(desktop::centratura::foto::normalizza_foto(im));
    });
  }
  // On a window too short for every navigation entry they scroll, and the page on show keeps its
  // own entry in view, the last one too.
  void voce_della_pagina_in_vista() {
    const QRect prima = w_->geometry();
    const QSize minimo = w_->minimumSize();
    w_->setMinimumSize(0, 0);
    w_->resize(w_->width(), 420);
    for (const QString k : {QStringLiteral("impostazioni"), QStringLiteral("collezione")}) {
      w_->mostra(k);
      QPushButton* b = w_->nav->buttons.value(k);
      QVERIFY(b);
      QWidget* vista = b->parentWidget()->parentWidget();  // the entries' viewport
      QTRY_VERIFY2(QRect(QPoint(), vista->size()).contains(QRect(b->mapTo(vista, QPoint()), b->size())), qPrintable(k));
    }
    w_->setMinimumSize(minimo);
    w_->setGeometry(prima);
  }

  void pagina_intera() {
    QFETCH(QString, key);
    QFETCH(Passo, passo);
    w_->mostra(key);
    passo(*w_);
    auto* p = w_->screens.value(key);
    QTRY_VERIFY_WITH_TIMEOUT(pagina_ferma(p), 30000);
    const QStringList d = difetti(w_.get());
    QVERIFY2(d.isEmpty(),
             qPrintable(QStringLiteral("%1 difetti a %2x%3:\n  ").arg(d.size()).arg(w_->width()).arg(w_->height()) +
                        d.join(QStringLiteral("\n  "))));
  }
};

QTEST_MAIN(TestPagineSchermo)
#include "test_pagine_schermo.moc"
