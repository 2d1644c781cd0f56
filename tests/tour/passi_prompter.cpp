// Every dialog of the prompter as the program opens it (its own titles and labels), the file
// dialogs of the exports, the photo and the memo, in both themes.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/ui/prompter.h"
#include "tests/tour/tour.h"

namespace {

using Apri = std::function<void(desktop::ui::Prompter&, QWidget*)>;

// Opens one dialog (it blocks) and, once it shows, hands it to `fai`, then closes it.
bool al_dialogo(const std::function<void(QDialog*)>& fai, const std::function<void(desktop::ui::Prompter&)>& apri) {
  // Tells the caller whether a dialog was ever seen. It stays false when `apri` returns without a
  // visible modal QDialog having been found.
  bool fatto = false;
  QTimer t;
  t.setInterval(50);
  // Polls every 50 ms, because `apri` gives no handle to the dialog it opens. The captures are
  // references to locals, and the connection ends with `t` when the function returns.
  QObject::connect(&t, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A tick that comes before the dialog is on screen does nothing, and the next one tries again.
    if (!d || !d->isVisible() || fatto) return;
    fatto = true;
    // Stopped before `fai`, which runs the event loop itself through `foto` and `attendi`. Further
    // ticks would otherwise enter this lambda again for the same dialog.
    t.stop();
    fai(d);
    // Ends the dialog's own loop as a cancel, which lets the blocked `apri` call below return.
    d->done(QDialog::Rejected);
  });
  // Has to run before `apri`, since that call blocks and the ticks are delivered by the dialog's
  // nested event loop.
  t.start();
  desktop::ui::PrompterDialoghi p;
  apri(p);
  return fatto;
}

// Opens one dialog, takes its picture once it shows, and closes it.
void foto_dialogo(tour::Giro& g, const QString& cosa, const Apri& apri) {
  // A dialog that never shows costs only its picture: the name goes to stderr and the tour carries
  // on.
  if (!al_dialogo([&](QDialog* d) { g.foto(cosa, d); }, [&](desktop::ui::Prompter& p) { apri(p, &g.finestra); }))
    std::fprintf(stderr, "tour: nessun dialogo per %s\n", qPrintable(cosa));
}

// The file dialog's name field with its completer list open (a window of its own).
void foto_completamento(tour::Giro& g, const QString& cosa) {
  const QString casa = QDir::homePath();
  // Puts two files sharing the prefix typed below in the folder the dialog opens on, so that the
  // completer has something to list. One that can't be opened for writing is skipped.
  for (const char* n : {"collezione-2025.xlsx", "collezione-2026.xlsx"}) {
    QFile f(QDir(casa).filePath(n));
    if (f.open(QIODevice::WriteOnly)) f.write("x");
  }
  al_dialogo(
      [&](QDialog* d) {
        // Qt's file dialog reads the folder in the background, so the names need time to arrive
        // before any typing.
        g.attendi(500);
        // "fileNameEdit" is the object name inside Qt's own file dialog. When no such field is
        // found, or it has no completer, no picture is taken and `al_dialogo` still closes the
        // dialog.
        if (auto* nome = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); nome && nome->completer()) {
          // Removes the suggested file name, so the letters typed next are the whole text to
          // complete.
          nome->clear();
          nome->setFocus();
          // Real key events are needed here: a line edit opens its completer on typing, not on
          // `setText`.
          QTest::keyClicks(nome, QStringLiteral("coll"));
          g.attendi(400);
          g.foto(cosa, d);
          if (nome->completer()->popup()->isVisible())
            g.foto(cosa + QStringLiteral("-lista"), nome->completer()->popup());
        }
      },
      [&](desktop::ui::Prompter& p) {
        p.file_da_salvare(&g.finestra, "Esporta la collezione in Excel", QDir(casa).filePath("collezione.xlsx"),
                          "Excel (*.xlsx)");
      });
}

