/*
 * Fills and reads the box where a copy's grading company, grade and value are chosen. A change of
 * company refills grades and values, a change of grade refills values, and both end in
 * aggiorna_stato, which shows the fields that fit and emits cambiato once. The refills run with
 * the combos' signals blocked, so they do not set each other off. Offer counts come from gradi_,
 * read once in the constructor, while the single offers are queried at each refill with a company
 * chosen. A figure read on a web page enters through applica_scelta as a personal value.
 */
#include "desktop/dialogs/gradata.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/cardmarket_commenti.h"
#include "core/catalogo.h"
#include "core/numeri.h"
#include "desktop/dialogs/cardmarket_web.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/prompter.h"
#include "desktop/vista_web.h"

namespace desktop::dialogs {

namespace {

// Each entry of the value combo carries its kind under the first role and, for an offer, its price
// under the second. The first is Qt::UserRole, which currentData() reads by default.
constexpr int RUOLO_TIPO = Qt::UserRole;
constexpr int RUOLO_PREZZO = Qt::UserRole + 1;

using desktop::ui::da_std;

QString offerte_n(long long n) {
  return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("offerta") : QStringLiteral("offerte"));
}

const QString SPIEGA_MEDIA = QStringLiteral("Il valore segue le offerte: si aggiorna ogni giorno con il catalogo.");
const QString SPIEGA_OFFERTA =
    QStringLiteral("Il valore resta quello dell'offerta scelta, anche se l'offerta sparisce.");
const QString SPIEGA_PERSONALE = QStringLiteral(
    "Il voto delle gradate è nei commenti dei venditori: con i tasti qui sotto l'app li legge su Cardmarket o "
    "CardTrader, oppure scrivi il valore a mano.");

}  // namespace

