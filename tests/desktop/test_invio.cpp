// Return in the program's dialogs. In every field of a dialog (its check boxes too, and with the
// focus on no field) Return presses the dialog's main button, or nothing while that one is off or
// hidden: never another button, so it never opens a page, changes a choice or cancels. A button
// or chip the user moved the focus to takes its own Return. The
// set range of the insert panel survives a Return and is what is added; the trade picker keeps the
// copy picked.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "core/acquisti.h"
#include "core/sincronia_chiave.h"
#include "desktop/aggiornamento_app.h"
#include "desktop/dialogs/abbina.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/dialogs/cardmarket_web.h"
#include "desktop/dialogs/compra.h"
#include "desktop/dialogs/dettaglio.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/dialogs/scegli_carta.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/prompter.h"
#include "desktop/updater.h"
#include "desktop/vista_web.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

using desktop::AppContext;
using namespace desktop::dialogs;

namespace {

const QString COREANA = QStringLiteral("a2100000-0000-4000-8000-000000000002");  // Pineco ×3 KO, paid 10
const QString GRADATA = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003");  // PSA 10, paid 120

// A reading of the marketplace page with one graded offer.
const QString LETTURA = QStringLiteral(
    R"({"offerte":[{"commento":"PSA 9 centratura ok","prezzo":150,"venditore":"nove_it","paese":"Italia"}]})");

// What the user can put the focus in and press Return: text and number fields, lists, check
// boxes, chips, and the buttons other than the main one.
bool campo(QWidget* w) {
  if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
      qobject_cast<QAbstractButton*>(w))
    return true;
  if (auto* e = qobject_cast<QLineEdit*>(w))
    return !qobject_cast<QAbstractSpinBox*>(e->parentWidget()) && !qobject_cast<QComboBox*>(e->parentWidget());
  return false;
}

QString nome_campo(QWidget* w, int i) {
  QString n = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" #%1").arg(i);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return n + QStringLiteral(" «") + b->text() + QStringLiteral("»");
  if (auto* e = qobject_cast<QLineEdit*>(w))
    return n + QStringLiteral(" «") + (e->placeholderText().isEmpty() ? e->text() : e->placeholderText()) +
           QStringLiteral("»");
  return n;
}

QPushButton* bottone(QWidget* finestra, const QString& testo) {
  for (auto* b : finestra->findChildren<QPushButton*>())
    if (b->text() == testo) return b;
  return nullptr;
}

struct Dialogo {
  const char* nome;
  std::vector<std::string> scenari;
  std::function<QDialog*(AppContext&)> apri;
  QString principale;  // none: the dialog has no main button, and Return presses none
  // What the user does first (a row chosen, a choice that shows more fields).
  std::function<void(QDialog*)> prima = {};
  // A field whose Return is its own: the button it presses, none for no button.
  std::function<std::optional<QString>(QDialog*, QWidget*)> proprio = {};
  bool spento = false;  // the main button is off or hidden, and Return presses nothing
};

