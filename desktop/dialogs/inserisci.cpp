/*
 * Builds the form that adds one card, a selection, a set or a sealed product to a collection, and
 * turns it into one Inserimento for salva_inserimento. The mode given at opening decides which
 * panels exist, and so which field pointers later methods must test. Changes of origin, opening
 * and range pass through small handlers that show, limit or disable fields. ids() is the single
 * source of what is inserted, used by the count, the summary and the saving alike. The insertion
 * happens in salva(), which keeps the form open when it is refused.
 */
#include "desktop/dialogs/inserisci.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/report.h"
#include "core/sql.h"
#include "desktop/app_context.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/numero.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

using desktop::ui::da_std;

// Text that is empty or only spaces becomes no value; other text loses its outer spaces, as «
// fiera » becomes «fiera».
std::optional<std::string> testo_o_nulla(const QString& s) {
  const QString t = s.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t.toStdString();
}

// The one test for origins that carry a price: the visible fields, the summary and the price to
// save go by it, and must agree.
bool con_prezzo(const QString& origine) {
  return origine == QStringLiteral("acquisto") || origine == QStringLiteral("posseduta");
}

// Hints by the key of the origin chips. A key without an entry shows an empty hint, so a new
// origin works without one.
const std::map<QString, QString>& SUGGERIMENTI() {
  static const std::map<QString, QString> m = {
      {QStringLiteral("acquisto"),
       QStringLiteral("Il prezzo finisce nel bilancio come uscita. Senza prezzo la carta vale come «già posseduta».")},
      {QStringLiteral("posseduta"),
       QStringLiteral("Carte che hai da tempo: contano nel valore della collezione, non come spesa. Se ricordi più o "
                      "meno quanto hai pagato, mettilo e segna che è una stima: così entra nell'andamento.")},
      {QStringLiteral("sbustato"),
       QStringLiteral("Costo zero: la spesa è già quella del sigillato. Collega la busta o il box da cui esce, se lo "
                      "hai in collezione.")},
      {QStringLiteral("scambio"),
       QStringLiteral("Per registrare uno scambio completo usa la scheda Scambi: qui la carta entra a costo zero.")},
      {QStringLiteral("regalo"), QStringLiteral("Costo zero.")},
      {QStringLiteral("altro"), QStringLiteral("Costo zero.")},
  };
  return m;
}

QLabel* soft(const QString& t) { return ui::label(t, QStringLiteral("Soft")); }

}  // namespace

