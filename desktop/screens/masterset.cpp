/*
 * Measures how much of each expansion the held copies cover, prices the missing cards and shows
 * the result as a list of started expansions that opens into a card grid. set_iniziati supplies
 * the list and stato_set the grid and the wishlist button; both price through Listino and add up
 * in Costo. The view shows the grid while esp_corrente is set and the list otherwise, and refresh
 * follows that. List rows and grid tiles are built by callbacks that read voci, mostrate and stato
 * by index, so those are filled before the callbacks are handed over.
 */
#include "desktop/screens/masterset.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/collezione.h"
#include "core/numeri.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/screens/collezione.h"
#include "desktop/screens/wishlist.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/image_cache.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/testata.h"

namespace desktop::screens {

namespace cat = core::catalogo;

namespace {

// The grid's heading: as wide as its whole name and info ask, so that the heading folds the chips
// under it before it cuts them.
class TitoloGriglia : public QWidget {
 public:
  // Adds the full text widths to the layout's own hint. Until the constructor has set both labels
  // the plain hint stands.
  QSize sizeHint() const override {
    QSize s = QWidget::sizeHint();
    if (nome && info)
      s.setWidth(s.width() + nome->fontMetrics().horizontalAdvance(nome->testo_completo()) +
                 info->fontMetrics().horizontalAdvance(info->testo_completo()));
    return s;
  }
  ui::ElidedLabel* nome = nullptr;
  ui::ElidedLabel* info = nullptr;
};

const QString AZIONE = QStringLiteral("Master set");

using desktop::ui::da_std;

QStringList lista(const std::vector<std::string>& v) {
  QStringList out;
  for (const auto& s : v) out << da_std(s);
  return out;
}

// The list prices of many cards as valore_unitario gives them for the plain variant, from the
// current prices of each card and source. The ids stay the caller's: they must outlive the
// Listino.
class Listino {
 public:
  // Gives each id a slot in prezzi_ at its own position and lets the price query fill the slots.
  // More than soglia ids switches from a lookup by id to reading the whole table. The index holds
  // views into ids, so the strings must be neither changed nor moved while the query runs.
  Listino(core::Db& db, const std::vector<std::string>& ids, const std::string& fonte, std::size_t soglia)
      : fonte_(fonte), prezzi_(ids.size()) {
    indice_.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) indice_.emplace(ids[i], i);
    if (ids.empty()) return;
    // Many cards: one pass over the table in its own order (through the index it would be a
    // probe of the table for every row).
    const bool tutta = ids.size() > soglia;
    // The unary + stops SQLite from using an index for that condition, which is what makes the
    // full pass go in table order. The short form passes the ids as one JSON array, so their
    // number does not change the statement.
    core::prezzi::attuali(
        db,
        tutta ? "+v.oggetto_tipo = 'carta'"
              : "v.oggetto_tipo = 'carta' AND v.oggetto_id IN (SELECT value FROM json_each(:carte))",
        tutta ? core::sql::Parametri{} : core::sql::Parametri{{":carte", nlohmann::json(ids).dump()}},
        [this](std::string_view, std::string_view id) -> std::vector<core::prezzi::Prezzo>* {
          // The full pass also meets cards nobody asked for; they have no slot and get null.
          const auto it = indice_.find(id);
          if (it == indice_.end()) return nullptr;
          // Room for both sources at once: one allocation per card rather than two.
          auto& v = prezzi_[it->second];
          if (v.capacity() == 0) v.reserve(2);
          return &v;
        },
        core::prezzi::Cifre::listino);
  }

  // The list price of the i-th card given.
  std::optional<double> prezzo(std::size_t i) const {
    // The position is not checked: i must be below the number of ids given. A card for which no
    // price was found has an empty slot.
    return core::prezzi::valore_unitario(prezzi_[i], "normal", fonte_);
  }

