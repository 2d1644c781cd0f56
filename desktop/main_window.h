#pragma once
// The main window: side navigation, the stack of registered pages, the footer and badges, and
// the background services it holds (the pages find them through the context, by interface).
#include <QFrame>
#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "desktop/navigatore.h"
#include "desktop/screens/base.h"
#include "desktop/servizi.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace desktop {

class AppContext;
namespace theme {
class Theme;
}

// The address behind the navigation's credit line.
inline constexpr const char* SITO_TAMVERO = "https://www.tamvero.it";

class SideNav : public QFrame {
  Q_OBJECT

 public:
  SideNav(AppContext& ctx, const screens::Registro& registro, QWidget* parent = nullptr);

  void refresh_icons();
  // An empty text (or none) hides the pill; a key without a button is ignored.
  void set_badge(const QString& key, const QString& testo);
  // From an ISO date (longer texts are cut to ten characters) or none.
  void set_listino(const std::optional<QString>& data);

  AppContext& ctx;
  QButtonGroup* group = nullptr;
  QMap<QString, QPushButton*> buttons;
  QMap<QString, QLabel*> badges;
  QFrame* footer = nullptr;
  QLabel* footer_testo = nullptr;
  QLabel* footer_valore = nullptr;

 signals:
  void scelta(const QString& key);

 private:
  QMap<QString, QString> icone_;  // key -> icon name of the first entry with that key
  // Icons drawn in the current colours, by key and checked state, and the state each button
  // shows: a page switch draws no icon again.
  QString attivo_, normale_;
  QMap<std::pair<QString, bool>, QIcon> disegnate_;
  QMap<QString, bool> mostrate_;
};

class MainWindow : public QMainWindow, public Navigatore {
  Q_OBJECT

 public:
  explicit MainWindow(AppContext& ctx, const screens::Registro& registro = screens::REGISTRY(),
                      QWidget* parent = nullptr);
  // Waits for every worker thread still running below the window: none is destroyed running.
  ~MainWindow() override;

  // Shows the page of a registered key; throws core::Errore for any other key.
  void mostra(const QString& key, const QVariantMap& argomenti = {}) override;

  // Adopts a background service under its name (aggiornatore, app_nuova, news, sincronia) and
  // hands it to the context, where pages find it by interface.
  void imposta_servizio(const QString& nome, QObject* s);

  // Asks every running thread below the window to stop and waits for it.
  void attendi_lavori();

  // The start page's first show, once: the window paints its frame first and the page fills
  // right after, from the event loop (at once when called again or when the window is hidden).
  // The start page has begun its reads in the constructor (Screen::leggi_in_anticipo).
  void mostra_prima_pagina();
  bool dipinta() const { return dipinta_; }
  bool prima_pagina_piena() const { return piena_; }

  // The pages made ready while the program is idle after the start page filled, one at a time in
  // this order (built and read while hidden, so their first visit finds them drawn). Empty: none.
  QStringList da_preparare = {QStringLiteral("catalogo"), QStringLiteral("bilancio"), QStringLiteral("andamento"),
                              QStringLiteral("vendi")};
  // How long the program stays idle before the next page is made ready.
  int riposo_ms = 400;

  AppContext& ctx;
  SideNav* nav = nullptr;
  QStackedWidget* stack = nullptr;
  QMap<QString, screens::Screen*> screens;

 signals:
  // Once, right after the window's first paint and before the start page fills: what the first
  // sight does not need starts here.
  void prima_pittura();
  // Once, when the start page has drawn what its workers read (figures, count, first screenful)
  // and the window has painted it.
  void pagina_piena();
  // The window has closed: the program is ending, though its workers may still be finishing.
  void chiusa();

 public slots:
  void refresh_all() override;
  void aggiorna_footer();
  void applica_tema(const desktop::theme::Theme& theme);
  // The badges from the update checker or news checker that announced a change (else the
  // context's).
  void app_nuova_cambiato();
  void news_cambiato();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private slots:
  // Announces the page filled once it is no longer reading.
  void controlla_piena_();

 private:
  void dopo_prima_pittura_();
  // Waits for the start page to fill, then announces it and starts the idle preparation.
  void attendi_piena_();
  bool pagina_occupata_() const;
  void prepara_prossima_();
  QString prima_;
  bool piena_ = false;
  QTimer* attesa_piena_ = nullptr;
  QTimer* riposo_ = nullptr;
  bool prima_mostrata_ = false;
  bool dipinta_ = false;
  bool annunciata_ = false;
};

// Creates, wires (a catalogue applied refreshes the page on show; the update checker and the news
// checker keep their badges) and starts every registered service, in order.
void avvia_servizi(MainWindow& w, AppContext& ctx,
                   const QMap<QString, FabbricaServizio>& fabbriche = FABBRICHE_SERVIZI());

}  // namespace desktop
