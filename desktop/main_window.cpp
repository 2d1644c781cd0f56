#include "desktop/main_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/errore.h"
#include "desktop/app_context.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/colori_disegno.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/schermo.h"

namespace desktop {

namespace {

QPixmap logo() {
  QImageReader r(QDir(cartella_dati(QStringLiteral("assets"))).filePath(QStringLiteral("logo.png")));
  const QImage img = r.read();
  if (img.isNull()) return {};
  return QPixmap::fromImage(img).scaled(34, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The navigation's buttons. On a short window (a laptop at 125 %) they close up, and scroll when
// even that is too tall, so that the footer below them keeps its whole height.
class VociNav : public QScrollArea {
 public:
  VociNav() {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* voci = new QWidget;
    voci->setAutoFillBackground(false);
    colonna = new QVBoxLayout(voci);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(6);
    setWidget(voci);
    viewport()->setAutoFillBackground(false);
  }

  QSize sizeHint() const override { return widget()->sizeHint(); }
  QSize minimumSizeHint() const override { return {widget()->minimumSizeHint().width(), 0}; }

  QVBoxLayout* colonna;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    if (!compatta_) piena_ = widget()->sizeHint().height();
    const bool compatta = e->size().height() < piena_;
    if (compatta == compatta_) return;
    compatta_ = compatta;
    colonna->setSpacing(compatta ? 2 : 6);
    for (auto* b : widget()->findChildren<QPushButton*>(QStringLiteral("NavItem"))) {
      b->setProperty("compatta", compatta);
      ui::ripolisci(b);
    }
  }

 private:
  bool compatta_ = false;
  int piena_ = 0;
};

}  // namespace

SideNav::SideNav(AppContext& c, const screens::Registro& registro, QWidget* parent) : QFrame(parent), ctx(c) {
  setObjectName(QStringLiteral("SideNav"));
  setFixedWidth(232);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(16, 22, 16, 22);
  v->setSpacing(6);

  auto* marchio = new QHBoxLayout;
  marchio->setSpacing(10);
  auto* immagine = new QLabel;
  QPixmap pm = logo();
  if (pm.isNull()) pm = ui::icone::pixmap(QStringLiteral("lock"), ctx.theme().color("nav_text"), 30, 2.2);
  immagine->setPixmap(pm);
  marchio->addWidget(immagine);
  auto* nome = new QLabel(QStringLiteral("Brivalto"));
  nome->setObjectName(QStringLiteral("NavBrand"));
  marchio->addWidget(nome);
  marchio->addStretch();
  v->addLayout(marchio);
  v->addSpacing(16);

  auto* voci = new VociNav;
  group = new QButtonGroup(this);
  group->setExclusive(true);
  for (const screens::ScreenInfo& info : registro) {
    if (!icone_.contains(info.key)) icone_.insert(info.key, info.icona);
    if (!info.in_nav || buttons.contains(info.key)) continue;
    auto* b = new QPushButton(info.titolo);
    b->setObjectName(QStringLiteral("NavItem"));
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setProperty("key", info.key);
    group->addButton(b);
    buttons.insert(info.key, b);
    voci->colonna->addWidget(b);
    const QString k = info.key;
    connect(b, &QPushButton::clicked, this, [this, k] { emit scelta(k); });
    // On a short window the page on show keeps its entry in view, whichever way it was reached.
    connect(b, &QPushButton::toggled, voci, [voci, b](bool acceso) {
      if (acceso) voci->ensureWidgetVisible(b, 0, 0);
    });
  }
  voci->colonna->addStretch();
  v->addWidget(voci, 1);

  footer = new QFrame;
  footer->setObjectName(QStringLiteral("NavFooter"));
  auto* f = new QVBoxLayout(footer);
  f->setContentsMargins(14, 12, 14, 12);
  f->setSpacing(2);
  footer_testo = new QLabel(QStringLiteral("Listino prezzi"));
  footer_testo->setObjectName(QStringLiteral("NavFooterText"));
  footer_valore = new QLabel(QStringLiteral("—"));
  footer_valore->setObjectName(QStringLiteral("NavFooterStrong"));
  // The date must show whole in every font of the theme's list: a wide one takes two lines.
  footer_testo->setWordWrap(true);
  footer_valore->setWordWrap(true);
  f->addWidget(footer_testo);
  f->addWidget(footer_valore);
  v->addWidget(footer);

  auto* credito = new QLabel(QStringLiteral(R"(<a href="%1" style="color: rgba(255,255,255,.8); )"
                                            R"(text-decoration: none;">by <b>Tamvero</b></a>)")
                                 .arg(QString::fromLatin1(SITO_TAMVERO)));
  credito->setTextFormat(Qt::RichText);
  credito->setAlignment(Qt::AlignCenter);
  credito->setOpenExternalLinks(true);
  credito->setCursor(Qt::PointingHandCursor);
  credito->setStyleSheet(QStringLiteral("font-size: 11px; padding-top: 8px; background: transparent;"));
  v->addWidget(credito);

