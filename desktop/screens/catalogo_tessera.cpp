/*
 * Builds the catalogue tile of one expansion and shortens product names shown inside an expansion.
 * The constructor fills the whole tile from the expansion's record and the owned count, and keeps
 * the id and the callback. Clicks on the logo and left presses reaching the frame both end in that
 * callback with the id. The pictures are left for the tile's owner to set.
 */
#include "desktop/screens/catalogo_tessera.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"

namespace desktop::screens {

namespace cat = core::catalogo;

namespace {
using desktop::ui::da_std;
}  // namespace

// Tries the longer of the two names first, so a short name that begins the other cannot leave part
// of it behind. With "Fiamme", "Fiamme: Box" becomes "Box". A name at most two characters longer
// than the expansion's, or with only separators after it, comes back whole.
QString nome_breve(const QString& nome, const cat::Espansione& e) {
  QStringList nomi{da_std(e.nome), da_std(e.nome_en)};
  std::stable_sort(nomi.begin(), nomi.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& n : nomi) {
    if (n.isEmpty() || !nome.startsWith(n, Qt::CaseInsensitive) || nome.size() <= n.size() + 2) continue;
    QString resto = nome.mid(n.size());
    int i = 0;
    while (i < resto.size() && (resto[i].isSpace() || QStringLiteral(":|-–").contains(resto[i]))) ++i;
    resto = resto.mid(i).trimmed();
    return resto.isEmpty() ? nome : resto;
  }
  return nome;
}

SetTile::SetTile(const cat::Espansione& e, long long posseduti, std::function<void(const QString&)> on_click,
                 const QString& sotto, QWidget* parent)
    : QFrame(parent), id_(da_std(e.id)), on_click_(std::move(on_click)) {
  setObjectName(QStringLiteral("Tile"));
  setCursor(Qt::PointingHandCursor);
  // The 200 px logo plus the 14 px margins on both sides make exactly 228; change them together.
  setFixedWidth(LARGHEZZA);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 14, 14, 12);
  v->setSpacing(8);
  const QString codice = (e.codice && !e.codice->empty() ? da_std(e.codice) : da_std(e.id)).toUpper().left(8);
  logo = new ui::CardArt(
      {.width = 200, .radius = 8, .ratio = 0.42, .logo = true, .fit = true, .placeholder_text = codice});
  connect(logo, &ui::CardArt::clicked, this, [this] { on_click_(id_); });
  v->addWidget(logo, 0, Qt::AlignHCenter);
  auto* riga = new QHBoxLayout;
  riga->setSpacing(6);
  // Nothing stands in for a symbol still on its way (a white square shows on a dark tile), and
  // it takes no room until it comes, so the names of a row stay aligned.
  simbolo = new ui::CardArt(
      {.width = 18, .radius = 0, .ratio = 1.0, .placeholder = "transparent", .fit = true, .solo_con_immagine = true});
  simbolo->setFixedSize(18, 18);
  riga->addWidget(simbolo);
  auto* nome = new ui::ElidedLabel(da_std(e.nome), QStringLiteral("Subtitle"));
  // 14 px through the list's one rule: a style sheet per tile makes a long list slow to build.
  nome->setProperty("tessera", true);
  riga->addWidget(nome, 1);
  v->addLayout(riga);
  QStringList parti;
  if (e.data_uscita && !e.data_uscita->empty()) parti << da_std(e.data_uscita).left(4);
  // A printed total wins whenever it is present, even at 0; a total of 0 leaves the count out.
  const long long totale = e.tot_stampate ? *e.tot_stampate : e.tot_carte.value_or(0);
  if (!sotto.isEmpty())
    parti << sotto;
  else if (totale != 0)
    parti << (posseduti ? QStringLiteral("%1/%2").arg(ui::fmt_intero(posseduti)).arg(ui::fmt_intero(totale))
                        : QStringLiteral("%1 carte").arg(ui::fmt_intero(totale)));
  auto* info_riga = new QHBoxLayout;
  info = ui::label(parti.join(QStringLiteral(" · ")), QStringLiteral("MutedSmall"));
  info_riga->addWidget(info, 1);
  // Without a percentage `percento` stays null, so its users must check it.
  if (sotto.isEmpty() && posseduti && totale) {
    // Halves go to the even number under the default rounding mode: 1 of 200 gives 0, 3 of 200
    // gives 2. The cap holds when more are owned than the total.
    const long long p = std::min<long long>(100, std::llround(std::nearbyint(100.0 * posseduti / totale)));
    percento = ui::label(QStringLiteral("%1 %").arg(p), p >= 100 ? QStringLiteral("Up") : QStringLiteral("MutedSmall"));
    info_riga->addWidget(percento);
  }
  v->addLayout(info_riga);
}

// The callback must not be empty, nor delete the tile at once: the base handler still runs on it
// afterwards.
void SetTile::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) on_click_(id_);
  QFrame::mousePressEvent(e);
}

}  // namespace desktop::screens
