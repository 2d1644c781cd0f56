/*
 * Screens web addresses and local files, then hands them to one shared replaceable opener, or to
 * QDesktopServices while that opener is empty.
 */
#include "desktop/ui/apri_url.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <utility>

namespace desktop::ui {

namespace {
Apertore& apertore() {
  static Apertore a;
  return a;
}
}  // namespace

bool url_apribile(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString schema = url.scheme().toLower();
  return schema == QLatin1String("https") || schema == QLatin1String("http");
}

// StrictMode makes a malformed address an invalid QUrl, which url_apribile then refuses, instead
// of Qt repairing it.
bool apri_url(const QString& indirizzo) { return apri_url(QUrl(indirizzo.trimmed(), QUrl::StrictMode)); }

bool apri_url(const QUrl& url) {
  if (!url_apribile(url)) return false;
  if (apertore()) return apertore()(url);
  return QDesktopServices::openUrl(url);
}

bool apri_file(const QString& percorso) {
  const QFileInfo f(percorso);
  if (percorso.isEmpty() || !f.isFile()) return false;
  const QUrl url = QUrl::fromLocalFile(f.absoluteFilePath());
  // Bypasses url_apribile, which would refuse the file: scheme.
  if (apertore()) return apertore()(url);
  return QDesktopServices::openUrl(url);
}

Apertore imposta_apertore(Apertore a) { return std::exchange(apertore(), std::move(a)); }

ApertoreRegistrato::ApertoreRegistrato() {
  // The lambda holds `this`, so the recorder must stay in place until its destructor reinstalls
  // precedente_; nested recorders must end in reverse order.
  precedente_ = imposta_apertore([this](const QUrl& u) {
    aperti << u;
    return true;
  });
}

ApertoreRegistrato::~ApertoreRegistrato() { imposta_apertore(std::move(precedente_)); }

}  // namespace desktop::ui
