// The collection workbook: the summary, every held copy, and the copies grouped by expansion.
#include "core/esporta_excel.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/acquisti.h"
#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/esporta_excel_interno.h"
#include "core/prezzi_interno.h"
#include "core/ripiego.h"
#include "core/testo.h"

namespace core::esporta_excel {

using namespace interno;

namespace {

// One held copy row with everything the sheet shows about it, read in one statement.
constexpr const char* SQL_RIGHE = R"(
SELECT v.possesso_id, v.collezione, v.oggetto_tipo, v.oggetto_id, v.nome,
       ca.nome_en, ca.nome_locale, pr.nome_en,
       v.espansione, es.codice, se.nome, es.regione, v.data_uscita, v.numero, v.tot_carte, v.rarita,
       ca.categoria, pr.tipo, v.variante, v.condizione, v.lingua, v.graded, v.quantita, v.origine,
       v.prezzo_pagato, po.costo_stimato, v.in_vendita, v.prezzo_vendita, v.data_acquisto,
       ac.venditore, ac.canale, ac.data, pd.nome_it, pd.nome_en, v.note, po.created_at, po.updated_at
FROM v_collezione v
JOIN possessi po ON po.id = v.possesso_id
LEFT JOIN carte ca ON v.oggetto_tipo = 'carta' AND ca.id = v.oggetto_id
LEFT JOIN prodotti pr ON v.oggetto_tipo = 'prodotto' AND pr.id = v.oggetto_id
LEFT JOIN espansioni es ON es.id = v.espansione_id
LEFT JOIN serie se ON se.id = es.serie_id
LEFT JOIN acquisti ac ON ac.id = po.acquisto_id
LEFT JOIN possessi da ON da.id = v.da_possesso_id
LEFT JOIN prodotti pd ON da.oggetto_tipo = 'prodotto' AND pd.id = da.oggetto_id
WHERE ?1 IS NULL OR v.collezione_id = ?1
ORDER BY v.espansione, v.numero_ord, v.nome
)";

// One expansion group of the "Per espansione" sheet.
struct Gruppo {
  std::string nome;
  Cella codice;
  Cella uscita;
  std::optional<std::string> uscita_testo;
  std::set<std::string> numeri;
  double copie = 0;
  double pagato = 0;
  double valore = 0;
};

constexpr std::array<Colonna, 10> COL_ESPANSIONI = {{
    {"Espansione", 30, {}},
    {"Codice", 9, {}},
    {"Uscita", 11, DATA},
    {"Carte diverse possedute", 12, CONTEGGIO},
    {"Carte nel catalogo (master set)", 13, CONTEGGIO},
    {"Completamento", 12, PCT},
    {"Copie", 9, CONTEGGIO},
    {"Pagato", 13, EURO},
    {"Valore", 13, EURO},
    {"Differenza", 13, EURO},
}};

// Cards in the catalogue per expansion display name, over all expansions.
std::map<std::string, long long> carte_per_nome(Db& db) {
  std::map<std::string, long long> out;
  SQLite::Statement q(db,
                      "SELECT e.nome_it, e.nome_en, COUNT(c.id) FROM espansioni e "
                      "JOIN carte c ON c.espansione_id = e.id GROUP BY e.id");
  while (q.executeStep()) {
    const std::string nome = ripiego::oppure({testo_col(q, 0), testo_col(q, 1)}, "");
    out[nome] += q.getColumn(2).getInt64();
  }
  return out;
}

std::vector<Gruppo> gruppi(const std::vector<RigaFoglio>& righe) {
  std::vector<Gruppo> out;
  std::map<std::string, std::size_t> pos;
  for (const auto& r : righe) {
    const std::string nome = std::get<std::string>(r[K_ESPANSIONE]);
    auto [it, nuovo] = pos.try_emplace(nome, out.size());
    if (nuovo) {
      Gruppo g{nome, r[K_CODICE], r[K_USCITA], std::nullopt, {}, 0, 0, 0};
      if (const auto* d = std::get_if<xlsx::Data>(&r[K_USCITA])) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->anno, d->mese, d->giorno);
        g.uscita_testo = buf;
      } else if (const auto* s = std::get_if<std::string>(&r[K_USCITA])) {
        g.uscita_testo = *s;
      }
      out.push_back(std::move(g));
    }
    Gruppo& g = out[it->second];
    if (std::get<std::string>(r[K_TIPO]) == "Carta")
      if (const auto* num = std::get_if<std::string>(&r[K_NUMERO]); num && !num->empty()) g.numeri.insert(*num);
    auto num = [&](int k) {
      if (const auto* d = std::get_if<double>(&r[static_cast<std::size_t>(k)])) return *d;
      if (const auto* i = std::get_if<long long>(&r[static_cast<std::size_t>(k)])) return static_cast<double>(*i);
      return 0.0;
    };
    g.copie += num(K_QUANTITA);
    g.pagato += num(K_PAGATO_TOT);
    g.valore += num(K_VALORE_TOT);
  }
  // Oldest release first, undated groups first, then by name.
  std::stable_sort(out.begin(), out.end(), [](const Gruppo& a, const Gruppo& b) {
    if (a.uscita_testo.has_value() != b.uscita_testo.has_value()) return !a.uscita_testo.has_value();
    if (a.uscita_testo && *a.uscita_testo != *b.uscita_testo) return *a.uscita_testo < *b.uscita_testo;
    return a.nome < b.nome;
  });
  return out;
}

