#include "desktop/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

#include "core/catalogo.h"
#include "core/errore.h"
#include "desktop/istanza.h"

#ifndef BRIVALTO_DESKTOP_DIR
#define BRIVALTO_DESKTOP_DIR ""
#endif

namespace desktop {

namespace {

theme::Theme tema_iniziale(const QString& nome) {
  try {
    return theme::Theme::load(nome);
  } catch (const std::exception& e) {
    if (nome == QStringLiteral("light")) throw;
    qWarning().noquote() << QString::fromUtf8(e.what()) << "- uso il tema light";
    return theme::Theme::load(QStringLiteral("light"));
  }
}

// Changes only when another connection commits to the file.
std::int64_t versione_archivio(core::Db& db) { return db.execAndGet("PRAGMA data_version").getInt64(); }

// The guard of the store at `p`, taken; a store another window holds is refused, and that window
// asked to come to the front.
std::unique_ptr<IstanzaUnica> prendi_archivio(const QString& p) {
  auto i = std::make_unique<IstanzaUnica>(p);
  if (i->prendi()) return i;
  i->chiedi_di_mostrarsi();
  throw ArchivioGiaAperto(p);
}

}  // namespace

QString cartella_dati(const QString& nome) {
  const QString accanto = QDir(QCoreApplication::applicationDirPath()).filePath(nome);
  if (QFileInfo(accanto).isDir()) return accanto;
  const QString sorgenti = QDir(QString::fromUtf8(BRIVALTO_DESKTOP_DIR)).filePath(nome);
  if (!QString::fromUtf8(BRIVALTO_DESKTOP_DIR).isEmpty() && QFileInfo(sorgenti).isDir()) return sorgenti;
  return accanto;
}

QString servizio_credenziali() { return ORG + QLatin1Char('/') + APP_NAME; }

AppContext::AppContext(QObject* parent) : AppContext(true, parent) {}

AppContext::AppContext(bool segreti_subito, QObject* parent)
    : AppContext(Opzioni{.segreti_subito = segreti_subito}, parent) {}

AppContext::AppContext(Opzioni o, QObject* parent)
    : QObject(parent),
      settings_(ORG, APP_NAME),
      data_dir_(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
      una_finestra_(o.una_finestra),
      credenziali_(servizio_credenziali()) {
  // Connected first, so every other receiver already sees the new version.
  connect(this, &AppContext::collezione_cambiata, this, [this] { ++versione_dati_; });
  if (data_dir_.isEmpty() || !QDir().mkpath(data_dir_))
    throw core::Errore(QStringLiteral("impossibile creare la cartella dei dati %1").arg(data_dir_).toStdString());
  theme_ = tema_iniziale(settings_.value(QStringLiteral("tema"), QStringLiteral("light")).toString());
  // asset: candidates may name only files shipped with the program.
  immagini_ = std::make_unique<ui::ImageCache>(QDir(data_dir_).filePath(QStringLiteral("img")),
                                               QStringList{QString::fromStdString(core::catalogo::ASSET_DIR().string()),
                                                           cartella_dati(QStringLiteral("assets"))});
  // Before the store is opened: two starts at once must not both migrate it.
  if (una_finestra_) custodisci_(prendi_archivio(db_path()));
  db_ = std::make_unique<core::Db>(core::db::connect(db_path().toStdString()));
  versione_archivio_ = versione_archivio(*db_);
  if (o.segreti_subito) leggi_segreti();
}

void AppContext::leggi_segreti() {
  // Read once, in the background: nothing at start waits for the credential store.
  if (credenziali_.stato(QLatin1String(CHIAVE_TOKEN)) == Credenziali::Stato::da_leggere)
    credenziali_.richiedi(CHIAVE_TOKEN, &settings_, CHIAVE_TOKEN);
}

AppContext::~AppContext() = default;

QString AppContext::db_path() const {
  const QString p = settings_.value(QStringLiteral("db_path")).toString();
  return p.isEmpty() ? QDir(data_dir_).filePath(QStringLiteral("brivalto.db")) : p;
}

void AppContext::custodisci_(std::unique_ptr<IstanzaUnica> i) {
  connect(i.get(), &IstanzaUnica::mostra_richiesto, this, &AppContext::mostra_richiesto);
  istanza_ = std::move(i);
}

void AppContext::set_db_path(const QString& p) {
  // The new store's guard before it is opened; the old one's goes only once the new one opened.
  std::unique_ptr<IstanzaUnica> guardia;
  if (una_finestra_ && !(istanza_ && istanza_->archivio() == IstanzaUnica::canonico(p))) guardia = prendi_archivio(p);
  auto nuovo = std::make_unique<core::Db>(core::db::connect(p.toStdString()));
  versione_archivio_ = versione_archivio(*nuovo);
  db_ = std::move(nuovo);
  if (guardia) custodisci_(std::move(guardia));
  settings_.setValue(QStringLiteral("db_path"), p);
  prezzi_cambiati();
  emit collezione_cambiata();
}

void AppContext::lascia_archivio() {
  if (istanza_) istanza_->lascia();
}

bool AppContext::scritture_altrui() {
  const std::int64_t v = versione_archivio(*db_);
  if (v == versione_archivio_) return false;
  versione_archivio_ = v;
  ++versione_dati_;
  prezzi_cambiati();
  return true;
}

QMap<QString, QString> AppContext::indirizzo() const {
  QMap<QString, QString> d;
  for (const char* campo : CAMPI_INDIRIZZO)
    d.insert(campo, settings_.value(QStringLiteral("indirizzo/") + campo).toString());
  const QString paese = d.value("country_code").toUpper();
  d["country_code"] = paese.isEmpty() ? QStringLiteral("IT") : paese;
  return d;
}

void AppContext::set_indirizzo(const QMap<QString, QString>& d) {
  for (const char* campo : CAMPI_INDIRIZZO)
    settings_.setValue(QStringLiteral("indirizzo/") + campo, d.value(campo).trimmed());
}

QString AppContext::cardtrader_token() {
  // Earlier versions kept the token in clear: that copy is still used until the move succeeds.
  return credenziali_.attuale(QLatin1String(CHIAVE_TOKEN));
}

void AppContext::set_cardtrader_token(const QString& t) {
  const QString token = t.trimmed();
  // The old clear copy would come back on the next read: it goes whatever the store answers.
  settings_.remove(CHIAVE_TOKEN);
  settings_.sync();
  if (token.isEmpty())
    credenziali_.elimina(CHIAVE_TOKEN);
  else
    credenziali_.scrivi(CHIAVE_TOKEN, token);
}

void AppContext::set_cardtrader_token(const QString& t, QObject* contesto, Credenziali::Fatto fatto) {
  const QString token = t.trimmed();
  settings_.remove(CHIAVE_TOKEN);
  settings_.sync();
  if (token.isEmpty())
    credenziali_.elimina(CHIAVE_TOKEN, contesto, std::move(fatto));
  else
    credenziali_.scrivi(CHIAVE_TOKEN, token, contesto, std::move(fatto));
}

QString AppContext::fonte_prezzi() const {
  const QString f = settings_.value(QStringLiteral("fonte_prezzi")).toString();
  return f.isEmpty() ? QStringLiteral("cardmarket") : f;
}

void AppContext::set_fonte_prezzi(const QString& f) {
  settings_.setValue(QStringLiteral("fonte_prezzi"), f);
  prezzi_cambiati();
  emit collezione_cambiata();
}

void AppContext::set_tema(const QString& nome) {
  theme::Theme nuovo = theme::Theme::load(nome);
  (void)nuovo.qss();
  settings_.setValue(QStringLiteral("tema"), nome);
  theme_ = std::move(nuovo);
  emit tema_cambiato(theme_);
}

std::optional<QString> AppContext::ultimo_listino() {
  if (!core::db::esiste_tabella(*db_, "prezzi_mercato")) return std::nullopt;
  // The index leads with the source: one seek per source, where a plain MAX(data) would read
  // the whole index, which grows with the catalogue.
  SQLite::Statement q(*db_,
                      "WITH RECURSIVE f(x) AS (SELECT MIN(fonte) FROM prezzi_mercato"
                      " UNION ALL SELECT (SELECT MIN(fonte) FROM prezzi_mercato WHERE fonte > f.x) FROM f"
                      " WHERE f.x IS NOT NULL) "
                      "SELECT MAX((SELECT MAX(data) FROM prezzi_mercato WHERE fonte = f.x)) FROM f"
                      " WHERE f.x IS NOT NULL");
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return QString::fromStdString(q.getColumn(0).getString());
}

}  // namespace desktop
