#pragma once
// The master-set view of the collection page: the expansions the user has started, by
// completion, and one expansion's whole card grid with the missing cards dimmed. Completion is
// read in batches: the list costs the same few statements whatever the number of expansions.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogo.h"
#include "core/db.h"
#include "core/prezzi.h"
#include "desktop/lettura.h"

class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class CardArt;
class ChipBar;
class ColonnaPigra;
class ElidedLabel;
class FlowGrid;
class Tile;
}  // namespace desktop::ui

namespace desktop::screens {

class CollezioneScreen;

struct OpzioniStato {
  std::string fonte = core::prezzi::FONTE_DEFAULT;
  std::optional<std::string> collezione_id;
  // Over this many cards one pass over a whole table beats an index probe per card (the tests
  // lower it to read both ways).
  std::size_t soglia_scansione = 2000;
};

// The completion of one expansion.
struct StatoSet {
  std::vector<core::catalogo::Carta> carte;     // card order
  std::map<std::string, long long> poss;        // card id -> owned quantity
  std::vector<core::catalogo::Carta> mancanti;  // card order
  double costo_mancanti = 0;
  long long senza_prezzo = 0;
};

StatoSet stato_set(core::Db& db, const std::string& esp_id, const OpzioniStato& opzioni = {});

// One entry of the list: a started expansion and its completion counts.
struct VoceSet {
  core::catalogo::Espansione esp;
  long long carte = 0;
  long long possedute = 0;
  long long mancanti = 0;
  double costo_mancanti = 0;
  long long senza_prezzo = 0;
  double completamento = 0;
};

// The expansions with at least one live held card copy (of the collection when given), missing
// ones from the catalogue left out, by completion descending, then name.
std::vector<VoceSet> set_iniziati(core::Db& db, const OpzioniStato& opzioni = {});

// "{owned} / {cards} carte · {percent} %" and the rest of a list row.
QString testo_riga(const VoceSet& v);

class MasterSetView : public QWidget {
  Q_OBJECT
 public:
  explicit MasterSetView(CollezioneScreen& screen, QWidget* parent = nullptr);

  // Redraws what is on show, called by the collection page; the list stands as it is while the
  // data, the price source and the collection are those it was drawn for.
  void refresh();
  // The same, reading the list again in any case.
  void ridisegna() {
    lettura_.dimentica();
    refresh();
  }
  void apri(const QString& esp_id);
  void torna();

  // Up to this many held card copies the list is read at once; above, on a worker.
  long long soglia_lavoro = 200;
  // The list is being read on a worker.
  bool in_calcolo() const { return lettura_.in_corso(); }
  const LetturaBase& lettura() const { return lettura_; }

  // Runs the detail dialog; replaced by tests (gives true when accepted).
  std::function<bool(QDialog&)> esegui = nullptr;

  std::optional<QString> esp_corrente;
  std::vector<VoceSet> voci;
  std::vector<QPointer<ui::Tile>> tiles;
  std::map<QString, QPointer<ui::CardArt>> logos;
  // The cards of the open grid after the filter, and the state they come from.
  std::vector<core::catalogo::Carta> mostrate;
  StatoSet stato;

  QStackedWidget* stack = nullptr;
  ui::ColonnaPigra* elenco = nullptr;
  QPushButton* indietro = nullptr;
  ui::ElidedLabel* nome = nullptr;
  ui::ElidedLabel* info = nullptr;
  ui::ChipBar* filtro = nullptr;
  QPushButton* wishlist = nullptr;
  ui::FlowGrid* griglia = nullptr;

 private:
  std::optional<std::string> collezione_() const;
  long long copie_tenute_();
  void elenco_();
  QWidget* riga_(const VoceSet& v);
  void griglia_();
  void click_(const QVariant& payload);
  void wishlist_();
  void img_ready_(const QString& key, const QPixmap& p);

  CollezioneScreen& screen_;
  AppContext& ctx_;
  Lettura<std::vector<VoceSet>> lettura_;
};

}  // namespace desktop::screens
