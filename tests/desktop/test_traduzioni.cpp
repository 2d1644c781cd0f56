// Qt's own texts in Italian: every dialog of the prompter and the file dialogs, as the program
// opens them, read back under any locale (run with LANG=C.UTF-8 too) with Qt's Italian catalogue
// loaded as the start-up loads it; none may show an English word of Qt's.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "desktop/dialogs/gradata.h"
#include "desktop/traduzioni.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/finestre_prova.h"
#include "tests/support/supporto.h"

using desktop::ui::PrompterDialoghi;

namespace {

// Qt's English texts on dialogs, buttons, file views and the line edit's menu. "OK", "No" and
// "Computer" are Italian too.
const QStringList INGLESI = {"Cancel",    "Open",        "Save",          "Close",         "Yes",         "Apply",
                             "Reset",     "Help",        "Discard",       "Abort",         "Retry",       "Ignore",
                             "Choose",    "Look in",     "File name",     "Files of type", "Back",        "Forward",
                             "Parent",    "New Folder",  "Create",        "List View",     "Detail View", "Name",
                             "Size",      "Type",        "Date Modified", "Undo",          "Redo",        "Cut",
                             "Copy",      "Paste",       "Delete",        "Select All",    "Folder",      "Recent",
                             "All Files", "Show hidden", "Rename",        "Drive",         "Kind",        "Modified"};

QString senza_scorciatoie(QString t) {
  t.remove(QLatin1Char('&'));
  if (const auto tab = t.indexOf(QLatin1Char('\t')); tab >= 0) t.truncate(tab);
  return t;
}

// Everything a user reads on the window: title, labels, buttons, tool tips of tool buttons,
// the column heads of its views.
QStringList testi_di(QWidget* w) {
  QStringList out{w->windowTitle()};
  for (auto* l : w->findChildren<QLabel*>())
    if (l->isVisibleTo(w)) out << l->text();
  for (auto* b : w->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(w)) out << senza_scorciatoie(b->text()) << b->toolTip();
  for (auto* v : w->findChildren<QAbstractItemView*>()) {
    if (!v->model() || !v->isVisibleTo(w)) continue;
    const auto* m = v->model();
    for (int c = 0; c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal).toString();
    // The rows on show (the kind of each file: "Cartella").
    for (int r = 0; r < std::min(m->rowCount(v->rootIndex()), 20); ++r)
      for (int c = 0; c < m->columnCount(v->rootIndex()); ++c) out << m->index(r, c, v->rootIndex()).data().toString();
  }
  for (auto* e : w->findChildren<QLineEdit*>()) {
    if (!e->isVisibleTo(w)) continue;
    out << e->placeholderText();
    // The cut/copy/paste menu of a text field.
    std::unique_ptr<QMenu> m(e->createStandardContextMenu());
    for (auto* a : m->actions()) out << senza_scorciatoie(a->text());
  }
  out.removeAll(QString());
  return out;
}

QStringList inglesi_in(const QStringList& testi) {
  QStringList trovati;
  for (const QString& t : testi)
    for (const QString& parola : INGLESI)
      if (t.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(parola)),
                                        QRegularExpression::CaseInsensitiveOption)))
        trovati << QStringLiteral("«%1» in «%2»").arg(parola, t);
  return trovati;
}

// Runs `apri` (which blocks in a modal dialog), reads the dialog once it shows and closes it;
// `guarda` sees the dialog too.
QStringList leggi_dialogo(const std::function<void()>& apri, const std::function<void(QDialog*)>& guarda = {}) {
  QStringList testi;
  bool letto = false;
  QObject durata;
  prova::alla_finestra<QDialog>(
      [&](QDialog* d) {
        prova::lavoro_in_coda();
        // A file dialog fills its view from a thread of its own: every file with its kind.
        if (auto* f = qobject_cast<QFileDialog*>(d))
          if (auto* m = f->findChild<QFileSystemModel*>())
            QTest::qWaitFor(
                [&] {
                  const QModelIndex radice = m->index(f->directory().absolutePath());
                  for (int r = 0; r < m->rowCount(radice); ++r)
                    if (m->type(m->index(r, 0, radice)).isEmpty()) return false;
                  return m->rowCount(radice) > 0;
                },
                10000);
        testi = testi_di(d);
        if (guarda) guarda(d);
        letto = true;
        d->done(QDialog::Rejected);
      },
      &durata);
  apri();
  return letto ? testi : QStringList{QStringLiteral("(nessun dialogo)")};
}

}  // namespace