 private:
  std::string fonte_;
  std::vector<std::vector<core::prezzi::Prezzo>> prezzi_;
  std::unordered_map<std::string_view, std::size_t> indice_;
};

// A running total kept unrounded; the callers round it once at the end. Prices of 1.50, none and 0
// give costo 1.50 and senza_prezzo 2.
struct Costo {
  double costo = 0;
  long long senza_prezzo = 0;
  // A price that is there and not 0 counts; the others are named.
  void conta(std::optional<double> v) {
    if (v && *v != 0)
      costo += *v;
    else
      ++senza_prezzo;
  }
};

// The condition for a copy that counts: a card, not deleted, and held. It needs possessi under the
// alias p. A null ?1 lets every collection through, and its two uses take a single bind.
const std::string COPIE_VIVE =
    "p.oggetto_tipo = 'carta' AND p.deleted_at IS NULL AND p.stato = 'posseduto'"
    " AND (?1 IS NULL OR p.collezione_id = ?1)";

// Binding without a value sets ?1 to null, which switches the collection filter off. The statement
// must contain ?1, or the bind fails.
void lega_collezione(SQLite::Statement& q, const std::optional<std::string>& c) {
  if (c)
    q.bind(1, *c);
  else
    q.bind(1);
}

// The text a logo shows in place of its picture: the expansion's code, or its id when the code is
// missing or empty, cut to eight characters.
QString codice_di(const cat::Espansione& e) {
  return (e.codice && !e.codice->empty() ? da_std(*e.codice) : da_std(e.id)).toUpper().left(8);
}

// A list row: a left press anywhere opens the expansion.
class RigaSet : public QFrame {
 public:
  explicit RigaSet(std::function<void()> apri) : apri_(std::move(apri)) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      e->accept();
      apri_();
      return;
    }
    // Other buttons go to the base class, which lets the press travel on to the parent widget.
    QFrame::mousePressEvent(e);
  }

 private:
  std::function<void()> apri_;
};

}  // namespace

// Splits one expansion's cards into held and missing, then prices only the missing ones. poss
// gives the copies per held card; mancanti keeps the order in which carte_di returns the cards.
StatoSet stato_set(core::Db& db, const std::string& esp_id, const OpzioniStato& opzioni) {
  StatoSet s;
  s.carte = cat::carte_di(db, esp_id);
  if (opzioni.collezione_id) {
    // CROSS JOIN fixes the order in SQLite: first the expansion's cards, then the copies of each.
    // The unary + on the other columns keeps their indexes out of the choice, leaving the lookup
    // by card.
    SQLite::Statement q(db,
                        "SELECT p.oggetto_id, SUM(p.quantita) FROM carte c CROSS JOIN possessi p"
                        " ON p.oggetto_tipo = 'carta' AND p.oggetto_id = c.id"
                        " WHERE c.espansione_id = ?2 AND +p.deleted_at IS NULL AND +p.stato = 'posseduto'"
                        " AND +p.collezione_id = ?1 GROUP BY p.oggetto_id");
    lega_collezione(q, opzioni.collezione_id);
    q.bind(2, esp_id);
    while (q.executeStep()) s.poss[q.getColumn(0).getString()] = q.getColumn(1).getInt64();
  } else {
    s.poss = core::collezione::posseduti_in_espansione(db, esp_id);
  }
  // Runs parallel to s.mancanti and is complete before Listino is made, since Listino keeps views
  // into its strings. A card is held when it has an entry in poss, whatever the quantity there.
  std::vector<std::string> ids;
  for (const auto& c : s.carte)
    if (!s.poss.count(c.id)) {
      s.mancanti.push_back(c);
      ids.push_back(c.id);
    }
  Listino listino(db, ids, opzioni.fonte, opzioni.soglia_scansione);
  Costo c;
  for (std::size_t i = 0; i < ids.size(); ++i) c.conta(listino.prezzo(i));
  s.costo_mancanti = core::numeri::round2(c.costo);
  s.senza_prezzo = c.senza_prezzo;
  return s;
}

