#pragma once
// What the order-lines dialog keeps and writes, without widgets: the catalogue search as the
// result list shows it, the lines already in the order with the removals and new prices the user
// marked, the pending new lines, the texts of the list and of the total, and the save, which
// applies everything in one transaction or nothing.
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/acquisti.h"
#include "core/db.h"

namespace desktop::dialogs::articoli {

// A catalogue object to add: kind ("carta" or "prodotto"), id and the name the lines show.
struct Scelto {
  std::string tipo;
  std::string id;
  std::string nome;
};

struct Risultato {
  QString testo;
  Scelto scelto;
};

inline const QString NESSUN_RISULTATO =
    QStringLiteral("Nessun risultato: prova con meno parole o con il nome inglese.");

// Sealed products first (30 at most), then cards (50 at most); nothing under 2 characters.
std::vector<Risultato> cerca(core::Db& db, const QString& testo);

// A new line, not yet written.
struct Nuova {
  std::string tipo;
  std::string id;
  std::string nome;
  long long quantita = 1;
  std::optional<double> prezzo;           // per copy; none for 0
  std::optional<std::string> condizione;  // none for a sealed product
  std::string variante = "normal";
  std::string lingua = "IT";
  bool stima = false;
};

// A line as the list shows it: an existing one (index into esistenti) or a pending one (into nuove).
struct Riga {
  bool nuova = false;
  std::size_t indice = 0;
  QString testo;
};

class StatoArticoli {
 public:
  // Reads the order's live lines.
  StatoArticoli(core::Db& db, std::string aid);

  const std::string aid;
  std::vector<core::acquisti::Articolo> esistenti;
  std::set<std::string> da_togliere;
  std::map<std::string, std::optional<double>> prezzi_nuovi;  // copy id -> new price per copy
  std::vector<Nuova> nuove;
  std::optional<Scelto> scelto;

  // Existing lines not marked for removal, then pending ones, in order.
  std::vector<Riga> righe() const;
  // "{count} copie · € total".
  QString totale() const;
  // The price per copy a repricing starts from; none counts as 0.
  double prezzo_corrente(const Riga& r) const;
  // A pending line is dropped; an existing one is marked for removal.
  void togli(const Riga& r);
  // 0 means no price.
  void riprezza(const Riga& r, double prezzo);

  // Removals, new prices of the lines kept, additions into the collection (the first live one,
  // or a new "Principale", when none is given), the order's total: all or nothing.
  void salva(core::Db& db, const std::optional<std::string>& collezione_id) const;
};

}  // namespace desktop::dialogs::articoli
