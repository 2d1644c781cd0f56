#pragma once
// The recommended shops: a data file shipped with the program, grouped, each shop a card with its
// logo (or an initials tile) and a button that opens its site.
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <vector>

#include "desktop/screens/base.h"
#include "desktop/ui/componenti.h"

class QLabel;
class QPushButton;

namespace desktop::screens {

struct Negozio {
  QString id;
  QString nome;
  QString url;
  QString gruppo;
  QString colore;  // empty for the default tile colour
  QString sigla;   // empty for the first two letters of the name
  QString descrizione;
  QStringList punti;
};

struct GruppoNegozi {
  QString id;
  QString titolo;
  QString sottotitolo;
};

struct DatiNegozi {
  std::vector<GruppoNegozi> gruppi;
  std::vector<Negozio> negozi;
  QString avviso;
};

inline constexpr const char* COLORE_SIGLA = "#DC2626";

// The shops file of the program's data folder (core/data/negozi.json).
DatiNegozi carica();
// A file that cannot be read or is not a JSON object gives no groups, no shops and no footnote;
// a shop without id, name or address is left out.
DatiNegozi carica(const QString& percorso);

// The site's host as the card shows it: after "//" up to the next "/", without a leading "www.".
QString host_di(const QString& url);

// The shop's picture at lato x lato (drawn at twice that): its logo file on white when there is
// one, else its initials in white on its colour, in a rounded square.
QPixmap logo(const Negozio& n, int lato = 64);

class SchedaNegozio : public ui::Card {
  Q_OBJECT
 public:
  // colore_punti: the colour of the shop's strong points (#B91C1C on a light page).
  explicit SchedaNegozio(const Negozio& n, const QString& colore_punti = QStringLiteral("#B91C1C"),
                         QWidget* parent = nullptr);
  QPushButton* vai = nullptr;  // none for an address that may not be opened
  QLabel* punti = nullptr;     // none for a shop without points
  void colora_punti(const QString& colore);
};

class NegoziScreen : public Screen {
  Q_OBJECT
 public:
  static constexpr const char* key = "negozi";
  static constexpr const char* titolo = "Dove comprare";
  static constexpr const char* icona = "negozi";

  using Screen::Screen;
  void build() override;

  std::vector<SchedaNegozio*> schede;
};

}  // namespace desktop::screens