  refresh_icons();
}

void SideNav::refresh_icons() {
  const QString attivo = ctx.theme().color("nav_active_text"), normale = ctx.theme().color("nav_text");
  if (attivo != attivo_ || normale != normale_) {
    attivo_ = attivo;
    normale_ = normale;
    disegnate_.clear();
    mostrate_.clear();
  }
  for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
    const bool acceso = it.value()->isChecked();
    if (const auto m = mostrate_.constFind(it.key()); m != mostrate_.cend() && *m == acceso) continue;
    auto d = disegnate_.find({it.key(), acceso});
    if (d == disegnate_.end())
      d = disegnate_.insert({it.key(), acceso},
                            ui::icone::icon(icone_.value(it.key()), acceso ? attivo : normale, 20, 2.2));
    it.value()->setIcon(*d);
    mostrate_.insert(it.key(), acceso);
  }
}

void SideNav::set_badge(const QString& key, const QString& testo) {
  QPushButton* b = buttons.value(key);
  if (!b) return;
  QLabel* pill = badges.value(key);
  if (!pill) {
    auto* h = new QHBoxLayout(b);
    h->setContentsMargins(0, 0, 10, 0);
    h->addStretch();
    pill = new QLabel;
    pill->setStyleSheet(
        QStringLiteral("background: #1C1917; color: #FFFFFF; border-radius: 9px; "
                       "padding: 0 7px; margin: 0; font-size: 11px; "
                       "font-weight: 700; min-height: 18px; max-height: 18px;"));
    // The height lives in the label's own sheet too, so a restyle cannot shrink it.
    pill->setFixedHeight(18);
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(pill, 0, Qt::AlignVCenter);
    badges.insert(key, pill);
  }
  pill->setText(testo);
  pill->setVisible(!testo.isEmpty());
}

void SideNav::set_listino(const std::optional<QString>& data) {
  if (!data || data->isEmpty()) {
    footer_valore->setText(QStringLiteral("non ancora scaricato"));
    return;
  }
  const QString d = data->left(10);
  footer_valore->setText(QStringLiteral("aggiornato il %1/%2/%3").arg(d.mid(8, 2), d.mid(5, 2), d.left(4)));
}