// Works in passes over whole sets of rows rather than calling stato_set for each expansion:
// collect the held ids, count cards per expansion, drop the expansions without a held card, price
// what is missing, then sort.
std::vector<VoceSet> set_iniziati(core::Db& db, const OpzioniStato& opzioni) {
  // The held cards, from one pass over the copies.
  std::unordered_set<std::string> possedute;
  {
    SQLite::Statement q(
        db,
        "SELECT p.oggetto_id FROM possessi p WHERE +p.oggetto_tipo = 'carta'"
        " AND +p.deleted_at IS NULL AND +p.stato = 'posseduto' AND (?1 IS NULL OR p.collezione_id = ?1)");
    lega_collezione(q, opzioni.collezione_id);
    while (q.executeStep()) possedute.emplace(q.getColumn(0).getText());
  }
  if (possedute.empty()) return {};

  // The cards of the expansions they start: with many, one pass over every card (an index holds
  // both columns) and the others dropped after; with few, only those expansions' cards.
  struct Conto {
    long long carte = 0, possedute = 0;
    Costo costo;
  };
  // di[i] points to the count of the expansion that mancanti[i] belongs to. The pointers stay good
  // while conti grows, because an unordered_map does not move its elements when it rehashes; a
  // container that moves them would break this.
  std::unordered_map<std::string, Conto> conti;
  std::vector<std::string> mancanti;
  std::vector<Conto*> di;
  {
    const bool tutte = possedute.size() > opzioni.soglia_scansione;
    SQLite::Statement q(db, tutte ? std::string("SELECT id, espansione_id FROM carte WHERE espansione_id IS NOT NULL")
                                  : "SELECT c.id, c.espansione_id FROM carte c WHERE c.espansione_id IN"
                                    " (SELECT k.espansione_id FROM possessi p JOIN carte k ON k.id = p.oggetto_id"
                                    " WHERE " +
                                        COPIE_VIVE + ")");
    // Only the short statement contains ?1, so only that one is bound.
    if (!tutte) lega_collezione(q, opzioni.collezione_id);
    std::string id;
    while (q.executeStep()) {
      id = q.getColumn(0).getText();
      Conto& c = conti[q.getColumn(1).getString()];
      ++c.carte;
      if (possedute.count(id)) {
        ++c.possedute;
        continue;
      }
      mancanti.push_back(id);
      di.push_back(&c);
    }
  }
  {
    // Only the started expansions' missing cards are priced.
    std::size_t n = 0;
    // This waits until all cards are read, because a held card may come after missing ones of the
    // same expansion. With A1 missing, B1 missing and A2 held, A1 stays and B1 goes. Both vectors
    // are packed in place with the same n, which keeps them parallel.
    for (std::size_t i = 0; i < mancanti.size(); ++i)
      if (di[i]->possedute > 0) {
        if (n != i) mancanti[n] = std::move(mancanti[i]);
        di[n++] = di[i];
      }
    mancanti.resize(n);
    di.resize(n);
  }
  // Must follow the packing above: the entries erased here are those whose pointers have just left
  // di.
  std::erase_if(conti, [](const auto& e) { return e.second.possedute == 0; });
  if (conti.empty()) return {};
  std::vector<cat::Espansione> esp;
  for (auto& e : cat::espansioni(db))
    if (conti.count(e.id)) esp.push_back(std::move(e));

  // From here on mancanti must not change, as listino holds views into it. The costs reach conti
  // through di before the loop below copies them out.
  Listino listino(db, mancanti, opzioni.fonte, opzioni.soglia_scansione);
  for (std::size_t i = 0; i < mancanti.size(); ++i) di[i]->costo.conta(listino.prezzo(i));
  std::vector<VoceSet> out;
  out.reserve(esp.size());
  for (auto& e : esp) {
    const Conto& c = conti[e.id];
    VoceSet v;
    v.carte = c.carte;
    v.possedute = c.possedute;
    v.mancanti = c.carte - c.possedute;
    v.costo_mancanti = core::numeri::round2(c.costo.costo);
    v.senza_prezzo = c.costo.senza_prezzo;
    // An expansion that got this far has at least one held card, so carte is at least 1; the
    // fallback only keeps the division defined.
    v.completamento = static_cast<double>(v.possedute) / static_cast<double>(v.carte ? v.carte : 1);
    v.esp = std::move(e);
    out.push_back(std::move(v));
  }
  // Most complete first. Name and then id settle ties, so equal expansions do not change places
  // between reads.
  std::sort(out.begin(), out.end(), [](const VoceSet& a, const VoceSet& b) {
    if (a.completamento != b.completamento) return a.completamento > b.completamento;
    if (a.esp.nome != b.esp.nome) return a.esp.nome < b.esp.nome;
    return a.esp.id < b.esp.id;
  });
  return out;
}

