#include "desktop/screens/base.h"

#include <QStackedWidget>
#include <QTimer>

#include "desktop/app_context.h"
#include "desktop/navigatore.h"
#include "desktop/ui/guardia.h"

namespace desktop::screens {

Screen::Screen(AppContext& c, QWidget* parent) : QWidget(parent), ctx(c) {
  setObjectName(QStringLiteral("Root"));
  // The one answer of every page to a change: in view it redraws at once; hidden, its next
  // show finds the data version moved on.
  connect(&ctx, &AppContext::collezione_cambiata, this, [this] {
    if (built_ && in_vista()) ui::guardia(this, QStringLiteral("Brivalto"), [this] { refresh(); });
  });
}

void Screen::on_show() {
  // What another program wrote meanwhile is read as this window's own change would be.
  ctx.scritture_altrui();
  if (built_) {
    refresh();
    return;
  }
  costruisci();
  refresh();
  // The second refresh runs from the event loop, where nothing may throw out of the slot; a page
  // left meanwhile waits for its next show.
  QTimer::singleShot(0, this, [this] {
    if (in_vista()) ui::guardia(this, QStringLiteral("Brivalto"), [this] { refresh(); });
  });
}

void Screen::prepara() {
  if (built_) return;
  costruisci();
  refresh();
}

void Screen::costruisci() {
  if (built_) return;
  build();
  built_ = true;
}

bool Screen::in_vista() const {
  const auto* pila = qobject_cast<const QStackedWidget*>(parentWidget());
  return pila ? pila->currentWidget() == this : isVisible();
}

void Screen::naviga(const QString& k, const Argomenti& argomenti) {
  QWidget* finestra = window();
  if (finestra == this || !finestra) return;
  if (auto* n = dynamic_cast<Navigatore*>(finestra)) n->mostra(k, argomenti);
}

Registro& REGISTRY() {
  static Registro r;
  return r;
}

void registra(Registro& registro, ScreenInfo info) {
  registro.push_back(std::move(info));
  std::stable_sort(registro.begin(), registro.end(), [](const ScreenInfo& a, const ScreenInfo& b) {
    if (a.ordine != b.ordine) return a.ordine < b.ordine;
    return a.modulo < b.modulo;
  });
}

QString modulo_di(std::string_view file) {
  const auto barra = file.find_last_of("/\\");
  std::string_view nome = barra == std::string_view::npos ? file : file.substr(barra + 1);
  const auto punto = nome.find('.');
  if (punto != std::string_view::npos) nome = nome.substr(0, punto);
  return QString::fromUtf8(nome.data(), static_cast<qsizetype>(nome.size()));
}

}  // namespace desktop::screens