// Reads the catalogue, builds the fields, restores the stored choice and connects the signals
// last, so the restoring does not run the handlers. The database is kept by reference and must
// outlive the box.
GradataBox::GradataBox(core::Db& db, const QString& tipo, const QString& oid, const OpzioniGradataBox& o,
                       QWidget* parent)
    : QWidget(parent), db_(db), tipo_(tipo.toStdString()), oid_(oid.toStdString()), o_(o) {
  gradi_ = core::prezzi::gradi_disponibili(db_, tipo_, oid_);
  url_cm_ = core::catalogo::url_cardmarket(db_, tipo_, oid_);
  url_ct_ = core::catalogo::url_cardtrader(db_, tipo_, oid_);

  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(10);
  g->setVerticalSpacing(6);
  g->setColumnMinimumWidth(0, o_.larghezza_etichette);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(2, 1);

  ente = new QComboBox(this);
  voto = new QComboBox(this);
  valore = new QComboBox(this);
  personale = ui::spin_euro(0, 999999, QStringLiteral("€ "), this);
  spiegazione = ui::label({}, QStringLiteral("MutedSmall"), {.wrap = true});

  g->addWidget(ui::label(QStringLiteral("Gradata"), QStringLiteral("Soft")), 0, 0);
  g->addWidget(ente, 0, 1);
  g->addWidget(voto, 0, 2);
  g->addWidget(ui::label(QStringLiteral("Valore"), QStringLiteral("Soft")), 1, 0);
  g->addWidget(valore, 1, 1, 1, 2);
  g->addWidget(personale, 2, 1);

  leggi_cm = ui::button(QStringLiteral("Leggi i commenti su Cardmarket"), QStringLiteral("Ghost"), {.icon = "search"});
  come_cm = ui::button(QStringLiteral("Come funziona"), QStringLiteral("Ghost"));
  leggi_ct =
      ui::button(QStringLiteral("Leggi le offerte gradate su CardTrader"), QStringLiteral("Ghost"), {.icon = "search"});
  come_ct = ui::button(QStringLiteral("Come funziona"), QStringLiteral("Ghost"));
  leggi_cm->setToolTip(QStringLiteral(
      "Apre la pagina Cardmarket della carta dentro Brivalto: con un tasto l'app legge PSA, BGS, CGC… nei commenti dei "
      "venditori e ti propone il valore."));
  leggi_ct->setToolTip(QStringLiteral(
      "Il catalogo vede solo le offerte più economiche di CardTrader: qui apri la pagina della carta, spunti "
      "«Graduato» e l'app legge tutte le offerte in slab."));
  come_cm->setToolTip(QStringLiteral("Come leggere i commenti su Cardmarket"));
  come_ct->setToolTip(QStringLiteral("Come leggere le offerte gradate su CardTrader"));
  for (auto [riga, leggi, come, sito, link] :
       {std::tuple{3, leggi_cm, come_cm, QStringLiteral("cardmarket"), url_cm_.has_value()},
        std::tuple{4, leggi_ct, come_ct, QStringLiteral("cardtrader"), url_ct_.has_value()}}) {
    auto* r = new QHBoxLayout;
    r->setSpacing(8);
    r->addWidget(leggi);
    r->addWidget(come);
    r->addStretch(1);
    // Putting the row into the grid gives the buttons this box as parent. It comes before
    // setVisible, since showing a widget without a parent would open it as a window of its own.
    g->addLayout(r, riga, 1, 1, 2);
    leggi->setVisible(link);
    come->setVisible(link);
    connect(leggi, &QPushButton::clicked, this, [this, sito = sito] { leggi_pagina(sito); });
    connect(come, &QPushButton::clicked, this, [this, sito = sito] { istruzioni(window(), sito); });
  }
  g->addWidget(spiegazione, 5, 0, 1, 3);

  // Companies: none, the usual ones, then any other found among the offers.
  std::map<std::string, long long> per_ente;
  // Adds up the offers over the grades: PSA 10 with 3 and PSA 9 with 2 give PSA 5.
  for (const auto& gr : gradi_) per_ente[gr.ente] += gr.n;
  std::vector<std::string> codici(core::prezzi::ENTI_GRADING.begin(), core::prezzi::ENTI_GRADING.end());
  for (const auto& [e, n] : per_ente)
    if (std::find(codici.begin(), codici.end(), e) == codici.end()) codici.push_back(e);
  // Empty data marks the entry with no grading; ente_scelto() gives it back as an empty string,
  // which the other methods test.
  ente->addItem(NESSUNA, QString());
  for (const auto& e : codici) {
    const auto it = per_ente.find(e);
    // The text may carry a count, so the bare code goes into the data and is what the methods
    // read.
    ente->addItem(it == per_ente.end() ? da_std(e) : QStringLiteral("%1  ·  %2").arg(da_std(e), offerte_n(it->second)),
                  da_std(e));
  }

  const auto ev = core::prezzi::ente_voto(o_.graded ? std::optional(o_.graded->toStdString()) : std::nullopt);
  {
    const QSignalBlocker b1(ente), b2(voto), b3(valore);
    if (ev) seleziona_ente(da_std(ev->ente));
    riempi_voti(ev ? std::optional(da_std(ev->voto)) : std::nullopt);
    riempi_valori(o_.valore_fonte, o_.valore_personale);
  }
  if (o_.valore_personale) personale->setValue(*o_.valore_personale);

  connect(ente, &QComboBox::currentIndexChanged, this, [this] {
    {
      // Without the blockers each refill would call the handlers of the other combos and emit
      // cambiato more than once; the single update follows when they are released.
      const QSignalBlocker b2(voto), b3(valore);
      riempi_voti(std::nullopt);
      riempi_valori(std::nullopt, std::nullopt);
    }
    aggiorna_stato();
  });
  connect(voto, &QComboBox::currentIndexChanged, this, [this] {
    {
      const QSignalBlocker b3(valore);
      riempi_valori(std::nullopt, std::nullopt);
    }
    aggiorna_stato();
  });
  connect(valore, &QComboBox::currentIndexChanged, this, [this] { aggiorna_stato(); });
  connect(personale, &QDoubleSpinBox::valueChanged, this, [this] { emit cambiato(); });
  aggiorna_stato();
}

