/*
 * Serves a prepared table to a view in two stages: the sample rows alone after imposta, then the
 * whole table after mostra_tutte. A row shown is translated by riga_ into its position in the full
 * table, and typed prices are kept under that position, so they stay with their copy when the
 * stage changes. An edit is stored, announced to the view and handed to prezzo_scritto; the
 * prepared row itself stays as it was.
 */
#include "desktop/screens/vendi_modello.h"

#include "desktop/ui/componenti.h"

namespace desktop::screens::vendi {

void Modello::imposta(Tabella t) {
  beginResetModel();
  tabella_ = std::move(t);
  campione_ = true;
  scritti_.clear();
  endResetModel();
}

void Modello::mostra_tutte() {
  if (!campione_) return;
  beginResetModel();
  campione_ = false;
  endResetModel();
}

QString Modello::possesso(int riga) const {
  if (riga < 0 || riga >= rowCount()) return {};
  return tabella_.righe[riga_(riga)].possesso_id;
}

// The table is flat: a valid parent is a cell, and a cell has no children.
int Modello::rowCount(const QModelIndex& padre) const {
  if (padre.isValid()) return 0;
  return static_cast<int>(campione_ ? tabella_.campione.size() : tabella_.righe.size());
}

int Modello::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : int(COLONNE.size()); }

QString Modello::testo_(std::size_t riga, int colonna) const {
  if (colonna == COL_PREZZO)
    if (const auto it = scritti_.find(riga); it != scritti_.end()) return it->second;
  return tabella_.righe[riga].testi[static_cast<std::size_t>(colonna)];
}

QVariant Modello::data(const QModelIndex& i, int ruolo) const {
  if (!i.isValid() || i.row() >= rowCount() || i.column() >= columnCount()) return {};
  switch (ruolo) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return testo_(riga_(i.row()), i.column());
    case Qt::TextAlignmentRole:
      // The columns from "Qtà" on.
      return i.column() >= 4 ? QVariant(int(ui::A_DESTRA)) : QVariant();
    case Qt::UserRole:
      return i.column() == 0 ? QVariant(tabella_.righe[riga_(i.row())].possesso_id) : QVariant();
    default:
      return {};
  }
}

QVariant Modello::headerData(int sezione, Qt::Orientation o, int ruolo) const {
  if (o == Qt::Horizontal && ruolo == Qt::DisplayRole && sezione >= 0 && sezione < COLONNE.size())
    return COLONNE[sezione];
  return QAbstractTableModel::headerData(sezione, o, ruolo);
}

Qt::ItemFlags Modello::flags(const QModelIndex& i) const {
  if (!i.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (i.column() == COL_PREZZO) f |= Qt::ItemIsEditable;
  return f;
}

bool Modello::setData(const QModelIndex& i, const QVariant& valore, int ruolo) {
  if (!i.isValid() || ruolo != Qt::EditRole || i.column() != COL_PREZZO || i.row() >= rowCount()) return false;
  // The key is the table's row, not the one shown: with a sample of {2, 7}, an edit in shown row 1
  // is stored under 7.
  const std::size_t r = riga_(i.row());
  const QString testo = valore.toString();
  // An edit that leaves the text as it was is no edit.
  if (testo == testo_(r, COL_PREZZO)) return false;
  scritti_[r] = testo;
  emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
  // Called last, when the text is already stored and shown; the callback may be unset.
  if (prezzo_scritto) prezzo_scritto(tabella_.righe[r].possesso_id, testo);
  return true;
}

}  // namespace desktop::screens::vendi
