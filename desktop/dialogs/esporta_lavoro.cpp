/*
 * Runs a workbook writer on a worker job and turns its reports into text, a bar and closing
 * messages. lavoro_excel wraps the given writing function: each report is passed on through the
 * job, then a stop is looked for and raised as an exception inside the writer. The dialog forwards
 * the job's reports to Avanzamento, and at the end clears job_ before it hides and asks to be
 * deleted. While job_ is set, closing or rejecting the window only asks for the stop.
 */
#include "desktop/dialogs/esporta_lavoro.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/errore.h"
#include "core/esporta_excel.h"
#include "core/xlsx.h"
#include "desktop/app_context.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

const QString ESPORTAZIONE = QStringLiteral("Esportazione");
// Key shared by lavoro_excel, which sets it in the result, and avvisa_errore, which looks it up to
// pick the message.
const QString PERMESSO = QStringLiteral("permesso");

// Guards freno(), which one thread may set while the worker reads it. Both live inside functions,
// so each is built at its first use.
QMutex& guardia_freno() {
  static QMutex m;
  return m;
}
std::function<void(const std::string&)>& freno() {
  static std::function<void(const std::string&)> f;
  return f;
}

}  // namespace

void imposta_freno(std::function<void(const std::string& foglio)> f) {
  QMutexLocker l(&guardia_freno());
  freno() = std::move(f);
}

QString testo_avanzamento(const QString& foglio, qint64 fatte, qint64 totale) {
  // Tested first, so the counts that come with the saving step are not shown as rows.
  if (foglio == QLatin1String(core::esporta_excel::SALVATAGGIO)) return QStringLiteral("Salvo il file…");
  QString t = QStringLiteral("Scrivo il foglio «%1»").arg(foglio);
  if (totale > 0)
    t += QStringLiteral(": %1 di %2 righe").arg(ui::fmt_intero(fatte), ui::fmt_intero(totale));
  else
    t += QStringLiteral("…");
  return t;
}

Avanzamento::Avanzamento(QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  testo = ui::label(QStringLiteral("Preparo il file…"), QStringLiteral("Soft"));
  barra = new QProgressBar;
  barra->setRange(0, 0);
  barra->setTextVisible(false);
  barra->setFixedHeight(10);
  // A track with its own edge, seen on the light and the dark theme alike.
  barra->setStyleSheet(
      QStringLiteral("QProgressBar { border: 1px solid palette(mid); border-radius: 5px; background: "
                     "palette(base); } QProgressBar::chunk { background: palette(highlight); "
                     "border-radius: 4px; }"));
  v->addWidget(testo);
  v->addWidget(barra);
}

void Avanzamento::mostra(const QString& foglio, qint64 fatte, qint64 totale) {
  testo->setText(testo_avanzamento(foglio, fatte, totale));
  // A sheet's rows fit an int; the bar counts them as they are.
  if (totale > 0) {
    barra->setRange(0, int(std::min<qint64>(totale, INT32_MAX)));
    // Qt ignores a value beyond the maximum, so 120 of 100 is set as 100 and fills the bar.
    barra->setValue(int(std::min(fatte, totale)));
  } else {
    barra->setRange(0, 0);
  }
}

ui::Lavoro* lavoro_excel(AppContext& ctx, Scrittura scrivi) {
  return new ui::Lavoro(
      [scrivi = std::move(scrivi)](ui::Lavoro& l) -> QVariant {
        // Runs on the worker at every report, inside the writer's own call, so what it throws
        // unwinds the writer.
        const core::Progresso progresso = [&l](const std::string& foglio, std::int64_t fatte, std::int64_t totale) {
          l.progresso(QString::fromStdString(foglio), fatte, totale);
          std::function<void(const std::string&)> f;
          {
            QMutexLocker g(&guardia_freno());
            // Copied under the lock and called outside it: a hook that blocks would otherwise hold
            // the mutex and make imposta_freno wait.
            f = freno();
          }
          if (f) f(foglio);
          // Thrown out of the writer, whose unsaved workbook then leaves no file behind.
          if (l.interrotto()) throw core::Errore("esportazione annullata");
        };
        try {
          return scrivi(l.db(), progresso);
        } catch (const core::xlsx::ErrorePermesso&) {
          // A file held open ends the job with a result instead of an error; other exceptions, the
          // stop among them, leave the function.
          return QVariantMap{{PERMESSO, true}};
        }
      },
      {.db_path = ctx.db_path(), .migra = false});
}

