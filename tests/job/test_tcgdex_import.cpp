// The import of TCGdex languages into a fresh store, from the fake TCGdex, read back with the
// sqlite3 command; the price refresh.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "core/db.h"
#include "core/errore.h"
#include "core/numeri.h"
#include "job/importers/tcgdex.h"
#include "tests/peers/fake_tcgdex.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

using namespace core::importers::tcgdex;

namespace {

// The English sets the fake has recordings for. Together they hold 896 cards, a total on which
// several counts below are built.
const std::set<std::string> REGISTRATI = {"base1", "xy1", "sm1", "sm7.5", "sma", "swsh1", "swshp"};

// Gives each test an empty store in its own folder, a fake TCGdex and a client aimed at it.
// Members are initialised in the order they are declared, and that order matters: path needs
// cartella, db needs path, and client needs the fake and the list of waits.
class Import : public ::testing::Test {
 protected:
  prova::CartellaTemp cartella;
  std::string path = cartella.file("catalogo.sqlite");
  core::Db db = core::db::connect(path);
  prova::FakeTcgdex fake;
  std::mutex m;
  std::vector<double> attese;
  // opzioni() runs while the fixture is still being built: it asks the fake for its address and
  // captures this, so client has to stay below fake, m and attese.
  TCGdexClient client{opzioni()};

  // Records the waits instead of sleeping. The lock lets several threads record at once; the order
  // among them is then not fixed, so a test that compares mixed waits sorts them first.
  OpzioniClient opzioni() {
    OpzioniClient o;
    o.base = fake.base();
    o.timeout = 5;
    o.attesa_retry = [this](double s) {
      std::lock_guard b(m);
      attese.push_back(s);
    };
    return o;
  }

  // An empty set of names switches the filter off: importa("ja", {}) takes whatever sets the
  // language has.
  ImportStats importa(const std::string& lang, std::set<std::string> sets, bool prezzi = true) {
    return import_language(db, lang, {.client = &client, .with_prices = prezzi, .only_sets = std::move(sets)});
  }

  // What the sqlite3 command prints for a query on the store file.
  std::string sql(const std::string& query) {
    // A separate process reads the file, so it sees committed rows and not what the connection
    // still holds open. A NULL prints as nothing, which is why many queries wrap a column in
    // quote() or IS NULL. Trailing newlines are cut, while an empty first row survives as a
    // leading "\n".
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), query);
    EXPECT_EQ(u.codice, 0) << query;
    std::string t = u.testo;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

  // Every catalogue row but the time of its write.
  std::string dump() {
    // The columns are named so that the write time stays out, and the rows are sorted so that two
    // dumps differ only when the data does.
    return sql(
        "SELECT id, nome, regione, ordine FROM serie ORDER BY id;"
        "SELECT id, serie_id, codice, nome_en, nome_it, nome_locale, regione, data_uscita, tot_carte, tot_stampate, "
        "logo_path, simbolo_path FROM espansioni ORDER BY id;"
        "SELECT id, espansione_id, numero, numero_ord, nome_en, nome_it, nome_locale, rarita, categoria, tipi, hp, "
        "varianti, regione, img_url, img_url_alt, dex_id FROM carte ORDER BY id;"
        "SELECT * FROM prezzi_mercato ORDER BY oggetto_id, data;");
  }

  // The recorded answer of a path, changed by the test.
  void cambia(const std::string& p, const std::function<void(json&)>& f) {
    // Edits a copy of the answer and registers it again in place of the old one. If the path is
    // unknown the ASSERT leaves this helper alone, not the calling test, which goes on with the
    // failure recorded.
    auto d = fake.risposta(p);
    ASSERT_TRUE(d) << p;
    f(*d);
    fake.imposta(p, *d);
  }
};

// Takes the date from the store's own time function, so that it agrees with the date given to a
// price that brings none.
std::string oggi() { return core::db::now_iso().substr(0, 10); }

}  // namespace

