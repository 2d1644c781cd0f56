#pragma once
// The page framework: every page of the side navigation is a Screen, made known to the main
// window by a registrar object in its own .cpp.
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <source_location>
#include <string_view>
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

  // Pages build no widgets here: build() runs on the first show.
  explicit Screen(AppContext& ctx, QWidget* parent = nullptr);

  virtual void build() {}
  virtual void refresh() {}
  // The page's navigation entry, called before it is shown when the navigation carries arguments.
  virtual void apri(const Argomenti&) {}
  // First call: build, refresh, and one more refresh once the event loop runs; later: refresh.
  // An override calls the base first.
  virtual void on_show();

  // Asks the top-level window to show another page; nothing when it has no `mostra`.
  void naviga(const QString& key, const Argomenti& argomenti = {});

  bool built() const { return _built; }

  // The data the page last drew: true when the context's data changed since the last call that
  // gave true (and at the first call), recording the version. A refresh that finds nothing
  // changed reuses what it drew.
  bool dati_cambiati();
  // Makes the next dati_cambiati() true, for a redraw the data alone would not ask for.
  void ridisegna_alla_prossima() { versione_ = 0; }
  // False for a page that another page of its window's stack hides: such a page leaves a data
  // change to its next show (the user cannot tell). A page outside a stack is always in view.
  bool in_vista() const;

 protected:
  AppContext& ctx;
  bool _built = false;

 private:
  quint64 versione_ = 0;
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
