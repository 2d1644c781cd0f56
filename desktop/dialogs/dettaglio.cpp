/*
 * Shows one catalogue object, a card or a product, with its picture, prices, price history and the
 * actions on it. `build_` reads the database, creates the widgets and finally starts a job that
 * fetches the remote history; the picture and that history may arrive later and update widgets
 * already in place. The buttons open further dialogs through `esegui_`, and a changed match tears
 * the content down and runs `build_` again. The second dialog collects language, condition and
 * grading and leaves an eBay address in `url`, which the first one opens after acceptance.
 */
#include "desktop/dialogs/dettaglio.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/prezzi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/dialogs/compra.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/screens/wishlist.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/grafico_prezzi.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/schermo.h"

// Lets a series travel inside the QVariant that takes the history job's result back to the dialog.
Q_DECLARE_METATYPE(core::storico::Serie)

namespace desktop::dialogs {

namespace cat = core::catalogo;

namespace {

using desktop::ui::da_std;
const QString AZIONE = QStringLiteral("Dettaglio");
// The picture's width where the screen is too narrow for its 300 pixels.
constexpr int IMMAGINE_MINIMA = 200;

ui::PriceChart::Serie per_grafico(const core::storico::Serie& s) {
  ui::PriceChart::Serie out;
  for (const auto& [d, v] : s) out.emplace_back(da_std(d), v);
  return out;
}

// Only the two known sources have a display name; any other code is shown as it is.
QString nome_fonte(const QString& f) {
  if (f == "cardmarket") return QStringLiteral("Cardmarket");
  if (f == "cardtrader") return QStringLiteral("CardTrader");
  return f;
}

}  // namespace

// Needs at least one point, since it reads both ends of the series. From 10 to 12.50 the change is
// 2.50 and +25 %; a first value of 0 gives 0 % instead of a division by zero. The second member is
// true for a rise or no change and selects the label's style.
std::pair<QString, bool> testo_variazione(const core::storico::Serie& s) {
  const double primo = s.front().second, d = s.back().second - primo;
  const double pct = primo == 0 ? 0 : d / primo * 100;
  // nearbyint rounds halves to the even number in the default rounding mode, so 2.5 becomes 2 and
  // 3.5 becomes 4; llround then only converts the type.
  const long long p = std::llround(std::nearbyint(pct));
  const QString data = QDate::fromString(da_std(s.front().first), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
  // The sign is written apart from the absolute amount. `carica_storico_` finds this label again
  // by its first character, "+" or this long minus, so a change here must be made there too.
  QString t = (d >= 0 ? QStringLiteral("+") : QStringLiteral("−")) + ui::fmt_eur(std::abs(d));
  t += QStringLiteral(" (%1%2 %) dal %3, %4 rilevazioni")
           .arg(p >= 0 && !(pct < 0 && p == 0) ? "+" : (p == 0 ? "-" : ""))
           .arg(p)
           .arg(data)
           .arg(s.size());
  return {t, d >= 0};
}

DettaglioDialog::DettaglioDialog(AppContext& ctx, const QString& oggetto_tipo, const QString& oggetto_id,
                                 QWidget* parent)
    : QDialog(parent), ctx_(ctx), tipo_(oggetto_tipo), id_(oggetto_id) {
  setObjectName(QStringLiteral("Root"));
  setMinimumSize(980, 640);
  setWindowTitle(QStringLiteral("Dettaglio"));
  build_();
}

DettaglioDialog::~DettaglioDialog() { disconnect_(); }

// Every dialog opened from here passes through this one place: when the `esegui` function is set
// it replaces the modal exec and its answer counts as the acceptance.
bool DettaglioDialog::esegui_(QDialog& d) { return esegui ? esegui(d) : d.exec() == QDialog::Accepted; }

// Runs at construction and again from `abbina_` after a changed match, so it must find no layout
// on the dialog and an empty `prezzi`. An object absent from the catalogue still gets a full
// window, titled "?".
void DettaglioDialog::build_() {
  auto& db = ctx_.db();
  const std::string tipo = tipo_.toStdString(), id = id_.toStdString();
  QString nome_t = QStringLiteral("?"), riga_t;
  if (tipo == "carta") {
    if (const auto c = cat::carta(db, id)) {
      nome_t = da_std(c->nome);
      if (const auto e = cat::espansione(db, c->espansione_id)) {
        // Gives number and set size, such as "25/102"; the size is "?" when the catalogue doesn't
        // hold it.
        riga_t = da_std(e->nome) + QStringLiteral(" · ") + da_std(c->numero) + "/" +
                 (e->tot_carte ? QString::number(*e->tot_carte) : QStringLiteral("?"));
        if (c->rarita) riga_t += QStringLiteral(" · ") + da_std(*c->rarita);
      }
    }
  } else if (const auto p = cat::prodotto(db, id)) {
    nome_t = da_std(p->nome);
    QStringList parti;
    if (p->espansione_id)
      if (const auto e = cat::espansione(db, *p->espansione_id)) parti << da_std(e->nome);
    parti << da_std(p->tipo).toUpper() << (p->lingua ? da_std(*p->lingua).toUpper() : QString());
    // A missing language was added as an empty string; dropping it here avoids a dangling
    // separator at the end.
    parti.removeAll(QString());
    riga_t = parti.join(QStringLiteral(" · "));
  }
  setWindowTitle(nome_t);

  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(28, 28, 28, 28);
  h->setSpacing(28);
  // Cards have their own proportions; for every other type the frame is square.
  immagine = new ui::CardArt({.width = 300, .radius = 14, .ratio = tipo == "carta" ? ui::RAPPORTO_CARTA : 1.0});
  h->addWidget(immagine, 0, Qt::AlignTop | Qt::AlignLeft);
  QStringList candidati;
  for (const auto& u : cat::immagini(db, tipo, id)) candidati << da_std(u);
  // Without candidates no key is set and nothing is connected, so the frame stays as created. With
  // them, a picture already in the cache is set at once, and otherwise `on_img_` waits for it.
  if (!candidati.isEmpty()) {
    chiave_ = ui::ImageCache::key_of(candidati);
    if (auto px = ctx_.immagini()->get(candidati))
      immagine->set_pixmap(*px);
    else
      conn_img_ = connect(ctx_.immagini(), &ui::ImageCache::ready, this,
                          [this](const QString& k, const QPixmap& p) { on_img_(k, p); });
  }
  auto* col = new QVBoxLayout;
  col->setSpacing(14);
  h->addLayout(col, 1);
  // Long names are cut: the window stays as wide as the screen lets it be.
  riga_espansione = new ui::ElidedLabel(riga_t, QStringLiteral("Muted"));
  nome = new ui::ElidedLabel(nome_t, QStringLiteral("Title"));
  col->addWidget(riga_espansione);
  col->addWidget(nome);

  const auto att = core::prezzi::attuale(db, tipo, id);
  auto* riga_prezzi = new QHBoxLayout;
  riga_prezzi->setSpacing(12);
  struct Box {
    const char* titolo;
    const char* fonte;
    bool trend;
  };
  // The order of the boxes is also the order of the labels in `prezzi`: trend, Cardmarket minimum,
  // CardTrader minimum. The first two read the same price entry and differ only in the field
  // taken.
  for (const Box& b : {Box{"Cardmarket · trend", "cardmarket", true}, Box{"Cardmarket · minimo", "cardmarket", false},
                       Box{"CardTrader · minimo", "cardtrader", false}}) {
    auto* card = new ui::Card({.padding = 14, .spacing = 4});
    card->body->addWidget(ui::label(QString::fromUtf8(b.titolo), QStringLiteral("StatLabel")));
    std::optional<double> v;
    // Stays empty when the source has no entry for this object, and the box is shown all the same.
    if (const auto it = att.find(b.fonte); it != att.end()) v = b.trend ? it->second.trend : it->second.low;
    auto* l = ui::label(ui::fmt_eur(v), QStringLiteral("Subtitle"));
    prezzi.push_back(l);
    card->body->addWidget(l);
    riga_prezzi->addWidget(card);
  }
  col->addLayout(riga_prezzi);

  if (tipo == "carta") {
    const auto gradi = core::prezzi::gradi_disponibili(db, tipo, id);
    if (!gradi.empty()) {
      QStringList voci;
      // At most eight grades are listed, in the order received, to keep the line short; the number
      // of offers is added only when the average rests on more than one.
      for (std::size_t i = 0; i < gradi.size() && i < 8; ++i) {
        const auto& g = gradi[i];
        QString v = da_std(g.ente) + " " + da_std(g.voto) + ": " + ui::fmt_eur(g.media);
        if (g.n > 1) v += QStringLiteral(" (%1 offerte)").arg(g.n);
        voci << v;
      }
      gradate = ui::label(
          QStringLiteral("Gradate su CardTrader (media delle offerte)  —  ") + voci.join(QStringLiteral("  ·  ")),
          QStringLiteral("MutedSmall"), {.wrap = true});
      col->addWidget(gradate);
    }
  }
  const auto q = core::collezione::quantita_posseduta(db, tipo, id);
  possesso = ui::label(q ? QStringLiteral("Ne possiedi %1").arg(q) : QStringLiteral("Non ancora in collezione"),
                       QStringLiteral("Soft"));
  col->addWidget(possesso);

  auto* card = new ui::Card({.padding = 16, .spacing = 8});
  testa_grafico = new QHBoxLayout;
  const QString fonte = ctx_.fonte_prezzi();
  testa_grafico->addWidget(ui::label(QStringLiteral("Andamento · ") + nome_fonte(fonte), QStringLiteral("Subtitle")));
  testa_grafico->addStretch();
  // These local points are drawn at once, so the chart doesn't wait for the remote history, which
  // is merged with them later.
  core::storico::Serie locali;
  for (const auto& p : core::prezzi::storico(db, tipo, id, fonte.toStdString())) locali.emplace_back(p.data, p.valore);
  card->body->addLayout(testa_grafico);
  const auto& th = ctx_.theme();
  // Fewer than two points, or equal ends, give the "up" colour; only a real fall gives "down".
  const bool giu = locali.size() >= 2 && locali.back().second < locali.front().second;
  grafico = new ui::PriceChart(per_grafico(locali), QColor(th.color(giu ? "down" : "up")), 170);
  card->body->addWidget(grafico);
  col->addWidget(card);
  // A single local point has no change to report, so the heading stays without a percentage.
  if (locali.size() >= 2) metti_variazione_(locali);

  auto* link = new QHBoxLayout;
  link->setSpacing(8);
  link->addWidget(ui::label(QStringLiteral("Vedi su"), QStringLiteral("Muted")));
  const auto cm = cat::url_cardmarket(db, tipo, id);
  const auto ct = cat::url_cardtrader(db, tipo, id);
  if (cm) {
    auto* b = ui::button(QStringLiteral("Cardmarket"), QStringLiteral("Ghost"), {.icon = "external"});
    // The address is copied into the lambda because `cm` is gone by the time the button is
    // clicked.
    connect(b, &QPushButton::clicked, this, [u = da_std(*cm)] { ui::apri_url(u); });
    link->addWidget(b);
  }
  if (ct) {
    auto* b = ui::button(QStringLiteral("CardTrader"), QStringLiteral("Ghost"), {.icon = "external"});
    connect(b, &QPushButton::clicked, this, [u = da_std(*ct)] { ui::apri_url(u); });
    link->addWidget(b);
  }
  auto* ebay = ui::button(QStringLiteral("eBay (venduti)"), QStringLiteral("Ghost"));
  ebay->setToolTip(QStringLiteral("Quanto è stata venduta davvero su eBay di recente"));
  connect(ebay, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { ebay_(); }));
  link->addWidget(ebay);
  auto* abbina = ui::button(QStringLiteral("Abbina…"), QStringLiteral("Ghost"), {.icon = "edit"});
  abbina->setToolTip(QStringLiteral("Collega a mano a Cardmarket o CardTrader"));
  connect(abbina, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { abbina_(); }));
  link->addWidget(abbina);
  link->addStretch();
  col->addLayout(link);
  col->addStretch();

