/*
 * Keeps the list of wanted objects with their target prices, both as rows of the preferiti table
 * and as a page to edit them. A refresh reads the rows, adds names and market values from the
 * catalogue and the prices, and hands them to mostra_, which fills the table. An edit or a removal
 * takes the row's id from its first cell, writes to the database and ends in scritta_, which tells
 * the other pages and reads everything again. Since filling the table raises the same signal as an
 * edit, riempiendo_ tells the two apart.
 */
#include "desktop/screens/wishlist.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "core/catalogo.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "core/sql.h"
#include "desktop/app_context.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"

namespace desktop::screens {

static const Registra<WishlistScreen> registrato{40};

namespace {

QTableWidgetItem* cella(const QString& testo, bool a_destra = false) {
  return ui::cella(testo, a_destra ? ui::A_DESTRA : Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

// Adding an object that is already there updates its row instead of making a second one. A removed
// wish comes back with its old id and created_at, hence in its old place in the list. The target
// is replaced too: adding again without one clears the earlier price. The conflict clause needs a
// unique index on the three columns it names.
void aggiungi_wishlist(core::Db& db, const std::string& tipo, const std::string& oid,
                       std::optional<double> prezzo_target) {
  const std::string ora = core::db::now_iso();
  SQLite::Statement q(db,
                      "INSERT INTO preferiti(id, oggetto_tipo, oggetto_id, tipo, prezzo_target, created_at, updated_at)"
                      " VALUES(?1, ?2, ?3, 'wishlist', ?4, ?5, ?5)"
                      " ON CONFLICT(oggetto_tipo, oggetto_id, tipo) DO UPDATE SET deleted_at = NULL,"
                      " prezzo_target = excluded.prezzo_target, updated_at = excluded.updated_at");
  q.bind(1, core::db::new_id());
  q.bind(2, tipo);
  q.bind(3, oid);
  core::sql::lega(q, 4, prezzo_target);
  q.bind(5, ora);
  q.exec();
}

// Newest first; rowid settles the order of rows created at the same instant.
std::vector<RigaWishlist> righe_wishlist(core::Db& db) {
  SQLite::Statement q(db,
                      "SELECT id, oggetto_tipo, oggetto_id, prezzo_target FROM preferiti"
                      " WHERE tipo = 'wishlist' AND deleted_at IS NULL ORDER BY created_at DESC, rowid DESC");
  std::vector<RigaWishlist> out;
  while (q.executeStep()) {
    RigaWishlist r;
    r.id = q.getColumn(0).getString();
    r.oggetto_tipo = q.getColumn(1).getString();
    r.oggetto_id = q.getColumn(2).getString();
    r.prezzo_target = core::sql::reale_o(q.getColumn(3));
    out.push_back(std::move(r));
  }
  return out;
}

// An empty target is stored as NULL, which clears the price.
void imposta_obiettivo(core::Db& db, const std::string& id, std::optional<double> prezzo_target) {
  SQLite::Statement q(db, "UPDATE preferiti SET prezzo_target = ?1, updated_at = ?2 WHERE id = ?3");
  core::sql::lega(q, 1, prezzo_target);
  q.bind(2, core::db::now_iso());
  q.bind(3, id);
  q.exec();
}

// The row is only marked as deleted, so that a later add can revive it. The last condition keeps
// the first deletion time when the same wish is removed twice.
void rimuovi_wishlist(core::Db& db, const std::string& id) {
  SQLite::Statement q(db, "UPDATE preferiti SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL");
  q.bind(1, core::db::now_iso());
  q.bind(2, id);
  q.exec();
}

// The two levels of optional mean different things: the outer one is empty when the text is not a
// number, the inner one when the target is to be cleared. So "€" alone gives a present but empty
// target, while a text that leggi_importo_cella refuses gives nothing at all.
std::optional<std::optional<double>> leggi_obiettivo(const QString& testo) {
  if (QString(testo).remove(QStringLiteral("€")).trimmed().isEmpty()) return std::optional<double>{};
  const auto v = ui::leggi_importo_cella(testo);
  if (!v) return std::nullopt;
  return v;
}

QString testo_obiettivo(std::optional<double> prezzo_target) {
  if (!prezzo_target || *prezzo_target == 0) return {};
  return QString::fromStdString(core::numeri::fisso(*prezzo_target, 2)).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Without a target or a market value there is nothing to compare, and the cell stays empty. A
// market equal to the target counts as reached: target 10 and market 10 give the tick, market 12
// gives the excess of 2.
QString testo_stato(std::optional<double> mercato, std::optional<double> prezzo_target) {
  if (!prezzo_target || *prezzo_target == 0 || !mercato) return {};
  if (*mercato <= *prezzo_target) return QStringLiteral("sotto obiettivo ✓");
  return QStringLiteral("+") + ui::fmt_eur(*mercato - *prezzo_target) + QStringLiteral(" sopra");
}

void WishlistScreen::build() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(18);
  auto* testa = new QHBoxLayout;
  testa->addWidget(ui::label(QStringLiteral("Wishlist"), QStringLiteral("Title")));
  testa->addStretch();
  rimuovi = ui::button(QStringLiteral("Rimuovi"), QStringLiteral("Danger"));
  testa->addWidget(rimuovi);
  v->addLayout(testa);
  v->addWidget(ui::label(QStringLiteral("Dal Catalogo, apri una carta e usa «Aggiungi alla wishlist». Doppio clic su "
                                        "«Obiettivo» per impostare il prezzo a cui vuoi comprarla."),
                         QStringLiteral("Muted"), {.wrap = true}));

  tabella = new QTableWidget(0, 5);
  tabella->setHorizontalHeaderLabels({QStringLiteral("Carta"), QStringLiteral("Set"), QStringLiteral("Mercato"),
                                      QStringLiteral("Obiettivo"), QStringLiteral("Stato")});
  tabella->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tabella->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  tabella->verticalHeader()->setVisible(false);
  tabella->setAlternatingRowColors(true);
  tabella->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabella->setEditTriggers(QAbstractItemView::DoubleClicked);
  v->addWidget(tabella, 1);

  // itemChanged also fires for the items the page sets itself; modifica_ sorts those out.
  connect(tabella, &QTableWidget::itemChanged, this,
          ui::protetto(this, QStringLiteral("Obiettivo"), [this](QTableWidgetItem* it) { modifica_(it); }));
  connect(rimuovi, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Rimuovi"), [this](auto&&...) { rimuovi_(); }));
}

// A row as the table shows it, read with the page's price source.
struct WishlistScreen::Riga {
  std::string id;
  QString nome = QStringLiteral("?"), set;
  std::optional<double> mercato, prezzo_target;
};

void WishlistScreen::refresh() {
  // Before build there is no table to fill.
  if (!tabella) return;
  auto chiave = Chiave::di(ctx);
  // The reading function works on the connection it is given and on its own copy of the price
  // source, and touches neither the page nor its widgets. Only the second function, which receives
  // the finished rows, draws.
  lettura_.chiedi(
      chiave, true,
      [fonte = chiave.fonte.toStdString()](core::Db& db, auto&) {
        std::vector<Riga> out;
        for (const auto& w : righe_wishlist(db)) {
          Riga r;
          r.id = w.id;
          r.prezzo_target = w.prezzo_target;
          // An object no longer found in the catalogue keeps the name "?" and still gets its row,
          // so it can be selected and removed.
          if (w.oggetto_tipo == "carta") {
            if (const auto c = core::catalogo::carta(db, w.oggetto_id)) {
              r.nome = QString::fromStdString(c->nome);
              if (const auto e = core::catalogo::espansione(db, c->espansione_id))
                r.set = QString::fromStdString(e->nome) + QStringLiteral(" · ") + QString::fromStdString(c->numero);
            }
          } else {
            if (const auto p = core::catalogo::prodotto(db, w.oggetto_id)) r.nome = QString::fromStdString(p->nome);
            r.set = QStringLiteral("Sigillato");
          }
          r.mercato = core::prezzi::valore_unitario(db, w.oggetto_tipo, w.oggetto_id, "normal", fonte);
          out.push_back(std::move(r));
        }
        return out;
      },
      [this](std::vector<Riga>& righe) { mostra_(righe); });
}

void WishlistScreen::mostra_(const std::vector<Riga>& righe) {
  riempiendo_ = true;
  // Lowers the flag on every way out, an exception included; left raised, it would make modifica_
  // ignore the user's edits from then on.
  struct Fine {
    bool& b;
    ~Fine() { b = false; }
  } fine{riempiendo_};
  // Emptying the table first deletes the old items, so no cell or selection of the previous rows
  // is carried over to the new ones.
  tabella->setRowCount(0);
  tabella->setRowCount(static_cast<int>(righe.size()));
  for (int r = 0; r < static_cast<int>(righe.size()); ++r) {
    const auto& w = righe[static_cast<std::size_t>(r)];
    auto* primo = cella(w.nome);
    // The wish's id travels in the first cell, where modifica_ and rimuovi_ look for it; the table
    // has no other link to the database row.
    primo->setData(Qt::UserRole, QString::fromStdString(w.id));
    tabella->setItem(r, 0, primo);
    tabella->setItem(r, 1, cella(w.set));
    tabella->setItem(r, 2, cella(ui::fmt_eur(w.mercato), true));
    auto* obiettivo = cella(testo_obiettivo(w.prezzo_target), true);
    obiettivo->setFlags(obiettivo->flags() | Qt::ItemIsEditable);
    tabella->setItem(r, COL_OBIETTIVO, obiettivo);
    tabella->setItem(r, 4, cella(testo_stato(w.mercato, w.prezzo_target)));
  }
}

void WishlistScreen::modifica_(QTableWidgetItem* item) {
  if (riempiendo_ || !item || item->column() != COL_OBIETTIVO) return;
  const auto obiettivo = leggi_obiettivo(item->text());
  if (!obiettivo) {
    // Not a number: the text stays until the next refresh, which draws the stored target again.
    lettura_.dimentica();
    return;
  }
  const QTableWidgetItem* primo = tabella->item(item->row(), 0);
  if (!primo) return;
  // The outer optional was checked above; the inner one may be empty, and then the stored target
  // is cleared.
  imposta_obiettivo(ctx.db(), primo->data(Qt::UserRole).toString().toStdString(), *obiettivo);
  // Told once the edit has returned: the redraw deletes the item being committed.
  QTimer::singleShot(0, this, [this] { ui::guardia(this, QStringLiteral("Wishlist"), [this] { scritta_(); }); });
}

void WishlistScreen::scritta_() {
  emit ctx.collezione_cambiata();
  refresh();
}

void WishlistScreen::rimuovi_() {
  // The selection comes cell by cell, so a fully selected row appears five times; the set brings
  // it back to one.
  std::set<int> righe;
  for (const QTableWidgetItem* it : tabella->selectedItems()) righe.insert(it->row());
  if (righe.empty()) return;
  std::vector<std::string> ids;
  for (int r : righe)
    if (const QTableWidgetItem* primo = tabella->item(r, 0))
      ids.push_back(primo->data(Qt::UserRole).toString().toStdString());
  // The ids were collected beforehand and one transaction covers all the removals. The signal and
  // the redraw follow once for the whole group, not once per row.
  core::db::in_transazione(ctx.db(), [&] {
    for (const auto& id : ids) rimuovi_wishlist(ctx.db(), id);
  });
  scritta_();
}

}  // namespace desktop::screens
