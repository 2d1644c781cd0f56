#include "desktop/screens/collezione.h"

#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/catalogo.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/screens/masterset.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"

Q_DECLARE_METATYPE(std::shared_ptr<desktop::screens::LetturaCollezione>)
Q_DECLARE_METATYPE(desktop::screens::CifreCollezione)

namespace desktop::screens {

static const Registra<CollezioneScreen> registrato{10};

namespace cat = core::catalogo;
namespace col = core::collezione;

namespace {

const QString AZIONE = QStringLiteral("Collezione");
const QString SENZA = QStringLiteral("—");

QString q_(const std::string& s) { return QString::fromStdString(s); }
QString q_(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }
QString q_(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QStringList lista(const std::vector<std::string>& v) {
  QStringList out;
  for (const auto& s : v) out << q_(s);
  return out;
}

// Tiles of a section: the column pitch of a tile and the spacing of the section's grid.
constexpr int PASSO_SEZIONE = 186;
constexpr int SPAZIO_SEZIONE = 14;
// The head of a section: the logo is 110 wide at ratio 0.5.
constexpr int TESTA_SEZIONE = 55;

}  // namespace

std::optional<SetCompleto> set_piu_completo(core::Db& db) {
  // The held card copies of v_collezione, read from the tables: a card whose expansion is
  // missing from the catalogue has no name to show and is no candidate. Each held card is
  // looked up once, however many copy rows hold it.
  SQLite::Statement q(db,
                      "SELECT MAX(COALESCE(NULLIF(e.nome_it, ''), e.nome_en)), COUNT(*),"
                      " (SELECT COUNT(*) FROM carte x WHERE x.espansione_id = c.espansione_id)"
                      " FROM (SELECT DISTINCT p.oggetto_id FROM possessi p WHERE p.oggetto_tipo = 'carta'"
                      " AND p.deleted_at IS NULL AND p.stato = 'posseduto') d"
                      " JOIN carte c ON c.id = d.oggetto_id JOIN espansioni e ON e.id = c.espansione_id"
                      " GROUP BY c.espansione_id ORDER BY c.espansione_id");
  std::optional<SetCompleto> migliore;
  double quota = -1;
  while (q.executeStep()) {
    const long long possedute = q.getColumn(1).getInt64(), totale = q.getColumn(2).getInt64();
    if (totale == 0) continue;
    const double r = static_cast<double>(possedute) / static_cast<double>(totale);
    if (migliore && (r < quota || (r == quota && possedute <= migliore->possedute))) continue;
    quota = r;
    migliore = SetCompleto{.espansione = q.getColumn(0).isNull() ? std::string() : q.getColumn(0).getString(),
                           .possedute = possedute,
                           .totale = totale,
                           .percento = std::min<long long>(100, std::llround(std::nearbyint(100.0 * r)))};
  }
  return migliore;
}

namespace {

col::OpzioniElenco opzioni_elenco(const std::optional<QString>& collezione, const QString& cerca, const QString& filtro,
                                  const QString& vista) {
  col::OpzioniElenco o;
  if (collezione) o.collezione_id = collezione->toStdString();
  const QString c = cerca.trimmed();
  if (!c.isEmpty()) o.cerca = c.toStdString();
  if (filtro == "carta" || filtro == "prodotto") o.tipo = filtro.toStdString();
  o.solo_in_vendita = filtro == "vendita";
  o.ordina = filtro == "top" ? "prezzo" : vista == "espansioni" ? "espansione" : "nome";
  o.trend = false;
  if (filtro == "JP") o.prefisso = "jp-";
  if (filtro == "top") o.limite = CollezioneScreen::TOP;
  return o;
}

// A read transaction of its own (a plain BEGIN takes no write lock), unless the caller's is
// already open: what is read inside comes from one state of the store.
template <class F>
void in_lettura(core::Db& db, F&& f) {
  const bool propria = sqlite3_get_autocommit(db.getHandle()) != 0;
  if (propria) db.exec("BEGIN");
  try {
    f();
    if (propria) db.exec("COMMIT");
  } catch (...) {
    if (propria) db.exec("ROLLBACK");
    throw;
  }
}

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

std::vector<col::RigaCollezione> righe_collezione(core::Db& db, const std::optional<QString>& collezione,
                                                  const QString& cerca, const QString& filtro, const QString& vista) {
  return col::elenco(db, opzioni_elenco(collezione, cerca, filtro, vista));
}

BloccoRighe leggi_blocco(core::Db& db, const std::vector<QString>& ordine, std::size_t da, std::size_t a,
                         const std::string& fonte, core::prezzi::PrezziNoti* noti) {
  // The block in one row read, one valuation and one picture read: a tile at a time would
  // prepare the same statements for every tile of the screen.
  a = std::min(a, ordine.size());
  BloccoRighe b;
  if (da >= a) return b;
  std::vector<std::string> ids;
  ids.reserve(a - da);
  for (std::size_t k = da; k < a; ++k) ids.push_back(ordine[k].toStdString());
  auto trovate = col::righe_di(db, ids);
  b.righe.reserve(ids.size());
  std::size_t j = 0;
  for (auto& id : ids) {
    if (j < trovate.size() && trovate[j].possesso_id == id) {
      b.righe.push_back(std::move(trovate[j++]));
    } else {
      col::RigaCollezione r;
      r.possesso_id = id;
      b.righe.push_back(std::move(r));
    }
  }
  std::map<std::string, std::optional<double>> valori;
  for (auto& c : core::prezzi::valori_possesso(db, ids, {.fonte = fonte, .noti = noti}))
    valori.emplace(std::move(c.id), c.valore);
  std::vector<cat::OggettoCatalogo> oggetti;
  oggetti.reserve(b.righe.size());
  for (const auto& r : b.righe) oggetti.push_back({r.oggetto_tipo, r.oggetto_id});
  const auto link = cat::link_oggetti(db, oggetti, true);
  b.dati.resize(b.righe.size());
  for (std::size_t k = 0; k < b.righe.size(); ++k) {
    if (const auto it = valori.find(b.righe[k].possesso_id); it != valori.end()) b.dati[k].valore = it->second;
    if (k < link.size()) b.dati[k].immagini = lista(link[k].immagini);
  }
  return b;
}

CifreCollezione leggi_cifre(core::Db& db, const RichiestaCollezione& r, core::prezzi::PrezziNoti* noti, bool completo) {
  CifreCollezione c;
  in_lettura(db, [&] {
    c.valore = core::prezzi::valore_possessi(
        db, std::nullopt,
        {.collezione_id = r.collezione ? std::optional(r.collezione->toStdString()) : std::nullopt,
         .fonte = r.fonte,
         .noti = noti});
    if (completo) c.completo = set_piu_completo(db);
  });
  return c;
}

LetturaCollezione leggi_collezione(core::Db& db, const RichiestaCollezione& r, const ModoLettura& modo) {
  LetturaCollezione l;
  std::vector<col::ChiaveRiga> chiavi;
  in_lettura(db, [&] {
    if (modo.copia && modo.rifai_copia) col::copia_elenco(db);
    auto o = opzioni_elenco(r.collezione, r.cerca, r.filtro, r.vista);
    o.dalla_copia = modo.copia;
    chiavi = col::chiavi(db, o);
    l.ordine.reserve(chiavi.size());
    for (const auto& k : chiavi) l.copie += k.quantita;
    if (r.vista == "espansioni") {
      // Sections in the order of their first row, each holding its rows in the listing's order.
      std::unordered_map<std::string, std::size_t> dove;
      std::vector<std::vector<std::size_t>> membri;
      for (std::size_t i = 0; i < chiavi.size(); ++i) {
        const std::string k = chiavi[i].espansione_id ? *chiavi[i].espansione_id : std::string("\x01");
        auto [it, nuovo] = dove.try_emplace(k, membri.size());
        if (nuovo) {
          membri.emplace_back();
          l.gruppi.push_back({.chiave = chiavi[i].espansione_id ? q_(*chiavi[i].espansione_id) : SENZA});
        }
        membri[it->second].push_back(i);
      }
      for (std::size_t g = 0; g < membri.size(); ++g) {
        std::unordered_set<std::string_view> carte;
        l.gruppi[g].da = static_cast<int>(l.ordine.size());
        l.gruppi[g].n = static_cast<int>(membri[g].size());
        for (std::size_t i : membri[g]) {
          if (chiavi[i].oggetto_tipo == "carta") carte.insert(chiavi[i].oggetto_id);
          l.ordine.push_back(q_(chiavi[i].possesso_id));
        }
        l.gruppi[g].carte = static_cast<long long>(carte.size());
      }
    } else {
      for (const auto& k : chiavi) l.ordine.push_back(q_(k.possesso_id));
    }
    // The first screenful in full, from the same state as the order.
    for (std::size_t da = 0; da < std::min(l.ordine.size(), 2 * BLOCCO); da += BLOCCO)
      l.primi.push_back(leggi_blocco(db, l.ordine, da, da + BLOCCO, r.fonte, modo.noti));
    if (r.cifre && modo.cifre) {
      l.cifre = leggi_cifre(db, r, modo.noti);
    } else if (r.cifre && modo.completo) {
      l.cifre.emplace();
      l.cifre->completo = set_piu_completo(db);
    }
  });
  return l;
}

std::map<std::size_t, BloccoRighe> RigheMostrate::usa(std::vector<BloccoRighe> primi, Lettore lettore) {
  std::map<std::size_t, BloccoRighe> vecchi;
  vecchi.swap(blocchi_);
  for (std::size_t b = 0; b < primi.size(); ++b) blocchi_.emplace(b, std::move(primi[b]));
  lettore_ = std::move(lettore);
  return vecchi;
}

const BloccoRighe& RigheMostrate::blocco_(std::size_t i) const {
  const std::size_t b = i / BLOCCO;
  if (const auto it = blocchi_.find(b); it != blocchi_.end()) return it->second;
  return blocchi_.emplace(b, lettore_(b * BLOCCO, (b + 1) * BLOCCO)).first->second;
}

// A connection that the page's jobs use one at a time and keep from one reading to the next: a
// new one would read the schema and start with an empty page cache at every letter typed. The
// page lets it go by `lascia`; whichever side holds it last closes it, on its own thread.
struct ConnessioneLavoro {
  QString path;
  std::mutex uso;
  std::optional<core::Db> db;
  quint64 versione_copia = 0;  // the data version of its copy of the listing, 0 for none
  PrezziTenuti prezzi;
  std::atomic<bool> lasciata = false;

