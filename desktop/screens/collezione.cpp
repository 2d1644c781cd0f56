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
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <set>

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
// Rows whose values and pictures are read together: about a screenful of tiles.
constexpr std::size_t BLOCCO = 64;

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

std::vector<col::RigaCollezione> righe_collezione(core::Db& db, const std::optional<QString>& collezione,
                                                  const QString& cerca, const QString& filtro, const QString& vista) {
  col::OpzioniElenco o;
  if (collezione) o.collezione_id = collezione->toStdString();
  const QString c = cerca.trimmed();
  if (!c.isEmpty()) o.cerca = c.toStdString();
  if (filtro == "carta" || filtro == "prodotto") o.tipo = filtro.toStdString();
  o.solo_in_vendita = filtro == "vendita";
  o.ordina = filtro == "top" ? "prezzo" : vista == "espansioni" ? "espansione" : "nome";
  o.trend = false;
  auto righe = col::elenco(db, o);
  if (filtro == "JP")
    std::erase_if(righe, [](const col::RigaCollezione& r) { return !r.oggetto_id.starts_with("jp-"); });
  if (filtro == "top" && righe.size() > std::size_t(CollezioneScreen::TOP)) righe.resize(CollezioneScreen::TOP);
  return righe;
}

LetturaCollezione leggi_collezione(core::Db& db, const RichiestaCollezione& r) {
  LetturaCollezione l;
  // One read transaction (a plain BEGIN takes no write lock): rows and figures come from the
  // same state of the store. Inside a caller's transaction that state is already fixed.
  const bool propria = sqlite3_get_autocommit(db.getHandle()) != 0;
  if (propria) db.exec("BEGIN");
  try {
    l.righe = righe_collezione(db, r.collezione, r.cerca, r.filtro, r.vista);
    if (r.cifre) {
      l.valore = core::prezzi::valore_possessi(
          db, std::nullopt,
          {.collezione_id = r.collezione ? std::optional(r.collezione->toStdString()) : std::nullopt,
           .fonte = r.fonte});
      l.completo = set_piu_completo(db);
    }
    if (propria) db.exec("COMMIT");
  } catch (...) {
    if (propria) db.exec("ROLLBACK");
    throw;
  }
  l.ordine.reserve(l.righe.size());
  for (const auto& x : l.righe) l.copie += x.quantita;
  if (r.vista == "espansioni") {
    std::map<QString, std::size_t> dove;
    for (std::size_t i = 0; i < l.righe.size(); ++i) {
      const QString k = l.righe[i].espansione_id ? q_(*l.righe[i].espansione_id) : SENZA;
      auto [it, nuovo] = dove.try_emplace(k, l.gruppi.size());
      if (nuovo) l.gruppi.push_back({k, {}});
      l.gruppi[it->second].second.push_back(static_cast<int>(i));
    }
    for (const auto& [k, indici] : l.gruppi)
      for (int i : indici) l.ordine.push_back(q_(l.righe[std::size_t(i)].possesso_id));
  } else {
    for (const auto& x : l.righe) l.ordine.push_back(q_(x.possesso_id));
  }
  return l;
}

CollezioneScreen::~CollezioneScreen() {
  if (auto* j = qobject_cast<ui::Lavoro*>(lavoro_.data())) j->interrompi();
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
    SQLite::Statement q(ctx.db(), "SELECT COUNT(*) FROM possessi WHERE deleted_at IS NULL AND stato = 'posseduto'");
    q.executeStep();
    tenute_ = {v, q.getColumn(0).getInt64()};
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
                        .cifre = cifre_da_mostrare_};
  if (!lavoro_ && copie_tenute_() <= soglia_lavoro) {
    sospesa_.reset();
    applica_(leggi_collezione(ctx.db(), r));
    return;
  }
  if (lavoro_) {
    // The running reading is overtaken: this one follows it.
    sospesa_ = std::move(r);
    return;
  }
  lancia_(std::move(r));
}

void CollezioneScreen::lancia_(RichiestaCollezione r) {
  const quint64 gen = generazione_;
  auto* job = new ui::Lavoro(
      [r](ui::Lavoro& l) -> QVariant {
        // A new connection starts with an empty page cache: mapped, it reads the pages the
        // system already holds instead of copying each one in.
        l.db().exec("PRAGMA mmap_size = 1073741824");
        return QVariant::fromValue(std::make_shared<LetturaCollezione>(leggi_collezione(l.db(), r)));
      },
      {.db_path = ctx.db_path(), .migra = false});
  lavoro_ = job;
  const auto dopo = [this] {
    lavoro_.clear();
    if (sospesa_) {
      auto s = std::move(*sospesa_);
      sospesa_.reset();
      s.cifre = cifre_da_mostrare_;
      lancia_(std::move(s));
    }
  };
  connect(job, &ui::Lavoro::riuscito, this, [this, gen, dopo](const QVariant& v) {
    // Overtaken by a newer request: only the newest reading is drawn, whole.
    if (gen == generazione_)
      ui::guardia(this, AZIONE, [&] { applica_(std::move(*v.value<std::shared_ptr<LetturaCollezione>>())); });
    dopo();
  });
  connect(job, &ui::Lavoro::fallito, this, [this, dopo](const QString& e) {
    dopo();
    if (!sospesa_ && !lavoro_) ui::guardia(this, AZIONE, [&] { throw core::Errore(e.toStdString()); });
  });
  job->lancia();
}

