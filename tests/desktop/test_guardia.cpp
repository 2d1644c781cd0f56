// A fault of the store reaches the user in Italian, whichever way it comes to a window: a slot run
// under the guard (adding a copy, as the insert panel does) or a worker job's error. Each fault is
// made for real on a store file: another program's write lock held past the busy wait, a store
// that cannot grow (SQLite's page limit, a full disk to it), a file that cannot be written.
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <optional>

#include "core/collezione.h"
#include "core/db.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/lavoro.h"
#include "tests/support/sola_lettura.h"
#include "tests/support/supporto.h"

using desktop::ui::Lavoro;

namespace {

const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

void aggiungi_copia(core::Db& db) {
  core::collezione::aggiungi(db, PRINCIPALE, "carta", "sv01-081",
                             {.prezzo_pagato = 2.5, .note = std::string(20000, 'n'), .unisci = false});
}

std::string copie_e_movimenti(const std::string& path) {
  auto db = core::db::connect(path, false);
  return db
      .execAndGet(
          "SELECT (SELECT group_concat(id || quantita, ',') FROM possessi) || '|' || (SELECT count(*) FROM movimenti)")
      .getString();
}

// One fault: what holds it while it lasts, and what the connection that meets it needs.
struct Guasto {
  const char* nome;
  QString testo;
  std::function<std::shared_ptr<void>(const std::string& path)> prepara;  // held while the fault lasts
  std::function<void(core::Db&)> sulla_connessione;
};

std::vector<Guasto> guasti() {
  return {
      {"in uso", QString::fromUtf8(core::db::MSG_ARCHIVIO_IN_USO),
       [](const std::string& path) {
         auto altro = std::make_shared<core::Db>(core::db::connect(path, false));
         altro->exec("BEGIN IMMEDIATE");
         return std::shared_ptr<void>(altro.get(), [altro](void*) { altro->exec("ROLLBACK"); });
       },
       [](core::Db& db) { db.setBusyTimeout(200); }},
      {"disco pieno", QString::fromUtf8(core::db::MSG_DISCO_PIENO), [](const std::string&) { return nullptr; },
       [](core::Db& db) { db.exec("PRAGMA max_page_count = " + db.execAndGet("PRAGMA page_count").getString()); }},
      {"sola lettura", QString::fromUtf8(core::db::MSG_SOLA_LETTURA),
       [](const std::string& path) {
         auto sola = std::make_shared<prova::SolaLettura>(path);
         return sola->vale() ? std::shared_ptr<void>(sola) : nullptr;
       },
       [](core::Db&) {}},
  };
}

}  // namespace

class TestGuardia : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    tmp_.emplace();
    path_ = tmp_->file("brivalto.db");
    { auto db = prova::store_fixture(path_); }
    prima_ = copie_e_movimenti(path_);
    testi_.clear();
    desktop::ui::imposta_notifica([this](QWidget*, desktop::ui::Gravita, const QString& titolo, const QString& testo) {
      testi_ << titolo + ": " + testo;
    });
  }
  void cleanup() {
    desktop::ui::imposta_notifica({});
    tmp_.reset();
  }

  void la_guardia_dice_il_guasto_in_italiano() {
    for (const auto& g : guasti()) {
      testi_.clear();
      {
        const auto tieni = g.prepara(path_);
        if (!tieni && std::string(g.nome) == "sola lettura") QSKIP("il file non si può rendere non scrivibile qui");
        auto db = core::db::connect(path_, false);
        g.sulla_connessione(db);
        auto slot = desktop::ui::protetto(nullptr, QStringLiteral("Aggiungi"), [&] { aggiungi_copia(db); });
        slot();
      }
      QCOMPARE(testi_, QStringList{QStringLiteral("Aggiungi: ") + g.testo});
      QCOMPARE(copie_e_movimenti(path_), prima_);
    }
  }

  void un_lavoro_dice_il_guasto_in_italiano() {
    for (const auto& g : guasti()) {
      const auto tieni = g.prepara(path_);
      if (!tieni && std::string(g.nome) == "sola lettura") QSKIP("il file non si può rendere non scrivibile qui");
      auto* job = new Lavoro(
          [&g](Lavoro& l) {
            g.sulla_connessione(l.db());
            aggiungi_copia(l.db());
            return QVariant();
          },
          {.db_path = QString::fromStdString(path_), .migra = false});
      QSignalSpy fallito(job, &Lavoro::fallito);
      job->lancia();
      QVERIFY(fallito.wait(20000));
      QCOMPARE(fallito.at(0).at(0).toString(), g.testo);
      QTRY_COMPARE(Lavoro::vivi(), 0);
    }
    QCOMPARE(copie_e_movimenti(path_), prima_);
  }

 private:
  std::optional<prova::CartellaTemp> tmp_;
  std::string path_, prima_;
  QStringList testi_;
};

QTEST_MAIN(TestGuardia)
#include "test_guardia.moc"
