// The copies on sale and their listings on CardTrader: publishing, repricing, withdrawing.
#include "core/vendita.h"

#include <set>

#include "core/importers/cardtrader.h"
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

prezzi::Valore valore_o(const std::optional<std::string>& s) {
  if (s) return *s;
  return std::monostate{};
}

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
  // Correlated reads keep the view's own order of rows.
  SQLite::Statement q(db,
                      "SELECT v.possesso_id, v.nome, v.numero, v.espansione, v.quantita, v.condizione, v.lingua, "
                      "v.variante, v.graded, v.prezzo_vendita, v.oggetto_tipo, v.oggetto_id, "
                      "(SELECT ct_product_id FROM possessi p WHERE p.id = v.possesso_id), "
                      "(SELECT e.id_esterno FROM id_esterni e WHERE e.fonte = 'cardtrader' "
                      "   AND e.oggetto_tipo = v.oggetto_tipo AND e.oggetto_id = v.oggetto_id) "
                      "FROM v_collezione v WHERE v.in_vendita = 1 AND v.stato = 'posseduto'");
  std::vector<RigaPubblicabile> out;
  while (q.executeStep()) {
    RigaPubblicabile r;
    r.possesso_id = q.getColumn(0).getString();
    r.nome = q.getColumn(1).getString();
    r.numero = testo_o(q.getColumn(2));
    r.espansione = testo_o(q.getColumn(3));
    r.quantita = q.getColumn(4).getInt64();
    r.condizione = testo_o(q.getColumn(5));
    r.lingua = testo_o(q.getColumn(6));
    r.variante = testo_o(q.getColumn(7));
    r.graded = testo_o(q.getColumn(8));
    const auto prezzo_vendita = reale_o(q.getColumn(9));
    const std::string tipo = q.getColumn(10).getString();
    const std::string oggetto = q.getColumn(11).getString();
    r.ct_product_id = id_prodotto(q.getColumn(12));
    r.blueprint = blueprint_da(testo_o(q.getColumn(13)));
    if (prezzo_vendita && *prezzo_vendita != 0) {
      r.prezzo = prezzo_vendita;
    } else {
      const prezzi::Riga riga = {{"possesso_id", r.possesso_id},
                                 {"oggetto_tipo", tipo},
                                 {"oggetto_id", oggetto},
                                 {"quantita", r.quantita},
                                 {"variante", valore_o(r.variante)},
                                 {"graded", valore_o(r.graded)}};
      r.prezzo = prezzi::valore_possesso(db, riga, fonte);
    }
    out.push_back(std::move(r));
  }
  return out;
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
