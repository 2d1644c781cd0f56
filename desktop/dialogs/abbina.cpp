/*
 * Builds the window that links one card or sealed product to its two outside sources, and carries
 * out the changes. The constructor finds the name to show and a text to search for, lays out one
 * box per source, connects the buttons, then fills the status line and runs a first search. Each
 * result keeps its blueprint id as item data, which usa_blueprint reads back. The methods that
 * change a link write it to the database, read the status again from there and emit
 * collezione_cambiata, so the line shows what was stored and not what was typed.
 */
#include "desktop/dialogs/abbina.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "core/catalogo.h"
#include "core/catalogo_mappature.h"
#include "core/numeri.h"
#include "core/testo.h"
#include "desktop/app_context.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/schermo.h"

namespace desktop::dialogs {

namespace {

namespace mappature = core::mappature;
using ui::button;
using ui::label;

const QString TITOLO = QStringLiteral("Abbina");
const QString SEP = QStringLiteral("  ·  ");

using desktop::ui::da_std;

// `fonte` is the key under which the link is stored, `nome` the word shown. A link with id 123
// confirmed by hand gives "CardTrader: 123 (manuale)"; no link gives "CardTrader: non abbinata".
// Any confirmation other than "manuale" reads as automatic.
QString parte_stato(const std::map<std::string, mappature::Collegamento>& s, const char* fonte, const QString& nome) {
  auto it = s.find(fonte);
  if (it == s.end()) return nome + QStringLiteral(": non abbinata");
  return nome + QStringLiteral(": ") + da_std(it->second.id) + QStringLiteral(" (") +
         (it->second.conferma == "manuale" ? QStringLiteral("manuale") : QStringLiteral("automatico")) +
         QStringLiteral(")");
}

// Two lines: what the blueprint is, then its category and the extras that exist. A missing number
// becomes a dash, so a row might read "Lugia  ·  —  ·  30th" and the set keeps its place.
QString testo_blueprint(const mappature::Blueprint& b) {
  QString riga1 =
      da_std(b.name.value_or("")) + SEP +
      (b.collector_number && !b.collector_number->empty() ? da_std(*b.collector_number) : QStringLiteral("—")) + SEP +
      da_std(b.expansion_name.value_or(""));
  QStringList extra;
  if (b.version && !b.version->empty()) extra << da_std(*b.version);
  if (!b.card_market_ids.empty()) extra << QStringLiteral("ha id Cardmarket");
  // Only a notice: a blueprint linked elsewhere stays in the list and can be chosen.
  if (b.mappata_a) extra << QStringLiteral("già abbinata a ") + da_std(*b.mappata_a);
  QString riga2 = da_std(b.category_name.value_or(""));
  if (!extra.isEmpty()) riga2 += SEP + extra.join(QStringLiteral(" · "));
  return riga1 + QLatin1Char('\n') + riga2;
}

}  // namespace

AbbinaDialog::AbbinaDialog(AppContext& ctx, const QString& tipo, const QString& oid, QWidget* parent)
    : QDialog(parent), ctx_(ctx), tipo_(tipo.toStdString()), oid_(oid.toStdString()) {
  setObjectName(QStringLiteral("Root"));
  setMinimumSize(780, 760);
  setModal(true);

  // The name starts as the id, so an object that the catalogue does not find still gets a title.
  QString testo_nome = oid, testo_sopra, suggerita;
  auto& db = ctx_.db();
  // Every type other than "carta" is handled as a sealed product.
  if (tipo_ == "carta") {
    if (auto c = core::catalogo::carta(db, oid_)) {
      if (!c->nome.empty()) testo_nome = da_std(c->nome);
      // The search box starts from the English name, not from the one in the title. It stays empty
      // when the card is not found.
      suggerita = da_std(c->nome_en);
      auto e = core::catalogo::espansione(db, c->espansione_id);
      // Set and number are shown together or not at all.
      if (e && !e->nome.empty() && !c->numero.empty())
        testo_sopra = da_std(e->nome) + QStringLiteral(" · ") + da_std(c->numero);
    }
  } else {
    if (auto p = core::catalogo::prodotto(db, oid_); p && !p->nome.empty()) testo_nome = da_std(p->nome);
    testo_sopra = QStringLiteral("Sigillato");
    suggerita = testo_nome;
  }
  setWindowTitle(QStringLiteral("Abbina · ") + testo_nome);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(26, 24, 26, 20);
  v->setSpacing(14);
  sopra = new ui::ElidedLabel(testo_sopra, QStringLiteral("Muted"));
  nome = new ui::ElidedLabel(testo_nome, QStringLiteral("Title"));
  stato = label({}, QStringLiteral("Soft"));
  v->addWidget(sopra);
  v->addWidget(nome);
  v->addWidget(stato);

  auto* cm = new ui::Card({.padding = 16, .spacing = 8});
  cm->body->addWidget(label(QStringLiteral("Cardmarket"), QStringLiteral("Subtitle")));
  cm->body->addWidget(
      label(QStringLiteral("Apri la carta su Cardmarket e incolla qui l'indirizzo della pagina (o l'id prodotto)."),
            QStringLiteral("Muted"), {.wrap = true}));
  auto* riga_cm = new QHBoxLayout;
  cardmarket = new QLineEdit;
  cardmarket->setObjectName(QStringLiteral("Plain"));
  cardmarket->setPlaceholderText(QStringLiteral("https://www.cardmarket.com/it/Pokemon/Products/Singles/…"));
  salva = button(QStringLiteral("Salva"), QStringLiteral("Primary"));
  rimuovi_cardmarket = button(QStringLiteral("Rimuovi"), QStringLiteral("Ghost"));
  riga_cm->addWidget(cardmarket, 1);
  riga_cm->addWidget(salva);
  riga_cm->addWidget(rimuovi_cardmarket);
  cm->body->addLayout(riga_cm);
  v->addWidget(cm);

  auto* ct = new ui::Card({.padding = 16, .spacing = 8});
  ct->body->addWidget(label(QStringLiteral("CardTrader"), QStringLiteral("Subtitle")));
  auto* riga_cerca = new QHBoxLayout;
  ricerca = new QLineEdit;
  ricerca->setObjectName(QStringLiteral("Plain"));
  ricerca->setPlaceholderText(QStringLiteral("Cerca per nome e set, es. lugia 30th"));
  ricerca->setText(suggerita);
  cerca_btn = button(QStringLiteral("Cerca"), {},
                     {.icon = QStringLiteral("search"), .icon_color = ctx_.theme().color(QStringLiteral("text"))});
  riga_cerca->addWidget(ricerca, 1);
  riga_cerca->addWidget(cerca_btn);
  ct->body->addLayout(riga_cerca);
  risultati = new QListWidget;
  risultati->setMinimumHeight(200);
  ct->body->addWidget(risultati, 1);
  auto* riga_usa = new QHBoxLayout;
  usa = button(QStringLiteral("Usa la blueprint selezionata"), QStringLiteral("Primary"));
  rimuovi_cardtrader = button(QStringLiteral("Rimuovi"), QStringLiteral("Ghost"));
  riga_usa->addWidget(usa);
  riga_usa->addWidget(rimuovi_cardtrader);
  riga_usa->addStretch(1);
  ct->body->addLayout(riga_usa);
  // This box takes the spare height, and inside it the result list does, so a taller window shows
  // more results.
  v->addWidget(ct, 1);

  auto* fondo = new QHBoxLayout;
  fondo->addStretch(1);
  chiudi = button(QStringLiteral("Chiudi"), QStringLiteral("Ghost"));
  fondo->addWidget(chiudi);
  v->addLayout(fondo);

  // The generic parameters accept whatever the signal carries, here the bool of clicked, and
  // ignore it.
  connect(salva, &QPushButton::clicked, this, ui::protetto(this, TITOLO, [this](auto&&...) { salva_cardmarket(); }));
  connect(rimuovi_cardmarket, &QPushButton::clicked, this,
          ui::protetto(this, TITOLO, [this](auto&&...) { rimuovi(QStringLiteral("cardmarket")); }));
  // Two cards, two actions: Return saves the pasted page in its own field and searches in the
  // other; the dialog has no default button.
  connect(cardmarket, &QLineEdit::returnPressed, salva, &QPushButton::click);
  connect(ricerca, &QLineEdit::returnPressed, this, ui::protetto(this, TITOLO, [this](auto&&...) { cerca(); }));
  connect(cerca_btn, &QPushButton::clicked, this, ui::protetto(this, TITOLO, [this](auto&&...) { cerca(); }));
  connect(risultati, &QListWidget::itemDoubleClicked, this,
          ui::protetto(this, TITOLO, [this](auto&&...) { usa_blueprint(); }));
  connect(usa, &QPushButton::clicked, this, ui::protetto(this, TITOLO, [this](auto&&...) { usa_blueprint(); }));
  connect(rimuovi_cardtrader, &QPushButton::clicked, this,
          ui::protetto(this, TITOLO, [this](auto&&...) { rimuovi(QStringLiteral("cardtrader")); }));
  connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);