  core::Db& apri() {
    if (!db) {
      db.emplace(core::db::connect(path.toStdString(), false));
      // Mapped, a new connection reads the pages the system already holds instead of copying
      // each one in; its copy of the listing stays in memory.
      db->exec("PRAGMA mmap_size = 1073741824");
      db->exec("PRAGMA temp_store = MEMORY");
    }
    return *db;
  }
  void chiudi_se_lasciata() {
    if (!lasciata.load()) return;
    std::unique_lock l(uso, std::try_to_lock);
    if (l.owns_lock()) db.reset();
  }
  void lascia() {
    lasciata.store(true);
    chiudi_se_lasciata();
  }
};

CollezioneScreen::~CollezioneScreen() {
  // The jobs still running are told to stop; their answers then find no page.
  for (auto& j : lavori_)
    if (auto* l = qobject_cast<ui::Lavoro*>(j.data())) l->interrompi();
  for (auto* c : {conn_elenco_.get(), conn_cifre_.get()})
    if (c) c->lascia();
  libera_altrove(righe.usa({}, {}));
  libera_altrove(std::move(_ordine));
}

void CollezioneScreen::build() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(18);

  auto* testa = new QHBoxLayout;
  // Tighter than the other pages' headings: on a laptop's 1366 px its seven pieces fit only so.
  testa->setSpacing(10);
  testa->addWidget(ui::label(QStringLiteral("La mia collezione"), QStringLiteral("Title")));
  badge = ui::label({}, QStringLiteral("Badge"));
  testa->addWidget(badge);
  testa->addStretch();
  cb_coll = new QComboBox;
  cb_coll->setMinimumWidth(150);
  testa->addWidget(cb_coll);
  gestisci = ui::button({}, {}, {.icon = "edit"});
  gestisci->setToolTip(QStringLiteral("Gestisci collezioni"));
  gestisci->setFixedWidth(40);
  testa->addWidget(gestisci);
  cerca = new ui::SearchBox(QStringLiteral("Cerca una carta…"));
  // 260 px where there is room; on a laptop's 1366 px it gives way before the title is cut.
  cerca->setMinimumWidth(170);
  cerca->setMaximumWidth(260);
  testa->addWidget(cerca);
  excel = ui::button(QStringLiteral("Excel"), QStringLiteral("Ghost"), {.icon = "external"});
  excel->setToolTip(QStringLiteral("Esporta la collezione (quella scelta a fianco) in Excel"));
  testa->addWidget(excel);
  aggiungi = ui::button(QStringLiteral("+ Aggiungi"), QStringLiteral("Primary"));
  testa->addWidget(aggiungi);
  v->addLayout(testa);

