// The settings page on a real context and store, inside the real main window with stand-in
// services: the data line, settings left untouched by showing, each control's write, the
// new-version card, the store choice, and the sync card with its pairing dialog and QR.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <clocale>
#include <functional>

#include "core/sincronia_chiave.h"
#include "core/versione.h"
#include "desktop/aggiornamento_app.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/screens/impostazioni_testi.h"
#include "desktop/servizi.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/formato.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

using desktop::screens::DialogoCollega;
using desktop::screens::ImpostazioniScreen;
namespace imp = desktop::screens::impostazioni;
namespace sinc = core::sincronia;

namespace {

// The expected texts hold accents, "·" and "—", so each literal is decoded as UTF-8 before it is
// compared with a QString.
QString u(const char* s) { return QString::fromUtf8(s); }

// The sync driver as the page sees it.
class FintaSincronia : public desktop::ServizioSincronia {
 public:
  // An empty code means "not linked": descrizione() and chiave() both derive from it. Tests may
  // set it directly, but must then emit stato_cambiato themselves, since an assignment tells no
  // listener.
  QString codice_ = {};
  bool occupato_ = false;
  // Calls in the order received, with their argument in the text. collega_apre_il_qr cuts the code
  // out of "collega <code>" by position, so the prefix must keep its length.
  QStringList chiamate;
  QString descrizione() override { return codice_.isEmpty() ? u("Non collegato.") : u("Collegato."); }
  bool occupato() const override { return occupato_; }
  std::optional<sinc::Chiave> chiave() override {
    if (codice_.isEmpty()) return std::nullopt;
    return sinc::da_codice(codice_.toStdString());
  }
  // The code is stored before the signal goes out: a slot that reads descrizione() or chiave()
  // during the emit must already find the linked state.
  void collega(const sinc::Chiave& k) override {
    codice_ = QString::fromStdString(sinc::codice(k));
    chiamate << QStringLiteral("collega ") + codice_;
    emit stato_cambiato();
  }
  // Records the call and nothing more. occupato_ does not change by itself, so a test that wants a
  // busy driver sets it and emits the signal.
  void sincronizza(bool) override { chiamate << QStringLiteral("sincronizza"); }
  // receivers() is protected in QObject, hence this public way in. A page that connected again at
  // each show would raise the count to 2.
  int ascoltatori() const { return receivers(SIGNAL(stato_cambiato())); }
  // The log keeps which choice was made: true when the other devices are to be unlinked as well,
  // false for this PC alone. The code is cleared before the emit so that listeners see the
  // unlinked state.
  void scollega(bool anche_server) override {
    chiamate << (anche_server ? QStringLiteral("scollega true") : QStringLiteral("scollega false"));
    codice_.clear();
    emit stato_cambiato();
  }
};

class FintaAppNuova : public desktop::ServizioAppNuova {
 public:
  // No value means no new version. controlla() never fills it: a test assigns it and then emits
  // cambiato.
  std::optional<desktop::aggiornamento_app::InfoApp> nuova;
  int controlli = 0;
  int ascoltatori() const { return receivers(SIGNAL(cambiato())); }
  const std::optional<desktop::aggiornamento_app::InfoApp>& info() const override { return nuova; }
  // A manual check adds 1 and an automatic one 100, so one number tells both apart: 1 is a single
  // manual check and no automatic one, 101 would be one of each.
  void controlla(bool manuale) override { controlli += manuale ? 1 : 100; }
  desktop::aggiornamento_app::FinestraAggiornaApp* aggiorna_ora() override { return nullptr; }
};

class FintoAggiornatore : public desktop::ServizioCatalogo {
 public:
  int manuali = 0;
  // Same weights as in FintaAppNuova: an expected total of 1 also proves that no automatic check
  // was started.
  void controlla(bool manuale) override { manuali += manuale ? 1 : 100; }
  bool finestra_visibile() const override { return false; }
};

// Searches the whole widget tree under w for an exact text and returns the first match, or null.
// Callers must handle null, as scollega() does by closing the window.
QPushButton* bottone(QWidget* w, const QString& testo) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == testo) return b;
  return nullptr;
}

