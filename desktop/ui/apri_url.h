#pragma once
// Opening web addresses in the user's browser. Only http and https addresses with a host are
// opened: the addresses come from the catalogue, sellers and feeds. A file the program has just
// written opens, by its own form, with the desktop's default application. Tests record instead.
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace desktop::ui {

bool url_apribile(const QUrl& url);

// Opens the address when it may be opened; false when refused or when the opener failed.
bool apri_url(const QString& indirizzo);
bool apri_url(const QUrl& url);

// Opens an existing local file (a workbook just exported) with the desktop's default
// application; false for anything that is not a regular file, or when the opener failed.
bool apri_file(const QString& percorso);

using Apertore = std::function<bool(const QUrl&)>;
// Replaces the opener (the system's browser); an empty function restores it. Gives the
// opener installed before.
Apertore imposta_apertore(Apertore a);

// For tests: records the addresses (and files, as file: URLs) that would have been opened, while
// it lives.
class ApertoreRegistrato {
 public:
  ApertoreRegistrato();
  ~ApertoreRegistrato();
  ApertoreRegistrato(const ApertoreRegistrato&) = delete;
  ApertoreRegistrato& operator=(const ApertoreRegistrato&) = delete;
  QList<QUrl> aperti;

 private:
  Apertore precedente_;
};

}  // namespace desktop::ui
