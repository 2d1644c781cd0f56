#pragma once
// One window per store: two windows on the same store would each show figures the other has
// changed under it. A lock file beside the store says who holds it, and a local socket lets a
// second start ask the first window to come to the front.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace desktop {

inline const QString MSG_GIA_APERTO = QStringLiteral(
    "Brivalto è già aperto su questo archivio (%1): ti porto alla sua finestra. Lavora in quella: due "
    "finestre sullo stesso archivio mostrerebbero cifre diverse.");

class IstanzaUnica : public QObject {
  Q_OBJECT

 public:
  explicit IstanzaUnica(const QString& archivio, QObject* parent = nullptr);
  ~IstanzaUnica() override;

  // True when this process now holds the store, or no lock can be made beside it; false when
  // another program holds it.
  bool prendi();
  // From a refused start: asks the window that holds the store to show itself; false when it
  // did not answer.
  bool chiedi_di_mostrarsi();

  // The lock file beside `archivio`.
  static QString file_blocco(const QString& archivio);

 signals:
  // Another start found this store held.
  void mostra_richiesto();

 private:
  QString nome_;
  QLockFile blocco_;
  QLocalServer server_;
};

}  // namespace desktop
