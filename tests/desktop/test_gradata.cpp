// The graded-value box on the scenario's offers: companies and grades listed, the value items and
// their preselection from a stored copy, the values handed back, and the reading buttons when
// the embedded web view is missing.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "core/prezzi.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/ui/apri_url.h"
#include "desktop/ui/formato.h"
#include "desktop/vista_web.h"
#include "tests/support/supporto.h"

using desktop::dialogs::GradataBox;
using desktop::dialogs::OpzioniGradataBox;
using desktop::dialogs::ValoriGradata;

namespace {

// Returns the labels in the order shown, so that comparing the whole list also catches an extra,
// missing or moved item.
QStringList voci(QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// Wraps a UTF-8 literal as an optional, the type in which the box takes and returns its texts;
// std::nullopt stands for no value.
std::optional<QString> Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

class TestGradata : public QObject {
  Q_OBJECT

  prova::CartellaTemp cartella;
  // Declared after the folder on purpose: members are destroyed in reverse order, so the database
  // goes before the folder that holds its file.
  std::unique_ptr<core::Db> db;

  // Builds a parentless box, owned by the returned pointer, for a card in the shared database.
  // Default options mean that no stored copy is being edited.
  std::unique_ptr<GradataBox> box(const char* oid, const OpzioniGradataBox& o = {}) {
    return std::make_unique<GradataBox>(*db, QStringLiteral("carta"), QString::fromUtf8(oid), o);
  }

  // Selects by item data, not by label, because labels carry offer counts: "PSA" is shown as "PSA
  // ·  3 offerte". findData gives -1 for a missing entry, and setting that index would silently
  // clear the selection.
  static void scegli(QComboBox* c, const QString& dato) {
    const int i = c->findData(dato);
    QVERIFY2(i >= 0, qPrintable(dato));
    c->setCurrentIndex(i);
  }

 private slots:
  // Runs once before the other slots, which all read this database and build their own boxes on
  // it.
  void initTestCase() {
    db = std::make_unique<core::Db>(prova::store_fixture(cartella.file("b.db")));
    prova::carica_sql(*db, "inserisci.sql");
  }

  // Takes a single box through three states in turn, ungraded, PSA and MNT, so each block starts
  // from the selections left by the one before.
  void enti_e_voti_con_le_offerte() {
    auto b = box("sv01-081");
    const QStringList enti = voci(b->ente);
    QCOMPARE(enti.value(0), QStringLiteral("Non gradata"));
    QCOMPARE(enti.value(1), QStringLiteral("PSA  ·  3 offerte"));
    QCOMPARE(enti.value(2), QStringLiteral("BGS  ·  1 offerta"));
    QCOMPARE(enti.value(3), QStringLiteral("CGC  ·  1 offerta"));
    QCOMPARE(enti.value(4), QStringLiteral("ACE"));
    // A company outside the usual list comes after it.
    QCOMPARE(enti.size(), 11);
    QCOMPARE(enti.last(), QStringLiteral("MNT  ·  1 offerta"));
    QVERIFY(!b->voto->isEnabled());
    // Ungraded means no graded text, no source and no amount: valori() equals a default
    // ValoriGradata.
    QCOMPARE(b->graded(), std::nullopt);
    QCOMPARE(voci(b->valore), QStringList({"Prezzo di listino della carta", "Personalizzato…"}));
    QCOMPARE(b->valori(), ValoriGradata{});
    QVERIFY(b->spiegazione->text().isEmpty());

    scegli(b->ente, QStringLiteral("PSA"));
    QVERIFY(b->voto->isEnabled());
    // The first grade with offers is selected.
    QCOMPARE(b->voto->currentText(), QStringLiteral("10  ·  2 offerte"));
    // The average comes first, (95 + 105) / 2 = 100, then the single offers from the cheapest,
    // then the custom entry. Only two of PSA's three offers count here, as the list is for grade
    // 10.
    QCOMPARE(voci(b->valore),
             QStringList({"Media di 2 offerte PSA 10: € 100,00", "Offerta CardTrader € 95,00 · venditore IT",
                          "Offerta CardTrader € 105,00 · venditore FR",
                          "Personalizzato… (es. letto su Cardmarket o CardTrader)"}));
    QCOMPARE(b->graded(), Q("PSA 10"));
    QCOMPARE(b->spiegazione->text(),
             QStringLiteral("Il valore segue le offerte: si aggiorna ogni giorno con il catalogo."));
    // Index 2 is the second offer. Choosing it hands back the source "offerta" with its own
    // figure, 105, instead of a value that moves with the catalogue.
    b->valore->setCurrentIndex(2);
    QCOMPARE(b->valori(), (ValoriGradata{Q("PSA 10"), Q("offerta"), 105.0}));
    QCOMPARE(b->spiegazione->text(),
             QStringLiteral("Il valore resta quello dell'offerta scelta, anche se l'offerta sparisce."));
    // The box is never shown, so isVisible() would be false for everything; isVisibleTo() tells
    // whether the field would appear together with its parent.
    QVERIFY(!b->personale->isVisibleTo(b.get()));
    b->valore->setCurrentIndex(3);
    QVERIFY(b->personale->isVisibleTo(b.get()));
    b->personale->setValue(88.8);
    QCOMPARE(b->valori(), (ValoriGradata{Q("PSA 10"), Q("personale"), 88.8}));

    scegli(b->ente, QStringLiteral("MNT"));
    QCOMPARE(b->voto->currentText(), QStringLiteral("9  ·  1 offerta"));
    QCOMPARE(b->valore->itemText(1), QStringLiteral("Offerta CardTrader € 55,00"));
    // The custom entry chosen for PSA 10 does not carry over: changing company rebuilds the values
    // and goes back to the first.
    QCOMPARE(b->valore->currentIndex(), 0);
  }

  // With no offer for the grade, the first entry falls back to the ungraded price, which depends
  // on the source: € 0,09 from one and € 0,05 from the other for the same card.
  void senza_offerte_il_listino_della_carta() {
    struct Caso {
      const char* fonte;
      const char* cifra;
    };
    for (const auto& c : {Caso{"cardmarket", "€ 0,09"}, Caso{"cardtrader", "€ 0,05"}}) {
      auto b = box("sv01-001", {.fonte = QString::fromUtf8(c.fonte)});
      scegli(b->ente, QStringLiteral("PSA"));
      scegli(b->voto, QStringLiteral("10"));
      // The box shows the figure the copy takes with this price source.
      const auto atteso = core::prezzi::valore_gradata(*db, "carta", "sv01-001", "PSA 10", {.fonte = c.fonte});
      // The core's result is tied to a literal first, so the box and the core cannot pass by
      // agreeing on a wrong figure.
      QCOMPARE(desktop::ui::fmt_eur(atteso.valore), QString::fromUtf8(c.cifra));
      QCOMPARE(voci(b->valore),
               QStringList({QStringLiteral("Nessuna offerta PSA 10 nel catalogo: valore non gradata (") +
                                QString::fromUtf8(c.cifra) + QStringLiteral(")"),
                            QStringLiteral("Personalizzato… (es. letto su Cardmarket o CardTrader)")}));
      // Being graded is kept even so, but without source or amount.
      QCOMPARE(b->valori(), (ValoriGradata{Q("PSA 10"), std::nullopt, std::nullopt}));
    }
  }

  // Reopens the box on what a copy had stored and checks which company, grade and value entry are
  // preselected, then what the box would hand back untouched.
  void apertura_su_una_copia_salvata() {
    struct Caso {
      const char* nome;
      const char* oid;
      OpzioniGradataBox o;
      const char* ente;
      const char* voto;
      // The custom entry is always the last, but its index depends on how many offers precede it.
      int voce;  // -1: the last
      ValoriGradata valori;
    };
    // A stored offer is looked up again by its price: 105.004 still finds the one at 105,00 and is
    // handed back as 105.0, while 95 on a card where the offer is gone turns into a custom amount
    // of 95. Handwritten "bgs 9,5" is read as BGS 9.5, and a company outside the list, XYZ, is
    // selected all the same. With nothing stored the grade still sits on 10, yet nothing is handed
    // back.
    const std::vector<Caso> casi = {
        {"offerta sparita",
         "sv01-254",
         {.graded = Q("PSA 10"), .valore_fonte = Q("offerta"), .valore_personale = 95.0},
         "PSA",
         "10",
         -1,
         {Q("PSA 10"), Q("personale"), 95.0}},
        {"offerta ancora in catalogo",
         "sv01-081",
         {.graded = Q("PSA 10"), .valore_fonte = Q("offerta"), .valore_personale = 105.004},
         "PSA",
         "10",
         2,
         {Q("PSA 10"), Q("offerta"), 105.0}},
        {"testo scritto a mano",
         "sv01-081",
         {.graded = Q("bgs 9,5")},
         "BGS",
         "9.5",
         0,
         {Q("BGS 9.5"), std::nullopt, std::nullopt}},
        {"personale",
         "sv01-081",
         {.graded = Q("CGC 10"), .valore_fonte = Q("personale"), .valore_personale = 12.5},
         "CGC",
         "10",
         -1,
         {Q("CGC 10"), Q("personale"), 12.5}},
        {"ente fuori elenco",
         "sv01-125",
         {.graded = Q("XYZ 8")},
         "XYZ",
         "8",
         0,
         {Q("XYZ 8"), std::nullopt, std::nullopt}},
        {"non gradata", "sv01-081", {}, "", "10", 0, {}},
    };
    for (const auto& c : casi) {
      auto b = box(c.oid, c.o);
      QCOMPARE(b->ente->currentData().toString(), QString::fromUtf8(c.ente));
      QCOMPARE(b->voto->currentData().toString(), QString::fromUtf8(c.voto));
      QCOMPARE(b->valore->currentIndex(), c.voce < 0 ? b->valore->count() - 1 : c.voce);
      QVERIFY2(b->valori() == c.valori, c.nome);
    }
    // The vanished offer's figure is in the custom amount, as the spin shows it.
    auto b = box("sv01-254", casi[0].o);
    QCOMPARE(b->personale->text(), QStringLiteral("€ 95,00"));
  }

  // One user edit must give one signal, even when it makes the box refill other lists: a new
  // company changes both grades and values. The spy is attached after construction, so the initial
  // filling is not counted.
  void un_cambiato_per_modifica() {
    auto b = box("sv01-081");
    QSignalSpy spia(b.get(), &GradataBox::cambiato);
    scegli(b->ente, QStringLiteral("PSA"));
    QCOMPARE(spia.count(), 1);
    scegli(b->voto, QStringLiteral("9"));
    QCOMPARE(spia.count(), 2);
    b->valore->setCurrentIndex(b->valore->count() - 1);
    QCOMPARE(spia.count(), 3);
    b->personale->setValue(41);
    QCOMPARE(spia.count(), 4);
    // Sets company, grade, source and amount in one call, and the count still rises by just one,
    // from 4 to 5.
    b->applica_scelta({QStringLiteral("BGS"), QStringLiteral("9.5"), 77.5, QStringLiteral("x")},
                      QStringLiteral("Cardmarket"));
    QCOMPARE(spia.count(), 5);
    QCOMPARE(b->valori(), (ValoriGradata{Q("BGS 9.5"), Q("personale"), 77.5}));
    QCOMPARE(b->spiegazione->text(), QStringLiteral("Valore letto su Cardmarket (BGS 9.5). Puoi correggerlo a mano."));
  }

  // Without the embedded view the reading buttons stay available and open the site's page instead.
  void pulsanti_senza_vista_web() {
    desktop::web::forza_assente(true);
    QVERIFY(!GradataBox::disponibile());
    // Has to exist before the clicks, since it collects the links they open.
    desktop::ui::ApertoreRegistrato aperti;
    auto b = box("sv01-081");
    QVERIFY(b->leggi_cm->isVisibleTo(b.get()));
    QVERIFY(b->leggi_ct->isVisibleTo(b.get()));
    b->leggi_cm->click();
    b->leggi_ct->click();
    // The switch is not tied to any object and would carry over to later tests, so it is put back
    // before the links are checked.
    desktop::web::forza_assente(false);
    // One link for each click, in click order.
    QCOMPARE(aperti.aperti.size(), 2);
    QVERIFY(aperti.aperti[0].host().contains(QStringLiteral("cardmarket")));
    QVERIFY(aperti.aperti[1].host().contains(QStringLiteral("cardtrader")));
    // Without a link the pair is not shown.
    auto senza = box("sv01-196");
    QVERIFY(!senza->leggi_cm->isVisibleTo(senza.get()));
    QVERIFY(!senza->come_ct->isVisibleTo(senza.get()));
  }

  // The message boxes are built but never run, so nothing waits for a user. Having no parent, each
  // is freed by the unique_ptr.
  void scatole_delle_istruzioni() {
    for (const char* sito : {"cardmarket", "cardtrader"}) {
      std::unique_ptr<QMessageBox> m(GradataBox::crea_istruzioni(nullptr, QString::fromUtf8(sito)));
      QCOMPARE(m->textFormat(), Qt::RichText);
      QVERIFY(m->windowTitle().startsWith(QStringLiteral("Leggere le offerte gradate su ")));
      // Four steps, counted by their exact opening tag: a change to that inline style alone brings
      // the count to zero.
      QCOMPARE(m->text().count(QStringLiteral("<li style=\"margin-bottom:6px\">")), 4);
      QVERIFY(m->text().contains(QStringLiteral("#78716C")));
    }
  }
};

QTEST_MAIN(TestGradata)
#include "test_gradata.moc"
