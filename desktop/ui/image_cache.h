#pragma once
// Pictures of cards, products, logos and articles, by ordered candidate lists. Answers from
// memory or disk at once, otherwise downloads from the interface thread and announces the
// picture through `ready` under the chain's key (its first candidate).
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace desktop::ui {

class ImageCache : public QObject {
  Q_OBJECT
 public:
  static constexpr int MEMORIA_KB = 262144;
  static constexpr qint64 ATTESA_DOPO_FALLIMENTO_MS = 90'000;
  static constexpr int TIMEOUT_MS = 20'000;
  // A request that is still going after this long (a server that trickles) gives way to the
  // next candidate.
  static constexpr int SCADENZA_MS = 60'000;
  // Bytes of one picture, declared or received: a larger answer is dropped unread and the next
  // candidate tried.
  static constexpr qint64 MASSIMO_BYTE = 25 * 1024 * 1024;
  // Bytes the network layer may hold for a reply before the interface thread takes them: a
  // busy interface thread makes the connection wait instead of the memory grow.
  static constexpr qint64 BUFFER_BYTE = 256 * 1024;
  static inline const QString LOG_ERRORI = QStringLiteral("immagini_fallite.log");

  // `cartella` is the cache folder (the data folder's `img`); `radici_asset` the folders
  // whose files `asset:` candidates may name. Anything outside them is never read.
  explicit ImageCache(const QString& cartella, const QStringList& radici_asset = {}, QObject* parent = nullptr);

  // The picture when available now; otherwise a download starts (or is skipped) and its
  // result arrives through `ready`.
  std::optional<QPixmap> get(const QStringList& urls);
  std::optional<QPixmap> get(const QString& url) { return get(QStringList{url}); }

  static QString key_of(const QStringList& urls);
  static QString key_of(const QString& url) { return url; }

  void set_radici_asset(const QStringList& radici);
  // Monotonic milliseconds; tests move time forward without waiting.
  void set_orologio(std::function<qint64()> orologio) { orologio_ = std::move(orologio); }
  void set_scadenza_ms(int ms) { scadenza_ms_ = ms; }
  void set_massimo_byte(qint64 byte) { massimo_byte_ = byte; }

  QString cartella() const { return cartella_; }
  // The disk file of a key: <cartella>/<h[0:2]>/<h>.<ext>, h the SHA-1 of the key.
  QString file_di(const QString& key) const;
  int richieste_in_corso() const { return in_volo_.size(); }

  // Pure rules, visible for tests.
  static QString estensione_di(const QString& key);
  static QString indirizzo_richiesta(const QString& url);
  static QString referer_per(const QString& url);
  static bool indirizzo_web(const QString& candidato);
  // The Pokémon TCG API's stand-in for a missing picture.
  static bool segnaposto_ptcg(const QString& url, const QSize& misura);

 signals:
  void ready(const QString& key, const QPixmap& picture);

 private:
  std::optional<QPixmap> carica_asset(const QString& candidato) const;
  // Downloading now, or failed less than ATTESA_DOPO_FALLIMENTO_MS ago.
  bool in_attesa(const QString& key) const;
  void scarica(const QString& key, const QString& url);
  void concluso(QNetworkReply* reply, const QString& key, const QString& url, const QByteArray& corpo, bool troppo);
  void prossimo_tentativo(const QString& key, const QString& url);
  void registra_errore(const QString& stato, const QString& testo, const QString& url) const;
  qint64 adesso() const;

  QString cartella_;
  QStringList radici_;  // canonical paths
  QNetworkAccessManager* rete_;
  QSet<QString> in_volo_;
  QHash<QString, QStringList> restanti_;
  QHash<QString, qint64> fallite_;
  QElapsedTimer monotono_;
  std::function<qint64()> orologio_;
  int scadenza_ms_ = SCADENZA_MS;
  qint64 massimo_byte_ = MASSIMO_BYTE;
};

}  // namespace desktop::ui