  auto* cifre = new QHBoxLayout;
  cifre->setSpacing(16);
  valore = new ui::StatCard(QStringLiteral("Valore stimato"));
  speso = new ui::StatCard(QStringLiteral("Hai speso"));
  completo = new ui::StatCard(QStringLiteral("Set più completo"), true);
  for (auto* c : {valore, speso, completo}) cifre->addWidget(c, 1);
  v->addLayout(cifre);

  auto* chip = new QHBoxLayout;
  chip->setSpacing(12);
  filtri = new ui::ChipBar({{"tutte", "Tutte"},
                            {"carta", "Carte"},
                            {"prodotto", "Sigillati"},
                            {"JP", "Giapponesi"},
                            {"vendita", "In vendita"},
                            {"top", "Più preziose"}},
                           QStringLiteral("tutte"));
  viste = new ui::ChipBar({{"griglia", "Griglia"}, {"espansioni", "Per espansione"}, {"masterset", "Master set"}},
                          QStringLiteral("griglia"));
  chip->addWidget(filtri, 1);
  // At the right edge also while the master-set view hides the filter chips.
  chip->addWidget(viste, 0, Qt::AlignRight);
  v->addLayout(chip);

  barra = new ui::SelectionBar([this](const QString& k) { ui::guardia(this, AZIONE, [&] { _sel_set(k); }); },
                               [this] { modo->setChecked(false); }, this);
  fissa = barra->add_action(
      QStringLiteral("Fissa il valore di oggi"), [this] { ui::guardia(this, AZIONE, [&] { _snapshot(); }); }, true);
  rimuovi = barra->add_action(QStringLiteral("Rimuovi"), [this] { ui::guardia(this, AZIONE, [&] { _rimuovi(); }); });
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
  modo = ui::button(QStringLiteral("Seleziona più carte"), {}, {.checkable = true});
  piede->addWidget(modo);
  v->addLayout(piede);

  // Hidden behind another page, the page redraws at its next show instead.
  connect(&ctx, &AppContext::collezione_cambiata, this, ui::protetto(this, AZIONE, [this](auto&&...) {
    if (in_vista()) refresh();
  }));
  connect(ctx.immagini(), &ui::ImageCache::ready, this,
          [this](const QString& k, const QPixmap& p) { _img_ready(k, p); });
  connect(cerca, &QLineEdit::textChanged, this, ui::protetto(this, AZIONE, [this](auto&&...) { refresh_grid(); }));
  connect(filtri, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { refresh_grid(); }));
  connect(viste, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { refresh_grid(); }));
  connect(cb_coll, &QComboBox::currentIndexChanged, this,
          ui::protetto(this, AZIONE, [this](auto&&...) { _combo_cambiata(); }));
  connect(gestisci, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { _menu_collezioni(); }));
  connect(excel, &QPushButton::clicked, this, [this] { _excel(); });
  connect(aggiungi, &QPushButton::clicked, this,
          ui::protetto(this, AZIONE, [this](auto&&...) { naviga(QStringLiteral("catalogo")); }));
  connect(modo, &QPushButton::toggled, this, ui::protetto(this, AZIONE, [this](bool on) { _sel_mode(on); }));
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, [this] { modo->setChecked(false); });
}

