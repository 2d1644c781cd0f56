/*
 * Checks for a newer catalogue, downloads it and writes it into the open database, showing
 * progress and failures in one modal window. Control passes from controlla to esito, then to
 * scarica and applica; the check and the download run as Lavoro jobs that report back through
 * signals, while the writing happens in applica itself, on the application's own connection. One
 * flag for the check and one for the download keep a second job of the same kind from starting.
 * Each check's outcome, and each failed download, restarts the timer that leads to the next check.
 */
#include "desktop/updater.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/errore.h"
#include "core/numeri.h"
#include "desktop/app_context.h"
#include "desktop/servizi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"

// Lets the check's result travel inside a QVariant from the job to the handler of riuscito.
Q_DECLARE_METATYPE(core::distribuzione::Aggiornamento)

namespace desktop {

namespace dist = core::distribuzione;

namespace {

const QString TITOLO_BOX = QStringLiteral("Aggiornamento");
const QString MSG_PRIMO_AVVIO = QStringLiteral(
    "Per il primo avvio serve una connessione a internet: Brivalto scarica il catalogo delle carte "
    "(circa 10 MB). Collegati e premi «Riprova».");
const QString MSG_DISPONIBILE = QStringLiteral(
    "È disponibile un catalogo aggiornato: carte nuove e prezzi del giorno. Ci vuole meno di un minuto.");

// Both directions go through UTF-16, so a folder name with accents survives whatever the system's
// code page is.
std::filesystem::path percorso(const QString& p) { return std::filesystem::path(p.toStdU16String()); }
QString testo(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// Keeps the update window painted while the interface thread is busy. User input stays queued,
// so no page can start a write that would join the catalogue transaction meanwhile.
void tieni_vivo() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

const RegistraServizio registrato{QStringLiteral("aggiornatore"),
                                  [](AppContext& ctx, QWidget& w) -> Servizio* { return new Aggiornatore(ctx, &w); }};

}  // namespace

// The megabyte here is 1048576 bytes: 10485760 bytes count as 10.
QString testo_mb(qint64 byte) {
  return QString::fromStdString(core::numeri::fisso(double(byte) / 1048576.0, 1)) + QStringLiteral(" MB");
}

// ---- the window --------------------------------------------------------------------------------

FinestraAggiornamento::FinestraAggiornamento(QWidget* parent, const QString& titolo)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(QStringLiteral("Aggiornamento"));
  setModal(true);
  setMinimumWidth(480);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(26, 24, 26, 20);
  v->setSpacing(12);
  lbl_titolo = ui::label(titolo, QStringLiteral("Title"));
  v->addWidget(lbl_titolo);
  lbl = ui::label(QStringLiteral("Preparazione…"), QStringLiteral("Muted"), {.wrap = true});
  v->addWidget(lbl);
  bar = new QProgressBar(this);
  bar->setTextVisible(false);
  // An empty range makes the bar a busy indicator until avanzamento brings a total.
  bar->setRange(0, 0);
  v->addWidget(bar);