// The "Per espansione" sheet; returns the zero-based last data row.
int scrivi_espansioni(Db& db, xlsx::Cartella& c, Stili& s, const std::vector<RigaFoglio>& collezione) {
  FoglioLista f = foglio(c, s, "Per espansione", COL_ESPANSIONI);
  const auto catalogo = carte_per_nome(db);
  std::vector<RigaFoglio> scritte;
  int r = 1;
  for (const auto& g : gruppi(collezione)) {
    const std::string x = n(r + 1);
    Cella totale_set = std::monostate{};
    if (auto it = catalogo.find(g.nome); it != catalogo.end() && it->second != 0) totale_set = it->second;
    const auto d = static_cast<double>(g.numeri.size());
    RigaFoglio v{g.nome, g.codice, g.uscita, static_cast<long long>(g.numeri.size()), totale_set};
    riga(f, r, v);
    Cella completamento = std::string();
    if (const auto* e = std::get_if<long long>(&totale_set)) completamento = d / static_cast<double>(*e);
    auto scrivi_formula = [&](int k, const std::string& formula, const Cella& risultato) {
      if (const auto* num = std::get_if<double>(&risultato))
        f.foglio->formula(r, k, formula, *num, f.corpo[static_cast<std::size_t>(k)]);
      else
        f.foglio->formula(r, k, formula, std::string(), f.corpo[static_cast<std::size_t>(k)]);
    };
    scrivi_formula(5, "=IF(OR(E" + x + "=\"\",E" + x + "=0),\"\",D" + x + "/E" + x + ")", completamento);
    scrivi_formula(6, "=SUMIFS(Collezione!U:U,Collezione!G:G,A" + x + ")", g.copie);
    scrivi_formula(7, "=SUMIFS(Collezione!Y:Y,Collezione!G:G,A" + x + ")", g.pagato);
    scrivi_formula(8, "=SUMIFS(Collezione!AB:AB,Collezione!G:G,A" + x + ")", g.valore);
    scrivi_formula(9, "=I" + x + "-H" + x, g.valore - g.pagato);
    v.resize(COL_ESPANSIONI.size());
    v[6] = g.copie;
    v[7] = g.pagato;
    v[8] = g.valore;
    v[9] = g.valore - g.pagato;
    scritte.push_back(std::move(v));
    ++r;
  }
  const int ultima = r - 1;
  f.foglio->filtro(0, 0, std::max(ultima, 0), static_cast<int>(COL_ESPANSIONI.size()) - 1);
  totali(f, s, r, {"Copie", "Pagato", "Valore", "Differenza"}, scritte);
  return ultima;
}

std::string chiave(const std::string& tipo, const std::string& id) { return tipo + '\x1f' + id; }

// What the sheet shows of every object held, read in a few statements for all rows at once
// (a 20,000-copy store would otherwise cost some 100,000 small reads): current prices (the
// newest row of each source, as v_prezzo_attuale gives it) and outside ids.
struct Oggetti {
  std::unordered_map<std::string, std::map<std::string, prezzi::Prezzo>> prezzi;
  std::unordered_map<std::string, std::map<std::string, std::string>> ids;
};

