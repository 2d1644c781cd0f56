#pragma once
// Widgets waiting for a picture of the image cache, by image key (`ImageCache::key_of`). Pages
// rebuild their widgets freely, so only weak pointers are kept: a widget deleted meanwhile is
// skipped, and its entry dropped.
//
//   attese.attendi(ImageCache::key_of(urls), art);            // when get() gave nothing
//   connect(cache, &ImageCache::ready, this, [this](const QString& k, const QPixmap& p) { attese.consegna(k, p); });
#include <QMultiHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>

namespace desktop::ui {

class CardArt;

class AtteseImmagini {
 public:
  using Consegna = std::function<void(const QPixmap&)>;

  // `w` waits for the picture of `key`; `consegna` receives it while `w` lives.
  void attendi(const QString& key, QObject* w, Consegna consegna);
  // A picture that waits for its own pixmap.
  void attendi(const QString& key, CardArt* art);

  // Gives the picture to every living widget waiting for `key` and forgets them; gives how many.
  int consegna(const QString& key, const QPixmap& picture);
  void svuota() { attese_.clear(); }
  // Living widgets still waiting.
  int in_attesa() const;

 private:
  struct Attesa {
    QPointer<QObject> w;
    Consegna consegna;
  };
  void pota();
  QMultiHash<QString, Attesa> attese_;
};

}  // namespace desktop::ui