MainWindow::MainWindow(AppContext& c, const screens::Registro& registro, QWidget* parent)
    : QMainWindow(parent), ctx(c) {
  ui::imposta_colori_disegno(ui::colori_da_tema(ctx.theme()));
  setWindowTitle(QStringLiteral("Brivalto"));
  resize(1360, 860);
  // Never larger than the room the screen leaves it: a laptop's task bar and the window's own
  // title bar would hide its bottom.
  setMinimumSize(QSize(1280, 820).boundedTo(ui::spazio_libero(this)));

  // The pages' registrars ran when the program was loaded (the screens library is linked whole).
  auto* radice = new QWidget;
  radice->setObjectName(QStringLiteral("Root"));
  auto* h = new QHBoxLayout(radice);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  // The pages first, the start page's reads started before anything else is made; the stack
  // joins the window after the navigation, which keeps the keyboard's order.
  stack = new QStackedWidget;
  for (const screens::ScreenInfo& info : registro) {
    screens::Screen* s = info.factory(ctx);
    s->setParent(stack);
    screens.insert(info.key, s);
    stack->addWidget(s);
    // A start page that can read before it is built does so now: its workers run while the
    // window is made, shown and first painted.
    if (&info == &registro.front()) s->leggi_in_anticipo();
  }
  nav = new SideNav(ctx, registro, radice);
  h->addWidget(nav);
  h->addWidget(stack, 1);
  setCentralWidget(radice);

  connect(nav, &SideNav::scelta, this,
          ui::protetto(this, QStringLiteral("Brivalto"), [this](const QString& k) { mostra(k); }));
  connect(&ctx, &AppContext::collezione_cambiata, this, &MainWindow::aggiorna_footer);
  connect(&ctx, &AppContext::tema_cambiato, this, &MainWindow::applica_tema);

  aggiorna_footer();
  if (!registro.empty()) {
    // The window's first paint shows the navigation on the start page; the page reads its data
    // right after, so nothing before the first sight grows with the collection.
    prima_ = registro.front().key;
    stack->setCurrentWidget(screens.value(prima_));
    if (QPushButton* b = nav->buttons.value(prima_)) b->setChecked(true);
    nav->refresh_icons();
  }
  radice->installEventFilter(this);
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) mostra_prima_pagina();
  });
  // A window shown but never painted (started minimised) still fills its page and starts.
  QTimer::singleShot(1500, this, [this] { dopo_prima_pittura_(); });
}

bool MainWindow::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::Paint && !dipinta_ && o == centralWidget()) {
    dipinta_ = true;
    // After the paint and its flush to the screen, not inside them.
    QTimer::singleShot(0, this, [this] { dopo_prima_pittura_(); });
  }
  return QMainWindow::eventFilter(o, e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  QMainWindow::closeEvent(e);
  if (e->isAccepted()) emit chiusa();
}

void MainWindow::dopo_prima_pittura_() {
  if (annunciata_) return;
  annunciata_ = true;
  // Announced before the start page reads its data: the paint is what the user has seen.
  emit prima_pittura();
  mostra_prima_pagina();
}

void MainWindow::mostra_prima_pagina() {
  if (prima_mostrata_) return;
  prima_mostrata_ = true;
  if (prima_.isEmpty()) return;
  ui::guardia(this, QStringLiteral("Brivalto"), [this] { mostra(prima_); });
  attendi_piena_();
}

bool MainWindow::pagina_occupata_() const {
  const auto* p = qobject_cast<const screens::Screen*>(stack->currentWidget());
  return p && p->occupata();
}

void MainWindow::controlla_piena_() {
  if (piena_ || pagina_occupata_()) return;
  if (attesa_piena_) {
    attesa_piena_->stop();
    attesa_piena_->deleteLater();
    attesa_piena_ = nullptr;
  }
  piena_ = true;
  // What the page drew is painted first, if its paint is still pending (never a second paint).
  QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
  emit pagina_piena();
  if (!da_preparare.isEmpty()) riposo_->start(riposo_ms);
}

void MainWindow::attendi_piena_() {
  riposo_ = new QTimer(this);
  riposo_->setSingleShot(true);
  connect(riposo_, &QTimer::timeout, this, [this] { prepara_prossima_(); });
  if (!pagina_occupata_()) return controlla_piena_();
  // A page that announces the end is answered as soon as it has drawn (from the event loop, not
  // inside its delivery); the others are asked every 10 ms.
  if (auto* p = qobject_cast<screens::Screen*>(stack->currentWidget()))
    connect(p, &screens::Screen::occupata_cambiata, this, &MainWindow::controlla_piena_, Qt::QueuedConnection);
  attesa_piena_ = new QTimer(this);
  attesa_piena_->setInterval(10);
  connect(attesa_piena_, &QTimer::timeout, this, &MainWindow::controlla_piena_);
  attesa_piena_->start();
}

