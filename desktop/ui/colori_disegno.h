#pragma once
// Colours of the kit's painted widgets (charts, picture placeholders), which the style sheet
// cannot reach: the window sets them from its theme, and a painter reads them at paint time.
#include <QColor>

namespace desktop::theme {
class Theme;
}

namespace desktop::ui {

struct ColoriDisegno {
  QColor griglia{"#E7E5E4"};
  QColor testo{"#78716C"};
  QColor vuoto{"#A8A29E"};
  // A card picture not there yet, a logo box without its logo, the text written on them.
  QColor segnaposto{"#D6D3D1"};
  QColor segnaposto_logo{"#F5F5F4"};
  QColor testo_segnaposto{"#A8A29E"};
  // A picture dimmed for a card that is not owned.
  QColor spento{"#EFEDEB"};
};

const ColoriDisegno& colori_disegno();
void imposta_colori_disegno(const ColoriDisegno& c);
// The defaults above are for widgets shown without a window theme (tests, tools).
ColoriDisegno colori_da_tema(const theme::Theme& t);

}  // namespace desktop::ui
