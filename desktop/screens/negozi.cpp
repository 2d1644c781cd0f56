/*
 * Turns the shops file into a scrolling page of shop cards, grouped under headings, and paints the
 * picture each card shows. NegoziScreen::build() calls carica() once, then builds one
 * SchedaNegozio for each shop whose group id matches a listed group; a shop with an unknown group
 * id does not appear. The parsed data lives only as long as build(), so a card takes what it needs
 * in its constructor. The cards are also kept in schede, through which a theme change recolours
 * their points.
 */
#include "desktop/screens/negozi.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "core/catalogo.h"
#include "core/storico.h"
#include "desktop/app_context.h"
#include "desktop/ui/apri_url.h"

namespace desktop::screens {

static const Registra<NegoziScreen> registrato{55};

namespace {

QString testo(const QJsonObject& o, const char* chiave) { return o.value(QLatin1String(chiave)).toString(); }

// Works on whole code points, not on QChars, so a letter stored as a surrogate pair is not cut in
// half. A name of one letter gives one letter.
QString sigla_di(const Negozio& n) {
  if (!n.sigla.isEmpty()) return n.sigla;
  const QList<uint> lettere = n.nome.toUcs4();
  // The list has no terminating zero, so the length is passed along; uint and char32_t are both 32
  // bits wide here.
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(lettere.constData()),
                           std::min<qsizetype>(2, lettere.size()))
      .toUpper();
}

}  // namespace

DatiNegozi carica() { return carica(QString::fromStdString((core::catalogo::DATA_DIR() / "negozi.json").string())); }

// Entries are checked one at a time, so a bad one is dropped without losing the rest. A missing
// key reads as an empty array or an empty string.
DatiNegozi carica(const QString& percorso) {
  DatiNegozi d;
  QFile f(percorso);
  if (!f.open(QIODevice::ReadOnly)) return d;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (!doc.isObject()) return d;
  const QJsonObject o = doc.object();
  for (const QJsonValue& g : o.value(QLatin1String("gruppi")).toArray()) {
    const QJsonArray a = g.toArray();
    if (a.isEmpty() || a.at(0).toString().isEmpty()) continue;
    // A group is an array of id, title and subtitle. Only the id is required: reading past the end
    // of a QJsonArray gives an undefined value, hence an empty string.
    d.gruppi.push_back({a.at(0).toString(), a.at(1).toString(), a.at(2).toString()});
  }
  for (const QJsonValue& v : o.value(QLatin1String("negozi")).toArray()) {
    const QJsonObject s = v.toObject();
    // The values follow the order in which Negozio declares its fields; the closing {} is punti,
    // filled below.
    Negozio n{testo(s, "id"),     testo(s, "nome"),  testo(s, "url"),         testo(s, "gruppo"),
              testo(s, "colore"), testo(s, "sigla"), testo(s, "descrizione"), {}};
    if (n.id.isEmpty() || n.nome.isEmpty() || n.url.isEmpty()) continue;
    for (const QJsonValue& p : s.value(QLatin1String("punti")).toArray())
      if (p.isString() && !p.toString().isEmpty()) n.punti << p.toString();
    d.negozi.push_back(std::move(n));
  }
  d.avviso = testo(o, "avviso");
  return d;
}

QString host_di(const QString& url) {
  const qsizetype barre = url.indexOf(QStringLiteral("//"));
  // In an https address "//" sits at index 6, so the host starts at 8. Without "//" the text is
  // taken to begin with the host.
  QString h = barre < 0 ? url : url.mid(barre + 2);
  h = h.section(QLatin1Char('/'), 0, 0);
  if (h.startsWith(QStringLiteral("www."))) h = h.mid(4);
  return h;
}

// Everything is painted in real pixels, twice lato: a lato of 52 gives a 104 pixel square with
// corners of radius 22.88.
QPixmap logo(const Negozio& n, int lato) {
  const int lato2 = 2 * lato;
  QPixmap pm(lato2, lato2);
  pm.fill(Qt::transparent);
  QPixmap file;
  const std::string id = n.id.toStdString();
  // The id becomes part of a file name, so it is checked before the path is built. An id that is
  // refused, or has no file, leaves the pixmap null and leads to the initials tile.
  if (core::storico::nome_sicuro(id))
    if (const auto p = core::catalogo::asset_locale("negozi/" + id + ".png")) file.load(QString::fromStdString(*p));
  {
    // The painter lives in its own block so that it has finished with pm before the pixmap is
    // changed and returned.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(0, 0, lato2, lato2), lato * 0.44, lato * 0.44);
    p.setClipPath(forma);
    if (!file.isNull()) {
      p.fillRect(pm.rect(), Qt::white);
      // The logo keeps its proportions and is centred: with lato 52, a 200 x 100 file becomes 104
      // x 52 and is drawn 26 pixels down.
      const QPixmap s = file.scaled(lato2, lato2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.drawPixmap((lato2 - s.width()) / 2, (lato2 - s.height()) / 2, s);
    } else {
      const QColor colore(n.colore.isEmpty() ? QString::fromLatin1(COLORE_SIGLA) : n.colore);
      // A colour that QColor cannot parse falls back to the default, as an empty one does.
      p.fillRect(pm.rect(), colore.isValid() ? colore : QColor(QString::fromLatin1(COLORE_SIGLA)));
      const QString sigla = sigla_di(n);
      QFont font = p.font();
      font.setBold(true);
      // Longer initials get a smaller font to fit the tile: at lato 52, up to two characters are
      // 40 pixels high and three or more are 31.
      font.setPixelSize(static_cast<int>(lato * (sigla.toUcs4().size() <= 2 ? 0.78 : 0.6)));
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRect(0, 0, lato2, lato2), Qt::AlignCenter, sigla);
    }
  }
  // Set only after painting. Set earlier, it would make the painter work in logical units and
  // double every size above.
  pm.setDevicePixelRatio(2);
  return pm;
}

