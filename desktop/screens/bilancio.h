#pragma once
// The accounts page: the ledger's figures, the timeline of orders, openings and movements drawn
// as expandable rows, the CardTrader buyer import and the parcel-tracking panel.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "core/importers/cardtrader.h"
#include "core/report.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"
#include "desktop/ui/attese_immagini.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/lavoro.h"

class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QVBoxLayout;
class QMouseEvent;

namespace desktop::ui {
class CardArt;
class ChipBar;
class ColonnaPigra;
class StatCard;
}  // namespace desktop::ui

namespace desktop::web {
class VistaWeb;
}

namespace desktop::screens {

class BilancioScreen;

// One row of the timeline: a head line and, on a click, the details of its kind.
class EventoCard : public ui::Card {
  Q_OBJECT
 public:
  EventoCard(core::bilancio::Evento ev, BilancioScreen& pagina, QWidget* parent = nullptr);

  void toggle();

  const core::bilancio::Evento ev;
  bool aperta = false;
  bool tutte = false;
  QWidget* dettagli = nullptr;
  QPushButton* freccia = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void costruisci_();
  // Every found card, where a long opening first shows a few.
  void mostra_tutte_();
  BilancioScreen& pagina_;
  bool costruiti_ = false;
};

class BilancioScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "bilancio";
  static constexpr const char* titolo = "Bilancio";
  static constexpr const char* icona = "vendi";

  using Screen::Screen;
  void build() override;
  void refresh() override;

  // Called by the rows.
  void carica_img(ui::CardArt* art, const std::string& tipo, const std::string& oid);
  void modifica_acquisto(const std::string& aid);
  void aggiungi_articoli(const std::string& aid);
  void elimina_movimento(const std::string& mid);
  void elimina_apertura(const core::bilancio::Evento& ev);
  void traccia(const core::bilancio::Evento& ev);

  void importa();
  void esporta();
  void rebuild_timeline();
  void partenza();
  void movimento();
  void nuovo_acquisto();
  void perche();

  // Runs a dialog modally and tells whether it was accepted (the tests drive it instead).
  std::function<bool(QDialog&)> esegui;

  // The CardTrader API the import talks to (the tests point it at their local peer).
  core::importers::cardtrader::OpzioniClient opzioni_client;

  ui::Lavoro* job() const { return job_; }
  // What the page reads in one go: the figures and the timeline.
  struct Letto {
    core::bilancio::Riepilogo riepilogo;
    std::vector<core::bilancio::Evento> eventi;
  };
  // The figures and the timeline are being read on a worker.
  bool in_calcolo() const { return lettura_.in_corso(); }
  bool occupata() const override { return in_calcolo(); }
  const Lettura<Letto>& lettura() const { return lettura_; }
  // A colour of the current theme.
  QString colore(const QString& chiave) const;
  // The head line's picture of a kind, drawn once per theme.
  const QPixmap& icona_riga(const std::string& tipo);
  // The rows the chips keep, in order; row i is made when it comes near the view.
  const std::vector<core::bilancio::Evento>& mostrati() const { return mostrati_; }
  // Row i, or null while it is not made.
  EventoCard* riga(int i) const;

  QPushButton *btn_partenza = nullptr, *btn_import = nullptr, *btn_excel = nullptr, *btn_movimento = nullptr,
              *btn_acquisto = nullptr, *btn_perche = nullptr;
  ui::StatCard *card_valore = nullptr, *card_andamento = nullptr, *card_speso = nullptr, *card_incassato = nullptr,
               *card_cassa = nullptr;
  QLabel* frase = nullptr;
  ui::ChipBar *chip_tipi = nullptr, *chip_periodi = nullptr;
  // The timeline: the empty-timeline text, or one row per event kept.
  ui::ColonnaPigra* colonna = nullptr;
  QSplitter* splitter = nullptr;
  QWidget* pannello = nullptr;
  web::VistaWeb* web = nullptr;
  QLabel* lbl_track = nullptr;
  QString url_corrente;
  ui::AtteseImmagini arts;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool esegui_dialogo_(QDialog& d);
  // The report of an import; a warning when something was kept out or booked otherwise.
  void fine_import_(const QString& testo, bool avviso = false);
  void crea_pannello_();
  void mostra_(const core::bilancio::Riepilogo& r);
  // The height of a collapsed row that has a sub-line or not, measured on a row made for it.
  int altezza_riga_(bool con_sotto);
  // The import writes, then says the store changed: the page reads what it wrote as any change.
  QPointer<ui::Lavoro> job_;
  QPointer<QDialog> esportazione_;
  // Keyed on the data and the price source alone: a new theme draws the rows again from the
  // events already read.
  Lettura<Letto> lettura_{ctx, this, QStringLiteral("Bilancio")};
  // The last timeline read: the chips filter it without reading the store again.
  std::vector<core::bilancio::Evento> eventi_;
  std::vector<core::bilancio::Evento> mostrati_;
  bool riempita_ = false;
  QString tema_;
  std::map<std::string, QPixmap> icone_;
  QString tema_icone_;
  // Heights of a collapsed row without and with a sub-line, for the theme they were measured in
  // (0: not yet).
  int alti_[2] = {0, 0};
  QString tema_alti_;
};

}  // namespace desktop::screens