std::optional<QString> CollezioneScreen::collezione_scelta() const {
  if (!cb_coll) return std::nullopt;
  const QVariant d = cb_coll->currentData();
  if (!d.isValid() || d.isNull() || d.toString().isEmpty()) return std::nullopt;
  return d.toString();
}

QString CollezioneScreen::vista() const { return viste ? viste->current() : QStringLiteral("griglia"); }

void CollezioneScreen::refresh() {
  // Nothing changed since the last drawing (the second refresh of the first show, a page
  // switch, a theme change): it stands as it is.
  if (!dati_cambiati()) return;
  const auto prima = collezione_scelta();
  {
    const QSignalBlocker b(cb_coll);
    cb_coll->clear();
    cb_coll->addItem(QStringLiteral("Tutte le collezioni"), QVariant());
    for (const auto& c : col::collezioni(ctx.db())) cb_coll->addItem(q_(c.nome), q_(c.id));
    int i = prima ? cb_coll->findData(*prima) : 0;
    cb_coll->setCurrentIndex(std::max(0, i));
  }
  leggi_(true);
}

void CollezioneScreen::_combo_cambiata() { leggi_(true); }

long long CollezioneScreen::copie_tenute_() {
  const quint64 v = ctx.versione_dati();
  if (!tenute_ || tenute_->first != v) {
    tenute_ = {
        v, righe_fino_a(ctx, "SELECT 1 FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'", soglia_lavoro)};
  }
  return tenute_->second;
}

void CollezioneScreen::leggi_(bool cifre) {
  ++generazione_;
  cifre_da_mostrare_ = cifre_da_mostrare_ || cifre;
  RichiestaCollezione r{.collezione = collezione_scelta(),
                        .cerca = cerca->text(),
                        .filtro = filtri->current(),
                        .vista = vista(),
                        .fonte = ctx.fonte_prezzi().toStdString(),
                        .cifre = cifre_da_mostrare_,
                        .versione = ctx.versione_dati(),
                        .versione_prezzi = ctx.versione_prezzi()};
  if (lavori_.empty() && copie_tenute_() <= soglia_lavoro) {
    sospesa_.reset();
    applica_(leggi_collezione(ctx.db(), r, {.noti = prezzi_.per(r.versione_prezzi)}));
    return;
  }
  if (!lavori_.empty()) {
    // The running reading is overtaken: it is told to stop, and this one follows it.
    for (auto& j : lavori_)
      if (auto* l = qobject_cast<ui::Lavoro*>(j.data())) l->interrompi();
    sospesa_ = std::move(r);
    return;
  }
  lancia_(std::move(r));
}

std::shared_ptr<ConnessioneLavoro> CollezioneScreen::connessione_(std::shared_ptr<ConnessioneLavoro>& c) {
  // Another store file: the old connection goes with the jobs that still hold it.
  if (c && c->path != ctx.db_path()) {
    c->lascia();
    c.reset();
  }
  if (!c) {
    c = std::make_shared<ConnessioneLavoro>();
    c->path = ctx.db_path();
  }
  return c;
}

