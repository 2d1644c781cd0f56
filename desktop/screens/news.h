#pragma once
// The News page: the articles kept by the news checker (desktop/notizie.h), shown as cards that
// open the article in the browser.
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/sito.h"
#include "desktop/notizie.h"
#include "desktop/screens/base.h"
#include "desktop/ui/attese_immagini.h"

class QLabel;
class QVBoxLayout;

namespace desktop {
class AppContext;
namespace ui {
class CardArt;
}
}  // namespace desktop

namespace desktop::news {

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

// The age of an article as its card shows it ("oggi, 09:30", "ieri", "3 giorni fa", "12 ott",
// "12 ott 2023"); empty for a text that is not ISO 8601. `adesso` is local time.
QString quando(const QString& iso, const QDateTime& adesso = QDateTime::currentDateTime());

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
  ServizioNotizie* checker_() const;
  void ridisegna_();

  QVBoxLayout* lista_ = nullptr;
  QLabel* vuoto_ = nullptr;
  QLabel* credito_ = nullptr;
  QPointer<ServizioNotizie> collegato_;
  ui::AtteseImmagini attese_;
  int ridisegni_ = 0;
};

}  // namespace desktop::screens
