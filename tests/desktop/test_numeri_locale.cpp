// Prices typed in the real input windows, the Italian way, whatever the system's locale: ctest
// runs this program under C.UTF-8, en_US.UTF-8 and it_IT.UTF-8. "12,50" is twelve and a half
// everywhere, and the window opens on "7,20" for a value of 7.20.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/acquisti.h"
#include "core/collezione.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

using desktop::dialogs::ArticoliDialog;
using desktop::dialogs::AzioniDialog;

namespace {

struct Digitato {
  QString preset;  // what the field showed when the window opened
  bool fatto = false;
};

// Types `testo` over the preset of the next input window and confirms it with Return, as a user would.
void digita_nella_finestra(const QString& testo, Digitato& visto) {
  prova::alla_finestra([testo, &visto](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>();
    if (!edit) {
      w->close();
      return;
    }
    visto.preset = edit->text();
    edit->selectAll();
    QTest::keyClicks(edit, testo);
    QTest::keyClick(edit, Qt::Key_Return);
    visto.fatto = true;
    // A window left open (its button refused the text) would block the test.
    if (w->isVisible()) w->close();
  });
}

const std::string CARTA_DA_7_20 = "sv01-081";  // Cardmarket trend 7.20 in the fixture

}  // namespace

class TestNumeriLocale : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The locale asked for is the one the program sees: the test means something only then.
    const QByteArray lc = qgetenv("LC_ALL");
    qInfo() << "LC_ALL" << lc << "QLocale" << QLocale().name() << QLocale().decimalPoint();
    if (lc.startsWith("en_US")) QCOMPARE(QLocale().decimalPoint(), QString("."));
    if (lc.startsWith("it_IT")) QCOMPARE(QLocale().decimalPoint(), QString(","));
    if (lc.startsWith("C")) QCOMPARE(QLocale().name(), QString("C"));
  }

  void prezzo_di_vendita() {
    prova::ContestoProva p;
    const auto c = core::collezione::collezione_default(p.ctx().db());
    const std::string id =
        core::collezione::aggiungi(p.ctx().db(), c.id, "carta", CARTA_DA_7_20,
                                   {.quantita = 1, .condizione = "NM", .variante = "normal", .unisci = false});
    AzioniDialog d(p.ctx(), QString::fromStdString(id));
    Digitato visto;
    digita_nella_finestra("12,50", visto);
    d.vendita();
    QVERIFY(visto.fatto);
    QCOMPARE(p.sql("SELECT in_vendita || '|' || prezzo_vendita FROM possessi WHERE id = '" + id + "'"),
             std::string("1|12.5"));
    QCOMPARE(visto.preset, QString("7,20"));
  }

  void prezzo_per_copia() {
    prova::ContestoProva p;
    core::Db& db = p.ctx().db();
    const std::string aid = core::acquisti::crea(db, {.data = "2025-03-01", .venditore = "anna"});
    const auto c = core::collezione::collezione_default(db);
    core::collezione::aggiungi(
        db, c.id, "carta", CARTA_DA_7_20,
        {.quantita = 2, .prezzo_pagato = 7.2, .origine = "acquisto", .unisci = false, .acquisto_id = aid});
    ArticoliDialog d(p.ctx(), aid);
    QCOMPARE(d.righe->count(), 1);
    d.righe->setCurrentRow(0);
    Digitato visto;
    digita_nella_finestra("12,50", visto);
    d.cambia_prezzo();
    QVERIFY(visto.fatto);
    d.salva();
    QCOMPARE(p.sql("SELECT prezzo_pagato FROM possessi WHERE acquisto_id = '" + aid + "' AND deleted_at IS NULL"),
             std::string("12.5"));
    QCOMPARE(visto.preset, QString("7,20"));
  }
};

QTEST_MAIN(TestNumeriLocale)
#include "test_numeri_locale.moc"
