#pragma once
// A browser window inside the program on a card's Cardmarket or CardTrader page: on request it
// runs the site's page script, lists the graded offers found by company and grade, and hands
// the chosen value back. The page is outside input: its script's result is only data.
#include <QDialog>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "core/cardmarket_commenti.h"
#include "desktop/dialogs/gradata.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace desktop::web {
class VistaWeb;
}

namespace desktop::dialogs {

// Comments are shown cut to this many characters (code points, so nothing is split).
inline constexpr int MAX_COMMENTO = 90;

// One row of the list of values: a group (bold) or one of its offers.
struct VoceLettura {
  QString testo;
  QString tooltip;
  bool grassetto = false;
  std::optional<SceltaGradata> scelta;
};

QString taglia_commento(const QString& commento);
// The outcome line of a reading on the site.
QString esito_lettura(const core::cardmarket_commenti::Lettura& l, const core::cardmarket_commenti::Sito& sito);
// The list of a reading: the group of the company and grade asked for first.
std::vector<VoceLettura> voci_lettura(const core::cardmarket_commenti::Lettura& l, const std::optional<QString>& ente,
                                      const std::optional<QString>& voto, const QString& nome_sito);
// The page script's value as the web view hands it back, read with analizza; any failure
// gives an empty reading.
core::cardmarket_commenti::Lettura leggi_risultato(const QVariant& risultato);
// The persistent profile's folder (cardmarket-web in the data folder), created owner-only.
QString cartella_profilo();

class CardmarketWebDialog : public QDialog {
  Q_OBJECT
 public:
  CardmarketWebDialog(const QString& url, const std::optional<QString>& ente = std::nullopt,
                      const std::optional<QString>& voto = std::nullopt, const QString& titolo = {},
                      const QString& sito = QStringLiteral("cardmarket"), QWidget* parent = nullptr);

  std::optional<SceltaGradata> scelta;

  // The read button: runs the site's page script on the page.
  void leggi();
  // The script's value, when it arrives.
  void mostra_lettura(const QVariant& risultato);
  // Takes the current row's value and closes accepted.
  void usa();

  web::VistaWeb* vista = nullptr;  // none when the plugin is not available
  QPushButton* pulsante_leggi;
  QPushButton* pulsante_usa;
  QLabel* esito;
  QListWidget* lista;

 private:
  std::optional<QString> ente_;
  std::optional<QString> voto_;
  std::string sito_;
  std::vector<VoceLettura> voci_;
};

}  // namespace desktop::dialogs