// Constructing this object registers the step, before `main` runs. The step itself opens each
// dialog once per theme.
const tour::Passo passo{
    "prompter", [](tour::Giro& g) {
      const QString casa = QDir::homePath();
      // Pairs the picture name with the call that opens the dialog. The answers are dropped, since
      // `al_dialogo` rejects whatever opens. A new dialog needs only a new entry with a name of
      // its own.
      const std::vector<std::pair<QString, Apri>> dialoghi = {
          {"rimuovi", [](auto& p, auto* w) { p.domanda(w, "Rimuovi", "Rimuovere 3 elementi dalla collezione?"); }},
          {"sincronia",
           [](auto& p, auto* w) { p.domanda_annullabile(w, "Collega", "Unire le collezioni dei due computer?"); }},
          {"fatto", [](auto& p, auto* w) { p.informa(w, "Fatto", "Valore salvato. Lo ritrovi in Andamento."); }},
          {"excel", [](auto& p, auto* w) { p.avvisa(w, "Excel", "Esportazione non disponibile: file in uso"); }},
          {"snapshot",
           [](auto& p, auto* w) { p.chiedi_testo(w, "Fissa il valore", "Nome dello snapshot (opzionale):"); }},
          {"nuova-collezione", [](auto& p, auto* w) { p.chiedi_testo(w, "Nuova collezione", "Nome:"); }},
          {"rinomina", [](auto& p, auto* w) { p.chiedi_testo(w, "Rinomina", "Nome:", "Principale"); }},
          {"nuovo-scambio", [](auto& p, auto* w) { p.chiedi_testo(w, "Nuovo scambio", "Con chi?"); }},
          {"vendita",
           [](auto& p, auto* w) {
             p.chiedi_numero(w, "Metti in vendita", "Prezzo di vendita per copia (€):", 12.5, 0, 99999);
           }},
          {"prezzo-riga",
           [](auto& p, auto* w) {
             p.chiedi_numero(w, "Prezzo per copia", "Prezzo pagato per copia (0 = sconosciuto)", 4.2, 0, 99999);
           }},
          {"apri-sigillato",
           [](auto& p, auto* w) { p.chiedi_intero(w, "Apri il sigillato", "Quante copie apri?", 1, 1, 3); }},
          {"sposta",
           [](auto& p, auto* w) {
             p.chiedi_elemento(w, "Sposta", "In quale collezione?", {"Principale", "Doppioni", "Da scambiare"});
           }},
          {"file-excel",
           [casa](auto& p, auto* w) {
             p.file_da_salvare(w, "Esporta la collezione in Excel", QDir(casa).filePath("collezione.xlsx"),
                               "Excel (*.xlsx)");
           }},
          {"file-csv",
           [casa](auto& p, auto* w) {
             p.file_da_salvare(w, "Salva CSV", QDir(casa).filePath("brivalto_vendita.csv"), "CSV (*.csv)");
           }},
          {"file-foto",
           [](auto& p, auto* w) {
             p.file_da_aprire(w, "Scansione o foto della carta", {},
                              "Immagini (*.jpg *.jpeg *.png *.webp *.tif *.tiff *.bmp)");
           }},
          {"file-promemoria",
           [casa](auto& p, auto* w) {
             p.file_da_salvare(w, "Promemoria centratura", QDir(casa).filePath("centratura.pdf"), "PDF (*.pdf)");
           }},
      };
      for (const QString& tema : {QStringLiteral("light"), QStringLiteral("dark")}) {
        g.tema(tema);
        // The theme is part of the picture name, as in "rimuovi-light" and "rimuovi-dark", which
        // keeps the two passes apart.
        for (const auto& [cosa, apri] : dialoghi) foto_dialogo(g, cosa + QLatin1Char('-') + tema, apri);
        foto_completamento(g, QStringLiteral("file-completamento-") + tema);
      }
    }};

}  // namespace
