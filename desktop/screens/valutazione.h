#pragma once
// The evaluation page: a fixed guide to the marketplaces' condition scale, what to look at, the
// typical defects (drawings or the user's own photos), the grading companies and their centring
// limits. Nothing here reads or writes the store.
#include <QFrame>
#include <QMap>
#include <QString>
#include <functional>
#include <vector>

#include "desktop/screens/base.h"

namespace desktop::theme {
class Theme;
}

class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace desktop::ui {
class ChipBar;
}
namespace desktop::centratura {
class CentraturaWidget;
}

namespace desktop::screens {

namespace valutazione {

struct Condizione {
  const char* codice;
  const char* nome;
  const char* colore;
  const char* valore;  // indicative value against Near Mint
  const char* sommario;
  const char* angoli;
  const char* bordi;
  const char* superficie;
  const char* altro;  // folds and the rest
};

struct Criterio {
  const char* titolo;
  const char* descrizione;
};

struct Casa {
  const char* codice;
  const char* nome;
  const char* paese;
  const char* scala;
  const char* centratura;  // for a 10, front · back
  const char* nota;
  const char* colore;
};

const std::vector<Condizione>& CONDIZIONI();
const Condizione* condizione(const QString& codice);
extern const char* const CARDTRADER_MAP;
const std::vector<Criterio>& CRITERI();
const std::vector<Casa>& CASE();
// Grade → name, for the grades of the limit table.
QString nome_grado(double voto);
extern const char* const FOTO;

}  // namespace valutazione

// One step of the condition scale; a left click calls back with its code.
class Segmento : public QFrame {
  Q_OBJECT

 public:
  Segmento(const QString& codice, const QString& nome, const QString& colore, const QString& valore,
           std::function<void(const QString&)> callback, QWidget* parent = nullptr);
  void set_attivo(bool on);
  bool attivo() const { return attivo_; }
  // The theme's card, border and text colours for the step not chosen.
  void colora(const theme::Theme& t);

  QLabel* codice_l;
  QLabel* nome_l;
  QLabel* valore_l;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QString codice_;
  QString colore_;
  QString fondo_ = QStringLiteral("white"), bordo_ = QStringLiteral("#E7E5E4"), testo_ = QStringLiteral("#1C1917"),
          tenue_ = QStringLiteral("#78716C"), codice_spento_;
  std::function<void(const QString&)> callback_;
  bool attivo_ = false;
};

class ValutazioneScreen : public Screen {
  Q_OBJECT
  // The guide below its first screenful is still being made.

 public:
  static constexpr const char* key = "valutazione";
  static constexpr const char* titolo = "Valutazione";
  static constexpr const char* icona = "grade";

  explicit ValutazioneScreen(AppContext& ctx, QWidget* parent = nullptr);

  void build() override;

  // The folder of the user's illustration photos (only read, never created).
  QString cartella_foto() const;

  ui::ChipBar* chips = nullptr;
  QStackedWidget* stack = nullptr;
  QScrollArea* guida = nullptr;
  // Made on the first show of its tab.
  centratura::CentraturaWidget* centratura = nullptr;

  QMap<QString, Segmento*> segmenti;
  QString condizione_mostrata;
  QLabel* badge = nullptr;
  QLabel* titolo_cond = nullptr;
  QLabel* sommario = nullptr;
  QList<QLabel*> testi_cond;  // Angoli, Bordi, Superficie, Pieghe e altro
  QLabel* valore = nullptr;
  QLabel* foto_angolo = nullptr;
  QLabel* foto_bordo = nullptr;
  QLabel* didascalia = nullptr;
  QList<QFrame*> esempi;  // the example frames, in the guide's order
  QList<QLabel*> monogrammi;
  QList<QLabel*> paesi;
  QGridLayout* limiti = nullptr;

  void mostra_cond(const QString& codice);
  bool in_costruzione() const { return !resto_.empty(); }
  bool occupata() const override { return in_costruzione(); }

 private:
  void guida_();
  void esempi_(int da, int a);
  void case_();
  void limiti_();
  // The next part of the guide, from the event loop.
  void prosegui_();
  QVBoxLayout* colonna_ = nullptr;
  std::vector<std::function<void()>> resto_;
};

}  // namespace desktop::screens
