/*
 * Finds a picture for an ordered list of candidates, whose first non-empty entry is the key in
 * memory, on disk and in the signal. get looks in memory, then at the leading local candidates,
 * then on disk, and last starts a download. scarica sends the request, concluso judges the answer,
 * and prossimo_tentativo moves to a variant or to the next candidate until one works or the key is
 * marked as failed. The requests in flight, the candidates left and the failure times are kept by
 * key and without locks, so calls belong on the interface thread.
 */
#include "desktop/ui/image_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmapCache>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "core/http.h"
#include "core/regex.h"

namespace desktop::ui {

namespace {

const QString PREFISSO_ASSET = QStringLiteral("asset:");
const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";
const char* ACCEPT = "image/avif,image/webp,image/apng,image/*,*/*;q=0.8";
const char* ACCEPT_LANGUAGE = "it-IT,it;q=0.9,en;q=0.8";
const QString CT_NUDO = QStringLiteral("https://cardtrader.com/");
const QString CT_WWW = QStringLiteral("https://www.cardtrader.com/");
// The Pokémon TCG API's stand-in for a missing picture has exactly this size.
const QString PTCG_HOST = QStringLiteral("images.pokemontcg.io");
const QSize PTCG_SEGNAPOSTO(640, 892);
const QString SENZA_STATO = QStringLiteral("---");

bool nel_dominio(const QString& host, const QString& dominio) {
  return host == dominio || host.endsWith(QLatin1Char('.') + dominio);
}

QString host_di(const QString& url) { return QUrl(url).host().toLower(); }

// An empty first entry must not become the key of the chain.
QStringList senza_vuoti(const QStringList& urls) {
  QStringList out;
  for (const auto& u : urls)
    if (!u.isEmpty()) out << u;
  return out;
}

}  // namespace

ImageCache::ImageCache(const QString& cartella, const QStringList& radici_asset, QObject* parent)
    : QObject(parent), cartella_(cartella), rete_(new QNetworkAccessManager(this)) {
  QDir().mkpath(cartella_);
  // QPixmapCache is shared by the whole application, so this limit (262144 KB, that is 256 MB)
  // covers its other users as well.
  QPixmapCache::setCacheLimit(MEMORIA_KB);
  // The timer has to be running before adesso is first asked, as elapsed() means nothing on a
  // timer that was not started.
  monotono_.start();
  set_radici_asset(radici_asset);
}

void ImageCache::set_radici_asset(const QStringList& radici) {
  radici_.clear();
  for (const auto& r : radici) {
    // The canonical path of a folder that does not exist is empty, so a root must exist when it is
    // set; one created later counts only after another call.
    const QString c = QFileInfo(r).canonicalFilePath();
    if (!c.isEmpty()) radici_ << c;
  }
}

qint64 ImageCache::adesso() const { return orologio_ ? orologio_() : monotono_.elapsed(); }

QString ImageCache::key_of(const QStringList& urls) { return urls.isEmpty() ? QString() : urls.front(); }

QString ImageCache::estensione_di(const QString& key) {
  const int punto = key.lastIndexOf(QLatin1Char('.'));
  // The dot must lie within the last six characters, which leaves at most five for the extension.
  // "pic.webp" gives "webp"; in "pic.png?v=12" the dot is at 3, before 12 - 6 = 6, so the answer
  // is "img".
  if (punto < 0 || punto < key.size() - 6) return QStringLiteral("img");
  const QString ext = key.mid(punto + 1).toLower();
  // The key is outside text: only a plain short extension reaches the file name.
  static const core::Regex valida("[a-z0-9]{1,5}");
  if (!valida.intero(ext.toStdString())) return QStringLiteral("img");
  return ext;
}

QString ImageCache::file_di(const QString& key) const {
  // The hash gives a name of fixed length with no character a file system would refuse, and its
  // first two digits spread the files over up to 256 subfolders. Changing this rule would leave
  // the pictures already stored unfound.
  const QString h = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
  return QDir(cartella_).filePath(h.left(2) + QLatin1Char('/') + h + QLatin1Char('.') + estensione_di(key));
}

QString ImageCache::indirizzo_richiesta(const QString& url) {
  // Only the address of the request changes; the key, and with it the disk file, keeps the address
  // the caller gave.
  if (url.startsWith(CT_NUDO)) return CT_WWW + url.mid(CT_NUDO.size());
  return url;
}

QString ImageCache::referer_per(const QString& url) {
  const QString host = host_di(url);
  if (nel_dominio(host, QStringLiteral("cardmarket.com"))) return QStringLiteral("https://www.cardmarket.com/");
  if (nel_dominio(host, QStringLiteral("bulbagarden.net")))
    return QStringLiteral("https://bulbapedia.bulbagarden.net/");
  if (nel_dominio(host, QStringLiteral("cardtrader.com"))) return CT_WWW;
  return {};
}

bool ImageCache::indirizzo_web(const QString& candidato) {
  // Strict mode refuses malformed text that the tolerant parser would mend. "asset:a.png" parses,
  // but has no host, so it counts as local.
  const QUrl u(candidato, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString schema = u.scheme().toLower();
  return schema == QLatin1String("https") || schema == QLatin1String("http");
}

// Neither test is enough alone: pictures from other hosts may have this size, and this host serves
// real pictures of other sizes.
bool ImageCache::segnaposto_ptcg(const QString& url, const QSize& misura) {
  return nel_dominio(host_di(url), PTCG_HOST) && misura == PTCG_SEGNAPOSTO;
}

std::optional<QPixmap> ImageCache::carica_asset(const QString& candidato) const {
  if (!candidato.startsWith(PREFISSO_ASSET)) return std::nullopt;
  // Resolved (links followed) before the check, so no "..", link or odd prefix leaves the roots.
  const QString percorso = QFileInfo(candidato.mid(PREFISSO_ASSET.size())).canonicalFilePath();
  if (percorso.isEmpty()) return std::nullopt;
  bool dentro = false;
  // The roots are canonical as well, so plain text comparison works. The slash keeps
  // "/data/img2/a.png" out of the root "/data/img".
  for (const auto& r : radici_)
    if (percorso.startsWith(r + QLatin1Char('/'))) dentro = true;
  if (!dentro) return std::nullopt;
  QPixmap p;
  if (!p.load(percorso) || p.isNull()) return std::nullopt;
  return p;
}

std::optional<QPixmap> ImageCache::get(const QStringList& urls) {
  QStringList catena = senza_vuoti(urls);
  if (catena.isEmpty()) return std::nullopt;
  // The key stays the first candidate even when a later one supplies the picture, so the next call
  // with the same list finds it.
  const QString key = catena.front();
  QPixmap p;
  if (QPixmapCache::find(key, &p)) return p;
  // Local pictures first; candidates of any other scheme (file:, data:, qrc:...) are skipped.
  while (!catena.isEmpty() && !indirizzo_web(catena.front())) {
    if (auto a = carica_asset(catena.front())) {
      QPixmapCache::insert(key, *a);
      return a;
    }
    catena.pop_front();
  }
  if (catena.isEmpty()) return std::nullopt;
  // A key on its way, or failed a moment ago, was not on disk when it was asked: a page that
  // makes its tiles again at every key or scroll would hash and look it up each time.
  if (!in_attesa(key)) {
    // A file that exists but cannot be decoded falls through to the download, and a good answer
    // then replaces it.
    const QString file = file_di(key);
    if (QFileInfo::exists(file) && p.load(file) && !p.isNull()) {
      QPixmapCache::insert(key, p);
      return p;
    }
  }
  const QString testa = catena.takeFirst();
  // Stored before the request leaves, because prossimo_tentativo takes the next candidates from
  // here.
  restanti_[key] = catena;
  scarica(key, testa);
  return std::nullopt;
}

bool ImageCache::in_attesa(const QString& key) const {
  if (in_volo_.contains(key)) return true;
  const auto it = fallite_.constFind(key);
  // The clock is monotonic, so a change of the system time does not stretch or cut the wait. A
  // failure at 1,000 ms blocks the key up to 90,999 ms and frees it at 91,000.
  return it != fallite_.constEnd() && adesso() - it.value() < ATTESA_DOPO_FALLIMENTO_MS;
}

void ImageCache::scarica(const QString& key, const QString& url) {
  // One request at a time for a key: callers that ask meanwhile are all served by the same
  // `ready`.
  if (in_volo_.contains(key)) return;
  if (auto it = fallite_.find(key); it != fallite_.end()) {
    if (adesso() - it.value() < ATTESA_DOPO_FALLIMENTO_MS) return;
    fallite_.erase(it);
  }
  const QString indirizzo = indirizzo_richiesta(url);
  QNetworkRequest req{QUrl(indirizzo)};
  // Redirects may go from http to https, but not from https down to http.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  req.setMaximumRedirectsAllowed(5);
  req.setTransferTimeout(TIMEOUT_MS);
  req.setRawHeader("User-Agent", USER_AGENT);
  req.setRawHeader("Accept", ACCEPT);
  req.setRawHeader("Accept-Language", ACCEPT_LANGUAGE);
  if (const QString r = referer_per(indirizzo); !r.isEmpty()) req.setRawHeader("Referer", r.toUtf8());
  in_volo_.insert(key);
  QNetworkReply* reply = rete_->get(req);
  reply->setReadBufferSize(BUFFER_BYTE);
  // The body is taken as it comes, so a hostile or broken server never gets to fill the memory:
  // an answer declared or grown beyond the bound is dropped at once.
  struct Ricevuto {
    QByteArray corpo;
    bool troppo = false;
  };
  // The handlers run after this function has returned, so the body they fill together needs shared
  // ownership.
  auto ricevuto = std::make_shared<Ricevuto>();
  const qint64 massimo = massimo_byte_;
  auto oltre = [reply, ricevuto] {
    // Set before abort(), which can emit finished at once: concluso must already see that the size
    // was the cause.
    ricevuto->troppo = true;
    ricevuto->corpo.clear();
    reply->abort();
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, massimo, oltre] {
    // A server may leave the length out; the count made as the bytes arrive then sets the bound
    // alone.
    const QVariant l = reply->header(QNetworkRequest::ContentLengthHeader);
    if (l.isValid() && l.toLongLong() > massimo) oltre();
  });
  connect(reply, &QNetworkReply::readyRead, reply, [reply, ricevuto, massimo, oltre] {
    if (ricevuto->troppo) return;
    // Counted before reading: with a limit of 100, 90 bytes held and 20 waiting make 110, and the
    // 20 are never copied.
    if (ricevuto->corpo.size() + reply->bytesAvailable() > massimo) return oltre();
    ricevuto->corpo += reply->readAll();
  });
  // The transfer time-out only catches silence; this one bounds the whole request.
  auto* scadenza = new QTimer(reply);
  scadenza->setSingleShot(true);
  connect(scadenza, &QTimer::timeout, reply, [reply] { reply->abort(); });
  scadenza->start(scadenza_ms_);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key, indirizzo, ricevuto] {
    // Takes what arrived after the last readyRead. An aborted reply is closed and must not be
    // read.
    if (!ricevuto->troppo && reply->isOpen()) ricevuto->corpo += reply->readAll();
    concluso(reply, key, indirizzo, ricevuto->corpo, ricevuto->troppo);
  });
}