const std::vector<Dialogo>& dialoghi() {
  static const std::vector<Dialogo> d = {
      {"inserimento di una carta",
       {},
       [](AppContext& c) { return new InserisciDialog(c, {.oggetto_id = QStringLiteral("sv01-081")}); },
       "Aggiungi"},
      {"inserimento di una carta gradata, sbustata",
       {"inserisci.sql"},
       [](AppContext& c) { return new InserisciDialog(c, {.oggetto_id = QStringLiteral("sv01-081")}); },
       "Aggiungi",
       [](QDialog* w) {
         auto* d = static_cast<InserisciDialog*>(w);
         d->gradata->ente->setCurrentIndex(d->gradata->ente->findText("PSA"));
         d->origine->select(QStringLiteral("sbustato"));
       }},
      {"inserimento di un sigillato",
       {},
       [](AppContext& c) {
         return new InserisciDialog(c, {.oggetto_tipo = "prodotto", .oggetto_id = QStringLiteral("ct-12345")});
       },
       "Aggiungi"},
      {"inserimento delle carte selezionate",
       {},
       [](AppContext& c) {
         return new InserisciDialog(c, {.modalita = "selezione", .carte_ids = {"sv01-001", "sv01-002"}});
       },
       "Aggiungi"},
      {"inserimento di un set",
       {},
       [](AppContext& c) {
         return new InserisciDialog(c, {.modalita = "set", .espansione_id = QStringLiteral("sv01")});
       },
       "Aggiungi"},
      {"inserimento di un intervallo del set",
       {},
       [](AppContext& c) {
         return new InserisciDialog(c, {.modalita = "set", .espansione_id = QStringLiteral("sv01")});
       },
       "Aggiungi",
       [](QDialog* w) { static_cast<InserisciDialog*>(w)->quali->select(QStringLiteral("intervallo")); }},
      {"carta che do",
       {"azioni.sql"},
       [](AppContext& c) { return new ScegliCartaDialog(c, QStringLiteral("do")); },
       "Aggiungi",
       [](QDialog* w) { static_cast<ScegliCartaDialog*>(w)->risultati->setCurrentRow(0); }},
      {"carta che ricevo",
       {},
       [](AppContext& c) { return new ScegliCartaDialog(c, QStringLiteral("ricevo")); },
       "Aggiungi"},
      {"azioni su una copia", {"azioni.sql"}, [](AppContext& c) { return new AzioniDialog(c, COREANA); }, {}},
      {"modifica di una copia",
       {"azioni.sql"},
       [](AppContext& c) { return new ModificaDialog(c, AzioniDialog(c, GRADATA).riga()); },
       "Salva"},
      {"vendita",
       {"azioni.sql"},
       [](AppContext& c) { return new VenditaDialog(c, AzioniDialog(c, COREANA).riga()); },
       "Registra vendita"},
      {"dettaglio di una carta",
       {},
       [](AppContext& c) { return new DettaglioDialog(c, QStringLiteral("carta"), QStringLiteral("sv01-081")); },
       {}},
      {"eBay",
       {},
       [](AppContext& c) { return new EbayDialog(c, QStringLiteral("carta"), QStringLiteral("sv01-081")); },
       "Apri eBay"},
      {"abbinamento",
       {"abbinamenti.sql"},
       [](AppContext& c) { return new AbbinaDialog(c, QStringLiteral("carta"), QStringLiteral("sv01-002")); },
       {},
       [](QDialog* w) { static_cast<AbbinaDialog*>(w)->risultati->setCurrentRow(0); },
       // The pasted page is saved by its own button; the search field searches.
       [](QDialog* w, QWidget* f) -> std::optional<QString> {
         if (f == static_cast<AbbinaDialog*>(w)->cardmarket) return QStringLiteral("Salva");
         return std::nullopt;
       }},
      {"pagina del mercato, prima della lettura",
       {},
       [](AppContext&) { return new CardmarketWebDialog(QStringLiteral("about:blank"), QStringLiteral("PSA")); },
       "Usa il valore selezionato",
       {},
       {},
       true},
      {"pagina del mercato, dopo la lettura",
       {},
       [](AppContext&) {
         return new CardmarketWebDialog(QStringLiteral("about:blank"), QStringLiteral("PSA"), QStringLiteral("9"));
       },
       "Usa il valore selezionato",
       [](QDialog* w) { static_cast<CardmarketWebDialog*>(w)->mostra_lettura(LETTURA); }},
      {"offerte su CardTrader",
       {},
       // Not linked to CardTrader: no offer to choose.
       [](AppContext& c) { return new OfferteDialog(c, QStringLiteral("carta"), QStringLiteral("sv01-002")); },
       "Metti nel carrello",
       {},
       {},
       true},
      {"carrello CardTrader, senza risposta",
       {},
       // Nothing listens on port 1: the cart cannot be read, and there is nothing to pay.
       [](AppContext& c) {
         return new CarrelloDialog(c, nullptr,
                                   {.timeout = 5, .retries = 0, .min_interval = 0, .base = "http://127.0.0.1:1"});
       },
       "Conferma e paga",
       [](QDialog* w) {
         if (!QTest::qWaitFor([w] { return !static_cast<CarrelloDialog*>(w)->occupato(); }, 30000))
           qWarning("il carrello non ha risposto");
       },
       {},
       true},
      {"esportazione del bilancio",
       {"acquisti.sql"},
       [](AppContext& c) { return new EsportaBilancioDialog(c); },
       "Esporta Excel…",
       [](QDialog* w) { static_cast<EsportaBilancioDialog*>(w)->chips->select(QStringLiteral("custom")); }},
      {"nuovo ordine", {}, [](AppContext& c) { return new AcquistoDialog(c, nullptr); }, "Salva e scegli gli articoli"},
      {"righe di un ordine",
       {},
       [](AppContext& c) { return new ArticoliDialog(c, core::acquisti::crea(c.db(), {.data = "2025-02-01"})); },
       // Return in the search adds or picks, by itself; elsewhere it presses nothing.
       {},
       [](QDialog* w) {
         auto* d = static_cast<ArticoliDialog*>(w);
         d->cerca->setText("pineco");
         d->cerca_testo("pineco");
       }},
      {"da dove partiamo", {}, [](AppContext& c) { return new PartenzaDialog(c); }, "Salva"},
      {"movimento",
       {},
       [](AppContext& c) { return new MovimentoDialog(c); },
       "Salva",
       [](QDialog* w) { static_cast<MovimentoDialog*>(w)->importo->setValue(20); }},
      {"perché", {"azioni.sql"}, [](AppContext& c) { return new PercheDialog(c); }, "Chiudi"},
      {"collega un telefono",
       {},
       [](AppContext&) { return new desktop::screens::DialogoCollega(core::sincronia::nuova_chiave()); },
       "Fatto"},
      {"aggiornamento del catalogo non riuscito",
       {},
       [](AppContext&) { return new desktop::FinestraAggiornamento(nullptr, QStringLiteral("Aggiornamento")); },
       "Riprova",
       [](QDialog* w) {
         static_cast<desktop::FinestraAggiornamento*>(w)->errore(QStringLiteral("Download non riuscito."), true);
       }},
      {"aggiornamento del programma non riuscito",
       {},
       [](AppContext&) {
         // Nothing listens on port 1: the download fails at once.
         return new desktop::aggiornamento_app::FinestraAggiornaApp(
             nullptr,
             {.versione = "9.9.9", .url = "http://127.0.0.1:1/Brivalto-setup.exe", .sha256 = std::string(64, '0')});
       },
       "Riprova",
       [](QDialog* w) {
         if (!QTest::qWaitFor([w] { return bottone(w, QStringLiteral("Riprova"))->isVisible(); }, 30000))
           qWarning("il download non è finito");
       }},
  };
  return d;
}