QString testo_riga(const VoceSet& v) {
  // nearbyint rounds halves to the even number in the default rounding mode: 1 card of 8 is 12.5
  // and shows 12, 3 of 8 is 37.5 and shows 38. llround then only converts the whole number.
  const long long percento = std::llround(std::nearbyint(100.0 * v.completamento));
  QString t =
      QStringLiteral("%1 / %2 carte · %3 %").arg(ui::fmt_intero(v.possedute), ui::fmt_intero(v.carte)).arg(percento);
  if (v.mancanti > 0) {
    t += QStringLiteral(" · mancano %1 (≈ %2 a listino").arg(v.mancanti).arg(ui::fmt_eur(v.costo_mancanti));
    if (v.senza_prezzo > 0) t += QStringLiteral(", %1 senza prezzo").arg(ui::fmt_intero(v.senza_prezzo));
    t += QStringLiteral(")");
  } else {
    t += QStringLiteral(" · set completo");
  }
  return t;
}

MasterSetView::MasterSetView(CollezioneScreen& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), ctx_(screen.contesto()), lettura_(ctx_, this, AZIONE) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  stack = new QStackedWidget;
  v->addWidget(stack);

  // The list goes in first and the grid page second: apri and torna switch between them by the
  // indexes 1 and 0.
  elenco = new ui::ColonnaPigra(10, QMargins(2, 2, 6, 2));
  stack->addWidget(elenco);

  auto* pagina = new QWidget;
  auto* pv = new QVBoxLayout(pagina);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->setSpacing(10);
  auto* titolo = new TitoloGriglia;
  auto* testa = new QHBoxLayout(titolo);
  testa->setContentsMargins(0, 0, 0, 0);
  testa->setSpacing(10);
  indietro = ui::button({}, QStringLiteral("Ghost"), {.icon = "back"});
  indietro->setFixedWidth(36);
  nome = new ui::ElidedLabel({}, QStringLiteral("Subtitle"));
  // Cut with "…" on a laptop's 1366 px rather than pushing the filter chips under one another.
  info = new ui::ElidedLabel({}, QStringLiteral("Muted"));
  // Without these two pointers the heading's sizeHint leaves out the texts, and Testata would have
  // too small a width to go by.
  titolo->nome = nome;
  titolo->info = info;
  filtro = new ui::ChipBar({{"tutte", "Tutte"}, {"mancanti", "Solo mancanti"}, {"possedute", "Solo possedute"}},
                           QStringLiteral("tutte"));
  wishlist = ui::button(QStringLiteral("Mancanti → Wishlist"), {}, {.icon = "wishlist"});
  testa->addWidget(indietro);
  testa->addWidget(nome, 2);
  testa->addWidget(info, 1);
  // The chips and the button under the name where one row would cut it (a laptop at 125 %).
  pv->addWidget(new ui::Testata(titolo, {filtro, wishlist}));
  griglia = new ui::FlowGrid(16, 170);
  pv->addWidget(griglia, 1);
  stack->addWidget(pagina);

  connect(indietro, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { torna(); }));
  connect(filtro, &ui::ChipBar::changed, this, ui::protetto(this, AZIONE, [this](auto&&...) { griglia_(); }));
  connect(wishlist, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this](auto&&...) { wishlist_(); }));
  connect(ctx_.immagini(), &ui::ImageCache::ready, this,
          [this](const QString& k, const QPixmap& p) { img_ready_(k, p); });
}