void avvisa_errore(QWidget* parent, const QVariant& esito, const QString& errore) {
  // An empty result turns into an empty map, where the key reads as false, so a plain failure
  // takes the second message.
  if (esito.toMap().value(PERMESSO).toBool())
    ui::prompter().avvisa(parent, ESPORTAZIONE, QStringLiteral("Il file è aperto in Excel: chiudilo e riprova."));
  else
    ui::prompter().avvisa(parent, ESPORTAZIONE, QStringLiteral("Esportazione non riuscita: ") + errore);
}

EsportaCollezioneDialog::EsportaCollezioneDialog(AppContext& ctx, const QString& percorso,
                                                 const std::optional<QString>& collezione_id, QWidget* parent)
    : QDialog(parent), sopra_(parent) {
  setWindowTitle(QStringLiteral("Esporta la collezione in Excel"));
  setObjectName(QStringLiteral("Root"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The main window stays free meanwhile: the user may go on browsing.
  setWindowModality(Qt::NonModal);
  setMinimumWidth(520);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(14);
  v->addWidget(ui::label(QStringLiteral("Esporta la collezione in Excel"), QStringLiteral("Title")));
  avanzamento = new Avanzamento;
  v->addWidget(avanzamento);
  auto* fondo = new QHBoxLayout;
  fondo->addStretch();
  annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  fondo->addWidget(annulla);
  v->addLayout(fondo);
  connect(annulla, &QPushButton::clicked, this, &EsportaCollezioneDialog::reject);

  // The worker's function holds std::string copies, taken here, and so needs neither ctx nor the
  // dialog while it runs.
  const auto id = collezione_id ? std::optional<std::string>(collezione_id->toStdString()) : std::nullopt;
  auto* j = lavoro_excel(ctx,
                         [p = percorso.toStdString(), fonte = ctx.fonte_prezzi().toStdString(), id](
                             core::Db& db, const core::Progresso& progresso) -> QVariant {
                           const auto esito = core::esporta_excel::esporta_collezione(db, p, fonte, id, progresso);
                           return QVariantMap{{QStringLiteral("righe"), esito.righe}};
                         });
  job_ = j;
  connect(j, &ui::Lavoro::avanzamento, this, [this](const QString& foglio, qint64 fatte, qint64 totale) {
    avanzamento->mostra(foglio, fatte, totale);
    // Once the file is being put together it is written whole.
    if (foglio == QLatin1String(core::esporta_excel::SALVATAGGIO)) annulla->setEnabled(false);
  });
  connect(j, &ui::Lavoro::riuscito, this, [this, percorso](const QVariant& r) {
    // Cleared first: from here in_corso() is false and the destructor has no job to stop.
    job_ = nullptr;
    QWidget* p = sopra_;
    hide();
    // Hiding is not closing, so WA_DeleteOnClose does not act and the deletion is asked for here.
    deleteLater();
    if (!r.toMap().contains(QStringLiteral("righe"))) return avvisa_errore(p, r);
    offri_apertura(p, percorso,
                   QStringLiteral("Esportate %1 righe in 3 fogli: Riepilogo, Collezione, Per espansione.")
                       .arg(ui::fmt_intero(r.toMap().value(QStringLiteral("righe")).toLongLong())));
  });
  connect(j, &ui::Lavoro::fallito, this, [this](const QString& e) {
    job_ = nullptr;
    QWidget* p = sopra_;
    hide();
    deleteLater();
    // After a stop asked for by the user the failure is expected, so no warning is shown.
    if (!fermato_) avvisa_errore(p, {}, e);
  });
  // Started after the connections, so that no report or end can be missed.
  j->lancia();
  ui::adatta_allo_schermo(this);
}

// Reached with a job still running when, for instance, the parent is destroyed: it asks for the
// stop and does not wait.
EsportaCollezioneDialog::~EsportaCollezioneDialog() {
  if (job_) job_->interrompi();
}

// Asks once and keeps job_ set, so the window stays until riuscito or fallito arrives; further
// calls return at once.
void EsportaCollezioneDialog::ferma() {
  if (!job_ || fermato_) return;
  fermato_ = true;
  job_->interrompi();
  annulla->setEnabled(false);
  avanzamento->testo->setText(QStringLiteral("Annullo l'esportazione…"));
}

void EsportaCollezioneDialog::reject() {
  if (job_) return ferma();
  QDialog::reject();
}

void EsportaCollezioneDialog::closeEvent(QCloseEvent* e) {
  // Closed while it writes: the writing stops, the window goes when the worker has ended.
  if (job_) {
    ferma();
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void offri_apertura(QWidget* parent, const QString& percorso, const QString& testo) {
  if (ui::prompter().domanda(parent, ESPORTAZIONE, testo + QStringLiteral("\n\nVuoi aprire il file?")))
    ui::apri_file(percorso);
}

}  // namespace desktop::dialogs
