/*
 * Turns English product names into Italian ones and stores them in `prodotti`. `applica` loads the
 * set-name replacements once, then gives each stored name to `traduci`, which cuts it at colons
 * and spaced bars and passes the pieces to `traduci_segmento`. In a piece the set names are
 * replaced first, then fixed phrases, and last the product kind, which is looked for at the end of
 * what the earlier steps left. The compiled patterns of kinds and phrases are built on first use
 * and shared by later calls.
 */
#include "job/prodotti_it.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/sql.h"
#include "core/testo.h"

namespace core::prodotti_it {

namespace {

// The ending is pasted into a larger regular expression, so a group in it must be non-capturing
// unless it catches the number that fills `{1}` in the head.
struct Tipo {
  const char* fine;  // a pattern, matched at the end after a blank or nothing; group 1 is N
  const char* testa;
};

// In order: the first rule whose ending ends the segment wins.
constexpr std::array<Tipo, 92> TIPI_RIGHE = {{
    {"Pok(?:e|é)mon Center Elite Trainer Box", "Set Allenatore Fuoriclasse Pokémon Center"},
    {"Elite Trainer Box", "Set Allenatore Fuoriclasse"},
    {"(?:\\d+ )?Elite Trainer Box Case", "Cassa di Set Allenatore Fuoriclasse"},
    {"Booster Box Case", "Cassa di box di buste di espansione"},
    {"B(?:oo|OO)ster Bundle Display", "Espositore di bundle di buste di espansione"},
    {"Booster Display(?: Box)?", "Display di buste di espansione"},
    {"Booster Box", "Box di buste di espansione"},
    {"B(?:oo|OO)ster Bundle", "Bundle di buste di espansione"},
    {"Sleeved Booster", "Busta di espansione con protezione"},
    {"Jumbo Booster", "Busta gigante"},
    {"B(?:oo|OO)ster Pack", "Busta di espansione"},
    {"B(?:oo|OO)ster", "Busta di espansione"},
    {"Enhanced 2-Pack Blister", "Blister potenziato da 2 buste"},
    {"1-Pack Blister", "Blister da 1 busta"},
    {"(\\d+)-Pack Blister", "Blister da {1} buste"},
    {"Checklane Blister", "Blister"},
    {"Ultra(?:-| )Premium Collection", "Collezione Ultra Premium"},
    {"Premium Collection", "Collezione Premium"},
    {"Special Collection", "Collezione Speciale"},
    {"Pin Collection", "Collezione con spilla"},
    {"Figure Collection", "Collezione con statuetta"},
    {"Poster Collection", "Collezione con poster"},
    {"(?:Tech )?Sticker Collection", "Collezione con adesivi"},
    {"Binder Collection", "Collezione con raccoglitore"},
    {"Illustration Collection", "Collezione Illustrazioni"},
    {"Collection Box", "Box collezione"},
    {"Collections", "Collezioni"},
    {"Collection", "Collezione"},
    {"Theme Deck", "Mazzo tematico"},
    {"League Battle Deck", "Mazzo Lotte di Lega"},
    {"Battle Deck", "Mazzo Lotte"},
    {"Start(?:er)? Deck", "Mazzo iniziale"},
    {"Starter Set", "Set iniziale"},
    {"Deck Box", "Porta mazzo"},
    {"Decks", "Mazzi"},
    {"Deck", "Mazzo"},
    {"Build (?:&|and) Battle Box", "Box Costruisci e Lotta"},
    {"Build (?:&|and) Battle Kit", "Kit Costruisci e Lotta"},
    {"Build (?:&|and) Battle Stadium", "Stadio Costruisci e Lotta"},
    {"Battle Kit", "Kit Lotta"},
    {"Trainer Kit", "Kit Allenatore"},
    {"Prerelease Kit", "Kit Prerelease"},
    {"Prerelease Pack", "Busta Prerelease"},
    {"Gift Box", "Confezione regalo"},
    {"Stadium Box", "Box Stadio"},
    {"Special Box", "Box speciale"},
    {"Storage Box", "Scatola porta carte"},
    {"Mini Tins?", "Mini Tin"},
    {"Stacking Tin", "Tin impilabile"},
    {"Tin Display", "Espositore di tin"},
    {"Tins", "Tin"},
    {"Tin", "Tin"},
    {"Collector Chest", "Baule del collezionista"},
    {"Chest", "Baule"},
    {"Dice Set", "Set di dadi"},
    {"Coin Set", "Set di monete"},
    {"Coin", "Moneta"},
    {"(?:(?:Card|Protector|Gloss) )?Sleeves", "Bustine protettive"},
    {"Champion Playmat", "Tappetino del campione"},
    {"Staff Playmat", "Tappetino Staff"},
    {"Playmat", "Tappetino"},
    {"(\\d+)-Pocket PRO-Binder", "Raccoglitore PRO da {1} tasche"},
    {"(\\d+)-Pocket Binder", "Raccoglitore da {1} tasche"},
    {"PRO-Binder", "Raccoglitore PRO"},
    {"Binder", "Raccoglitore"},
    {"Mini Portfolio", "Mini album"},
    {"Portfolio", "Album"},
    {"Dividers?", "Separatori"},
    {"Display Frame", "Cornice espositiva"},
    {"Frame", "Cornice"},
    {"(?:Card )?Keychain", "Portachiavi"},
    {"Pins", "Spille"},
    {"Pin", "Spilla"},
    {"Figure", "Statuetta"},
    {"(?:Card )?Holder", "Porta carte"},
    {"Bundle Display", "Espositore di bundle"},
    {"Collection Display", "Espositore di collezioni"},
    {"Kit Display", "Espositore di kit"},
    {"Card Display", "Espositore per carte"},
    {"Display", "Espositore"},
    {"Box Case", "Cassa di box"},
    {"Poster Pack", "Busta di poster"},
    {"Playmat Case", "Custodia per tappetino"},
    {"Mug", "Tazza"},
    {"Backpack", "Zaino"},
    {"Glass", "Bicchiere"},
    {"Markers?", "Segnalini"},
    {"Damage Counters?", "Segnalini danno"},
    {"Die", "Dado"},
    {"(?:Advent|Holiday|Countdown) Calendar", "Calendario dell'Avvento"},
    {"Card Set", "Set di carte"},
    {"Box", "Box"},
}};

// Whole-word replacements made anywhere in a segment.
constexpr std::array<std::pair<const char*, const char*>, 1> PAROLE_RIGHE = {
    {{"Trainer's Toolkit", "Kit dell'Allenatore"}}};

// Heads that take the feminine "vuota".
constexpr std::array<const char*, 10> FEMMINILI = {"Tin",   "Mini Tin",   "Busta",   "Collezione", "Scatola",
                                                   "Cassa", "Confezione", "Cornice", "Spilla",     "Tazza"};

// Fewer rows than the array's declared size would leave null pointers in the last ones. The
// assertion below turns that into a build error, before `TIPI` could build a string from null.
constexpr bool completa() {
  for (const auto& t : TIPI_RIGHE)
    if (!t.fine || !t.testa) return false;
  return true;
}
static_assert(completa(), "every product kind has its ending and its head");

struct Regola {
  core::Regex modello;
  std::string testa;
};

const std::vector<Regola>& TIPI() {
  static const std::vector<Regola> r = [] {
    std::vector<Regola> out;
    // The lookbehind wants a blank or the start of the segment before the kind, so "Tin" is not
    // found inside a longer word. The outer group keeps any alternatives of the ending under both
    // the lookbehind and the final `$`. Row order is kept, because the first match wins.
    for (const auto& t : TIPI_RIGHE) out.push_back({core::Regex(std::string("(?<!\\S)(?:") + t.fine + ")$"), t.testa});
    return out;
  }();
  return r;
}

const std::vector<Regola>& PAROLE() {
  static const std::vector<Regola> r = [] {
    std::vector<Regola> out;
    for (const auto& [en, it] : PAROLE_RIGHE)
      out.push_back({core::Regex("\\b" + core::Regex::letterale(en) + "\\b"), it});
    return out;
  }();
  return r;
}

// Compares beginnings, so "Busta" also covers "Busta gigante" and "Collezione" covers "Collezione
// Premium".
bool femminile(std::string_view testa) {
  for (std::string_view f : FEMMINILI)
    if (testa.substr(0, f.size()) == f) return true;
  return false;
}

// Translates one piece of a name. With a map that turns "Lost Origin" into "Origine Perduta", the
// piece "Lost Origin Booster Box" first becomes "Origine Perduta Booster Box"; the kind at its end
// then gives the head, and the result is "Box di buste di espansione Origine Perduta".
std::string traduci_segmento(std::string_view grezzo, const std::vector<Espansione>& esp) {
  std::string seg = core::testo::rifila(grezzo);
  if (seg.empty()) return seg;

  // A last parenthesised part, with something before it, is translated on its own.
  if (seg.back() == ')') {
    const auto aperta = seg.rfind('(');
    // The first ")" after the last "(" must be the final character. In "A (B (C))" it is not, so
    // nested parentheses are not split and the text goes on whole.
    if (aperta != std::string::npos && seg.find(')', aperta) == seg.size() - 1) {
      const std::string prima = core::testo::rifila(std::string_view(seg).substr(0, aperta));
      // A piece that is all parenthesis has nothing before it and falls through to the steps
      // below.
      if (!prima.empty())
        return traduci_segmento(prima, esp) + " (" +
               traduci_segmento(std::string_view(seg).substr(aperta + 1, seg.size() - aperta - 2), esp) + ")";
    }
  }

  static const core::Regex vuoto("\\bEmpty\\b");
  static const core::Regex vuoto_con_spazi("\\s*\\bEmpty\\b\\s*");
  const bool empty = vuoto.cerca(seg).has_value();
  // "Empty" and the blanks around it become one blank, so the words on its two sides stay apart
  // and a kind can still match at the end of the piece.
  if (empty) seg = core::testo::rifila(vuoto_con_spazi.sostituisci(seg, " "));

  // Each replacement works on the result of the one before, which is why the list comes with the
  // longest English names first.
  for (const auto& e : esp) seg = e.modello.sostituisci(seg, e.nome_it);
  for (const auto& p : PAROLE()) seg = p.modello.sostituisci(seg, p.testa);

  for (const auto& r : TIPI()) {
    const auto m = r.modello.cerca(seg);
    if (!m) continue;
    std::string testa = r.testa;
    // Patterns without a capturing group have only the whole match, hence the size check. "3-Pack
    // Blister" captures 3 and gives "Blister da 3 buste"; "1-Pack Blister" has its own earlier row
    // for the singular.
    if (m->gruppi.size() > 1 && (*m)[1]) testa = core::testo::sostituisci(testa, "{1}", *(*m)[1]);
    if (empty) testa += femminile(testa) ? " vuota" : " vuoto";
    // What stood before the kind follows the Italian head; a piece that is only a kind leaves this
    // empty, and the outer trim drops the trailing blank.
    const std::string resto = core::testo::rifila(std::string_view(seg).substr(0, m->inizio));
    return core::testo::rifila(testa + " " + resto);
  }
  // No kind was found, so there is no head to agree with: the English word returns, at the front
  // wherever it stood.
  return empty ? "Empty " + seg : seg;
}

}  // namespace

std::vector<Espansione> mappa_espansioni(core::Db& db) {
  std::vector<std::pair<std::string, std::string>> coppie;
  // `IS NOT 'JP'` also keeps rows whose region is null, which `<>` would drop. The row order
  // decides which of two rows with the same English name counts below.
  SQLite::Statement q(db,
                      "SELECT nome_en, nome_it FROM espansioni WHERE regione IS NOT 'JP' AND nome_en IS NOT NULL "
                      "AND nome_en <> '' AND nome_it IS NOT NULL AND nome_it <> '' AND nome_it <> nome_en "
                      "ORDER BY rowid");
  while (q.executeStep()) {
    const std::string en = core::testo::rifila(q.getColumn(0).getString());
    const std::string it = core::testo::rifila(q.getColumn(1).getString());
    const std::string minuscolo = core::testo::minuscolo(en);
    // Very short names and these common words would match parts of product names that do not mean
    // the set.
    if (core::testo::lunghezza(en) < 5 || minuscolo == "base" || minuscolo == "promo" || minuscolo == "promos")
      continue;
    // When the Italian name still contains the English one, whatever the letter case, there is no
    // entry and products keep the English form.
    if (core::testo::minuscolo(it).find(minuscolo) != std::string::npos) continue;
    bool gia = false;
    // One entry for each English name: a later row overwrites the Italian name but keeps the first
    // row's place.
    for (auto& c : coppie)
      if (c.first == en) c.second = it, gia = true;
    if (!gia) coppie.emplace_back(en, it);
  }
  // A short name found inside a longer one must come after it, or it would change part of the
  // longer name and keep that from matching. Names of equal length stay in row order.
  std::stable_sort(coppie.begin(), coppie.end(), [](const auto& a, const auto& b) {
    return core::testo::lunghezza(a.first) > core::testo::lunghezza(b.first);
  });
  std::vector<Espansione> out;
  out.reserve(coppie.size());
  for (auto& [en, it] : coppie) {
    // Lookarounds are used instead of `\b` so that a name starting or ending with a symbol can
    // match too. The apostrophe counts as part of a word: a set called "Rocket" leaves "Rocket's"
    // alone. The pattern is built before `en` is moved away.
    core::Regex modello("(?<![\\w'])" + core::Regex::letterale(en) + "(?![\\w'])");
    out.push_back({std::move(en), std::move(it), std::move(modello)});
  }
  return out;
}

std::optional<std::string> traduci(std::string_view nome_en, const std::vector<Espansione>& esp) {
  if (nome_en.empty()) return std::nullopt;
  // A colon separates with or without blanks, a bar only with blanks on both sides: "A|B" stays
  // one piece.
  static const core::Regex separatore("\\s*:\\s*|\\s+\\|\\s+");
  std::string unito;
  size_t da = 0;
  for (const auto& m : separatore.tutte(nome_en)) {
    unito += traduci_segmento(nome_en.substr(da, m.inizio - da), esp);
    // The separator is copied as it was; only the text between separators is translated.
    unito.append(nome_en.substr(m.inizio, m.fine - m.inizio));
    da = m.fine;
  }
  // The text after the last separator, or the whole name when there is none.
  unito += traduci_segmento(nome_en.substr(da), esp);

  static const core::Regex doppio_ex("\\bEX EX\\b");
  static const core::Regex spazi("\\s+");
  const std::string risultato = core::testo::rifila(spazi.sostituisci(doppio_ex.sostituisci(unito, "EX"), " "));
  // The comparison uses the trimmed English name, so blanks at its ends alone do not make a
  // translation.
  if (risultato == core::testo::rifila(nome_en)) return std::nullopt;
  return risultato;
}

int applica(core::Db& db) {
  const auto esp = mappa_espansioni(db);
  struct Prodotto {
    std::string id;
    std::string nome_en;
    std::optional<std::string> nome_it;
  };
  // All rows are read and the query is closed before the updates start, so no open SELECT walks
  // the table while it changes.
  std::vector<Prodotto> prodotti;
  {
    SQLite::Statement q(db, "SELECT id, nome_en, nome_it FROM prodotti ORDER BY rowid");
    while (q.executeStep())
      prodotti.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), core::sql::testo_o(q.getColumn(2))});
  }
  core::db::Transazione t(db);
  SQLite::Statement scrivi(db, "UPDATE prodotti SET nome_it = ?1 WHERE id = ?2");
  int cambiati = 0;
  for (const auto& p : prodotti) {
    const auto nome = traduci(p.nome_en, esp);
    // No translation equals a null column, so rows already right are not written. A stored Italian
    // name that no longer results from the rules is replaced, by null when there is none.
    if (nome == p.nome_it) continue;
    core::sql::lega(scrivi, 1, nome);
    scrivi.bind(2, p.id);
    scrivi.exec();
    scrivi.reset();
    ++cambiati;
  }
  t.commit();
  return cambiati;
}

}  // namespace core::prodotti_it
