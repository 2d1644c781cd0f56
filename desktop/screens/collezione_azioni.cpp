// The collection page's actions: the multi-selection and what it does to the copies chosen, the
// Excel export and the collections menu.
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <exception>

#include "core/prezzi.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/screens/collezione.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/griglia.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"

namespace desktop::screens {

namespace col = core::collezione;

namespace {
const QString AZIONE = QString::fromUtf8(CollezioneScreen::titolo);
using desktop::ui::da_std;
}  // namespace

// The replaceable hook wins when it is set, so a dialog can be answered without being shown.
// Otherwise the dialog runs modally, and closing it in any way but accepting gives false.
bool CollezioneScreen::esegui_(QDialog& d) { return esegui ? esegui(d) : d.exec() == QDialog::Accepted; }

// Reaches just the tiles made so far. The map holds QPointers, which turn null when a tile is
// deleted, hence the test before each call.
void CollezioneScreen::dipingi_selezione_() {
  for (const auto& [id, t] : tiles)
    if (t) t->set_selected(selezione.contiene(id));
}

// The choice is applied to `ordine`, the ids of every row, and only then painted on the made
// tiles. The bar comes last because it counts and values the result.
void CollezioneScreen::seleziona(const QString& azione) {
  selezione.applica(azione, ordine);
  dipingi_selezione_();
  aggiorna_selezione_();
}

// The selection object changes state first: the tiles' marks, the bar's text and the hint are all
// worked out from it, so painting earlier would show the previous mode.
void CollezioneScreen::modo_selezione_(bool on) {
  if (on)
    selezione.entra();
  else
    selezione.esci();
  ui::segna_selezione(modo, on);
  barra->setVisible(on);
  dipingi_selezione_();
  aggiorna_selezione_();
}

void CollezioneScreen::aggiorna_selezione_() {
  // Pruning an empty selection against every row of the drawing would only cost time.
  if (selezione.quante() > 0) selezione.pota(ordine);
  // Counted after the pruning, so ids no longer in the drawing reach neither the figures nor the
  // buttons.
  const int n = selezione.quante();
  if (selezione.attiva()) {
    QString extra;
    if (n > 0) {
      std::vector<std::string> ids;
      for (const auto& id : selezione.ids()) ids.push_back(id.toStdString());
      // Valued again at each change of the selection, with the price source in use now. The prices
      // already known to the page are passed along so that they can be reused.
      const auto vp = core::prezzi::valore_possessi(ctx.db(), ids,
                                                    {.fonte = ctx.fonte_prezzi().toStdString(), .noti = prezzi_qui_()});
      extra = QStringLiteral("%1 copie · valore %2").arg(ui::fmt_intero(vp.copie)).arg(ui::fmt_eur(vp.valore));
    }
    barra->set_info(n, extra);
    suggerimento->setText(
        QStringLiteral("Sei in modalità selezione: il clic seleziona. Premi Esc o “Esci” per tornare alle azioni."));
  } else {
    suggerimento->setText(
        QStringLiteral("Clicca una carta per le azioni · Shift+clic o Ctrl+clic per selezionarne più di una"));
  }
  fissa->setEnabled(n > 0);
  rimuovi->setEnabled(n > 0);
}

void CollezioneScreen::rimuovi_() {
  const int n = selezione.quante();
  if (n == 0) return;
  if (!ui::prompter().domanda(this, QStringLiteral("Rimuovi"),
                              QStringLiteral("Rimuovere %1 elementi dalla collezione?").arg(ui::fmt_intero(n))))
    return;
  // Copy by copy, without a common transaction: what was removed before a failure stays removed,
  // and the page shows it before the guard reports the failure.
  std::exception_ptr errore;
  try {
    // `n` was counted before the question and serves its text; the loop goes over the selection's
    // own ids. The first exception ends it, leaving the later copies untouched.
    for (const auto& id : selezione.ids()) col::rimuovi(ctx.db(), id.toStdString());
  } catch (...) {
    errore = std::current_exception();
  }
  // Runs after a failure too. The rethrow has to stay last, since it leaves the method and would
  // skip both the end of selection mode and the signal.
  modo_selezione_(false);
  emit ctx.collezione_cambiata();
  if (errore) std::rethrow_exception(errore);
}

// Saves a snapshot of the selected copies' value under the current price source. The ids are
// copied out before selection mode is left, and nothing is written if the name prompt is
// cancelled.
void CollezioneScreen::fissa_valore_() {
  if (selezione.quante() == 0) return;
  const auto nome =
      ui::prompter().chiedi_testo(this, QStringLiteral("Fissa il valore"),
                                  QStringLiteral("Nome dello snapshot (opzionale):"), {}, QStringLiteral("Salva"));
  if (!nome) return;
  std::vector<std::string> ids;
  for (const auto& id : selezione.ids()) ids.push_back(id.toStdString());
  const QString n = nome->trimmed();
  // Cancelling has already returned above; a blank name is still a yes. "  " trims to nothing and
  // is stored as no name at all.
  core::prezzi::crea_snapshot(ctx.db(), ids, n.isEmpty() ? std::nullopt : std::optional(n.toStdString()),
                              ctx.fonte_prezzi().toStdString());
  modo_selezione_(false);
  ui::prompter().informa(this, QStringLiteral("Fatto"), QStringLiteral("Valore salvato. Lo ritrovi in Andamento."));
}

// With no collection chosen the export gets none, which stands for all of them. Failures are
// reported here and go no further; the text is built inside the handler, where the exception is
// still the current one.
void CollezioneScreen::esporta_excel_() {
  try {
    dialogs::esporta_collezione(this, ctx, collezione_scelta());
  } catch (...) {
    ui::prompter().avvisa(this, QStringLiteral("Excel"),
                          QStringLiteral("Esportazione non disponibile: ") + ui::testo_eccezione());
  }
}

void CollezioneScreen::menu_collezioni_() {
  QMenu menu(this);
  // Turns a member function into a slot that runs it through the guard, under the page's title.
  // `fn` is captured by copy because the inner lambda outlives this call.
  const auto azione = [this](auto fn) { return [this, fn] { ui::guardia(this, AZIONE, [&] { (this->*fn)(); }); }; };
  connect(menu.addAction(QStringLiteral("Nuova collezione…")), &QAction::triggered, this,
          azione(&CollezioneScreen::nuova_));
  // Renaming and deleting need one definite collection, so they are missing under "Tutte le
  // collezioni".
  if (collezione_scelta()) {
    connect(menu.addAction(QStringLiteral("Rinomina…")), &QAction::triggered, this,
            azione(&CollezioneScreen::rinomina_));
    connect(menu.addAction(QStringLiteral("Elimina")), &QAction::triggered, this, azione(&CollezioneScreen::elimina_));
  }
  // The menu lives on the stack: `exec` returns only once it is closed, and a hook must likewise
  // be done with it before returning.
  if (apri_menu)
    apri_menu(menu);
  else
    menu.exec(QCursor::pos());
}

void CollezioneScreen::nuova_() {
  const auto nome = ui::prompter().chiedi_testo(this, QStringLiteral("Nuova collezione"), QStringLiteral("Nome:"), {},
                                                QStringLiteral("Crea"));
  if (!nome || nome->trimmed().isEmpty()) return;
  const auto c = col::crea_collezione(ctx.db(), nome->trimmed().toStdString());
  emit ctx.collezione_cambiata();
  // Looked up after the signal, whose listeners have had their chance to refill the combo. If the
  // new id is not there, the current choice stays.
  const int i = cb_coll->findData(da_std(c.id));
  if (i >= 0) cb_coll->setCurrentIndex(i);
}

void CollezioneScreen::rinomina_() {
  const auto c = collezione_scelta();
  if (!c) return;
  // The prompt starts from the name on show. Cancelling or leaving only blanks changes nothing.
  const auto nome = ui::prompter().chiedi_testo(this, QStringLiteral("Rinomina"), QStringLiteral("Nome:"),
                                                cb_coll->currentText(), QStringLiteral("Rinomina"));
  if (!nome || nome->trimmed().isEmpty()) return;
  col::rinomina_collezione(ctx.db(), c->toStdString(), nome->trimmed().toStdString());
  emit ctx.collezione_cambiata();
}

void CollezioneScreen::elimina_() {
  // The id is fixed before the question is asked, and the same id is the one deleted afterwards.
  const auto c = collezione_scelta();
  if (!c) return;
  if (!ui::prompter().domanda(this, QStringLiteral("Elimina"),
                              QStringLiteral("Eliminare «%1» e tutto il suo contenuto?").arg(cb_coll->currentText())))
    return;
  col::elimina_collezione(ctx.db(), c->toStdString());
  emit ctx.collezione_cambiata();
}

}  // namespace desktop::screens
