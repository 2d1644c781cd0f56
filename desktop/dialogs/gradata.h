#pragma once
// The graded-value box of a card copy: grading company, grade, and which value the copy takes
// (the list price, the mean of the catalogue's offers, one offer, or a figure of the user's,
// possibly read from the card's marketplace page). It only collects; the owner stores.
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/db.h"
#include "core/prezzi.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace desktop::dialogs {

inline const QString NESSUNA = QStringLiteral("Non gradata");

struct OpzioniGradataBox {
  // The copy's stored values.
  std::optional<QString> graded;
  std::optional<QString> valore_fonte;
  std::optional<double> valore_personale;
  QString variante = QStringLiteral("normal");
  int larghezza_etichette = 0;
  // The price source the copy is valued with (the ungraded fallback's figure).
  QString fonte = QString::fromLatin1(core::prezzi::FONTE_DEFAULT);
};

struct ValoriGradata {
  std::optional<QString> graded;
  std::optional<QString> valore_fonte;
  std::optional<double> valore_personale;
  bool operator==(const ValoriGradata&) const = default;
};

// A value read from a marketplace page: a group's mean or one offer's price.
struct SceltaGradata {
  QString ente;
  QString voto;
  double valore = 0;
  QString descrizione;
};

class GradataBox : public QWidget {
  Q_OBJECT
 public:
  GradataBox(core::Db& db, const QString& tipo, const QString& oid, const OpzioniGradataBox& o = {},
             QWidget* parent = nullptr);

  // "PSA 10"; none without a company.
  std::optional<QString> graded() const;
  ValoriGradata valori() const;

  // Whether the embedded web view is available in this installation.
  static bool disponibile();
  // The instruction box of a site ("cardmarket", "cardtrader"), shown modally; crea_istruzioni
  // makes it without showing it.
  static void istruzioni(QWidget* parent, const QString& sito = QStringLiteral("cardmarket"));
  static QMessageBox* crea_istruzioni(QWidget* parent, const QString& sito);

  // Takes a value read on the site named `nome_sito` as the copy's own figure.
  void applica_scelta(const SceltaGradata& s, const QString& nome_sito);

  QComboBox* ente;
  QComboBox* voto;
  QComboBox* valore;
  QDoubleSpinBox* personale;
  QLabel* spiegazione;
  QPushButton* leggi_cm;
  QPushButton* come_cm;
  QPushButton* leggi_ct;
  QPushButton* come_ct;

 signals:
  void cambiato();

 private:
  void riempi_voti(const std::optional<QString>& richiesto);
  void riempi_valori(const std::optional<QString>& vf, const std::optional<double>& vp);
  void aggiorna_stato();
  void seleziona_ente(const QString& codice);
  void leggi_pagina(const QString& sito);
  QString ente_scelto() const;
  QString tipo_scelto() const;

  core::Db& db_;
  std::string tipo_;
  std::string oid_;
  OpzioniGradataBox o_;
  std::vector<core::prezzi::GradoDisponibile> gradi_;
  std::optional<std::string> url_cm_;
  std::optional<std::string> url_ct_;
};

}  // namespace desktop::dialogs
