#pragma once
// The wishlist: the objects the user wants, with today's market price, a target price and whether
// the market is below it. aggiungi_wishlist and the two writes of the page are, with the sync,
// the only writers of the preferiti table.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace desktop::screens {

// Puts the object on the wishlist with that target (none clears it). An object already there,
// live or removed, keeps its row: it comes back live with the new target, same id and creation
// time. Callers emit collezione_cambiata afterwards.
void aggiungi_wishlist(core::Db& db, const std::string& tipo, const std::string& oid,
                       std::optional<double> prezzo_target = std::nullopt);

struct RigaWishlist {
  std::string id;
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::optional<double> prezzo_target;
};

// Live wishlist rows, newest creation first.
std::vector<RigaWishlist> righe_wishlist(core::Db& db);
void imposta_obiettivo(core::Db& db, const std::string& id, std::optional<double> prezzo_target);
// Soft delete of a live row.
void rimuovi_wishlist(core::Db& db, const std::string& id);

// A typed target: none when the text is to be ignored (not a finite number); a value holding
// none when the cell was emptied (the target is cleared).
std::optional<std::optional<double>> leggi_obiettivo(const QString& testo);
// "12,50"; empty for none or 0.
QString testo_obiettivo(std::optional<double> prezzo_target);
// "sotto obiettivo ✓", "+€ 2,00 sopra", or empty without a target (none or 0) or a market price.
QString testo_stato(std::optional<double> mercato, std::optional<double> prezzo_target);

class WishlistScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "wishlist";
  static constexpr const char* titolo = "Wishlist";
  static constexpr const char* icona = "wishlist";
  static constexpr int COL_OBIETTIVO = 3;

  using Screen::Screen;
  void build() override;
  void refresh() override;

  QTableWidget* tabella = nullptr;
  QPushButton* rimuovi = nullptr;
  // The rows shown, read again when the store or the price source moved on.
  const LetturaBase& lettura() const { return lettura_; }

 private:
  struct Riga;
  void mostra_(const std::vector<Riga>& righe);
  void modifica_(QTableWidgetItem* item);
  void rimuovi_();
  // The page's own write, told to every page.
  void scritta_();
  bool riempiendo_ = false;
  Lettura<std::vector<Riga>> lettura_{ctx, this, QStringLiteral("Wishlist")};
};

}  // namespace desktop::screens
