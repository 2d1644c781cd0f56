#include "desktop/ui/dialogo_file.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace desktop::ui {

TipiDaiNomi::TipiDaiNomi() {
  // Made here, on the interface thread: the dialog's model asks for icons from a thread of its own.
  QStyle* s = QApplication::style();
  cartella_ = s->standardIcon(QStyle::SP_DirIcon);
  file_ = s->standardIcon(QStyle::SP_FileIcon);
  unita_ = s->standardIcon(QStyle::SP_DriveHDIcon);
  computer_ = s->standardIcon(QStyle::SP_ComputerIcon);
}

QIcon TipiDaiNomi::icon(IconType tipo) const {
  switch (tipo) {
    case Computer:
    case Desktop:
    case Network:
      return computer_;
    case Drive:
      return unita_;
    case Folder:
    case Trashcan:
      return cartella_;
    case File:
      break;
  }
  return file_;
}

QIcon TipiDaiNomi::icon(const QFileInfo& info) const {
  if (info.isRoot()) return unita_;
  if (info.isDir()) return cartella_;
  const QMimeType m = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
  return m.isDefault() ? file_ : QIcon::fromTheme(m.iconName(), QIcon::fromTheme(m.genericIconName(), file_));
}

QString TipiDaiNomi::type(const QFileInfo& info) const {
  if (info.isRoot()) return QStringLiteral("Unità");
  if (info.isDir()) return QStringLiteral("Cartella");
  // The kinds of the files the program reads and writes, in Italian whatever the system's
  // language (the types' own names come in English here).
  static const QHash<QString, QString> NOSTRI = {
      {QStringLiteral("db"), QStringLiteral("Database SQLite")},
      {QStringLiteral("sqlite"), QStringLiteral("Database SQLite")},
      {QStringLiteral("xlsx"), QStringLiteral("Foglio di calcolo Excel")},
      {QStringLiteral("csv"), QStringLiteral("Testo CSV")},
      {QStringLiteral("pdf"), QStringLiteral("Documento PDF")},
      {QStringLiteral("png"), QStringLiteral("Immagine PNG")},
      {QStringLiteral("jpg"), QStringLiteral("Immagine JPEG")},
      {QStringLiteral("jpeg"), QStringLiteral("Immagine JPEG")},
      {QStringLiteral("webp"), QStringLiteral("Immagine WebP")},
      {QStringLiteral("tif"), QStringLiteral("Immagine TIFF")},
      {QStringLiteral("tiff"), QStringLiteral("Immagine TIFF")},
      {QStringLiteral("bmp"), QStringLiteral("Immagine BMP")},
  };
  if (const auto n = NOSTRI.constFind(info.suffix().toLower()); n != NOSTRI.constEnd()) return *n;
  const QMimeType m = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
  if (!m.isDefault() && !m.comment().isEmpty()) return m.comment();
  const QString estensione = info.suffix().toUpper();
  return estensione.isEmpty() ? QStringLiteral("File") : QStringLiteral("File ") + estensione;
}

namespace {

const QLocale ITALIANO(QLocale::Italian, QLocale::Italy);

// The file view's dates and sizes the Italian way: Qt's model writes them in the system's
// locale, which on a computer set to English (or to C) reads "17 Dec 2026".
class DateItaliane : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& i, int ruolo) const override {
    const auto* m = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (m && ruolo == Qt::DisplayRole && i.column() == COLONNA_DATA)
      return ITALIANO.toString(m->lastModified(mapToSource(i)), QLocale::ShortFormat);
    if (m && ruolo == Qt::DisplayRole && i.column() == COLONNA_DIMENSIONE && !m->isDir(mapToSource(i)))
      return ITALIANO.formattedDataSize(m->size(mapToSource(i)));
    return QIdentityProxyModel::data(i, ruolo);
  }

 private:
  static constexpr int COLONNA_DIMENSIONE = 1;
  static constexpr int COLONNA_DATA = 3;
};

// A file dialog that reads in Italian whatever the system's locale, its dates too.
void italiano(QFileDialog& d) {
  d.setLocale(ITALIANO);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
  // Qt's own dialog (Windows and macOS show the system's, in its language), wider than Qt opens
  // it so that its columns' heads show whole.
  d.setProxyModel(new DateItaliane(&d));
  const QRect schermo = d.screen() ? d.screen()->availableGeometry() : QRect(0, 0, 1366, 768);
  d.resize(std::min(860, schermo.width() - 40), std::min(520, schermo.height() - 80));
  // The places show their names; size, kind and date are as wide as their Italian heads and
  // values; the file's name takes the rest.
  if (auto* divisore = d.findChild<QSplitter*>(QStringLiteral("splitter"))) divisore->setSizes({190, d.width() - 190});
  if (auto* vista = d.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* h = vista->header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < h->count(); ++c) h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
#endif
}

// Where the last choice was made: the next dialog without a place of its own opens there.
QString& ultima_cartella() {
  static QString c;
  return c;
}

}  // namespace

QString scegli_file(QWidget* parent, const QString& titolo, const QString& dove, const QString& filtro,
                    QFileDialog::AcceptMode modo, QFileDialog::FileMode file) {
  // Declared first, so it outlives the dialog's model and the thread that lists files for it.
  TipiDaiNomi tipi;
  // The dialog lists its first folder as soon as it exists, with Qt's own kinds: it starts on
  // the root, which holds no store, and goes to `dove` once it names kinds from names.
  QFileDialog d(parent, titolo, QDir::rootPath(), filtro);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
  d.setOption(QFileDialog::DontUseNativeDialog);
#endif
  d.setIconProvider(&tipi);
  d.setAcceptMode(modo);
  d.setFileMode(file);
  if (file == QFileDialog::Directory) d.setOption(QFileDialog::ShowDirsOnly);
  italiano(d);
  const QString inizio = !dove.isEmpty() ? dove : !ultima_cartella().isEmpty() ? ultima_cartella() : QDir::homePath();
  const QFileInfo luogo(inizio);
  if (luogo.isDir()) {
    d.setDirectory(luogo.absoluteFilePath());
  } else {
    d.setDirectory(luogo.absolutePath());
    d.selectFile(luogo.fileName());
  }
  if (d.exec() != QDialog::Accepted) return {};
  ultima_cartella() = d.directory().absolutePath();
  return d.selectedFiles().value(0);
}

}  // namespace desktop::ui
