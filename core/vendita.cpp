// The copies on sale and their listings on CardTrader: publishing, repricing, withdrawing.
#include "core/vendita.h"

#include <set>
#include <unordered_map>

#include "core/importers/cardtrader.h"
#include "core/prezzi.h"
#include "core/ripiego.h"
#include "core/sql.h"
#include "core/vendita_interno.h"

namespace core::vendita {

namespace {

using core::sql::reale_o;
using core::sql::testo_o;

using core::importers::cardtrader::CardTraderClient;
using core::importers::cardtrader::ErroreToken;
using core::importers::cardtrader::intero;
using core::ripiego::o_nulla;
using json = nlohmann::ordered_json;

// A blueprint id stored as text: digits only, and "0" means none.
std::optional<long long> blueprint_da(const std::optional<std::string>& s) {
  if (!s || s->empty() || s->size() > 18) return std::nullopt;
  for (char c : *s)
    if (c < '0' || c > '9') return std::nullopt;
  const long long n = std::stoll(*s);
  if (n == 0) return std::nullopt;
  return n;
}

std::optional<long long> id_prodotto(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  if (c.isInteger()) return c.getInt64();
  return intero(json(c.getString()));
}

// The new listing's id in CardTrader's answer: `id`, else `resource`.`id`.
std::optional<long long> id_creato(const json& risposta) {
  if (!risposta.is_object()) return std::nullopt;
  if (auto it = risposta.find("id"); it != risposta.end())
    if (auto id = intero(*it)) return id;
  if (auto r = risposta.find("resource"); r != risposta.end() && r->is_object())
    if (auto it = r->find("id"); it != r->end()) return intero(*it);
  return std::nullopt;
}

// The listing that carries this copy's note among the account's listings (the newest one, and
// never one already linked to another copy).
std::optional<long long> recupera_id(Db& db, CardTraderClient& client, const std::string& possesso_id,
                                     const std::string& nota) {
  std::optional<long long> trovato;
  for (const json& p : CardTraderClient::as_list(client.miei_prodotti())) {
    if (!p.is_object()) continue;
    auto udf = p.find("user_data_field");
    if (udf == p.end() || !udf->is_string() || udf->get<std::string>() != nota) continue;
    auto id = intero(p.value("id", json()));
    if (!id) continue;
    SQLite::Statement q(db, "SELECT 1 FROM possessi WHERE ct_product_id = ? AND id <> ?");
    q.bind(1, static_cast<int64_t>(*id));
    q.bind(2, possesso_id);
    if (q.executeStep()) continue;
    if (!trovato || *id > *trovato) trovato = id;
  }
  return trovato;
}

// The copies on sale with their listing link, their object's marketplace ids and their value:
// one read of the rows and one batched valuation, whatever their number. By name and number
// when asked, else in the view's own order.
std::vector<RigaInVendita> leggi_in_vendita(Db& db, const std::string& fonte, bool per_nome) {
  SQLite::Statement q(db,
                      std::string("SELECT v.possesso_id, v.oggetto_tipo, v.oggetto_id, v.nome, v.numero, v.espansione, "
                                  "v.quantita, v.condizione, v.lingua, v.variante, v.graded, v.note, v.prezzo_vendita, "
                                  "p.ct_product_id, cm.id_esterno, ct.id_esterno "
                                  "FROM v_collezione v JOIN possessi p ON p.id = v.possesso_id "
                                  "LEFT JOIN id_esterni cm ON cm.oggetto_tipo = v.oggetto_tipo "
                                  "  AND cm.oggetto_id = v.oggetto_id AND cm.fonte = 'cardmarket' "
                                  "LEFT JOIN id_esterni ct ON ct.oggetto_tipo = v.oggetto_tipo "
                                  "  AND ct.oggetto_id = v.oggetto_id AND ct.fonte = 'cardtrader' "
                                  "WHERE v.in_vendita = 1 AND v.stato = 'posseduto'") +
                          (per_nome ? " ORDER BY v.nome, CAST(v.numero AS TEXT)" : ""));
  std::vector<RigaInVendita> out;
  while (q.executeStep()) {
    RigaInVendita r;
    r.possesso_id = q.getColumn(0).getString();
    r.oggetto_tipo = q.getColumn(1).getString();
    r.oggetto_id = q.getColumn(2).getString();
    r.nome = q.getColumn(3).getString();
    r.numero = testo_o(q.getColumn(4));
    r.espansione = testo_o(q.getColumn(5));
    r.quantita = q.getColumn(6).getInt64();
    r.condizione = testo_o(q.getColumn(7));
    r.lingua = testo_o(q.getColumn(8));
    r.variante = testo_o(q.getColumn(9));
    r.graded = testo_o(q.getColumn(10));
    r.note = testo_o(q.getColumn(11));
    r.prezzo_vendita = reale_o(q.getColumn(12));
    r.ct_product_id = id_prodotto(q.getColumn(13));
    r.id_cardmarket = testo_o(q.getColumn(14));
    r.id_cardtrader = testo_o(q.getColumn(15));
    out.push_back(std::move(r));
  }
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const auto& r : out) ids.push_back(r.possesso_id);
  std::unordered_map<std::string, std::optional<double>> valori;
  for (auto& c : prezzi::valori_possesso(db, ids, {.fonte = fonte})) valori.emplace(std::move(c.id), c.valore);
  for (auto& r : out)
    if (auto it = valori.find(r.possesso_id); it != valori.end()) r.valore = it->second;
  return out;
}

json proprieta_extra(const RigaPubblicabile& r) {
  json extra = json::object();
  const auto variante = o_nulla(r.variante);
  if (variante && *variante != "normal") extra["pokemon_reverse"] = *variante == "reverse";
  if (o_nulla(r.graded)) extra["graded"] = true;
  return extra;
}

// Creates the listing of one row; true when it was created and linked (also when the answer
// lacked its id and the listing was found by its note).
bool crea_inserzione(Db& db, CardTraderClient& client, const RigaPubblicabile& r, const std::string& ts,
                     EsitoPubblicazione& esito) {
  const std::string nota = PREFISSO_NOTA + r.possesso_id;
  const json risposta =
      client.crea_prodotto(*r.blueprint, *r.prezzo, r.quantita, std::string(condizione_ct(r.condizione)),
                           std::string(lingua_ct(r.lingua)), nota, proprieta_extra(r));
  auto id = id_creato(risposta);
  if (!id) {
    // Accepted but not identified: unless it is found and linked, the next run would put a
    // second live listing of the same copy on sale.
    try {
      id = recupera_id(db, client, r.possesso_id, nota);
    } catch (const ErroreToken&) {
      throw;
    } catch (const std::exception& e) {
      esito.errori.push_back(r.nome + ": CardTrader non ha restituito l'id dell'inserzione e la ricerca è fallita (" +
                             e.what() + ")");
      return false;
    }
    if (!id) {
      esito.errori.push_back(r.nome +
                             ": CardTrader non ha restituito l'id dell'inserzione, che non è stata trovata tra le tue");
      return false;
    }
    // Linked so the next run updates it instead of listing the copy twice; still reported,
    // since CardTrader's answer was not the one expected.
    interno::lega_inserzione(db, r.possesso_id, *id, ts);
    esito.errori.push_back(
        r.nome + ": CardTrader non ha restituito l'id dell'inserzione; l'ho ritrovata tra le tue e collegata");
    return true;
  }
  interno::lega_inserzione(db, r.possesso_id, *id, ts);
  return true;
}

}  // namespace

