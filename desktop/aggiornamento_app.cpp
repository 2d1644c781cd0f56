/*
 * Looks for a newer build of the program and, when the user asks, downloads and installs it.
 * AggiornatoreApp reads the manifest in a background job, on a timer or on request, keeps the
 * result in info_ and announces it with cambiato. aggiorna_ora() passes a copy of that result to
 * FinestraAggiornaApp, which downloads in a job of its own, gives the file to installatore and
 * then quits the program. Jobs work on copies and report through signals, while the in_corso_
 * flags keep each object to one job at a time. Once installation begins, installa_ keeps the
 * window from closing.
 */
#include "desktop/aggiornamento_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/numeri.h"
#include "core/versione.h"
#include "desktop/servizi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"

namespace desktop::aggiornamento_app {

// Generated from desktop/script at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& script_inclusi();

namespace {

namespace fs = std::filesystem;

const QString TITOLO_CONTROLLO = QStringLiteral("Aggiornamenti");
const QString TITOLO_FINESTRA = QStringLiteral("Aggiorna Brivalto");

// The notes' height at most (about 13 lines): past it they scroll.
constexpr int ALTEZZA_NOTE = 260;
// Their width in the window at its least width (500, less the margins).
constexpr int LARGHEZZA_NOTE = 448;

// As tall as its text at the width it has, up to ALTEZZA_NOTE.
class NoteScorrevoli : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    // Before the first layout the viewport has a widget's default size: the window's least width then.
    const int w = std::max(viewport()->width(), LARGHEZZA_NOTE);
    // heightForWidth returns -1 for a widget whose height does not depend on its width, hence the
    // floor of 0 below. Text 90 pixels tall asks for 90; text 400 tall asks for 260 and scrolls.
    const int h = widget() ? widget()->heightForWidth(w) : 0;
    return {w, std::min(std::max(h, 0), ALTEZZA_NOTE)};
  }
  // Lets the layout squeeze long notes down to 60 pixels, while shorter ones keep their full
  // height.
  QSize minimumSizeHint() const override { return {100, std::min(sizeHint().height(), 60)}; }
};

// An unknown name gives an empty view rather than an error.
std::string_view script_incluso(std::string_view nome) {
  for (const auto& [n, testo] : script_inclusi())
    if (n == nome) return testo;
  return {};
}

// Both conversions go through UTF-16, so accented names survive on Windows, where a narrow string
// would be read in the local code page.
fs::path percorso(const QString& p) { return fs::path(p.toStdU16String()); }
QString testo(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

QString mb(qint64 byte) { return QString::fromStdString(core::numeri::fisso(double(byte) / 1048576.0, 0)); }

// A global, so its constructor runs at program start. The checker it makes uses the default
// Opzioni.
const RegistraServizio registrato{QStringLiteral("app_nuova"),
                                  [](AppContext&, QWidget& w) -> Servizio* { return new AggiornatoreApp(&w); }};

}  // namespace

// Filled during start-up, so a global in another source file may still see it empty if it reads it
// from its own initialiser.
const std::string_view SCRIPT_MAC = script_incluso("aggiorna-mac.sh");

fs::path cartella_download() { return percorso(QDir(QDir::tempPath()).filePath(QString::fromUtf8(CARTELLA_DOWNLOAD))); }