// Runs English, Italian and Japanese in that order, because the Italian pass fills in names on
// rows the English one made. The rows are read back, the three passes repeated to show nothing
// moves, and then stored names are altered by hand before a last run.
TEST_F(Import, TreLingueSulFakeConICasiLimite) {
  // The day part of this time becomes the date of the price rows, 2025-08-05.
  fake.con_prezzi("2025-08-05T00:42:15.000Z");
  cambia("/en/cards/base1-1", [](json& c) { c["localId"] = "TG05"; });
  // An empty list, a Pokédex number in quotes and the word "None" must each be stored as NULL.
  cambia("/en/cards/base1-2", [](json& c) {
    c["types"] = json::array();
    c["dexId"] = "6";
    c["rarity"] = "None";
  });
  // A number without digits keeps its text but gets no order; a missing type list and a fractional
  // dex number give NULL as well.
  cambia("/en/cards/base1-3", [](json& c) {
    c["localId"] = "?";
    c.erase("types");
    c["dexId"] = json::array({6.5});
  });
  // A price without its update time, to be dated with the day of the run.
  cambia("/en/cards/base1-5", [](json& c) { c["pricing"] = {{"cardmarket", {{"low", 1.5}, {"trend", 2.25}}}}; });
  // An empty Cardmarket object still makes a price row, with its amounts null; the next card has
  // no Cardmarket part at all and makes none.
  cambia("/en/cards/base1-6", [](json& c) { c["pricing"] = {{"cardmarket", json::object()}}; });
  cambia("/en/cards/base1-7", [](json& c) { c["pricing"] = {{"tcgplayer", {{"unit", "USD"}}}}; });
  cambia("/it/sets/sm1", [](json& s) { s["name"] = "Collzione Sole e Luna"; });
  // An Italian set the English pass never made.
  fake.imposta("/it/sets/sm2", {{"id", "sm2"},
                                {"name", "Guardiani Nascenti"},
                                {"cards", {{{"id", "sm2-1"}, {"localId", "1"}, {"name", "Caterpie"}}}}});

  auto sets_en = REGISTRATI;
  // Two names that yield no set, in different ways: base2 is not served and is reported as an
  // error, while A1 belongs to the excluded Pocket series and is passed over in silence.
  sets_en.insert({"base2", "A1"});
  const auto en = importa("en", sets_en);
  // The filter on sets does not limit the series: 18 are stored although the seven sets belong to
  // far fewer.
  EXPECT_EQ(en.serie, 18);
  EXPECT_EQ(en.espansioni, 7);
  EXPECT_EQ(en.carte, 896);
  // One less than the cards, for base1-7 without a Cardmarket part. Base1-6 counts, even with no
  // amounts.
  EXPECT_EQ(en.prezzi, 895);
  EXPECT_EQ(en.errori, std::vector<std::string>{"set base2 non trovato"});

  const auto it = importa("it", {"sm1", "sm7.5", "sma", "sm2"});
  EXPECT_EQ(it.serie, 1);
  // Four sets were asked for and three counted: sm2 has no English row to receive its name, so it
  // adds nothing and is not an error.
  EXPECT_EQ(it.espansioni, 3);
  EXPECT_TRUE(it.errori.empty());
  const auto ja = importa("ja", {});
  EXPECT_EQ(ja.serie, 1);
  EXPECT_EQ(ja.espansioni, 1);
  EXPECT_EQ(ja.carte, 4);
  EXPECT_EQ(ja.prezzi, 4);
  EXPECT_TRUE(ja.errori.empty());

  // The series' order counts the excluded one; Pocket leaves no row and fetches no card.
  EXPECT_EQ(sql("SELECT id || ':' || ordine || ':' || regione FROM serie WHERE id IN ('base', 'xy', 'swsh', 'tcgp', "
                "'jp-SV') ORDER BY ordine, id"),
            "base:0:INT\njp-SV:0:JP\nxy:15:INT\nswsh:18:INT");
  EXPECT_EQ(sql("SELECT nome FROM serie WHERE id IN ('sm', 'base', 'jp-SV') ORDER BY id"),
            "Base\nスカーレット&バイオレット\nSole e Luna");
  EXPECT_EQ(sql("SELECT count(*) FROM espansioni WHERE id IN ('A1', 'base2', 'sm2')"), "0");
  // Excluded means not fetched: no card detail of A1 may appear among the requests.
  for (const auto& r : fake.richieste()) EXPECT_EQ(r.path.find("/en/cards/A1-"), std::string::npos) << r.path;

  EXPECT_EQ(sql("SELECT serie_id, codice IS NULL, nome_en, nome_locale IS NULL, regione, data_uscita, tot_carte, "
                "tot_stampate, logo_path, simbolo_path IS NULL FROM espansioni WHERE id = 'base1'"),
            "base|1|Base Set|1|INT|1999-01-09|102|102|https://assets.tcgdex.net/en/base/base1/logo.png|1");
  // The first line is empty because base1 had no Italian pass. The second shows the misspelling
  // put right before it was stored.
  EXPECT_EQ(sql("SELECT nome_it FROM espansioni WHERE id IN ('sm1', 'sm7.5', 'base1') ORDER BY id"),
            "\nCollezione Sole e Luna\nTrionfo Dei Draghi");
  // Until an English name is known, the Japanese one fills both nome_en and nome_locale.
  EXPECT_EQ(sql("SELECT serie_id, codice, nome_en, nome_locale, regione, tot_carte, tot_stampate FROM espansioni "
                "WHERE id = 'jp-SV2a'"),
            "jp-SV|SV2a|ポケモンカード151|ポケモンカード151|JP|165|210");

  // quote() also shows the type: numbers print bare and text in quotes, so a 4 stored as text
  // would come out as '4' and fail.
  const std::string colonne =
      "SELECT id, numero, quote(numero_ord), nome_en, quote(nome_it), quote(nome_locale), quote(rarita), categoria, "
      "quote(tipi), quote(hp), varianti, regione, quote(img_url), quote(dex_id) FROM carte WHERE id = ";
  EXPECT_EQ(sql(colonne + "'base1-4'"),
            "base1-4|4|4|Charizard|NULL|NULL|'Rare'|Pokemon|'[\"Fire\"]'|120|"
            "{\"firstEdition\":1,\"holo\":0,\"normal\":1,\"reverse\":1}|INT|"
            "'https://assets.tcgdex.net/en/base/base1/4/high.webp'|6");
  // The first 18 characters reach just past the two numbers: the printed TG05 stays as text and 5
  // is what sorting uses.
  EXPECT_EQ(sql(colonne + "'base1-1'").substr(0, 18), "base1-1|TG05|5|Ala");
  EXPECT_EQ(sql("SELECT quote(tipi), quote(dex_id), quote(rarita) FROM carte WHERE id = 'base1-2'"), "NULL|NULL|NULL");
  EXPECT_EQ(sql("SELECT quote(numero_ord), quote(tipi), quote(dex_id) FROM carte WHERE id = 'base1-3'"),
            "NULL|NULL|NULL");
  // With no image in the answer the column is NULL, not an address consisting of the suffix.
  EXPECT_EQ(sql("SELECT quote(img_url) FROM carte WHERE id = 'sm7.5-1'"), "NULL");
  EXPECT_EQ(sql("SELECT nome_it FROM carte WHERE id IN ('sm1-1', 'sm7.5-1') ORDER BY id"), "Caterpie\nCharmander");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE id LIKE 'sm2-%'"), "0");
  EXPECT_EQ(sql(colonne + "'jp-SV2a-001'"),
            "jp-SV2a-001|001|1|フシギダネ|NULL|'フシギダネ'|'C'|ポケモン|'[\"\\u8349\"]'|70|"
            "{\"firstEdition\":0,\"holo\":0,\"normal\":1,\"reverse\":0}|JP|"
            "'https://assets.tcgdex.net/ja/SV/SV2a/001/high.webp'|1");
  EXPECT_EQ(sql("SELECT espansione_id, quote(hp), quote(tipi), quote(dex_id) FROM carte WHERE id = 'jp-SV2a-173'"),
            "jp-SV2a|NULL|NULL|NULL");

  // Prices: the fake's amounts, dated by `updated`; without it today; an empty object all null.
  const auto p = prova::FakeTcgdex::pricing_di("base1-4", "")["cardmarket"];
  // Writes an expected amount as text; the result has to match the way the sqlite3 command prints
  // the stored number.
  auto n = [](const json& v) { return core::numeri::testo(v.get<double>()); };
  EXPECT_EQ(sql("SELECT data, valuta, low, trend, avg7, avg30, low_reverse, trend_reverse, low_holo, trend_holo, "
                "quote(n_offerte) FROM prezzi_mercato WHERE oggetto_tipo = 'carta' AND fonte = 'cardmarket' AND "
                "oggetto_id = 'base1-4'"),
            "2025-08-05|EUR|" + n(p["low"]) + "|" + n(p["trend"]) + "|" + n(p["avg7"]) + "|" + n(p["avg30"]) + "|" +
                n(p["low-reverse"]) + "|" + n(p["trend-reverse"]) + "|" + n(p["low-holo"]) + "|" + n(p["trend-holo"]) +
                "|NULL");
  EXPECT_EQ(sql("SELECT data, valuta, low, trend, quote(avg7) FROM prezzi_mercato WHERE oggetto_id = 'base1-5'"),
            oggi() + "|EUR|1.5|2.25|NULL");
  EXPECT_EQ(sql("SELECT data, quote(low), quote(trend), quote(avg30), quote(trend_holo) FROM prezzi_mercato "
                "WHERE oggetto_id = 'base1-6'"),
            oggi() + "|NULL|NULL|NULL|NULL");
  EXPECT_EQ(sql("SELECT count(*) FROM prezzi_mercato WHERE oggetto_id = 'base1-7'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM prezzi_mercato WHERE oggetto_id LIKE 'jp-SV2a-%'"), "4");

  // The same run again leaves the same rows, prices of the day replaced.
  const std::string prima = dump();
  // Same languages, same filters, same order: a repeat must update rows in place, without adding
  // any or losing the Italian names.
  importa("en", sets_en);
  importa("it", {"sm1", "sm7.5", "sma", "sm2"});
  importa("ja", {});
  EXPECT_EQ(dump(), prima);

  // A detail without an image keeps the stored one; a readable English name of a Japanese set or
  // card survives, and the Japanese name comes back in nome_locale.
  cambia("/en/cards/base1-8", [](json& c) { c.erase("image"); });
  // The "x" is a wrong local name that the next run must overwrite, while the English name beside
  // it has to stay.
  db.exec("UPDATE espansioni SET nome_en = 'Pokémon Card 151', nome_locale = 'x' WHERE id = 'jp-SV2a'");
  db.exec("UPDATE carte SET nome_en = 'Bulbasaur', nome_locale = 'x' WHERE id = 'jp-SV2a-001'");
  // Unlike the two rows above, this one has no nome_locale. Its English name is then not kept: the
  // run writes the Japanese name into both columns, as checked below.
  db.exec("UPDATE carte SET nome_en = 'Pikachu', nome_locale = NULL WHERE id = 'jp-SV2a-025'");
  // Read before the next import, because the detail of base1-8 no longer carries an image from
  // which the address could be made again.
  const auto img = sql("SELECT img_url FROM carte WHERE id = 'base1-8'");
  importa("en", {"base1"});
  importa("ja", {});
  EXPECT_EQ(sql("SELECT img_url FROM carte WHERE id = 'base1-8'"), img);
  EXPECT_EQ(sql("SELECT nome_en || '|' || nome_locale FROM espansioni WHERE id = 'jp-SV2a'"),
            "Pokémon Card 151|ポケモンカード151");
  EXPECT_EQ(sql("SELECT nome_en || '|' || nome_locale FROM carte WHERE id IN ('jp-SV2a-001', 'jp-SV2a-025') "
                "ORDER BY id"),
            "Bulbasaur|フシギダネ\nピカチュウ|ピカチュウ");
  // Not one request in all these runs was retried, the missing base2 included.
  EXPECT_TRUE(attese.empty());
  EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
}