// Builds the panels from top to bottom, connects them, then runs the handlers by hand to set the
// first state. Outside the single mode the object is taken as a card, whatever type the options
// carry.
InserisciDialog::InserisciDialog(AppContext& ctx, const OpzioniInserisci& o, QWidget* parent)
    : QDialog(parent),
      ctx_(ctx),
      db_(ctx.db()),
      modalita_(o.modalita),
      tipo_(o.modalita == QStringLiteral("singolo") ? o.oggetto_tipo : QStringLiteral("carta")),
      oid_(o.oggetto_id.value_or(QString())),
      carte_(o.carte_ids),
      espansione_(o.espansione_id.value_or(QString())) {
  setObjectName(QStringLiteral("Root"));
  setMinimumWidth(760);
  setWindowTitle(QStringLiteral("Aggiungi alla collezione"));
  const bool singolo = modalita_ == QStringLiteral("singolo");
  const bool carta = tipo_ == QStringLiteral("carta");

  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(26, 24, 26, 20);
  l->setSpacing(14);

  // Heading.
  QString sopra, titolo;
  if (singolo && carta) {
    // The card or its set may be missing from the catalogue: the title then shows the bare id, and
    // an unknown total shows as «?», as in «4/?».
    const auto c = core::catalogo::carta(db_, oid_.toStdString());
    const auto e = c ? core::catalogo::espansione(db_, c->espansione_id) : std::nullopt;
    sopra = QStringLiteral("%1 · %2/%3")
                .arg(e ? da_std(e->nome) : QString(), c ? da_std(c->numero) : QString(),
                     e && e->tot_carte ? QString::number(*e->tot_carte) : QStringLiteral("?"));
    titolo = c ? da_std(c->nome) : oid_;
  } else if (singolo) {
    const auto p = core::catalogo::prodotto(db_, oid_.toStdString());
    sopra = QStringLiteral("Sigillato");
    titolo = p ? da_std(p->nome) : oid_;
  } else if (modalita_ == QStringLiteral("selezione")) {
    sopra = QStringLiteral("Inserimento multiplo");
    titolo = QStringLiteral("%1 carte selezionate").arg(carte_.size());
  } else {
    const auto e = core::catalogo::espansione(db_, espansione_.toStdString());
    sopra = QStringLiteral("Inserimento multiplo");
    titolo = e ? da_std(e->nome) : espansione_;
  }
  auto* l_sopra = new ui::ElidedLabel(sopra, QStringLiteral("Muted"));
  auto* l_titolo = new ui::ElidedLabel(titolo, QStringLiteral("Title"));
  l->addWidget(l_sopra);
  l->addWidget(l_titolo);

  // The panel's cards scroll when they are taller than the screen.
  auto* corpo = new ui::Scorrevole;
  auto* contenuto = new QWidget;
  auto* b = new QVBoxLayout(contenuto);
  b->setContentsMargins(0, 0, 0, 0);
  b->setSpacing(14);
  corpo->setWidget(contenuto);
  l->addWidget(corpo, 1);

  // Which cards of the set.
  if (modalita_ == QStringLiteral("set")) {
    long long minimo = 0, massimo = 0, n = 0;
    // MIN and MAX give NULL for a set without numbers and skip cards that have none, while
    // COUNT(*) counts those too.
    SQLite::Statement st(db_, "SELECT MIN(numero_ord), MAX(numero_ord), COUNT(*) FROM carte WHERE espansione_id = ?");
    st.bind(1, espansione_.toStdString());
    if (st.executeStep()) {
      minimo = core::sql::intero_o(st.getColumn(0)).value_or(0);
      massimo = core::sql::intero_o(st.getColumn(1)).value_or(0);
      n = st.getColumn(2).getInt64();
    }
    // A bound with no number is still 0 here and becomes 1, so an empty set gives fields limited
    // to 1.
    if (minimo == 0) minimo = 1;
    if (massimo == 0) massimo = 1;
    auto* card = new ui::Card({.padding = 14, .spacing = 8});
    card->body->addWidget(ui::label(QStringLiteral("Quali carte"), QStringLiteral("Subtitle")));
    // Made for this mode alone, like the two number fields; ids() and the connections test it
    // before use.
    quali = new ui::ChipBar({{QStringLiteral("tutte"), QStringLiteral("Set intero (%1)").arg(n)},
                             {QStringLiteral("intervallo"), QStringLiteral("Dal numero … al numero …")}});
    card->body->addWidget(quali);
    auto* r = new QHBoxLayout;
    r->setSpacing(8);
    dal = ui::spin_intero(static_cast<int>(minimo), static_cast<int>(massimo));
    al = ui::spin_intero(static_cast<int>(minimo), static_cast<int>(massimo));
    dal->setValue(static_cast<int>(minimo));
    al->setValue(static_cast<int>(massimo));
    conteggio = ui::label({}, QStringLiteral("Muted"));
    r->addWidget(soft(QStringLiteral("dal")));
    r->addWidget(dal);
    r->addWidget(soft(QStringLiteral("al")));
    r->addWidget(al);
    r->addWidget(conteggio);
    r->addStretch(1);
    card->body->addLayout(r);
    b->addWidget(card);
  }

  // Details.
  {
    auto* card = new ui::Card({.padding = 16, .spacing = 10});
    card->body->addWidget(ui::label(QStringLiteral("Dettagli"), QStringLiteral("Subtitle")));
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(14);
    g->setVerticalSpacing(8);
    g->setColumnMinimumWidth(0, 96);
    g->setColumnMinimumWidth(2, 96);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    collezione = new QComboBox;
    auto colls = core::collezione::collezioni(db_);
    // A database without collections gets the default one, so the combo has an id for
    // inserimento() to read.
    if (colls.empty()) colls.push_back(core::collezione::collezione_default(db_));
    for (const auto& c : colls) collezione->addItem(da_std(c.nome), da_std(c.id));
    quantita = ui::spin_intero(1, 999);
    quantita->setValue(1);
    lingua = new QComboBox;
    for (auto c : core::collezione::LINGUE) lingua->addItem(da_std(c));
    lingua->setCurrentText(QStringLiteral("IT"));
    g->addWidget(soft(QStringLiteral("Collezione")), 0, 0);
    g->addWidget(collezione, 0, 1, 1, 3);
    g->addWidget(soft(singolo ? QStringLiteral("Quantità") : QStringLiteral("Quantità per carta")), 1, 0);
    g->addWidget(quantita, 1, 1);
    g->addWidget(soft(QStringLiteral("Lingua")), 1, 2);
    g->addWidget(lingua, 1, 3);
    // Condition and variant belong to cards; for a sealed product the fields are not made, and
    // inserimento() falls back to no condition and «normal».
    if (carta) {
      condizione = new QComboBox;
      for (const auto& v : core::collezione::CONDIZIONI_LABEL)
        condizione->addItem(QStringLiteral("%1 · %2").arg(da_std(v.first), da_std(v.second)), da_std(v.first));
      // Preselects the second entry, so the start value depends on the order of CONDIZIONI_LABEL.
      condizione->setCurrentIndex(1);
      variante = new QComboBox;
      for (const auto& v : core::collezione::VARIANTI_LABEL) variante->addItem(da_std(v.second), da_std(v.first));
      g->addWidget(soft(QStringLiteral("Condizione")), 2, 0);
      g->addWidget(condizione, 2, 1);
      g->addWidget(soft(QStringLiteral("Variante")), 2, 2);
      g->addWidget(variante, 2, 3);
    }
    card->body->addLayout(g);
    b->addWidget(card);
  }

  // Graded value of a single card.
  if (singolo && carta) {
    auto* card = new ui::Card({.padding = 16, .spacing = 8});
    card->body->addWidget(ui::label(QStringLiteral("Carta gradata"), QStringLiteral("Subtitle")));
    card->body->addWidget(
        ui::label(QStringLiteral("Solo se la carta è in una slab (PSA, BGS, CGC…)."), QStringLiteral("MutedSmall")));
    // One grade describes one card, so the box is made for a single card and tested as a pointer
    // when the form is read.
    gradata = new GradataBox(db_, tipo_, oid_, {.larghezza_etichette = 96, .fonte = ctx_.fonte_prezzi()});
    card->body->addWidget(gradata);
    b->addWidget(card);
  }

  // Origin and cost.
  {
    auto* card = new ui::Card({.padding = 16, .spacing = 10});
    card->body->addWidget(ui::label(QStringLiteral("Origine e costo"), QStringLiteral("Subtitle")));
    ui::ChipBar::Voci voci;
    for (const auto& v : core::collezione::ORIGINI_LABEL) voci.emplace_back(da_std(v.first), da_std(v.second));
    // The first chip must agree with the origin passed to origine_cambiata() at the end of the
    // constructor.
    origine = new ui::ChipBar(voci, QStringLiteral("acquisto"));
    card->body->addWidget(origine);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(14);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    prezzo = ui::spin_euro(0, 99999);
    // Qt shows this text at the minimum, so 0 reads as a price not remembered; inserimento() then
    // leaves the price out.
    prezzo->setSpecialValueText(QStringLiteral("non lo ricordo"));
    dove = new QLineEdit;
    dove->setObjectName(QStringLiteral("Plain"));
    dove->setPlaceholderText(QStringLiteral("negozio, Cardmarket, fiera…"));
    stima = new QCheckBox(QStringLiteral("Il prezzo è una stima (non lo ricordo con precisione)"));
    data = new QDateEdit(QDate::currentDate());
    data->setCalendarPopup(true);
    data->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Opening names can be long: the field takes its column's width, not its longest item's.
    apertura = new ui::ComboConConteggio;
    // The entry's data tells three cases apart: the word «nuova», the id of a recent opening, or
    // an invalid value for none. sbust_cambiato() and inserimento() rely on it.
    apertura->addItem(QStringLiteral("Nuova apertura…"), QStringLiteral("nuova"));
    for (const auto& a : core::bilancio::aperture_recenti(db_)) {
      // The text is expected as year-month-day: characters 8 and 9 are the day, 5 and 6 the month,
      // and the year is left out.
      const QString d = da_std(a.data);
      apertura->addItem(QStringLiteral("%1/%2 · %3 ×%4")
                            .arg(d.mid(8, 2), d.mid(5, 2), a.nome ? da_std(*a.nome) : QString())
                            .arg(a.quantita.value_or(0)),
                        da_std(a.id));
    }
    apertura->addItem(QStringLiteral("Nessuna (solo origine sbustata)"), QVariant());
    sigillato = new ui::ComboConConteggio;
    da_aprire = ui::spin_intero(1, 1);
    l_prezzo_ = soft(etichetta_prezzo());
    l_dove_ = soft(QStringLiteral("Dove"));
    l_apertura_ = soft(QStringLiteral("Apertura"));
    l_sigillato_ = soft(QStringLiteral("Sigillato da aprire"));
    l_da_aprire_ = soft(QStringLiteral("Quante ne apri"));
    g->addWidget(l_prezzo_, 0, 0);
    g->addWidget(prezzo, 0, 1);
    g->addWidget(l_dove_, 0, 2);
    g->addWidget(dove, 0, 3);
    g->addWidget(soft(QStringLiteral("Data")), 1, 0);
    g->addWidget(data, 1, 1);
    g->addWidget(l_apertura_, 1, 2);
    g->addWidget(apertura, 1, 3);
    g->addWidget(l_sigillato_, 2, 0);
    g->addWidget(sigillato, 2, 1);
    g->addWidget(l_da_aprire_, 2, 2);
    g->addWidget(da_aprire, 2, 3);
    g->addWidget(stima, 3, 0, 1, 4);
    card->body->addLayout(g);
    suggerimento = ui::label({}, QStringLiteral("MutedSmall"), {.wrap = true});
    card->body->addWidget(suggerimento);
    b->addWidget(card);
  }

  note = new QLineEdit;
  note->setObjectName(QStringLiteral("Plain"));
  note->setPlaceholderText(QStringLiteral("Note (opzionale)"));
  b->addWidget(note);

  auto* piede = new QHBoxLayout;
  riepilogo = ui::label({}, QStringLiteral("Soft"));
  auto* aggiungi = ui::button(QStringLiteral("Aggiungi"), QStringLiteral("Accent"));
  aggiungi->setDefault(true);
  auto* annulla = ui::button(QStringLiteral("Annulla"), QStringLiteral("Ghost"));
  piede->addWidget(riepilogo);
  piede->addStretch(1);
  piede->addWidget(annulla);
  piede->addWidget(aggiungi);
  l->addLayout(piede);

  // Filled before the connections, so the entries being added do not call sbust_cambiato().
  carica_sigillati();
  new ui::CampiValidi(aggiungi, this);

  connect(aggiungi, &QPushButton::clicked, this, [this] { salva(); });
  connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
  // On the text too: one that is not valid leaves the value as it was.
  connect(quantita, &QSpinBox::valueChanged, this, [this] { aggiorna_riepilogo(); });
  connect(prezzo, &QDoubleSpinBox::valueChanged, this, [this] { aggiorna_riepilogo(); });
  for (QAbstractSpinBox* c : {static_cast<QAbstractSpinBox*>(quantita), static_cast<QAbstractSpinBox*>(prezzo)})
    connect(ui::testo_del_campo(c), &QLineEdit::textChanged, this, [this] { aggiorna_riepilogo(); });
  connect(origine, &ui::ChipBar::changed, this, [this](const QString& k) { origine_cambiata(k); });
  connect(apertura, &QComboBox::currentIndexChanged, this, [this] { sbust_cambiato(); });
  connect(sigillato, &QComboBox::currentIndexChanged, this, [this] { sbust_cambiato(); });
  if (quali) {
    connect(quali, &ui::ChipBar::changed, this, [this] { aggiorna_rng(); });
    connect(dal, &QSpinBox::valueChanged, this, [this] { aggiorna_rng(); });
    connect(al, &QSpinBox::valueChanged, this, [this] { aggiorna_rng(); });
    aggiorna_rng();
  }
  // Run once by hand, since the starting chip gave no signal to a handler connected after it: it
  // hides the fields not meant for a purchase.
  origine_cambiata(QStringLiteral("acquisto"));
  ui::adatta_allo_schermo(this);
}

