/*
 * Opens a marketplace page inside a dialog, reads its graded offers through the site's script and
 * turns them into a list of values to pick from. Pressing read sends the script to the web view;
 * its result comes back later through a callback, is analysed, grouped by company and grade and
 * shown, and the chosen row's value is left in scelta before the dialog accepts. The list widget
 * and voci_ run in parallel, row for row, so they must be emptied and filled together.
 */
#include "desktop/dialogs/cardmarket_web.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/testo.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/schermo.h"
#include "desktop/vista_web.h"

namespace desktop::dialogs {

namespace cc = core::cardmarket_commenti;

namespace {

using desktop::ui::da_std;

constexpr int NOTA_MINIMA = 240;

QString offerte_n(long long n) {
  return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("offerta") : QStringLiteral("offerte"));
}

// An unknown code falls back to the cardmarket entry, which the table must hold: at() throws if it
// is missing.
const cc::Sito& sito_di(const std::string& codice) {
  const auto& siti = cc::SITI();
  const auto it = siti.find(codice);
  return it != siti.end() ? it->second : siti.at("cardmarket");
}

}  // namespace

QString taglia_commento(const QString& commento) {
  // The text is decoded to UTF-32 so that substr counts whole characters. A comment of 90 is
  // returned as it is; one of 91 becomes its first 90 plus the ellipsis.
  const std::string s = commento.toStdString();
  if (core::testo::lunghezza(s) <= static_cast<size_t>(MAX_COMMENTO)) return commento;
  const std::u32string cp = core::testo::decodifica(s);
  return da_std(core::testo::codifica(cp.substr(0, MAX_COMMENTO))) + QStringLiteral("…");
}

// The order of the tests matters: a page asking for verification may hold no offers either, and
// must not be reported as the wrong page. Rows read without a graded one get their own message, so
// the last line is reached only with something to choose.
QString esito_lettura(const cc::Lettura& l, const cc::Sito& sito) {
  if (l.verifica)
    return QStringLiteral("%1 sta chiedendo la verifica: completala nella pagina, poi premi di nuovo «Leggi».")
        .arg(da_std(sito.nome));
  if (l.righe == 0)
    return QStringLiteral(
        "Non vedo offerte su questa pagina: apri la pagina della carta (con l'elenco dei venditori) e riprova.");
  if (l.offerte.empty())
    return QStringLiteral("Ho letto %1 offerte, ma nessun commento indica ente e voto (es. «PSA 10»). ").arg(l.righe) +
           da_std(sito.nota) + QStringLiteral(" (vedi «Come funziona»).");
  return QStringLiteral("Ho letto %1 offerte: %2 gradate con ente e voto. Scegli il valore da usare.")
      .arg(l.righe)
      .arg(l.offerte.size());
}

std::vector<VoceLettura> voci_lettura(const cc::Lettura& l, const std::optional<QString>& ente,
                                      const std::optional<QString>& voto, const QString& nome_sito) {
  auto gruppi = cc::raggruppa(l.offerte);
  // Both company and grade must be given for a group to move. The stable version keeps the other
  // groups in the order raggruppa gave them, and since mostra_lettura selects row 0, the group
  // asked for is the one preselected.
  if (ente && voto)
    std::stable_partition(gruppi.begin(), gruppi.end(),
                          [&](const cc::Gruppo& g) { return da_std(g.ente) == *ente && da_std(g.voto) == *voto; });
  std::vector<VoceLettura> voci;
  for (const auto& g : gruppi) {
    const QString e = da_std(g.ente), v = da_std(g.voto);
    // The heading row is itself a choice worth the group's average, while the rows below it carry
    // their own offer's price.
    voci.push_back({QStringLiteral("%1 %2 — media ").arg(e, v) + ui::fmt_eur(g.media) + QStringLiteral("  ·  minimo ") +
                        ui::fmt_eur(g.minimo) + QStringLiteral("  ·  ") + offerte_n(g.n),
                    {},
                    true,
                    SceltaGradata{e, v, g.media,
                                  QStringLiteral("Media di %1 offerte %2 %3 su %4").arg(g.n).arg(e, v, nome_sito)}});
    std::vector<cc::OffertaGradata> sue;
    for (const auto& o : l.offerte)
      if (o.ente == g.ente && o.voto == g.voto) sue.push_back(o);
    // Cheapest first; offers at the same price stay in the order they were read.
    std::stable_sort(sue.begin(), sue.end(), [](const auto& a, const auto& b) { return a.prezzo < b.prezzo; });
    for (const auto& o : sue) {
      QString t = QStringLiteral("      ") + ui::fmt_eur(o.prezzo);
      QStringList chi;
      if (!o.venditore.empty()) chi << da_std(o.venditore);
      if (!o.paese.empty()) chi << da_std(o.paese);
      if (!chi.isEmpty()) t += QStringLiteral("  ·  ") + chi.join(QStringLiteral(" · "));
      if (!o.commento.empty())
        t += QStringLiteral("\n      «") + taglia_commento(da_std(o.commento)) + QStringLiteral("»");
      QString descrizione = QStringLiteral("Offerta %1 %2 su %3").arg(e, v, nome_sito);
      if (!o.venditore.empty()) descrizione += QStringLiteral(" (") + da_std(o.venditore) + QStringLiteral(")");
      voci.push_back({t, da_std(o.commento), false, SceltaGradata{e, v, o.prezzo, descrizione}});
    }
  }
  return voci;
}

