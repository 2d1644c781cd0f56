// The prompter's input windows as the actions and the pages open them: a sale price, an opening,
// a move, a new collection and a line price, in the light and the dark theme.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

#include "desktop/main_window.h"
#include "desktop/ui/prompter.h"
#include "tests/tour/tour.h"

namespace {

// Photographs the next modal window and closes it unconfirmed.
void fotografa_e_chiudi(tour::Giro& g, const QString& cosa) {
  auto* t = new QTimer;
  t->setInterval(20);
  QObject::connect(t, &QTimer::timeout, [t, &g, cosa] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    t->stop();
    t->deleteLater();
    g.foto(cosa, d);
    d->reject();
  });
  t->start();
}

void giro(tour::Giro& g, const QString& tema) {
  g.tema(tema);
  desktop::ui::PrompterDialoghi p;
  QWidget* f = &g.finestra;
  const std::vector<std::pair<QString, std::function<void()>>> finestre = {
      {"vendita",
       [&] {
         p.chiedi_numero(f, "Metti in vendita", "Prezzo di vendita per copia (€):", 1234.5, 0, 99999, 2,
                         "Metti in vendita");
       }},
      {"apertura", [&] { p.chiedi_intero(f, "Apri il sigillato", "Quante copie apri?", 1, 1, 3, "Apri"); }},
      {"sposta",
       [&] {
         p.chiedi_elemento(f, "Sposta", "In quale collezione?", {"Giapponesi", "Doppie"}, 0, "Sposta");
       }},
      {"nuova-collezione", [&] { p.chiedi_testo(f, "Nuova collezione", "Nome:", {}, "Crea"); }},
      {"prezzo-per-copia",
       [&] { p.chiedi_numero(f, "Prezzo per copia", "Prezzo pagato per copia (0 = sconosciuto)", 7.2, 0, 99999, 2); }},
  };
  for (const auto& [cosa, apri] : finestre) {
    fotografa_e_chiudi(g, cosa + "-" + tema);
    apri();
  }
}

}  // namespace

static const tour::Passo passo{"richieste", [](tour::Giro& g) {
                                 giro(g, QStringLiteral("light"));
                                 giro(g, QStringLiteral("dark"));
                               }};
