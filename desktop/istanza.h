#pragma once
// One window per store: two windows on the same store would each show figures the other has
// changed under it. A lock file beside the store says who holds it, and a local socket lets a
// second start ask the first window to come to the front. Both are named from the store's file
// as its links resolve, so every path to one file meets the same guard.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include "core/errore.h"

namespace desktop {

inline const QString MSG_GIA_APERTO = QStringLiteral(
    "Brivalto è già aperto su questo archivio (%1): ti porto alla sua finestra. Lavora in quella: due "
    "finestre sullo stesso archivio mostrerebbero cifre diverse.");

// A store another window holds: nothing of it was opened. The text is MSG_GIA_APERTO.
struct ArchivioGiaAperto : core::Errore {
  explicit ArchivioGiaAperto(const QString& archivio) : core::Errore(MSG_GIA_APERTO.arg(archivio).toStdString()) {}
};

class IstanzaUnica : public QObject {
  Q_OBJECT

 public:
  explicit IstanzaUnica(const QString& archivio, QObject* parent = nullptr);
  ~IstanzaUnica() override;

  // True when this process now holds the store, or no lock can be made beside it; false when
  // another program holds it.
  bool prendi();
  // Lets the store go: a later start opens it.
  void lascia();
  // From a refused start: asks the window that holds the store to show itself; false when it
  // did not answer.
  bool chiedi_di_mostrarsi();

  // The store's file with its links resolved, also before it exists (a new store's folder).
  const QString& archivio() const { return archivio_; }
  static QString canonico(const QString& archivio);
  // The lock file beside the store's canonical file.
  static QString file_blocco(const QString& archivio);

 signals:
  // Another start found this store held.
  void mostra_richiesto();

 private:
  QString archivio_;
  QString nome_;
  QLockFile blocco_;
  QLocalServer server_;
};

}  // namespace desktop