void CollezioneScreen::lancia_(RichiestaCollezione r) {
  const quint64 gen = generazione_;
  // Nothing drawn yet: the page says it is reading rather than showing empty figures and grid.
  if (disegni == 0) {
    if (r.cifre)
      for (auto* c : {valore, speso, completo}) c->in_carico();
    griglia->hide();
    vuota->setText(ui::CARICO);
    vuota->show();
  }
  const bool riusa = r.cifre && cifre_note_ && cifre_note_->collezione == r.collezione &&
                     cifre_note_->fonte == r.fonte && cifre_note_->versione == r.versione;
  // Valued before at these prices, the figures' connection answers soon, and reads the most
  // complete set too; a cold one has the longest part of the reading, so the rows' one reads it.
  const bool completo_con_righe = r.cifre && (riusa ? !cifre_note_->con_completo : prezzi_cifre_ != r.versione_prezzi);
  arrivi_ = {.generazione = gen, .vuole_cifre = r.cifre, .completo_con_righe = completo_con_righe};
  const auto avvia = [this, gen](std::shared_ptr<ConnessioneLavoro> c, auto leggi, auto ricevi,
                                 std::function<void(const QVariant&)> tieni = {}) {
    auto* job = new ui::Lavoro([c, leggi](ui::Lavoro& l) -> QVariant {
      QVariant v;
      {
        const std::lock_guard uso(c->uso);
        if (!l.interrotto()) v = leggi(c->apri(), *c);
      }
      c->chiudi_se_lasciata();
      return v;
    });
    lavori_.emplace_back(job);
    QObject* chi = job;
    connect(job, &ui::Lavoro::riuscito, this, [this, gen, ricevi, tieni, chi](const QVariant& v) {
      if (tieni && v.isValid()) tieni(v);
      // Overtaken by a newer request: only the newest reading is drawn, whole.
      if (gen == generazione_ && arrivi_.generazione == gen && v.isValid()) ricevi(v);
      lavoro_finito_(chi);
    });
    connect(job, &ui::Lavoro::fallito, this, [this, gen, chi](const QString& e) {
      const bool attuale = gen == generazione_;
      lavoro_finito_(chi);
      if (attuale) ui::guardia(this, AZIONE, [&] { throw core::Errore(e.toStdString()); });
    });
    job->lancia();
  };
  // The rows and the figures on two connections at once: the rows need none of the figures.
  avvia(
      connessione_(conn_elenco_),
      [r, completo_con_righe](core::Db& db, ConnessioneLavoro& c) {
        // A search reads the listing copied at its first letter after a change of the data: the
        // letters that follow read the copy. Without one the view is read straight, as cheap.
        const bool copia = !r.cerca.trimmed().isEmpty();
        const bool rifai = copia && c.versione_copia != r.versione;
        if (rifai) c.versione_copia = 0;
        auto l = std::make_shared<LetturaCollezione>(leggi_collezione(db, r,
                                                                      {.copia = copia,
                                                                       .rifai_copia = rifai,
                                                                       .cifre = false,
                                                                       .completo = completo_con_righe,
                                                                       .noti = c.prezzi.per(r.versione_prezzi)}));
        if (rifai) c.versione_copia = r.versione;
        return QVariant::fromValue(l);
      },
      [this](const QVariant& v) {
        arrivi_.elenco = v.value<std::shared_ptr<LetturaCollezione>>();
        completa_();
      });
  if (!r.cifre) return;
  if (riusa) {
    arrivi_.cifre = cifre_note_->cifre;
    return;
  }
  avvia(
      connessione_(conn_cifre_),
      [r, completo_con_righe](core::Db& db, ConnessioneLavoro& c) {
        return QVariant::fromValue(leggi_cifre(db, r, c.prezzi.per(r.versione_prezzi), !completo_con_righe));
      },
      [this](const QVariant& v) {
        arrivi_.cifre = v.value<CifreCollezione>();
        completa_();
      },
      [this, r, completo_con_righe](const QVariant& v) {
        cifre_note_ = CifreNote{r.collezione, r.fonte, r.versione, v.value<CifreCollezione>(), !completo_con_righe};
        prezzi_cifre_ = r.versione_prezzi;
      });
}

void CollezioneScreen::lavoro_finito_(QObject* job) {
  std::erase_if(lavori_, [job](const QPointer<QObject>& j) { return !j || j.data() == job; });
  if (!lavori_.empty() || !sospesa_) return;
  auto s = std::move(*sospesa_);
  sospesa_.reset();
  s.cifre = cifre_da_mostrare_;
  lancia_(std::move(s));
}

void CollezioneScreen::completa_() {
  if (!arrivi_.elenco || (arrivi_.vuole_cifre && !arrivi_.cifre)) return;
  auto l = std::move(arrivi_.elenco);
  if (arrivi_.vuole_cifre) {
    CifreCollezione c = std::move(*arrivi_.cifre);
    if (arrivi_.completo_con_righe && l->cifre) c.completo = std::move(l->cifre->completo);
    l->cifre = std::move(c);
  }
  arrivi_ = {};
  ui::guardia(this, AZIONE, [&] { applica_(std::move(*l)); });
  libera_altrove(std::move(l->ordine));
}

void CollezioneScreen::applica_(LetturaCollezione&& l) {
  if (l.cifre) mostra_cifre_(*l.cifre);
  // The drawing before is freed elsewhere, as its replacement was built elsewhere.
  std::swap(_ordine, l.ordine);
  libera_altrove(
      righe.usa(std::move(l.primi), [this, fonte = ctx.fonte_prezzi().toStdString()](std::size_t da, std::size_t a) {
        return leggi_blocco(ctx.db(), _ordine, da, a, fonte, prezzi_.per(ctx.versione_prezzi()));
      }));
  std::swap(gruppi_, l.gruppi);
  badge->setText(QStringLiteral("%1 copie").arg(ui::fmt_intero(l.copie)));
  disegna_();
}

void CollezioneScreen::_refresh_stats() { leggi_(true); }

void CollezioneScreen::mostra_cifre_(const CifreCollezione& c) {
  cifre_da_mostrare_ = false;
  const auto& vp = c.valore;

  QString sotto = QStringLiteral("%1 copie").arg(ui::fmt_intero(vp.copie));
  if (vp.senza_valore) sotto += QStringLiteral(" · %1 senza prezzo").arg(ui::fmt_intero(vp.senza_valore));
  valore->set(ui::fmt_eur(vp.valore), sotto);
  if (vp.pagato != 0) {
    const double diff = core::numeri::round2(vp.valore - vp.pagato);
    const bool su = diff >= 0;
    speso->set(ui::fmt_eur(vp.pagato),
               (su ? QStringLiteral("plusvalenza ") : QStringLiteral("minusvalenza ")) + ui::fmt_eur(std::abs(diff)),
               su ? QStringLiteral("up") : QStringLiteral("down"));
  } else {
    speso->set(ui::fmt_eur(0.0), QStringLiteral("nessun prezzo di acquisto inserito"));
  }
  if (const auto& s = c.completo)
    completo->set(q_(s->espansione), QStringLiteral("%1 / %2 · %3 %")
                                         .arg(ui::fmt_intero(s->possedute))
                                         .arg(ui::fmt_intero(s->totale))
                                         .arg(s->percento));
  else
    completo->set(SENZA, QStringLiteral("aggiungi carte per iniziare"));
}

