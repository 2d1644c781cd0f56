#pragma once
// The western cards that still have no Cardmarket link (so no Cardmarket page and no fallback
// picture); a double click opens the matching dialog on the card. Not in the side navigation: it
// opens by its key.
#include <QString>

#include "desktop/lettura.h"
#include "desktop/screens/base.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace desktop::ui {
class SearchBox;
}

namespace desktop::screens {

class AbbinamentiScreen : public Screen {
  Q_OBJECT
 public:
  static constexpr const char* key = "abbinamenti";
  static constexpr const char* titolo = "Abbinamenti";
  static constexpr const char* icona = "edit";

  using Screen::Screen;
  void build() override;
  void refresh() override;

  QLabel* badge = nullptr;
  QCheckBox* solo_posseduti = nullptr;
  ui::SearchBox* cerca = nullptr;
  QTableWidget* tabella = nullptr;

 public slots:
  void apri_riga(int riga);

 public:
  // The rows shown and the count, read again when the store or the filter moved on.
  const LetturaBase& lettura() const { return lettura_; }

 private:
  struct Righe;
  void mostra_(const Righe& d);
  Lettura<Righe> lettura_{ctx, this, QStringLiteral("Abbinamenti")};
};

}  // namespace desktop::screens