// The bench of one test. The context is declared before the window because the window is built on
// it, and members are destroyed in reverse order, so the window goes while its context is still
// alive.
struct Banco {
  prova::ContestoProva c;
  desktop::MainWindow w{c.ctx()};
  FintaSincronia* sinc = new FintaSincronia;
  FintaAppNuova* app = new FintaAppNuova;
  FintoAggiornatore* agg = new FintoAggiornatore;
  explicit Banco(bool servizi = true) {
    if (servizi) {
      w.imposta_servizio(QStringLiteral("sincronia"), sinc);
      w.imposta_servizio(QStringLiteral("app_nuova"), app);
      w.imposta_servizio(QStringLiteral("aggiornatore"), agg);
    }
    w.resize(1400, 900);
    w.show();
  }
  // Shows the page by name and returns it from the window's screens; the cast gives null if
  // another type sits under that name. Settings that a test wants to find on the page are written
  // before this call.
  ImpostazioniScreen* pagina() {
    w.mostra(QStringLiteral("impostazioni"));
    QCoreApplication::processEvents();
    return qobject_cast<ImpostazioniScreen*>(w.screens.value(QStringLiteral("impostazioni")));
  }
  // sync() first brings pending writes to disk, so the bytes are the current ones. The "(assente)"
  // marker makes a missing file comparable too: a file created between two calls shows up as a
  // difference.
  QByteArray file_impostazioni() {
    c.ctx().settings().sync();
    QFile f(c.ctx().settings().fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(assente)");
  }
};

}  // namespace

class TestImpostazioni : public QObject {
  Q_OBJECT

 private:
  // Not a slot, so QtTest does not run it as a test. Two slots call it, under the starting locale
  // and under the Italian one, and the texts must be the same in both.
  void riga_dati_tabella() {
    struct Caso {
      long long carte, prodotti;
      // Either may be missing: without a price list date the line shows "—", without a catalogue
      // version it says "catalogo locale".
      std::optional<QString> listino, versione;
      const char* atteso;
    };
    // The rows cover the thousands separator on both sides of its limit (999 stays "999", 1000
    // becomes "1.000") and the version stamp: "20261214T031502" gives "14/12/2026 ore 03:15 UTC",
    // with the seconds dropped.
    const Caso casi[] = {
        {12345, 1024, u("2025-01-31"), u("20261214T031502"),
         "12.345 carte · 1.024 sigillati · listino del 2025-01-31 · catalogo del 14/12/2026 ore 03:15 UTC"},
        {0, 0, std::nullopt, std::nullopt, "0 carte · 0 sigillati · listino del — · catalogo locale"},
        {999, 1000, u("2024-12-01"), std::nullopt,
         "999 carte · 1.000 sigillati · listino del 2024-12-01 · catalogo locale"},
        {1234567, 7, std::nullopt, u("20250101T000000"),
         "1.234.567 carte · 7 sigillati · listino del — · catalogo del 01/01/2025 ore 00:00 UTC"},
    };
    for (const auto& k : casi) QCOMPARE(imp::riga_dati(k.carte, k.prodotti, k.listino, k.versione), u(k.atteso));
  }

 private slots:
  void riga_dati() { riga_dati_tabella(); }

  void riga_dati_in_italiano() {
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string prima = std::setlocale(LC_ALL, nullptr);
    // Returns null where the machine lacks this locale, and the test then fails here before
    // anything was changed.
    QVERIFY(std::setlocale(LC_ALL, "it_IT.UTF-8"));
    const QLocale prima_qt;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    riga_dati_tabella();
    // A failed comparison inside the table returns from the table only, so both locales are put
    // back for the tests that follow.
    QLocale::setDefault(prima_qt);
    std::setlocale(LC_ALL, prima.c_str());
  }