  auto* azioni = new QHBoxLayout;
  azioni->setSpacing(10);
  auto* agg = ui::button(QStringLiteral("Aggiungi alla collezione"), QStringLiteral("Accent"));
  connect(agg, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { aggiungi_(); }));
  azioni->addWidget(agg);
  // Buying is offered under the same condition as the CardTrader link, so a new match can make
  // both appear or vanish.
  if (ct) {
    auto* compra = ui::button(QStringLiteral("Compra su CardTrader"), QStringLiteral("Primary"),
                              {.icon = "sealed", .icon_color = "#FFFFFF"});
    connect(compra, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { compra_(); }));
    azioni->addWidget(compra);
  }
  auto* wish = ui::button(QStringLiteral("Wishlist"), {}, {.icon = "wishlist"});
  connect(wish, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { wishlist_(); }));
  azioni->addWidget(wish);
  azioni->addStretch();
  auto* chiudi = ui::button(QStringLiteral("Chiudi"), QStringLiteral("Ghost"));
  connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
  azioni->addWidget(chiudi);
  col->addLayout(azioni);
  // On a narrow screen the picture gives up its width before the buttons are squeezed.
  const int manca = layout()->totalMinimumSize().width() - ui::spazio_libero(this).width();
  if (manca > 0) immagine->set_width(std::max(IMMAGINE_MINIMA, immagine->width() - manca));
  ui::adatta_allo_schermo(this);

  // Comes last because the job's handlers write to the chart and its heading, which must exist by
  // then.
  carica_storico_(locali);
}

