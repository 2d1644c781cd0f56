#pragma once
// The process entry and the desktop program's start-up sequence.
#include <QFont>
#include <QIcon>
#include <QString>

namespace desktop {

namespace theme {
class Theme;
}

// The entry point: the uninstaller for --disinstalla (any position), the desktop program
// otherwise; gives the process exit code.
int avvio(int argc, char** argv);

// The start-up sequence; gives the event loop's exit code, or 1 after a start-up failure has
// been shown in one critical box.
int principale(int argc, char** argv);

// The uninstaller's entry (desktop/disinstalla).
int disinstalla(int argc, char** argv);

bool ha_opzione(int argc, char** argv, const char* opzione);

// For --prova-nuovo-utente: APP_NAME gets " (prova)" (once), before anything reads it.
void usa_profilo_prova();

// The window icon from the assets folder: icon.ico on Windows, icon.png elsewhere, falling back
// to icon.png when the first file is missing or unreadable; a null icon when neither loads.
QIcon icona_finestra(const QString& cartella);

// The first family of the theme's `family` at `size` - 4 points.
QFont font_applicazione(const theme::Theme& t);

}  // namespace desktop