// No chosen collection becomes nullopt, which the queries read as all collections.
std::optional<std::string> MasterSetView::collezione_() const {
  const auto c = screen_.collezione_scelta();
  return c ? std::optional(c->toStdString()) : std::nullopt;
}

// With an expansion open only the grid is redrawn; the list catches up when torna calls back here.
// The list is read again only if its key, which includes the price source and the collection, is
// no longer fresh.
void MasterSetView::refresh() {
  if (esp_corrente) {
    griglia_();
    return;
  }
  const auto c = collezione_();
  const auto chiave = Chiave::di(ctx_, c ? da_std(*c) : QString());
  if (lettura_.fresca(chiave)) return;
  const OpzioniStato o{.fonte = chiave.fonte.toStdString(), .collezione_id = c};
  // Every started expansion is priced card by card: a collection of some size is read on a
  // worker and the list drawn when it answers, whole.
  lettura_.chiedi(
      chiave, copie_tenute_() <= soglia_lavoro, [o](core::Db& db, auto&) { return set_iniziati(db, o); },
      [this](std::vector<VoceSet>& v) {
        voci = std::move(v);
        elenco_();
      });
}

long long MasterSetView::copie_tenute_() {
  return righe_fino_a(ctx_, "SELECT 1 FROM possessi p WHERE " + COPIE_VIVE, soglia_lavoro);
}

void MasterSetView::elenco_() {
  // These entries belong to the rows about to be replaced; riga_ adds new ones as it builds.
  logos.clear();
  if (voci.empty()) {
    elenco->set_blocchi(
        1,
        [](int) {
          return ui::label(
              QStringLiteral("Nessuna carta in collezione: il master set parte dalla prima carta che aggiungi."),
              QStringLiteral("Muted"));
        },
        [](int, int) { return 20; });
    return;
  }
  const int n = static_cast<int>(voci.size());
  // Block 0 is the heading, so block i shows voci[i - 1]. The callback reads voci each time it
  // runs, so voci may change only together with a new call to set_blocchi.
  elenco->set_blocchi(
      n + 1,
      [this, n](int i) -> QWidget* {
        if (i == 0)
          return ui::label(QStringLiteral("%1 espansioni iniziate · ordinate per completamento").arg(ui::fmt_intero(n)),
                           QStringLiteral("Muted"));
        return riga_(voci[static_cast<std::size_t>(i - 1)]);
      },
      [](int i, int) { return i == 0 ? 20 : 92; });
}

