#pragma once
// The value of the collection over time, through the user's value snapshots: today's value, the
// oldest snapshot and the change since then, the chart of the totals, the list of snapshots and,
// for a chosen one, each copy's unit value then and today.
#include <QString>
#include <string>

#include "core/prezzi.h"
#include "desktop/screens/base.h"
#include "desktop/screens/rinfresco.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;

namespace desktop::ui {
class Sparkline;
class StatCard;
}  // namespace desktop::ui

namespace desktop::screens {

// "DD/MM/YYYY" of the local calendar day of a stored UTC timestamp; a text that does not read
// as one keeps its first ten characters, day and month swapped in place.
QString data_locale(const std::string& iso);

// The change since the first snapshot as a percent with its sign always shown and one decimal
// with a point ("+0.0 %", "-12.5 %"); 0 when the first total is 0.
QString percento_dal_primo(double differenza, double totale_primo);

class AndamentoScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "andamento";
  static constexpr const char* titolo = "Andamento";
  static constexpr const char* icona = "andamento";
  static inline const QString INVITO = QStringLiteral("Seleziona uno snapshot per il confronto con oggi");

  using Screen::Screen;
  void build() override;
  void refresh() override;

  ui::StatCard* valore_oggi = nullptr;
  ui::StatCard* primo = nullptr;
  ui::StatCard* variazione = nullptr;
  ui::Sparkline* grafico = nullptr;
  QListWidget* lista = nullptr;
  QPushButton* elimina = nullptr;
  QLabel* confronto = nullptr;
  QTableWidget* tabella = nullptr;

  // Up to this many copies a snapshot is compared at once; above, on a worker.
  long long soglia_lavoro = 200;
  // Today's value or a comparison is being read on a worker.
  bool in_calcolo() const { return calcolo_.in_corso() || confronto_.in_corso(); }
  const Calcolo& calcolo() const { return calcolo_; }
  const Calcolo& calcolo_confronto() const { return confronto_; }

 private:
  struct Confronto {
    std::vector<core::prezzi::RigaConfronto> righe;
    std::vector<QString> nomi;  // "?" for an object gone from the catalogue
  };
  void _mostra(QListWidgetItem* item);
  void _confronto(const Confronto& c);
  void _elimina();
  // The list, the chart and the first snapshot's figures; the change since then once today's
  // value is known.
  void _snapshot();
  void _variazione();
  // The list and the chart, which snapshots change without a change signal; today's value
  // follows the page's own record (dati_cambiati).
  Rinfresco lista_;
  Calcolo calcolo_, confronto_;
  std::vector<core::prezzi::Snapshot> snap_;
  // Today's value of the whole collection, for the inputs it was read with.
  std::optional<core::prezzi::ValorePossessi> oggi_;
};

}  // namespace desktop::screens
