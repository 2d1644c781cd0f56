// The centring tool's «Carta» and «Promemoria PDF» cards: the card the memo is about, the memo's
// status and export, the result as text and «Nuova carta».
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "core/catalogo.h"
#include "desktop/app_context.h"
#include "desktop/centratura/centratura_tool.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"

namespace desktop::centratura {

namespace {

QLabel* a_capo(const QString& testo, const QString& nome) {
  auto* l = ui::label(testo, nome, {.wrap = true});
  // The card grows instead of cutting the text.
  l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  return l;
}

}  // namespace

// Fills the members the other methods here read (cerca, risultati, carta_l, scanner), so it has to
// run before any search, choice or export.
ui::Card* CentraturaWidget::crea_card_carta_() {
  card_carta = new ui::Card({.padding = 16, .spacing = 8});
  auto* b = card_carta->body;
  b->addWidget(ui::label(QStringLiteral("Carta"), QStringLiteral("Subtitle")));
  cerca = new ui::SearchBox(QStringLiteral("Cerca nel catalogo: nome, set, numero…"));
  b->addWidget(cerca);
  risultati = new QListWidget;
  risultati->setFixedHeight(170);
  risultati->hide();
  b->addWidget(risultati);
  carta_l = a_capo(QStringLiteral("Nessuna carta scelta"), QStringLiteral("MutedSmall"));
  b->addWidget(carta_l);
  scanner = new QCheckBox(QStringLiteral("Immagine da scanner"));
  b->addWidget(scanner);
  b->addWidget(
      a_capo(QStringLiteral("Meglio una scansione (scanner piano, 600 dpi, fuori dalla bustina, sfondo scuro): "
                            "la foto da telefono distorce i bordi."),
             QStringLiteral("MutedSmall")));

  // textEdited fires for typing, not for setText() or clear(): scegli_carta can write the chosen
  // name into the box without starting another search, and nuovo() has to empty the list itself.
  connect(cerca, &QLineEdit::textEdited, this,
          ui::protetto(this, QStringLiteral("Carta"), [this](const QString& t) { cerca_carta(t); }));
  // One gesture may raise both signals below. The second run finds the item still alive, since
  // scegli_carta hides the list without clearing it, and sets the same card again.
  const auto scegli = ui::protetto(this, QStringLiteral("Carta"), [this](QListWidgetItem* it) { scegli_carta(it); });
  connect(risultati, &QListWidget::itemClicked, this, scegli);
  connect(risultati, &QListWidget::itemActivated, this, scegli);
  return card_carta;
}

ui::Card* CentraturaWidget::crea_card_report_() {
  card_report = new ui::Card({.padding = 16, .spacing = 8});
  auto* b = card_report->body;
  b->addWidget(ui::label(QStringLiteral("Promemoria PDF"), QStringLiteral("Subtitle")));
  stato_l = a_capo({}, QStringLiteral("MutedSmall"));
  b->addWidget(stato_l);
  esporta = ui::button(QStringLiteral("Esporta PDF"), QStringLiteral("Primary"),
                       {.icon = QStringLiteral("external"), .icon_color = QStringLiteral("#FFFFFF")});
  b->addWidget(esporta);
  auto* riga = new QHBoxLayout;
  riga->setSpacing(4);
  copia = ui::button(QStringLiteral("Copia risultato"), QStringLiteral("Ghost"));
  nuova = ui::button(QStringLiteral("Nuova carta"), QStringLiteral("Ghost"), {.icon = QStringLiteral("refresh")});
  riga->addWidget(copia);
  riga->addWidget(nuova);
  riga->addStretch(1);
  b->addLayout(riga);
  connect(esporta, &QPushButton::clicked, this, [this] { salva_pdf(); });
  connect(copia, &QPushButton::clicked, this, [this] { copia_report(); });
  connect(nuova, &QPushButton::clicked, this, [this] { nuovo(); });
  return card_report;
}

// Clearing the list deletes its items, so no item pointer may be kept across searches. A text that
// gives nothing to search for hides the list without a query.
void CentraturaWidget::cerca_carta(const QString& testo) {
  risultati->clear();
  const auto t = centratura::testo_da_cercare(testo);
  if (!t) {
    risultati->hide();
    return;
  }
  auto& db = ctx.db();
  for (const auto& c :
       core::catalogo::cerca_carte_smart(db, t->toStdString(), std::nullopt, centratura::LIMITE_RICERCA)) {
    auto* it = new QListWidgetItem(centratura::testo_voce(c, core::catalogo::espansione(db, c.espansione_id)));
    // The id travels with the row, so scegli_carta reads it back from here and never parses the
    // visible text.
    it->setData(Qt::UserRole, QString::fromStdString(c.id));
    risultati->addItem(it);
  }
  risultati->setVisible(risultati->count() > 0);
}

void CentraturaWidget::scegli_carta(QListWidgetItem* item) {
  if (!item) return;
  // Set before dati_carta() runs, as that call reads it; the box still holds the typed text then
  // and gets the card's name only afterwards.
  carta_id = item->data(Qt::UserRole).toString();
  risultati->hide();
  const auto d = dati_carta();
  cerca->setText(d.nome);
  carta_l->setText(centratura::testo_carta(d));
}

// Nothing is cached here: the answer is made at each call from carta_id, which may be empty, and
// the box's present text.
report::Carta CentraturaWidget::dati_carta() { return centratura::dati_carta(ctx.db(), carta_id, cerca->text()); }

// Depends on misure alone, so it has to be called again whenever that map changes. One measured
// side, front or back, is enough to enable the export.
void CentraturaWidget::aggiorna_report() {
  stato_l->setText(
      centratura::testo_stato(misure.count(QStringLiteral("fronte")) > 0, misure.count(QStringLiteral("retro")) > 0));
  esporta->setEnabled(!misure.empty());
}

// The card's data are fetched first, since the proposed file name is built from the card's name; a
// failure there ends the export before the file dialog opens.
void CentraturaWidget::salva_pdf() {
  if (misure.empty()) return;
  report::Carta carta;
  if (!ui::guardia(this, QStringLiteral("PDF"), [&] { carta = dati_carta(); })) return;
  const QString percorso = ui::prompter().file_da_salvare(this, QStringLiteral("Promemoria centratura"),
                                                          QDir::home().filePath(centratura::nome_file_pdf(carta.nome)),
                                                          QStringLiteral("PDF (*.pdf)"));
  if (percorso.isEmpty()) return;
  QString codice;
  // A failed export is reported here and returns, which skips the question about opening a file
  // that was not made.
  try {
    codice = report::esporta_pdf(percorso, carta, misure, scanner->isChecked());
  } catch (const std::exception& e) {
    ui::prompter().avvisa(this, QStringLiteral("PDF"),
                          QStringLiteral("Non riesco a creare il PDF: ") + QString::fromUtf8(e.what()));
    return;
  }
  if (ui::prompter().domanda(this, QStringLiteral("PDF"),
                             QStringLiteral("Promemoria ") + codice + QStringLiteral(" salvato. Vuoi aprirlo?")))
    ui::apri_file(percorso);
}

void CentraturaWidget::copia_report() {
  const auto m = misura();
  if (!m) return;
  QApplication::clipboard()->setText(centratura::testo_copia(lato_corrente(), *m, voti_l->text()));
}

// The state is emptied first and the views are refreshed last, because aggiorna_report() reads
// misure to set the status text and the export button.
void CentraturaWidget::nuovo() {
  misure.clear();
  carta_id.reset();
  cerca->clear();
  cerca_carta({});
  carta_l->setText(QStringLiteral("Nessuna carta scelta"));
  img.reset();
  img_radd.reset();
  pm_foto_ = {};
  pm_radd_ = {};
  storia.svuota();
  // set_pixmap with a null picture leaves lines, corners and midpoints alone, so they are emptied
  // by hand; it then resets the selection, any drag, the zoom and the pan.
  foto->linee = {};
  foto->angoli.clear();
  foto->medi.clear();
  foto->set_pixmap(QPixmap(), QStringLiteral("angoli"));
  lato->select(QStringLiteral("fronte"), false);
  azzera_figure_();
  aggiorna_controlli();
  aggiorna_report();
}

}  // namespace desktop::centratura
