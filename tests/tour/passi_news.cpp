// The News page on a local feed whose pictures come from the same local server (failed feed,
// then the articles, in both themes, with the badge before the page is opened), and the
// program's update window while it downloads and after a download that failed its check.
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/aggiornamento_app.h"
#include "desktop/app_context.h"
#include "desktop/main_window.h"
#include "desktop/screens/news.h"
#include "tests/peers/server_https.h"
#include "tests/peers/server_locale.h"
#include "tests/tour/tour.h"

namespace {

using nlohmann::json;

// Feeds the News page and the update window from servers started in the step, so their states can
// be chosen. The News step changes the body its server returns between two checks: first an error,
// then five articles whose pictures are drawn here. The update step serves one download that
// stalls and one that ends at once, and builds a new window for each case. Server handlers run on
// other threads, so what changes while they run is behind a mutex or atomic.
std::string figura(int i) {
  QImage img(1200, 675, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 1200, 675);
  const QColor colori[] = {QColor("#F59E0B"), QColor("#2563EB"), QColor("#10B981"), QColor("#DC2626"),
                           QColor("#7C3AED")};
  // The second colour lies two places on and wraps round: for i = 4 the pair is 4 and (4 + 2) % 5
  // = 1.
  g.setColorAt(0, colori[i % 5]);
  g.setColorAt(1, colori[(i + 2) % 5].darker(160));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::white);
  p.setFont(QFont(QStringLiteral("Liberation Sans"), 90, QFont::Bold));
  p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("GCC %1").arg(i + 1));
  p.end();
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

json articoli(const std::string& base) {
  const char* titoli[] = {"Annunciata la nuova espansione Scarlatto e Violetto: Fiamme Eterne",
                          "Campionati regionali di Milano: i mazzi che hanno vinto",
                          "Le carte più ricercate del mese, tra illustrazioni speciali e ristampe",
                          "Guida: come conservare le carte rare senza rovinarle",
                          "Il nuovo set promozionale arriva nei negozi a fine mese"};
  // The third summary is empty on purpose of layout: it shows an article with a title and picture
  // alone.
  const char* riassunti[] = {
      "Oltre cento carte nuove, il ritorno delle carte ex e tre mazzi tematici: ecco cosa sappiamo finora.",
      "Un fine settimana di sfide con oltre quattrocento giocatori: le liste complete e i commenti.", "",
      "Bustine, toploader e raccoglitori: cosa scegliere e quali errori evitare con le carte di valore.",
      "Cinque carte promo con illustrazioni inedite, disponibili con l'acquisto dei box selezionati."};
  // The last date falls in an earlier year and has the winter offset, so both kinds of date are
  // seen.
  const char* date[] = {"2024-10-15T09:30:00+02:00", "2024-10-14T18:10:00+02:00", "2024-10-12T11:00:00+02:00",
                        "2024-10-03T08:45:00+02:00", "2023-12-20T10:00:00+01:00"};
  json a = json::array();
  for (int i = 0; i < 5; ++i)
    a.push_back({{"link", "https://notizie.example/" + std::to_string(i)},
                 {"titolo", titoli[i]},
                 {"immagine", base + "/img/" + std::to_string(i) + ".png"},
                 {"fonte", i % 2 ? "Pokémon Italia" : "GCC Notizie"},
                 {"data", date[i]},
                 {"riassunto", riassunti[i]}});
  return {{"articoli", a}};
}

const tour::Passo news{
    "news", [](tour::Giro& g) {
      prova::ServerLocale server;
      std::mutex m;
      // Shared with the handler below, which runs on a server thread; both sides take m.
      std::string corpo = R"({"articoli": [], "errore": "manutenzione"})";
      server.server().Get("/brivalto/api/news.php", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> l(m);
        res.set_content(corpo, "application/json");
      });
      // Filled before the server starts and only read afterwards, so it needs no lock.
      std::vector<std::string> figure;
      for (int i = 0; i < 5; ++i) figure.push_back(figura(i));
      // The pattern takes a single digit, which is the index that articoli() puts in the picture
      // links, 0 to 4.
      server.server().Get(R"(/img/(\d)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(figure[std::stoi(req.matches[1])], "image/png");
      });
      server.avvia();

      // Forgets what was already seen, so the articles count as new and the badge has something to
      // show.
      g.ctx.settings().remove(desktop::news::CHIAVE_VISTO);
      auto* n = new desktop::news::NotizieNuove(
          g.ctx, &g.finestra, {.url = QString::fromStdString(server.indirizzo() + "/brivalto/api/news.php")});
      g.finestra.imposta_servizio(QStringLiteral("news"), n);
      QObject::connect(n, &desktop::news::NotizieNuove::cambiato, &g.finestra, &desktop::MainWindow::news_cambiato);
      g.pagina(QStringLiteral("news"));
      g.attendi(1500);
      g.foto(QStringLiteral("senza-notizie"));

      {
        // The lock is held just for the swap. Kept during the check below, it would block the
        // handler that has to answer it.
        std::lock_guard<std::mutex> l(m);
        corpo = articoli(server.indirizzo()).dump();
      }
      // The badge shows while another page is current (when there is one).
      QString altra;
      for (const QString& k : g.finestra.screens.keys())
        if (k != QStringLiteral("news") && altra.isEmpty()) altra = k;
      if (!altra.isEmpty()) g.pagina(altra);
      // Asks the feed again while another page is current; with News open the articles would be
      // seen at once.
      n->controlla();
      g.attendi(1500);
      if (!altra.isEmpty()) {
        g.foto(QStringLiteral("badge"));
        g.pagina(QStringLiteral("news"));
      }
      g.attendi(1500);
      g.foto(QStringLiteral("chiara"));
      g.tema(QStringLiteral("dark"));
      g.foto(QStringLiteral("scura"));
      delete n;
    }};

