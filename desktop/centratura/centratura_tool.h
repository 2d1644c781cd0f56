#pragma once
// The centring tool: a scan of one side of a card, its four corners, the straightened card with
// its eight border lines, the figures and best grades, the card it is about and its PDF memo.
// FotoWidget is its picture view (zoom, pan, mouse and arrow keys).
#include <QFrame>
#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/centratura/centratura_tool_modello.h"
#include "desktop/centratura/foto_geometria.h"
#include "desktop/centratura/report_centratura.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;

class QHBoxLayout;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class Card;
class SearchBox;
}  // namespace desktop::ui

namespace desktop::centratura {

inline const QColor AZZURRO{"#0EA5E9"};
inline const QColor ROSSO{"#E11D48"};
inline const QColor ARANCIO{"#F59E0B"};

class FotoWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FotoWidget(QWidget* parent = nullptr);

  QPixmap pm;  // null: none
  QString modo = QStringLiteral("angoli");
  QList<QPointF> angoli;
  QList<QPointF> medi;
  bool curvi = false;
  foto::Linee linee;
  QSet<QString> bloccate;
  double zoom = 1.0;
  QPointF pan{0, 0};
  std::optional<foto::Maniglia> selezione;

  void set_pixmap(const QPixmap& p, const QString& modo, bool mantieni = false);
  void raddrizza_lati();
  void adatta();
  // Zooms about `centro` (widget pixels), by default the picture area's centre.
  void zooma(double fattore, std::optional<QPointF> centro = std::nullopt);

  // Where the picture shows now.
  QRectF mostrato() const;
  QPointF a_widget(QPointF p) const;
  QPointF a_foto(QPointF w, bool limita = true) const;

 signals:
  void cambiato();
  void prima_di_modificare();
  void zoom_cambiato(double zoom);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;

 private:
  // The legend under the picture: its entries, their places (a narrow view wraps them onto more
  // rows rather than cutting them) and the height it takes from the picture area.
  std::vector<std::pair<QColor, QString>> voci_legenda_() const;
  QFont font_legenda_() const;
  std::vector<foto::PostoLegenda> posti_legenda_() const;
  double legenda_() const;
  std::optional<foto::Maniglia> presa_(QPointF p) const;
  void sposta_(const foto::Maniglia& m, QPointF p);
  void sposta_linea_(const QString& nome, double v);
  void aggiorna_cursore_(QPointF p);

  std::optional<foto::Maniglia> drag_;
  std::optional<QPointF> ancora_pan_;
  bool spazio_ = false;
};

// The side control: toggles in one group, always one current key (as the kit's chip bar).
class Segmenti : public QFrame {
  Q_OBJECT

 public:
  struct Voce {
    QString key;
    QString text;
    QString icon;
  };
  Segmenti(const std::vector<Voce>& voci, const QMap<QString, QString>& tips = {}, QWidget* parent = nullptr);
  QString current() const { return current_; }
  void select(const QString& key, bool emetti = true);
  QPushButton* bottone(const QString& key) const;

 signals:
  void changed(const QString& key);

 private:
  std::vector<std::pair<QString, QPushButton*>> bottoni_;
  QString current_;
};

// The two steps, «Angoli» → «Bordi»; a click on a step label asks to go there.
class Passi : public QWidget {
  Q_OBJECT

 public:
  explicit Passi(QWidget* parent = nullptr);
  void imposta(int passo, bool angoli_fatti, bool attivo);
  QLabel* etichetta(int n) const { return n == 1 ? uno_ : due_; }

 signals:
  void vai(int passo);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QLabel* uno_;
  QLabel* due_;
};

class CentraturaWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CentraturaWidget(AppContext& ctx, QWidget* parent = nullptr);

  AppContext& ctx;
  centratura::ImmaginePtr img;       // the normalised photo
  centratura::ImmaginePtr img_radd;  // its straightened picture, 630 × 880
  report::Misure misure;
  std::optional<QString> carta_id;
  centratura::Storia storia;  // storia.storia: undo, oldest first; storia.futuro: redo

  FotoWidget* foto = nullptr;

  // Toolbar.
  QFrame* barra = nullptr;
  QPushButton* apri = nullptr;
  QPushButton* incolla = nullptr;
  Segmenti* lato = nullptr;
  Passi* passi = nullptr;
  QWidget* set_passo1 = nullptr;
  QWidget* set_passo2 = nullptr;
  QPushButton* curvi = nullptr;
  QPushButton* raddrizza = nullptr;
  QPushButton* modifica_angoli = nullptr;
  QPushButton* stima = nullptr;
  QPushButton* blocca_ext = nullptr;
  QPushButton* blocca_int = nullptr;
  QPushButton* annulla_b = nullptr;
  QPushButton* ripeti_b = nullptr;
  QPushButton* riduci = nullptr;
  QLabel* zoom_l = nullptr;
  QPushButton* ingrandisci = nullptr;
  QPushButton* adatta = nullptr;
  QLabel* istruzione = nullptr;

  // Side panel.
  QScrollArea* pannello_scorre = nullptr;
  QWidget* pannello = nullptr;
  ui::Card* card_carta = nullptr;
  ui::Card* card_risultato = nullptr;
  ui::Card* card_report = nullptr;
  QLabel* quota_lr = nullptr;
  QLabel* quota_ab = nullptr;
  QLabel* mm_l = nullptr;
  QLabel* voti_l = nullptr;
  ui::SearchBox* cerca = nullptr;
  QListWidget* risultati = nullptr;
  QLabel* carta_l = nullptr;
  QCheckBox* scanner = nullptr;
  QLabel* stato_l = nullptr;
  QPushButton* esporta = nullptr;
  QPushButton* copia = nullptr;
  QPushButton* nuova = nullptr;

  // The side being measured: "fronte" or "retro".
  QString lato_corrente() const;
  bool in_passo2() const;

  // Loads a normalised photo (open and paste normalise first).
  void carica(core::centratura::Immagine im);
  void apri_foto();
  void incolla_foto();
  void usa_curvi(bool on);
  void blocca(const QString& gruppo, bool on);
  void modifica_gli_angoli();
  void raddrizza_foto();
  void stima_bordi(bool da_bottone = true);
  std::optional<core::centratura::Misura> misura() const;
  // `registra` false: figures and grades only, nothing recorded (a change of side).
  void ricalcola(bool registra = true);
  void salva_stato();
  void annulla();
  void ripeti();
  void aggiorna_controlli();

  void cerca_carta(const QString& testo);
  void scegli_carta(QListWidgetItem* item);
  report::Carta dati_carta();
  void aggiorna_report();
  void salva_pdf();
  void copia_report();
  void nuovo();

 private:
  QWidget* crea_barra_();
  QWidget* crea_pannello_();
  ui::Card* crea_card_carta_();
  ui::Card* crea_card_risultato_();
  ui::Card* crea_card_report_();
  void scorciatoie_();
  centratura::Istantanea istantanea_() const;
  void ripristina_(const centratura::Istantanea& s);
  void mostra_foto_(const QString& modo, bool mantieni);
  void azzera_figure_();
  void adatta_barra_();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The step sets' texted buttons, shown as icons alone when the bar is too narrow for them.
  std::vector<std::pair<QPushButton*, QString>> testi_barra_;
  std::pair<int, int> forma_barra_{-1, -1};  // width and step the bar was fitted for
  // The bar's two rows: the undo and zoom groups go to the second where one row does not hold all.
  QHBoxLayout* riga_barra_ = nullptr;
  QHBoxLayout* riga_barra_due_ = nullptr;
  std::vector<QWidget*> gruppi_a_capo_;
  void barra_su_due_righe_(bool due);

  // The pixmaps of img and img_radd, made once per picture.
  QPixmap pm_foto_;
  QPixmap pm_radd_;
};

}  // namespace desktop::centratura
