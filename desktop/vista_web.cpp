#include "desktop/vista_web.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <optional>

namespace desktop::web {

namespace {

bool assente_per_prova = false;

CreaVista funzione() {
  static const CreaVista f = [] {
    // By absolute path in the program's own folder: never a library found on a search path.
    QLibrary lib(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(NOME_PLUGIN)));
    lib.setLoadHints(QLibrary::PreventUnloadHint);
    if (!lib.load()) return CreaVista{nullptr};
    return reinterpret_cast<CreaVista>(lib.resolve(SIMBOLO_CREA_VISTA));
  }();
  return f;
}

}  // namespace

bool disponibile() { return !assente_per_prova && funzione() != nullptr; }

VistaWeb* crea_vista(const OpzioniVista& opzioni, QWidget* parent) {
  if (!disponibile()) return nullptr;
  return funzione()(opzioni, parent);
}

void forza_assente(bool assente) { assente_per_prova = assente; }

}  // namespace desktop::web