Oggetti leggi_oggetti(Db& db, const std::string& condizione, const std::optional<std::string>& collezione_id) {
  Oggetti o;
  const std::string tenuti =
      " WHERE (v.oggetto_tipo, v.oggetto_id) IN (SELECT p.oggetto_tipo, p.oggetto_id FROM "
      "possessi p WHERE " +
      condizione + ")";
  {
    SQLite::Statement q(db, std::string("SELECT v.oggetto_tipo, v.oggetto_id, ") + prezzi::interno::COLONNE_PREZZO_V +
                                " FROM prezzi_mercato v" + tenuti);
    if (collezione_id) q.bind(":collezione", *collezione_id);
    while (q.executeStep()) {
      prezzi::Prezzo p = prezzi::interno::prezzo_da(q, 2);
      auto& per_fonte = o.prezzi[chiave(q.getColumn(0).getString(), q.getColumn(1).getString())];
      auto it = per_fonte.find(p.fonte);
      if (it == per_fonte.end())
        per_fonte.emplace(p.fonte, std::move(p));
      else if (p.data > it->second.data)
        it->second = std::move(p);
    }
  }
  {
    SQLite::Statement q(db, "SELECT v.oggetto_tipo, v.oggetto_id, v.fonte, v.id_esterno FROM id_esterni v" + tenuti);
    if (collezione_id) q.bind(":collezione", *collezione_id);
    while (q.executeStep())
      o.ids[chiave(q.getColumn(0).getString(), q.getColumn(1).getString())][q.getColumn(2).getString()] =
          q.getColumn(3).getString();
  }
  return o;
}

}  // namespace

