#pragma once
// The real program started on a private profile (its settings file and data folder under a
// scratch home), and what became of a start: its window's first page filled, the Italian refusal
// of a store another window holds, or its end.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <atomic>
#include <memory>

#include "desktop/app_context.h"
#include "desktop/istanza.h"
#include "tests/support/supporto.h"

namespace prova {

class ProfiloProgramma {
 public:
  ProfiloProgramma() {
    QDir().mkpath(cartella_dati());
    QDir().mkpath(config());
    // No catalogue check at start: nothing here goes out to the maker's server.
    imposta(QStringLiteral("aggiornamento_auto"), QStringLiteral("false"));
    imposta(QStringLiteral("manifest_url"), QStringLiteral("http://127.0.0.1:9/manifest.json"));
  }

  QString casa() const { return QString::fromStdString(casa_.percorso().string()); }
  QString config() const { return QDir(casa()).filePath(QStringLiteral("config")); }
  QString dati() const { return QDir(casa()).filePath(QStringLiteral("dati")); }
  // The program's data folder and its default store (not there until a start makes it).
  QString cartella_dati() const { return QDir(dati()).filePath(QStringLiteral("Tamvero/Brivalto")); }
  QString archivio() const { return QDir(cartella_dati()).filePath(QStringLiteral("brivalto.db")); }
  QString file(const QString& nome) const { return QDir(casa()).filePath(nome); }

  // A setting as the program reads it.
  void imposta(const QString& chiave, const QString& valore) {
    QSettings s(QDir(config()).filePath(QStringLiteral("Tamvero/Brivalto.conf")), QSettings::IniFormat);
    s.setValue(chiave, valore);
    s.sync();
  }

  QProcessEnvironment ambiente() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), casa());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dati());
    return env;
  }

  // This process's own contexts on the same profile, under the program's own names: call it
  // before anything in the process has read a setting (the settings' folder is fixed then).
  void usa_qui() const {
    qputenv("HOME", casa().toUtf8());
    qputenv("XDG_CONFIG_HOME", config().toUtf8());
    qputenv("XDG_DATA_HOME", dati().toUtf8());
    desktop::APP_NAME = QStringLiteral("Brivalto");
    QCoreApplication::setApplicationName(desktop::APP_NAME);
    QCoreApplication::setOrganizationName(desktop::ORG);
  }

 private:
  CartellaTemp casa_;
};

// One start of the real program on a profile, killed when it goes. Usable on any thread: it
// waits with its process's own blocking calls.
class Avvio {
 public:
  enum class Esito { finestra, rifiutato, finito, nulla };

  explicit Avvio(const ProfiloProgramma& p) {
    static std::atomic<int> n{0};
    segno_ = p.file(QStringLiteral("pagina-piena-%1").arg(++n));
    auto env = p.ambiente();
    env.insert(QStringLiteral("BRIVALTO_SEGNO_PAGINA_PIENA"), segno_);
    processo_ = std::make_unique<QProcess>();
    processo_->setProcessEnvironment(env);
    processo_->start(QStringLiteral(BRIVALTO_EXE), {});
  }
  ~Avvio() {
    processo_->kill();
    processo_->waitForFinished(30000);
  }
  Avvio(const Avvio&) = delete;
  Avvio& operator=(const Avvio&) = delete;

  // Waits for its first page filled, for the refusal of `archivio` (its box waits for a click
  // no one gives; the text goes to its error output too), or for its end.
  Esito attendi(const QString& archivio, int ms = 120000) {
    const QString rifiuto = desktop::MSG_GIA_APERTO.arg(archivio);
    const QDeadlineTimer fine(ms);
    while (!fine.hasExpired()) {
      errori += QString::fromUtf8(processo_->readAllStandardError());
      if (QFileInfo::exists(segno_)) return Esito::finestra;
      if (errori.contains(rifiuto)) return Esito::rifiutato;
      if (processo_->state() == QProcess::NotRunning) {
        errori += QString::fromUtf8(processo_->readAllStandardError());
        return errori.contains(rifiuto) ? Esito::rifiutato : Esito::finito;
      }
      processo_->waitForReadyRead(50);
    }
    return Esito::nulla;
  }

  QString errori;

 private:
  QString segno_;
  std::unique_ptr<QProcess> processo_;
};

inline const char* nome(Avvio::Esito e) {
  switch (e) {
    case Avvio::Esito::finestra:
      return "finestra";
    case Avvio::Esito::rifiutato:
      return "rifiutato";
    case Avvio::Esito::finito:
      return "finito";
    case Avvio::Esito::nulla:
      return "nulla";
  }
  return "?";
}

}  // namespace prova
