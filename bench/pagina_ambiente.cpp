/*
 * Sets up the shared Qt environment, drains worker jobs and times the gaps between timer beats.
 * The environment must come first, since the other two work through its application's event loop.
 */
#include "bench/pagina_ambiente.h"

#include <QDir>
#include <QEventLoop>

#include "bench/store.h"
#include "desktop/ui/lavoro.h"

namespace bench {

AmbienteQt& ambiente_qt() {
  static AmbienteQt* a = [] {
    auto* x = new AmbienteQt;
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char nome[] = "brivalto_bench";
    static char* argv[] = {nome, nullptr};
    // A platform already chosen in the environment wins; QApplication reads this as it is built,
    // so it is set before.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    x->casa = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QDir(x->casa->path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(x->casa->path()).filePath("dati").toUtf8());
    x->app = std::make_unique<QApplication>(argc, argv);
    desktop::APP_NAME = QStringLiteral("Brivalto-bench");
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    QCoreApplication::setOrganizationName(desktop::ORG);
    x->ctx = std::make_unique<desktop::AppContext>();
    x->ctx->set_db_path(QString::fromStdString(percorso_store()));
    x->app->setStyleSheet(x->ctx->theme().qss());
    return x;
  }();
  return *a;
}

void attendi_lavori() {
  // A job deletes itself once its thread has ended (a deferred delete, which processEvents
  // alone leaves for the event loop's own turn).
  const auto giro = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  giro();
  while (desktop::ui::Lavoro::vivi() > 0) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    giro();
  }
  // One more turn, for whatever the last jobs left queued when the count reached zero.
  giro();
}

Battito::Battito() {
  orologio_.start();
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    const qint64 ora = orologio_.nsecsElapsed();
    massimo_ = std::max(massimo_, ora - ultimo_);
    ultimo_ = ora;
  });
  timer_.start();
}

double Battito::piu_lungo() const {
  // Counts a stretch no beat has closed yet: longest gap 12 ms, last beat at 40, read at 70, gives
  // 30.
  return static_cast<double>(std::max(massimo_, orologio_.nsecsElapsed() - ultimo_)) / 1e6;
}

}  // namespace bench