cc::Lettura leggi_risultato(const QVariant& risultato) {
  try {
    if (!risultato.isValid() || risultato.isNull()) return cc::analizza(std::string_view());
    if (risultato.typeId() == QMetaType::QString) {
      const QString t = risultato.toString();
      // The size is checked on the QString, in UTF-16 units, before the UTF-8 copy is made and
      // parsed.
      if (static_cast<size_t>(t.size()) > cc::MAX_RISULTATO) return {};
      return cc::analizza(t.toStdString());
    }
    // An object handed over already parsed.
    const QByteArray j = QJsonDocument::fromVariant(risultato).toJson(QJsonDocument::Compact);
    // fromVariant makes a null document from a value that is no object or array, such as a bare
    // number, and its JSON text is empty.
    if (j.isEmpty()) return {};
    return cc::analizza(std::string_view(j.constData(), static_cast<size_t>(j.size())));
  } catch (const std::exception&) {
    return {};
  }
}

QString cartella_profilo() {
  const QString dati = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString p = QDir(dati).filePath(QStringLiteral("cardmarket-web"));
  // mkpath also succeeds on a folder that is already there, so the permissions below are set again
  // at each call.
  QDir().mkpath(p);
  // It keeps the site's login cookies: the user's only.
  QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return p;
}