class TestTraduzioni : public QObject {
  Q_OBJECT

  prova::CartellaTemp cartella;
  PrompterDialoghi p;
  QString dir() const { return QString::fromStdString(cartella.percorso().string()); }

 private slots:
  void initTestCase() {
    QVERIFY2(desktop::carica_traduzioni_qt(*qApp),
             qPrintable(QStringLiteral("qtbase_it.qm in nessuna di %1 (scripts/install-deps installa "
                                       "qt6-translations-l10n)")
                            .arg(desktop::cartelle_traduzioni_qt().join(QStringLiteral(", ")))));
    QFile f(QDir(dir()).filePath(QStringLiteral("collezione.xlsx")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(QDir(dir()).mkdir(QStringLiteral("foto")));
  }

  // A sample of what the catalogue gives, read back: loaded, it answers in Italian.
  void il_catalogo_risponde_in_italiano() {
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annulla"));
  }

  void dialoghi_in_italiano_data() {
    QTest::addColumn<QString>("cosa");
    QTest::newRow("domanda") << "domanda";
    QTest::newRow("domanda annullabile") << "annullabile";
    QTest::newRow("informazione") << "informa";
    QTest::newRow("avviso") << "avvisa";
    QTest::newRow("nome dello snapshot") << "testo";
    QTest::newRow("prezzo di vendita") << "numero";
    QTest::newRow("quante ne apri") << "intero";
    QTest::newRow("sposta in") << "elemento";
    QTest::newRow("esporta in Excel") << "salva";
    QTest::newRow("foto della carta") << "apri";
    QTest::newRow("cartella") << "cartella";
  }

  void dialoghi_in_italiano() {
    QFETCH(QString, cosa);
    const QString dir = this->dir();
    const QString filtro = QStringLiteral("Excel (*.xlsx)");
    const std::map<QString, std::function<void()>> apri = {
        {"domanda", [&] { p.domanda(nullptr, "Rimuovi", "Rimuovere 2 elementi dalla collezione?"); }},
        {"annullabile", [&] { p.domanda_annullabile(nullptr, "Chiudi", "Salvare le modifiche?"); }},
        {"informa", [&] { p.informa(nullptr, "Fatto", "Valore salvato. Lo ritrovi in Andamento."); }},
        {"avvisa", [&] { p.avvisa(nullptr, "Excel", "Esportazione non disponibile"); }},
        {"testo", [&] { p.chiedi_testo(nullptr, "Fissa il valore", "Nome dello snapshot (opzionale):"); }},
        {"numero", [&] { p.chiedi_numero(nullptr, "Vendi", "Prezzo di vendita:", 12.5, 0, 99999); }},
        {"intero", [&] { p.chiedi_intero(nullptr, "Apri il sigillato", "Quanti:", 1, 1, 3); }},
        {"elemento",
         [&] {
           p.chiedi_elemento(nullptr, "Sposta", "Collezione:", {"Principale", "Doppioni"});
         }},
        {"salva", [&] { p.file_da_salvare(nullptr, "Esporta", QDir(dir).filePath("collezione.xlsx"), filtro); }},
        {"apri", [&] { p.file_da_aprire(nullptr, "Foto della carta", dir, "Immagini (*.png *.jpg)"); }},
        {"cartella", [&] { p.cartella(nullptr, "Scegli dove salvare", dir); }},
    };
    const QStringList testi = leggi_dialogo(apri.at(cosa));
    QVERIFY2(!testi.contains(QStringLiteral("(nessun dialogo)")), "il dialogo non si è aperto");
    const QStringList inglesi = inglesi_in(testi);
    QVERIFY2(inglesi.isEmpty(), qPrintable(inglesi.join(QStringLiteral("; "))));
  }

  // Boxes that only tell something close with "Chiudi", as the program's own windows do (Qt's
  // Italian "OK" is not the program's word).
  void scatole_che_si_chiudono_data() {
    QTest::addColumn<QString>("cosa");
    QTest::newRow("informazione") << "informa";
    QTest::newRow("avviso") << "avvisa";
    QTest::newRow("azione fallita") << "guardia";
    QTest::newRow("istruzioni delle offerte gradate") << "istruzioni";
  }
  void scatole_che_si_chiudono() {
    QFETCH(QString, cosa);
    const std::map<QString, std::function<void()>> apri = {
        {"informa", [&] { p.informa(nullptr, "Fatto", "Valore salvato."); }},
        {"avvisa", [&] { p.avvisa(nullptr, "Excel", "Esportazione non disponibile"); }},
        {"guardia", [&] { desktop::ui::notifica(nullptr, desktop::ui::Gravita::critico, "Salva", "disco pieno"); }},
        {"istruzioni", [&] { desktop::dialogs::GradataBox::istruzioni(nullptr, "cardtrader"); }},
    };
    QStringList bottoni;
    leggi_dialogo(apri.at(cosa), [&](QDialog* d) { bottoni = prova::bottoni_in_fondo(d); });
    QCOMPARE(bottoni, QStringList{QStringLiteral("Chiudi")});
  }

  // A file's date in the file view as an Italian reads it, whatever the system's locale ("17 Dec
  // 2025" under C).
  void date_dei_file_in_italiano() {
    const QString nome = QStringLiteral("data.png");
    QFile f(QDir(dir()).filePath(nome));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();  // a write left for the close would stamp the file with the time of the close
    const QDateTime quando(QDate(2025, 12, 17), QTime(10, 30));
    QVERIFY(f.setFileTime(quando, QFileDevice::FileModificationTime));
    f.close();
    QString data;
    QStringList teste_tagliate;
    leggi_dialogo([&] { p.file_da_aprire(nullptr, "Foto della carta", dir()); },
                  [&](QDialog* d) {
                    auto* v = d->findChild<QTreeView*>(QStringLiteral("treeView"));
                    if (!v) return;
                    const auto* m = v->model();
                    for (int r = 0; r < m->rowCount(v->rootIndex()); ++r)
                      if (m->index(r, 0, v->rootIndex()).data().toString() == nome)
                        data = m->index(r, 3, v->rootIndex()).data().toString();
                    // The column heads are whole ("Data di modifica", not "Data di modific").
                    const QHeaderView* h = v->header();
                    for (int c = 0; c < h->count(); ++c) {
                      const QString testa = m->headerData(c, Qt::Horizontal).toString();
                      if (h->fontMetrics().horizontalAdvance(testa) + 12 > h->sectionSize(c)) teste_tagliate << testa;
                    }
                  });
    QCOMPARE(data, QLocale(QLocale::Italian, QLocale::Italy).toString(quando, QLocale::ShortFormat));
    QVERIFY2(teste_tagliate.isEmpty(), qPrintable(teste_tagliate.join(", ")));
  }

  // The kinds of the file view are Italian whatever the system's language ("PNG image" under C):
  // the program's own kinds by their names, any other from the MIME database in the default
  // locale, which the start-up's step makes Italian.
  void tipi_dei_file_in_italiano() {
    QCOMPARE(QLocale().language(), QLocale::Italian);
    const std::map<QString, QByteArray> file = {{"tipo.png", QByteArray::fromHex("89504e470d0a1a0a")},
                                                {"tipo.xlsx", QByteArray("PK")},
                                                {"tipo.txt", QByteArray("testo")}};
    for (const auto& [nome, inizio] : file) {
      QFile f(QDir(dir()).filePath(nome));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(inizio);
    }
    std::map<QString, QString> tipi;
    leggi_dialogo([&] { p.file_da_aprire(nullptr, "Foto della carta", dir()); },
                  [&](QDialog* d) {
                    auto* v = d->findChild<QTreeView*>(QStringLiteral("treeView"));
                    if (!v) return;
                    const auto* m = v->model();
                    for (int r = 0; r < m->rowCount(v->rootIndex()); ++r) {
                      const QString n = m->index(r, 0, v->rootIndex()).data().toString();
                      if (file.count(n)) tipi[n] = m->index(r, 2, v->rootIndex()).data().toString();
                    }
                  });
    QCOMPARE(tipi[QStringLiteral("tipo.png")], QStringLiteral("Immagine PNG"));
    QCOMPARE(tipi[QStringLiteral("tipo.xlsx")], QStringLiteral("Foglio di calcolo Excel"));
    QCOMPARE(tipi[QStringLiteral("tipo.txt")], QStringLiteral("Documento in testo semplice"));
  }

  // The file dialog that the program opens on Linux is Qt's own, not the desktop's.
  void il_dialogo_dei_file_e_quello_di_qt() {
    bool di_qt = false;
    leggi_dialogo([&] { p.file_da_aprire(nullptr, "Foto della carta", dir()); },
                  [&](QDialog* d) { di_qt = qobject_cast<QFileDialog*>(d) != nullptr; });
    QVERIFY(di_qt);
  }
};

QTEST_MAIN(TestTraduzioni)
#include "test_traduzioni.moc"