  void regole() {
    // Only the word "false", in any case, turns the automatic update off. An empty text, "no", "0"
    // and an unset value all count as on.
    for (const char* v : {"false", "FALSE", "False"}) QVERIFY(!imp::aggiornamento_attivo(u(v)));
    for (const char* v : {"true", "", "no", "0"}) QVERIFY(imp::aggiornamento_attivo(u(v)));
    QVERIFY(imp::aggiornamento_attivo(QVariant()));
    QCOMPARE(imp::testo_nuova_versione(u("1.2.0"), u("1.1.2")), u("È disponibile Brivalto 1.2.0  (hai la 1.1.2)"));
    QCOMPARE(imp::token_valido(u("mario")).testo, u("Token valido: mario"));
    // A token accepted without a user name still gives a complete sentence, with "ok" in the
    // name's place.
    QCOMPARE(imp::token_valido(std::nullopt).testo, u("Token valido: ok"));
    // The token sits in both lines of the error. The first line must survive as far as "HTTP 401",
    // while the token and the header's name must appear nowhere in the text shown.
    const auto r =
        imp::token_rifiutato(u("HTTP 401 con tok-segreto\nAuthorization: Bearer tok-segreto"), u("tok-segreto"));
    QVERIFY(!r.valido);
    QVERIFY(r.testo.startsWith(u("Token non valido o rete assente.\nHTTP 401")));
    QVERIFY(!r.testo.contains(u("tok-segreto")));
    QVERIFY(!r.testo.contains(u("Authorization")));
  }

  void visibilita_sync() {
    struct Caso {
      bool collegato, occupato;
      imp::BottoniSync atteso;
    };
    // Being linked flips the first five flags, being busy only the last. The page checks below
    // show the same split: a linked, busy page shows the sync button but disabled.
    const Caso casi[] = {
        {false, false, {true, true, false, false, false, true}},
        {false, true, {true, true, false, false, false, false}},
        {true, false, {false, false, true, true, true, true}},
        {true, true, {false, false, true, true, true, false}},
    };
    for (const auto& k : casi) QVERIFY(imp::bottoni_sync(k.collegato, k.occupato) == k.atteso);
    // And on the page, driven by the stand-in's state.
    Banco b;
    auto* p = b.pagina();
    QVERIFY(p->b_collega->isVisible() && p->b_ho_codice->isVisible());
    QVERIFY(!p->b_mostra->isVisible() && !p->b_sincronizza->isVisible() && !p->b_scollega->isVisible());
    QCOMPARE(p->lbl_sync->text(), u("Non collegato."));
    // Set directly instead of through collega(), so the call log stays empty and the final
    // comparison can expect "sincronizza" alone.
    b.sinc->codice_ = QString::fromStdString(sinc::codice(sinc::nuova_chiave()));
    b.sinc->occupato_ = true;
    emit b.sinc->stato_cambiato();
    QVERIFY(!p->b_collega->isVisible() && !p->b_ho_codice->isVisible());
    QVERIFY(p->b_mostra->isVisible() && p->b_sincronizza->isVisible() && p->b_scollega->isVisible());
    QVERIFY(!p->b_sincronizza->isEnabled());
    // The button must be enabled again before the click below, because click() does nothing on a
    // disabled button.
    b.sinc->occupato_ = false;
    emit b.sinc->stato_cambiato();
    QVERIFY(p->b_sincronizza->isEnabled());
    p->b_sincronizza->click();
    QCOMPARE(b.sinc->chiamate, QStringList{u("sincronizza")});
  }

  void senza_servizi() {
    Banco b(false);
    auto* p = b.pagina();
    QCOMPARE(p->lbl_sync->text(), u("Non disponibile."));
    // Created before the clicks, with no answers prepared: any question or message the page raised
    // would land in chiamate.
    desktop::ui::PrompterScritto pr;
    p->b_collega->click();
    p->b_ho_codice->click();
    p->b_controlla->click();
    p->b_cerca_versione->click();
    QVERIFY(pr.chiamate.empty());
    QVERIFY(!p->card_nuova->isVisible());
  }

  // Filling a combo can fire the same change signal as a user's choice, and a handler would then
  // save it. Three passes over the page (show, show again, refresh) must leave file and signals
  // untouched.
  void mostrare_non_scrive() {
    Banco b;
    // Written before the snapshot, so that the theme combo has a stored value to display and this
    // write is not mistaken for one made by the page.
    b.c.ctx().settings().setValue(QStringLiteral("tema"), QStringLiteral("light"));
    const QByteArray prima = b.file_impostazioni();
    QSignalSpy cambi(&b.c.ctx(), &desktop::AppContext::collezione_cambiata);
    QSignalSpy temi(&b.c.ctx(), &desktop::AppContext::tema_cambiato);
    auto* p = b.pagina();
    b.w.mostra(QStringLiteral("impostazioni"));
    p->refresh();
    QCOMPARE(b.file_impostazioni(), prima);
    QCOMPARE(cambi.count(), 0);
    QCOMPARE(temi.count(), 0);
    QCOMPARE(p->cb_fonte->currentData().toString(), u("cardmarket"));
    QCOMPARE(p->cb_tema->currentData().toString(), u("light"));
    QCOMPARE(p->cb_tema->currentText(), u("Chiaro"));  // the theme's own name, in Italian
    QCOMPARE(p->ed_db->text(), b.c.ctx().db_path());
    QVERIFY(p->lbl_dati->text().contains(u(" carte · ")));
    // Signals are wired once however often the page shows.
    QCOMPARE(b.sinc->ascoltatori(), 1);
    QCOMPARE(b.app->ascoltatori(), 1);
  }