namespace interno {

void lega_inserzione(Db& db, const std::string& possesso_id, std::optional<long long> product_id,
                     const std::optional<std::string>& ts) {
  SQLite::Statement q(db, ts ? "UPDATE possessi SET ct_product_id = ?, ct_sync_at = ? WHERE id = ?"
                             : "UPDATE possessi SET ct_product_id = ? WHERE id = ?");
  int i = 1;
  if (product_id)
    q.bind(i++, static_cast<int64_t>(*product_id));
  else
    q.bind(i++);
  if (ts) q.bind(i++, *ts);
  q.bind(i, possesso_id);
  q.exec();
}

}  // namespace interno

std::string_view condizione_ct(const std::optional<std::string>& codice) {
  const std::string c = o_nulla(codice).value_or("NM");
  for (const auto& [k, v] : COND_CT)
    if (k == c) return v;
  return "Near Mint";
}

std::string_view lingua_ct(const std::optional<std::string>& codice) {
  const std::string c = o_nulla(codice).value_or("IT");
  for (const auto& [k, v] : LINGUE_CT)
    if (k == c) return v;
  return "it";
}

std::vector<RigaPubblicabile> righe_pubblicabili(Db& db, const std::string& fonte) {
  std::vector<RigaPubblicabile> out;
  for (RigaInVendita& v : leggi_in_vendita(db, fonte, false)) {
    RigaPubblicabile r;
    r.possesso_id = std::move(v.possesso_id);
    r.nome = std::move(v.nome);
    r.numero = std::move(v.numero);
    r.espansione = std::move(v.espansione);
    r.quantita = v.quantita;
    r.condizione = std::move(v.condizione);
    r.lingua = std::move(v.lingua);
    r.variante = std::move(v.variante);
    r.graded = std::move(v.graded);
    r.ct_product_id = v.ct_product_id;
    r.blueprint = blueprint_da(v.id_cardtrader);
    r.prezzo = v.prezzo_vendita && *v.prezzo_vendita != 0 ? v.prezzo_vendita : v.valore;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<RigaInVendita> righe_in_vendita(Db& db, const std::string& fonte) {
  return leggi_in_vendita(db, fonte, true);
}

EsitoPubblicazione pubblica(Db& db, CardTraderClient& client,
                            const std::optional<std::vector<std::string>>& possesso_ids, const std::string& fonte) {
  EsitoPubblicazione esito;
  const std::string ts = core::db::now_iso();
  const bool filtra = possesso_ids && !possesso_ids->empty();
  const std::set<std::string> scelti =
      filtra ? std::set<std::string>(possesso_ids->begin(), possesso_ids->end()) : std::set<std::string>{};
  for (const RigaPubblicabile& r : righe_pubblicabili(db, fonte)) {
    if (filtra && !scelti.count(r.possesso_id)) continue;
    if (!r.blueprint) {
      esito.saltate.push_back(r.nome + ": non collegata a CardTrader");
      continue;
    }
    if (!r.prezzo || *r.prezzo == 0) {
      esito.saltate.push_back(r.nome + ": nessun prezzo");
      continue;
    }
    try {
      if (r.ct_product_id) {
        // A listing that answers 404 has usually sold out: the link stays for the order
        // download to book the sale, and nothing is listed anew.
        client.aggiorna_prodotto(*r.ct_product_id, *r.prezzo, r.quantita);
        interno::lega_inserzione(db, r.possesso_id, r.ct_product_id, ts);
        ++esito.aggiornate;
        continue;
      }
      if (crea_inserzione(db, client, r, ts, esito)) ++esito.create;
    } catch (const ErroreToken&) {
      throw;
    } catch (const std::exception& e) {
      esito.errori.push_back(r.nome + ": " + e.what());
    }
  }
  return esito;
}

EsitoPubblicazione ritira(Db& db, CardTraderClient& client, const std::vector<std::string>& possesso_ids) {
  EsitoPubblicazione esito;
  for (const std::string& pid : possesso_ids) {
    SQLite::Statement q(db, "SELECT ct_product_id FROM possessi WHERE id = ?");
    q.bind(1, pid);
    if (!q.executeStep()) continue;
    const auto product_id = id_prodotto(q.getColumn(0));
    q.reset();
    if (!product_id) continue;
    try {
      client.elimina_prodotto(*product_id);
    } catch (const ErroreToken&) {
      throw;
    } catch (const std::exception& e) {
      // A listing already gone (404) may have sold: the link stays, so the next seller-order
      // download still books the sale of this copy.
      esito.errori.push_back(e.what());
      continue;
    }
    interno::lega_inserzione(db, pid, std::nullopt, core::db::now_iso());
    ++esito.ritirate;
  }
  return esito;
}

}  // namespace core::vendita
