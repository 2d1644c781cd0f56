/*
 * Holds one shared set of drawing colours: colori_da_tema builds it from a theme,
 * imposta_colori_disegno stores it, and painters read it through colori_disegno.
 */
#include "desktop/ui/colori_disegno.h"

#include "desktop/theme/theme.h"

namespace desktop::ui {

namespace {
// Read and written on the GUI thread only.
ColoriDisegno& attuali() {
  static ColoriDisegno c;
  return c;
}
}  // namespace

const ColoriDisegno& colori_disegno() { return attuali(); }

// Assigns in place, so a reference taken earlier reads the new colours; nothing is repainted here.
void imposta_colori_disegno(const ColoriDisegno& c) { attuali() = c; }

ColoriDisegno colori_da_tema(const theme::Theme& t) {
  ColoriDisegno c;
  const auto col = [&](const char* k) { return QColor(t.color(QString::fromLatin1(k))); };
  c.griglia = col("border");
  c.testo = col("text_muted");
  c.vuoto = col("text_muted");
  c.segnaposto = col("border");
  c.segnaposto_logo = col("surface_alt");
  c.testo_segnaposto = col("text_muted");
  c.spento = col("bg");
  return c;
}

}  // namespace desktop::ui