TEST_F(Import, ProgressoPerOgniSet) {
  std::vector<std::string> visti;
  const auto st = import_language(db, "en",
                                  {.client = &client,
                                   .with_prices = false,
                                   .only_sets = {"sm1", "base1"},
                                   .progress = [&](const std::string& t, std::int64_t fatto, std::int64_t totale) {
                                     // The count starts at 1 with the first set, and the total is
                                     // that of the sets chosen, 2, not of the whole list.
                                     visti.push_back(t + " " + std::to_string(fatto) + "/" + std::to_string(totale));
                                   }});
  // The set list's order, short card lists only: one request per set and none per card.
  EXPECT_EQ(visti, (std::vector<std::string>{"en: set base1 1/2", "en: set sm1 2/2"}));
  // The cards of base1 and sm1, counted from the short lists inside the two set answers.
  EXPECT_EQ(st.carte, 102 + 172);
  EXPECT_EQ(st.prezzi, 0);
  // The short list has no rarity or types, so they stay NULL, but the image address is already
  // complete.
  EXPECT_EQ(sql("SELECT quote(rarita), quote(tipi), img_url FROM carte WHERE id = 'base1-4'"),
            "NULL|NULL|https://assets.tcgdex.net/en/base/base1/4/high.webp");
  for (const auto& r : fake.richieste()) EXPECT_EQ(r.path.find("/cards/"), std::string::npos) << r.path;
}