  void riga_dei_dati_segue_i_cambi() {
    Banco b;
    auto* p = b.pagina();
    const QString prima = p->lbl_dati->text();
    // Takes the second part of the line: from "12.345 carte · 1.024 sigillati · …" it gives "1.024
    // sigillati".
    const auto sigillati = [&] { return p->lbl_dati->text().section(u(" · "), 1, 1); };
    // A product written without a change announced: a switch reuses the line it drew.
    b.c.ctx().db().exec("INSERT INTO prodotti (id, nome_en) VALUES ('zz-nuovo', 'Nuovo')");
    b.w.mostra(u("collezione"));
    b.w.mostra(u("impostazioni"));
    QCOMPARE(p->lbl_dati->text(), prima);
    // The change announced while the page is hidden: its next show counts again.
    b.w.mostra(u("collezione"));
    emit b.c.ctx().collezione_cambiata();
    // A hidden page does not redraw on the signal; the new count appears at the next show.
    QCOMPARE(p->lbl_dati->text(), prima);
    b.w.mostra(u("impostazioni"));
    // The expected number is read from the store, so the check does not depend on how many
    // products the fixture holds.
    const long long n = b.c.ctx().db().execAndGet("SELECT COUNT(*) FROM prodotti").getInt64();
    QCOMPARE(sigillati(), desktop::ui::fmt_intero(n) + u(" sigillati"));
    QVERIFY(p->lbl_dati->text() != prima);
  }

  // Setting the index from code emits currentIndexChanged just as a user's choice does, so the
  // page's own handlers do the writing. The price source must announce one change of the
  // collection, and the theme must restyle the main window.
  void fonte_e_tema() {
    Banco b;
    auto* p = b.pagina();
    QSignalSpy cambi(&b.c.ctx(), &desktop::AppContext::collezione_cambiata);
    p->cb_fonte->setCurrentIndex(p->cb_fonte->findData(u("cardtrader")));
    QCOMPARE(cambi.count(), 1);
    b.c.ctx().settings().sync();
    // The value is read through a second settings object on the same file name, after the sync,
    // not through the one the page wrote with.
    QCOMPARE(QSettings(b.c.ctx().settings().fileName(), QSettings::NativeFormat).value("fonte_prezzi").toString(),
             u("cardtrader"));
    const QString prima = b.w.styleSheet();
    QCOMPARE(p->cb_tema->itemText(p->cb_tema->findData(u("dark"))), u("Scuro"));
    p->cb_tema->setCurrentIndex(p->cb_tema->findData(u("dark")));
    QCOMPARE(b.c.ctx().settings().value("tema").toString(), u("dark"));
    QVERIFY(b.w.styleSheet() != prima);
    QCOMPARE(b.c.ctx().settings().value("tema").toString(), u("dark"));
  }

  // A stored source that the combo does not list selects nothing (index -1) and is kept as it is.
  // The check box reads "FALSE" in any case but writes lower case.
  void fonte_sconosciuta_e_auto() {
    Banco b;
    b.c.ctx().settings().setValue(QStringLiteral("fonte_prezzi"), QStringLiteral("ebay"));
    b.c.ctx().settings().setValue(QStringLiteral("aggiornamento_auto"), QStringLiteral("FALSE"));
    auto* p = b.pagina();
    QCOMPARE(p->cb_fonte->currentIndex(), -1);
    QCOMPARE(b.c.ctx().fonte_prezzi(), u("ebay"));
    QVERIFY(!p->ck_auto->isChecked());
    p->ck_auto->click();
    QCOMPARE(b.c.ctx().settings().value("aggiornamento_auto").toString(), u("true"));
    p->ck_auto->click();
    QCOMPARE(b.c.ctx().settings().value("aggiornamento_auto").toString(), u("false"));
  }