// Needs a live QCoreApplication, since Qt derives the program's path from it. The default
// installatore calls this when the download is ready, not when the window opens.
Sistema sistema() {
  Sistema s;
  s.eseguibile = percorso(QCoreApplication::applicationFilePath());
  s.pid = static_cast<long>(QCoreApplication::applicationPid());
  s.cartella_script = percorso(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
  s.script = std::string(SCRIPT_MAC);
  return s;
}

// ---- the checker -------------------------------------------------------------------------------

AggiornatoreApp::AggiornatoreApp(QWidget* w, Opzioni opzioni)
    : ServizioAppNuova(w), win(w), opzioni_(std::move(opzioni)), timer_(new QTimer(this)) {
  qRegisterMetaType<InfoApp>();
  timer_->setInterval(opzioni_.intervallo_ms);
  // Timer checks are not manual, so they never open a message box.
  connect(timer_, &QTimer::timeout, this, [this] { controlla(false); });
}

AggiornatoreApp::~AggiornatoreApp() {
  // The check ends within its time-out and deletes itself; its report to this object lapses.
  if (th_) th_->interrompi();
}

bool AggiornatoreApp::possibile() const {
  // The namespace is spelled out because this method hides the free function of the same name.
  // Values set in opzioni_ win over those compiled in, and an unset environment variable arrives
  // as empty text.
  return aggiornamento_app::possibile(opzioni_.piattaforma.value_or(piattaforma_compilata()),
                                      opzioni_.distribuzione.value_or(build_distribuzione()),
                                      qEnvironmentVariable("BRIVALTO_PROVA_AGGIORNAMENTO").toStdString());
}

QVariant AggiornatoreApp::info_variante() const { return info_ ? QVariant::fromValue(*info_) : QVariant(); }

// The check and the later download both use this, so they share the same server, platform and
// certificate file.
Sorgente AggiornatoreApp::sorgente() const {
  return {.url_base = opzioni_.url_base,
          .piattaforma = nome_piattaforma(opzioni_.piattaforma.value_or(piattaforma_compilata())),
          .ca_file = opzioni_.ca_file};
}

void AggiornatoreApp::avvia() {
  if (!possibile()) return;
  // The timer starts at once too, so its first tick falls one interval after this call, not after
  // the first check. With the defaults the first check comes after 8 seconds.
  QTimer::singleShot(opzioni_.primo_ms, this, [this] { controlla(false); });
  timer_->start();
}

void AggiornatoreApp::controlla(bool manuale) {
  // A request made while a check is running is dropped. manuale_ is set only after this test, so
  // the running check keeps its own value.
  if (!possibile() || in_corso_) return;
  manuale_ = manuale;
  in_corso_ = true;
  // The job captures this copy and not `this`, because it can outlive the service.
  const Sorgente s = sorgente();
  auto* job = new ui::Lavoro([s](ui::Lavoro&) -> QVariant {
    const auto i = leggi_info(TIMEOUT_MANIFEST, s);
    // An invalid variant means there is no newer version. Errors take the other route, through
    // fallito.
    return i ? QVariant::fromValue(*i) : QVariant();
  });
  th_ = job;
  connect(job, &ui::Lavoro::riuscito, this, [this](const QVariant& r) {
    esito(r.isValid() ? std::optional<InfoApp>(r.value<InfoApp>()) : std::nullopt, {});
  });
  connect(job, &ui::Lavoro::fallito, this, [this](const QString& e) { esito(std::nullopt, e); });
  // Launched only once both signals are connected, so that no result can be missed.
  job->lancia();
}

void AggiornatoreApp::esito(const std::optional<InfoApp>& info, const QString& errore) {
  // Cleared first, so that whoever reacts to cambiato or to a message can start another check.
  in_corso_ = false;
  if (!errore.isEmpty()) {
    if (manuale_)
      ui::prompter().avvisa(win, TITOLO_CONTROLLO,
                            QStringLiteral("Non riesco a controllare se c'è una nuova versione: controlla la "
                                           "connessione e riprova."));
    // info_ is left alone: a failed check does not withdraw a version found earlier.
    return;
  }
  info_ = info;
  // Sent before the message below, so the display need not wait for the user to dismiss it.
  emit cambiato();
  if (manuale_ && !info_)
    ui::prompter().informa(
        win, TITOLO_CONTROLLO,
        QStringLiteral("Hai già l'ultima versione di Brivalto (%1).").arg(QString::fromUtf8(core::versione::VERSIONE)));
}

FinestraAggiornaApp* AggiornatoreApp::aggiorna_ora() {
  if (!info_) return nullptr;
  auto* f = new FinestraAggiornaApp(win, *info_, sorgente());
  // The window deletes itself on closing, so the caller must not hold on to the returned pointer.
  // open() returns at once, while the window is still up.
  f->setAttribute(Qt::WA_DeleteOnClose);
  f->open();
  return f;
}

// ---- the window --------------------------------------------------------------------------------

FinestraAggiornaApp::FinestraAggiornaApp(QWidget* parent, const InfoApp& info, Sorgente sorgente, fs::path cartella)
    : QDialog(parent), info_(info), sorgente_(std::move(sorgente)), cartella_(std::move(cartella)) {
  qRegisterMetaType<InfoApp>();
  // These defaults can be replaced until the download ends, since pronto looks them up only then.
  installatore = [](const fs::path& f) { return installa(f, sistema()); };
  esci = [] { QCoreApplication::quit(); };
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(TITOLO_FINESTRA);
  setModal(true);
  setMinimumWidth(500);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(26, 24, 26, 20);
  v->setSpacing(12);
  titolo = ui::label(QStringLiteral("Brivalto ") + QString::fromStdString(info_.versione), QStringLiteral("Title"));
  // The version, like the notes below, comes from the manifest: plain text keeps any markup in it
  // from being rendered.
  titolo->setTextFormat(Qt::PlainText);
  v->addWidget(titolo);
  stato = ui::label({}, QStringLiteral("Muted"), {.wrap = true});
  v->addWidget(stato);
  // Without notes there is no scroll area and `note` stays null.
  if (!info_.note.empty()) {
    note = ui::label(QString::fromStdString(info_.note), QStringLiteral("Soft"), {.wrap = true});
    note->setTextFormat(Qt::PlainText);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long notes scroll: the window stays within a laptop's screen.
    auto* scorri = new NoteScorrevoli(this);
    scorri->setObjectName(QStringLiteral("Note"));
    scorri->setFrameShape(QFrame::NoFrame);
    // Makes the label follow the viewport's width, so its text wraps there and no horizontal bar
    // is needed.
    scorri->setWidgetResizable(true);
    scorri->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorri->setWidget(note);
    v->addWidget(scorri);
  }
  bar = new QProgressBar(this);
  bar->setTextVisible(false);
  // A range of 0 to 0 shows a busy bar, used whenever no total is known.
  bar->setRange(0, 0);
  v->addWidget(bar);

  auto* piede = new QHBoxLayout;
  piede->addStretch(1);
  b_riprova = ui::button(QStringLiteral("Riprova"), QStringLiteral("Primary"));
  b_riprova->setDefault(true);
  b_riprova->hide();
  b_annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  piede->addWidget(b_annulla);
  piede->addWidget(b_riprova);
  v->addLayout(piede);
  connect(b_riprova, &QPushButton::clicked, this, &FinestraAggiornaApp::avvia_download);
  connect(b_annulla, &QPushButton::clicked, this, &FinestraAggiornaApp::reject);
}

FinestraAggiornaApp::~FinestraAggiornaApp() {
  // The worker outlives the window: told to stop, it ends at its next block and deletes itself.
  if (dl_) dl_->interrompi();
}

void FinestraAggiornaApp::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A window can be shown more than once; only the first time starts the download.
  if (avviata_) return;
  avviata_ = true;
  QTimer::singleShot(150, this, &FinestraAggiornaApp::avvia_download);
}

