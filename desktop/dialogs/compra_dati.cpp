/*
 * Turns CardTrader's JSON into the rows, amounts and texts that the buying dialogs show, and
 * carries out the purchase. A cart answer is parsed by `carrello`, reduced to a comparable form by
 * `firma`, and checked again by `acquista` just before the money is spent. The parsers tolerate
 * gaps: entries of the wrong shape are skipped and absent values get defaults, so odd data gives
 * fewer or emptier rows. Nothing is kept between calls; everything travels in the arguments and
 * results.
 */
#include "desktop/dialogs/compra_dati.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/errore.h"
#include "core/http.h"
#include "desktop/app_context.h"
#include "desktop/ui/formato.h"

namespace desktop::dialogs::compra {

namespace {

namespace ct = core::importers::cardtrader;
using ct::campo;
using ct::euro;
using ct::intero;

// A value without text becomes an empty string, which the parsers below test to move on to the
// next candidate field.
QString testo(const json& v) {
  auto t = ct::testo_json(v);
  return t ? QString::fromStdString(*t) : QString();
}

// Rounds to the nearest cent because a double can fall just short: 0.29 * 100 gives 28.999…, which
// truncation would turn into 28 instead of 29.
long long cents(double euro) { return std::llround(euro * 100); }

}  // namespace

CardTraderClient nuovo_client(const std::string& token, const OpzioniClient& opzioni) {
  if (token.empty()) throw core::Errore(SERVE_TOKEN.toStdString());
  return CardTraderClient(token, opzioni);
}

QString cond_it(const QString& condizione) {
  static const std::map<QString, QString> codici = {
      {"Mint", "MT"},   {"Near Mint", "NM"}, {"Slightly Played", "EX"}, {"Moderately Played", "GD"},
      {"Played", "PL"}, {"Poor", "PO"}};
  auto it = codici.find(condizione);
  return it == codici.end() ? condizione : it->second;
}

std::vector<Offerta> offerte(const json& lista) {
  std::vector<Offerta> out;
  if (!lista.is_array()) return out;
  for (const auto& o : lista) {
    if (!o.is_object()) continue;
    Offerta r;
    r.id = intero(campo(o, "id"));
    r.prezzo = euro(o, "price");
    const auto& proprieta = campo(o, "properties_hash");
    r.condizione = cond_it(testo(campo(proprieta, "condition")));
    // The Pokémon-specific language wins; the general field is read only when the first is empty.
    QString lingua = testo(campo(proprieta, "pokemon_language"));
    if (lingua.isEmpty()) lingua = testo(campo(proprieta, "language"));
    r.lingua = lingua.toUpper();
    r.quantita = intero(campo(o, "quantity")).value_or(1);
    const auto& utente = campo(o, "user");
    r.venditore = testo(campo(utente, "username"));
    r.paese = testo(campo(utente, "country_code"));
    // Only a JSON boolean true counts; an absent field, a number or the text "true" leaves the
    // flag off.
    r.zero = campo(utente, "can_sell_via_hub") == json(true);
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const Offerta& a, const Offerta& b) { return a.prezzo < b.prezzo; });
  return out;
}

Carrello carrello(const json& dati) {
  Carrello c;
  const auto& sotto = campo(dati, "subcarts");
  if (sotto.is_array())
    for (const auto& s : sotto) {
      // Counted before the lines are checked, so a sub-cart without a list of items still counts
      // as a seller.
      ++c.venditori;
      const QString venditore = testo(campo(campo(s, "seller"), "username"));
      const auto& voci = campo(s, "cart_items");
      if (!voci.is_array()) continue;
      for (const auto& v : voci) {
        RigaCarrello r;
        const auto& prodotto = campo(v, "product");
        // The English name comes first, then the plain one, then "?" so that the row is never
        // blank.
        for (const char* k : {"name_en", "name"}) {
          r.articolo = testo(campo(prodotto, k));
          if (!r.articolo.isEmpty()) break;
        }
        if (r.articolo.isEmpty()) r.articolo = QStringLiteral("?");
        r.venditore = venditore;
        r.quantita = intero(campo(v, "quantity")).value_or(1);
        r.unitario = euro(v, "price");
        r.prezzo = r.unitario * static_cast<double>(r.quantita);
        r.product_id = intero(campo(prodotto, "id"));
        c.righe.push_back(std::move(r));
      }
    }
  // The amounts come from the cart's own fields, not from adding up the lines. Articles 10,
  // shipping 2 and fees 0.30 + 0.20 give a total of 12.50.
  c.articoli = euro(dati, "subtotal");
  c.spedizione = euro(dati, "shipping_cost");
  for (const char* k : {"safeguard_fee_amount", "ct_zero_fee_amount", "payment_method_fee_percentage_amount",
                        "payment_method_fee_fixed_amount"})
    c.commissioni += euro(dati, k);
  c.totale = c.articoli + c.spedizione + c.commissioni;
  return c;
}

