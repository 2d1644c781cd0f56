/*
 * Imitates the CardTrader v2 API on a local server, with account, products, offers, cart and
 * orders held in memory. Tests load that state through the setters, queue faults or fixed replies,
 * and read back the state and the recorded requests. Every request enters rispondi(), which
 * records it, checks prefix, token and User-Agent, applies a matching fault, parses the body, and
 * then sends a fixed reply or calls tratta(). Cart paths go on to tratta_carrello(), where offers
 * become cart lines and a purchase turns them into buyer orders. All of this state is guarded by
 * m_.
 */
#include "tests/peers/fake_cardtrader.h"

#include <chrono>
#include <set>
#include <thread>

namespace prova {

namespace {

using json = FakeCardTrader::json;

// Seconds on the steady clock, whose starting point is arbitrary: only the difference between two
// arrivals means something.
double adesso() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

json errore(const std::string& codice, const std::string& messaggio) {
  return {{"error_code", codice}, {"errors", json::array()}, {"extra", {{"message", messaggio}}}};
}

json soldi(long long cents) { return {{"cents", cents}, {"currency", "EUR"}}; }

// Accepts a money object, whose cents are taken as they are, or a bare number in euros. Half a
// cent is added before the cast because 0.29 * 100 is slightly below 29 in binary and would be cut
// to 28; for negative amounts it is subtracted. Anything else counts as 0.
long long cents_di(const json& v) {
  if (v.is_object()) return v.value("cents", 0LL);
  if (v.is_number()) return static_cast<long long>(v.get<double>() * 100 + (v.get<double>() >= 0 ? 0.5 : -0.5));
  return 0;
}

// A missing, non-numeric or out-of-range value gives the default instead of an error. std::stoll
// stops at the first non-digit, so "12abc" reads as 12.
long long numero_query(const std::map<std::string, std::string>& q, const std::string& k, long long difetto) {
  auto it = q.find(k);
  if (it == q.end()) return difetto;
  try {
    return std::stoll(it->second);
  } catch (...) {
    return difetto;
  }
}

// A cart line's unit price, given as `price` or as `price_cents`.
json prezzo_riga(const json& riga) {
  // `price` wins when a line has both, and a line with neither costs 0.
  if (auto it = riga.find("price"); it != riga.end()) return *it;
  return soldi(riga.value("price_cents", 0LL));
}

bool uguale_o_jolly(const std::string& atteso, const std::string& valore) { return atteso == "*" || atteso == valore; }

}  // namespace

// Builds a fault that replaces the answer. Statuses below 500 get a JSON error body, while from
// 500 up the body stays as Guasto initialises it. The method filter also keeps its default, so a
// caller who wants to narrow it sets it on the returned value.
FakeCardTrader::Guasto FakeCardTrader::stato(int status, std::string path, int volte) {
  Guasto g;
  g.status = status;
  g.path = std::move(path);
  g.volte = volte;
  if (status == 401)
    g.corpo = errore("unauthorized", "Unauthorized").dump();
  else if (status == 404)
    g.corpo = errore("not_found", "Not found").dump();
  else if (status == 429)
    g.corpo = errore("too_many_requests", "Rate limit exceeded").dump();
  else if (status < 500)
    g.corpo = errore("bad_request", "richiesta rifiutata").dump();
  return g;
}

// A successful status with an HTML body, for clients that must notice the wrong content rather
// than the status.
FakeCardTrader::Guasto FakeCardTrader::non_json(std::string path, int volte) {
  Guasto g;
  g.status = 200;
  g.corpo = "<html><body>Manutenzione in corso</body></html>";
  g.content_type = "text/html";
  g.path = std::move(path);
  g.volte = volte;
  return g;
}

// poi_normale makes rispondi() go on to the ordinary answer after the delay, so the request still
// takes effect on the state.
FakeCardTrader::Guasto FakeCardTrader::lento(double secondi, std::string path, int volte) {
  Guasto g;
  g.ritardo = secondi;
  g.poi_normale = true;
  g.path = std::move(path);
  g.volte = volte;
  return g;
}

// One handler receives every path of the four methods, so routing, and the 404 for an unknown
// path, is decided in rispondi() and tratta(). The server starts last, once the state it reads has
// been filled in, which is why no lock is taken here.
FakeCardTrader::FakeCardTrader(std::string token) : token_(std::move(token)) {
  account_ = {{"id", 4242}, {"username", "collezionista_prova"}, {"email", "prova@example.org"}};
  giochi_ = json::array({{{"id", 1}, {"name", "Magic"}, {"display_name", "Magic: the Gathering"}},
                         {{"id", 5}, {"name", "Pokemon"}, {"display_name", "Pokémon"}}});
  carrello_ = carrello_vuoto();
  auto gestore = [this](const httplib::Request& req, httplib::Response& res) { rispondi(req, res); };
  auto& s = server_.server();
  s.Get(".*", gestore);
  s.Post(".*", gestore);
  s.Put(".*", gestore);
  s.Delete(".*", gestore);
  server_.avvia();
}

FakeCardTrader::~FakeCardTrader() { server_.ferma(); }

std::string FakeCardTrader::base() const { return server_.indirizzo() + "/api/v2"; }

void FakeCardTrader::imposta_account(json account) {
  std::lock_guard l(m_);
  account_ = std::move(account);
}
void FakeCardTrader::imposta_giochi(json giochi) {
  std::lock_guard l(m_);
  giochi_ = std::move(giochi);
}
void FakeCardTrader::imposta_categorie(json categorie) {
  std::lock_guard l(m_);
  categorie_ = std::move(categorie);
}
void FakeCardTrader::imposta_espansioni(json espansioni) {
  std::lock_guard l(m_);
  espansioni_ = std::move(espansioni);
}
void FakeCardTrader::imposta_blueprints(long long expansion_id, json blueprints) {
  std::lock_guard l(m_);
  blueprints_[expansion_id] = std::move(blueprints);
}
// Offers are kept per expansion as a list of blueprint and offers pairs. Setting a blueprint again
// replaces its offers in place and leaves the order of the list unchanged.
void FakeCardTrader::imposta_offerte(long long expansion_id, long long blueprint_id, json offerte) {
  std::lock_guard l(m_);
  auto& lista = offerte_[expansion_id];
  for (auto& [b, o] : lista)
    if (b == blueprint_id) {
      o = std::move(offerte);
      return;
    }
  lista.emplace_back(blueprint_id, std::move(offerte));
}
void FakeCardTrader::imposta_ordini(const std::string& ruolo, json ordini) {
  std::lock_guard l(m_);
  ordini_[ruolo] = std::move(ordini);
}
void FakeCardTrader::aggiungi_ordine(const std::string& ruolo, json ordine) {
  std::lock_guard l(m_);
  auto& lista = ordini_[ruolo];
  // operator[] creates a null value for a new role, which is turned into an array before the order
  // is added.
  if (!lista.is_array()) lista = json::array();
  lista.push_back(std::move(ordine));
}
void FakeCardTrader::imposta_prodotti(json prodotti) {
  std::lock_guard l(m_);
  prodotti_ = std::move(prodotti);
}
void FakeCardTrader::imposta_carrello(json carrello) {
  std::lock_guard l(m_);
  carrello_ = std::move(carrello);
}
void FakeCardTrader::imposta_creazione_senza_id(bool attiva) {
  std::lock_guard l(m_);
  creazione_senza_id_ = attiva;
}
// The path is written without /api/v2, as in "/info", and must match exactly. The reply stays in
// force for later requests and bypasses tratta(), so a fixed POST changes no state. A null body is
// sent as an empty one.
void FakeCardTrader::imposta_risposta(const std::string& metodo, const std::string& path, int status, json corpo) {
  std::lock_guard l(m_);
  fisse_[{metodo, path}] = {status, std::move(corpo)};
}

json FakeCardTrader::prodotti() const {
  std::lock_guard l(m_);
  return prodotti_;
}
json FakeCardTrader::carrello() const {
  std::lock_guard l(m_);
  return carrello_;
}
json FakeCardTrader::ordini(const std::string& ruolo) const {
  std::lock_guard l(m_);
  auto it = ordini_.find(ruolo);
  return it == ordini_.end() ? json::array() : it->second;
}

void FakeCardTrader::guasto(Guasto g) {
  std::lock_guard l(m_);
  guasti_.push_back(std::move(g));
}
void FakeCardTrader::togli_guasti() {
  std::lock_guard l(m_);
  guasti_.clear();
}

std::vector<FakeCardTrader::Richiesta> FakeCardTrader::richieste() const {
  std::lock_guard l(m_);
  return registro_;
}
std::vector<FakeCardTrader::Richiesta> FakeCardTrader::richieste(const std::string& metodo,
                                                                 const std::string& path) const {
  std::vector<Richiesta> r;
  // Filters a copy obtained from the other overload, which does its own locking, so no lock is
  // taken here.
  for (auto& x : richieste())
    if (uguale_o_jolly(metodo, x.metodo) && uguale_o_jolly(path, x.path)) r.push_back(x);
  return r;
}
// Counts distinct client ports among the recorded requests. Requests sent over one kept-alive
// connection share a port and count once; azzera_registro() restarts the count.
int FakeCardTrader::connessioni() const {
  std::set<int> porte;
  for (auto& r : richieste()) porte.insert(r.porta_client);
  return static_cast<int>(porte.size());
}
void FakeCardTrader::azzera_registro() {
  std::lock_guard l(m_);
  registro_.clear();
}

// The order of the checks matters to tests: a request refused for its prefix, token or User-Agent
// uses up no fault, and a fault is applied before the body is parsed.
void FakeCardTrader::rispondi(const httplib::Request& req, httplib::Response& res) {
  Richiesta r;
  r.arrivo = adesso();
  r.metodo = req.method;
  r.path = req.path;
  // One value is kept per name, so for a repeated parameter the last one visited wins.
  for (const auto& [k, v] : req.params) r.query[k] = v;
  r.corpo = req.body;
  r.authorization = req.get_header_value("Authorization");
  r.user_agent = req.get_header_value("User-Agent");
  r.porta_client = req.remote_port;
  auto manda = [&](int status, const json& corpo) {
    res.status = status;
    res.set_content(corpo.is_null() ? std::string() : corpo.dump(), "application/json");
  };

  std::optional<Guasto> g;
  {
    std::lock_guard l(m_);
    // Recorded before any check, so refused requests show up in richieste() as well.
    registro_.push_back(r);
  }
  const std::string prefisso = "/api/v2";
  if (r.path.rfind(prefisso, 0) != 0) return manda(404, errore("not_found", "No route"));
  // From here on the path is relative, /api/v2/info becoming /info, which is the form that faults,
  // fixed replies and routes are compared with.
  r.path = r.path.substr(prefisso.size());
  {
    std::lock_guard l(m_);
    registro_.back().path = r.path;
  }
  if (r.authorization != "Bearer " + token_) return manda(401, errore("unauthorized", "Unauthorized"));
  if (r.user_agent.rfind(user_agent_atteso, 0) != 0) return manda(400, errore("bad_request", "User-Agent mancante"));
  {
    std::lock_guard l(m_);
    for (auto it = guasti_.begin(); it != guasti_.end(); ++it) {
      // The first matching fault in queue order is used, and just one per request. It is copied
      // because its last use erases it from the queue, and the loop must end there since the
      // iterator is no longer valid.
      if (it->volte > 0 && uguale_o_jolly(it->metodo, r.metodo) && uguale_o_jolly(it->path, r.path)) {
        g = *it;
        if (--it->volte == 0) guasti_.erase(it);
        break;
      }
    }
  }
  if (g) {
    // The sleep happens without m_ held, so a slow answer does not block other requests or the
    // test's own calls.
    if (g->ritardo > 0) std::this_thread::sleep_for(std::chrono::duration<double>(g->ritardo));
    if (!g->poi_normale) {
      res.status = g->status;
      for (const auto& [k, v] : g->headers) res.set_header(k, v);
      res.set_content(g->corpo, g->content_type);
      return;
    }
  }
  json corpo;
  if (!r.corpo.empty()) {
    // With exceptions turned off, malformed JSON comes back as a discarded value and is answered
    // with 400. An empty body skips this and leaves corpo null.
    corpo = json::parse(r.corpo, nullptr, false);
    if (corpo.is_discarded()) return manda(400, errore("bad_request", "JSON non valido"));
  }
  // Held until the answer is written, so a request that changes several parts of the state is seen
  // as one step. tratta() and the helpers below it rely on this lock and take none themselves.
  std::lock_guard l(m_);
  if (auto it = fisse_.find({r.metodo, r.path}); it != fisse_.end()) return manda(it->second.first, it->second.second);
  auto esito = tratta(r.metodo, r.path, r, corpo);
  manda(esito.status, esito.corpo);
}

// Routes a request that passed the checks, changing the state for writes. It must be called with
// m_ held.
FakeCardTrader::Esito FakeCardTrader::tratta(const std::string& metodo, const std::string& path, const Richiesta& r,
                                             const json& corpo) {
  const auto& q = r.query;
  if (metodo == "GET" && path == "/info") return {200, account_};
  if (metodo == "GET" && path == "/games") return {200, {{"array", giochi_}}};
  if (metodo == "GET" && path == "/categories") {
    // A missing game_id becomes -1, which means no filter and returns the whole list.
    const long long gioco = numero_query(q, "game_id", -1);
    json lista = json::array();
    for (const auto& c : categorie_)
      if (gioco < 0 || c.value("game_id", -1LL) == gioco) lista.push_back(c);
    return {200, lista};
  }
  if (metodo == "GET" && path == "/expansions") return {200, espansioni_};
  if (metodo == "GET" && path == "/blueprints/export") {
    auto it = blueprints_.find(numero_query(q, "expansion_id", -1));
    if (it == blueprints_.end()) return {404, errore("not_found", "Expansion not found")};
    return {200, it->second};
  }
  if (metodo == "GET" && path == "/marketplace/products") {
    json r2 = json::object();
    // The answer maps blueprint ids, as strings, to their offers. expansion_id is considered first
    // and blueprint_id is ignored when both are sent. An unknown id of either kind gives an empty
    // object, not a 404.
    if (q.count("expansion_id")) {
      auto it = offerte_.find(numero_query(q, "expansion_id", -1));
      if (it != offerte_.end())
        for (const auto& [b, o] : it->second) r2[std::to_string(b)] = o;
    } else if (q.count("blueprint_id")) {
      const long long bid = numero_query(q, "blueprint_id", -1);
      for (const auto& [e, lista] : offerte_)
        for (const auto& [b, o] : lista)
          if (b == bid) r2[std::to_string(b)] = o;
    } else {
      return {400, errore("bad_request", "expansion_id or blueprint_id required")};
    }
    return {200, r2};
  }
  if (metodo == "GET" && path == "/products/export") return {200, prodotti_};
  if (metodo == "POST" && path == "/products") {
    // The object test comes first because value() throws on other JSON types. The price must be a
    // bare number here, so a money object is refused, and the quantity a whole number of at least
    // 1.
    if (!corpo.is_object() || !corpo.contains("blueprint_id") || !corpo.value("price", json()).is_number() ||
        !corpo.value("quantity", json()).is_number_integer() || corpo.value("quantity", 0) < 1)
      return {422, errore("unprocessable_entity", "blueprint_id, price e quantity sono obbligatori")};
    // The price is stored in both forms, which have to agree: 2.5 becomes price_cents 250 and a
    // price object with 250 cents.
    json p = {{"id", prossimo_prodotto_++},
              {"blueprint_id", corpo["blueprint_id"]},
              {"price_cents", cents_di(corpo["price"])},
              {"price", soldi(cents_di(corpo["price"]))},
              {"quantity", corpo["quantity"]},
              {"user_data_field", corpo.value("user_data_field", "")},
              {"properties_hash", corpo.value("properties", json::object())}};
    prodotti_.push_back(p);
    // The product has already been stored at this point; only the reply lacks it, so the client
    // has to find the new id another way.
    if (creazione_senza_id_) return {200, {{"result", "ok"}, {"warnings", json::object()}}};
    return {200, {{"result", "ok"}, {"warnings", json::object()}, {"resource", p}}};
  }
  if (path.rfind("/products/", 0) == 0 && (metodo == "PUT" || metodo == "DELETE")) {
    long long id = -1;
    try {
      // The number starts after the 10 characters of "/products/". When it cannot be read, id
      // stays -1, which differs from the -2 used below for a product without an id, so the two do
      // not match each other.
      id = std::stoll(path.substr(10));
    } catch (...) {
    }
    for (size_t i = 0; i < prodotti_.size(); ++i) {
      auto& p = prodotti_[i];
      if (p.value("id", -2LL) != id) continue;
      if (metodo == "DELETE") {
        // Copied before the erase, because p refers to an element of the array.
        json vecchio = p;
        prodotti_.erase(i);
        return {200, {{"result", "ok"}, {"resource", vecchio}}};
      }
      // Fields missing from the body keep their value. A new price may be a number or a money
      // object, and both stored forms are updated together.
      if (corpo.contains("price")) {
        p["price_cents"] = cents_di(corpo["price"]);
        p["price"] = soldi(cents_di(corpo["price"]));
      }
      if (corpo.contains("quantity")) p["quantity"] = corpo["quantity"];
      return {200, {{"result", "ok"}, {"resource", p}}};
    }
    return {404, errore("not_found", "Product not found")};
  }
  if (metodo == "GET" && path == "/orders") {
    const std::string ruolo = q.count("role") ? q.at("role") : "seller";
    const long long pagina = std::max(1LL, numero_query(q, "page", 1));
    const long long limite = std::max(1LL, numero_query(q, "limit", 20));
    json lista = json::array();
    auto it = ordini_.find(ruolo);
    if (it != ordini_.end()) {
      // Pages count from 1: page 2 with limit 20 covers indexes 20 to 39. A page past the end,
      // like an unknown role, gives an empty array.
      const auto inizio = static_cast<size_t>((pagina - 1) * limite);
      for (size_t i = inizio; i < it->second.size() && i < inizio + static_cast<size_t>(limite); ++i)
        lista.push_back(it->second[i]);
    }
    return {200, lista};
  }
  if (path == "/cart" || path.rfind("/cart/", 0) == 0) return tratta_carrello(metodo, path, corpo);
  return {404, errore("not_found", "No route " + metodo + " " + path)};
}

json FakeCardTrader::carrello_vuoto() const {
  return {{"id", 31337},
          {"subtotal", soldi(0)},
          {"shipping_cost", soldi(0)},
          {"safeguard_fee_amount", soldi(0)},
          {"ct_zero_fee_amount", soldi(0)},
          {"payment_method_fee_percentage_amount", soldi(0)},
          {"payment_method_fee_fixed_amount", soldi(0)},
          {"total", soldi(0)},
          {"subcarts", json::array()}};
}

// Searches all expansions and returns a copy of the first offer with this id, together with the
// blueprint it is listed under, since the offer itself need not name it.
std::optional<std::pair<json, long long>> FakeCardTrader::offerta(long long product_id) const {
  for (const auto& [e, lista] : offerte_)
    for (const auto& [b, offerte] : lista)
      for (const auto& o : offerte)
        if (o.value("id", -1LL) == product_id) return std::make_pair(o, b);
  return std::nullopt;
}

// Recomputes the totals from the lines, so it must run after each change to them. Each ordinary
// subcart adds 390 cents of shipping, while Zero subcarts share a single fee of 100. Two cards at
// 250 from an ordinary seller and one at 300 via Zero give 800 + 390 + 50 + 100 = 1340.
void FakeCardTrader::ricalcola_carrello() {
  long long subtotale = 0, spedizione = 0, zero = 0;
  for (const auto& s : carrello_["subcarts"]) {
    for (const auto& i : s["cart_items"]) subtotale += cents_di(prezzo_riga(i)) * i.value("quantity", 1LL);
    if (s.value("via_cardtrader_zero", false))
      zero = 100;
    else
      spedizione += 390;
  }
  const long long garanzia = carrello_["subcarts"].empty() ? 0 : 50;
  carrello_["subtotal"] = soldi(subtotale);
  carrello_["shipping_cost"] = soldi(spedizione);
  carrello_["safeguard_fee_amount"] = soldi(garanzia);
  carrello_["ct_zero_fee_amount"] = soldi(zero);
  carrello_["total"] = soldi(subtotale + spedizione + garanzia + zero);
}

// Handles the cart routes with m_ already held by rispondi(). In each branch the refusals come
// before the first change, so a 422 leaves the cart as it was.
FakeCardTrader::Esito FakeCardTrader::tratta_carrello(const std::string& metodo, const std::string& path,
                                                      const json& corpo) {
  if (metodo == "GET" && path == "/cart") return {200, carrello_};
  if (metodo != "POST") return {404, errore("not_found", "No route")};
  if (path == "/cart/add") {
    const long long pid = corpo.value("product_id", -1LL);
    const long long quanti = corpo.value("quantity", 1LL);
    const auto trovata = offerta(pid);
    if (!trovata) return {422, errore("unprocessable_entity", "Product not available")};
    const auto& [o, blueprint] = *trovata;
    if (quanti < 1 || quanti > o.value("quantity", 1LL))
      return {422, errore("unprocessable_entity", "Quantity not available")};
    // Both addresses must be objects with a non-empty zip and name; their other fields are not
    // examined.
    for (const char* k : {"billing_address", "shipping_address"}) {
      const auto& a = corpo.value(k, json());
      if (!a.is_object() || a.value("zip", "").empty() || a.value("name", "").empty())
        return {422, errore("unprocessable_entity", std::string(k) + " incompleto")};
    }
    const json venditore = o.value("user", json::object());
    const std::string nome = venditore.value("username", "");
    // Lines are grouped by the seller's username. The Zero flag is taken from the request that
    // opens the subcart, and later additions for the same seller keep it.
    json* sotto = nullptr;
    for (auto& s : carrello_["subcarts"])
      if (s["seller"].value("username", "") == nome) sotto = &s;
    if (!sotto) {
      carrello_["subcarts"].push_back({{"id", 500 + carrello_["subcarts"].size()},
                                       {"seller", {{"id", venditore.value("id", 0)}, {"username", nome}}},
                                       {"via_cardtrader_zero", corpo.value("via_cardtrader_zero", false)},
                                       {"cart_items", json::array()}});
      // The pointer is taken after push_back, which may move the elements of the array.
      sotto = &carrello_["subcarts"].back();
    }
    // Adding a product already in the subcart raises the quantity of its line and keeps the price
    // that line was created with.
    bool unita = false;
    for (auto& i : (*sotto)["cart_items"])
      if (i["product"].value("id", -1LL) == pid) {
        i["quantity"] = i.value("quantity", 0LL) + quanti;
        unita = true;
      }
    if (!unita)
      (*sotto)["cart_items"].push_back({{"quantity", quanti},
                                        {"price", o.value("price", soldi(0))},
                                        {"product",
                                         {{"id", pid},
                                          {"blueprint_id", blueprint},
                                          {"name_en", o.value("name_en", "")},
                                          {"name", o.value("name_en", "")},
                                          {"properties_hash", o.value("properties_hash", json::object())}}}});
    ricalcola_carrello();
    return {200, carrello_};
  }
  if (path == "/cart/remove") {
    const long long pid = corpo.value("product_id", -1LL);
    const long long quanti = corpo.value("quantity", 1LL);
    auto& sotto = carrello_["subcarts"];
    for (size_t s = 0; s < sotto.size(); ++s) {
      auto& righe = sotto[s]["cart_items"];
      for (size_t i = 0; i < righe.size(); ++i) {
        if (righe[i]["product"].value("id", -1LL) != pid) continue;
        // Removing 1 of 3 leaves 2, while removing 3 or more drops the line.
        const long long resto = righe[i].value("quantity", 1LL) - quanti;
        if (resto > 0)
          righe[i]["quantity"] = resto;
        else
          righe.erase(i);
        // An emptied subcart goes too, otherwise its shipping would still be charged. After this
        // erase righe no longer refers to a valid element and the indexes have shifted, so the
        // function returns without continuing the loops.
        if (righe.empty()) sotto.erase(s);
        ricalcola_carrello();
        return {200, carrello_};
      }
    }
    return {422, errore("unprocessable_entity", "Product not in cart")};
  }
  if (path == "/cart/purchase") {
    if (carrello_["subcarts"].empty()) return {422, errore("unprocessable_entity", "Cart is empty")};
    // Each subcart becomes an order of its own, already paid, and the reply lists them all.
    json creati = json::array();
    for (const auto& s : carrello_["subcarts"]) {
      const long long id = prossimo_ordine_++;
      json righe = json::array();
      long long totale = 0;
      for (const auto& i : s["cart_items"]) {
        const auto& p = i["product"];
        const json prezzo = prezzo_riga(i);
        totale += cents_di(prezzo) * i.value("quantity", 1LL);
        righe.push_back({{"id", id * 10 + static_cast<long long>(righe.size())},
                         {"product_id", p["id"]},
                         {"blueprint_id", p.value("blueprint_id", json())},
                         {"name", p.value("name_en", "")},
                         {"quantity", i.value("quantity", 1LL)},
                         {"price", prezzo},
                         {"buyer_price", prezzo},
                         {"properties", p.value("properties_hash", json::object())}});
      }
      // Shipping is added per order and is 0 for Zero, so items worth 500 cents give a buyer_total
      // of 890 or 500. The safeguard and Zero fees of the cart are not carried over.
      const bool zero = s.value("via_cardtrader_zero", false);
      json ordine = {{"id", id},
                     {"code", "2025" + std::to_string(id)},
                     {"order_as", "buyer"},
                     {"state", "paid"},
                     {"created_at", "2025-03-01T10:00:00.000Z"},
                     {"paid_at", "2025-03-01T10:00:05.000Z"},
                     {"sent_at", nullptr},
                     {"cancelled_at", nullptr},
                     {"seller", s["seller"]},
                     {"via_cardtrader_zero", zero},
                     {"order_shipping_method", {{"tracking_code", nullptr}, {"buyer_price", soldi(zero ? 0 : 390)}}},
                     {"buyer_total", soldi(totale + (zero ? 0 : 390))},
                     {"order_items", righe}};
      // push_back turns the null of a role not yet present into an array. The order can then be
      // read through /orders with role=buyer.
      ordini_["buyer"].push_back(ordine);
      creati.push_back(ordine);
    }
    // Emptied after the loop, which reads the subcarts in place.
    carrello_ = carrello_vuoto();
    return {200, creati};
  }
  return {404, errore("not_found", "No route")};
}

}  // namespace prova