QString InserisciDialog::etichetta_prezzo() const {
  return modalita_ == QStringLiteral("singolo") ? QStringLiteral("Prezzo pagato (per copia)")
                                                : QStringLiteral("Prezzo pagato (per carta)");
}

// Lists the ids to insert for the current mode. In the set mode it asks the database at each call,
// so the result follows the range; the single mode without an id gives an empty list.
std::vector<std::string> InserisciDialog::ids() const {
  std::vector<std::string> out;
  if (modalita_ == QStringLiteral("singolo")) {
    if (!oid_.isEmpty()) out.push_back(oid_.toStdString());
  } else if (modalita_ == QStringLiteral("selezione")) {
    for (const auto& c : carte_) out.push_back(c.toStdString());
  } else if (quali && quali->current() == QStringLiteral("intervallo")) {
    out = core::collezione::carte_intervallo(db_, espansione_.toStdString(), dal->value(), al->value());
  } else {
    for (const auto& c : core::catalogo::carte_di(db_, espansione_.toStdString())) out.push_back(c.id);
  }
  return out;
}

void InserisciDialog::aggiorna_rng() {
  const bool intervallo = quali->current() == QStringLiteral("intervallo");
  dal->setEnabled(intervallo);
  al->setEnabled(intervallo);
  // Counted through ids() and not by subtracting the bounds, so gaps or repeated numbers in the
  // set are counted as they are.
  conteggio->setText(intervallo ? QStringLiteral("%1 carte").arg(ids().size()) : QString());
  aggiorna_riepilogo();
}