QString riepilogo(const Carrello& c) {
  using ui::fmt_eur;
  return QStringLiteral("Articoli %1 · spedizione %2 · commissioni %3 → totale stimato %4")
      .arg(fmt_eur(c.articoli), fmt_eur(c.spedizione), fmt_eur(c.commissioni), fmt_eur(c.totale));
}

QString stato(const Carrello& c) {
  if (c.righe.empty()) return QStringLiteral("Il carrello è vuoto.");
  return QStringLiteral("%1 articoli da %2 venditori.").arg(c.righe.size()).arg(c.venditori);
}

// Whole cents make the equality exact, and sorting makes it independent of the order in which
// CardTrader lists the lines. A line without a product id is entered as -1.
Firma firma(const Carrello& c) {
  Firma f;
  for (const auto& r : c.righe) f.righe.emplace_back(r.product_id.value_or(-1), r.quantita, cents(r.unitario));
  std::sort(f.righe.begin(), f.righe.end());
  f.totale = cents(c.totale);
  return f;
}

json indirizzo(const QMap<QString, QString>& campi) {
  json a = json::object();
  for (const char* k : CAMPI_INDIRIZZO) a[k] = campi.value(QString::fromUtf8(k)).toStdString();
  return a;
}

// Spaces alone count as empty. Other address fields may be missing without blocking the purchase.
bool indirizzo_completo(const QMap<QString, QString>& campi) {
  for (const char* k : {"name", "street", "zip", "city", "country_code"})
    if (campi.value(QString::fromUtf8(k)).trimmed().isEmpty()) return false;
  return true;
}

// The order of the steps matters: reload, compare, buy, book. A failure of the reload is thrown to
// the caller, with nothing bought yet.
EsitoAcquisto acquista(CardTraderClient& client, const Firma& confermata, core::Db& db,
                       const std::string& collezione_id) {
  EsitoAcquisto esito;
  // The purchase buys the whole cart as it is on the account now (the site or the phone may have
  // changed it since it was shown).
  json ora = client.carrello();
  if (firma(carrello(ora)) != confermata) {
    esito.tipo = EsitoAcquisto::Tipo::cambiato;
    esito.carrello = std::move(ora);
    return esito;
  }
  try {
    client.carrello_acquista();
  } catch (const core::http::ErroreRete&) {
    // No answer: the order may exist. Never sent again from here.
    esito.tipo = EsitoAcquisto::Tipo::ignoto;
    return esito;
  }
  // From here on the order exists, so a failure of any kind, the network's included, becomes a
  // result. Thrown, it would look like a refused purchase and invite a second one.
  try {
    esito.importazione = core::acquisti::importa_cardtrader(db, client, collezione_id);
  } catch (const std::exception& e) {
    esito.tipo = EsitoAcquisto::Tipo::non_registrato;
    esito.errore = QString::fromStdString(core::db::testo_errore(e));
  }
  return esito;
}

QString testo_acquisto(const core::acquisti::EsitoImportazione& esito) {
  QString t = QStringLiteral("Ordine inviato. %1 ordini registrati nel bilancio con %2 articoli in collezione.")
                  .arg(esito.nuovi)
                  .arg(esito.articoli);
  // Names and errors are appended after the placeholders are filled, so a "%1" inside them stays
  // as it is.
  if (!esito.non_trovati.empty()) {
    QStringList mancanti;
    for (const auto& m : esito.non_trovati) mancanti << QString::fromStdString(m);
    t += QStringLiteral("\nNon nel catalogo: ") + mancanti.join(QStringLiteral(", "));
  }
  if (const auto errori = core::acquisti::testo_errori(esito.errori); !errori.empty())
    t += QLatin1Char('\n') + QString::fromStdString(errori);
  return t;
}

QString testo_non_registrato(const QString& errore) {
  return QStringLiteral(
             "Ordine inviato.\nNon sono riuscito a registrarlo nel bilancio: %1. Lo registra «Importa da CardTrader» "
             "nella pagina Bilancio.")
      .arg(errore);
}

}  // namespace desktop::dialogs::compra