std::vector<RigaFoglio> righe_collezione(Db& db, const std::string& fonte,
                                         const std::optional<std::string>& collezione_id) {
  Lettura lettura(db);
  // The held copy rows of v_collezione, as the batched reads select them.
  std::string condizione = "p.deleted_at IS NULL AND p.stato = 'posseduto'";
  prezzi::interno::Parametri parametri;
  if (collezione_id) {
    condizione += " AND p.collezione_id = :collezione";
    parametri.emplace_back(":collezione", *collezione_id);
  }
  // The one value rule, applied in a batch to every copy.
  std::unordered_map<std::string, std::optional<double>> valori;
  for (auto& c : prezzi::interno::valuta_copie(db, condizione, parametri, fonte)) valori[c.id] = c.valore;
  const Oggetti oggetti = leggi_oggetti(db, condizione, collezione_id);
  // The links and the picture of each object, from the catalogue's own rules.
  std::vector<catalogo::OggettoCatalogo> link;
  std::unordered_map<std::string, std::size_t> link_di;  // object -> its entry of `link`
  std::vector<std::size_t> link_riga;                    // row -> its object's entry
  const std::map<std::string, prezzi::Prezzo> nessun_prezzo;
  const std::map<std::string, std::string> nessun_id;

  SQLite::Statement q(db, SQL_RIGHE);
  if (collezione_id)
    q.bind(1, *collezione_id);
  else
    q.bind(1);
  std::vector<RigaFoglio> out;
  while (q.executeStep()) {
    RigaFoglio v(COL_INTEST.size());
    const std::string id = q.getColumn(0).getString();
    const std::string tipo = q.getColumn(2).getString();
    const std::string oid = q.getColumn(3).getString();
    const bool carta = tipo == "carta";
    const std::string nome = q.getColumn(4).getString();
    const auto variante = testo_col(q, 18);
    const auto graded = testo_col(q, 21);
    const long long quantita = q.getColumn(22).getInt64();

    v[0] = id.substr(0, 8);
    v[1] = testo_o_vuoto(testo_col(q, 1));
    v[2] = std::string(carta ? "Carta" : "Sigillato");
    v[3] = nome;
    v[4] = testo_o_vuoto(carta ? testo_col(q, 5) : testo_col(q, 7));
    if (const auto locale = testo_col(q, 6); carta && !ripiego::vuoto(locale) && *locale != nome) v[5] = *locale;
    v[6] = ripiego::oppure({testo_col(q, 8)}, SENZA_ESPANSIONE);
    if (const auto codice = testo_col(q, 9); !ripiego::vuoto(codice)) v[7] = testo::maiuscolo(*codice);
    v[8] = testo_o_vuoto(testo_col(q, 10));
    v[9] = testo_o_vuoto(testo_col(q, 11));
    v[10] = cella_data(testo_col(q, 12).value_or(""));
    v[11] = testo_o_vuoto(testo_col(q, 13));
    if (!q.getColumn(14).isNull()) v[12] = q.getColumn(14).getInt64();
    // The catalogue writes a missing rarity as the text "None".
    if (const auto rarita = testo_col(q, 15); !ripiego::vuoto(rarita) && *rarita != "None") v[13] = *rarita;
    v[14] = testo_o_vuoto(testo_col(q, 16));
    if (!carta)
      if (const auto k = testo_col(q, 17); !ripiego::vuoto(k)) v[15] = std::string(bilancio::etichetta(TIPI_PROD, *k));
    v[16] = ripiego::vuoto(variante) ? std::string("Normale")
                                     : std::string(bilancio::etichetta(collezione::VARIANTI_LABEL, *variante));
    if (const auto cond = testo_col(q, 19); !ripiego::vuoto(cond))
      v[17] = std::string(bilancio::etichetta(collezione::CONDIZIONI_LABEL, *cond));
    v[18] = testo_o_vuoto(testo_col(q, 20));
    v[19] = testo_o_vuoto(graded);
    v[20] = quantita;
    if (const auto o = testo_col(q, 23); !ripiego::vuoto(o))
      v[21] = std::string(bilancio::etichetta(collezione::ORIGINI_LABEL, *o));
    v[22] = numero_o_vuoto(numero_col(q, 24));
    if (q.getColumn(25).getInt64() != 0) v[23] = std::string("Sì");

    if (auto it = valori.find(id); it != valori.end()) v[25] = numero_o_vuoto(it->second);

    const std::string k = chiave(tipo, oid);
    const auto it_prezzi = oggetti.prezzi.find(k);
    const auto& listino = it_prezzi == oggetti.prezzi.end() ? nessun_prezzo : it_prezzi->second;
    for (const std::string& f : {fonte, std::string("cardmarket"), std::string("cardtrader")})
      if (listino.count(f)) {
        v[26] = capitale(f);
        break;
      }
    if (auto it = listino.find("cardmarket"); it != listino.end()) {
      v[30] = numero_o_vuoto(it->second.trend);
      v[31] = numero_o_vuoto(it->second.low);
      v[32] = numero_o_vuoto(it->second.avg7);
      v[33] = numero_o_vuoto(it->second.avg30);
    }
    if (auto it = listino.find("cardtrader"); it != listino.end()) v[34] = numero_o_vuoto(it->second.low);
    std::optional<std::string> data_listino;
    for (const auto& [f, p] : listino)
      if (!data_listino || p.data > *data_listino) data_listino = p.data;
    v[35] = cella_data(data_listino.value_or(""));

    if (q.getColumn(26).getInt64() != 0) v[36] = std::string("Sì");
    v[37] = numero_o_vuoto(numero_col(q, 27));
    v[38] = cella_data(testo_col(q, 28).value_or(""));
    v[39] = testo_o_vuoto(testo_col(q, 29));
    if (const auto canale = testo_col(q, 30); !ripiego::vuoto(canale))
      v[40] = std::string(bilancio::etichetta(acquisti::CANALI, *canale));
    v[41] = cella_data(testo_col(q, 31).value_or(""));
    v[42] = testo_o_vuoto(ripiego::oppure({testo_col(q, 32), testo_col(q, 33)}));

    const auto it_ids = oggetti.ids.find(k);
    const auto& ids = it_ids == oggetti.ids.end() ? nessun_id : it_ids->second;
    for (const auto& [fonte_id, c] : {std::pair{"cardmarket", 43}, std::pair{"cardtrader", 44}})
      if (auto it = ids.find(fonte_id); it != ids.end() && !it->second.empty() && it->second != "0") v[c] = it->second;
    auto [it_link, nuovo] = link_di.try_emplace(k, link.size());
    if (nuovo) link.push_back({tipo, oid});
    link_riga.push_back(it_link->second);
    v[48] = testo_o_vuoto(testo_col(q, 34));
    v[49] = cella_data(testo_col(q, 35).value_or(""));
    v[50] = cella_data(testo_col(q, 36).value_or(""));
    out.push_back(std::move(v));
  }
  const auto letti = catalogo::link_oggetti(db, link);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const catalogo::LinkOggetto& l = letti[link_riga[i]];
    out[i][45] = testo_o_vuoto(l.cardmarket);
    out[i][46] = testo_o_vuoto(l.cardtrader);
    if (!l.immagini.empty()) out[i][47] = testo_o_vuoto(l.immagini.front());
  }
  return out;
}

