#pragma once
// The trade picker without widgets: its result, the entries of its two searches and the choice
// made from an entry and the fields.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/db.h"

namespace desktop::dialogs {

// The picked line, as `aggiungi_riga` takes it.
struct Scelta {
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::optional<std::string> possesso_id;
  long long quantita = 1;
  std::optional<std::string> condizione;
  std::optional<std::string> variante;
  std::optional<std::string> graded;
  std::optional<double> prezzo_unit;  // none: the list price
};

// One search result: its text and what it carries.
struct VoceScelta {
  QString testo;
  std::string oggetto_tipo;
  std::string oggetto_id;
  std::optional<std::string> possesso_id;
  std::optional<std::string> condizione;
  std::optional<std::string> variante;
  std::optional<std::string> graded;
};

// The picker's fields.
struct CampiScelta {
  long long quantita = 1;
  std::string condizione = "NM";
  std::string variante = "normal";
  QString graded;
  double valore = 0;  // 0: the list price
};

// A copy of the collection, for the give side.
VoceScelta voce_collezione(const core::collezione::RigaCollezione& r);
// A catalogue card, for the receive side.
VoceScelta voce_catalogo(const core::catalogo::Carta& c, const std::string& espansione);

// Give side: the user's copies matching the trimmed text (all when empty), at most 200.
std::vector<VoceScelta> cerca_collezione(core::Db& db, const QString& testo);
// Receive side: catalogue cards, none under 2 characters, at most 100.
std::vector<VoceScelta> cerca_catalogo(core::Db& db, const QString& testo);

// The copy's own condition, variant and graded text where it has them, else the fields'.
Scelta scelta_da(const VoceScelta& v, const CampiScelta& campi);

}  // namespace desktop::dialogs
