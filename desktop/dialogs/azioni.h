#pragma once
// The actions on one copy of the collection: the panel a click on a copy opens (detail, one copy
// more or less, edit, opening a sealed product, sale price, sale, move, removal) and the edit
// and sale dialogs it opens. A copy listed on CardTrader is withdrawn first when asked, so no
// live listing outlives the copy it sells.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/collezione.h"
#include "core/importers/cardtrader.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace desktop {
class AppContext;
}
namespace desktop::ui {
class CampiValidi;
class CardArt;
}  // namespace desktop::ui

namespace desktop::dialogs {

class GradataBox;

class AzioniDialog : public QDialog {
  Q_OBJECT
 public:
  AzioniDialog(AppContext& ctx, const QString& possesso_id, QWidget* parent = nullptr);
  ~AzioniDialog() override;

  // False when the copy has no row among the held copies; exec() then gives Rejected at once.
  bool valida() const { return riga_.has_value(); }
  int exec() override;
  // The copy's row as read when the panel opened.
  const core::collezione::RigaCollezione& riga() const { return *riga_; }

  // Modal runner of the dialogs this one opens, replaced by tests (true when accepted).
  static inline std::function<bool(QDialog&)> esegui;
  // The CardTrader client's options (tests point it at the local fake server).
  static inline core::importers::cardtrader::OpzioniClient opzioni_client;

  // The actions, in the order of their buttons (on a valid panel only).
  void dettaglio();
  void aggiungi_copia();
  void togli_copia();
  void modifica();
  void apri_sigillato();
  void vendita();
  void segna_venduta();
  void sposta();
  void rimuovi();

  // True while a listing is being withdrawn (the buttons are disabled meanwhile).
  bool ritiro_in_corso() const { return ritiro_; }

  ui::CardArt* immagine = nullptr;
  QLabel* sopra = nullptr;
  QLabel* titolo = nullptr;
  std::vector<QLabel*> valori;  // Copie, Valore cad., Pagato cad., Origine
  QLabel* gradata = nullptr;
  QLabel* note = nullptr;
  std::vector<QPushButton*> bottoni;
  QPushButton* chiudi = nullptr;

 signals:
  // A withdrawal ended (done or failed); the action, when it went on, has run.
  void ritiro_concluso();

 private:
  void build_();
  void fine_();
  bool esegui_(QDialog& d);
  void on_img_(const QString& key, const QPixmap& p);
  void disconnect_();
  // Runs `azione` after asking about the copy's CardTrader listing, when it has one.
  void dopo_ritiro_(const QString& titolo_azione, std::function<void()> azione);

  AppContext& ctx_;
  QString id_;
  std::optional<core::collezione::RigaCollezione> riga_;
  std::optional<double> valore_;
  QString chiave_;
  QMetaObject::Connection conn_img_;
  bool ritiro_ = false;
};

class ModificaDialog : public QDialog {
  Q_OBJECT
 public:
  ModificaDialog(AppContext& ctx, const core::collezione::RigaCollezione& r, QWidget* parent = nullptr);

  // What the save writes, from the fields as they are.
  core::collezione::Campi campi() const;
  void salva();

  QSpinBox* quantita = nullptr;
  QComboBox* condizione = nullptr;  // none for a product
  QComboBox* variante = nullptr;    // none for a product
  QComboBox* lingua = nullptr;
  QDoubleSpinBox* prezzo = nullptr;
  QLineEdit* note = nullptr;
  GradataBox* gradata = nullptr;  // none for a product
  QPushButton* salva_btn = nullptr;

 private:
  AppContext& ctx_;
  core::collezione::RigaCollezione r_;
};

class VenditaDialog : public QDialog {
  Q_OBJECT
 public:
  VenditaDialog(AppContext& ctx, const core::collezione::RigaCollezione& r, QWidget* parent = nullptr);

  // Sells the copies typed, after asking about the copy's CardTrader listing when the sale takes
  // its last copy; accepted once sold.
  void registra();
  QString testo_incasso() const;
  bool ritiro_in_corso() const { return ritiro_; }

  QSpinBox* copie = nullptr;
  QDoubleSpinBox* prezzo = nullptr;
  QDoubleSpinBox* commissioni = nullptr;
  QLineEdit* dove = nullptr;
  QLabel* incasso = nullptr;
  QPushButton* registra_btn = nullptr;

 private:
  void aggiorna_();
  void vendi_();

  AppContext& ctx_;
  core::collezione::RigaCollezione r_;
  bool ritiro_ = false;
  ui::CampiValidi* validi_ = nullptr;
};

}  // namespace desktop::dialogs
