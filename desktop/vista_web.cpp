#include "desktop/vista_web.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <optional>

// Exported by Qt Gui for its own modules (qopenglcontext_p.h): what Qt::AA_ShareOpenGLContexts
// sets at start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace desktop::web {

namespace {

bool assente_per_prova = false;

// Qt WebEngine draws through an OpenGL context shared with the program's windows, which must exist
// before its library loads. Made here, on the first web view, rather than by the attribute at
// start, where it loads the graphics driver before the window's first paint.
void contesto_condiviso() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* c = new QOpenGLContext(QCoreApplication::instance());
  c->create();
  qt_gl_set_global_share_context(c);
}

CreaVista funzione() {
  static const CreaVista f = [] {
    // By absolute path in the program's own folder: never a library found on a search path.
    QLibrary lib(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(NOME_PLUGIN)));
    lib.setLoadHints(QLibrary::PreventUnloadHint);
    contesto_condiviso();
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