  void controlli_manuali() {
    Banco b;
    auto* p = b.pagina();
    p->b_controlla->click();
    p->b_cerca_versione->click();
    QCOMPARE(b.agg->manuali, 1);
    QCOMPARE(b.app->controlli, 1);
    // isVisibleTo(p) asks whether the button would show when the page does.
    QVERIFY(p->b_abbinamenti->isVisibleTo(p));
  }

  // The card follows the service through four states: nothing, a version with notes, the same
  // version without notes, nothing again. Each assignment needs its own emit to reach the page.
  void nuova_versione() {
    Banco b;
    auto* p = b.pagina();
    QVERIFY(!p->card_nuova->isVisible());
    desktop::aggiornamento_app::InfoApp info;
    info.versione = "9.0.0";
    info.note = "Correzioni varie.";
    b.app->nuova = info;
    emit b.app->cambiato();
    QVERIFY(p->card_nuova->isVisible());
    QCOMPARE(p->lbl_nuova->text(),
             u("È disponibile Brivalto 9.0.0  (hai la ") + QString::fromUtf8(core::versione::VERSIONE) + u(")"));
    QVERIFY(p->lbl_note->isVisible());
    // With empty notes only their label disappears; the version and the card stay.
    info.note.clear();
    b.app->nuova = info;
    emit b.app->cambiato();
    QVERIFY(!p->lbl_note->isVisible());
    b.app->nuova.reset();
    emit b.app->cambiato();
    QVERIFY(!p->card_nuova->isVisible());
  }

  void database_guasto_tiene_il_vecchio() {
    Banco b;
    auto* p = b.pagina();
    const QString vecchio = b.c.ctx().db_path();
    const QString guasto = QString::fromStdString((b.c.casa() / "guasto.db").string());
    {
      QFile f(guasto);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // 4096 bytes of "x" lack the header of an SQLite file, so the file exists and can be read
      // but cannot be opened as a store. The inner scope closes it before the page tries.
      f.write(QByteArray(4096, 'x'));
    }
    QStringList avvisi;
    // Collects the titles of the messages in place of a window. The lambda refers to a local list,
    // so it is removed again right after the click.
    desktop::ui::imposta_notifica(
        [&](QWidget*, desktop::ui::Gravita, const QString& t, const QString&) { avvisi << t; });
    desktop::ui::PrompterScritto pr({guasto});
    p->b_scegli_db->click();
    desktop::ui::imposta_notifica({});
    QCOMPARE(avvisi, QStringList{u("Database")});
    QCOMPARE(b.c.ctx().db_path(), vecchio);
    QCOMPARE(p->ed_db->text(), vecchio);
    QCOMPARE(pr.chiamate.at(0).titolo, u("Database Brivalto"));
    // A good one is taken.
    const QString nuovo = QString::fromStdString((b.c.casa() / "nuovo.db").string());
    desktop::ui::PrompterScritto pr2({nuovo});
    p->b_scegli_db->click();
    QCOMPARE(b.c.ctx().db_path(), nuovo);
    QCOMPARE(p->ed_db->text(), nuovo);
    QVERIFY(p->lbl_dati->text().startsWith(u("0 carte · 0 sigillati")));
  }

  // The country starts as "IT" with nothing saved. Fields are trimmed on saving, so "  Torino " is
  // stored as "Torino".
  void indirizzo() {
    Banco b;
    auto* p = b.pagina();
    QCOMPARE(p->ed_indirizzo.value("country_code")->text(), u("IT"));
    p->ed_indirizzo.value("city")->setText(u("  Torino "));
    desktop::ui::PrompterScritto pr;
    p->b_indirizzo->click();
    QCOMPARE(b.c.ctx().indirizzo().value("city"), u("Torino"));
    QCOMPARE(pr.testi(u("informa")), QStringList{u("Indirizzo: Indirizzo salvato.")});
  }

