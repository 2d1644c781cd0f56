// The web-view plugin: Qt WebEngine behind desktop::web::VistaWeb. The pages are outside
// input: only http and https load, and the page gets no channel to the program, no downloads,
// no permissions and no new windows.
#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <map>

#include "desktop/vista_web.h"

namespace {

// Both the program's own loads and the page's navigations pass through this test. The host must be
// present, so "http:" alone is refused as a file address is.
bool indirizzo_web(const QUrl& url) {
  const QString s = url.scheme().toLower();
  return (s == QLatin1String("http") || s == QLatin1String("https")) && !url.host().isEmpty();
}

class Pagina : public QWebEnginePage {
 public:
  Pagina(QWebEngineProfile* profilo, QObject* parent) : QWebEnginePage(profilo, parent) {
    // Each request is answered with a denial as it arrives, so the page is not left waiting for a
    // prompt.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origine, QWebEnginePage::Feature f) {
              setFeaturePermission(origine, f, QWebEnginePage::PermissionDeniedByUser);
            });
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  }

 protected:
  // Returning false drops the navigation and the view stays on its current page.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return indirizzo_web(url); }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  // An empty list tells the page that no file was chosen.
  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
};

// One profile per name and process, owned by the application object.
QWebEngineProfile* profilo(const desktop::web::OpzioniVista& o) {
  if (o.profilo.isEmpty()) return QWebEngineProfile::defaultProfile();
  static std::map<QString, QWebEngineProfile*> profili;
  // A name seen for the first time gives a null pointer here; the folder given on that first call
  // holds for the rest of the process.
  auto& p = profili[o.profilo];
  if (!p) {
    // A profile must outlive the pages that use it, so its parent is the application and not the
    // view.
    p = new QWebEngineProfile(o.profilo, qApp);
    p->setPersistentStoragePath(o.cartella);
    p->setCachePath(QDir(o.cartella).filePath(QStringLiteral("cache")));
    p->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    QObject::connect(p, &QWebEngineProfile::downloadRequested, p, [](QWebEngineDownloadRequest* d) { d->cancel(); });
  }
  return p;
}

class Vista : public desktop::web::VistaWeb {
 public:
  Vista(const desktop::web::OpzioniVista& o, QWidget* parent) : VistaWeb(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    // The page must be set before the first load, which would otherwise go through the view's
    // default page without the rules of Pagina.
    view_->setPage(new Pagina(profilo(o), view_));
    l->addWidget(view_);
    if (o.url.isValid()) carica(o.url);
  }
  // An address that is refused is ignored without notice; the caller can compare indirizzo().
  void carica(const QUrl& url) override {
    if (indirizzo_web(url)) view_->load(url);
  }
  void indietro() override { view_->back(); }
  void ricarica() override { view_->reload(); }
  QUrl indirizzo() const override { return view_->url(); }
  void esegui_script(const QString& script, std::function<void(const QVariant&)> fatto) override {
    // The script runs asynchronously, so the callback is moved into the lambda to outlive this
    // call. It must not be empty, since it is invoked unconditionally.
    view_->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                 [fatto = std::move(fatto)](const QVariant& v) { fatto(v); });
  }

 private:
  QWebEngineView* view_;
};

}  // namespace

// The name must stay equal to SIMBOLO_CREA_VISTA and the signature to CreaVista: the program finds
// it by text and casts it, so the compiler checks neither.
extern "C" Q_DECL_EXPORT desktop::web::VistaWeb* brivalto_crea_vista_web(const desktop::web::OpzioniVista& opzioni,
                                                                         QWidget* parent) {
  return new Vista(opzioni, parent);
}
