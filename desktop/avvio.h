#pragma once
// The process entry and the desktop program's start-up sequence.
#include <QFont>
#include <QIcon>
#include <QMap>
#include <QString>
#include <functional>

#include "desktop/servizi.h"

class QStyle;

namespace desktop {

class AppContext;
class MainWindow;
namespace theme {
class Theme;
}

// The entry point: the uninstaller for --disinstalla (any position), the desktop program
// otherwise; gives the process exit code.
int avvio(int argc, char** argv);

// The start-up sequence; gives the event loop's exit code, or 1 after a start-up failure has
// been shown in one critical box.
int principale(int argc, char** argv);

// The start-up once the application object has its names and style: the context (the store's
// one-window guard taken before the store is opened), the main window, the services, the event
// loop, and the wait for the workers once the window has closed. A store another window holds
// gives the Italian box and 0.
int finestra_principale(const QMap<QString, FabbricaServizio>& fabbriche = FABBRICHE_SERVIZI());

// The uninstaller's entry (desktop/disinstalla).
int disinstalla(int argc, char** argv);

// Runs `fai` once, when the window's start page has filled (at once when it has), or after
// `attesa_ms` for a page that never says so.
void dopo_la_prima_pagina(MainWindow& w, std::function<void()> fai, int attesa_ms = 4000);

// What the start page does not need, once it has filled: the credential store asked (and the
// keyring it may start), then every registered service started, so neither competes with the
// page's reads.
void avvia_dopo_la_prima_pagina(MainWindow& w, AppContext& ctx,
                                const QMap<QString, FabbricaServizio>& fabbriche = FABBRICHE_SERVIZI(),
                                int attesa_ms = 4000);

bool ha_opzione(int argc, char** argv, const char* opzione);

// For --prova-nuovo-utente: APP_NAME gets " (prova)" (once), before anything reads it.
void usa_profilo_prova();

// The window icon from the assets folder: icon.ico on Windows, icon.png elsewhere, falling back
// to icon.png when the first file is missing or unreadable; a null icon when neither loads.
QIcon icona_finestra(const QString& cartella);

// The program's style: Fusion, the line edits' clear button drawn by the kit.
QStyle* stile_applicazione();

// The first family of the theme's `family` at `size` - 4 points.
QFont font_applicazione(const theme::Theme& t);

}  // namespace desktop