  void collega_apre_il_qr() {
    Banco b;
    auto* p = b.pagina();
    QString letto;
    QString chiave_dialogo;
    // Set up before the click, because the click opens the dialog and the checks after it need
    // what this function has collected.
    prova::alla_finestra([&](QWidget* w) {
      // Another kind of window is closed, so the test does not hang on it; the two texts then stay
      // empty and the comparisons below fail.
      auto* d = qobject_cast<DialogoCollega*>(w);
      if (!d) {
        w->close();
        return;
      }
      chiave_dialogo = d->codice->text();
      const QString png = QString::fromStdString((b.c.casa() / "qr.png").string());
      // The QR is checked as pixels: the widget is saved as an image and read by zbarimg, an
      // independent decoder. The trim removes the newline that the command adds.
      d->qr->grab().save(png);
      const auto esito = prova::esegui("zbarimg --raw -q " + prova::virgolette(png.toStdString()));
      letto = QString::fromStdString(esito.testo).trimmed();
      d->fatto->click();
    });
    p->b_collega->click();
    QCOMPARE(b.sinc->chiamate.size(), 1);
    // "collega " is 8 characters long; the rest is the code.
    const QString codice = b.sinc->chiamate.at(0).mid(8);
    QCOMPARE(chiave_dialogo, codice);
    // The key is rebuilt from the recorded code, so dialog, service and QR are all proved to carry
    // the same one.
    const auto k = sinc::da_codice(codice.toStdString());
    QCOMPARE(letto, QString::fromStdString(sinc::testo_qr(k)));
    QVERIFY(p->b_mostra->isVisible());
  }

  void ho_gia_un_codice() {
    Banco b;
    auto* p = b.pagina();
    const auto k = sinc::nuova_chiave();
    const QString codice = QString::fromStdString(sinc::codice(k));
    // Lower case, spaces for dashes and blanks around it: the code as a person might type it. The
    // service must still receive the key whose canonical text is codice.
    QString scritto = codice.toLower();
    scritto.replace(u("-"), u(" "));
    {
      desktop::ui::PrompterScritto pr({u("  ") + scritto + u(" ")});
      p->b_ho_codice->click();
      QCOMPARE(b.sinc->chiamate, QStringList{u("collega ") + codice});
      QCOMPARE(pr.chiamate.at(0).titolo, u("Collega"));
    }
    // Back to unlinked by hand, with the log emptied, so that the refused answers below start from
    // a clean list.
    b.sinc->codice_.clear();
    b.sinc->chiamate.clear();
    emit b.sinc->stato_cambiato();
    {
      desktop::ui::PrompterScritto pr({u("ABCD")});
      p->b_ho_codice->click();
      QVERIFY(b.sinc->chiamate.isEmpty());
      QCOMPARE(pr.testi(u("avvisa")), QStringList{u("Collega: ") + QString::fromUtf8(sinc::MSG_CODICE_ERRATO)});
    }
    {
      // A blank answer counts as a cancelled one: no link and no warning, unlike "ABCD", which is
      // refused with a message.
      desktop::ui::PrompterScritto pr({u("   ")});
      p->b_ho_codice->click();
      desktop::ui::PrompterScritto pr2;  // cancelled
      p->b_ho_codice->click();
      QVERIFY(b.sinc->chiamate.isEmpty());
      QVERIFY(pr.testi(u("avvisa")).isEmpty());
    }
  }

  void scollega() {
    struct Caso {
      const char* bottone;
      QStringList chiamate;
    };
    // Cancelling must leave the log empty; the other two buttons differ only in the flag passed to
    // the service.
    const Caso casi[] = {
        {"Annulla", {}}, {"Solo questo PC", {u("scollega false")}}, {"Scollega tutti", {u("scollega true")}}};
    for (const auto& k : casi) {
      Banco b;
      b.sinc->codice_ = QString::fromStdString(sinc::codice(sinc::nuova_chiave()));
      auto* p = b.pagina();
      QString titolo;
      prova::alla_finestra([&](QWidget* w) {
        titolo = w->windowTitle();
        if (auto* x = bottone(w, u(k.bottone)))
          x->click();
        else
          w->close();
      });
      p->b_scollega->click();
      QCOMPARE(titolo, u("Scollega"));
      QCOMPARE(b.sinc->chiamate, k.chiamate);
    }
  }

  void mostra_qr_senza_chiave() {
    Banco b;
    auto* p = b.pagina();
    // No key: the button does nothing (and opens nothing).
    QMetaObject::invokeMethod(p->b_mostra, "click");
    QVERIFY(!QApplication::activeModalWidget());
  }
};

QTEST_MAIN(TestImpostazioni)
#include "test_impostazioni.moc"
