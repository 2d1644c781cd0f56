// The fields of the windows as a user handles them. The wheel over a window scrolled past its
// fields (a laptop's height) changes none of them, so what is saved is what would be saved
// without it; a field the user has clicked still takes it. What is typed or pasted into a number
// field is kept as typed: shown as not valid, with the main button off, or stored as shown.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <memory>

#include "core/acquisti.h"
#include "desktop/dialogs/azioni.h"
#include "desktop/dialogs/bilancio_dialoghi.h"
#include "desktop/dialogs/gradata.h"
#include "desktop/dialogs/inserisci.h"
#include "desktop/dialogs/scegli_carta.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "desktop/ui/rotella.h"
#include "tests/desktop/contesto_prova.h"

using desktop::AppContext;
using desktop::dialogs::AcquistoDialog;
using desktop::dialogs::ArticoliDialog;
using desktop::dialogs::AzioniDialog;
using desktop::dialogs::InserisciDialog;
using desktop::dialogs::ModificaDialog;
using desktop::dialogs::MovimentoDialog;
using desktop::dialogs::PartenzaDialog;
using desktop::dialogs::ScegliCartaDialog;
using desktop::dialogs::VenditaDialog;

namespace {

const QString COREANA = QStringLiteral("a2100000-0000-4000-8000-000000000002");  // Pineco ×3 KO, paid 10
const QString GRADATA = QStringLiteral("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003");  // PSA 10, paid 120

bool campo(const QWidget* w) { return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w); }

QString stato(const QWidget* w) {
  if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  return static_cast<const QAbstractSpinBox*>(w)->text();
}

// What every field the user can see shows, in the window's order.
QStringList stati(const QWidget* finestra) {
  QStringList out;
  for (const QWidget* w : finestra->findChildren<QWidget*>())
    if (campo(w) && w->isVisible()) out << stato(w);
  return out;
}

