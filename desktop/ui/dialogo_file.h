#pragma once
// The program's file dialogs. Qt's own dialog (off Windows and macOS) names each file's kind and
// icon by reading the file; opening and closing any descriptor of the store drops every POSIX
// lock the process holds on it, and another connection may then checkpoint and delete the WAL
// under the running program. These dialogs name kinds from file names alone.
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QIcon>
#include <QString>

namespace desktop::ui {

// Kind and icon of a file from its name only: nothing here opens the file.
class TipiDaiNomi : public QAbstractFileIconProvider {
 public:
  TipiDaiNomi();
  QIcon icon(IconType tipo) const override;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

 private:
  QIcon cartella_, file_, unita_, computer_;
};

// Shows a file dialog and gives the chosen path, the empty text when the user cancels. `dove` is
// a folder, or a file's path (its folder, with its name proposed); empty, the folder of the last
// choice or the home folder.
QString scegli_file(QWidget* parent, const QString& titolo, const QString& dove, const QString& filtro,
                    QFileDialog::AcceptMode modo, QFileDialog::FileMode file);

}  // namespace desktop::ui