  auto* piede = new QHBoxLayout;
  piede->addStretch(1);
  b_riprova = ui::button(QStringLiteral("Riprova"), QStringLiteral("Primary"));
  b_riprova->setDefault(true);
  b_riprova->hide();
  b_chiudi = ui::button(QStringLiteral("Continua senza aggiornare"), QStringLiteral("Ghost"));
  b_chiudi->hide();
  piede->addWidget(b_chiudi);
  piede->addWidget(b_riprova);
  v->addLayout(piede);
  connect(b_chiudi, &QPushButton::clicked, this, &FinestraAggiornamento::reject);
}

void FinestraAggiornamento::avanzamento(const QString& fase, qint64 fatto, qint64 tot) {
  if (tot > 0) {
    // The bar counts in KiB so that totals above 2 GiB still fit its int range.
    const bool grande = tot > std::numeric_limits<int>::max();
    // A total of 3 GiB, 3221225472 bytes, becomes a range of 3145728; the value is divided the
    // same way, so the two stay in one unit.
    bar->setRange(0, grande ? int(tot / 1024) : int(tot));
    bar->setValue(grande ? int(fatto / 1024) : int(fatto));
    if (tot > 100000)
      lbl->setText(fase + QStringLiteral("… ") + testo_mb(fatto) + QStringLiteral(" di ") + testo_mb(tot));
    else
      lbl->setText(fase + QStringLiteral("…"));
  } else {
    // No total known: back to the busy indicator, which also clears the range of an earlier phase.
    bar->setRange(0, 0);
    lbl->setText(fase + QStringLiteral("…"));
  }
}

// Turns the progress window into a failure notice. With puo_continuare false the user is left with
// the retry button alone, and the window refuses to close.
void FinestraAggiornamento::errore(const QString& msg, bool puo_continuare) {
  bar->hide();
  lbl->setText(msg);
  b_riprova->show();
  b_chiudi->setVisible(puo_continuare);
  // 52 is the layout's left and right margins, 26 each: a window 480 wide leaves the text 428.
  // Without this minimum, adjustSize could give the wrapped message too few lines.
  lbl->setMinimumHeight(lbl->heightForWidth(width() - 52));
  adjustSize();
}

// Escape and the continue button both arrive here. The visibility of b_chiudi is the permission to
// leave, so during a download, or with an empty catalogue, nothing happens; dimentica_finestra
// uses accept and is not held back.
void FinestraAggiornamento::reject() {
  if (b_chiudi->isVisible()) QDialog::reject();
}

// The same rule for a close request from the window system, such as a keyboard shortcut.
void FinestraAggiornamento::closeEvent(QCloseEvent* e) {
  if (b_chiudi->isVisible())
    QDialog::closeEvent(e);
  else
    e->ignore();
}

// ---- the updater -------------------------------------------------------------------------------

Aggiornatore::Aggiornatore(AppContext& c, QWidget* parent_window, Intervalli intervalli)
    : ServizioCatalogo(parent_window), ctx(c), win(parent_window), intervalli_(intervalli), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, [this] { controlla(false); });
}

Aggiornatore::~Aggiornatore() {
  // The download stops at its next block; the check ends within its time-out. Both delete
  // themselves, and their reports to this object lapse.
  if (dl_) dl_->interrompi();
  if (th_) th_->interrompi();
}

QWidget* Aggiornatore::dlg() const { return dlg_.data(); }

bool Aggiornatore::finestra_visibile() const { return dlg_ && dlg_->isVisible(); }

// Only the text "false", in any case, turns the automatic check off; a missing setting counts as
// on.
bool Aggiornatore::attivo() const {
  return ctx.settings().value(QStringLiteral("aggiornamento_auto"), QStringLiteral("true")).toString().toLower() !=
         QStringLiteral("false");
}

QString Aggiornatore::url() const {
  const QString u = ctx.settings().value(QStringLiteral("manifest_url")).toString();
  return u.isEmpty() ? QString::fromUtf8(dist::MANIFEST_URL) : u;
}

bool Aggiornatore::catalogo_vuoto() const {
  SQLite::Statement q(ctx.db(), "SELECT EXISTS(SELECT 1 FROM carte)");
  return !q.executeStep() || q.getColumn(0).getInt() == 0;
}

void Aggiornatore::avvia() {
  const bool vuoto = [this] {
    try {
      return catalogo_vuoto();
    } catch (const std::exception&) {
      // A database that cannot be read counts as empty, so the first check is scheduled even with
      // automatic updates off.
      return true;
    }
  }();
  if (attivo() || vuoto) QTimer::singleShot(intervalli_.avvio_ms, this, [this] { controlla(false); });
}

