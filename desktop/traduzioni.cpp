#include "desktop/traduzioni.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace desktop {

QStringList cartelle_traduzioni_qt() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool carica_traduzioni_qt(QCoreApplication& app) {
  // One memory-mapped file: nothing is read until a text is asked for.
  auto* t = new QTranslator(&app);
  for (const QString& cartella : cartelle_traduzioni_qt())
    if (t->load(QStringLiteral("qtbase_it"), cartella)) return QCoreApplication::installTranslator(t);
  delete t;
  return false;
}

}  // namespace desktop