void FinestraAggiornaApp::avvia_download() {
  // Shared by the first start and «Riprova»: it refuses a second worker and any download once
  // installation has begun.
  if (in_corso_ || installa_) return;
  in_corso_ = true;
  b_riprova->hide();
  bar->show();
  bar->setRange(0, 0);
  stato->clear();
  // Copies for the worker, which may still be running after the window is gone.
  const InfoApp info = info_;
  const Sorgente s = sorgente_;
  const fs::path cartella = cartella_;
  // A refusal comes back as a result of its own: its message must not blame the connection.
  auto* job = new ui::Lavoro([info, s, cartella](ui::Lavoro& l) -> QVariant {
    try {
      const fs::path p = scarica_build(info, cartella, s, [&l](std::uint64_t fatti, std::uint64_t totale) {
        // Returning false is how an interrupted job tells scarica_build to stop. Progress is sent
        // as a signal because widgets may be touched only from the main thread.
        if (l.interrotto()) return false;
        l.progresso({}, static_cast<qint64>(fatti), static_cast<qint64>(totale));
        return true;
      });
      return QVariantMap{{QStringLiteral("file"), testo(p)}};
    } catch (const FileRifiutato& e) {
      // The map holds one key, "file" or "rifiuto", and the handler below picks the outcome by it.
      // Other errors arrive through fallito and are shown as connection trouble.
      return QVariantMap{{QStringLiteral("rifiuto"), QString::fromUtf8(e.what())}};
    }
  });
  dl_ = job;
  connect(job, &ui::Lavoro::avanzamento, this,
          [this](const QString&, qint64 fatti, qint64 totale) { progresso(fatti, totale); });
  connect(job, &ui::Lavoro::riuscito, this, [this](const QVariant& v) {
    const QVariantMap m = v.toMap();
    if (m.contains(QStringLiteral("rifiuto")))
      fallito(m.value(QStringLiteral("rifiuto")).toString(), false);
    else
      pronto(m.value(QStringLiteral("file")).toString());
  });
  connect(job, &ui::Lavoro::fallito, this, [this](const QString& e) { fallito(e, true); });
  job->lancia();
}

