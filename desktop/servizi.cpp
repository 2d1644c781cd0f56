/*
 * Holds the map from service name to factory, created on first use so static registrars can fill
 * it.
 */
#include "desktop/servizi.h"

namespace desktop {

QMap<QString, FabbricaServizio>& FABBRICHE_SERVIZI() {
  static QMap<QString, FabbricaServizio> f;
  return f;
}

RegistraServizio::RegistraServizio(const QString& nome, FabbricaServizio f) {
  FABBRICHE_SERVIZI().insert(nome, std::move(f));
}

}  // namespace desktop