// Builds one row of the list. The handlers capture a copy of the id rather than v, which lives in
// voci and is replaced by the next read.
QWidget* MasterSetView::riga_(const VoceSet& v) {
  const QString id = da_std(v.esp.id);
  auto* riga = new RigaSet([this, id] { ui::guardia(this, AZIONE, [&] { apri(id); }); });
  riga->setObjectName(QStringLiteral("Card"));
  riga->setCursor(Qt::PointingHandCursor);
  auto* h = new QHBoxLayout(riga);
  h->setContentsMargins(16, 12, 16, 12);
  h->setSpacing(16);
  auto* logo = new ui::CardArt(
      {.width = 120, .radius = 6, .ratio = 0.42, .logo = true, .fit = true, .placeholder_text = codice_di(v.esp)});
  const QStringList loghi = lista(cat::immagini_set(v.esp, "logo"));
  if (!loghi.isEmpty()) {
    logo->set_pixmap(ctx_.immagini()->get(loghi));
    // img_ready_ finds this logo by its first candidate when a picture with that key becomes
    // ready.
    logos[loghi.first()] = logo;
  }
  connect(logo, &ui::CardArt::clicked, this, [this, id] { ui::guardia(this, AZIONE, [&] { apri(id); }); });
  h->addWidget(logo);
  auto* mezzo = new QVBoxLayout;
  mezzo->setSpacing(4);
  QString titolo = da_std(v.esp.nome);
  // Shows the year alone, the first four characters of the date; a shorter date is left out.
  if (v.esp.data_uscita && v.esp.data_uscita->size() >= 4)
    titolo += QStringLiteral(" · ") + da_std(v.esp.data_uscita->substr(0, 4));
  mezzo->addWidget(new ui::ElidedLabel(titolo, QStringLiteral("Subtitle")));
  auto* barra = new QProgressBar;
  // The maximum is at least 1 because a QProgressBar ranging from 0 to 0 shows a busy animation.
  barra->setRange(0, static_cast<int>(v.carte ? v.carte : 1));
  barra->setValue(static_cast<int>(v.possedute));
  barra->setTextVisible(false);
  mezzo->addWidget(barra);
  mezzo->addWidget(
      new ui::ElidedLabel(testo_riga(v), v.mancanti == 0 ? QStringLiteral("Up") : QStringLiteral("Muted")));
  h->addLayout(mezzo, 1);
  auto* apri_b = ui::button(QStringLiteral("Apri"), QStringLiteral("Ghost"), {.icon = "external"});
  connect(apri_b, &QPushButton::clicked, this, ui::protetto(this, AZIONE, [this, id](auto&&...) { apri(id); }));
  h->addWidget(apri_b);
  return riga;
}

// esp_corrente is set first, since griglia_ returns at once without it. Each opening starts again
// from the filter that shows all cards.
void MasterSetView::apri(const QString& esp_id) {
  esp_corrente = esp_id;
  stack->setCurrentIndex(1);
  filtro->select(QStringLiteral("tutte"), false);
  griglia_();
}

void MasterSetView::torna() {
  // Cleared before refresh, which would otherwise redraw the grid instead of the list.
  esp_corrente.reset();
  stack->setCurrentIndex(0);
  refresh();
}