struct Pressione {
  QWidget* campo;  // the window itself: the focus on no field
  QString nome;
  QStringList premuti;
};

// Each field of the dialog in turn (and the window itself, with the focus on none) takes Return;
// the buttons it pressed, by field. The buttons' own work is cut off, so only the press is seen.
std::vector<Pressione> premuti_per_campo(QDialog* d, QPushButton* principale) {
  auto premuti = std::make_shared<QStringList>();
  for (auto* b : d->findChildren<QPushButton*>()) {
    QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(b, &QAbstractButton::clicked, d, [premuti, b] { *premuti << b->text(); });
  }
  std::vector<QWidget*> campi = {d};
  for (auto* w : d->findChildren<QWidget*>())
    if (campo(w) && w != principale && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
      campi.push_back(w);
  std::vector<Pressione> out;
  for (std::size_t i = 0; i < campi.size(); ++i) {
    QWidget* w = campi[i];
    premuti->clear();
    if (w != d) {
      for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
      w->setFocus(Qt::TabFocusReason);
    }
    QTest::keyClick(w, Qt::Key_Return);
    prova::lavoro_in_coda();
    out.push_back({w, w == d ? QStringLiteral("la finestra") : nome_campo(w, int(i)), *premuti});
  }
  return out;
}

}  // namespace

