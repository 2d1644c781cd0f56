#include "desktop/screens/collezione.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "core/prezzi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/screens/masterset.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/testata.h"

namespace desktop::screens {

static const Registra<CollezioneScreen> registrato{10};

namespace col = core::collezione;

namespace {

const QString AZIONE = QStringLiteral("Collezione");

using desktop::ui::da_std;

// Tiles of a section: the column pitch of a tile and the spacing of the section's grid.
constexpr int PASSO_SEZIONE = 186;
constexpr int SPAZIO_SEZIONE = 14;
// The head of a section: the logo is 110 wide at ratio 0.5.
constexpr int TESTA_SEZIONE = 55;

const ui::ChipBar::Voci FILTRI = {{"tutte", "Tutte"},   {"carta", "Carte"},        {"prodotto", "Sigillati"},
                                  {"JP", "Giapponesi"}, {"vendita", "In vendita"}, {"top", "Più preziose"}};

void mostra(ui::StatCard* c, const TestoCifra& t) { c->set(t.valore, t.sotto, t.tono); }

// Something large freed on the thread pool: a whole listing costs about as much to free as to
// build, and the interface thread would pay it at every drawing.
template <class T>
void libera_altrove(T&& x) {
  if (x.empty()) return;
  // Moved all the way: no copy stays behind on this thread to be the last one.
  auto p = std::make_shared<std::decay_t<T>>(std::move(x));
  QThreadPool::globalInstance()->start([p = std::move(p)]() mutable { p.reset(); });
}

}  // namespace

CollezioneScreen::~CollezioneScreen() {
  libera_altrove(righe.usa({}, {}));
  libera_altrove(std::move(ordine));
}

void CollezioneScreen::build() {
  // A large store: the first readings start on their workers before the widgets are made (if
  // they have not started before the window showed), and run while they are.
  if (sul_lavoro_()) leggi_();
  costruisci_();
  collega_();
  // What answered before the widgets existed.
  if (auto l = std::exchange(righe_prima_, std::nullopt)) mostra_righe_(*l);
  if (auto c = std::exchange(cifre_prima_, std::nullopt)) mostra_cifre_(c->first, c->second);
  if (auto c = std::exchange(completo_prima_, std::nullopt)) mostra_completo_(*c);
  aggiorna_selezione_();
  segnala_attese_();
}

void CollezioneScreen::leggi_in_anticipo() {
  ui::guardia(this, AZIONE, [this] {
    if (!built() && sul_lavoro_()) leggi_();
  });
}

void CollezioneScreen::costruisci_() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(18);

  auto* titolo = new QWidget;
  auto* th = new QHBoxLayout(titolo);
  th->setContentsMargins(0, 0, 0, 0);
  th->setSpacing(14);
  th->addWidget(ui::label(QStringLiteral("La mia collezione"), QStringLiteral("Title")));
  badge = ui::label({}, QStringLiteral("Badge"));
  th->addWidget(badge);
  cb_coll = new QComboBox;
  // "Tutte le collezioni" whole, also when a long count squeezes the heading; a longer
  // collection name is cut instead of pushing the search box out.
  cb_coll->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cb_coll->ensurePolished();
  cb_coll->setMinimumWidth(cb_coll->fontMetrics().horizontalAdvance(QStringLiteral("Tutte le collezioni")) + 48);
  gestisci = ui::button({}, {}, {.icon = "edit"});
  gestisci->setToolTip(QStringLiteral("Gestisci collezioni"));
  gestisci->setFixedWidth(40);
  cerca = new ui::SearchBox(QStringLiteral("Cerca una carta…"));
  // 260 px where there is room; on a laptop's 1366 px it gives way before the title is cut.
  cerca->setMinimumWidth(170);
  cerca->setMaximumWidth(260);
  excel = ui::button(QStringLiteral("Excel"), QStringLiteral("Ghost"), {.icon = "external"});
  excel->setToolTip(QStringLiteral("Esporta la collezione (quella scelta a fianco) in Excel"));
  aggiungi = ui::button(QStringLiteral("+ Aggiungi"), QStringLiteral("Primary"));
  // On a narrow page (a laptop at 125 %) the controls go under the title rather than cut it.
  v->addWidget(new ui::Testata(titolo, {cb_coll, gestisci, cerca, excel, aggiungi}));