void Aggiornatore::controlla(bool manuale) {
  // A visible window means a download under way or a failure waiting for an answer, so a timer
  // tick is dropped until it is gone.
  if (controllo_in_corso_ || (dlg_ && dlg_->isVisible())) return;
  manuale_ = manuale;
  controllo_in_corso_ = true;
  // Read before the job starts and captured by value: the job's code touches neither this object
  // nor the context.
  const std::string indirizzo = url().toStdString();
  auto* job = new ui::Lavoro(
      [indirizzo](ui::Lavoro& l) -> QVariant {
        QVariantMap m;
        try {
          // When there is nothing newer the key is left out, and the handler passes an empty
          // optional to esito.
          if (auto a = dist::controlla(l.db(), {.manifest_url = indirizzo}))
            m[QStringLiteral("agg")] = QVariant::fromValue(*a);
        } catch (const dist::AppTroppoVecchia& e) {
          // Caught here so that the message comes back together with its flag; the handler of
          // fallito has only a text and passes false.
          m[QStringLiteral("errore")] = QString::fromUtf8(e.what());
          m[QStringLiteral("app_vecchia")] = true;
        }
        return m;
      },
      {.db_path = ctx.db_path(), .migra = false});
  th_ = job;
  connect(job, &ui::Lavoro::riuscito, this, [this](const QVariant& r) {
    const QVariantMap m = r.toMap();
    std::optional<dist::Aggiornamento> agg;
    if (m.contains(QStringLiteral("agg"))) agg = m.value(QStringLiteral("agg")).value<dist::Aggiornamento>();
    esito(agg, m.value(QStringLiteral("errore")).toString(), m.value(QStringLiteral("app_vecchia")).toBool());
  });
  connect(job, &ui::Lavoro::fallito, this, [this](const QString& e) { esito(std::nullopt, e, false); });
  job->lancia();
}

void Aggiornatore::esito(const std::optional<dist::Aggiornamento>& agg, const QString& errore, bool app_vecchia) {
  // Cleared before anything that may throw, otherwise controlla would refuse every later check.
  controllo_in_corso_ = false;
  ui::guardia(win, TITOLO_BOX, [&] {
    if (!errore.isEmpty()) {
      // Started before the catalogue is queried, so the next attempt is set even if that query
      // throws. With cards present, a failed automatic check then ends without a message.
      timer_->start(intervalli_.offline_ms);
      if (catalogo_vuoto()) {
        // A newer program is the only way on: no point asking for a connection that works.
        FinestraAggiornamento* w = apri_finestra(QStringLiteral("Primo avvio"));
        w->errore(app_vecchia ? errore : MSG_PRIMO_AVVIO, false);
        // The window may be one already in use: old connections go first, or one click would run
        // two handlers.
        disconnect(w->b_riprova, &QPushButton::clicked, nullptr, nullptr);
        connect(w->b_riprova, &QPushButton::clicked, this, [this] { riprova_primo_avvio(); });
      } else if (manuale_) {
        ui::prompter().avvisa(win, TITOLO_BOX,
                              QStringLiteral("Non riesco a controllare gli aggiornamenti.\n") + errore);
      }
      return;
    }
    timer_->start(intervalli_.online_ms);
    if (agg)
      scarica(*agg);
    else if (manuale_)
      ui::prompter().informa(win, TITOLO_BOX, QStringLiteral("Il catalogo è già aggiornato."));
  });
}

// A window already visible is returned as it is, keeping its old title; a hidden one is replaced.
FinestraAggiornamento* Aggiornatore::apri_finestra(const QString& titolo) {
  if (dlg_ && dlg_->isVisible()) return dlg_;
  if (dlg_) dlg_->deleteLater();
  dlg_ = new FinestraAggiornamento(win, titolo);
  dlg_->setAttribute(Qt::WA_DeleteOnClose, false);
  dlg_->show();
  return dlg_;
}

void Aggiornatore::dimentica_finestra() {
  if (!dlg_) return;
  dlg_->accept();
  // Deferred, because this can run inside the click of the window's own retry button, which must
  // outlive its signal.
  dlg_->deleteLater();
  dlg_ = nullptr;
}

void Aggiornatore::riprova_primo_avvio() {
  // The window has to go first: controlla returns at once while it is visible.
  dimentica_finestra();
  controlla(false);
}