const tour::Passo aggiornamento{
    "aggiornamento_app", [](tour::Giro& g) {
      namespace au = desktop::aggiornamento_app;
      prova::ServerHttps server;
      std::atomic<bool> fine{false};
      const std::string blocco(1 << 20, 'x');
      server.server().Get("/build/Brivalto-1.2.0.dmg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
          // After three blocks of 1 MiB the answer is held open for up to 200 times 25 ms, about
          // five seconds. The picture at 2.5 seconds therefore finds 3 of the 10 MiB declared in
          // dimensione, or 30 %. The hold ends early when fine is set or the client has gone.
          if (offset >= 3 * blocco.size()) {
            for (int i = 0; i < 200 && !fine && sink.is_writable(); ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(25));
            sink.done();
            return true;
          }
          return sink.write(blocco.data(), blocco.size());
        });
      });
      server.server().Get("/build/rotto.dmg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(blocco, "application/octet-stream");
      });
      server.avvia();
      // The server's own certificate authority is handed over, as the system would not know it.
      const au::Sorgente s{.url_base = server.indirizzo(), .piattaforma = "mac", .ca_file = server.ca_file()};
      au::InfoApp info{.versione = "1.2.0",
                       .url = server.indirizzo() + "/build/Brivalto-1.2.0.dmg",
                       .sha256 = std::string(64, '0'),
                       .note =
                           "Novità: la pagina News con le ultime notizie sul GCC, "
                           "l'aggiornamento automatico del programma e correzioni "
                           "nella pagina Bilancio.",
                       .dimensione = 10485760};
      const auto cartella = std::filesystem::temp_directory_path() / "brivalto-tour-dl";
      auto* f = new au::FinestraAggiornaApp(&g.finestra, info, s, cartella);
      f->show();
      g.attendi(2500);
      g.foto(QStringLiteral("download"), f);
      // Cancel first, then free the handler. The other way round the server could end its answer
      // before the cancel, and the window would go on to check a short file.
      f->b_annulla->click();
      fine = true;
      delete f;

      info.url = server.indirizzo() + "/build/rotto.dmg";
      info.note.clear();
      auto* r = new au::FinestraAggiornaApp(&g.finestra, info, s, cartella);
      r->show();
      g.attendi(2500);
      g.foto(QStringLiteral("fallito"), r);
      g.tema(QStringLiteral("dark"));
      g.foto(QStringLiteral("fallito-scura"), r);
      delete r;

      // Notes of the full length kept: they scroll, from their top to their last line.
      info.note.clear();
      // size() counts bytes, and the bullet takes three in UTF-8. Lines of 81 or 82 bytes pass
      // 3900 at the 48th, with 3927; the closing line brings the notes to 3950.
      for (int i = 1; info.note.size() < 3900; ++i)
        info.note +=
            "• Correzione " + std::to_string(i) + ": il valore della collezione si aggiorna anche dopo uno scambio.\n";
      info.note += "Ultima riga delle note.";
      for (const QString& tema : {QStringLiteral("dark"), QStringLiteral("light")}) {
        g.tema(tema);
        auto* lunghe = new au::FinestraAggiornaApp(&g.finestra, info, s, cartella);
        lunghe->show();
        g.attendi(2500);
        g.foto(QStringLiteral("note-lunghe-") + tema, lunghe);
        // A widget inside a scroll area is the child of its viewport, so the area is two parents
        // up. If the layout is different the cast gives null and the second picture is left out.
        if (auto* a = qobject_cast<QScrollArea*>(lunghe->note->parentWidget()->parentWidget())) {
          a->verticalScrollBar()->setValue(a->verticalScrollBar()->maximum());
          g.foto(QStringLiteral("note-lunghe-fine-") + tema, lunghe);
        }
        delete lunghe;
      }
      std::error_code ec;
      // With the error code a folder that cannot be removed does not throw and fail the step.
      std::filesystem::remove_all(cartella, ec);
    }};

}  // namespace