  auto* cifre = new QHBoxLayout;
  cifre->setSpacing(16);
  valore = new ui::StatCard(QStringLiteral("Valore stimato"));
  speso = new ui::StatCard(QStringLiteral("Hai speso"));
  completo = new ui::StatCard(QStringLiteral("Set più completo"), true);
  for (auto* c : {valore, speso, completo}) cifre->addWidget(c, 1);
  v->addLayout(cifre);

  filtri = new ui::ChipBar(FILTRI, QStringLiteral("tutte"));
  viste = new ui::ChipBar({{"griglia", "Griglia"}, {"espansioni", "Per espansione"}, {"masterset", "Master set"}},
                          QStringLiteral("griglia"));
  // The view chips at the right edge, also while the master-set view hides the filter chips; under
  // the filters where one row does not hold both.
  v->addWidget(new ui::Testata(filtri, {viste}));

  barra = new ui::SelectionBar([this](const QString& k) { ui::guardia(this, AZIONE, [&] { seleziona(k); }); },
                               [this] { modo->setChecked(false); }, this);
  fissa = barra->add_action(
      QStringLiteral("Fissa il valore di oggi"), [this] { ui::guardia(this, AZIONE, [&] { fissa_valore_(); }); }, true);
  rimuovi = barra->add_action(QStringLiteral("Rimuovi"), [this] { ui::guardia(this, AZIONE, [&] { rimuovi_(); }); });
  v->addWidget(barra);

  griglia = new ui::FlowGrid(16, 170);
  v->addWidget(griglia, 1);
  sezioni = new ui::ColonnaPigra(18, QMargins(2, 2, 2, 2));
  sezioni->hide();
  v->addWidget(sezioni, 1);
  vuota = ui::label({}, QStringLiteral("Muted"));
  vuota->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  vuota->setWordWrap(true);
  vuota->setContentsMargins(0, 40, 0, 0);
  vuota->hide();
  v->addWidget(vuota, 1);
  masterset = new MasterSetView(*this);
  masterset->hide();
  v->addWidget(masterset, 1);

  auto* piede = new QHBoxLayout;
  piede->setSpacing(10);
  suggerimento = ui::label({}, QStringLiteral("Muted"));
  piede->addWidget(suggerimento);
  piede->addStretch();
  modo = ui::bottone_selezione();
  piede->addWidget(modo);
  v->addLayout(piede);
}

void CollezioneScreen::collega_() {
  connect(ctx.immagini(), &ui::ImageCache::ready, this,
          [this](const QString& k, const QPixmap& p) { immagine_pronta_(k, p); });
  connect(cerca, &QLineEdit::textChanged, this, ui::protetto(this, AZIONE, [this](auto&&...) { leggi_(); }));
  connect(filtri, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { leggi_(); }));
  connect(viste, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { leggi_(); }));
  connect(cb_coll, &QComboBox::currentIndexChanged, this, ui::protetto(this, AZIONE, [this](auto&&...) { leggi_(); }));
  connect(gestisci, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { menu_collezioni_(); }));
  connect(excel, &QPushButton::clicked, this, [this] { esporta_excel_(); });
  connect(aggiungi, &QPushButton::clicked, this,
          ui::protetto(this, AZIONE, [this](auto&&...) { naviga(QStringLiteral("catalogo")); }));
  connect(modo, &QPushButton::toggled, this, ui::protetto(this, AZIONE, [this](bool on) { modo_selezione_(on); }));
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, [this] { modo->setChecked(false); });
}

std::optional<QString> CollezioneScreen::collezione_scelta() const {
  const QString d = cb_coll ? cb_coll->currentData().toString() : QString();
  return d.isEmpty() ? std::nullopt : std::optional(d);
}

QString CollezioneScreen::vista() const { return viste ? viste->current() : QStringLiteral("griglia"); }

void CollezioneScreen::refresh() {
  // The collections first: the one chosen may be gone.
  lettura_collezioni_.chiedi(
      Chiave::di(ctx), true, [](core::Db& db, auto&) { return col::collezioni(db); },
      [this](std::vector<col::Collezione>& v) {
        const auto prima = collezione_scelta();
        const QSignalBlocker b(cb_coll);
        cb_coll->clear();
        cb_coll->addItem(QStringLiteral("Tutte le collezioni"), QVariant());
        for (const auto& c : v) cb_coll->addItem(da_std(c.nome), da_std(c.id));
        cb_coll->setCurrentIndex(std::max(0, prima ? cb_coll->findData(*prima) : 0));
      });
  leggi_();
}