void Aggiornatore::scarica(const dist::Aggiornamento& agg) {
  FinestraAggiornamento* w = apri_finestra(QStringLiteral("Aggiornamento del catalogo"));
  w->lbl->setText(MSG_DISPONIBILE);
  // Kept for a retry after a failed write, since applica receives only the file's path.
  in_corso_ = agg;
  if (download_in_corso_) return;
  download_in_corso_ = true;
  const auto cartella = percorso(QDir(ctx.data_dir()).filePath(QStringLiteral("aggiornamenti")));
  auto* job = new ui::Lavoro([agg, cartella](ui::Lavoro& l) -> QVariant {
    const auto p = dist::scarica(agg, cartella, [&l](const std::string& fase, std::int64_t fatto, std::int64_t tot) {
      // Throwing out of the progress callback is what breaks off the download, at its next report.
      if (l.interrotto()) throw core::Errore("download interrotto");
      l.progresso(QString::fromStdString(fase), fatto, tot);
    });
    return testo(p);
  });
  dl_ = job;
  connect(job, &ui::Lavoro::avanzamento, this, [this](const QString& fase, qint64 fatto, qint64 tot) {
    if (dlg_) dlg_->avanzamento(fase, fatto, tot);
  });
  connect(job, &ui::Lavoro::riuscito, this, [this](const QVariant& p) {
    // Must be down before a retry, because scarica starts no job while it is set.
    download_in_corso_ = false;
    applica(p.toString());
  });
  connect(job, &ui::Lavoro::fallito, this, [this, agg](const QString& msg) {
    download_in_corso_ = false;
    download_fallito(agg, msg);
  });
  job->lancia();
}

void Aggiornatore::offri_riprova(const dist::Aggiornamento& agg) {
  FinestraAggiornamento* w = dlg_;
  if (!w) return;
  disconnect(w->b_riprova, &QPushButton::clicked, nullptr, nullptr);
  // The update is captured by value, as the click comes long after the caller's reference may have
  // ended. The handler undoes what errore did to the window, and hiding b_chiudi makes it
  // impossible to close again.
  connect(w->b_riprova, &QPushButton::clicked, this, [this, agg] {
    if (!dlg_) return;
    dlg_->b_riprova->hide();
    dlg_->b_chiudi->hide();
    dlg_->bar->show();
    dlg_->bar->setRange(0, 0);
    scarica(agg);
  });
}

void Aggiornatore::download_fallito(const dist::Aggiornamento& agg, const QString& msg) {
  ui::guardia(win, TITOLO_BOX, [&] {
    FinestraAggiornamento* w = apri_finestra(QStringLiteral("Aggiornamento del catalogo"));
    // Going on without the update is offered only when there are cards to work with.
    w->errore(QStringLiteral("Aggiornamento non riuscito: ") + msg, !catalogo_vuoto());
    offri_riprova(agg);
  });
  timer_->start(intervalli_.offline_ms);
}

void Aggiornatore::applica(const QString& file) {
  FinestraAggiornamento* w = apri_finestra(QStringLiteral("Aggiornamento del catalogo"));
  w->avanzamento(QStringLiteral("Aggiorno il catalogo"), 0, 0);
  // Paints the window before the long write begins; the callback repeats this at each report.
  tieni_vivo();
  QString errore;
  try {
    dist::applica(ctx.db(), percorso(file), [this](const std::string& fase, std::int64_t fatto, std::int64_t tot) {
      if (dlg_) dlg_->avanzamento(QString::fromStdString(fase), fatto, tot);
      tieni_vivo();
    });
    // With an error code, a file that cannot be deleted does not turn a successful update into a
    // failure. After a failed write this point is not reached and the file stays.
    std::error_code ec;
    std::filesystem::remove(percorso(file), ec);
  } catch (const std::exception& e) {
    errore = ui::testo_errore(e);
  }
  if (!errore.isEmpty()) {
    ui::guardia(win, TITOLO_BOX, [&] {
      FinestraAggiornamento* f = apri_finestra(QStringLiteral("Aggiornamento del catalogo"));
      f->errore(QStringLiteral("Non sono riuscito ad applicare l'aggiornamento: ") + errore, !catalogo_vuoto());
      if (in_corso_) offri_riprova(*in_corso_);
    });
    return;
  }
  // Reached only on success: the window closes first, then the listeners hear that prices and
  // collection changed.
  dimentica_finestra();
  in_corso_.reset();
  ctx.prezzi_cambiati();
  emit ctx.collezione_cambiata();
  emit aggiornato();
}

}  // namespace desktop
