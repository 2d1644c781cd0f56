/*
 * Shows the articles held by ServizioNotizie as clickable cards, the first one larger, above a
 * credit line for the source. refresh() connects the page to the service, asks for articles when
 * there are none and redraws; later changes come through the cambiato signal and redraw again.
 * Each redraw deletes the old cards and builds new ones from the service's list. Pictures not yet
 * at hand are registered in attese_, which receives them when the image cache reports them ready.
 */
#include "desktop/screens/news.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/testo.h"
#include "desktop/app_context.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/lavoro.h"

namespace desktop::news {

QString fonte_nome() { return QUrl(FONTE_URL).host(); }

// Counts calendar days in local time, not spans of 24 hours: an article from 23:50 read at 00:10
// is already "ieri". A date that cannot be read gives an empty string, which the card leaves out.
QString quando(const QString& iso, const QDateTime& adesso) {
  QString t = iso.trimmed();
  // The date part takes ten characters, so index 10 holds the separator; a space there becomes the
  // "T" of the ISO form.
  if (t.size() > 10 && t[10] == QLatin1Char(' ')) t[10] = QLatin1Char('T');
  const QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!d.isValid()) return {};
  const QDate giorno = d.toLocalTime().date(), oggi = adesso.toLocalTime().date();
  const qint64 giorni = giorno.daysTo(oggi);
  // A date in the future gives a negative count and also reads as today, with its own time.
  if (giorni <= 0) return QStringLiteral("oggi, ") + d.toLocalTime().toString(QStringLiteral("HH:mm"));
  if (giorni == 1) return QStringLiteral("ieri");
  if (giorni < 7) return QString::number(giorni) + QStringLiteral(" giorni fa");
  // Months count from 1 and the table from 0, so March is entry 2.
  QString r = QString::number(giorno.day()) + QLatin1Char(' ') + MESI[giorno.month() - 1];
  // The year appears only when it differs: in early January an article from mid December carries
  // it.
  if (giorno.year() != oggi.year()) r += QLatin1Char(' ') + QString::number(giorno.year());
  return r;
}

namespace {

// The kickers' red, which a dark page needs lighter to read.
QString rosso(const theme::Theme& t) {
  return t.colore_fisso(QStringLiteral("#DC2626"), QStringLiteral("down")).name();
}

QString testo_credito(const theme::Theme& t) {
  // The three values go in with a single arg() call, so a percent sequence inside the address is
  // not mistaken for a placeholder. Address and name are escaped because the label reads this as
  // HTML.
  return QStringLiteral(
             "Notizie a cura di <a href=\"%1\" style=\"color: %3; text-decoration: none;\"><b>%2</b></a>. "
             "Il clic apre l'articolo completo sul loro sito.")
      .arg(news::FONTE_URL.toHtmlEscaped(), news::fonte_nome().toHtmlEscaped(), rosso(t));
}

}  // namespace

// ---- the card ----------------------------------------------------------------------------------