class TestInvio : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop::web::forza_assente(true); }

  void invio_preme_il_principale_data() {
    QTest::addColumn<int>("i");
    for (std::size_t i = 0; i < dialoghi().size(); ++i) QTest::newRow(dialoghi()[i].nome) << int(i);
  }

  void invio_preme_il_principale() {
    QFETCH(int, i);
    const Dialogo& caso = dialoghi()[std::size_t(i)];
    prova::ContestoProva p(caso.scenari);
    desktop::ui::PrompterScritto pr;
    std::unique_ptr<QDialog> d(caso.apri(p.ctx()));
    d->show();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    if (caso.prima) caso.prima(d.get());
    prova::lavoro_in_coda();
    QPushButton* principale = caso.principale.isEmpty() ? nullptr : bottone(d.get(), caso.principale);
    if (!caso.principale.isEmpty()) {
      QVERIFY2(principale, qPrintable(caso.principale));
      QCOMPARE(!(principale->isVisible() && principale->isEnabled()), caso.spento);
    }

    QStringList errati;
    for (const auto& [w, nome, premuti] : premuti_per_campo(d.get(), principale)) {
      QStringList atteso;
      const std::optional<QString> suo = caso.proprio ? caso.proprio(d.get(), w) : std::nullopt;
      if (suo)
        atteso << *suo;
      else if (auto* b = qobject_cast<QPushButton*>(w); b && b != principale)
        atteso << b->text();  // the focused button is the one the user chose
      else if (principale && principale->isVisible() && principale->isEnabled())
        atteso << caso.principale;
      if (premuti != atteso)
        errati << nome + QStringLiteral(": ") +
                      (premuti.isEmpty() ? QStringLiteral("nessuno") : premuti.join(QStringLiteral(", ")));
    }
    QVERIFY2(errati.isEmpty(), qPrintable(QStringLiteral("Invio in ") + errati.join(QStringLiteral("; in "))));
  }

  // The range chosen in set mode survives a Return in any field, and is what is added.
  void intervallo_del_set_dopo_invio_data() {
    QTest::addColumn<QString>("campo");
    for (const char* c : {"dal", "al", "prezzo", "dove", "note", "quantita"})
      QTest::newRow(c) << QString::fromLatin1(c);
  }

  void intervallo_del_set_dopo_invio() {
    QFETCH(QString, campo);
    prova::ContestoProva p;
    desktop::ui::PrompterScritto pr;
    InserisciDialog d(p.ctx(), {.modalita = "set", .espansione_id = QStringLiteral("sv01")});
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QCOMPARE(d.quali->chip(QStringLiteral("tutte"))->text(), QStringLiteral("Set intero (6)"));
    QTest::mouseClick(d.quali->chip(QStringLiteral("intervallo")), Qt::LeftButton);
    d.dal->setValue(81);
    d.al->setValue(81);
    d.prezzo->setValue(2);
    QCOMPARE(d.conteggio->text(), QStringLiteral("1 carte"));
    const std::map<QString, QWidget*> campi = {{"dal", d.dal},   {"al", d.al},     {"prezzo", d.prezzo},
                                               {"dove", d.dove}, {"note", d.note}, {"quantita", d.quantita}};
    const QString prima = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODate);
    QWidget* w = campi.at(campo);
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Return);
    prova::lavoro_in_coda();
    QCOMPARE(d.quali->current(), QStringLiteral("intervallo"));
    // Where Return did not save, the user presses «Aggiungi».
    if (d.isVisible()) bottone(&d, QStringLiteral("Aggiungi"))->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(p.sql("SELECT oggetto_id || '|' || quantita || '|' || prezzo_pagato FROM possessi WHERE created_at > '" +
                   prima.toStdString() + "' ORDER BY oggetto_id"),
             std::string("sv01-081|1|2.0"));
    QCOMPARE(
        p.sql("SELECT COUNT(*) || '|' || SUM(importo) FROM movimenti WHERE created_at > '" + prima.toStdString() + "'"),
        std::string("1|-2.0"));
  }

  // Return in the trade picker takes the copy picked, not «Annulla».
  void scambio_tiene_la_copia_scelta() {
    prova::ContestoProva p({"azioni.sql"});
    ScegliCartaDialog d(p.ctx(), QStringLiteral("do"));
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QVERIFY(d.risultati->count() > 0);
    d.risultati->setCurrentRow(0);
    d.quantita->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d.quantita, Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.scelta.has_value());
    QCOMPARE(d.scelta->quantita, 1);
  }
};

QTEST_MAIN(TestInvio)
#include "test_invio.moc"