void ImageCache::concluso(QNetworkReply* reply, const QString& key, const QString& url, const QByteArray& corpo,
                          bool troppo) {
  // This runs inside a signal of the reply, so deleting it directly would pull it from under its
  // own call.
  reply->deleteLater();
  // Must come before prossimo_tentativo, since scarica turns away a key that is still in flight.
  in_volo_.remove(key);
  const bool errore = troppo || reply->error() != QNetworkReply::NoError;
  if (errore) {
    const QVariant stato = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A failure below HTTP, such as an unknown host or a time-out, has no status code and is
    // logged with dashes.
    registra_errore(stato.isValid() ? QString::number(stato.toInt()) : SENZA_STATO,
                    troppo
                        ? QString::fromStdString("immagine oltre il limite di " + core::http::testo_byte(massimo_byte_))
                        : reply->errorString(),
                    url);
  }
  QPixmap p;
  bool riuscita = false;
  if (!errore) {
    // Decoding is the real test of an answer: an HTML page sent with status 200 fails here and
    // leads to the next candidate, without a line in the log.
    riuscita = p.loadFromData(corpo) && !p.isNull();
    if (riuscita && segnaposto_ptcg(url, p.size())) riuscita = false;
  }
  if (!riuscita) {
    prossimo_tentativo(key, url);
    return;
  }
  const QString file = file_di(key);
  QDir().mkpath(QFileInfo(file).absolutePath());
  // QSaveFile writes aside and renames on commit, so a half-written picture never takes the final
  // name. If the write fails the picture is still delivered, and is merely downloaded again
  // another time.
  QSaveFile f(file);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(corpo);
    f.commit();
  }
  // Stored before the signal, so that a slot calling get can find it in memory.
  QPixmapCache::insert(key, p);
  emit ready(key, p);
}

