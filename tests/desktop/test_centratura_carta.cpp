// The centring tool's card choice on the fixture catalogue: when the search runs, what a pick
// fills in and keeps, the memo's card with and without a pick, and the proposed file name.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/centratura_tool_modello.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/contesto_prova.h"

using desktop::centratura::CentraturaWidget;
namespace c = desktop::centratura;

namespace {

// A fixture context and the widget built on it. p is declared before w, so the context is ready
// when w takes p.ctx() and is destroyed after it. The window is shown because isVisible() stays
// false for a child of a hidden window, whatever the search does.
struct Strumento {
  prova::ContestoProva p{{"centratura.sql"}};
  CentraturaWidget w{p.ctx()};
  Strumento() {
    w.resize(1300, 860);
    w.show();
  }
};

QStringList voci(const QListWidget* l) {
  QStringList r;
  for (int i = 0; i < l->count(); ++i) r << l->item(i)->data(Qt::UserRole).toString();
  return r;
}

// Types through key events, which the line edit treats as the user's editing; setText would start
// no search, as the end of ricerca checks. Clearing first makes testo the whole content.
void scrivi(CentraturaWidget& w, const QString& testo) {
  w.cerca->clear();
  QTest::keyClicks(w.cerca, testo);
}

// Finds a result by the id kept in its UserRole, not by the text shown. Gives nullptr when the id
// is not listed, so callers check it before clicking.
QListWidgetItem* voce(CentraturaWidget& w, const QString& id) {
  for (int i = 0; i < w.risultati->count(); ++i)
    if (w.risultati->item(i)->data(Qt::UserRole).toString() == id) return w.risultati->item(i);
  return nullptr;
}

// A measure for the export, without a picture: the memo only reads `misure`.
void misurato(CentraturaWidget& w) {
  QImage im(630, 880, QImage::Format_RGB32);
  im.fill(Qt::white);
  // One entry is enough for salva_pdf to get as far as asking for a file; with misure empty it
  // stops before the question.
  w.misure["fronte"] = {{70, 50, 40, 40, 630, 880}, im};
}

}  // namespace

class TestCentraturaCarta : public QObject {
  Q_OBJECT

 private slots:
  void ricerca() {
    Strumento s;
    auto& w = s.w;
    QVERIFY(w.risultati->isHidden());
    scrivi(w, "pi");
    QVERIFY(w.risultati->isVisible());
    QVERIFY(voci(w.risultati).contains("base1-25"));
    QVERIFY(voci(w.risultati).contains("sv01tg-TG05"));
    // The subset has no Italian name: the English one is shown.
    QCOMPARE(voce(w, "sv01tg-TG05")->text(), QString("Pikachu · Scarlet & Violet Trainer Gallery TG05"));
    // Two letters were enough to search. Down to one, the list is emptied as well as hidden, so no
    // old result stays in it.
    QTest::keyClick(w.cerca, Qt::Key_Backspace);
    QCOMPARE(w.cerca->text(), QString("p"));
    QVERIFY(w.risultati->isHidden());
    QCOMPARE(w.risultati->count(), 0);
    // Five characters typed, but one once trimmed: the outer spaces do not count towards the two
    // needed.
    scrivi(w, "  p  ");
    QVERIFY(w.risultati->isHidden());
    scrivi(w, "zzzz");
    QVERIFY(w.risultati->isHidden());
    // Text set by the program starts no search.
    w.cerca->setText("pikachu");
    QVERIFY(w.risultati->isHidden());
  }

  void scelta_che_resta() {
    Strumento s;
    auto& w = s.w;
    scrivi(w, "pikachu");
    auto* it = voce(w, "base1-25");
    QVERIFY(it);
    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the list itself.
    QTest::mouseClick(w.risultati->viewport(), Qt::LeftButton, {}, w.risultati->visualItemRect(it).center());
    QCOMPARE(w.carta_id, std::optional<QString>("base1-25"));
    QVERIFY(w.risultati->isHidden());
    QCOMPARE(w.cerca->text(), QString("Pikachu"));
    QCOMPARE(w.carta_l->text(), QString("Set Base · 25/102 · Common · 1999"));
    // Typing searches again, but the picked card stays the memo's.
    scrivi(w, "koraidon");
    QVERIFY(w.risultati->isVisible());
    QCOMPARE(w.carta_id, std::optional<QString>("base1-25"));
    const auto d = w.dati_carta();
    QCOMPARE(d.nome, QString("Pikachu"));
    QCOMPARE(d.numero_completo, QString("25/102"));
    // By keyboard: the current item activated.
    w.risultati->setCurrentRow(0);
    // Read before the signal, so that the comparison does not depend on what the pick leaves in
    // the list.
    const QString primo = w.risultati->item(0)->data(Qt::UserRole).toString();
    emit w.risultati->itemActivated(w.risultati->item(0));
    QCOMPARE(w.carta_id, std::optional<QString>(primo));
    QCOMPARE(w.cerca->text(), QString("Koraidon-ex"));
  }