// One notch of the wheel at `punto` of the window, as the window system delivers it: to the
// widget under the pointer, then to its parents while none of them takes it.
void tacca(QWidget* finestra, QPoint punto, int verso) {
  QWidget* sotto = finestra->childAt(punto);
  if (!sotto) sotto = finestra;
  const QPointF locale = sotto->mapFrom(finestra, punto);
  QWheelEvent e(locale, sotto->mapToGlobal(locale), {}, {0, 120 * verso}, Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  // Straight to notify: sendEvent would mark it as sent by the program, which Qt never passes on.
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(sotto, &e);
}

struct Giro {
  int campi = 0;   // fields the pointer was over
  int scorsi = 0;  // of those, where the wheel scrolled the window
};

// The pointer over each field the user can see in turn (the window scrolled to it), the wheel
// turned two notches up and one down without moving the pointer, as the window scrolls under it.
Giro rotola_su_ogni_campo(QWidget* finestra) {
  Giro g;
  for (QWidget* w : finestra->findChildren<QWidget*>()) {
    if (!campo(w) || !w->isVisible() || !w->isEnabled()) continue;
    QScrollArea* area = nullptr;
    for (QWidget* p = w->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    if (area) area->ensureWidgetVisible(w);
    const int barra = area ? area->verticalScrollBar()->value() : 0;
    const QPoint punto = w->mapTo(finestra, w->rect().center());
    for (int verso : {1, 1, -1}) tacca(finestra, punto, verso);
    ++g.campi;
    if (area && area->verticalScrollBar()->value() != barra) ++g.scorsi;
  }
  return g;
}

QPushButton* bottone(QWidget* finestra, const QString& testo) {
  for (auto* b : finestra->findChildren<QPushButton*>())
    if (b->text() == testo && b->isVisibleTo(finestra)) return b;
  return nullptr;
}

// A window of the program and what it keeps once its main button is pressed.
struct Finestra {
  const char* nome;
  std::function<QWidget*(AppContext&)> apri;
  QString principale;   // none: what the window keeps is read as it is
  std::string salvato;  // the store's answer, once the main button is pressed
  int altezza = 0;      // a laptop's height for the windows that scroll
  // What the user does before the wheel, and after it before the main button.
  std::function<void(QWidget*)> prima = {};
  std::function<void(QWidget*)> dopo = {};
  // What the window keeps outside the store.
  std::function<std::string(QWidget*, AppContext&)> leggi = {};
};

std::string COPIE =
    "SELECT oggetto_id, collezione_id, quantita, condizione, lingua, variante, graded, prezzo_pagato, origine, "
    "data_acquisto, valore_fonte, valore_personale, note, stato FROM possessi WHERE deleted_at IS NULL ORDER BY "
    "oggetto_id, quantita, lingua; SELECT tipo, importo, data, descrizione FROM movimenti WHERE deleted_at IS NULL "
    "ORDER BY tipo, importo, data";

const std::vector<Finestra>& finestre() {
  static const std::vector<Finestra> f = {
      {"pannello di inserimento",
       [](AppContext& c) {
         return new InserisciDialog(c, {.oggetto_tipo = "carta", .oggetto_id = QStringLiteral("sv01-081")});
       },
       "Aggiungi", COPIE, 560},
      {"pannello di inserimento, con prezzo e valore personale",
       [](AppContext& c) {
         return new InserisciDialog(c, {.oggetto_tipo = "carta", .oggetto_id = QStringLiteral("sv01-081")});
       },
       "Aggiungi", COPIE, 560,
       [](QWidget* w) {
         auto* d = static_cast<InserisciDialog*>(w);
         d->prezzo->setValue(12);
         d->gradata->ente->setCurrentIndex(d->gradata->ente->findText("PSA"));
         d->gradata->valore->setCurrentIndex(d->gradata->valore->count() - 1);
         d->gradata->personale->setValue(80);
       }},
      {"modifica di una copia", [](AppContext& c) { return new ModificaDialog(c, AzioniDialog(c, GRADATA).riga()); },
       "Salva", COPIE},
      {"vendita", [](AppContext& c) { return new VenditaDialog(c, AzioniDialog(c, COREANA).riga()); },
       "Registra vendita", COPIE},
      {"nuovo ordine", [](AppContext& c) { return new AcquistoDialog(c, nullptr); }, "Salva e scegli gli articoli",
       "SELECT data, venditore, canale, spedizione, tracking, corriere, stato, note FROM acquisti"},
      {"righe di un ordine",
       [](AppContext& c) { return new ArticoliDialog(c, core::acquisti::crea(c.db(), {.data = "2025-02-01"})); },
       "Salva", COPIE, 0,
       [](QWidget* w) {
         auto* d = static_cast<ArticoliDialog*>(w);
         d->cerca->setText("pineco");
         d->cerca_testo("pineco");
         d->scegli(0);
         // Choosing puts the focus in the price, which then takes the wheel: the user goes back to the search.
         d->cerca->setFocus(Qt::MouseFocusReason);
       },
       [](QWidget* w) { static_cast<ArticoliDialog*>(w)->btn_aggiungi->click(); }},
      {"da dove partiamo", [](AppContext& c) { return new PartenzaDialog(c); }, "Salva",
       "SELECT tipo, importo, data, descrizione FROM movimenti WHERE deleted_at IS NULL ORDER BY tipo, importo; "
       "SELECT chiave, valore FROM meta WHERE chiave LIKE '%partenza%' ORDER BY chiave"},
      {"movimento", [](AppContext& c) { return new MovimentoDialog(c); }, "Salva",
       "SELECT tipo, importo, data, descrizione FROM movimenti WHERE deleted_at IS NULL ORDER BY tipo, importo", 0,
       [](QWidget* w) { static_cast<MovimentoDialog*>(w)->importo->setValue(20); }},
      {"impostazioni",
       [](AppContext& c) {
         auto* s = new desktop::screens::ImpostazioniScreen(c);
         s->on_show();
         return s;
       },
       {},
       {},
       560,
       {},
       {},
       [](QWidget*, AppContext& c) {
         c.settings().sync();
         return c.fonte_prezzi().toStdString() + "|" +
                c.settings().value(QStringLiteral("tema")).toString().toStdString();
       }},
      {"carta per uno scambio",
       [](AppContext& c) { return new ScegliCartaDialog(c, QStringLiteral("ricevo")); },
       "Aggiungi",
       {},
       0,
       {},
       [](QWidget* w) { static_cast<ScegliCartaDialog*>(w)->risultati->setCurrentRow(0); },
       [](QWidget* w, AppContext&) {
         const auto& s = static_cast<ScegliCartaDialog*>(w)->scelta;
         if (!s) return std::string("nessuna");
         return s->oggetto_id + "|" + std::to_string(s->quantita) + "|" + s->condizione.value_or("") + "|" +
                s->variante.value_or("") + "|" + (s->prezzo_unit ? std::to_string(*s->prezzo_unit) : "listino");
       }},
  };
  return f;
}

// What a window leaves stored: it is opened (short where it scrolls), handled, wheeled over or
// not, and saved.
struct Esito {
  std::string salvato;
  QStringList prima, dopo;  // the fields before and after the wheel
  Giro giro;
};

Esito usa(const Finestra& f, bool rotella) {
  prova::ContestoProva p({"azioni.sql"});
  desktop::ui::PrompterScritto pr;
  std::unique_ptr<QWidget> w(f.apri(p.ctx()));
  w->resize(std::max(w->minimumWidth(), 1000), f.altezza ? f.altezza : w->sizeHint().height());
  w->show();
  if (!QTest::qWaitForWindowActive(w.get())) qWarning("%s: la finestra non è attiva", f.nome);
  // The panel grows to the screen as it opens: a laptop's leaves it this short.
  if (f.altezza) {
    QCoreApplication::processEvents();
    w->resize(w->width(), f.altezza);
    if (!QTest::qWaitFor([&] { return w->height() == f.altezza; })) qWarning("%s: alta %d", f.nome, w->height());
  }
  if (f.prima) f.prima(w.get());
  Esito e;
  e.prima = stati(w.get());
  if (rotella) e.giro = rotola_su_ogni_campo(w.get());
  e.dopo = stati(w.get());
  if (f.dopo) f.dopo(w.get());
  if (!f.principale.isEmpty()) {
    QPushButton* b = bottone(w.get(), f.principale);
    if (!b) qFatal("%s: nessun bottone %s", f.nome, qPrintable(f.principale));
    b->click();
  }
  e.salvato = f.leggi ? f.leggi(w.get(), p.ctx()) : p.sql(f.salvato);
  if (!pr.chiamate.empty()) e.salvato += "\n" + pr.chiamate.front().testo.toStdString();
  return e;
}

// One field of the edit dialog typed into or pasted into, then left with Tab.
struct Digitato {
  QString mostrato, motivo;
  bool acceso = false;
  QString salvato;  // quantity and price paid once the main button is pressed
  bool invio_salva = false;
};

Digitato digita(const QString& quale, const QString& testo, bool incolla) {
  prova::ContestoProva p({"azioni.sql"});
  ModificaDialog d(p.ctx(), AzioniDialog(p.ctx(), COREANA).riga());
  d.show();
  if (!QTest::qWaitForWindowActive(&d)) qWarning("la finestra non è attiva");
  QAbstractSpinBox* c = quale == QStringLiteral("quantita") ? static_cast<QAbstractSpinBox*>(d.quantita) : d.prezzo;
  c->setFocus(Qt::MouseFocusReason);
  c->selectAll();
  if (testo.isEmpty()) {
    QTest::keyClick(c, Qt::Key_Delete);
  } else if (incolla) {
    QGuiApplication::clipboard()->setText(testo);
    QTest::keyClick(c, Qt::Key_V, Qt::ControlModifier);
  } else {
    QTest::keyClicks(c, testo);
  }
  QTest::keyClick(c, Qt::Key_Tab);
  Digitato r{c->text(), c->toolTip(), d.salva_btn->isEnabled()};
  const std::string q = "SELECT quantita, prezzo_pagato FROM possessi WHERE id = '" + COREANA.toStdString() + "'";
  if (!r.acceso) {
    // Return in the field that shows the text takes nothing either.
    c->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(c, Qt::Key_Return);
    r.invio_salva = d.result() == QDialog::Accepted;
  }
  QTest::mouseClick(d.salva_btn, Qt::LeftButton);
  r.salvato = QString::fromStdString(p.sql(q));
  return r;
}

}  // namespace

class TestCampi : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    desktop::ui::rotella_solo_col_fuoco(*qApp);
    desktop::ui::imposta_notifica([](QWidget*, desktop::ui::Gravita, const QString& t, const QString& m) {
      qWarning("avviso inatteso: %s: %s", qPrintable(t), qPrintable(m));
    });
  }

  void rotella_data() {
    QTest::addColumn<int>("i");
    for (int i = 0; i < int(finestre().size()); ++i) QTest::newRow(finestre()[std::size_t(i)].nome) << i;
  }

  // The wheel over every field, the window scrolled to it: no field changes, the window scrolls
  // where it can, and the store gets what it gets without the wheel.
  void rotella() {
    QFETCH(int, i);
    const Finestra& f = finestre()[std::size_t(i)];
    const Esito senza = usa(f, false);
    const Esito con = usa(f, true);
    QVERIFY2(con.giro.campi >= 2, qPrintable(QString::number(con.giro.campi)));
    QCOMPARE(con.dopo, con.prima);
    QCOMPARE(con.salvato, senza.salvato);
    if (f.altezza) QVERIFY2(con.giro.scorsi > 0, "la rotella non fa scorrere la finestra");
  }

  // A field the user clicked takes the wheel; one focused only because its window opened waits.
  void rotella_col_fuoco() {
    prova::ContestoProva p({"azioni.sql"});
    ModificaDialog d(p.ctx(), AzioniDialog(p.ctx(), COREANA).riga());
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QVERIFY(d.quantita->hasFocus());
    const QPoint punto = d.quantita->mapTo(&d, d.quantita->rect().center());
    tacca(&d, punto, 1);
    QCOMPARE(d.quantita->value(), 3);
    QTest::mouseClick(d.quantita, Qt::LeftButton);
    QVERIFY(d.quantita->hasFocus());
    tacca(&d, punto, 1);
    QCOMPARE(d.quantita->value(), 4);
    QTest::mouseClick(d.note, Qt::LeftButton);
    tacca(&d, punto, 1);
    QCOMPARE(d.quantita->value(), 4);
  }

  void digitato_data() {
    QTest::addColumn<QString>("quale");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<bool>("incolla");
    QTest::addColumn<QString>("mostrato");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<bool>("acceso");
    QTest::addColumn<QString>("salvato");
    const QString q = QStringLiteral("quantita"), e = QStringLiteral("prezzo");
    const QString intatto = QStringLiteral("3|10.0");
    QTest::newRow("quantità con decimali") << q << "2,5" << false << "2,5"
                                           << "non è un numero intero" << false << intatto;
    QTest::newRow("quantità con decimali incollata") << q << "2,5" << true << "2,5"
                                                     << "non è un numero intero" << false << intatto;
    QTest::newRow("quantità oltre il massimo") << q << "1000" << false << "1000"
                                               << "al massimo 999" << false << intatto;
    QTest::newRow("quantità vuota") << q << "" << false << ""
                                    << "scrivi un numero" << false << intatto;
    QTest::newRow("quantità") << q << "12" << false << "12"
                              << "" << true << "12|10.0";
    QTest::newRow("prezzo all'inglese") << e << "1,234.56" << false << "€ 1,234.56"
                                        << "non è un importo valido" << false << intatto;
    QTest::newRow("prezzo all'inglese incollato") << e << "1,234.56" << true << "€ 1,234.56"
                                                  << "non è un importo valido" << false << intatto;
    QTest::newRow("migliaia all'inglese") << e << "12,500.00" << false << "€ 12,500.00"
                                          << "non è un importo valido" << false << intatto;
    QTest::newRow("prezzo oltre il massimo") << e << "100000" << false << "€ 100000"
                                             << "al massimo 99.999,00" << false << intatto;
    QTest::newRow("prezzo all'italiana") << e << "1.234,56" << false << "€ 1.234,56"
                                         << "" << true << "3|1234.56";
    QTest::newRow("prezzo all'italiana incollato") << e << "1.234,56" << true << "€ 1.234,56"
                                                   << "" << true << "3|1234.56";
    QTest::newRow("prezzo con la virgola") << e << "12,50" << false << "€ 12,50"
                                           << "" << true << "3|12.5";
    QTest::newRow("prezzo col punto") << e << "12.50" << false << "€ 12,50"
                                      << "" << true << "3|12.5";
    // An emptied price is none, not the price the copy had.
    QTest::newRow("prezzo svuotato") << e << "" << false << "€ 0,00"
                                     << "" << true << "3|";
  }

  void digitato() {
    QFETCH(QString, quale);
    QFETCH(QString, testo);
    QFETCH(bool, incolla);
    QFETCH(QString, mostrato);
    QFETCH(QString, motivo);
    QFETCH(bool, acceso);
    QFETCH(QString, salvato);
    const Digitato r = digita(quale, testo, incolla);
    QCOMPARE(r.mostrato, mostrato);
    QCOMPARE(r.motivo, motivo);
    QCOMPARE(r.acceso, acceso);
    QVERIFY(!r.invio_salva);
    QCOMPARE(r.salvato, salvato);
  }

  // The insert panel waits for a price it can take, then stores the one shown.
  void pannello_aspetta_un_prezzo_valido() {
    prova::ContestoProva p;
    InserisciDialog d(p.ctx(), {.oggetto_tipo = "carta", .oggetto_id = QStringLiteral("sv01-081")});
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QPushButton* aggiungi = bottone(&d, "Aggiungi");
    d.prezzo->setFocus(Qt::MouseFocusReason);
    d.prezzo->selectAll();
    QTest::keyClicks(d.prezzo, "100000");
    QVERIFY(!aggiungi->isEnabled());
    // Nor does the summary spend the last figure that was valid (10.000).
    QCOMPARE(d.riepilogo->text(), QString());
    // Another origin hides the price, which is then not stored at all.
    d.origine->select(QStringLiteral("regalo"));
    QVERIFY(aggiungi->isEnabled());
    d.origine->select(QStringLiteral("acquisto"));
    d.prezzo->setFocus(Qt::MouseFocusReason);
    d.prezzo->selectAll();
    QTest::keyClicks(d.prezzo, "2,5.");
    QVERIFY(!aggiungi->isEnabled());
    QCOMPARE(d.prezzo->toolTip(), QString("non è un importo valido"));
    QTest::keyClick(d.prezzo, Qt::Key_Backspace);
    QVERIFY(aggiungi->isEnabled());
    QCOMPARE(d.riepilogo->text(), QString("1 copia · spesa € 2,50"));
    QCOMPARE(d.prezzo->toolTip(), QString());
    aggiungi->click();
    QCOMPARE(p.sql("SELECT prezzo_pagato, origine FROM possessi WHERE oggetto_id = 'sv01-081' AND deleted_at IS NULL "
                   "ORDER BY created_at DESC LIMIT 1; SELECT importo FROM movimenti WHERE tipo = 'acquisto' ORDER BY "
                   "created_at DESC LIMIT 1"),
             "2.5|acquisto\n-2.5");
  }

  // The sale's net line, like its button, waits for figures it can take.
  void vendita_aspetta_un_prezzo_valido() {
    prova::ContestoProva p({"azioni.sql"});
    VenditaDialog d(p.ctx(), AzioniDialog(p.ctx(), COREANA).riga());
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.prezzo->setFocus(Qt::MouseFocusReason);
    d.prezzo->selectAll();
    QTest::keyClicks(d.prezzo, "1,234.56");
    QCOMPARE(d.incasso->text(), QString("Incasso netto —"));
    QVERIFY(!d.registra_btn->isEnabled());
    d.prezzo->selectAll();
    QTest::keyClicks(d.prezzo, "25");
    QCOMPARE(d.incasso->text(), QString("Incasso netto € 25,00 · guadagno € 15,00"));
    QVERIFY(d.registra_btn->isEnabled());
  }
};

QTEST_MAIN(TestCampi)
#include "test_campi.moc"