// Selects the code, adding it at the end when missing, so a stored or read company outside the
// list is kept.
void GradataBox::seleziona_ente(const QString& codice) {
  int i = ente->findData(codice);
  if (i < 0) {
    ente->addItem(codice, codice);
    i = ente->count() - 1;
  }
  ente->setCurrentIndex(i);
}

QString GradataBox::ente_scelto() const { return ente->currentData().toString(); }

QString GradataBox::tipo_scelto() const { return valore->currentData(RUOLO_TIPO).toString(); }

// Rebuilds the grades for the chosen company, with the count of its offers beside each. The choice
// goes to the requested grade, then to the first in the list with offers, then to 10, then to the
// first entry.
void GradataBox::riempi_voti(const std::optional<QString>& richiesto) {
  const std::string e = ente_scelto().toStdString();
  std::map<std::string, long long> per_voto;
  for (const auto& gr : gradi_)
    if (gr.ente == e) per_voto[gr.voto] += gr.n;
  std::vector<std::string> voti(core::prezzi::VOTI_GRADING.begin(), core::prezzi::VOTI_GRADING.end());
  for (const auto& [v, n] : per_voto)  // text order
    if (std::find(voti.begin(), voti.end(), v) == voti.end()) voti.push_back(v);
  voto->clear();
  int scelto = -1, primo_con_offerte = -1;
  for (const auto& v : voti) {
    const auto it = per_voto.find(v);
    voto->addItem(it == per_voto.end() ? da_std(v) : QStringLiteral("%1  ·  %2").arg(da_std(v), offerte_n(it->second)),
                  da_std(v));
    if (it != per_voto.end() && primo_con_offerte < 0) primo_con_offerte = voto->count() - 1;
    if (richiesto && *richiesto == da_std(v)) scelto = voto->count() - 1;
  }
  if (scelto < 0) scelto = primo_con_offerte;
  if (scelto < 0) scelto = std::max(0, voto->findData(QStringLiteral("10")));
  voto->setCurrentIndex(scelto);
  // A grade means nothing without a company, so the combo is then disabled.
  voto->setEnabled(!e.empty());
}