  void dati_della_carta() {
    prova::ContestoProva p{{"centratura.sql"}};
    auto& db = p.ctx().db();
    struct Caso {
      const char* nome;
      std::optional<QString> id;
      QString testo;
      desktop::centratura::report::Carta attesa;
    };
    // A card that is found wins over the text, so "x" leaves no trace; without one the text,
    // trimmed, becomes the name and the rest stays empty. The number carries the total only when
    // there is one: 25 with 102 gives "25/102", 7 with a total of 0 gives "7".
    const Caso casi[] = {
        {"con il totale", "base1-25", "x", {"Pikachu", "Set Base", "25/102", "Common", "1999"}},
        {"totale 0 e niente data", "base0-7", "", {"Ho-Oh 1/2", "Zero Set", "7", "", ""}},
        {"espansione senza totale, rarità None", "svp-001", "", {"Sprigatito", "Promo Black Star SV", "001", "", ""}},
        {"nessuna scelta: il testo scritto", std::nullopt, "  Charizard d'oro  ", {"Charizard d'oro", "", "", "", ""}},
        {"carta sparita: il testo scritto", "base9-404", " Mew ", {"Mew", "", "", "", ""}},
    };
    for (const auto& k : casi) {
      const auto d = c::dati_carta(db, k.id, k.testo);
      QVERIFY2(d.nome == k.attesa.nome, k.nome);
      QVERIFY2(d.espansione == k.attesa.espansione, k.nome);
      QVERIFY2(d.numero_completo == k.attesa.numero_completo, k.nome);
      QVERIFY2(d.rarita == k.attesa.rarita, k.nome);
      QVERIFY2(d.anno == k.attesa.anno, k.nome);
    }
    // The name is left out, and empty fields bring no separator with them: set and number give one
    // dot between them, a name alone gives an empty string.
    QCOMPARE(c::testo_carta({"Ho-Oh 1/2", "Zero Set", "7", "", ""}), QString("Zero Set · 7"));
    QCOMPARE(c::testo_carta({"Mew", "", "", "", ""}), QString());
  }

  void nome_del_file() {
    const std::pair<QString, QString> casi[] = {
        {"Pikachu", "Centratura - Pikachu.pdf"},
        {"Ho-Oh 1/2", "Centratura - Ho-Oh 1-2.pdf"},
        {"a/b/c", "Centratura - a-b-c.pdf"},
        {"", "Centratura - carta.pdf"},
    };
    for (const auto& [nome, file] : casi) QCOMPARE(c::nome_file_pdf(nome), file);

    // The slash goes in the proposed name only; the memo's card keeps it.
    Strumento s;
    auto& w = s.w;
    scrivi(w, "ho-oh");
    auto* it = voce(w, "base0-7");
    QVERIFY(it);
    emit w.risultati->itemClicked(it);
    misurato(w);
    // The prompter is not handed to the widget, yet it has to record the widget's question, so it
    // must be alive before salva_pdf runs.
    desktop::ui::PrompterScritto pr;
    w.salva_pdf();
    QCOMPARE(pr.chiamate.size(), std::size_t(1));
    QCOMPARE(pr.chiamate.at(0).testo, QDir::home().filePath("Centratura - Ho-Oh 1-2.pdf"));
    QCOMPARE(w.dati_carta().nome, QString("Ho-Oh 1/2"));
    // Without measures the export does nothing.
    w.misure.clear();
    w.salva_pdf();
    QCOMPARE(pr.chiamate.size(), std::size_t(1));
  }
};

QTEST_MAIN(TestCentraturaCarta)
#include "test_centratura_carta.moc"