void MainWindow::prepara_prossima_() {
  // A page still reading (the one on show, or the last one made ready) goes first.
  for (auto* p : stack->findChildren<screens::Screen*>(Qt::FindDirectChildrenOnly))
    if (p->occupata() || ui::Lavoro::vivi() > 0) return riposo_->start(riposo_ms);
  while (!da_preparare.isEmpty()) {
    screens::Screen* s = screens.value(da_preparare.takeFirst());
    if (!s || s->built()) continue;
    ui::guardia(this, QStringLiteral("Brivalto"), [s] { s->prepara(); });
    break;
  }
  if (!da_preparare.isEmpty()) riposo_->start(riposo_ms);
}

MainWindow::~MainWindow() { attendi_lavori(); }

void MainWindow::attendi_lavori() {
  for (QThread* t : findChildren<QThread*>()) {
    if (!t->isRunning()) continue;
    t->requestInterruption();
    t->quit();
    t->wait();
  }
}

void MainWindow::mostra(const QString& key, const QVariantMap& argomenti) {
  screens::Screen* s = screens.value(key);
  if (!s) throw core::Errore(QStringLiteral("pagina %1 non registrata").arg(key).toStdString());
  // A page asked for before the start page filled takes its place.
  prima_mostrata_ = true;
  if (!argomenti.isEmpty()) s->apri(argomenti);
  stack->setCurrentWidget(s);
  if (QPushButton* b = nav->buttons.value(key)) b->setChecked(true);
  nav->refresh_icons();
  s->on_show();
}

void MainWindow::imposta_servizio(const QString& nome, QObject* s) {
  s->setParent(this);
  s->setObjectName(nome);
  ctx.registra_servizio(s);
}

// The slots below are reached from signals and from other objects: they never throw.
void MainWindow::refresh_all() {
  // Before the start page filled, this is its first show.
  prima_mostrata_ = true;
  ui::guardia(this, QStringLiteral("Aggiornamento"), [this] {
    if (auto* s = qobject_cast<screens::Screen*>(stack->currentWidget())) s->on_show();
  });
  aggiorna_footer();
}

void MainWindow::aggiorna_footer() {
  ui::guardia(this, QStringLiteral("Listino prezzi"), [this] { nav->set_listino(ctx.ultimo_listino()); });
}

void MainWindow::applica_tema(const theme::Theme& t) {
  ui::guardia(this, QStringLiteral("Tema"), [&] {
    ui::imposta_colori_disegno(ui::colori_da_tema(t));
    setStyleSheet(t.qss());
    nav->refresh_icons();
  });
}

void MainWindow::app_nuova_cambiato() {
  // The checker that announced it, else the context's.
  const auto* s = qobject_cast<const ServizioAppNuova*>(sender());
  if (!s) s = ctx.servizio<ServizioAppNuova>();
  nav->set_badge(QStringLiteral("impostazioni"), s && s->info() ? QStringLiteral("Nuova") : QString());
}

void MainWindow::news_cambiato() {
  const auto* s = qobject_cast<const ServizioNotizie*>(sender());
  if (!s) s = ctx.servizio<ServizioNotizie>();
  const int nuove = s ? s->nuove() : 0;
  nav->set_badge(QStringLiteral("news"), nuove > 0 ? QString::number(nuove) : QString());
}

void avvia_servizi(MainWindow& w, AppContext& ctx, const QMap<QString, FabbricaServizio>& fabbriche) {
  for (const QString& nome : SERVIZI) {
    const auto it = fabbriche.find(nome);
    if (it == fabbriche.end() || !it.value()) continue;
    Servizio* s = it.value()(ctx, w);
    if (!s) continue;
    w.imposta_servizio(nome, s);
    if (auto* c = qobject_cast<ServizioCatalogo*>(s))
      QObject::connect(c, &ServizioCatalogo::aggiornato, &w, &MainWindow::refresh_all);
    if (auto* a = qobject_cast<ServizioAppNuova*>(s))
      QObject::connect(a, &ServizioAppNuova::cambiato, &w, &MainWindow::app_nuova_cambiato);
    if (auto* n = qobject_cast<ServizioNotizie*>(s))
      QObject::connect(n, &ServizioNotizie::cambiato, &w, &MainWindow::news_cambiato);
    s->avvia();
  }
}

}  // namespace desktop