RichiestaCollezione CollezioneScreen::richiesta_() const {
  return {.collezione = collezione_scelta(),
          .cerca = cerca ? cerca->text().trimmed() : QString(),
          .filtro = filtri ? filtri->current() : QStringLiteral("tutte"),
          .vista = vista(),
          .fonte = ctx.fonte_prezzi().toStdString(),
          .versione = ctx.versione_dati(),
          .versione_prezzi = ctx.versione_prezzi()};
}

bool CollezioneScreen::sul_lavoro_() { return Mole::di(ctx).grande(); }

void CollezioneScreen::leggi_() {
  // One look for another program's writes: the three keys and the request agree on the data.
  const Chiave k = Chiave::di(ctx);
  const bool lavoro = sul_lavoro_();
  const RichiestaCollezione r = richiesta_();
  const QString coll = r.collezione.value_or(QString());
  const auto chiave = [&k](QString altro) { return Chiave{k.versione, k.fonte, std::move(altro)}; };
  lettura_righe.chiedi(
      chiave(QStringList{coll, r.cerca, r.filtro, r.vista}.join(QChar('\n'))), !lavoro,
      [r, lavoro](core::Db& db, StatoRighe& s) { return leggi_righe(db, r, s, lavoro); },
      [this](LetturaCollezione& l) {
        if (badge)
          mostra_righe_(l);
        else
          righe_prima_ = std::move(l);
        forse_letta_();
      },
      [this] { non_lette_({}); });
  lettura_cifre.chiedi(
      chiave(coll), !lavoro,
      [r, prima = prima_delle_cifre](core::Db& db, PrezziTenuti& p) {
        if (prima) prima();
        return leggi_valore(db, r, p.per(r.versione_prezzi));
      },
      [this, di = coll + QChar('\n') + da_std(r.fonte)](core::prezzi::ValorePossessi& v) {
        if (valore)
          mostra_cifre_(v, di);
        else
          cifre_prima_.emplace(std::move(v), di);
        forse_letta_();
      },
      [this] {
        non_lette_({valore, speso});
      });
  lettura_completo.chiedi(
      k, !lavoro, [lavoro](core::Db& db, auto&) { return set_piu_completo(db, lavoro); },
      [this](std::optional<SetCompleto>& c) {
        if (completo)
          mostra_completo_(c);
        else
          completo_prima_ = std::move(c);
        forse_letta_();
      },
      [this] { non_lette_({completo}); });
  if (valore) segnala_attese_();
}

void CollezioneScreen::segnala_attese_() {
  // Nothing drawn yet, or figures of another collection: the page says it is reading rather
  // than showing an empty grid or figures that are not the ones asked for.
  if (lettura_righe.in_corso() && disegni == 0) {
    for (QWidget* w : std::initializer_list<QWidget*>{griglia, badge}) w->hide();
    vuota->setText(ui::CARICO);
    vuota->show();
  }
  const RichiestaCollezione r = richiesta_();
  if (lettura_cifre.in_corso() && cifre_di_ != r.collezione.value_or(QString()) + QChar('\n') + da_std(r.fonte)) {
    for (auto* c : {valore, speso}) c->in_carico();
    cifre_di_.reset();
  }
  if (lettura_completo.in_corso() && lettura_completo.consegne() == 0) completo->in_carico();
}

void CollezioneScreen::non_lette_(std::initializer_list<ui::StatCard*> carte) {
  // The failure is notified: what waited for the answer stops saying it is coming (before the
  // widgets are made there is nothing to mend: the page reads again when built).
  if (vuota) {
    for (auto* c : carte)
      if (c->valore->text() == ui::CARICO) c->set(ui::TRATTINO);
    if (carte.size() == 0 && disegni == 0) vuota->setText(ui::TRATTINO);
  }
  forse_letta_();
}

void CollezioneScreen::forse_letta_() {
  // An answer kept for widgets not yet made is not on show: only a built page says it has read.
  if (badge && !in_attesa()) {
    emit letta();
    emit occupata_cambiata();
  }
}