std::vector<col::RigaCollezione> CollezioneScreen::_righe() const {
  return righe_collezione(ctx.db(), collezione_scelta(), cerca->text(), filtri->current(), vista());
}

int CollezioneScreen::_altezza_tile() {
  if (altezza_tile_ == 0) {
    ui::Tile prova(QString(), 150);
    prova.set_text(QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"));
    prova.ensurePolished();
    altezza_tile_ = prova.sizeHint().height();
  }
  return altezza_tile_;
}

ui::Tile* CollezioneScreen::_tile(std::size_t i) {
  const auto& r = righe[i];
  const DatiTile& dati = righe.dati(i);
  const QString id = q_(r.possesso_id);
  auto* t = new ui::Tile(id, 150);
  const auto& v = dati.valore;
  QString delta, tono;
  if (r.prezzo_pagato && *r.prezzo_pagato != 0 && v && *v != 0) {
    const double p = (*v - *r.prezzo_pagato) / *r.prezzo_pagato * 100.0;
    delta = ui::fmt_delta(p);
    tono = p > 0 ? QStringLiteral("up") : p < 0 ? QStringLiteral("down") : QString();
  }
  QStringList sotto;
  if (vista() != "espansioni") sotto << q_(r.espansione);
  sotto << q_(r.numero) << q_(r.condizione);
  if (r.variante && *r.variante != "normal") sotto << q_(col::etichetta(col::VARIANTI_LABEL, *r.variante));
  sotto << q_(r.graded);
  sotto.removeAll(QString());
  t->set_text(q_(r.nome), sotto.join(QStringLiteral(" · ")), ui::fmt_eur(v), delta, tono);
  t->set_badge(QStringLiteral("×%1").arg(ui::fmt_intero(r.quantita)) +
               (r.in_vendita ? QStringLiteral(" · in vendita") : QString()));
  const QStringList& c = dati.immagini;
  t->setProperty("chiave", c.isEmpty() ? QString() : ui::ImageCache::key_of(c));
  if (!c.isEmpty()) t->art->set_pixmap(ctx.immagini()->get(c));
  t->set_selected(selezione.contiene(id));
  _lega(t, id);
  tiles[id] = t;
  return t;
}

void CollezioneScreen::_lega(ui::Tile* t, const QString& id) {
  t->installEventFilter(this);
  t->art->installEventFilter(this);
  connect(t, &ui::Tile::clicked, this, ui::protetto(this, AZIONE, [this, id](auto&&...) { _click(id); }));
}

bool CollezioneScreen::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) mods_ = static_cast<QMouseEvent*>(e)->modifiers();
  return Screen::eventFilter(o, e);
}

void CollezioneScreen::refresh_grid() { leggi_(false); }

void CollezioneScreen::disegna_() {
  ++disegni;
  tiles.clear();
  logos.clear();
  const QString v = vista();
  const bool ms = v == "masterset";
  for (QWidget* w : std::initializer_list<QWidget*>{filtri, cerca, modo, suggerimento}) w->setVisible(!ms);
  if (ms) {
    // No tile of this page on show: the selection goes.
    selezione.pota({});
    vuota->hide();
    griglia->hide();
    griglia->clear();
    sezioni->hide();
    sezioni->clear();
    masterset->show();
    masterset->refresh();
    _refresh_sel();
    return;
  }
  masterset->hide();
  if (righe.empty()) {
    // Nothing to draw: a sentence in place of an empty area.
    griglia->hide();
    griglia->clear();
    sezioni->hide();
    sezioni->clear();
    const bool scelte = !cerca->text().trimmed().isEmpty() || filtri->current() != "tutte";
    vuota->setText(scelte ? QStringLiteral("Nessuna copia corrisponde al filtro o alla ricerca.")
                          : QStringLiteral("Nessuna carta in collezione: aggiungi la prima con «+ Aggiungi»."));
    vuota->show();
    _refresh_sel();
    return;
  }
  vuota->hide();
  if (v == "espansioni") {
    griglia->hide();
    griglia->clear();
    const int alta = _altezza_tile();
    sezioni->show();
    sezioni->set_blocchi(
        static_cast<int>(gruppi_.size()), [this](int i) { return _sezione(gruppi_[std::size_t(i)]); },
        [this, alta](int i, int) {
          const int colonne = std::max(1, (width() - 120) / PASSO_SEZIONE);
          const int n = gruppi_[std::size_t(i)].n;
          const int file = (n + colonne - 1) / colonne;
          return 14 + 16 + TESTA_SEZIONE + 12 + file * alta + std::max(0, file - 1) * SPAZIO_SEZIONE;
        });
  } else {
    sezioni->hide();
    sezioni->clear();
    griglia->show();
    griglia->set_celle(static_cast<int>(righe.size()), [this](int i) { return _tile(std::size_t(i)); });
  }
  _refresh_sel();
}