SchedaNotizia::SchedaNotizia(AppContext& ctx, const Articolo& a, bool grande, QWidget* parent)
    : QFrame(parent), articolo_(a) {
  setObjectName(QStringLiteral("Card"));
  setCursor(Qt::PointingHandCursor);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(14, 14, 18, 14);
  h->setSpacing(18);

  art = new ui::CardArt({.width = grande ? 300 : 210,
                         .radius = 10,
                         .ratio = 0.5625,
                         .logo = true,
                         .placeholder_text = QStringLiteral("GCC")});
  // Sets the picture only if the cache has it to give now. Otherwise art keeps a null pixmap,
  // which is what ridisegna_() looks for when it decides to wait for one.
  if (!a.immagine.isEmpty() && ui::ImageCache::indirizzo_web(a.immagine) && ctx.immagini())
    if (const auto p = ctx.immagini()->get(a.immagine)) art->set_pixmap(*p);
  // The picture reports clicks through its own signal, so it is tied to the same action as a press
  // on the rest of the card.
  connect(art, &ui::CardArt::clicked, this, [this] { apri(); });
  h->addWidget(art, 0, Qt::AlignTop);

  auto* colonna = new QVBoxLayout;
  colonna->setSpacing(6);
  // Source and date may each be missing; joining a list puts the separator only between parts that
  // exist.
  QStringList parti;
  if (!a.fonte.isEmpty()) parti << a.fonte;
  if (const QString q = quando(a.data); !q.isEmpty()) parti << q;
  meta = ui::label(parti.join(QStringLiteral("  ·  ")).toUpper(), QStringLiteral("MutedSmall"));
  meta->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; letter-spacing: 0.5px;").arg(rosso(ctx.theme())));
  colonna->addWidget(meta);
  titolo = ui::label(a.titolo, QStringLiteral("Subtitle"), {.wrap = true});
  if (grande) titolo->setStyleSheet(QStringLiteral("font-size: 20px;"));
  colonna->addWidget(titolo);
  if (!a.riassunto.isEmpty()) {
    riassunto = ui::label(a.riassunto, QStringLiteral("Muted"), {.wrap = true});
    colonna->addWidget(riassunto);
  }
  colonna->addStretch(1);
  colonna->addWidget(ui::label(QStringLiteral("Leggi l'articolo  →"), QStringLiteral("Soft")));
  h->addLayout(colonna, 1);
}

void SchedaNotizia::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    apri();
    // Accepting the event stops it from travelling on to the parent widgets.
    e->accept();
    return;
  }
  QFrame::mousePressEvent(e);
}

void SchedaNotizia::apri() const { ui::apri_url(articolo_.link); }

}  // namespace desktop::news