void CollezioneScreen::mostra_cifre_(core::prezzi::ValorePossessi& v, const QString& di) {
  cifre_di_ = di;
  const auto t = testi_valore(v);
  mostra(valore, t[0]);
  mostra(speso, t[1]);
}

void CollezioneScreen::mostra_completo_(std::optional<SetCompleto>& c) { mostra(completo, testo_completo(c)); }

void CollezioneScreen::mostra_righe_(LetturaCollezione& l) {
  // The drawing before is freed elsewhere, as its replacement was built elsewhere.
  std::swap(ordine, l.ordine);
  libera_altrove(std::move(l.ordine));
  libera_altrove(
      righe.usa(std::move(l.primi), [this, fonte = ctx.fonte_prezzi().toStdString()](std::size_t da, std::size_t a) {
        return leggi_blocco(ctx.db(), ordine, da, a, fonte, prezzi_qui_());
      }));
  std::swap(gruppi_, l.gruppi);
  badge->setText(QStringLiteral("%1 copie").arg(ui::fmt_intero(l.copie)));
  badge->show();
  disegna_();
}

core::prezzi::PrezziNoti* CollezioneScreen::prezzi_qui_() {
  return lettura_righe.stato_qui().prezzi.per(ctx.versione_prezzi());
}

int CollezioneScreen::altezza_tile_() {
  if (altezza_tile_px_ == 0) {
    ui::Tile prova(QString(), 150);
    prova.set_text(QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"));
    prova.ensurePolished();
    altezza_tile_px_ = prova.sizeHint().height();
  }
  return altezza_tile_px_;
}

ui::Tile* CollezioneScreen::tile_(std::size_t i) {
  const auto& r = righe[i];
  const DatiTile& dati = righe.dati(i);
  const QString id = da_std(r.possesso_id);
  auto* t = new ui::Tile(id, 150);
  const auto x = testi_tile(r, dati, vista() == "espansioni");
  t->set_text(da_std(r.nome), x.sotto, x.prezzo, x.delta, x.tono);
  t->set_badge(x.badge);
  const QStringList& c = dati.immagini;
  t->setProperty("chiave", c.isEmpty() ? QString() : ui::ImageCache::key_of(c));
  if (!c.isEmpty()) t->art->set_pixmap(ctx.immagini()->get(c));
  t->set_selected(selezione.contiene(id));
  lega_(t, id);
  tiles[id] = t;
  return t;
}

void CollezioneScreen::lega_(ui::Tile* t, const QString& id) {
  t->installEventFilter(this);
  t->art->installEventFilter(this);
  connect(t, &ui::Tile::clicked, this, ui::protetto(this, AZIONE, [this, id](auto&&...) { clic_(id); }));
}

bool CollezioneScreen::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) mods_ = static_cast<QMouseEvent*>(e)->modifiers();
  return Screen::eventFilter(o, e);
}

void CollezioneScreen::disegna_() {
  ++disegni;
  tiles.clear();
  logos.clear();
  const QString v = vista();
  const bool ms = v == "masterset";
  for (QWidget* w : std::initializer_list<QWidget*>{filtri, cerca, modo, suggerimento}) w->setVisible(!ms);
  // Nothing to draw: a sentence in place of an empty area.
  const bool nessuna = !ms && righe.empty();
  const bool per_sezioni = !ms && !nessuna && v == "espansioni";
  const bool in_griglia = !ms && !nessuna && !per_sezioni;
  if (!in_griglia) griglia->clear();
  if (!per_sezioni) sezioni->clear();
  // The others hidden first: the one shown is laid out alone in the area.
  const std::pair<QWidget*, bool> aree[] = {
      {griglia, in_griglia}, {sezioni, per_sezioni}, {masterset, ms}, {vuota, nessuna}};
  for (auto [w, si] : aree)
    if (!si) w->hide();
  for (auto [w, si] : aree)
    if (si) w->show();
  if (ms) {
    // No tile of this page on show: the selection goes.
    selezione.pota({});
    masterset->refresh();
  } else if (nessuna) {
    const bool scelte = !cerca->text().trimmed().isEmpty() || filtri->current() != "tutte";
    vuota->setText(scelte ? QStringLiteral("Nessuna copia corrisponde al filtro o alla ricerca.")
                          : QStringLiteral("Nessuna carta in collezione: aggiungi la prima con «+ Aggiungi»."));
  } else if (per_sezioni) {
    const int alta = altezza_tile_();
    sezioni->set_blocchi(
        static_cast<int>(gruppi_.size()), [this](int i) { return sezione_(gruppi_[std::size_t(i)]); },
        [this, alta](int i, int) {
          const int colonne = std::max(1, (width() - 120) / PASSO_SEZIONE);
          const int n = gruppi_[std::size_t(i)].n;
          const int file = (n + colonne - 1) / colonne;
          return 14 + 16 + TESTA_SEZIONE + 12 + file * alta + std::max(0, file - 1) * SPAZIO_SEZIONE;
        });
  } else {
    griglia->set_celle(static_cast<int>(righe.size()), [this](int i) { return tile_(std::size_t(i)); });
  }
  aggiorna_selezione_();
}