// Rebuilds the values for the company and grade now chosen. Both lists start with the default kind
// and end with the personal one, and the choice at the bottom relies on these two places.
void GradataBox::riempi_valori(const std::optional<QString>& vf, const std::optional<double>& vp) {
  valore->clear();
  const QString e = ente_scelto();
  const QString v = voto->currentData().toString();
  auto aggiungi = [&](const QString& testo, const QString& tipo, std::optional<double> prezzo) {
    valore->addItem(testo);
    valore->setItemData(valore->count() - 1, tipo, RUOLO_TIPO);
    valore->setItemData(valore->count() - 1, prezzo ? QVariant(*prezzo) : QVariant(), RUOLO_PREZZO);
  };
  if (e.isEmpty()) {
    aggiungi(QStringLiteral("Prezzo di listino della carta"), QStringLiteral("listino"), std::nullopt);
    aggiungi(QStringLiteral("Personalizzato…"), QStringLiteral("personale"), std::nullopt);
  } else {
    const auto offerte = core::prezzi::offerte_gradate(db_, tipo_, oid_, e.toStdString(), v.toStdString());
    const auto g = std::find_if(gradi_.begin(), gradi_.end(),
                                [&](const auto& gr) { return da_std(gr.ente) == e && da_std(gr.voto) == v; });
    if (!offerte.empty()) {
      double somma = 0;
      for (const auto& o : offerte) somma += o.prezzo;
      // The mean stored with the grade is preferred; without it the offers are averaged and
      // rounded: 100, 150 and 101 give 351 / 3 = 117.00.
      const double media =
          g != gradi_.end() ? g->media : core::numeri::round2(somma / static_cast<double>(offerte.size()));
      aggiungi(QStringLiteral("Media di %1 %2 %3: ").arg(offerte_n(static_cast<long long>(offerte.size())), e, v) +
                   ui::fmt_eur(media),
               QStringLiteral("media"), std::nullopt);
    } else {
      // With no offers the entry still has the kind «media», so valori() returns no source and no
      // figure for it; the ungraded value appears in the text alone.
      const auto listino =
          core::prezzi::valore_unitario(db_, tipo_, oid_, o_.variante.toStdString(), o_.fonte.toStdString());
      aggiungi(QStringLiteral("Nessuna offerta %1 %2 nel catalogo: valore non gradata (").arg(e, v) +
                   ui::fmt_eur(listino) + QStringLiteral(")"),
               QStringLiteral("media"), std::nullopt);
    }
    for (const auto& o : offerte) {
      QString t = QStringLiteral("Offerta CardTrader ") + ui::fmt_eur(o.prezzo);
      if (o.paese && !o.paese->empty()) t += QStringLiteral(" · venditore ") + da_std(*o.paese);
      aggiungi(t, QStringLiteral("offerta"), o.prezzo);
    }
    aggiungi(QStringLiteral("Personalizzato… (es. letto su Cardmarket o CardTrader)"), QStringLiteral("personale"),
             std::nullopt);
  }
  // The default is the first entry: the list price without a company, the mean or its fallback
  // with one. An absent source leaves it.
  int scelto = 0;
  if (vf == QStringLiteral("personale")) {
    scelto = valore->count() - 1;
  } else if (vf == QStringLiteral("offerta") && vp) {
    // Assumed gone until found: a stored offer no longer in the list falls back to the last entry,
    // the personal one, so its figure is kept.
    scelto = valore->count() - 1;
    for (int i = 0; i < valore->count(); ++i) {
      const QVariant p = valore->itemData(i, RUOLO_PREZZO);
      // Prices are doubles, so they match within half a cent: 12.34 finds 12.34 but not 12.35,
      // which is 0.01 away.
      if (valore->itemData(i, RUOLO_TIPO).toString() == QStringLiteral("offerta") && p.isValid() &&
          std::fabs(p.toDouble() - *vp) < 0.005) {
        scelto = i;
        break;
      }
    }
  }
  valore->setCurrentIndex(scelto);
  // Without a figure the field keeps what it had, so a change of grade does not wipe a typed
  // value.
  if (vp) personale->setValue(*vp);
}

// Brings the visible parts in line with the chosen kind, then announces the change. The list price
// has no explanation.
void GradataBox::aggiorna_stato() {
  const QString t = tipo_scelto();
  personale->setVisible(t == QStringLiteral("personale"));
  if (!ente_scelto().isEmpty() && t == QStringLiteral("media"))
    spiegazione->setText(SPIEGA_MEDIA);
  else if (t == QStringLiteral("offerta"))
    spiegazione->setText(SPIEGA_OFFERTA);
  else if (t == QStringLiteral("personale"))
    spiegazione->setText(SPIEGA_PERSONALE);
  else
    spiegazione->clear();
  emit cambiato();
}

// Joins the two data values, PSA and 10 into «PSA 10»; the visible text cannot be used, as it may
// end with a count.
std::optional<QString> GradataBox::graded() const {
  const QString e = ente_scelto();
  if (e.isEmpty()) return std::nullopt;
  return e + QLatin1Char(' ') + voto->currentData().toString();
}