void DettaglioDialog::metti_variazione_(const core::storico::Serie& s) {
  const auto [testo, su] = testo_variazione(s);
  variazione = ui::label(testo, su ? QStringLiteral("Up") : QStringLiteral("Down"));
  testa_grafico->addWidget(variazione);
}

// The cache's signal carries the key of whichever picture is ready, so other keys are ignored.
// After the right one the connection has done its work and is dropped.
void DettaglioDialog::on_img_(const QString& key, const QPixmap& p) {
  if (key != chiave_) return;
  immagine->set_pixmap(p);
  disconnect_();
}

// Can be called repeatedly: the handle is cleared, so a second call does nothing. The destructor,
// `on_img_` and `abbina_` all rely on that.
void DettaglioDialog::disconnect_() {
  if (conn_img_) disconnect(conn_img_);
  conn_img_ = {};
}

// The file name is looked up here, before the job starts, so that the job works on copies of plain
// values and never touches the database or the dialog.
void DettaglioDialog::carica_storico_(const core::storico::Serie& locali) {
  const std::string file = core::storico::file_di(ctx_.db(), tipo_.toStdString(), id_.toStdString());
  auto opz = opzioni_storico.value_or(core::storico::OpzioniLettura{});
  // The source always follows the user's setting, even when `opzioni_storico` is given; the cache
  // folder is filled in only when it isn't.
  opz.fonte = ctx_.fonte_prezzi().toStdString();
  if (!opzioni_storico) opz.cache = std::filesystem::path(QDir(ctx_.data_dir()).filePath("storico").toStdString());
  auto* job = new ui::Lavoro([file, tipo = tipo_.toStdString(), id = id_.toStdString(), opz](ui::Lavoro&) {
    return QVariant::fromValue(core::storico::remoto_da_file(file, tipo, id, opz));
  });
  QPointer<DettaglioDialog> io(this);
  // `locali` is captured by value because the reference points to a local variable of `build_`,
  // which has ended when the answer comes. With the dialog as context, Qt drops the connection if
  // the dialog is destroyed first.
  connect(job, &ui::Lavoro::riuscito, this, [this, locali](const QVariant& r) {
    ui::guardia(this, AZIONE, [&] {
      const auto unite = core::storico::unisci(locali, r.value<core::storico::Serie>());
      // The chart is redrawn only when the merge adds points: 5 local points merged into 40
      // replace the drawing, while a merge that still has 5 leaves it alone. This also guarantees
      // that the merged series isn't empty when its ends are read.
      if (unite.size() > locali.size()) {
        grafico->series = per_grafico(unite);
        grafico->color = QColor(ctx_.theme().color(unite.back().second >= unite.front().second ? "up" : "down"));
        grafico->update();
        // Removes the old change label before the new one is added, or both would be shown. Going
        // backwards keeps the remaining indexes valid after a removal; the stretch has no widget
        // and is passed over.
        for (int i = testa_grafico->count() - 1; i >= 0; --i) {
          auto* l = qobject_cast<QLabel*>(testa_grafico->itemAt(i)->widget());
          if (l && (l->text().startsWith("+") || l->text().startsWith(QStringLiteral("−")))) {
            testa_grafico->removeWidget(l);
            delete l;
          }
        }
        metti_variazione_(unite);
      }
    });
    // Emitted whether or not anything was redrawn, and on failure too, so a listener learns that
    // the attempt is over. A failed download leaves the local chart as it is, without a message.
    emit storico_arrivato();
  });
  connect(job, &ui::Lavoro::fallito, this, [this] { emit storico_arrivato(); });
  job->lancia();
}