QWidget* CollezioneScreen::sezione_(const GruppoSezione& g) {
  const auto x = testa_sezione(ctx.db(), g, righe[std::size_t(g.da)]);
  auto* s = new QFrame;
  s->setObjectName(QStringLiteral("Card"));
  auto* v = new QVBoxLayout(s);
  v->setContentsMargins(16, 14, 16, 16);
  v->setSpacing(12);
  auto* testa = new QHBoxLayout;
  testa->setSpacing(12);
  auto* logo = new ui::CardArt(
      {.width = 110, .radius = 6, .ratio = 0.5, .logo = true, .fit = true, .placeholder_text = x.codice});
  testa->addWidget(logo);
  if (!x.loghi.isEmpty()) {
    logo->set_pixmap(ctx.immagini()->get(x.loghi));
    logos[x.loghi.first()] = logo;
  }
  auto* colonna = new QVBoxLayout;
  colonna->setSpacing(2);
  auto* riga_nome = new QHBoxLayout;
  riga_nome->setSpacing(6);
  if (!x.simboli.isEmpty()) {
    auto* simbolo = new ui::CardArt(
        {.width = 18, .radius = 0, .ratio = 1.0, .placeholder = "transparent", .fit = true, .solo_con_immagine = true});
    simbolo->setFixedSize(18, 18);
    simbolo->set_pixmap(ctx.immagini()->get(x.simboli));
    logos[x.simboli.first()] = simbolo;
    riga_nome->addWidget(simbolo);
  }
  riga_nome->addWidget(ui::label(x.nome, QStringLiteral("Subtitle")));
  riga_nome->addStretch();
  colonna->addLayout(riga_nome);
  colonna->addWidget(ui::label(x.carte, QStringLiteral("Muted")));
  testa->addLayout(colonna);
  testa->addStretch();
  if (x.in_catalogo) {
    auto* apri = ui::button(QStringLiteral("Apri nel catalogo"), QStringLiteral("Ghost"));
    connect(apri, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this, id = g.chiave](auto&&...) {
              naviga(QStringLiteral("catalogo"), {{QStringLiteral("espansione_id"), id}});
            }));
    testa->addWidget(apri, 0, Qt::AlignTop);
  }
  v->addLayout(testa);
  auto* corpo = new QGridLayout;
  corpo->setSpacing(SPAZIO_SEZIONE);
  const int colonne = std::max(1, (width() - 120) / PASSO_SEZIONE);
  for (int k = 0; k < g.n; ++k) corpo->addWidget(tile_(std::size_t(g.da + k)), k / colonne, k % colonne);
  corpo->setColumnStretch(colonne, 1);
  v->addLayout(corpo);
  return s;
}

void CollezioneScreen::immagine_pronta_(const QString& key, const QPixmap& p) {
  if (!built()) return;
  for (const auto& [id, t] : tiles)
    if (t && t->property("chiave").toString() == key) t->art->set_pixmap(p);
  if (auto it = logos.find(key); it != logos.end() && it->second) it->second->set_pixmap(p);
}

void CollezioneScreen::clic_(const QString& possesso_id) {
  const auto m = mods_ | QApplication::keyboardModifiers();
  mods_ = {};
  if (selezione.clic(possesso_id, ordine, m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier))) {
    if (!modo->isChecked()) {
      ui::segna_selezione(modo, true);
      barra->show();
    }
    dipingi_selezione_();
    aggiorna_selezione_();
    return;
  }
  dialogs::AzioniDialog d(ctx, possesso_id, this);
  if (d.valida()) esegui_(d);
}

}  // namespace desktop::screens
