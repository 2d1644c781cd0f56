#pragma once
// What the catalogue's tiles show: an expansion's tile in the list, the sealed products' type
// labels and their names inside an expansion.
#include <QFrame>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "core/catalogo.h"

class QLabel;

namespace desktop::ui {
class CardArt;
}

namespace desktop::screens {

// Sealed-product type code -> tile label, in display order.
inline const std::vector<std::pair<QString, QString>> TIPI_PRODOTTO = {{"booster", "Bustina"},     {"box", "Box"},
                                                                       {"bundle", "ETB / bundle"}, {"tin", "Tin"},
                                                                       {"deck", "Mazzo"},          {"other", "Altro"}};

// A product name inside an expansion without the expansion's name in front.
QString nome_breve(const QString& nome, const core::catalogo::Espansione& e);

class SetTile : public QFrame {
  Q_OBJECT
 public:
  static constexpr int LARGHEZZA = 228;
  SetTile(const core::catalogo::Espansione& e, long long posseduti, std::function<void(const QString&)> on_click,
          const QString& sotto = {}, QWidget* parent = nullptr);
  ui::CardArt* logo;
  ui::CardArt* simbolo;
  QLabel* info;
  QLabel* percento = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QString id_;
  std::function<void(const QString&)> on_click_;
};

}  // namespace desktop::screens
