// The uninstaller's window: asking, with the data box ticked, and each way it can end.
#include <QCheckBox>
#include <QPushButton>
#include <stdexcept>

#include "desktop/disinstalla.h"
#include "tests/tour/tour.h"

namespace d = desktop::disinstallazione;

// Shows the uninstaller's window once per ending, with a callback that removes nothing and only
// returns or throws what the row asks for. The first window also serves for the two pictures of
// the question.
static const tour::Passo passo{
    "disinstalla", [](tour::Giro& g) {
      struct Fine {
        const char* cosa;
        bool dati;
        bool guasto;
        std::optional<std::filesystem::path> rimasti;
      };
      const Fine fini[] = {
          {"fatto-con-dati", true, false, std::nullopt},
          {"fatto-senza-dati", false, false, std::nullopt},
          {"dati-rimasti", true, false, std::filesystem::path("C:/Users/Ada/AppData/Roaming/Tamvero/Brivalto")},
          {"guasto", false, true, std::nullopt}};
      bool prima = true;
      for (const auto& f : fini) {
        // An exception leads to the failed ending, while a path in rimasti leads to the one that
        // reports data left behind.
        d::FinestraDisinstalla w([&f](bool) -> d::Esito {
          if (f.guasto) throw std::runtime_error("Accesso negato a «C:\\Program Files\\Brivalto».");
          return d::Esito{.dati_rimasti = f.rimasti};
        });
        w.show();
        if (prima) {
          g.foto(QStringLiteral("domanda"), &w);
          w.dati->setChecked(true);
          g.foto(QStringLiteral("domanda-con-dati"), &w);
          prima = false;
        }
        // Sets the box for this row, whatever the question pictures left ticked.
        w.dati->setChecked(f.dati);
        w.b_disinstalla->click();
        g.foto(QString::fromLatin1(f.cosa), &w);
      }
    }};
