#pragma once
// A context for the page and dialog tests: a private profile (settings, data folder) whose store
// is a fresh copy of base.sql with the given scenario files, and a sqlite3 reader of that store.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app_context.h"
#include "tests/support/supporto.h"

namespace prova {

class ContestoProva {
 public:
  explicit ContestoProva(const std::vector<std::string>& scenari = {}) {
    static int n = 0;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(casa_.file("config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(casa_.file("dati")));
    desktop::APP_NAME = QStringLiteral("Brivalto-prova-%1").arg(++n);
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    QCoreApplication::setOrganizationName(desktop::ORG);
    const QString dati = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dati);
    db_path = QDir(dati).filePath(QStringLiteral("brivalto.db")).toStdString();
    {
      core::Db db = store_fixture(db_path);
      for (const auto& s : scenari) carica_sql(db, s);
    }
    ctx_ = std::make_unique<desktop::AppContext>();
  }

  desktop::AppContext& ctx() { return *ctx_; }
  // Closes the store, as the program does when it quits.
  void chiudi() { ctx_.reset(); }
  const std::filesystem::path& casa() const { return casa_.percorso(); }

  // The sqlite3 command's answer to a query on the store, trimmed.
  std::string sql(const std::string& query) const {
    auto u = esegui("sqlite3 " + virgolette(db_path) + " " + virgolette(query));
    while (!u.testo.empty() && (u.testo.back() == '\n' || u.testo.back() == '\r')) u.testo.pop_back();
    return u.testo;
  }

  std::string db_path;

 private:
  CartellaTemp casa_;
  std::unique_ptr<desktop::AppContext> ctx_;
};

}  // namespace prova