CardmarketWebDialog::CardmarketWebDialog(const QString& url, const std::optional<QString>& ente,
                                         const std::optional<QString>& voto, const QString& titolo, const QString& sito,
                                         QWidget* parent)
    : QDialog(parent), ente_(ente), voto_(voto), sito_(sito.toStdString()) {
  const cc::Sito& s = sito_di(sito_);
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(titolo.isEmpty() ? da_std(s.nome) : da_std(s.nome) + QStringLiteral(" · ") + titolo);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(16, 14, 16, 14);
  l->setSpacing(10);

  auto* testa = new QHBoxLayout;
  testa->setSpacing(8);
  auto* indietro = ui::button(QStringLiteral("Indietro"), QStringLiteral("Ghost"), {.icon = "back"});
  auto* ricarica = ui::button(QStringLiteral("Ricarica"), QStringLiteral("Ghost"), {.icon = "refresh"});
  auto* nota = ui::label(da_std(s.nota), QStringLiteral("MutedSmall"), {.wrap = true});
  // Wide enough for the note to stay within the buttons' height, however narrow the window.
  nota->setMinimumWidth(NOTA_MINIMA);
  auto* come = ui::button(QStringLiteral("Come funziona"), QStringLiteral("Ghost"));
  pulsante_leggi =
      ui::button(QStringLiteral("Leggi le offerte gradate"), QStringLiteral("Primary"), {.icon = "search"});
  testa->addWidget(indietro);
  testa->addWidget(ricarica);
  testa->addWidget(nota, 1);
  testa->addWidget(come);
  testa->addWidget(pulsante_leggi);
  l->addLayout(testa);

  vista = web::crea_vista({QUrl(url), QStringLiteral("cardmarket"), cartella_profilo()}, this);
  // Without a web view the stretch takes its place, so the buttons stay at the top and the dialog
  // still opens.
  if (vista)
    l->addWidget(vista, 1);
  else
    l->addStretch(1);

  esito = ui::label({}, {}, {.wrap = true});
  // By default a QLabel guesses the format and would render a message that looks like HTML.
  esito->setTextFormat(Qt::PlainText);
  esito->hide();
  l->addWidget(esito);
  lista = new QListWidget(this);
  lista->setMaximumHeight(230);
  lista->hide();
  l->addWidget(lista);

  auto* piede = new QHBoxLayout;
  piede->addStretch(1);
  pulsante_usa = ui::button(QStringLiteral("Usa il valore selezionato"), QStringLiteral("Primary"));
  pulsante_usa->hide();
  pulsante_usa->setEnabled(false);
  pulsante_usa->setDefault(true);
  auto* chiudi = ui::button(QStringLiteral("Chiudi"), QStringLiteral("Ghost"));
  piede->addWidget(pulsante_usa);
  piede->addWidget(chiudi);
  l->addLayout(piede);

  connect(indietro, &QPushButton::clicked, this, [this] {
    if (vista) vista->indietro();
  });
  connect(ricarica, &QPushButton::clicked, this, [this] {
    if (vista) vista->ricarica();
  });
  // sito is captured by value because the parameter is a reference that may be gone when the
  // button is pressed.
  connect(come, &QPushButton::clicked, this, [this, sito] { GradataBox::istruzioni(this, sito); });
  connect(pulsante_leggi, &QPushButton::clicked, this, [this] { leggi(); });
  connect(pulsante_usa, &QPushButton::clicked, this, [this] { usa(); });
  connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
  // The row is −1 when the list is emptied, which turns the button off.
  connect(lista, &QListWidget::currentRowChanged, this, [this](int r) {
    pulsante_usa->setEnabled(r >= 0 && static_cast<size_t>(r) < voci_.size() && voci_[r].scelta.has_value());
  });
  connect(lista, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    const int r = lista->row(it);
    if (r >= 0 && static_cast<size_t>(r) < voci_.size() && voci_[r].scelta) usa();
  });
  // A large screen's size; a laptop's gives it what it has.
  ui::adatta_allo_schermo(this, {1180, 860});
}

void CardmarketWebDialog::leggi() {
  const cc::Sito& s = sito_di(sito_);
  if (!s.errore.empty()) {
    esito->setText(da_std(s.errore));
    esito->show();
    return;
  }
  if (!vista) return;
  // Off until mostra_lettura turns it on again, so the button cannot start a second reading while
  // the first is pending.
  pulsante_leggi->setEnabled(false);
  vista->esegui_script(da_std(s.script), [this](const QVariant& v) { mostra_lettura(v); });
}

void CardmarketWebDialog::mostra_lettura(const QVariant& risultato) {
  const cc::Sito& s = sito_di(sito_);
  pulsante_leggi->setEnabled(true);
  const cc::Lettura l = leggi_risultato(risultato);
  lista->clear();
  voci_.clear();
  esito->setText(esito_lettura(l, s));
  esito->show();
  if (l.verifica || l.righe == 0 || l.offerte.empty()) return;
  // voci_ is filled before the rows are added, because a change of current row fires the handler
  // that indexes it.
  voci_ = voci_lettura(l, ente_, voto_, da_std(s.nome));
  for (const auto& v : voci_) {
    auto* it = new QListWidgetItem(v.testo, lista);
    if (v.grassetto) {
      QFont f = it->font();
      f.setBold(true);
      it->setFont(f);
    }
    if (!v.tooltip.isEmpty()) it->setToolTip(ui::tooltip_sicuro(v.tooltip));
  }
  lista->show();
  pulsante_usa->show();
  // Selecting the first row fires currentRowChanged, which enables the use button without a click
  // from the user.
  lista->setCurrentRow(0);
}

void CardmarketWebDialog::usa() {
  // usa() is public, so it checks the row itself. scelta is set before accept() so that it is
  // ready when the dialog closes, and it stays empty if the dialog is dismissed.
  const int r = lista->currentRow();
  if (r < 0 || static_cast<size_t>(r) >= voci_.size() || !voci_[r].scelta) return;
  scelta = voci_[r].scelta;
  accept();
}

}  // namespace desktop::dialogs