QWidget* CollezioneScreen::_sezione(const GruppoSezione& g) {
  auto& db = ctx.db();
  const QString& esp_id = g.chiave;
  const auto& prima = righe[std::size_t(g.da)];
  const auto esp = esp_id == SENZA ? std::nullopt : cat::espansione(db, esp_id.toStdString());
  auto* s = new QFrame;
  s->setObjectName(QStringLiteral("Card"));
  auto* v = new QVBoxLayout(s);
  v->setContentsMargins(16, 14, 16, 16);
  v->setSpacing(12);
  auto* testa = new QHBoxLayout;
  testa->setSpacing(12);
  QString codice = QStringLiteral("?");
  if (esp) codice = (esp->codice && !esp->codice->empty() ? q_(*esp->codice) : q_(esp->id)).toUpper().left(8);
  auto* logo =
      new ui::CardArt({.width = 110, .radius = 6, .ratio = 0.5, .logo = true, .fit = true, .placeholder_text = codice});
  testa->addWidget(logo);
  auto* colonna = new QVBoxLayout;
  colonna->setSpacing(2);
  auto* riga_nome = new QHBoxLayout;
  riga_nome->setSpacing(6);
  if (esp) {
    const QStringList loghi = lista(cat::immagini_set(*esp, "logo"));
    if (!loghi.isEmpty()) {
      logo->set_pixmap(ctx.immagini()->get(loghi));
      logos[loghi.first()] = logo;
    }
    const QStringList simboli = lista(cat::immagini_set(*esp, "symbol"));
    if (!simboli.isEmpty()) {
      auto* simbolo = new ui::CardArt({.width = 18,
                                       .radius = 0,
                                       .ratio = 1.0,
                                       .placeholder = "transparent",
                                       .fit = true,
                                       .solo_con_immagine = true});
      simbolo->setFixedSize(18, 18);
      simbolo->set_pixmap(ctx.immagini()->get(simboli));
      logos[simboli.first()] = simbolo;
      riga_nome->addWidget(simbolo);
    }
  }
  riga_nome->addWidget(ui::label(prima.espansione ? q_(*prima.espansione) : QStringLiteral("Senza espansione"),
                                 QStringLiteral("Subtitle")));
  riga_nome->addStretch();
  colonna->addLayout(riga_nome);
  const std::optional<long long> totale =
      esp ? (esp->tot_stampate ? esp->tot_stampate : esp->tot_carte) : prima.tot_carte;
  colonna->addWidget(ui::label(
      totale && *totale != 0 ? QStringLiteral("%1 / %2 carte").arg(ui::fmt_intero(g.carte)).arg(ui::fmt_intero(*totale))
                             : QStringLiteral("%1 carte").arg(ui::fmt_intero(g.carte)),
      QStringLiteral("Muted")));
  testa->addLayout(colonna);
  testa->addStretch();
  if (esp) {
    auto* apri = ui::button(QStringLiteral("Apri nel catalogo"), QStringLiteral("Ghost"));
    connect(apri, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this, esp_id](auto&&...) {
              naviga(QStringLiteral("catalogo"), {{QStringLiteral("espansione_id"), esp_id}});
            }));
    testa->addWidget(apri, 0, Qt::AlignTop);
  }
  v->addLayout(testa);
  auto* corpo = new QGridLayout;
  corpo->setSpacing(SPAZIO_SEZIONE);
  const int colonne = std::max(1, (width() - 120) / PASSO_SEZIONE);
  for (int k = 0; k < g.n; ++k) corpo->addWidget(_tile(std::size_t(g.da + k)), k / colonne, k % colonne);
  corpo->setColumnStretch(colonne, 1);
  v->addLayout(corpo);
  return s;
}

void CollezioneScreen::_img_ready(const QString& key, const QPixmap& p) {
  if (!_built) return;
  for (const auto& [id, t] : tiles)
    if (t && t->property("chiave").toString() == key) t->art->set_pixmap(p);
  if (auto it = logos.find(key); it != logos.end() && it->second) it->second->set_pixmap(p);
}

void CollezioneScreen::_click(const QString& possesso_id) {
  const auto m = mods_ | QApplication::keyboardModifiers();
  mods_ = {};
  if (selezione.clic(possesso_id, _ordine, m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier))) {
    if (!modo->isChecked()) {
      const QSignalBlocker b(modo);
      modo->setChecked(true);
      modo->setText(QStringLiteral("Selezione attiva"));
      barra->show();
    }
    _paint_sel();
    _refresh_sel();
    return;
  }
  dialogs::AzioniDialog d(ctx, possesso_id, this);
  if (d.valida()) _esegui(d);
}

bool CollezioneScreen::_esegui(QDialog& d) { return esegui ? esegui(d) : d.exec() == QDialog::Accepted; }

void CollezioneScreen::_paint_sel() {
  for (const auto& [id, t] : tiles)
    if (t) t->set_selected(selezione.contiene(id));
}

void CollezioneScreen::_sel_set(const QString& azione) {
  if (azione == "tutte")
    selezione.tutte(_ordine);
  else if (azione == "nessuna")
    selezione.nessuna();
  else if (azione == "inverti")
    selezione.inverti(_ordine);
  _paint_sel();
  _refresh_sel();
}

void CollezioneScreen::_sel_mode(bool on) {
  if (on)
    selezione.entra();
  else
    selezione.esci();
  {
    const QSignalBlocker b(modo);
    modo->setChecked(on);
  }
  modo->setText(on ? QStringLiteral("Selezione attiva") : QStringLiteral("Seleziona più carte"));
  barra->setVisible(on);
  _paint_sel();
  _refresh_sel();
}

