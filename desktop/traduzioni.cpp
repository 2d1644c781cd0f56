#include "desktop/traduzioni.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace desktop {

namespace {

// What Qt's Italian catalogue still lacks: the file kinds that the file dialogs list (the class
// that names them was renamed in Qt 6 and its texts are not translated yet).
class Complemento : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* contesto, const char* testo, const char* = nullptr, int = -1) const override {
    static const QHash<QByteArray, QString> tipi = {
        {"Drive", QStringLiteral("Unità")},          {"Folder", QStringLiteral("Cartella")},
        {"File Folder", QStringLiteral("Cartella")}, {"File", QStringLiteral("File")},
        {"%1 File", QStringLiteral("File %1")},      {"Shortcut", QStringLiteral("Collegamento")},
        {"Alias", QStringLiteral("Alias")},          {"Unknown", QStringLiteral("Sconosciuto")}};
    if (qstrcmp(contesto, "QAbstractFileIconProvider") != 0) return {};
    return tipi.value(QByteArray(testo));
  }
};

}  // namespace

QStringList cartelle_traduzioni_qt() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool carica_traduzioni_qt(QCoreApplication& app) {
  // Qt's texts that follow the default locale and not a translator (the file kinds of the file
  // dialogs, the calendar's names) are Italian too, whatever the system's locale.
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  // One memory-mapped file: nothing is read until a text is asked for.
  auto* t = new QTranslator(&app);
  for (const QString& cartella : cartelle_traduzioni_qt())
    if (t->load(QStringLiteral("qtbase_it"), cartella)) {
      QCoreApplication::installTranslator(new Complemento(&app));
      return QCoreApplication::installTranslator(t);
    }
  delete t;
  return false;
}

}  // namespace desktop
