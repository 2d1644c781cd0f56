// Whole sync runs against a local drawer, with two stores playing two computers linked by one code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "core/http.h"
#include "core/log.h"
#include "core/sincronia.h"
#include "tests/peers/fake_cassetto.h"
#include "tests/support/supporto.h"

using namespace core::sincronia;

namespace {

// Drives whole runs of sincronizza between two SQLite stores and a fake drawer on this machine,
// then checks the stores, the drawer's file and the base file beside the store. Store a starts
// with the fixture's rows, and both stores share one key, so they meet in the same drawer. Many
// tests first link the two, then edit rows by direct SQL and sync in turn: an edit travels when
// its owner's run uploads and the other store runs after it. The rest make the drawer refuse, or
// put a crafted file in it, and check what the run leaves behind.
const std::string COPIA1 = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";  // quantita 2 in the fixture
const std::string COPIA4 = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0004";

// Members are built in this order, and later ones use earlier ones: d comes from chiave, the
// stores live under tmp, and opz needs the drawer's URL. Destruction runs backwards, so the stores
// close before their folder goes.
struct DueComputer : ::testing::Test {
  prova::CartellaTemp tmp;
  prova::FakeCassetto cassetto;
  Chiave chiave = nuova_chiave();
  Derivate d = deriva(chiave);
  core::Db a = prova::store_fixture(tmp.file("a/brivalto.db"));
  core::Db b = core::db::connect(tmp.file("b/brivalto.db"));
  OpzioniSincronia opz{.url = cassetto.url()};

  Esito sync(core::Db& db) { return sincronizza(db, chiave, opz); }
  // A missing row gives -1, which no expected quantity here equals, so a lost copy fails the
  // comparison.
  long long quantita(core::Db& db, const std::string& id) {
    SQLite::Statement q(db, "SELECT quantita FROM possessi WHERE id = ?");
    q.bind(1, id);
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
  }
  // The time is passed in rather than taken from the clock, so which edit is newer stays fixed
  // from run to run.
  void cambia_quantita(core::Db& db, const std::string& id, int q, const char* quando) {
    SQLite::Statement s(db, "UPDATE possessi SET quantita = ?, updated_at = ? WHERE id = ?");
    s.bind(1, q);
    s.bind(2, quando);
    s.bind(3, id);
    s.exec();
  }
  // Compares the compact text of the full snapshots, so a difference in any synced row shows, not
  // just in those a test edited.
  void uguali_store() { EXPECT_EQ(testo_compatto(istantanea(a)), testo_compatto(istantanea(b))); }
  // a goes first because it holds the rows and must create version 1; b then takes them in without
  // uploading. From here both have the same base, and quantity edits count as differences from it.
  void collega_entrambi() {
    ASSERT_TRUE(sync(a).inviato);
    sync(b);
    uguali_store();
  }
};

// Catches core::Errore alone: any other exception reaches the test and fails it. The fallback text
// makes a comparison fail when nothing was thrown.
std::string messaggio(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Errore& e) {
    return e.what();
  }
  return "(nessun errore)";
}

}  // namespace

