#pragma once
// The News page and its checker: the latest articles of the maker's feed, kept for the whole run
// by `NotizieNuove` (the main window's "news", whose count of unseen articles is the badge of
// the page), shown as cards that open the article in the browser.
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/sito.h"
#include "desktop/screens/base.h"
#include "desktop/ui/attese_immagini.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace desktop {
class AppContext;
namespace ui {
class CardArt;
class Lavoro;
}  // namespace ui
}  // namespace desktop

namespace desktop::news {

inline constexpr const char* CHIAVE_VISTO = "news_visto";
inline constexpr int INTERVALLO_ORE = 2;
inline constexpr double TIMEOUT = 20;
// A real feed is some tens of KiB; the bounds only stop a broken or hostile server.
inline constexpr std::uint64_t MASSIMO_FEED = 4u << 20;
// What the page shows at most: articles, and characters of a card's texts (longer ones end in
// "…"). An address longer than MASSIMO_INDIRIZZO is no address.
inline constexpr int MASSIMO_ARTICOLI = 100;
inline constexpr std::size_t MASSIMO_TITOLO = 300;
inline constexpr std::size_t MASSIMO_RIASSUNTO = 1000;
inline constexpr std::size_t MASSIMO_FONTE = 80;
inline constexpr std::size_t MASSIMO_INDIRIZZO = 4096;
inline const QStringList MESI = {QStringLiteral("gen"), QStringLiteral("feb"), QStringLiteral("mar"),
                                 QStringLiteral("apr"), QStringLiteral("mag"), QStringLiteral("giu"),
                                 QStringLiteral("lug"), QStringLiteral("ago"), QStringLiteral("set"),
                                 QStringLiteral("ott"), QStringLiteral("nov"), QStringLiteral("dic")};
inline const QString MSG_FALLITO_PAGINA =
    QStringLiteral("Non riesco a caricare le news: controlla la connessione e premi «Aggiorna».");
inline const QString MSG_CARICO_PAGINA = QStringLiteral("Carico le news…");
// The source named by the credit line.
inline const QString FONTE_URL = QString::fromUtf8(core::sito::SITO);
QString fonte_nome();

struct Articolo {
  QString link;
  QString titolo;
  QString immagine;
  QString fonte;
  QString data;
  QString riassunto;
};

// The age of an article as its card shows it ("oggi, 09:30", "ieri", "3 giorni fa", "12 ott",
// "12 ott 2023"); empty for a text that is not ISO 8601. `adesso` is local time.
QString quando(const QString& iso, const QDateTime& adesso = QDateTime::currentDateTime());

// The articles of a feed document (the first MASSIMO_ARTICOLI), those without link or title
// dropped and their texts cut to the bounds above; throws with the feed's `errore` (or
// "nessuna notizia") when none is left.
QList<Articolo> leggi_feed(const std::string& corpo);

struct OpzioniNotizie {
  QString url = QString::fromUtf8(core::sito::NEWS_URL);
  int primo_ms = 6000;
  int intervallo_ms = INTERVALLO_ORE * 3600 * 1000;
};

class NotizieNuove : public QObject {
  Q_OBJECT
  Q_PROPERTY(int nuove READ nuove)

 public:
  using Opzioni = OpzioniNotizie;
  NotizieNuove(AppContext& ctx, QObject* parent = nullptr, Opzioni opzioni = {});
  ~NotizieNuove() override;

  // The count for the badge.
  int nuove() const;
  void segna_viste();
  bool in_corso() const { return in_corso_; }
  QTimer* timer() const { return timer_; }

  AppContext& ctx;
  QList<Articolo> articoli;
  std::optional<QString> ultimo_errore;

 public slots:
  void avvia();
  void controlla(bool forza = false);

 signals:
  void cambiato();

 private:
  void esito(const QList<Articolo>& nuovi, const QString& errore);
  Opzioni opzioni_;
  QTimer* timer_ = nullptr;
  QPointer<ui::Lavoro> th_;
  bool in_corso_ = false;
};

// The card of one article; a left click on it or on its picture opens the article.
class SchedaNotizia : public QFrame {
  Q_OBJECT

 public:
  SchedaNotizia(AppContext& ctx, const Articolo& articolo, bool grande = false, QWidget* parent = nullptr);
  const Articolo& articolo() const { return articolo_; }

  ui::CardArt* art = nullptr;
  QLabel* meta = nullptr;
  QLabel* titolo = nullptr;
  QLabel* riassunto = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void apri() const;
  Articolo articolo_;
};

}  // namespace desktop::news

namespace desktop::screens {

class NewsScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "news";
  static constexpr const char* titolo = "News";
  static constexpr const char* icona = "news";

  explicit NewsScreen(AppContext& ctx, QWidget* parent = nullptr);

  void build() override;
  void refresh() override;
  void on_show() override;

  // The cards now shown, and how many times they were rebuilt.
  QList<news::SchedaNotizia*> schede() const;
  int ridisegni() const { return ridisegni_; }
  QLabel* vuoto() const { return vuoto_; }
  QLabel* credito() const { return credito_; }

 private:
  news::NotizieNuove* checker() const;
  void ridisegna();

  QVBoxLayout* lista_ = nullptr;
  QLabel* vuoto_ = nullptr;
  QLabel* credito_ = nullptr;
  QPointer<news::NotizieNuove> collegato_;
  ui::AtteseImmagini attese_;
  int ridisegni_ = 0;
};

}  // namespace desktop::screens