void DettaglioDialog::aggiungi_() {
  InserisciDialog d(ctx_, {.modalita = "singolo", .oggetto_tipo = tipo_, .oggetto_id = id_}, this);
  // A completed insertion closes this window as well; a cancelled one leaves it open.
  if (esegui_(d)) accept();
}

void DettaglioDialog::compra_() {
  OfferteDialog d(ctx_, tipo_, id_, this);
  esegui_(d);
}

// What decides is whether the external ids differ before and after, not how the dialog was closed.
// Unchanged ids skip the rebuild and leave the window untouched.
void DettaglioDialog::abbina_() {
  const auto prima = cat::id_esterni(ctx_.db(), tipo_.toStdString(), id_.toStdString());
  AbbinaDialog d(ctx_, tipo_, id_, this);
  esegui_(d);
  if (cat::id_esterni(ctx_.db(), tipo_.toStdString(), id_.toStdString()) == prima) return;
  // The links and the buy button follow the new match.
  disconnect_();
  // The old layout must go first, since Qt doesn't install a second one on the same widget.
  // Deleting it leaves the widgets alive, and they are released with deleteLater because this code
  // runs inside the click handler of one of them.
  delete layout();
  for (auto* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->deleteLater();
  // `build_` appends to `prezzi` and sets the two labels only when there is something to show, so
  // without this reset they would keep pointing at widgets about to be deleted.
  prezzi.clear();
  gradate = nullptr;
  variazione = nullptr;
  build_();
}

void DettaglioDialog::wishlist_() {
  screens::aggiungi_wishlist(ctx_.db(), tipo_.toStdString(), id_.toStdString());
  // Emitted after the write, so that a listener that reads the database finds the new entry.
  emit ctx_.collezione_cambiata();
  accept();
}

void DettaglioDialog::ebay_() {
  EbayDialog d(ctx_, tipo_, id_, this);
  // `url` is filled by `conferma` just before it accepts, so it is read only after acceptance.
  if (esegui_(d)) ui::apri_url(d.url);
}

EbayDialog::EbayDialog(AppContext& ctx, const QString& tipo, const QString& oid, QWidget* parent)
    : QDialog(parent), ctx_(ctx), tipo_(tipo), oid_(oid) {
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(QStringLiteral("Cerca su eBay"));
  setMinimumWidth(420);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
  v->addWidget(ui::label(QStringLiteral("Cerca tra i venduti su eBay"), QStringLiteral("Title")));
  v->addWidget(
      ui::label(QStringLiteral("Scegli come cercarla: i prezzi cambiano molto tra lingua, condizione e gradatura."),
                QStringLiteral("Muted"), {.wrap = true}));
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(14);
  g->setVerticalSpacing(10);
  // Shows the second string of each pair and keeps the first as the entry's data. The codes, not
  // the shown words, are what `conferma` passes on, and an empty code means no filter.
  auto combo = [](const std::vector<std::pair<QString, QString>>& voci) {
    auto* c = new QComboBox;
    for (const auto& [d, t] : voci) c->addItem(t, d);
    return c;
  };
  lingua = combo({{"IT", "Italiano"},
                  {"EN", "Inglese"},
                  {"JP", "Giapponese"},
                  {"FR", "Francese"},
                  {"DE", "Tedesco"},
                  {"ES", "Spagnolo"},
                  {"KO", "Coreano"},
                  {"ZH", "Cinese"}});
  condizione = combo({{"", "Qualsiasi"}, {"NM", "Near Mint"}, {"EX", "Excellent"}, {"GD", "Good"}, {"LP", "Played"}});
  gradata = combo({{"", "Non gradata"},
                   {"PSA 10", "PSA 10"},
                   {"PSA 9", "PSA 9"},
                   {"PSA", "PSA (qualsiasi voto)"},
                   {"BGS 10", "BGS 10"},
                   {"BGS 9.5", "BGS 9.5"},
                   {"BGS", "BGS (qualsiasi voto)"},
                   {"CGC 10", "CGC 10"},
                   {"CGC", "CGC (qualsiasi voto)"}});
  int r = 0;
  for (auto [t, c] : {std::pair{"Lingua", lingua}, {"Condizione", condizione}, {"Gradata", gradata}}) {
    g->addWidget(ui::label(QString::fromUtf8(t), QStringLiteral("Soft")), r, 0);
    g->addWidget(c, r++, 1);
  }
  g->setColumnStretch(1, 1);
  v->addLayout(g);
  // The language the search takes by itself is the one whose word closes its address.
  ui::guardia(this, QStringLiteral("eBay"), [&] {
    // Builds the address without choices and compares its end with "+", a language's word and the
    // fixed tail. The "+" makes the whole word match, not just the end of a longer one. The tail
    // must stay identical to the one the catalogue function writes; with no match the box keeps
    // its first entry, Italian.
    const std::string base = core::catalogo::url_ebay_venduti(ctx_.db(), tipo_.toStdString(), oid_.toStdString());
    const std::string coda = "&LH_Sold=1&LH_Complete=1&_sop=13";
    for (const auto& [codice, parola] : core::catalogo::EBAY_LINGUA) {
      if (!base.ends_with("+" + parola + coda)) continue;
      if (const int i = lingua->findData(QString::fromStdString(codice)); i >= 0) lingua->setCurrentIndex(i);
      break;
    }
  });
  // The condition can be chosen only for ungraded cards, whose entry holds the empty code; any
  // grade disables the box.
  connect(gradata, &QComboBox::currentIndexChanged, this,
          [this] { condizione->setEnabled(gradata->currentData().toString().isEmpty()); });
  auto* piede = new QHBoxLayout;
  piede->addStretch();
  auto* annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
  auto* ok =
      ui::button(QStringLiteral("Apri eBay"), QStringLiteral("Primary"), {.icon = "external", .icon_color = "#FFFFFF"});
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("eBay"), [this](auto&&...) { conferma(); }));
  piede->addWidget(annulla);
  piede->addWidget(ok);
  v->addLayout(piede);
  ui::adatta_allo_schermo(this);
}

// Empty codes become nullopt, so "Qualsiasi" and "Non gradata" are passed as no choice instead of
// as empty text. The address is stored before accept, because the caller reads it as soon as the
// dialog returns.
void EbayDialog::conferma() {
  const QString c = condizione->currentData().toString(), g = gradata->currentData().toString();
  url = QString::fromStdString(
      core::catalogo::url_ebay_venduti(ctx_.db(), tipo_.toStdString(), oid_.toStdString(),
                                       {.lingua = lingua->currentData().toString().toStdString(),
                                        .condizione = c.isEmpty() ? std::nullopt : std::optional(c.toStdString()),
                                        .gradata = g.isEmpty() ? std::nullopt : std::optional(g.toStdString())}));
  accept();
}

}  // namespace desktop::dialogs