void CollezioneScreen::_refresh_sel() {
  // Pruning an empty selection against every row of the drawing would only cost time.
  if (selezione.quante() > 0) selezione.pota(_ordine);
  const int n = selezione.quante();
  if (selezione.attiva()) {
    QString extra;
    if (n > 0) {
      std::vector<std::string> ids;
      for (const auto& id : selezione.ids()) ids.push_back(id.toStdString());
      const auto vp = core::prezzi::valore_possessi(
          ctx.db(), ids, {.fonte = ctx.fonte_prezzi().toStdString(), .noti = prezzi_.per(ctx.versione_prezzi())});
      extra = QStringLiteral("%1 copie · valore %2").arg(vp.copie).arg(ui::fmt_eur(vp.valore));
    }
    barra->set_info(n, extra);
    suggerimento->setText(
        QStringLiteral("Sei in modalità selezione: il clic seleziona. Premi Esc o “Esci” per tornare alle azioni."));
  } else {
    suggerimento->setText(
        QStringLiteral("Clicca una carta per le azioni · Shift+clic o Ctrl+clic per selezionarne più di una"));
  }
  fissa->setEnabled(n > 0);
  rimuovi->setEnabled(n > 0);
}

void CollezioneScreen::_rimuovi() {
  const int n = selezione.quante();
  if (n == 0) return;
  if (!ui::prompter().domanda(this, QStringLiteral("Rimuovi"),
                              QStringLiteral("Rimuovere %1 elementi dalla collezione?").arg(ui::fmt_intero(n))))
    return;
  // Copy by copy, without a common transaction: what was removed before a failure stays removed,
  // and the page shows it before the guard reports the failure.
  std::exception_ptr errore;
  try {
    for (const auto& id : selezione.ids()) col::rimuovi(ctx.db(), id.toStdString());
  } catch (...) {
    errore = std::current_exception();
  }
  _sel_mode(false);
  emit ctx.collezione_cambiata();
  if (errore) std::rethrow_exception(errore);
}

void CollezioneScreen::_snapshot() {
  if (selezione.quante() == 0) return;
  const auto nome =
      ui::prompter().chiedi_testo(this, QStringLiteral("Fissa il valore"),
                                  QStringLiteral("Nome dello snapshot (opzionale):"), {}, QStringLiteral("Salva"));
  if (!nome) return;
  std::vector<std::string> ids;
  for (const auto& id : selezione.ids()) ids.push_back(id.toStdString());
  const QString n = nome->trimmed();
  core::prezzi::crea_snapshot(ctx.db(), ids, n.isEmpty() ? std::nullopt : std::optional(n.toStdString()),
                              ctx.fonte_prezzi().toStdString());
  _sel_mode(false);
  ui::prompter().informa(this, QStringLiteral("Fatto"), QStringLiteral("Valore salvato. Lo ritrovi in Andamento."));
}

void CollezioneScreen::_excel() {
  try {
    dialogs::esporta_collezione(this, ctx, collezione_scelta());
  } catch (...) {
    ui::prompter().avvisa(this, QStringLiteral("Excel"),
                          QStringLiteral("Esportazione non disponibile: ") + ui::testo_eccezione());
  }
}

void CollezioneScreen::_menu_collezioni() {
  QMenu menu(this);
  const auto azione = [this](auto fn) { return [this, fn] { ui::guardia(this, AZIONE, [&] { (this->*fn)(); }); }; };
  connect(menu.addAction(QStringLiteral("Nuova collezione…")), &QAction::triggered, this,
          azione(&CollezioneScreen::_nuova));
  if (collezione_scelta()) {
    connect(menu.addAction(QStringLiteral("Rinomina…")), &QAction::triggered, this,
            azione(&CollezioneScreen::_rinomina));
    connect(menu.addAction(QStringLiteral("Elimina")), &QAction::triggered, this, azione(&CollezioneScreen::_elimina));
  }
  if (apri_menu)
    apri_menu(menu);
  else
    menu.exec(QCursor::pos());
}

void CollezioneScreen::_nuova() {
  const auto nome = ui::prompter().chiedi_testo(this, QStringLiteral("Nuova collezione"), QStringLiteral("Nome:"), {},
                                                QStringLiteral("Crea"));
  if (!nome || nome->trimmed().isEmpty()) return;
  const auto c = col::crea_collezione(ctx.db(), nome->trimmed().toStdString());
  emit ctx.collezione_cambiata();
  const int i = cb_coll->findData(q_(c.id));
  if (i >= 0) cb_coll->setCurrentIndex(i);
}

void CollezioneScreen::_rinomina() {
  const auto c = collezione_scelta();
  if (!c) return;
  const auto nome = ui::prompter().chiedi_testo(this, QStringLiteral("Rinomina"), QStringLiteral("Nome:"),
                                                cb_coll->currentText(), QStringLiteral("Rinomina"));
  if (!nome || nome->trimmed().isEmpty()) return;
  col::rinomina_collezione(ctx.db(), c->toStdString(), nome->trimmed().toStdString());
  emit ctx.collezione_cambiata();
}

void CollezioneScreen::_elimina() {
  const auto c = collezione_scelta();
  if (!c) return;
  if (!ui::prompter().domanda(this, QStringLiteral("Elimina"),
                              QStringLiteral("Eliminare «%1» e tutto il suo contenuto?").arg(cb_coll->currentText())))
    return;
  col::elimina_collezione(ctx.db(), c->toStdString());
  emit ctx.collezione_cambiata();
}

}  // namespace desktop::screens
