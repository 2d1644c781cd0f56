// brivalto_tour NAME [OUTPUT_FOLDER]: runs the tour step NAME (or every step for "tutti") on a
// fresh copy of the fixture store in this profile's data folder. scripts/screenshot-tour gives
// it a private profile and a virtual screen.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "desktop/app_context.h"
#include "desktop/avvio.h"
#include "desktop/main_window.h"
#include "desktop/traduzioni.h"
#include "tests/support/supporto.h"
#include "tests/tour/tour.h"

namespace tour {

// Runs the tour: steps register themselves by name before main starts, and main then runs the
// requested ones on a freshly built fixture store, each through a Giro that moves the window and
// saves photos. The registry is a static inside a function, so it exists at the first registration
// whatever the order in which the files' globals are built. It is a sorted map, so "tutti" runs
// the steps in name order. They share one context, window and store, so the data a step loads is
// still there for the next.
std::map<QString, Funzione>& PASSI() {
  static std::map<QString, Funzione> passi;
  return passi;
}

// A second step with the same name would replace the first.
Passo::Passo(const char* nome, Funzione f) { PASSI()[QString::fromUtf8(nome)] = std::move(f); }

Giro::Giro(desktop::AppContext& c, desktop::MainWindow& f, QString nome, QString uscita)
    : ctx(c), finestra(f), nome_(std::move(nome)), uscita_(std::move(uscita)) {}

// A nested event loop keeps painting, timers and signals going during the wait, which a plain
// sleep would block.
void Giro::attendi(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QString Giro::foto(const QString& cosa, QWidget* w) {
  if (!w) w = &finestra;
  attendi();
  // The counter grows before use and takes two digits: with n_ at 0, the photo "pagina" of step
  // "bilancio" becomes bilancio-01-pagina.png.
  const QString file =
      QDir(uscita_).filePath(QStringLiteral("%1-%2-%3.png").arg(nome_).arg(++n_, 2, 10, QLatin1Char('0')).arg(cosa));
  if (!w->grab().save(file)) std::fprintf(stderr, "tour: non riesco a salvare %s\n", qPrintable(file));
  std::printf("%s\n", qPrintable(file));
  std::fflush(stdout);
  return file;
}

void Giro::pagina(const QString& key) {
  finestra.mostra(key);
  attendi(250);
}

void Giro::tema(const QString& t) {
  // The theme changes first, because the style sheet and the font are then read from ctx.theme().
  ctx.set_tema(t);
  qApp->setStyleSheet(ctx.theme().qss());
  QApplication::setFont(desktop::font_applicazione(ctx.theme()));
  attendi(200);
}

}  // namespace tour

int main(int argc, char** argv) {
  // This attribute and the rounding policy must be set before the QApplication is built.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  desktop::carica_traduzioni_qt(app);
  // Both names become part of AppDataLocation, so they must be set before the store's path is
  // asked for.
  QApplication::setApplicationName(desktop::APP_NAME);
  QApplication::setOrganizationName(desktop::ORG);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "uso: brivalto_tour NOME [CARTELLA]\npassi:");
    for (const auto& [nome, _] : tour::PASSI()) std::fprintf(stderr, " %s", qPrintable(nome));
    std::fprintf(stderr, " tutti\n");
    return 2;
  }
  const QString nome = args[1];
  const QString uscita = args.size() > 2 ? args[2] : QDir::currentPath();
  QDir().mkpath(uscita);
  QStringList da_fare;
  if (nome == QStringLiteral("tutti")) {
    for (const auto& [n, _] : tour::PASSI()) da_fare << n;
  } else if (tour::PASSI().count(nome)) {
    da_fare << nome;
  } else {
    // An unknown name ends here, before the existing store is deleted.
    std::fprintf(stderr, "tour: nessun passo «%s»\n", qPrintable(nome));
    return 2;
  }

  // The profile's own store: a fresh copy of the fixture, made before the context opens it.
  const QString dati = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dati);
  const std::string store = QDir(dati).filePath(QStringLiteral("brivalto.db")).toStdString();
  std::filesystem::remove(store);
  { core::Db db = prova::store_fixture(store); }

  desktop::AppContext ctx;
  QApplication::setFont(desktop::font_applicazione(ctx.theme()));
  app.setStyleSheet(ctx.theme().qss());
  desktop::MainWindow finestra(ctx);
  // The virtual screen's size (scripts/screenshot-tour runs the tour at more than one).
  finestra.resize(QGuiApplication::primaryScreen()->availableSize());
  finestra.showMaximized();

  for (const QString& n : da_fare) {
    tour::Giro giro(ctx, finestra, n, uscita);
    giro.attendi(300);
    tour::PASSI()[n](giro);
    // A step that ends in another theme would otherwise pass it on to the next one.
    if (ctx.theme().name() != QStringLiteral("light")) giro.tema(QStringLiteral("light"));
  }
  // Called while the window and the context still exist; on return the window is destroyed first,
  // then the context.
  finestra.attendi_lavori();
  return 0;
}
