#pragma once
// Qt's own texts (standard buttons, file dialogs, the text fields' context menu) in Italian.
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace desktop {

// Where qtbase_it.qm is looked for, in order: the copy installed beside the program (a build
// that ships its own Qt), then the translations folder of the Qt in use.
QStringList cartelle_traduzioni_qt();

// Makes Italian the default locale and installs Qt's Italian catalogue on `app`; false when no
// folder holds the catalogue (Qt's translated texts stay English).
bool carica_traduzioni_qt(QCoreApplication& app);

}  // namespace desktop