void FinestraAggiornaApp::progresso(qint64 fatti, qint64 totale) {
  // Reports still queued when the download was stopped are ignored.
  if (!in_corso_) return;
  if (totale <= 0) {
    bar->setRange(0, 0);
    return;
  }
  // The bar counts in KiB when the total does not fit its int range.
  const bool grande = totale > std::numeric_limits<int>::max();
  // A total of 3221225472 bytes exceeds 2147483647, so the range becomes 3145728 KiB. Value and
  // range must use the same unit.
  bar->setRange(0, grande ? int(totale / 1024) : int(totale));
  bar->setValue(grande ? int(fatti / 1024) : int(fatti));
  stato->setText(mb(fatti) + QStringLiteral(" MB di ") + mb(totale) + QStringLiteral(" MB"));
}

void FinestraAggiornaApp::fallito(const QString& errore, bool di_rete) {
  // Must be cleared, or «Riprova» would be turned away by avvia_download.
  in_corso_ = false;
  bar->hide();
  stato->setText(QStringLiteral("Download non riuscito (") + errore +
                 (di_rete ? QStringLiteral("). Controlla la connessione e riprova.")
                          : QStringLiteral("). Non dipende dalla tua connessione: riprova più tardi.")));
  b_riprova->show();
}

void FinestraAggiornaApp::pronto(const QString& file) {
  in_corso_ = false;
  // Set before events are processed below, so that a close request arriving meanwhile is refused.
  installa_ = true;
  stato->setText(QStringLiteral("Installo…"));
  bar->setRange(0, 0);
  b_annulla->setEnabled(false);
  // Paints the new text before installatore blocks this thread; user input is held back so that no
  // click gets in between.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const std::string msg = installatore(percorso(file));
  // Any text from installatore means the installation did not go ahead. The program then keeps
  // running and the window closes after the message.
  if (!msg.empty()) {
    installa_ = false;
    ui::prompter().informa(this, TITOLO_FINESTRA, QString::fromStdString(msg));
    QDialog::reject();
    return;
  }
  // installa_ stays true, so the window cannot be dismissed in the 600 ms before quitting.
  QTimer::singleShot(600, this, [this] { esci(); });
}

// Returns whether the window may close: true after stopping any download, false during
// installation.
bool FinestraAggiornaApp::ferma_download() {
  if (installa_) return false;
  if (dl_ && in_corso_) {
    in_corso_ = false;
    dl_->interrompi();
    // Waits at most 2 seconds, since this blocks the interface. A slower worker finishes by
    // itself.
    dl_->wait(QDeadlineTimer(2000));
  }
  return true;
}

// Reached from «Annulla» and from Esc, so both stop the download first.
void FinestraAggiornaApp::reject() {
  if (ferma_download()) QDialog::reject();
}

void FinestraAggiornaApp::closeEvent(QCloseEvent* e) {
  // QDialog::closeEvent calls reject() on a visible window, so ferma_download runs again; with
  // in_corso_ already false it returns true without waiting.
  if (ferma_download())
    QDialog::closeEvent(e);
  else
    e->ignore();
}

}  // namespace desktop::aggiornamento_app
