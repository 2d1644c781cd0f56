// Every file dialog of the program, shown on the store's folder, leaves the program's locks on the
// store as they were. Qt's own dialog read the store to name its kind («SQLite3 database»), and
// closing that descriptor dropped every POSIX lock the process held on it: the next other
// program to close the store then checkpointed and deleted the WAL under the running one, and a
// write was lost. The locks are read in the kernel's table, the other program is sqlite3.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

#include "desktop/centratura/centratura_tool.h"
#include "desktop/centratura/foto.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/screens/impostazioni.h"
#include "desktop/screens/vendi.h"
#include "tests/desktop/contesto_prova.h"
#include "tests/desktop/finestre_prova.h"

namespace {

// The POSIX locks that this process holds on `file`, as /proc/locks lists them:
// "1: POSIX  ADVISORY  READ 25320 fe:00:10952994 1073741826 1073742335".
int blocchi(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
  QFile f(QStringLiteral("/proc/locks"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  int n = 0;
  for (const QByteArray& riga : f.readAll().split('\n')) {
    const QList<QByteArray> c = riga.simplified().split(' ');
    if (c.size() < 6 || c[1] != "POSIX") continue;  // "->" marks a process waiting for a lock
    if (c[4].toLongLong() == ::getpid() && c[5].split(':').value(2).toULongLong() == st.st_ino) ++n;
  }
  return n;
}

// Runs `apri`, which blocks in one of the program's file dialogs; once it shows, the dialog goes
// to `cartella` and stays until it has named the kind of `file`, then it is cancelled. Gives what
// went wrong, empty when nothing did. Any other window that shows is read and closed.
QString sul_dialogo(const std::function<void()>& apri, const QString& cartella, const QString& file) {
  QString esito = QStringLiteral("nessun dialogo dei file");
  QObject durata;
  prova::a_ogni_finestra(
      [&](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d) return false;
        auto* dialogo = qobject_cast<QFileDialog*>(d);
        if (!dialogo) {
          esito = QStringLiteral("un'altra finestra: ") + d->windowTitle();
          d->reject();
          return false;
        }
        auto* m = dialogo->findChild<QFileSystemModel*>();
        if (!m) {
          esito = QStringLiteral("il dialogo non è quello di Qt");
        } else {
          // Greyed rather than hidden by the dialog's filter, the store keeps its row and kind.
          m->setNameFilterDisables(true);
          dialogo->setDirectory(cartella);
          const bool letto = QTest::qWaitFor(
              [&] {
                const QModelIndex i = m->index(file);
                return i.isValid() && !m->type(i).isEmpty();
              },
              20000);
          esito = letto ? QString() : QStringLiteral("il dialogo non ha mai mostrato il tipo di ") + file;
        }
        dialogo->reject();
        return true;
      },
      &durata);
  apri();
  return esito;
}

core::centratura::Immagine foto() {
  QImage im(630, 880, QImage::Format_RGB32);
  im.fill(QColor("#F1E7C8"));
  QPainter g(&im);
  g.fillRect(QRect(70, 40, 510, 780), QColor("#2F5D8A"));
  return desktop::centratura::foto::da_qimage(im);
}

}  // namespace

class TestDialoghiFile : public QObject {
  Q_OBJECT

  prova::CartellaTemp casa;

 private slots:
  void initTestCase() { qputenv("HOME", QByteArray::fromStdString(casa.percorso().string())); }

  void i_blocchi_restano_data() {
    QTest::addColumn<QString>("dialogo");
    for (const char* d : {"database", "collezione", "bilancio", "csv", "pdf", "foto"}) QTest::newRow(d) << d;
  }
  // Before and after each dialog the program holds its locks on the store and on its -shm; then
  // another program writes and closes the store, the program writes and closes it: both writes are
  // there.
  void i_blocchi_restano() {
    QFETCH(QString, dialogo);
    auto p = std::make_unique<prova::ContestoProva>(std::vector<std::string>{"vendita.sql"});
    desktop::AppContext& ctx = p->ctx();
    const std::string db = p->db_path, shm = db + "-shm";
    const QString cartella = QFileInfo(QString::fromStdString(db)).absolutePath();
    ctx.db().exec("SELECT count(*) FROM possessi");

    std::unique_ptr<QWidget> pagina;
    std::function<void()> apri;
    if (dialogo == "database") {
      auto* s = new desktop::screens::ImpostazioniScreen(ctx);
      pagina.reset(s);
      s->on_show();
      apri = [s] { s->b_scegli_db->click(); };
    } else if (dialogo == "collezione") {
      apri = [&] { desktop::dialogs::esporta_collezione(nullptr, ctx, std::nullopt); };
    } else if (dialogo == "bilancio") {
      auto* d = new desktop::dialogs::EsportaBilancioDialog(ctx, nullptr, QDate(2025, 1, 4));
      pagina.reset(d);
      apri = [d] { d->esporta->click(); };
    } else if (dialogo == "csv") {
      auto* s = new desktop::screens::VendiScreen(ctx);
      pagina.reset(s);
      s->show();
      s->on_show();
      apri = [s] { s->esporta->click(); };
    } else {
      auto* w = new desktop::centratura::CentraturaWidget(ctx);
      pagina.reset(w);
      w->resize(1300, 860);
      w->show();
      if (dialogo == "pdf") {
        w->carica(foto());
        const double x = w->img->w, y = w->img->h;
        w->foto->angoli = {{0, 0}, {x, 0}, {x, y}, {0, y}};
        w->foto->medi = desktop::centratura::foto::medi_dritti(w->foto->angoli);
        w->raddrizza_foto();
        QVERIFY(w->esporta->isEnabled());
        apri = [w] { w->esporta->click(); };
      } else {
        apri = [w] { w->apri->click(); };
      }
    }

    QVERIFY2(blocchi(db) > 0, "nessun blocco sull'archivio prima del dialogo");
    QVERIFY2(blocchi(shm) > 0, "nessun blocco sul -shm prima del dialogo");
    const QString esito = sul_dialogo(apri, cartella, QString::fromStdString(db));
    QVERIFY2(esito.isEmpty(), qPrintable(esito));
    QVERIFY2(blocchi(db) > 0, "il dialogo ha tolto i blocchi dell'archivio");
    QVERIFY2(blocchi(shm) > 0, "il dialogo ha tolto i blocchi del -shm");

    // Another program writes and closes the store; the program writes; the other reads that and
    // writes again; the program closes: every write is there.
    const auto scrivi = [&](const std::string& chiave) {
      return p->sql("INSERT INTO meta (chiave, valore) VALUES ('" + chiave +
                    "', 'sqlite3'); SELECT count(*) FROM meta;");
    };
    QVERIFY(!scrivi("prova_1").empty());
    core::db::set_meta(ctx.db(), "prova_2", "brivalto");
    QCOMPARE(p->sql("SELECT valore FROM meta WHERE chiave = 'prova_2';"), std::string("brivalto"));
    QVERIFY(!scrivi("prova_3").empty());
    pagina.reset();
    p->chiudi();
    QCOMPARE(p->sql("SELECT group_concat(chiave || '=' || valore, ' ') FROM "
                    "(SELECT * FROM meta WHERE chiave LIKE 'prova_%' ORDER BY chiave);"),
             std::string("prova_1=sqlite3 prova_2=brivalto prova_3=sqlite3"));
  }
};

QTEST_MAIN(TestDialoghiFile)
#include "test_dialoghi_file.moc"
