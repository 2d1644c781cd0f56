#pragma once
// The selling page's table model over the rows its read prepared: the view asks only for the
// cells it paints, so a new set of rows costs the interface the same whatever their number.
#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <map>

#include "desktop/screens/vendi_testi.h"

namespace desktop::screens::vendi {

class Modello : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // New rows, shown at first as their sample alone (the page measures the columns on it);
  // texts typed into the old rows go with them.
  void imposta(Tabella t);
  // Every row of the table set.
  void mostra_tutte();
  const Tabella& tabella() const { return tabella_; }
  // The copy id of a row shown.
  QString possesso(int riga) const;

  // A price typed into a row's cell (only a text other than the one shown): its copy id and
  // the text.
  std::function<void(const QString& possesso_id, const QString& testo)> prezzo_scritto;

  int rowCount(const QModelIndex& padre = {}) const override;
  int columnCount(const QModelIndex& padre = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo = Qt::DisplayRole) const override;
  QVariant headerData(int sezione, Qt::Orientation o, int ruolo = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;
  bool setData(const QModelIndex& i, const QVariant& valore, int ruolo = Qt::EditRole) override;

 private:
  std::size_t riga_(int r) const {
    return static_cast<std::size_t>(campione_ ? tabella_.campione[static_cast<std::size_t>(r)] : r);
  }
  QString testo_(std::size_t riga, int colonna) const;

  Tabella tabella_;
  bool campione_ = false;
  // Texts typed into the price cells, kept as typed until new rows come (a text that is not a
  // number stays in its cell).
  std::map<std::size_t, QString> scritti_;
};

}  // namespace desktop::screens::vendi