TEST_F(DueComputer, PrimaSincronizzazioneENessunCambiamento) {
  const Esito e = sync(a);
  EXPECT_TRUE(e.inviato);
  EXPECT_EQ(e.versione, 1);
  EXPECT_EQ(e.ricevute, 0);
  const auto c = cassetto.contenuto(d.id);
  ASSERT_TRUE(c);
  EXPECT_EQ(testo_compatto(decifra(d.cifra, c->file)), testo_compatto(istantanea(a)));
  EXPECT_TRUE(leggi_base(a, d.id));
  const auto viste = cassetto.viste();
  ASSERT_EQ(viste.size(), 2u);
  // The base version must travel as a header: it is missing from the query here, and checked among
  // the headers below.
  EXPECT_EQ(viste[1].query.find("X-Versione-Base"), viste[1].query.end());
  // A missing header becomes a readable "(manca)" in the failure text instead of dereferencing the
  // end iterator.
  auto h = [&](size_t i, const char* nome) {
    const auto it = viste[i].headers.find(nome);
    return it == viste[i].headers.end() ? std::string("(manca)") : it->second;
  };
  EXPECT_EQ(h(0, "User-Agent"), "Brivalto");
  EXPECT_EQ(h(0, "X-Token"), d.gettone);
  // Base 0 says that the drawer is expected to hold no file yet.
  EXPECT_EQ(h(1, "X-Versione-Base"), "0");
  EXPECT_EQ(h(1, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(viste[1].query.find("id")->second, d.id);

  // With no edit in between, the run must not upload: the version stays 1 and the upload count
  // stays 1.
  const Esito f = sync(a);
  EXPECT_FALSE(f.inviato);
  EXPECT_EQ(f.ricevute, 0);
  EXPECT_EQ(f.versione, 1);
  EXPECT_EQ(cassetto.conta("carica"), 1);

  const Esito g = sync(b);  // the second computer receives everything
  EXPECT_GT(g.ricevute, 8);
  EXPECT_FALSE(g.inviato);
  uguali_store();
}

TEST_F(DueComputer, ModificheDaEntrambeLeParti) {
  collega_entrambi();
  cambia_quantita(a, COPIA1, 3, "2025-02-01T00:00:00+00:00");  // +1
  cambia_quantita(b, COPIA1, 5, "2025-02-02T00:00:00+00:00");  // +3
  b.exec("UPDATE possessi SET note = 'da b', updated_at = '2025-02-02T00:00:00+00:00' WHERE id = '" + COPIA4 + "'");
  a.exec(
      "INSERT INTO movimenti (id, data, tipo, importo, created_at, updated_at) VALUES "
      "('m1', '2025-02-01', 'spesa', -3.5, '2025-02-01T00:00:00+00:00', '2025-02-01T00:00:00+00:00')");
  // a uploads its edits, b merges them with its own and uploads the result, and a's second run
  // just receives it, hence no upload there.
  EXPECT_TRUE(sync(a).inviato);
  EXPECT_TRUE(sync(b).inviato);
  EXPECT_FALSE(sync(a).inviato);
  uguali_store();
  // Quantities add up both sides' changes instead of keeping the newest value: 2 + 1 + 3 = 6.
  EXPECT_EQ(quantita(a, COPIA1), 6);
  EXPECT_EQ(a.execAndGet("SELECT note FROM possessi WHERE id = '" + COPIA4 + "'").getString(), "da b");
  EXPECT_EQ(b.execAndGet("SELECT importo FROM movimenti WHERE id = 'm1'").getDouble(), -3.5);
}

TEST_F(DueComputer, ConflittoNelMezzo) {
  collega_entrambi();
  cambia_quantita(a, COPIA1, 5, "2025-02-01T00:00:00+00:00");  // +3
  cambia_quantita(b, COPIA1, 3, "2025-02-02T00:00:00+00:00");  // +1
  // While a is about to upload, b syncs and moves the drawer on: a's upload meets 409.
  cassetto.prima_del_prossimo_caricamento([&] {
    core::Db b2 = connessione_sincronia(tmp.file("b/brivalto.db"));
    EXPECT_TRUE(sincronizza(b2, chiave, opz).inviato);
  });
  const Esito e = sync(a);
  EXPECT_TRUE(e.inviato);
  EXPECT_EQ(e.versione, 3);                // 1 linked, 2 b in the middle, 3 a's second attempt
  EXPECT_EQ(cassetto.conta("carica"), 4);  // the refused one included
  // The second attempt merges b's 3 into a's 5 from the common 2, so 2 + 3 + 1 = 6. The later runs
  // must leave it at 6, since counting a change twice would raise it.
  EXPECT_EQ(quantita(a, COPIA1), 6);
  sync(b);
  uguali_store();
  EXPECT_EQ(quantita(b, COPIA1), 6);
  EXPECT_FALSE(sync(a).inviato);
  EXPECT_EQ(quantita(a, COPIA1), 6);
}

TEST_F(DueComputer, CaricamentoFallitoDopoLApplicazione) {
  collega_entrambi();
  cambia_quantita(a, COPIA1, 5, "2025-02-01T00:00:00+00:00");  // +3
  cambia_quantita(b, COPIA1, 3, "2025-02-02T00:00:00+00:00");  // +1
  EXPECT_TRUE(sync(b).inviato);
  cassetto.fallisci("carica", 500);
  EXPECT_THROW(sync(a), core::Errore);
  EXPECT_EQ(quantita(a, COPIA1), 6);  // applied, not uploaded
  // Were the base still at 2, a's 6 would read as +4 and b's 3 as +1, giving 7. Getting 6 shows
  // that the base moved on with the applied rows although the upload failed.
  const Esito e = sync(a);            // the retry must not count b's +1 again
  EXPECT_TRUE(e.inviato);
  EXPECT_EQ(quantita(a, COPIA1), 6);
  sync(b);
  uguali_store();
  EXPECT_EQ(quantita(b, COPIA1), 6);
}

TEST_F(DueComputer, TroppiConflitti) {
  // Two refusals followed by a success, then three refusals ending in the error, pin the limit at
  // exactly three upload attempts in a run.
  cassetto.fallisci("carica", 409, 2);
  const Esito e = sync(a);
  EXPECT_TRUE(e.inviato);
  EXPECT_EQ(e.versione, 1);
  EXPECT_EQ(cassetto.conta("carica"), 3);
  cambia_quantita(a, COPIA1, 9, "2025-02-01T00:00:00+00:00");
  cassetto.fallisci("carica", 409, 3);
  EXPECT_EQ(messaggio([&] { sync(a); }), MSG_TROPPI_CONFLITTI);
}

TEST_F(DueComputer, StessoDesiderioEStessoScambio) {
  collega_entrambi();
  a.exec(
      "INSERT INTO preferiti (id, oggetto_tipo, oggetto_id, tipo, prezzo_target, created_at, updated_at) VALUES "
      "('w-a', 'carta', 'sv01-081', 'wishlist', 6.0, '2025-02-01T00:00:00+00:00', '2025-02-01T00:00:00+00:00')");
  b.exec(
      "INSERT INTO preferiti (id, oggetto_tipo, oggetto_id, tipo, prezzo_target, created_at, updated_at) VALUES "
      "('w-b', 'carta', 'sv01-081', 'wishlist', 5.0, '2025-02-02T00:00:00+00:00', '2025-02-02T00:00:00+00:00')");
  const char* scambio =
      "INSERT INTO scambi (id, data, created_at, updated_at) VALUES ('s1', '2025-02-01', '2025-02-01T00:00:00+00:00', "
      "'2025-02-01T00:00:00+00:00'); INSERT INTO scambi_righe (id, scambio_id, lato, oggetto_tipo, oggetto_id, "
      "quantita) VALUES ('r1', 's1', 'do', 'carta', 'sv01-081', 1);";
  // Only a gets the trade, so b's copy arrives by sync with the same ids; the wishes instead were
  // created apart, with different ids for the same card.
  a.exec(scambio);
  sync(a);
  sync(b);  // b's wish folds into a's row, with b's newer price: a receives it next
  sync(a);
  uguali_store();
  // Both edit the trade and its one line.
  a.exec(
      "UPDATE scambi SET note = 'a', updated_at = '2025-03-01T00:00:00+00:00'; UPDATE scambi_righe SET quantita = 2");
  b.exec(
      "UPDATE scambi SET controparte = 'b', updated_at = '2025-03-02T00:00:00+00:00'; "
      "UPDATE scambi_righe SET prezzo_unit = 4.5");
  sync(a);
  sync(b);
  sync(a);
  uguali_store();
  EXPECT_EQ(a.execAndGet("SELECT count(*) FROM preferiti").getInt(), 1);
  // The folded wish keeps a's id but takes the price of the later edit, 5.0 from b.
  EXPECT_EQ(a.execAndGet("SELECT id || ' ' || prezzo_target FROM preferiti").getString(), "w-a 5.0");
  EXPECT_EQ(a.execAndGet("SELECT count(*) FROM scambi_righe").getInt(), 1);
  // The merge works column by column: a's note survives although b's edit of the same trade is
  // newer.
  EXPECT_EQ(a.execAndGet("SELECT note || ' ' || controparte FROM scambi").getString(), "a b");
  // Once the stores agree, a further run on either side must find nothing to send, or the two
  // would keep uploading to each other.
  EXPECT_FALSE(sync(b).inviato);
  EXPECT_FALSE(sync(a).inviato);
}

TEST_F(DueComputer, UnApplicazioneFallitaNonLasciaNulla) {
  collega_entrambi();
  b.exec("UPDATE possessi SET note = 'rompi', updated_at = '2025-02-01T00:00:00+00:00' WHERE id = '" + COPIA4 + "'");
  cambia_quantita(b, COPIA1, 7, "2025-02-01T00:00:00+00:00");
  sync(b);
  // The trigger makes one of the two incoming updates fail. COPIA1's change is harmless by itself,
  // so an unchanged snapshot proves that the whole application was rolled back, whichever row came
  // first.
  a.exec(
      "CREATE TRIGGER no_rompi BEFORE UPDATE ON possessi WHEN NEW.note = 'rompi' "
      "BEGIN SELECT RAISE(ABORT, 'rotto'); END");
  const auto prima = testo_compatto(istantanea(a));
  const auto base = prova::leggi_file(tmp.percorso() / "a" / "brivalto-sincronia.json.gz");
  const int caricamenti = cassetto.conta("carica");
  EXPECT_THROW(sync(a), SQLite::Exception);
  EXPECT_EQ(testo_compatto(istantanea(a)), prima);
  EXPECT_EQ(prova::leggi_file(tmp.percorso() / "a" / "brivalto-sincronia.json.gz"), base);
  EXPECT_EQ(cassetto.conta("carica"), caricamenti);
}

TEST_F(DueComputer, BaseDiUnAltroCassettoIgnorata) {
  ASSERT_TRUE(salva_base(a, istantanea(b), "un-altro-cassetto"));  // a base that would delete nothing but is foreign
  EXPECT_TRUE(sync(a).inviato);
  // The base is looked up by drawer id, so finding one for d.id means the run replaced the foreign
  // one.
  EXPECT_TRUE(leggi_base(a, d.id));
}

TEST_F(DueComputer, CollegamentoRevocato) {
  collega_entrambi();
  scollega(cassetto.url(), d);
  EXPECT_TRUE(cassetto.revocato(d.id));
  EXPECT_EQ(messaggio([&] { sync(b); }), MSG_REVOCATO_SCARICA);
  // The type is checked apart from the text because messaggio sees the error just as a
  // core::Errore.
  EXPECT_THROW(sync(b), CollegamentoRevocato);
  EXPECT_EQ(messaggio([&] { versione_remota(cassetto.url(), d); }), MSG_REVOCATO);
  EXPECT_EQ(messaggio([&] { carica(cassetto.url(), d, "x", 0); }), MSG_REVOCATO);
}

TEST_F(DueComputer, ClientDelCassetto) {
  EXPECT_FALSE(scarica(cassetto.url(), d).file);  // 404: no file, version 0
  EXPECT_EQ(scarica(cassetto.url(), d).versione, 0);
  EXPECT_EQ(versione_remota(cassetto.url(), d), 0);
  cassetto.fallisci("versione", 200, 1, "non json");
  EXPECT_FALSE(versione_remota(cassetto.url(), d));
  // The body carries a version, but with status 500 it must not be believed.
  cassetto.fallisci("versione", 500, 1, "{\"versione\":\"7\"}");
  EXPECT_FALSE(versione_remota(cassetto.url(), d));
  // The faked reply names no version, so the result is the base plus one: 7 + 1 = 8. Nothing is
  // stored, which is why the next upload with base 0 is accepted as version 1.
  cassetto.fallisci("carica", 200, 1, "{}");
  EXPECT_EQ(carica(cassetto.url(), d, "file", 7), 8);
  EXPECT_EQ(carica(cassetto.url(), d, "file", 0), 1);
  EXPECT_EQ(versione_remota(cassetto.url(), d), 1);
  // The drawer is at version 1 by now, so a base of 0 is out of date and gives a conflict.
  EXPECT_THROW(carica(cassetto.url(), d, "file", 0), Conflitto);
  cassetto.fallisci("scarica", 500);
  EXPECT_THROW(scarica(cassetto.url(), d), core::Errore);
  cassetto.fallisci("scollega", 500);
  // Unlinking swallows failures, both a server error and, below, an address that the other calls
  // refuse.
  EXPECT_NO_THROW(scollega(cassetto.url(), d));
  // Plain http only on this machine.
  EXPECT_EQ(messaggio([&] { scarica("http://esempio.invalid/brivalto/api/sync.php", d); }), MSG_INDIRIZZO);
  EXPECT_NO_THROW(scollega("http://esempio.invalid/x", d));
  // Nobody listening: a network failure of the HTTP client.
  EXPECT_THROW(scarica("http://127.0.0.1:1/brivalto/api/sync.php", d), core::http::ErroreRete);
}

TEST_F(DueComputer, NessunSegretoNeiLog) {
  // The capture must start before linking, so that the log lines of the first runs are searched
  // too.
  core::log::Cattura cattura;
  collega_entrambi();
  cassetto.fallisci("carica", 500);
  cambia_quantita(a, COPIA1, 4, "2025-02-01T00:00:00+00:00");
  std::string errore = messaggio([&] { sync(a); });
  std::string tutto = errore;
  for (const auto& t : cattura.testi()) tutto += t + "\n";
  // Without any captured line the search below would pass while proving nothing.
  EXPECT_FALSE(cattura.testi().empty());
  // The code is searched for both with its dashes and without them, since either form would give
  // the key away.
  std::string cod = codice(chiave), senza;
  for (char c : cod)
    if (c != '-') senza += c;
  for (const std::string& segreto : {d.gettone, d.id, cod, senza})
    EXPECT_EQ(tutto.find(segreto), std::string::npos) << tutto;
}

TEST_F(DueComputer, UnFileAnnidatoOltreIlLimiteNonScriveNulla) {
  collega_entrambi();
  // 190 bytes of file: one row holding 20,000 nested arrays, under the link's own key.
  std::string chiave_hex;
  // Each byte becomes two hex digits, high half first, as Python's bytes.fromhex expects; 0x4f
  // gives "4f".
  for (auto x : d.cifra) chiave_hex += "0123456789abcdef"[x >> 4], chiave_hex += "0123456789abcdef"[x & 15];
  // Python builds the file independently of the program's own writer: the BRS1 mark, a 12-byte
  // nonce, then the AES-GCM output with the mark as associated data. It must decrypt properly, so
  // that the refusal comes from the nesting and not from the key.
  const auto u = prova::python(
      "import gzip, os, sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k = bytes.fromhex(sys.stdin.read())\n"
      "doc = '{\"formato\":1,\"tabelle\":{\"possessi\":[{\"id\":\"x\",\"note\":' + '[' * 20000 + ']' * 20000 + "
      "'}]}}'\n"
      "n = os.urandom(12)\n"
      "sys.stdout.write((b'BRS1' + n + AESGCM(k).encrypt(n, gzip.compress(doc.encode()), b'BRS1')).hex())\n",
      chiave_hex);
  ASSERT_EQ(u.codice, 0);
  std::string file;
  for (size_t i = 0; i + 1 < u.testo.size(); i += 2)
    file += static_cast<char>(std::stoi(u.testo.substr(i, 2), nullptr, 16));
  // The drawer's current version is given as base, so this upload replaces the linked file instead
  // of meeting a conflict.
  carica(cassetto.url(), d, file, cassetto.versione(d.id));
  const std::string prima = testo_compatto(istantanea(a));
  EXPECT_EQ(messaggio([&] { sync(a); }), MSG_FILE_ANNIDATO);
  EXPECT_EQ(testo_compatto(istantanea(a)), prima);
  // The refused file must still be in the drawer: a run that cannot read it must not overwrite it.
  EXPECT_EQ(cassetto.contenuto(d.id)->file, file);
}

TEST_F(DueComputer, UnFileDiTroppeRigheNonScriveNulla) {
  // Rows of an id alone, which a reader accepts one by one: at the cap the file is refused as it is
  // read; just under it, the rows of this computer make the merge reach it, and it is refused before
  // a row is written.
  struct Caso {
    const char* nome;
    std::size_t righe;
    std::string messaggio;
  };
  const Caso casi[] = {
      {"un file al limite di righe", MASSIMO_RIGHE, messaggio_troppe_righe()},
      {"un file sotto il limite che con le righe locali lo raggiunge", MASSIMO_RIGHE - 1, MSG_UNIONE_TROPPO_GRANDE},
  };
  // Linking gives a rows of its own, which the second case needs: their ids differ from the
  // generated ones, so the union passes the limit minus one.
  collega_entrambi();
  const auto percorso_base = tmp.percorso() / "a" / "brivalto-sincronia.json.gz";
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::string testo = R"({"formato":1,"tabelle":{"possessi":[)";
    char id[64];
    for (std::size_t i = 0; i < c.righe; ++i) {
      std::snprintf(id, sizeof id, "%s{\"id\":\"0b6f8e2a-1d3c-4a5b-8c7d-%012zu\"}", i ? "," : "", i);
      testo += id;
    }
    testo += "]}}";
    const std::string file = cifra_compresso(d.cifra, comprimi(testo));
    // The version is read again for each case, because the first case's upload has already moved
    // it on.
    carica(cassetto.url(), d, file, cassetto.versione(d.id));
    const std::string prima = testo_compatto(istantanea(a)), base = prova::leggi_file(percorso_base);
    EXPECT_EQ(messaggio([&] { sync(a); }), c.messaggio);
    EXPECT_EQ(testo_compatto(istantanea(a)), prima);
    EXPECT_EQ(prova::leggi_file(percorso_base), base);
    EXPECT_EQ(cassetto.contenuto(d.id)->file, file);
  }
}

TEST_F(DueComputer, LaBaseSiScriveSoloQuandoServe) {
  // A run that took nothing in and then fails to upload leaves the base file as it was: not even
  // rewritten with the same bytes.
  collega_entrambi();
  const auto percorso_base = tmp.percorso() / "a" / "brivalto-sincronia.json.gz";
  // Comparing inodes notices a base file that was replaced even with identical bytes, which
  // comparing contents would miss. A failed stat gives 0, ruled out below for the starting value.
  auto inode = [&] {
    struct stat s {};
    return ::stat(percorso_base.c_str(), &s) == 0 ? s.st_ino : 0;
  };
  const auto prima = inode();
  ASSERT_NE(prima, 0u);
  // The edit is local and b has sent nothing new, so the failing run has nothing to apply and no
  // reason to touch the base.
  cambia_quantita(a, COPIA4, 3, "2025-02-01T00:00:00+00:00");
  cassetto.fallisci("carica", 500);
  EXPECT_THROW(sync(a), core::Errore);
  EXPECT_EQ(inode(), prima);
  const Esito e = sync(a);  // the next run sends the change, and only then the base moves on
  EXPECT_TRUE(e.inviato);
  EXPECT_NE(inode(), prima);
  sync(b);
  EXPECT_EQ(quantita(b, COPIA4), 3);
}
