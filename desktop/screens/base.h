#pragma once
// The page framework: every page of the side navigation is a Screen, made known to the main
// window by a registrar object in its own .cpp.
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {
class AppContext;
}

namespace desktop::screens {

// The keyword arguments of a navigation (e.g. espansione_id).
using Argomenti = QVariantMap;

class Screen : public QWidget {
  Q_OBJECT

 public:
  // Each page class sets these.
  static constexpr const char* key = "";
  static constexpr const char* titolo = "";
  static constexpr const char* icona = "card";

  // Pages build no widgets here: build() runs on the first show. A change of the data
  // (collezione_cambiata) refreshes a built page in view; a hidden one refreshes at its next show.
  explicit Screen(AppContext& ctx, QWidget* parent = nullptr);

  virtual void build() {}
  // Draws what the store holds; a page whose inputs did not change since its last drawing
  // keeps it (its readings say so, lettura.h).
  virtual void refresh() {}
  // The page's navigation entry, called before it is shown when the navigation carries arguments.
  virtual void apri(const Argomenti&) {}
  // First call: build, refresh, and one more refresh once the event loop runs; later: refresh.
  // Each looks for another connection's writes first. An override calls the base first.
  virtual void on_show();

  // True while the page is still drawing what it reads (its workers, or parts made from the event
  // loop); a page that can tell when that ends emits occupata_cambiata then.
  virtual bool occupata() const { return false; }

  // A start page that can begin its reads before it is built (while the window is made) does so
  // here; the others wait for their first show.
  virtual void leggi_in_anticipo() {}

  // Asks the top-level window to show another page; nothing when it is no Navigatore.
  void naviga(const QString& key, const Argomenti& argomenti = {});

  bool built() const { return built_; }
  // Builds the page while it is hidden and reads its data (the program is idle), so that its
  // first show only refreshes; nothing when it is built.
  void prepara();

  // False for a page that another page of its window's stack hides, or, outside a stack, that is
  // not shown: such a page leaves a data change to its next show (the user cannot tell).
  bool in_vista() const;

 signals:
  void occupata_cambiata();

 protected:
  // Builds the page without drawing it, for an entry that needs its widgets before its show.
  void costruisci();
  AppContext& ctx;

 private:
  bool built_ = false;
};

struct ScreenInfo {
  QString key;
  QString titolo;
  QString icona;
  std::function<Screen*(AppContext&)> factory;
  int ordine = 0;
  bool in_nav = true;
  QString modulo;  // the page's module (file stem): breaks ties of ordine
};

using Registro = std::vector<ScreenInfo>;

// The one registry of the process, sorted by (ordine, modulo).
Registro& REGISTRY();

// Adds an entry keeping the registry in (ordine, modulo) order; equal pairs keep their order.
void registra(Registro& registro, ScreenInfo info);

// The stem of a source file path ("desktop/screens/catalogo.cpp" -> "catalogo").
QString modulo_di(std::string_view file);

// In a page's .cpp:  static const screens::Registra<CatalogoScreen> registrato{20};
template <class T>
struct Registra {
  explicit Registra(int ordine, bool in_nav = true, std::source_location dove = std::source_location::current()) {
    registra(REGISTRY(), ScreenInfo{QString::fromUtf8(T::key), QString::fromUtf8(T::titolo),
                                    QString::fromUtf8(T::icona), [](AppContext& c) -> Screen* { return new T(c); },
                                    ordine, in_nav, modulo_di(dove.file_name())});
  }
};

}  // namespace desktop::screens
