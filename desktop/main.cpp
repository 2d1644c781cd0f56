// Interim start-up: opens and migrates the user's store in the data folder and shows the window.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>

#include "core/db.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Tamvero");
  QApplication::setApplicationName("Brivalto");
  try {
    const QString dati = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dati);
    auto db = core::db::connect(QDir(dati).filePath("brivalto.db").toStdString());
    QMainWindow w;
    w.setWindowTitle("Brivalto");
    w.showMaximized();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Brivalto", QString::fromUtf8(e.what()));
    return 1;
  }
}
