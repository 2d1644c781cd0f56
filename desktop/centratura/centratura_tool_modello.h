#pragma once
// The centring tool's logic without widgets: undo snapshots, the border estimate with its locks,
// the measure of the lines and every text the tool shows.
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/catalogo.h"
#include "core/centratura.h"
#include "desktop/centratura/foto_geometria.h"
#include "desktop/centratura/report_centratura.h"

namespace desktop::centratura {

using ImmaginePtr = std::shared_ptr<const core::centratura::Immagine>;

inline constexpr std::size_t STORIA_MAX = 100;

// What undo brings back; the pictures are shared, never changed in place.
struct Istantanea {
  QString modo;
  QList<QPointF> angoli;
  QList<QPointF> medi;
  bool curvi = false;
  foto::Linee linee;
  ImmaginePtr img;
  ImmaginePtr img_radd;
};

class Storia {
 public:
  std::vector<Istantanea> storia;  // oldest first
  std::vector<Istantanea> futuro;

  // A new change: the redo list empties, at most the STORIA_MAX newest stay.
  void salva(Istantanea corrente);
  // The state to restore, with the current one kept for the way back; none when empty.
  std::optional<Istantanea> annulla(Istantanea corrente);
  std::optional<Istantanea> ripeti(Istantanea corrente);
  void svuota();
};

// The eight lines from the straightened picture's estimate: a locked group keeps its lines
// (when lines exist); inner lines are the estimates measured from the picture's edges.
foto::Linee stima(const core::centratura::Immagine& radd, const foto::Linee& attuali, const QSet<QString>& bloccate);

// None without lines or when the outer lines have no positive width or height.
std::optional<core::centratura::Misura> misura(const foto::Linee& linee);

// "58 / 42": the share and its complement, each rounded half to even.
QString testo_quote(double pct);
QString testo_mm(const core::centratura::Misura& m);
// "Voto massimo per centratura (fronte):\nPSA 9  ·  BGS 8.5  ·  …"
QString testo_voti(const core::centratura::Misura& m, const QString& lato);
QString testo_istruzione(bool con_foto, bool passo2, bool curvi);
// The memo's status for the sides measured so far.
QString testo_stato(bool fronte, bool retro);
// The text «Copia risultato» puts on the clipboard.
QString testo_copia(const QString& lato, const core::centratura::Misura& m, const QString& voti);

// ---- the card the memo is about ----

inline constexpr int LIMITE_RICERCA = 60;

// The text searched for, or none when it is shorter than two characters once trimmed.
std::optional<QString> testo_da_cercare(const QString& testo);
// "Pikachu · Set Base 25": a result of the card search.
QString testo_voce(const core::catalogo::Carta& c, const std::optional<core::catalogo::Espansione>& e);
// The memo's card: the picked card's details, or the typed text (trimmed) as its name when
// nothing was picked or the picked card is gone from the catalogue.
report::Carta dati_carta(core::Db& db, const std::optional<QString>& carta_id, const QString& testo);
// The card label under the search: the details that are not empty, joined by " · ".
QString testo_carta(const report::Carta& c);
// "Centratura - NAME.pdf", with every "/" of the name as "-" and "carta" for an empty name.
QString nome_file_pdf(const QString& nome);

}  // namespace desktop::centratura
