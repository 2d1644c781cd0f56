/*
 * Draws the centring memo on one page and derives its reference code from the measures.
 * esporta_pdf gets the code, opens the output and passes a painter to disegna, which moves a
 * millimetre cursor down the page and draws mostly through Pagina. All helpers share the one
 * painter, so each sets the pen, font or brush it needs. Pictures are drawn as supplied:
 * immagine_misurata has to be applied beforehand if the lines are to show.
 */
#include "desktop/centratura/report_centratura.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>

#include "core/errore.h"
#include "core/numeri.h"
#include "core/sito.h"
#include "desktop/app_context.h"
#include "desktop/ui/formato.h"

namespace desktop::centratura::report {

namespace {

using core::centratura::Misura;
using core::numeri::fisso;

// Used both to convert millimetres and to set the PDF writer's resolution; the two must agree or
// the whole layout changes scale.
constexpr int DPI = 300;
constexpr double X0 = 18;

enum class Peso { normale, grassetto, nero };

using desktop::ui::da_std;

// A number with a decimal comma.
QString virgola(double v, int decimali) {
  return da_std(fisso(v, decimali)).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString intero(double v) {
  return da_std(core::numeri::testo(static_cast<long long>(core::numeri::arrotonda_intero(v))));
}

// Both numbers come from the one share: 54.3 gives 54 / 46, the second rounded from 45.7.
QString quote(double pct) { return intero(pct) + QStringLiteral(" / ") + intero(100 - pct); }

QString corto(double v) { return da_std(core::centratura::testo_voto(v)); }

// Takes positions in millimetres and font sizes in points, and converts to device pixels at the
// last moment: 25.4 mm is 300 pixels. It keeps references to the painter and the device, so both
// must outlive it.
class Pagina {
 public:
  Pagina(QPainter& g, QPaintDevice& dev) : g_(g), dev_(dev) {}

  static double px(double mm) { return mm * DPI / 25.4; }
  static double mm(double px) { return px * 25.4 / DPI; }
  static QRectF rett(double x, double y, double w, double h) { return {px(x), px(y), px(w), px(h)}; }

  double larghezza() const { return mm(dev_.width()); }
  double altezza() const { return mm(dev_.height()); }

  QFont font(double punti, Peso peso, bool corsivo) const {
    QFont f(FAMIGLIA);
    f.setPointSizeF(punti);
    f.setWeight(peso == Peso::nero ? QFont::Black : peso == Peso::grassetto ? QFont::Bold : QFont::Normal);
    f.setItalic(corsivo);
    return f;
  }

  // One line shrunk by half points until it fits its box (5.5 points at the least).
  void riga(double x, double y, double w, double h, const QString& testo, double punti, Peso peso = Peso::normale,
            const QColor& colore = INCHIOSTRO, Qt::Alignment allinea = Qt::AlignLeft, bool corsivo = false) {
    QFont f;
    // A size of 6.5 tries 6.5, 6 and 5.5; if none fits, the last one tried is used. The starting
    // size must be above 5, or the loop never sets the font. Measuring against the device gives
    // widths in the same pixels as px(w).
    for (double s = punti; s > 5; s -= 0.5) {
      f = font(s, peso, corsivo);
      if (QFontMetricsF(f, &dev_).horizontalAdvance(testo) <= px(w)) break;
    }
    g_.setFont(f);
    g_.setPen(colore);
    g_.drawText(rett(x, y, w, h), int(allinea | Qt::AlignVCenter), testo);
  }

  // Wrapped text; gives its height in millimetres.
  double paragrafo(double x, double y, double w, const QString& testo, double punti, const QColor& colore = INCHIOSTRO,
                   bool corsivo = false) {
    const QFont f = font(punti, Peso::normale, corsivo);
    const int bandiere = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // The box is practically endless in height, so only the width decides the wrapping. Drawing
    // uses the same font, width and flags, which keeps the returned height true to what is
    // printed; the 2 extra pixels there are slack and are not counted.
    const double h = QFontMetricsF(f, &dev_).boundingRect(QRectF(0, 0, px(w), 1e7), bandiere, testo).height();
    g_.setFont(f);
    g_.setPen(colore);
    g_.drawText(QRectF(px(x), px(y), px(w), h + 2), bandiere, testo);
    return mm(h);
  }

  void linea(double x0, double x1, double y, const QColor& c, double spessore) {
    g_.setPen(QPen(c, px(spessore)));
    g_.drawLine(QPointF(px(x0), px(y)), QPointF(px(x1), px(y)));
  }

  void rettangolo_tondo(double x, double y, double w, double h, double raggio, const QColor& bordo, double spessore,
                        const QBrush& riempi = Qt::NoBrush) {
    // An invalid colour, QColor(), asks for a shape without a border.
    g_.setPen(bordo.isValid() ? QPen(bordo, px(spessore)) : QPen(Qt::NoPen));
    g_.setBrush(riempi);
    g_.drawRoundedRect(rett(x, y, w, h), px(raggio), px(raggio));
    // The brush is cleared because the painter is shared and a later outline would otherwise be
    // filled.
    g_.setBrush(Qt::NoBrush);
  }

  void cornice_foto(double x, double y, double w, double h, const QImage& img) {
    // The picture is stretched to the rectangle, so the caller must pass a box with the card's
    // proportions.
    g_.drawImage(rett(x, y, w, h), img);
    g_.setPen(QPen(QColor("#D6D3D1"), px(0.2)));
    g_.setBrush(Qt::NoBrush);
    g_.drawRect(rett(x, y, w, h));
  }

  // The data block of one side; gives its height.
  double blocco(const QString& lato, const Misura& m, double x, double y0, double w) {
    // y runs down the block while y0 stays put; their difference at the end includes the wrapped
    // closing sentence, whose height is known only once it is laid out.
    double y = y0;
    riga(x, y, w, 4.5, lato.toUpper(), 8, Peso::grassetto, ORO);
    y += 6;
    const double meta = w / 2;
    riga(x, y, meta - 2, 3.5, QStringLiteral("SINISTRA / DESTRA"), 6.5, Peso::grassetto, GRIGIO);
    riga(x + meta, y, meta - 2, 3.5, QStringLiteral("ALTO / BASSO"), 6.5, Peso::grassetto, GRIGIO);
    riga(x, y + 3.5, meta - 2, 11, quote(m.pct_sx()), 24, Peso::nero);
    riga(x + meta, y + 3.5, meta - 2, 11, quote(m.pct_alto()), 24, Peso::nero);
    y += 16;
    const auto b = m.mm();
    riga(x, y, w, 4.5,
         QStringLiteral("Bordi in mm   sx ") + virgola(b.sx, 2) + QStringLiteral("   dx ") + virgola(b.dx, 2) +
             QStringLiteral("   alto ") + virgola(b.alto, 2) + QStringLiteral("   basso ") + virgola(b.basso, 2),
         8, Peso::normale, GRIGIO);
    y += 7;
    riga(x, y, w, 3.5, QStringLiteral("VOTO MASSIMO PER LA SOLA CENTRATURA"), 6.5, Peso::grassetto, GRIGIO);
    y += 4.5;
    // The comparison needs the lower-case map key; upper case is used only for the printed title.
    // Any side other than "retro" is graded as a front.
    const auto voti = core::centratura::voti(m, lato == QLatin1String("retro"));
    // Each tile gets a quarter of the width, less a 1.8 mm gap, so the row holds four grades.
    const double passo = w / 4, cw = passo - 1.8;
    for (std::size_t k = 0; k < voti.size(); ++k) {
      const double cx = x + k * passo;
      rettangolo_tondo(cx, y, cw, 14, 1.5, QColor(), 0, CHIARO);
      riga(cx, y + 1.2, cw, 3.5, da_std(voti[k].first), 7, Peso::grassetto, GRIGIO, Qt::AlignHCenter);
      // A grader that yields no grade keeps its tile, with a dash in it.
      riga(cx, y + 4.5, cw, 8, voti[k].second ? corto(*voti[k].second) : QStringLiteral("—"), 15, Peso::nero,
           INCHIOSTRO, Qt::AlignHCenter);
    }
    y += 17;
    const double p = m.peggiore();
    y += paragrafo(x, y, w,
                   QStringLiteral("Rapporto peggiore ") + da_std(fisso(p, 1)) + "/" + da_std(fisso(100 - p, 1)) +
                       QStringLiteral(". Il voto finale dipende anche da angoli, bordi e superficie."),
                   7, GRIGIO, true);
    return y - y0;
  }

  QPainter& g_;
  QPaintDevice& dev_;
};

QString dominio() { return QUrl(QString::fromUtf8(core::sito::SITO)).host(); }

// Each section starts at y and adds its own height, so changing one moves those below it. The
// closing method section is the exception: it is pinned to the bottom, and the two explanatory
// sections above it are left out when space runs short.
void disegna(QPainter& g, QPaintDevice& dev, const QString& cod, const Carta& carta, const Misure& misure,
             bool scanner) {
  Pagina p(g, dev);
  const double W = p.larghezza(), H = p.altezza();
  const double X1 = W - X0, LW = X1 - X0;
  // The background goes first because everything else is painted over it.
  g.fillRect(QRectF(0, 0, dev.width(), dev.height()), QColor("#FFFDF7"));
  g.setBrush(Qt::NoBrush);
  g.setPen(QPen(ORO, Pagina::px(1.0)));
  g.drawRect(Pagina::rett(8, 8, W - 16, H - 16));
  g.setPen(QPen(ORO, Pagina::px(0.3)));
  g.drawRect(Pagina::rett(9.6, 9.6, W - 19.2, H - 19.2));

  // Header.
  double y = 18;
  const QString logo = QDir(cartella_dati(QStringLiteral("assets"))).filePath(QStringLiteral("logo.png"));
  if (QFileInfo::exists(logo)) {
    const QImage im(logo);
    // A missing or unreadable logo leaves its space blank; the heading's position does not depend
    // on it.
    if (!im.isNull()) g.drawImage(Pagina::rett(X0, y, 17, 17), im);
  }
  const double xt = X0 + 21;
  p.riga(xt, y, 110, 5, QStringLiteral("BRIVALTO"), 8.5, Peso::grassetto, ORO);
  p.riga(xt, y + 5, 110, 9, QStringLiteral("Promemoria centratura"), 21, Peso::nero);
  p.riga(xt, y + 14, 110, 4,
         QStringLiteral("Misurazione personale indicativa da immagine · non ha valore di certificazione"), 7.5,
         Peso::normale, GRIGIO, Qt::AlignLeft, true);
  const double xr = X1 - 55;
  p.riga(xr, y, 55, 4, QStringLiteral("RIFERIMENTO"), 7, Peso::grassetto, GRIGIO, Qt::AlignRight);
  p.riga(xr, y + 4, 55, 5, cod, 10, Peso::grassetto, INCHIOSTRO, Qt::AlignRight);
  p.riga(xr, y + 10, 55, 4, QStringLiteral("DATA"), 7, Peso::grassetto, GRIGIO, Qt::AlignRight);
  // This is the moment of drawing, to the minute, while the code carries only the day.
  p.riga(xr, y + 14, 55, 4.5, QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")), 9,
         Peso::normale, INCHIOSTRO, Qt::AlignRight);
  y += 22;
  p.linea(X0, X1, y, ORO, 0.35);
  y += 4;

  // The card.
  p.riga(X0, y, 40, 4, QStringLiteral("CARTA"), 7, Peso::grassetto, GRIGIO);
  y += 4.5;
  p.riga(X0, y, LW, 8.5, carta.nome.isEmpty() ? QStringLiteral("—") : carta.nome, 17, Peso::grassetto);
  y += 9;
  // Empty fields are dropped and the others share the full width: two filled fields on A4 get
  // about 87 mm each. With none filled, the row takes no height.
  std::vector<std::pair<QString, QString>> dettagli;
  for (const auto& [etichetta, valore] : {std::pair{QStringLiteral("Espansione"), carta.espansione},
                                          {QStringLiteral("Numero"), carta.numero_completo},
                                          {QStringLiteral("Rarità"), carta.rarita},
                                          {QStringLiteral("Anno"), carta.anno}})
    if (!valore.isEmpty()) dettagli.emplace_back(etichetta, valore);
  if (!dettagli.empty()) {
    const double cw = LW / dettagli.size();
    for (std::size_t k = 0; k < dettagli.size(); ++k) {
      const double x = X0 + k * cw;
      p.riga(x, y, cw - 3, 3.5, dettagli[k].first.toUpper(), 6.5, Peso::grassetto, GRIGIO);
      p.riga(x, y + 3.5, cw - 3, 5, dettagli[k].second, 9.5);
    }
    y += 10;
  }
  y += 3;

  // The sides.
  std::vector<std::pair<QString, const Lato*>> lati;
  // The fixed list puts the front before the back and ignores other keys. The stored pointers
  // refer into misure, which must stay unchanged while drawing.
  for (const char* k : {"fronte", "retro"})
    if (auto it = misure.find(QString::fromLatin1(k)); it != misure.end()) lati.emplace_back(it->first, &it->second);
  // With no side present, neither branch runs and the page goes straight on to the explanations.
  if (lati.size() == 1) {
    // The height follows the 63 × 88 mm card format: 66 mm wide gives about 92.2 mm high.
    const double iw = 66, ih = 66 * 88.0 / 63;
    // This panel is filled white, so it has to be drawn before the picture and the data.
    p.rettangolo_tondo(X0, y, LW, ih + 10, 3, QColor("#E7DCC0"), 0.3, Qt::white);
    p.cornice_foto(X0 + 5, y + 5, iw, ih, lati[0].second->immagine);
    p.blocco(lati[0].first, lati[0].second->misura, X0 + iw + 12, y + 6, LW - iw - 18);
    y += ih + 10 + 6;
  } else if (lati.size() == 2) {
    // On A4 the columns are about 84 mm wide, so the 58 mm cap applies and the pictures are about
    // 81 mm high.
    const double colw = (LW - 6) / 2, iw = std::min(58.0, colw - 10), ih = iw * 88 / 63;
    double alt = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const double cx = X0 + k * (colw + 6);
      p.cornice_foto(cx + (colw - iw) / 2, y + 5, iw, ih, lati[k].second->immagine);
      // The taller block sets the height for both columns, so the two frames end level.
      alt = std::max(alt, p.blocco(lati[k].first, lati[k].second->misura, cx + 5, y + ih + 9, colw - 10));
    }
    // The frames come last because their height depends on the blocks just drawn; they have no
    // fill, so they do not cover them.
    for (std::size_t k = 0; k < 2; ++k)
      p.rettangolo_tondo(X0 + k * (colw + 6), y, colw, ih + alt + 14, 3, QColor("#E7DCC0"), 0.3);
    y += ih + alt + 14 + 6;
  }

  // On A4 this is about 235 mm from the top. Nothing above may run past it, as the method section
  // starts there.
  const double fondo = H - 62;
  // Heading and two rows need about 14 mm. With the detail row and two sides, y is already past
  // 222, so this section is skipped.
  if (y + 14 < fondo) {
    p.riga(X0, y, LW, 4, QStringLiteral("COME LEGGERE LE LINEE"), 7, Peso::grassetto, GRIGIO);
    y += 5;
    for (const auto& [colore, testo] :
         {std::pair{QColor("#2563EB"),
                    QStringLiteral("tratteggio azzurro: bordo esterno della carta (linea di taglio)")},
          {QColor("#E11D48"),
           QStringLiteral("linea rossa: bordo interno, dove finisce il bordo e inizia la cornice")}}) {
      p.rettangolo_tondo(X0, y + 1, 6, 2.4, 0.8, QColor(), 0, colore);
      p.riga(X0 + 8, y, LW - 8, 4.4, testo, 8);
      y += 5;
    }
    y += 3;
  }
  // The table takes 30 mm: heading, column names and four rows. The test asks for 36 to keep some
  // air above the closing rule.
  if (y + 36 < fondo) {
    p.riga(X0, y, LW, 4, QStringLiteral("LIMITI DI CENTRATURA PUBBLICATI (FRONTE · RETRO)"), 7, Peso::grassetto,
           GRIGIO);
    y += 5;
    // One column for the grade and one for each entry of STANDARD; a fifth of the width each
    // leaves room for four entries.
    const double cw = LW / 5;
    p.riga(X0, y, cw, 4.5, QStringLiteral("Voto"), 7.5, Peso::grassetto, GRIGIO);
    for (std::size_t k = 0; k < core::centratura::STANDARD.size(); ++k)
      p.riga(X0 + (k + 1) * cw, y, cw, 4.5, da_std(std::string(core::centratura::STANDARD[k].nome)), 7.5,
             Peso::grassetto, GRIGIO, Qt::AlignHCenter);
    y += 5;
    int n = 0;
    for (double voto : {10.0, 9.5, 9.0, 8.0}) {
      // Rows 0 and 2 are tinted, before their text so that it stays visible.
      if (n % 2 == 0) g.fillRect(Pagina::rett(X0, y, LW, 5), QColor("#F7F2E4"));
      p.riga(X0 + 2, y, cw - 2, 5, corto(voto), 8);
      for (std::size_t k = 0; k < core::centratura::STANDARD.size(); ++k) {
        // A standard without a limit for this grade gives a dash. Otherwise the cell shows front,
        // then back, each as a share and its complement: 55 and 75 would read 55/45 · 75/25.
        const auto l = core::centratura::limite(core::centratura::STANDARD[k].nome, voto);
        const QString cella = l ? corto(l->fronte) + "/" + corto(100 - l->fronte) + QStringLiteral(" · ") +
                                      corto(l->retro) + "/" + corto(100 - l->retro)
                                : QStringLiteral("—");
        p.riga(X0 + (k + 1) * cw, y, cw, 5, cella, 8, Peso::normale, INCHIOSTRO, Qt::AlignHCenter);
      }
      y += 5;
      ++n;
    }
  }

  // The cursor jumps to the fixed position whatever was drawn above.
  y = fondo;
  p.linea(X0, X1, y, ORO, 0.35);
  y += 3;
  p.riga(X0, y, 40, 4, QStringLiteral("METODO"), 7, Peso::grassetto, GRIGIO);
  y += 5;
  // The scanner flag affects the memo only here, choosing the last sentence; it changes neither
  // the measures nor the code.
  p.paragrafo(X0, y, LW,
              QStringLiteral("Immagine raddrizzata sui quattro angoli (e sui lati curvi, se indicati) e riportata al "
                             "formato 63 × 88 mm; bordi misurati tra la linea di taglio (azzurra) e l'inizio della "
                             "cornice (rossa). Limiti di riferimento: valori di centratura pubblicati da PSA, BGS, SGC "
                             "e CGC. ") +
                  (scanner ? QStringLiteral("Acquisizione dichiarata: scanner piano.")
                           : QStringLiteral("Per una misura affidabile si consiglia la scansione con uno scanner piano "
                                            "(600 dpi, carta fuori dalla bustina, sfondo scuro): una foto da telefono "
                                            "può introdurre distorsioni di prospettiva e dell'obiettivo.")),
              8);
  p.riga(X0, H - 16, LW, 4, QStringLiteral("Generato con Brivalto · ") + dominio() + QStringLiteral(" · ") + cod, 7,
         Peso::normale, GRIGIO, Qt::AlignHCenter, true);
}

}  // namespace

QImage immagine_misurata(const QImage& img, const foto::Linee& linee) {
  // Painting on the result leaves the caller's picture untouched, even when the format already
  // matches and Qt shares the pixels, since the painter detaches the copy first.
  QImage out = img.convertToFormat(QImage::Format_RGB32);
  QPainter g(&out);
  g.setRenderHint(QPainter::Antialiasing);
  // The thickness follows the width so that lines remain visible once the picture is reduced on
  // the page: 1040 pixels give 4, and small pictures get at least 2.
  const int spessore = std::max(2, out.width() / 260);
  for (const auto& [nome, v] : linee.voci) {
    const bool esterna = nome.startsWith(QLatin1String("ext"));
    g.setPen(QPen(QColor(esterna ? "#2563EB" : "#E11D48"), spessore, esterna ? Qt::DashLine : Qt::SolidLine));
    // Positions are used as pixels of this picture, so it must have the same size as the one the
    // lines were placed on.
    if (foto::verticale(nome))
      g.drawLine(QPointF(v, 0), QPointF(v, out.height()));
    else
      g.drawLine(QPointF(0, v), QPointF(out.width(), v));
  }
  return out;
}

QString codice(const Misure& misure, QDate giorno) {
  QCryptographicHash h(QCryptographicHash::Sha1);
  // Sorted keys and fixed decimals make the digest repeatable: equal measures on the same day give
  // the same code. Differences that vanish in rounding, such as 3.141 against 3.142, do not change
  // it. Card data and pictures are not included.
  for (const auto& [lato, l] : misure) {
    const Misura& m = l.misura;
    const std::string testo = lato.toStdString() + fisso(m.sx, 2) + fisso(m.dx, 2) + fisso(m.alto, 2) +
                              fisso(m.basso, 2) + fisso(m.larg, 1) + fisso(m.alt, 1);
    h.addData(QByteArrayView(testo.data(), qsizetype(testo.size())));
  }
  // The day is only in the prefix, so the same measures keep their last six digits from one day to
  // the next.
  return QStringLiteral("BR-M-") + giorno.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') +
         QString::fromLatin1(h.result().toHex().left(6)).toUpper();
}

QString esporta_pdf(const QString& percorso, const Carta& carta, const Misure& misure, bool scanner) {
  const QString cod = codice(misure);
  // Output goes to a temporary file until commit, so an existing memo at this path survives any
  // failure before that.
  QSaveFile file(percorso);
  if (!file.open(QIODevice::WriteOnly))
    throw core::Errore(QStringLiteral("impossibile scrivere il file %1").arg(percorso).toStdString());
  {
    // The inner scope destroys the painter and then the writer before commit, so nothing still
    // holds the file when it is renamed.
    QPdfWriter pdf(&file);
    // Zero margins make the device cover the whole sheet, which disegna relies on when it measures
    // the page and draws its own frame.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    pdf.setResolution(DPI);
    pdf.setTitle(QStringLiteral("Promemoria centratura · ") +
                 (carta.nome.isEmpty() ? QStringLiteral("carta") : carta.nome));
    pdf.setCreator(QStringLiteral("Brivalto"));
    QPainter g;
    if (!g.begin(&pdf)) {
      // Cancelling makes sure the partial file can never replace the target.
      file.cancelWriting();
      throw core::Errore(QStringLiteral("impossibile disegnare il file %1").arg(percorso).toStdString());
    }
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    disegna(g, pdf, cod, carta, misure, scanner);
    // Ending the painter completes the PDF, so a failure here means the document is unfinished and
    // must not be committed.
    if (!g.end()) {
      file.cancelWriting();
      throw core::Errore(QStringLiteral("impossibile completare il file %1").arg(percorso).toStdString());
    }
  }
  // The memo appears under its final name only here; the code is returned only if that succeeds.
  if (!file.commit()) throw core::Errore(QStringLiteral("impossibile salvare il file %1").arg(percorso).toStdString());
  return cod;
}

}  // namespace desktop::centratura::report
