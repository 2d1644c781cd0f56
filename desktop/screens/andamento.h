#pragma once
// The value of the collection over time, through the user's value snapshots: today's value, the
// oldest snapshot and the change since then, the chart of the totals, the list of snapshots and,
// for a chosen one, each copy's unit value then and today.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/prezzi.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"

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

  struct Confronto {
    std::vector<core::prezzi::RigaConfronto> righe;
    std::vector<QString> nomi;  // "?" for an object gone from the catalogue
  };
  // Today's value or a comparison is being read on a worker.
  bool in_calcolo() const { return valore_.in_corso() || paragone_.in_corso(); }
  const Lettura<core::prezzi::ValorePossessi>& lettura_valore() const { return valore_; }
  const Lettura<Confronto>& lettura_confronto() const { return paragone_; }
  const Lettura<std::vector<core::prezzi::Snapshot>>& lettura_snapshot() const { return elenco_; }

 private:
  void scegli_(QListWidgetItem* item);
  void mostra_confronto_(const Confronto& c);
  void elimina_();
  // The list, the chart and the first snapshot's figures; the change since then once today's
  // value is known.
  void mostra_snapshot_();
  void mostra_variazione_();
  // Today's value of every copy, on a worker.
  Lettura<core::prezzi::ValorePossessi> valore_{ctx, this, QStringLiteral("Andamento")};
  // The snapshots, few: at once. They are made and removed without a change signal, so their
  // own trace is in the key, with the theme the chart is drawn in.
  Lettura<std::vector<core::prezzi::Snapshot>> elenco_{ctx, this, QStringLiteral("Andamento")};
  // The chosen snapshot against today.
  Lettura<Confronto> paragone_{ctx, this, QStringLiteral("Andamento")};
  std::vector<core::prezzi::Snapshot> snap_;
  // Today's value of the whole collection, for the inputs it was read with.
  std::optional<core::prezzi::ValorePossessi> oggi_;
};

}  // namespace desktop::screens