SchedaNegozio::SchedaNegozio(const Negozio& n, const QString& colore_punti, QWidget* parent)
    : Card({.padding = 18, .spacing = 10}, parent) {
  setMinimumWidth(300);
  auto* testa = new QHBoxLayout;
  testa->setSpacing(14);
  auto* immagine = new QLabel;
  immagine->setFixedSize(52, 52);
  immagine->setPixmap(logo(n, 52));
  testa->addWidget(immagine, 0, Qt::AlignTop);
  auto* nomi = new QVBoxLayout;
  nomi->setSpacing(2);
  nomi->addWidget(ui::label(n.nome, QStringLiteral("Subtitle")));
  nomi->addWidget(ui::label(host_di(n.url), QStringLiteral("MutedSmall")));
  testa->addLayout(nomi, 1);
  body->addLayout(testa);

  body->addWidget(ui::label(n.descrizione, QStringLiteral("Muted"), {.wrap = true}));
  if (!n.punti.isEmpty()) {
    punti = ui::label(n.punti.join(QStringLiteral("  ·  ")), QStringLiteral("Soft"), {.wrap = true});
    colora_punti(colore_punti);
    body->addWidget(punti);
  }
  body->addStretch();
  if (ui::url_apribile(QUrl(n.url.trimmed(), QUrl::StrictMode))) {
    vai = ui::button(QStringLiteral("Vai al sito"), QStringLiteral("Primary"),
                     {.icon = QStringLiteral("external"), .icon_color = QStringLiteral("#FFFFFF")});
    // The click comes long after build() has released the shop data, so the lambda holds its own
    // copy of the address.
    const QString url = n.url;
    connect(vai, &QPushButton::clicked, this, [url] { ui::apri_url(url); });
    body->addWidget(vai, 0, Qt::AlignLeft);
  }
}

void SchedaNegozio::colora_punti(const QString& colore) {
  if (punti) punti->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colore));
}

namespace {
QString colore_punti(const theme::Theme& t) {
  return t.colore_fisso(QStringLiteral("#B91C1C"), QStringLiteral("down")).name();
}
}  // namespace

void NegoziScreen::build() {
  auto* fuori = new QVBoxLayout(this);
  fuori->setContentsMargins(0, 0, 0, 0);
  auto* scorre = new QScrollArea;
  scorre->setFrameShape(QFrame::NoFrame);
  scorre->setWidgetResizable(true);
  fuori->addWidget(scorre);

  auto* contenuto = new QWidget;
  contenuto->setObjectName(QStringLiteral("Root"));
  auto* v = new QVBoxLayout(contenuto);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(14);
  v->addWidget(ui::label(QStringLiteral("Dove comprare"), QStringLiteral("Title")));
  v->addWidget(ui::label(QStringLiteral("I siti più conosciuti dai collezionisti per comprare carte singole, gradate e "
                                        "prodotti sigillati, con spedizione in Italia."),
                         QStringLiteral("Muted"), {.wrap = true}));

  // del_gruppo points into this object, so it must stay unchanged until the loop ends.
  const DatiNegozi dati = carica();
  for (const auto& g : dati.gruppi) {
    std::vector<const Negozio*> del_gruppo;
    for (const auto& n : dati.negozi)
      if (n.gruppo == g.id) del_gruppo.push_back(&n);
    if (del_gruppo.empty()) continue;
    v->addSpacing(8);
    v->addWidget(ui::label(g.titolo, QStringLiteral("Subtitle")));
    v->addWidget(ui::label(g.sottotitolo, QStringLiteral("MutedSmall"), {.wrap = true}));
    auto* griglia = new QGridLayout;
    griglia->setSpacing(14);
    // All three columns get an equal share even when some stay empty, so a lone card does not
    // stretch across the page.
    for (int c = 0; c < 3; ++c) griglia->setColumnStretch(c, 1);
    for (std::size_t i = 0; i < del_gruppo.size(); ++i) {
      auto* s = new SchedaNegozio(*del_gruppo[i], colore_punti(ctx.theme()));
      schede.push_back(s);
      // Fills row by row: the fifth card, i = 4, goes to row 1, column 1.
      griglia->addWidget(s, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    v->addLayout(griglia);
  }
  if (!dati.avviso.isEmpty()) {
    v->addSpacing(10);
    v->addWidget(ui::label(dati.avviso, QStringLiteral("MutedSmall"), {.wrap = true}));
  }
  // The cards hold a stretch of their own: the page's takes all the spare height.
  v->addStretch(1);
  // The points' red is the theme's: a dark page takes its own lighter one.
  connect(&ctx, &AppContext::tema_cambiato, this, [this](const theme::Theme& t) {
    for (auto* s : schede) s->colora_punti(colore_punti(t));
  });
  // QScrollArea wants the widget's layout in place before this call, and owns the widget
  // afterwards.
  scorre->setWidget(contenuto);
}

}  // namespace desktop::screens