  // These two come last because they write into labels and lists created above. With the suggested
  // name already in the box, the window opens with its results listed.
  aggiorna_stato();
  cerca();
  ui::adatta_allo_schermo(this);
}

void AbbinaDialog::aggiorna_stato() {
  // Qualified because plain `stato` is the label of this class.
  const auto s = mappature::stato(ctx_.db(), tipo_, oid_);
  stato->setText(parte_stato(s, "cardmarket", QStringLiteral("Cardmarket")) + SEP +
                 parte_stato(s, "cardtrader", QStringLiteral("CardTrader")));
}

void AbbinaDialog::cerca() {
  risultati->clear();
  for (const auto& b : mappature::cerca_blueprint(ctx_.db(), ricerca->text().toStdString())) {
    // Passing the list as parent is what adds the item to it; no addItem follows.
    auto* it = new QListWidgetItem(testo_blueprint(b), risultati);
    // The id travels with the row, so the choice does not depend on the text shown or on the order
    // of the results.
    it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(b.id));
  }
}

void AbbinaDialog::salva_cardmarket() {
  const std::string testo = cardmarket->text().toStdString();
  const auto id = mappature::parse_cardmarket(testo);
  // The field is left as it is, so the user can correct the text instead of pasting it again.
  if (!id) {
    ui::prompter().avvisa(this, QStringLiteral("Cardmarket"),
                          QStringLiteral("Non trovo un id prodotto: incolla l'indirizzo completo della pagina della "
                                         "carta."));
    return;
  }
  // Only a web address is kept as the page: anything else would end up behind a link.
  const std::string rifilato = core::testo::rifila(testo);
  std::optional<std::string> url;
  // For any other text from which an id was taken, `url` stays empty and the link is saved with
  // its id alone.
  if (core::catalogo::indirizzo_web(rifilato)) url = rifilato;
  mappature::imposta(ctx_.db(), tipo_, oid_, "cardmarket", *id, url);
  // Cleared only after the link is stored: if imposta throws, the pasted text is still there.
  cardmarket->clear();
  aggiorna_stato();
  emit ctx_.collezione_cambiata();
}

// Serves both the button and a double click. With no current row it returns without a message.
void AbbinaDialog::usa_blueprint() {
  QListWidgetItem* it = risultati->currentItem();
  if (!it) return;
  const long long bid = it->data(Qt::UserRole).toLongLong();
  // Sources share one form of link, whose id is text, so the number is converted. No page address
  // is passed for a blueprint.
  mappature::imposta(ctx_.db(), tipo_, oid_, "cardtrader", core::numeri::testo(bid));
  aggiorna_stato();
  emit ctx_.collezione_cambiata();
}

// `fonte` must be one of the keys that aggiorna_stato looks up, "cardmarket" or "cardtrader". The
// link goes at once, with no question asked.
void AbbinaDialog::rimuovi(const QString& fonte) {
  mappature::rimuovi(ctx_.db(), tipo_, oid_, fonte.toStdString());
  aggiorna_stato();
  emit ctx_.collezione_cambiata();
}

}  // namespace desktop::dialogs