// Fills the combo with sealed products still closed and keeps their quantities in chiusi_ by the
// same id, for sbust_cambiato() to look up. Both are cleared first, so they cannot drift apart.
void InserisciDialog::carica_sigillati() {
  sigillato->clear();
  chiusi_.clear();
  // NULLIF turns an empty name into NULL, so COALESCE goes from the Italian name to the English
  // one and then to the id. The left join keeps rows whose product is not in the catalogue, and
  // the 100 most recently updated are taken.
  SQLite::Statement st(db_,
                       "SELECT p.id, COALESCE(NULLIF(pr.nome_it, ''), NULLIF(pr.nome_en, ''), p.oggetto_id), "
                       "p.quantita FROM possessi p LEFT JOIN prodotti pr ON pr.id = p.oggetto_id "
                       "WHERE p.oggetto_tipo = 'prodotto' AND p.deleted_at IS NULL AND p.quantita > 0 "
                       "ORDER BY p.updated_at DESC, p.rowid DESC LIMIT 100");
  while (st.executeStep()) {
    const std::string id = st.getColumn(0).getString();
    const long long n = st.getColumn(2).getInt64();
    chiusi_[id] = n;
    sigillato->addItem(QStringLiteral("%1 (×%2 chiusi)").arg(da_std(st.getColumn(1).getString())).arg(n), da_std(id));
  }
  // The notice has invalid data, which the readers of the combo take as no product chosen.
  if (sigillato->count() == 0)
    sigillato->addItem(QStringLiteral("— nessun sigillato chiuso in collezione —"), QVariant());
}

