#include "desktop/istanza.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace desktop {

namespace {

constexpr int ATTESA_MS = 2000;
const QByteArray RICHIESTA = QByteArrayLiteral("mostra\n");

QString nome_server(const QString& canonico) {
  return QStringLiteral("brivalto-") +
         QString::fromLatin1(QCryptographicHash::hash(canonico.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
}

}  // namespace

QString IstanzaUnica::canonico(const QString& archivio) {
  const QFileInfo f(archivio);
  if (const QString c = f.canonicalFilePath(); !c.isEmpty()) return c;
  // Not there yet (a new profile's first start): its folder's links resolved, its own name kept.
  const QString cartella = QFileInfo(f.absolutePath()).canonicalFilePath();
  return cartella.isEmpty() ? QDir::cleanPath(f.absoluteFilePath()) : QDir(cartella).filePath(f.fileName());
}

QString IstanzaUnica::file_blocco(const QString& archivio) { return canonico(archivio) + QStringLiteral(".lock"); }

IstanzaUnica::IstanzaUnica(const QString& archivio, QObject* parent)
    : QObject(parent),
      archivio_(canonico(archivio)),
      nome_(nome_server(archivio_)),
      blocco_(archivio_ + QStringLiteral(".lock")) {
  // Held for as long as the window is open, however long: only a lock whose process is gone is
  // stale.
  blocco_.setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (!s->canReadLine()) return;
        if (s->readLine() == RICHIESTA) emit mostra_richiesto();
        s->disconnectFromServer();
      });
    }
  });
}

IstanzaUnica::~IstanzaUnica() = default;

bool IstanzaUnica::prendi() {
  if (blocco_.isLocked()) return true;
  // A folder where no lock file can be made (a store on a read-only disk) holds no guard: the
  // program opens as it did before.
  if (!blocco_.tryLock(0)) return blocco_.error() != QLockFile::LockFailedError;
  // Holding the lock, any socket left by a program that ended badly is this program's to clear.
  QLocalServer::removeServer(nome_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(nome_);
  return true;
}

void IstanzaUnica::lascia() {
  server_.close();
  if (blocco_.isLocked()) blocco_.unlock();
}

bool IstanzaUnica::chiedi_di_mostrarsi() {
  QLocalSocket s;
  s.connectToServer(nome_);
  if (!s.waitForConnected(ATTESA_MS)) return false;
  s.write(RICHIESTA);
  const bool ok = s.waitForBytesWritten(ATTESA_MS);
  s.disconnectFromServer();
  if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(ATTESA_MS);
  return ok;
}

}  // namespace desktop