// The default kinds give no source and no figure; only a personal value or a chosen offer has one
// to store.
ValoriGradata GradataBox::valori() const {
  const QString t = tipo_scelto();
  if (t == QStringLiteral("personale")) return {graded(), t, personale->value()};
  if (t == QStringLiteral("offerta")) return {graded(), t, valore->currentData(RUOLO_PREZZO).toDouble()};
  return {graded(), std::nullopt, std::nullopt};
}

bool GradataBox::disponibile() { return web::disponibile(); }

QMessageBox* GradataBox::crea_istruzioni(QWidget* parent, const QString& sito) {
  const auto& siti = core::cardmarket_commenti::SITI();
  const auto it = siti.find(sito.toStdString());
  // An unknown site gets the Cardmarket entry, which must be in the table, as at() throws
  // otherwise.
  const auto& s = it != siti.end() ? it->second : siti.at("cardmarket");
  const QString intro =
      s.nome == "CardTrader"
          ? QStringLiteral(
                "Su CardTrader le carte in slab hanno la coppa 🏆 e il voto (PSA 10, BGS 9.5…) è nel "
                "commento del venditore. Il catalogo di ogni notte vede solo le offerte più economiche: "
                "qui le leggi tutte.")
          : QStringLiteral(
                "Cardmarket non pubblica i prezzi delle carte gradate: il voto (PSA 10, BGS 9.5…) lo "
                "scrivono i venditori nei commenti.");
  QString html = QStringLiteral("<p>%1</p><ol>").arg(intro);
  for (const auto& passo : s.istruzioni)
    html += QStringLiteral("<li style=\"margin-bottom:6px\">%1</li>").arg(da_std(passo));
  html += QStringLiteral(
      "</ol><p style=\"color:#78716C\">Sono prezzi richiesti dai venditori. Brivalto legge solo la pagina che hai "
      "aperto tu, quando premi il tasto.</p>");
  auto* box =
      new QMessageBox(QMessageBox::Information, QStringLiteral("Leggere le offerte gradate su %1").arg(da_std(s.nome)),
                      html, QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::RichText);
  ui::bottone_chiudi(*box);
  return box;
}

void GradataBox::istruzioni(QWidget* parent, const QString& sito) {
  QMessageBox* box = crea_istruzioni(parent, sito);
  box->exec();
  delete box;
}

void GradataBox::applica_scelta(const SceltaGradata& s, const QString& nome_sito) {
  {
    // The number field is blocked too, so the whole change gives one cambiato, from
    // aggiorna_stato.
    const QSignalBlocker b1(ente), b2(voto), b3(valore), b4(personale);
    seleziona_ente(s.ente);
    riempi_voti(s.voto);
    riempi_valori(QStringLiteral("personale"), s.valore);
  }
  aggiorna_stato();
  // Set after aggiorna_stato, which would otherwise replace this text with the general one.
  spiegazione->setText(
      QStringLiteral("Valore letto su %1 (%2 %3). Puoi correggerlo a mano.").arg(nome_sito, s.ente, s.voto));
}

void GradataBox::leggi_pagina(const QString& sito) {
  const auto& link = sito == QStringLiteral("cardtrader") ? url_ct_ : url_cm_;
  if (!link) return;
  // Without the embedded view the link is handed to apri_url, and nothing comes back into the box.
  if (!disponibile()) {
    ui::apri_url(da_std(*link));
    return;
  }
  QString titolo;
  if (tipo_ == "carta")
    if (const auto c = core::catalogo::carta(db_, oid_)) titolo = da_std(c->nome);
  const QString e = ente_scelto();
  dialogs::CardmarketWebDialog d(da_std(*link), e.isEmpty() ? std::nullopt : std::optional(e),
                                 e.isEmpty() ? std::nullopt : std::optional(voto->currentData().toString()), titolo,
                                 sito, window());
  if (d.exec() == QDialog::Accepted && d.scelta)
    applica_scelta(*d.scelta, da_std(core::cardmarket_commenti::SITI().at(sito.toStdString()).nome));
}

}  // namespace desktop::dialogs