// Shows what the new origin needs and hides the rest. Hidden fields keep their contents, so a
// typed price is there again on returning to a purchase.
void InserisciDialog::origine_cambiata(const QString& key) {
  const bool prezzo_visibile = con_prezzo(key);
  for (QWidget* w : std::initializer_list<QWidget*>{l_prezzo_, prezzo, l_dove_, dove, stima})
    w->setVisible(prezzo_visibile);
  l_prezzo_->setText(etichetta_prezzo());
  const bool sbustato = key == QStringLiteral("sbustato");
  l_apertura_->setVisible(sbustato);
  apertura->setVisible(sbustato);
  // Called after the chips have changed, as it reads the current origin to show the product row.
  sbust_cambiato();
  const auto it = SUGGERIMENTI().find(key);
  suggerimento->setText(it != SUGGERIMENTI().end() ? it->second : QString());
  aggiorna_riepilogo();
  // Once the layout has taken in what this origin shows.
  QTimer::singleShot(0, this, [this] { adatta_altezza(); });
}

void InserisciDialog::adatta_altezza() {
  // What an origin shows may want more width (the opening's combos): the window's minimum
  // follows its layout (ui::adatta_allo_schermo); it grows to show what an origin adds, never
  // past the room the screen has.
  if (!isVisible()) return;
  // Grows and never shrinks: with 900 wanted, 800 free and 700 now, the height becomes 800; with
  // 600 wanted it stays 700.
  const int alto = std::min(sizeHint().height(), ui::spazio_libero(this).height());
  if (alto > height()) resize(width(), alto);
}