void CollezioneScreen::applica_(LetturaCollezione&& l) {
  if (l.valore) mostra_cifre_(l);
  righe = std::move(l.righe);
  _ordine = std::move(l.ordine);
  gruppi_ = std::move(l.gruppi);
  badge->setText(QStringLiteral("%1 copie").arg(l.copie));
  disegna_();
}

void CollezioneScreen::_refresh_stats() { leggi_(true); }

void CollezioneScreen::mostra_cifre_(const LetturaCollezione& l) {
  cifre_da_mostrare_ = false;
  const auto& vp = *l.valore;

  QString sotto = QStringLiteral("%1 copie").arg(vp.copie);
  if (vp.senza_valore) sotto += QStringLiteral(" · %1 senza prezzo").arg(vp.senza_valore);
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
  if (const auto& s = l.completo)
    completo->set(q_(s->espansione),
                  QStringLiteral("%1 / %2 · %3 %").arg(s->possedute).arg(s->totale).arg(s->percento));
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

const CollezioneScreen::DatiTile& CollezioneScreen::_dati(std::size_t i) {
  if (const auto it = dati_.find(i); it != dati_.end()) return it->second;
  // The block around the row in one valuation and one picture read: a tile at a time would
  // prepare the same statements for every tile of the screen.
  auto& db = ctx.db();
  const std::size_t da = i - i % BLOCCO, a = std::min(righe.size(), da + BLOCCO);
  std::vector<std::string> ids;
  std::vector<cat::OggettoCatalogo> oggetti;
  for (std::size_t k = da; k < a; ++k) {
    ids.push_back(righe[k].possesso_id);
    oggetti.push_back({righe[k].oggetto_tipo, righe[k].oggetto_id});
  }
  std::map<std::string, std::optional<double>> valori;
  for (auto& c : core::prezzi::valori_possesso(db, ids, {.fonte = ctx.fonte_prezzi().toStdString()}))
    valori.emplace(std::move(c.id), c.valore);
  const auto link = cat::link_oggetti(db, oggetti, true);
  for (std::size_t k = da; k < a; ++k) {
    DatiTile d;
    if (const auto it = valori.find(righe[k].possesso_id); it != valori.end()) d.valore = it->second;
    d.immagini = lista(link[k - da].immagini);
    dati_.insert_or_assign(k, std::move(d));
  }
  return dati_.at(i);
}

ui::Tile* CollezioneScreen::_tile(std::size_t i) {
  const auto& r = righe[i];
  const DatiTile& dati = _dati(i);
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
  t->set_badge(QStringLiteral("×%1").arg(r.quantita) + (r.in_vendita ? QStringLiteral(" · in vendita") : QString()));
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
  dati_.clear();
  const QString v = vista();
  const bool ms = v == "masterset";
  for (QWidget* w : std::initializer_list<QWidget*>{filtri, cerca, modo, suggerimento}) w->setVisible(!ms);
  if (ms) {
    // No tile of this page on show: the selection goes.
    _ordine.clear();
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
  if (v == "espansioni") {
    griglia->hide();
    griglia->clear();
    const int alta = _altezza_tile();
    sezioni->show();
    sezioni->set_blocchi(
        static_cast<int>(gruppi_.size()),
        [this](int i) { return _sezione(gruppi_[std::size_t(i)].first, gruppi_[std::size_t(i)].second); },
        [this, alta](int i, int) {
          const int colonne = std::max(1, (width() - 120) / PASSO_SEZIONE);
          const int n = static_cast<int>(gruppi_[std::size_t(i)].second.size());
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

QWidget* CollezioneScreen::_sezione(const QString& esp_id, const std::vector<int>& indici) {
  auto& db = ctx.db();
  const auto& prima = righe[std::size_t(indici.front())];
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
  std::set<std::string> carte;
  for (int i : indici)
    if (righe[std::size_t(i)].oggetto_tipo == "carta") carte.insert(righe[std::size_t(i)].oggetto_id);
  const std::optional<long long> totale =
      esp ? (esp->tot_stampate ? esp->tot_stampate : esp->tot_carte) : prima.tot_carte;
  colonna->addWidget(ui::label(totale && *totale != 0 ? QStringLiteral("%1 / %2 carte").arg(carte.size()).arg(*totale)
                                                      : QStringLiteral("%1 carte").arg(carte.size()),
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
  for (std::size_t k = 0; k < indici.size(); ++k)
    corpo->addWidget(_tile(std::size_t(indici[k])), int(k) / colonne, int(k) % colonne);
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
      const auto vp = core::prezzi::valore_possessi(ctx.db(), ids, {.fonte = ctx.fonte_prezzi().toStdString()});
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
                              QStringLiteral("Rimuovere %1 elementi dalla collezione?").arg(n)))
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