namespace desktop::screens {

using news::SchedaNotizia;

static const Registra<NewsScreen> registrato{25};

NewsScreen::NewsScreen(AppContext& c, QWidget* parent) : Screen(c, parent) {}

void NewsScreen::build() {
  auto* fuori = new QVBoxLayout(this);
  fuori->setContentsMargins(0, 0, 0, 0);
  auto* scorri = new QScrollArea;
  scorri->setFrameShape(QFrame::NoFrame);
  scorri->setWidgetResizable(true);
  fuori->addWidget(scorri);

  auto* contenuto = new QWidget;
  contenuto->setObjectName(QStringLiteral("Root"));
  auto* v = new QVBoxLayout(contenuto);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(14);

  auto* testa = new QHBoxLayout;
  testa->addWidget(ui::label(QStringLiteral("News"), QStringLiteral("Title")));
  testa->addStretch(1);
  auto* aggiorna = ui::button(QStringLiteral("Aggiorna"), {},
                              {.icon = QStringLiteral("refresh"), .icon_color = ctx.theme().color("text")});
  // The icon follows the theme's text colour, or it would vanish on the dark one.
  connect(&ctx, &AppContext::tema_cambiato, aggiorna, [aggiorna](const theme::Theme& t) {
    aggiorna->setIcon(ui::icone::icon(QStringLiteral("refresh"), t.color("text")));
  });
  connect(aggiorna, &QPushButton::clicked, this, [this] {
    // The service is looked up at each click, and without one the button does nothing.
    if (ServizioNotizie* n = checker_()) n->controlla(true);
  });
  testa->addWidget(aggiorna);
  v->addLayout(testa);
  v->addWidget(ui::label(QStringLiteral("Novità, espansioni e curiosità dal mondo del Gioco di Carte Collezionabili "
                                        "Pokémon, in italiano."),
                         QStringLiteral("Muted"), {.wrap = true}));

  // The cards have a layout of their own, so ridisegna_() can empty it without touching the
  // heading or the credit line. It stays empty until the first redraw.
  lista_ = new QVBoxLayout;
  lista_->setSpacing(12);
  v->addLayout(lista_);

  credito_ = new QLabel(news::testo_credito(ctx.theme()));
  // The link colour is written into the HTML itself, so a new theme needs the whole text built
  // again.
  connect(&ctx, &AppContext::tema_cambiato, credito_,
          [this](const theme::Theme& t) { credito_->setText(news::testo_credito(t)); });
  credito_->setObjectName(QStringLiteral("MutedSmall"));
  credito_->setTextFormat(Qt::RichText);
  credito_->setWordWrap(true);
  // A QLabel does not open links by itself by default; it only signals the click.
  connect(credito_, &QLabel::linkActivated, this, [](const QString& u) { ui::apri_url(u); });
  v->addWidget(credito_);
  v->addStretch(1);
  scorri->setWidget(contenuto);

  // One connection serves the whole page, since the cards come and go with each redraw.
  if (ctx.immagini())
    connect(ctx.immagini(), &ui::ImageCache::ready, this,
            [this](const QString& k, const QPixmap& p) { attese_.consegna(k, p); });
}

ServizioNotizie* NewsScreen::checker_() const { return ctx.servizio<ServizioNotizie>(); }

void NewsScreen::refresh() {
  ServizioNotizie* n = checker_();
  if (!n) return;
  // Connects once per service. Without this test each refresh would add a connection, and a single
  // change would redraw the page several times.
  if (collegato_ != n) {
    collegato_ = n;
    connect(
        n, &ServizioNotizie::cambiato, this,
        [this] { ui::guardia(this, QStringLiteral("News"), [this] { ridisegna_(); }); }, Qt::QueuedConnection);
  }
  // Comes after the connection, so a change signalled by this request is not missed. The redraw
  // below meanwhile shows the waiting text.
  if (n->articoli().isEmpty()) n->controlla();
  ridisegna_();
}

void NewsScreen::on_show() {
  Screen::on_show();
  if (ServizioNotizie* n = checker_()) n->segna_viste();
}

// Reads the cards back from the layout; the cast skips the message label that stands there when
// there are no articles.
QList<SchedaNotizia*> NewsScreen::schede() const {
  QList<SchedaNotizia*> r;
  if (!lista_) return r;
  for (int i = 0; i < lista_->count(); ++i)
    if (auto* s = qobject_cast<SchedaNotizia*>(lista_->itemAt(i)->widget())) r << s;
  return r;
}

void NewsScreen::ridisegna_() {
  if (!lista_) return;
  ++ridisegni_;
  // Drops the waits of the previous round before the cards whose art they refer to are deleted.
  attese_.svuota();
  while (QLayoutItem* it = lista_->takeAt(0)) {
    // takeAt() hands over the layout item but not its widget, so both are deleted.
    delete it->widget();
    delete it;
  }
  // The label it may have pointed to went with the loop above.
  vuoto_ = nullptr;
  ServizioNotizie* n = checker_();
  if (!n || n->articoli().isEmpty()) {
    // An error is shown only when there are no articles; otherwise the cards stay on show.
    const bool fallito = n && n->ultimo_errore() && !n->ultimo_errore()->isEmpty();
    vuoto_ = ui::label(fallito ? news::MSG_FALLITO_PAGINA : news::MSG_CARICO_PAGINA, QStringLiteral("Muted"),
                       {.wrap = true});
    lista_->addWidget(vuoto_);
    return;
  }
  for (int i = 0; i < n->articoli().size(); ++i) {
    const news::Articolo& a = n->articoli()[i];
    auto* s = new SchedaNotizia(ctx, a, i == 0);
    lista_->addWidget(s);
    if (!a.immagine.isEmpty() && s->art->pixmap().isNull() && ui::ImageCache::indirizzo_web(a.immagine))
      attese_.attendi(ui::ImageCache::key_of(a.immagine), s->art);
  }
  // Articles that arrive while the page is open count as seen at once; for a hidden page on_show()
  // does it later.
  if (isVisible()) n->segna_viste();
}

}  // namespace desktop::screens