// Sizes the window at its first show alone: an explicit resize sets WA_Resized, so a size given
// earlier, or by this very call, is kept when the window is shown again.
void InserisciDialog::setVisible(bool visibile) {
  // Sized before the window exists: the show's own sizing stops at two thirds of the screen, and
  // a resize right after the show can lose to the window system's first geometry.
  if (visibile && !isVisible() && !testAttribute(Qt::WA_Resized))
    resize(QSize(std::max(width(), sizeHint().width()), sizeHint().height()).boundedTo(ui::spazio_libero(this)));
  QDialog::setVisible(visibile);
}

// Shows the product fields for a new opening alone, and limits how many can be opened to those
// held: 6 closed give 1 to 6, no product gives 1 to 1 with the field disabled.
void InserisciDialog::sbust_cambiato() {
  const bool nuova =
      origine->current() == QStringLiteral("sbustato") && apertura->currentData().toString() == QStringLiteral("nuova");
  for (QWidget* w : std::initializer_list<QWidget*>{l_sigillato_, sigillato, l_da_aprire_, da_aprire})
    w->setVisible(nuova);
  const QVariant scelto = sigillato->currentData();
  const auto it = scelto.isValid() ? chiusi_.find(scelto.toString().toStdString()) : chiusi_.end();
  const long long n = it != chiusi_.end() ? it->second : 0;
  da_aprire->setRange(1, static_cast<int>(std::max<long long>(1, n)));
  da_aprire->setEnabled(n > 0);
}

QString InserisciDialog::riepilogo_testo() const {
  // No count nor spending from a figure shown as not valid.
  if (!quantita->hasAcceptableInput() || (con_prezzo(origine->current()) && !prezzo->hasAcceptableInput())) return {};
  // Three cards at two copies each give 6 copies; at 1.50 a card the spending is 9.00. The number
  // of ids is widened to long long before the product.
  const long long n = static_cast<long long>(ids().size()) * quantita->value();
  const double costo = con_prezzo(origine->current()) ? prezzo->value() * static_cast<double>(n) : 0.0;
  QString t = n == 1 ? QStringLiteral("1 copia") : QStringLiteral("%1 copie").arg(n);
  // A cost of zero, from a free origin or a price not remembered, is left out.
  if (costo != 0) t += QStringLiteral(" · spesa ") + ui::fmt_eur(costo);
  return t;
}