// Reads the open expansion afresh and rebuilds heading and tiles, also when only the filter
// changed. The heading counts the whole expansion whatever the filter: 102 cards with 30 missing
// give "72 / 102 · mancano 30".
void MasterSetView::griglia_() {
  if (!esp_corrente) return;
  auto& db = ctx_.db();
  const std::string fonte = ctx_.fonte_prezzi().toStdString();
  const auto esp = cat::espansione(db, esp_corrente->toStdString());
  stato = stato_set(db, esp_corrente->toStdString(), {.fonte = fonte, .collezione_id = collezione_()});
  nome->setText(esp ? da_std(esp->nome) : QString());
  const auto m = static_cast<long long>(stato.mancanti.size());
  QString t = QStringLiteral("%1 / %2 · mancano %3")
                  .arg(ui::fmt_intero(static_cast<long long>(stato.carte.size()) - m),
                       ui::fmt_intero(static_cast<long long>(stato.carte.size())), ui::fmt_intero(m));
  t += m > 0 ? QStringLiteral(" · ≈ %1 per completarlo").arg(ui::fmt_eur(stato.costo_mancanti))
             : QStringLiteral(" · completo!");
  info->setText(t);
  wishlist->setEnabled(m > 0);
  const QString f = filtro->current();
  mostrate.clear();
  for (const auto& c : stato.carte) {
    const bool posseduta = stato.poss.count(c.id) > 0;
    if ((f == "mancanti" && posseduta) || (f == "possedute" && !posseduta)) continue;
    mostrate.push_back(c);
  }
  // Emptied before set_celle, because the callback given there adds each tile it builds.
  tiles.clear();
  const QString tot = esp && esp->tot_carte ? QString::number(*esp->tot_carte) : QStringLiteral("?");
  // tot and fonte are captured by value, so the callback does not depend on this call's locals;
  // the card and its copies come from mostrate and stato. Every tile shows a list price, held or
  // not, while the heading's cost covers missing cards only.
  griglia->set_celle(static_cast<int>(mostrate.size()), [this, tot, fonte](int i) -> QWidget* {
    const auto& c = mostrate[static_cast<std::size_t>(i)];
    auto* t = new ui::Tile(QVariantList{QStringLiteral("carta"), da_std(c.id)}, 150);
    QString sotto = da_std(c.numero) + "/" + tot;
    if (c.rarita) sotto += QStringLiteral(" · ") + da_std(*c.rarita);
    t->set_text(da_std(c.nome), sotto,
                ui::fmt_eur(core::prezzi::valore_unitario(ctx_.db(), "carta", c.id, "normal", fonte)));
    const auto p = stato.poss.find(c.id);
    if (p != stato.poss.end()) {
      t->set_badge(QStringLiteral("×%1").arg(ui::fmt_intero(p->second)));
    } else {
      t->set_badge(QStringLiteral("manca"));
      t->art->set_dim(true);
    }
    const QStringList cand = lista(cat::immagini(ctx_.db(), "carta", c.id, true));
    // The key img_ready_ compares with; it stays empty for a card without pictures.
    t->setProperty("chiave", cand.isEmpty() ? QString() : ui::ImageCache::key_of(cand));
    if (!cand.isEmpty()) t->art->set_pixmap(ctx_.immagini()->get(cand));
    connect(t, &ui::Tile::clicked, this, ui::protetto(this, AZIONE, [this](const QVariant& v) { click_(v); }));
    tiles.emplace_back(t);
    return t;
  });
}

// Unpacks the type and id that griglia_ put in the tile. When esegui is set it receives the dialog
// in place of the modal exec.
void MasterSetView::click_(const QVariant& payload) {
  const auto l = payload.toList();
  dialogs::DettaglioDialog d(ctx_, l.value(0).toString(), l.value(1).toString(), this);
  if (esegui)
    esegui(d);
  else
    d.exec();
}

// Computes the missing cards again instead of taking them from the grid, so the filter on show
// does not limit what is added.
void MasterSetView::wishlist_() {
  if (!esp_corrente) return;
  auto& db = ctx_.db();
  const auto s = stato_set(db, esp_corrente->toStdString(),
                           {.fonte = ctx_.fonte_prezzi().toStdString(), .collezione_id = collezione_()});
  {
    // One transaction holds all the additions, and the block closes it before the signal, so
    // whoever reacts to collezione_cambiata reads committed rows.
    core::db::Transazione t(db);
    for (const auto& c : s.mancanti) aggiungi_wishlist(db, "carta", c.id);
    t.commit();
  }
  emit ctx_.collezione_cambiata();
  ui::prompter().informa(this, QStringLiteral("Wishlist"),
                         QStringLiteral("%1 carte mancanti aggiunte alla wishlist.")
                             .arg(ui::fmt_intero(static_cast<long long>(s.mancanti.size()))));
}

void MasterSetView::img_ready_(const QString& key, const QPixmap& p) {
  // Goes through all the tiles without stopping at a match, since several may wait for the same
  // picture. Tiles and logos are checked for null before use.
  for (const auto& t : tiles)
    if (t && t->property("chiave").toString() == key) t->art->set_pixmap(p);
  if (auto it = logos.find(key); it != logos.end() && it->second) it->second->set_pixmap(p);
}

}  // namespace desktop::screens