EsitoCollezione esporta_collezione(Db& db, const std::string& percorso, const std::string& fonte,
                                   const std::optional<std::string>& collezione_id) {
  Lettura lettura(db);
  auto righe = righe_collezione(db, fonte, collezione_id);
  xlsx::Cartella c(percorso);
  Stili s(c);
  xlsx::Foglio& riepilogo = c.foglio("Riepilogo");

  // The latest price day of the rows, and the collection's name from its first row.
  std::optional<std::string> ultimo_listino;
  for (const auto& r : righe)
    if (const auto* d = std::get_if<xlsx::Data>(&r[K_DATA_LISTINO])) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->anno, d->mese, d->giorno);
      if (!ultimo_listino || buf > *ultimo_listino) ultimo_listino = buf;
    }
  std::string nome_collezione = "Tutte";
  if (collezione_id) {
    nome_collezione.clear();
    if (!righe.empty())
      if (const auto* s1 = std::get_if<std::string>(&righe.front()[1])) nome_collezione = *s1;
  }

  const FoglioCollezione fc = scrivi_collezione(c, s, "Collezione", std::move(righe), true);
  const int ultima_esp = scrivi_espansioni(db, c, s, fc.righe);
  const long long n_righe = static_cast<long long>(fc.righe.size());
  const long long n_gruppi = ultima_esp;

  riepilogo.larghezza(0, 34);
  riepilogo.larghezza(1, 20);
  riepilogo.testo(0, 0, "Brivalto · Collezione", s.titolo());
  int r = meta(riepilogo, s, 2,
               {{"Esportata il", adesso()},
                {"Collezione", nome_collezione},
                {"Valori di listino", capitale(fonte) + " (prezzi del " + ultimo_listino.value_or("—") + ")"}});
  ++r;

  // Ranges over the data rows; with none there is nothing to count (a range from row 2 to
  // row 1 would take in the header and the totals row).
  const std::string u = n(fc.ultima + 1);
  const bool dati = fc.ultima >= 1;
  auto formula = [&](const std::string& f) { return dati ? f : std::string(); };
  double carte = 0, sigillati = 0;
  for (const auto& v : fc.righe) {
    const double q = static_cast<double>(std::get<long long>(v[K_QUANTITA]));
    (std::get<std::string>(v[K_TIPO]) == "Carta" ? carte : sigillati) += q;
  }
  voce(riepilogo, s, r++, "Copie totali", formula("=SUM(Collezione!U2:U" + u + ")"), somma(fc.righe, K_QUANTITA),
       CONTEGGIO);
  voce(riepilogo, s, r++, "Righe (copie distinte)", formula("=COUNTA(Collezione!A2:A" + u + ")"),
       static_cast<double>(n_righe), CONTEGGIO);
  voce(riepilogo, s, r++, "Carte", formula("=SUMIFS(Collezione!U2:U" + u + ",Collezione!C2:C" + u + ",\"Carta\")"),
       carte, CONTEGGIO);
  voce(riepilogo, s, r++, "Sigillati",
       formula("=SUMIFS(Collezione!U2:U" + u + ",Collezione!C2:C" + u + ",\"Sigillato\")"), sigillati, CONTEGGIO);
  voce(riepilogo, s, r++, "Valore totale a listino", formula("=SUM(Collezione!AB2:AB" + u + ")"),
       somma(fc.righe, K_VALORE_TOT), EURO);
  voce(riepilogo, s, r++, "Pagato (copie con prezzo)", formula("=SUM(Collezione!Y2:Y" + u + ")"),
       somma(fc.righe, K_PAGATO_TOT), EURO);
  voce(riepilogo, s, r++, "Differenza sulle copie con prezzo", formula("=SUM(Collezione!AC2:AC" + u + ")"),
       somma(fc.righe, K_DIFF), EURO);
  voce(riepilogo, s, r++, "Espansioni",
       ultima_esp >= 1 ? "=COUNTA('Per espansione'!A2:A" + n(ultima_esp + 1) + ")" : std::string(),
       static_cast<double>(n_gruppi), CONTEGGIO);
  ++r;
  riepilogo.testo(r, 0,
                  "I totali sono formule: se correggi quantità o prezzi nel foglio Collezione si aggiornano. "
                  "I valori di listino sono quelli del giorno dell'esportazione.",
                  s.nota());
  c.salva();
  return {n_righe, n_gruppi};
}

}  // namespace core::esporta_excel
