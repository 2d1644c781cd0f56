#include "desktop/avvio.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "desktop/app_context.h"
#include "desktop/disinstalla.h"
#include "desktop/istanza.h"
#include "desktop/main_window.h"
#include "desktop/theme/theme.h"
#include "desktop/traduzioni.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/rotella.h"

namespace desktop {

namespace {

// Fusion with the kit's own icon on the line edits' clear button: the style would look it up in
// the icon theme, whose folders it walks on the first search box built (the start page's).
class Stile : public QProxyStyle {
 public:
  Stile() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  QIcon standardIcon(StandardPixmap sp, const QStyleOption* o = nullptr, const QWidget* w = nullptr) const override {
    if (sp != SP_LineEditClearButton) return QProxyStyle::standardIcon(sp, o, w);
    if (pulisci_.isNull())
      pulisci_ = ui::icone::icon(QStringLiteral("x"), QString::fromLatin1(ui::COLORE_CERCA), 16, 2.2);
    return pulisci_;
  }

 private:
  mutable QIcon pulisci_;  // drawn once, gone with the style
};

bool immagine_leggibile(const QString& file) {
  if (!QFileInfo(file).isFile()) return false;
  QImageReader r(file);
  return r.canRead() && !r.size().isEmpty();
}

}  // namespace

bool ha_opzione(int argc, char** argv, const char* opzione) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], opzione) == 0) return true;
  return false;
}

int disinstalla(int argc, char** argv) { return disinstallazione::main(argc, argv); }

int avvio(int argc, char** argv) {
  if (ha_opzione(argc, argv, "--disinstalla")) return disinstalla(argc, argv);
  return principale(argc, argv);
}

void usa_profilo_prova() {
  static const QString suffisso = QStringLiteral(" (prova)");
  if (!APP_NAME.endsWith(suffisso)) APP_NAME += suffisso;
}

QIcon icona_finestra(const QString& cartella) {
  const QDir d(cartella);
#ifdef Q_OS_WIN
  const QString prima = d.filePath(QStringLiteral("icon.ico"));
#else
  const QString prima = d.filePath(QStringLiteral("icon.png"));
#endif
  for (const QString& f : {prima, d.filePath(QStringLiteral("icon.png"))})
    if (immagine_leggibile(f)) return QIcon(f);
  return {};
}

QStyle* stile_applicazione() { return new Stile; }

QFont font_applicazione(const theme::Theme& t) {
  QFont f(t.prima_famiglia());
  f.setPointSize(t.font(QStringLiteral("size")).toInt() - 4);
  return f;
}

void dopo_la_prima_pagina(MainWindow& w, std::function<void()> fai, int attesa_ms) {
  auto una_volta = [fatto = std::make_shared<bool>(false), fai = std::move(fai)] {
    if (std::exchange(*fatto, true)) return;
    fai();
  };
  if (w.prima_pagina_piena()) return una_volta();
  QObject::connect(&w, &MainWindow::pagina_piena, &w, una_volta);
  QTimer::singleShot(attesa_ms, &w, una_volta);
}

void avvia_dopo_la_prima_pagina(MainWindow& w, AppContext& ctx, const QMap<QString, FabbricaServizio>& fabbriche,
                                int attesa_ms) {
  dopo_la_prima_pagina(
      w,
      [&w, &ctx, fabbriche] {
        ctx.leggi_segreti();
        ui::guardia(&w, QStringLiteral("Brivalto"), [&] { avvia_servizi(w, ctx, fabbriche); });
      },
      attesa_ms);
}

int principale(int argc, char** argv) {
  // No Qt::AA_ShareOpenGLContexts: the web view makes the shared context on its first use
  // (desktop/vista_web.cpp), so the start loads no graphics driver.
  if (ha_opzione(argc, argv, "--prova-nuovo-utente")) usa_profilo_prova();
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  carica_traduzioni_qt(app);
  QApplication::setApplicationName(APP_NAME);
  QApplication::setOrganizationName(ORG);
  QApplication::setStyle(stile_applicazione());
  ui::rotella_solo_col_fuoco(app);

  return finestra_principale();
}

int finestra_principale(const QMap<QString, FabbricaServizio>& fabbriche) {
  return ui::guardia_avvio(QStringLiteral("Brivalto"), [&] {
    const QIcon icona = icona_finestra(cartella_dati(QStringLiteral("assets")));
    QApplication::setWindowIcon(icona);

    std::unique_ptr<AppContext> contesto;
    try {
      contesto = std::make_unique<AppContext>(AppContext::Opzioni{.segreti_subito = false, .una_finestra = true});
    } catch (const ArchivioGiaAperto& e) {
      const QString msg = QString::fromUtf8(e.what());
      std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
      ui::prompter().informa(nullptr, QStringLiteral("Brivalto"), msg);
      return 0;
    }
    AppContext& ctx = *contesto;
    QApplication::setFont(font_applicazione(ctx.theme()));
    qApp->setStyleSheet(ctx.theme().qss());

    auto finestra = std::make_unique<MainWindow>(ctx);
    finestra->setWindowIcon(icona);
    QObject::connect(&ctx, &AppContext::mostra_richiesto, finestra.get(), [w = finestra.get()] {
      w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
      w->raise();
      w->activateWindow();
    });
    // A window that is gone promises nothing: the next start opens its own while this process's
    // workers end.
    QObject::connect(finestra.get(), &MainWindow::chiusa, &ctx, &AppContext::lascia_archivio);
    // The start timed as the user sees it (scripts/tempo-avvio): a file written once the start
    // page has filled.
    if (const QString segno = qEnvironmentVariable("BRIVALTO_SEGNO_PAGINA_PIENA"); !segno.isEmpty())
      QObject::connect(finestra.get(), &MainWindow::pagina_piena, finestra.get(), [segno] {
        QFile f(segno);
        if (f.open(QIODevice::WriteOnly)) f.write("piena\n");
      });
    // What the start page does not need waits for it (the web-view plugin, for its first use).
    avvia_dopo_la_prima_pagina(*finestra, ctx, fabbriche);
    finestra->showMaximized();

    const int codice = QApplication::exec();
    ctx.lascia_archivio();
    finestra->attendi_lavori();
    // A page's worker still reading the store ends before the store and the window go.
    ui::Lavoro::attendi_tutti(5000);
    return codice;
  });
}

}  // namespace desktop
