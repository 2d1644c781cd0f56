// The main window closed while the collection workbook is being written: the process still waits
// for its workers, but the store is let go with the window, so a start made meanwhile opens a
// window of its own instead of being promised one that is gone.
#include <QApplication>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <optional>

#include "desktop/avvio.h"
#include "desktop/dialogs/esporta.h"
#include "desktop/dialogs/esporta_lavoro.h"
#include "desktop/main_window.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"
#include "tests/desktop/programma_prova.h"

using prova::Avvio;
using Esito = prova::Avvio::Esito;

class TestAvvioChiusura : public QObject {
  Q_OBJECT

 private slots:
  void chiusa_durante_un_esportazione() {
    prova::ProfiloProgramma profilo;
    profilo.usa_qui();
    { auto db = prova::store_fixture(profilo.archivio().toStdString()); }
    QStringList avvisi;
    desktop::ui::imposta_notifica(
        [&](QWidget*, desktop::ui::Gravita, const QString& t, const QString& x) { avvisi << t + ": " + x; });
    desktop::ui::PrompterScritto pr({profilo.file("collezione.xlsx")});

    // The writer is held at its first report until the second start has shown what it does.
    std::atomic<bool> tenuto{false}, fermo{false}, via{false}, chiusa{false};
    desktop::dialogs::imposta_freno([&](const std::string&) {
      if (tenuto.exchange(true)) return;
      fermo = true;
      via.wait(false);
    });
    Esito esito = Esito::nulla;
    QString errori;
    std::unique_ptr<QThread> secondo(QThread::create([&] {
      chiusa.wait(false);
      if (!via) {
        Avvio a(profilo);
        esito = a.attendi(profilo.archivio());
        errori = a.errori;
      }
      via = true;
      via.notify_all();
    }));
    secondo->start();
    const auto libera = qScopeGuard([&] {
      chiusa = via = true;
      chiusa.notify_all();
      via.notify_all();
      secondo->wait();
      desktop::dialogs::imposta_freno({});
      desktop::ui::imposta_notifica({});
    });

    // The window as the start-up makes it (no services): the collection page's export, then,
    // once the writer is held, the window closed as the user closes it.
    desktop::MainWindow* w = nullptr;
    int passo = 0;
    QTimer guida;
    connect(&guida, &QTimer::timeout, this, [&] {
      if (!w) {
        for (QWidget* t : QApplication::topLevelWidgets())
          if (auto* m = qobject_cast<desktop::MainWindow*>(t)) w = m;
      } else if (passo == 0 && w->prima_pagina_piena()) {
        passo = 1;
        desktop::dialogs::esporta_collezione(w->screens.value(QStringLiteral("collezione")), w->ctx, std::nullopt);
      } else if (passo == 1 && fermo) {
        passo = 2;
        guida.stop();
        QVERIFY(w->close());
        chiusa = true;
        chiusa.notify_all();
      }
    });
    guida.start(10);
    QCOMPARE(desktop::finestra_principale({}), 0);
    QCOMPARE(passo, 2);
    QVERIFY(secondo->wait(180000));
    QVERIFY2(esito == Esito::finestra, qPrintable(QString(prova::nome(esito)) + ": " + errori));
    QVERIFY2(avvisi.isEmpty(), qPrintable(avvisi.join('\n')));
    QTRY_COMPARE(desktop::ui::Lavoro::vivi(), 0);
  }
};

QTEST_MAIN(TestAvvioChiusura)
#include "test_avvio_chiusura.moc"