// Cheap variants of the failed address come before the rest of the chain. A key ending in
// "/high.webp" is tried next as "/high.png", then as "/low.png", then gives way to the next
// candidate. Each replacement removes the text it looks for, so the steps come to an end.
void ImageCache::prossimo_tentativo(const QString& key, const QString& url) {
  QString altro = url;
  if (const int i = url.indexOf(QLatin1String(".webp")); i >= 0) {
    scarica(key, altro.replace(i, 5, QStringLiteral(".png")));
    return;
  }
  if (const int i = url.indexOf(QLatin1String("/high.")); i >= 0) {
    scarica(key, altro.replace(i, 6, QStringLiteral("/low.")));
    return;
  }
  QStringList& restanti = restanti_[key];
  while (!restanti.isEmpty()) {
    // Shortens the stored list itself, so a further failure resumes after this candidate.
    const QString c = restanti.takeFirst();
    if (indirizzo_web(c)) {
      scarica(key, c);
      return;
    }
    if (auto a = carica_asset(c)) {
      QPixmapCache::insert(key, *a);
      emit ready(key, *a);
      return;
    }
  }
  restanti_.remove(key);
  // The chain is used up: from now the key waits ATTESA_DOPO_FALLIMENTO_MS before the network is
  // asked again.
  fallite_[key] = adesso();
}

void ImageCache::registra_errore(const QString& stato, const QString& testo, const QString& url) const {
  QFile f(QDir(cartella_).filePath(LOG_ERRORI));
  if (!f.open(QIODevice::Append)) return;
  QString riga = stato + QLatin1Char('\t') + testo + QLatin1Char('\t') + url;
  // An error text may contain line breaks, and the log keeps one failure to a line.
  riga.replace(QLatin1Char('\n'), QLatin1Char(' '));
  f.write((riga + QLatin1Char('\n')).toUtf8());
}

}  // namespace desktop::ui
