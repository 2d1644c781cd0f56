#pragma once
// The settings page: the new-version announcement, the store, price source and theme, the
// CardTrader token and address, the sync link with phone and other computers, the state of the
// local data with the manual checks, and the information card.
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>

#include "core/importers/cardtrader.h"
#include "core/sincronia_chiave.h"
#include "desktop/lettura.h"
#include "desktop/screens/base.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace desktop {
class ServizioAppNuova;
class ServizioCatalogo;
class ServizioSincronia;
namespace ui {
class Card;
}
}  // namespace desktop

namespace desktop::screens {

// The pairing dialog: the QR of the link and its typed code.
class DialogoCollega : public QDialog {
  Q_OBJECT
 public:
  DialogoCollega(const core::sincronia::Chiave& chiave, QWidget* parent = nullptr);
  QLabel* qr = nullptr;
  QLineEdit* codice = nullptr;
  QPushButton* fatto = nullptr;
};

// The services as the page uses them, found in the context by type; every call does nothing
// when its service is missing.
class ServiziPagina {
 public:
  explicit ServiziPagina(AppContext& ctx) : ctx_(ctx) {}
  ServizioAppNuova* app_nuova() const;
  ServizioSincronia* sincronia() const;
  ServizioCatalogo* aggiornatore() const;

  // app_nuova: the newer version and its notes, when one is known.
  std::optional<std::pair<QString, QString>> nuova_versione() const;
  void aggiorna_ora() const;
  void cerca_versione() const;
  // aggiornatore
  void controlla_catalogo() const;
  // sincronia
  QString descrizione() const;
  bool collegato() const;
  bool occupato() const;
  std::optional<core::sincronia::Chiave> chiave() const;
  void collega(const core::sincronia::Chiave& chiave) const;
  void sincronizza() const;
  void scollega(bool anche_server) const;

 private:
  AppContext& ctx_;
};

class ImpostazioniScreen : public Screen {
  Q_OBJECT

 public:
  static constexpr const char* key = "impostazioni";
  static constexpr const char* titolo = "Impostazioni";
  static constexpr const char* icona = "impostazioni";

  explicit ImpostazioniScreen(AppContext& ctx, QWidget* parent = nullptr);

  void build() override;
  void refresh() override;

  // The CardTrader client of the token check (tests point it at their server).
  core::importers::cardtrader::OpzioniClient opzioni_client;

  ServiziPagina servizi{ctx};

  // Widgets, for the tests and the tour.
  ui::Card* card_nuova = nullptr;
  QLabel* lbl_nuova = nullptr;
  QLabel* lbl_note = nullptr;
  QPushButton* b_aggiorna_ora = nullptr;
  QLineEdit* ed_db = nullptr;
  QPushButton* b_scegli_db = nullptr;
  QComboBox* cb_fonte = nullptr;
  QComboBox* cb_tema = nullptr;
  QLineEdit* ed_token = nullptr;
  QPushButton* b_token = nullptr;
  QMap<QString, QLineEdit*> ed_indirizzo;
  QPushButton* b_indirizzo = nullptr;
  QLabel* lbl_sync = nullptr;
  QPushButton* b_collega = nullptr;
  QPushButton* b_ho_codice = nullptr;
  QPushButton* b_mostra = nullptr;
  QPushButton* b_sincronizza = nullptr;
  QPushButton* b_scollega = nullptr;
  QLabel* lbl_dati = nullptr;
  QPushButton* b_controlla = nullptr;
  QPushButton* b_cerca_versione = nullptr;
  QPushButton* b_abbinamenti = nullptr;
  QCheckBox* ck_auto = nullptr;

  // True while a token check runs.
  bool verifica_in_corso() const { return verifica_; }

 signals:
  // A token check ended (its result box was shown).
  void verifica_finita();

 private:
  void ridisegna_nuova_();
  void ridisegna_sync_();
  void scegli_db_();
  void salva_token_();
  void verifica_token_(const QString& token);
  void collega_telefono_();
  void ho_codice_();
  void mostra_qr_();
  void scollega_();
  void collega_servizi_();
  // The page's cards, top to bottom, and the rows the larger ones are made of.
  QWidget* sezione_nuova_versione_();
  QWidget* sezione_generali_();
  void riga_database_(QFormLayout* form);
  void riga_fonte_(QFormLayout* form);
  void riga_tema_(QFormLayout* form);
  QWidget* sezione_cardtrader_();
  void token_cardtrader_(ui::Card* ct);
  void indirizzo_(ui::Card* ct);
  QWidget* sezione_sincronia_();
  QWidget* sezione_dati_();
  QWidget* sezione_informazioni_();

  QPointer<ServizioAppNuova> app_collegata_;
  QPointer<ServizioSincronia> sync_collegata_;
  bool verifica_ = false;
  // The data line.
  Lettura<QString> dati_{ctx, this, QStringLiteral("Impostazioni")};
};

}  // namespace desktop::screens
