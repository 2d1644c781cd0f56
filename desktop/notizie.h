#pragma once
// The news checker: the latest articles of the maker's feed, read on a worker some seconds after
// start and then every two hours, kept for the whole run; its count of articles not yet seen is
// the badge of the News page.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/sito.h"
#include "desktop/servizi.h"

class QTimer;

namespace desktop {
class AppContext;
namespace ui {
class Lavoro;
}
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

// The articles of a feed document (the first MASSIMO_ARTICOLI), those without link or title
// dropped and their texts cut to the bounds above; throws with the feed's `errore` (or
// "nessuna notizia") when none is left.
QList<Articolo> leggi_feed(const std::string& corpo);

struct OpzioniNotizie {
  QString url = QString::fromUtf8(core::sito::NEWS_URL);
  int primo_ms = 6000;
  int intervallo_ms = INTERVALLO_ORE * 3600 * 1000;
};

class NotizieNuove : public ServizioNotizie {
  Q_OBJECT
 public:
  using Opzioni = OpzioniNotizie;
  NotizieNuove(AppContext& ctx, QObject* parent = nullptr, Opzioni opzioni = {});
  ~NotizieNuove() override;

  int nuove() const override;
  const QList<Articolo>& articoli() const override { return articoli_; }
  std::optional<QString> ultimo_errore() const override { return ultimo_errore_; }
  void segna_viste() override;
  bool in_corso() const { return in_corso_; }
  QTimer* timer() const { return timer_; }

  AppContext& ctx;

 public slots:
  void avvia() override;
  void controlla(bool forza = false) override;

 private:
  void esito(const QList<Articolo>& nuovi, const QString& errore);
  QList<Articolo> articoli_;
  std::optional<QString> ultimo_errore_;
  Opzioni opzioni_;
  QTimer* timer_ = nullptr;
  QPointer<ui::Lavoro> th_;
  bool in_corso_ = false;
};

}  // namespace desktop::news