void InserisciDialog::aggiorna_riepilogo() { riepilogo->setText(riepilogo_testo()); }

// Reads the form into plain values and changes no field, so what is saved is what stands there at
// the moment of the call.
Inserimento InserisciDialog::inserimento() const {
  Inserimento ins;
  ins.collezione_id = collezione->currentData().toString().toStdString();
  ins.singolo = modalita_ == QStringLiteral("singolo");
  ins.oggetto_tipo = tipo_.toStdString();
  ins.ids = ids();
  const bool carta = tipo_ == QStringLiteral("carta");
  const QString orig = origine->current();
  auto& v = ins.valori;
  v.quantita = quantita->value();
  v.condizione = carta && condizione ? std::optional(condizione->currentData().toString().toStdString()) : std::nullopt;
  v.lingua = lingua->currentText().toStdString();
  v.variante = carta && variante ? variante->currentData().toString().toStdString() : std::string("normal");
  if (gradata)
    if (const auto g = gradata->graded()) v.graded = g->toStdString();
  const double p = prezzo->value();
  // Zero is the «not remembered» of the field, so it is sent as no price and not as a free
  // purchase.
  if (con_prezzo(orig) && p != 0) v.prezzo_pagato = p;
  // The tick counts only beside a price: it may still be set from an earlier origin, when its box
  // is now hidden.
  v.costo_stimato = con_prezzo(orig) && stima->isChecked() && p != 0;
  // Passed on as year-month-day, whatever format the field displays.
  v.data_acquisto = data->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  v.note = testo_o_nulla(note->text());
  v.origine = orig.toStdString();
  v.controparte = testo_o_nulla(dove->text());
  // For a pack opening the entry's data picks the case: none, a new opening with product and
  // number, or an existing one joined by its id.
  if (orig == QStringLiteral("sbustato")) {
    const QVariant a = apertura->currentData();
    if (!a.isValid()) {
      ins.apertura = Apertura::nessuna;
    } else if (a.toString() == QStringLiteral("nuova")) {
      ins.apertura = Apertura::nuova;
      if (sigillato->currentData().isValid()) ins.sigillato_id = sigillato->currentData().toString().toStdString();
      ins.da_aprire = da_aprire->value();
    } else {
      ins.apertura = Apertura::recente;
      ins.movimento_id = a.toString().toStdString();
    }
  }
  if (gradata && v.graded) {
    const auto val = gradata->valori();
    if (val.valore_fonte) ins.valore_fonte = val.valore_fonte->toStdString();
    ins.valore_personale = val.valore_personale;
  }
  return ins;
}

// Runs inside guardia, with the storing left to salva_inserimento(). A refusal shows its reason
// and returns from the inner function, so the window stays open with what was typed.
void InserisciDialog::salva() {
  ui::guardia(this, QStringLiteral("Aggiungi alla collezione"), [&] {
    const auto s = salva_inserimento(db_, inserimento());
    if (s.esito == EsitoSalva::nessuna_carta) {
      ui::prompter().avvisa(this, QStringLiteral("Inserimento"), QStringLiteral("Nessuna carta da inserire."));
      return;
    }
    if (s.esito == EsitoSalva::manca_sigillato) {
      ui::prompter().avvisa(this, QStringLiteral("Apertura"),
                            QStringLiteral("Non hai sigillati chiusi in collezione: aggiungi prima il prodotto (con il "
                                           "prezzo pagato) oppure scegli «Nessuna»."));
      return;
    }
    // Reached after both refusals are ruled out: listeners are told of the change before the
    // window closes.
    emit ctx_.collezione_cambiata();
    accept();
  });
}

}  // namespace desktop::dialogs