TEST_F(Import, GuastiSiRitentanoEPoiSiRegistrano) {
  using F = prova::FakeTcgdex;
  // Two failures are recovered from within the same request. The faults of five below use up the
  // first attempt and the four retries, so those requests fail for good.
  fake.guasto(F::stato(500, "/en/sets/base1", 2));
  fake.guasto(F::non_json("/en/sets/sm7.5", 5));
  fake.guasto(F::stato(503, "/en/cards/base1-4", 5));
  // A well-formed answer that lacks a field is an error at once: asking again is not tried, and
  // this card adds no wait to the list.
  cambia("/en/cards/base1-9", [](json& c) { c.erase("name"); });
  const auto st = importa("en", {"base1", "sm7.5"});
  EXPECT_EQ(st.espansioni, 1);
  // Of base1's 102 cards, the one that could not be read and the one without a name are left out;
  // the set itself stays.
  EXPECT_EQ(st.carte, 100);
  const std::string b = fake.base() + "/en/";
  auto errori = st.errori;
  // Sorted before the comparison, so the test does not depend on which failure was recorded first.
  std::sort(errori.begin(), errori.end());
  EXPECT_EQ(errori, (std::vector<std::string>{"carta base1-4: 503 " + b + "cards/base1-4",
                                              "carta base1-9: campo «name» mancante in " + b + "cards/base1-9",
                                              "set sm7.5: risposta non JSON da " + b + "sets/sm7.5"}));
  std::sort(attese.begin(), attese.end());
  // base1 waited 1 and 2, sm7.5 and base1-4 each 1, 2, 4 and 8.
  EXPECT_EQ(attese, (std::vector<double>{1, 1, 1, 2, 2, 2, 4, 4, 8, 8}));
  // When the set's own answer is unreadable, no row is made for it.
  EXPECT_EQ(sql("SELECT count(*) FROM espansioni WHERE id = 'sm7.5'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE id IN ('base1-4', 'base1-9')"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE espansione_id = 'base1'"), "100");
}

TEST_F(Import, UnSetIncompletoSiAnnullaTutto) {
  // Short form: a card of the list without its number undoes the set and its other cards.
  cambia("/en/sets/xy1", [](json& s) { s["cards"][5].erase("localId"); });
  cambia("/en/sets/sm1", [](json& s) { s.erase("name"); });
  // Without prices the cards come from the list inside the set's answer, so the entry without
  // localId is met while the set is being stored.
  const auto st = importa("en", {"xy1", "sm1", "base1"}, false);
  EXPECT_EQ(st.espansioni, 1);
  // All of these are base1's. The entry broken in xy1 is the sixth, and the five good ones before
  // it neither remain in the store nor count.
  EXPECT_EQ(st.carte, 102);
  // Stops the test here if the count is wrong, since the next two lines index the list.
  ASSERT_EQ(st.errori.size(), 2u);
  EXPECT_EQ(st.errori[0], "set xy1: campo «localId» mancante in " + fake.base() + "/en/sets/xy1");
  EXPECT_EQ(st.errori[1], "set sm1: campo «name» mancante in " + fake.base() + "/en/sets/sm1");
  EXPECT_EQ(sql("SELECT group_concat(id) FROM espansioni"), "base1");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE espansione_id <> 'base1'"), "0");
}

TEST_F(Import, UnaListaIlleggibilePassaAlChiamante) {
  // A failure on a single set or card is recorded and the import goes on; without the list of
  // series or of sets there is nothing to go on with, so the error leaves import_language.
  fake.guasto(prova::FakeTcgdex::stato(500, "/en/series", 5));
  EXPECT_THROW(importa("en", {"base1"}), core::Errore);
  EXPECT_EQ(sql("SELECT count(*) FROM serie"), "0");
  // The first run used up the five faults on the series, so this time that list reads normally and
  // the failure falls on the list of sets.
  fake.guasto(prova::FakeTcgdex::stato(500, "/en/sets", 5));
  EXPECT_THROW(importa("en", {"base1"}), core::Errore);
  EXPECT_EQ(sql("SELECT count(*) FROM espansioni"), "0");
}

TEST_F(Import, PrezziRilettiALottiDi500) {
  // Imported without prices, so the price table is still empty when the refresh starts and the row
  // counts in its progress calls mean something.
  importa("en", REGISTRATI, false);
  importa("ja", {}, false);
  // A card made by the Japanese completion, which TCGdex does not know.
  db.exec(
      "INSERT INTO carte (id, espansione_id, numero, nome_en, regione) VALUES ('jp-SV2a-ct999', 'jp-SV2a', "
      "'999', 'x', 'JP')");
  // 896 English cards, 4 Japanese and the one inserted above.
  ASSERT_EQ(sql("SELECT count(*) FROM carte"), "901");
  fake.con_prezzi("2025-09-01T01:02:03.000Z");
  // Five failures exhaust the attempts for this card, which must cost one price and one error but
  // not the batch it belongs to.
  fake.guasto(prova::FakeTcgdex::stato(503, "/en/cards/sm1-10", 5));

  int commit = 0;
  // Counts the commits made on this connection from here on. The lambda captures nothing, as a C
  // callback requires, so the counter travels through the void pointer.
  sqlite3_commit_hook(
      db.getHandle(),
      [](void* c) {
        // Returning 0 lets the commit go ahead; another value would make SQLite turn it into a
        // rollback.
        ++*static_cast<int*>(c);
        return 0;
      },
      &commit);
  std::vector<std::string> passi;
  const auto st = refresh_prices(
      db, {.client = &client, .progress = [&](const std::string& t, std::int64_t fatto, std::int64_t totale) {
             // Asked on the same connection, which would see even uncommitted rows. The answer may
             // be 0, or 500 once 500 cards are done: an amount in between would mean prices are
             // written one by one as they arrive.
             const auto righe = prova::valore_sql(db, "SELECT count(*) FROM prezzi_mercato");
             passi.push_back(t + " " + std::to_string(fatto) + "/" + std::to_string(totale));
             EXPECT_TRUE(righe == "0" || (righe == "500" && fatto >= 500)) << fatto << " " << righe;
           }});
  // The hook points at a local variable, so it is removed before the function ends.
  sqlite3_commit_hook(db.getHandle(), nullptr, nullptr);
  // One commit for the first 500 prices and one for the remaining 399.
  EXPECT_EQ(commit, 2);
  // 901 cards less sm1-10, which failed, and jp-SV2a-ct999, which TCGdex does not know. The
  // unknown card is no error, so the list below holds a single entry.
  EXPECT_EQ(st.prezzi, 899);
  EXPECT_EQ(st.errori, std::vector<std::string>{"503 " + fake.base() + "/en/cards/sm1-10"});
  std::vector<std::string> attesi;
  // Progress comes once every 100 cards. The total is not a multiple, so the last call says
  // 900/901 and none follows for the final card.
  for (int i = 100; i <= 900; i += 100) attesi.push_back("prezzi " + std::to_string(i) + "/901");
  EXPECT_EQ(passi, attesi);
  EXPECT_EQ(sql("SELECT count(*), min(data), max(data) FROM prezzi_mercato"), "899|2025-09-01|2025-09-01");
  EXPECT_EQ(sql("SELECT count(*) FROM prezzi_mercato WHERE oggetto_id IN ('jp-SV2a-ct999', 'sm1-10')"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM prezzi_mercato WHERE oggetto_id LIKE 'jp-SV2a-%'"), "4");
  bool chiesta = false;
  // The catalogue's "jp-" is taken off again and the language chosen from the region. The unknown
  // card is really asked for, not left out by its id.
  for (const auto& r : fake.richieste()) chiesta = chiesta || r.path == "/ja/cards/SV2a-ct999";
  EXPECT_TRUE(chiesta);
}

TEST_F(Import, LaSerieDiUnSetSeManca) {
  // Three ways a set can disagree with the series list: a series with an id and no name, one with
  // both, and none at all. sm7.5 is left alone for comparison.
  cambia("/en/sets/sm1", [](json& s) { s["serie"] = {{"id", "nuova"}}; });
  cambia("/en/sets/xy1", [](json& s) { s["serie"] = {{"id", "altra"}, {"name", "Altra serie"}}; });
  cambia("/en/sets/base1", [](json& s) { s.erase("serie"); });
  importa("en", {"sm1", "xy1", "base1", "sm7.5"}, false);
  // A series made from a set's answer gets order 0 and, lacking a name, uses its id as one. The
  // listed series keeps its own position, 16.
  EXPECT_EQ(sql("SELECT id || '|' || nome || '|' || regione || '|' || ordine FROM serie WHERE id IN ('nuova', "
                "'altra', 'sm') ORDER BY id"),
            "altra|Altra serie|INT|0\nnuova|nuova|INT|0\nsm|Sun & Moon|INT|16");
  // A set without a series is filed under "unknown". The next check shows no such row exists in
  // serie, so an inner join between the two tables leaves base1 out.
  EXPECT_EQ(sql("SELECT id || '|' || serie_id FROM espansioni ORDER BY id"),
            "base1|unknown\nsm1|nuova\nsm7.5|sm\nxy1|altra");
  EXPECT_EQ(sql("SELECT count(*) FROM serie WHERE id = 'unknown'"), "0");
}

namespace {

// An Italian card entry without a name is passed over and recorded; the set and its other cards
// keep their Italian names.
TEST_F(Import, UnaCartaItalianaSenzaNomeNonTogliIlSet) {
  // The English pass comes first: the Italian one has rows to put names on only after it.
  importa("en", {"sm1"}, false);
  const auto d = fake.risposta("/it/sets/sm1");
  ASSERT_TRUE(d);
  json s = *d;
  // The id is taken before the name is removed, to find the card again in the error and in the
  // store.
  const std::string senza = s["cards"][1]["id"].get<std::string>();
  s["cards"][1].erase("name");
  fake.imposta("/it/sets/sm1", s);
  const auto it = importa("it", {"sm1"});
  EXPECT_EQ(it.espansioni, 1);
  // The count follows the recording, less the one entry without a name, so it holds whatever the
  // size of the set.
  EXPECT_EQ(it.carte, static_cast<long long>(s["cards"].size()) - 1);
  EXPECT_EQ(it.errori,
            std::vector<std::string>{"carta " + senza + ": campo «name» mancante in " + fake.base() + "/it/sets/sm1"});
  EXPECT_EQ(sql("SELECT quote(nome_it) FROM espansioni WHERE id = 'sm1'"), "'" + s["name"].get<std::string>() + "'");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE espansione_id = 'sm1' AND nome_it IS NOT NULL"),
            std::to_string(it.carte));
  // The card itself is still there from the English pass; its Italian name is simply not filled
  // in.
  EXPECT_EQ(sql("SELECT quote(nome_it) FROM carte WHERE id = '" + senza + "'"), "NULL");
  EXPECT_EQ(sql("SELECT quote(nome_it) FROM carte WHERE id = '" + s["cards"][0]["id"].get<std::string>() + "'"),
            "'" + s["cards"][0]["name"].get<std::string>() + "'");
}

}  // namespace

namespace {

// A card detail that answers with another card (the set's list and the detail disagree) is passed
// over and named: the other card stays in its own set, and the price refresh takes no price from it.
TEST_F(Import, UnDettaglioDiUnAltraCartaSiSaltaESiNomina) {
  fake.con_prezzi("2025-09-01T01:02:03.000Z");
  const auto altra = fake.risposta("/en/cards/base1-4");
  ASSERT_TRUE(altra);
  // The address of xy1-1 now returns the body of base1-4, a valid card with a different id.
  fake.imposta("/en/cards/xy1-1", *altra);
  const auto st = importa("en", {"base1", "xy1"});
  // The message names both the card asked for and the one received, so the mismatch can be traced
  // from the log alone.
  EXPECT_EQ(st.errori, std::vector<std::string>{"carta xy1-1: TCGdex risponde con la carta base1-4"});
  // Had the answer been stored under the set being read, base1-4 would now show xy1. It keeps its
  // own set, and xy1-1 has no row.
  EXPECT_EQ(sql("SELECT id, espansione_id FROM carte WHERE id IN ('base1-4', 'xy1-1')"), "base1-4|base1");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE espansione_id = 'xy1'"),
            std::to_string(fake.risposta("/en/sets/xy1").value()["cards"].size() - 1));

  // Clears what the import wrote, so the counts below come from the refresh alone.
  db.exec("DELETE FROM prezzi_mercato");
  // base1-5 answers with base1-6's body, price included. That price must not be stored under the
  // card that was asked for.
  fake.imposta("/en/cards/base1-5", *fake.risposta("/en/cards/base1-6"));
  const auto r = refresh_prices(db, {.client = &client});
  EXPECT_EQ(r.errori, std::vector<std::string>{"carta base1-5: TCGdex risponde con la carta base1-6"});
  // base1-4 and base1-6 have their own prices, read from their own addresses; the next check makes
  // sure the missing one is base1-5.
  EXPECT_EQ(sql("SELECT count(*) FROM prezzi_mercato WHERE oggetto_id IN ('base1-4', 'base1-5', 'base1-6')"), "2");
  EXPECT_EQ(sql("SELECT count(*) FROM prezzi_mercato WHERE oggetto_id = 'base1-5'"), "0");
}

}  // namespace
