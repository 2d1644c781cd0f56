/*
 * Converts points between widget pixels and picture pixels, finds the handle under the pointer and
 * works out where lines and corners may go. rettangolo_adattato fits the picture in the view,
 * rettangolo_mostrato zooms and pans that rectangle, and a_widget and a_foto convert through the
 * rectangle they are given, so a round trip needs the same one both ways. vincola only returns a
 * position; storing it through Linee::imposta is left to the caller.
 */
#include "desktop/centratura/foto_geometria.h"

#include <algorithm>
#include <cmath>

namespace desktop::centratura::foto {

bool Linee::contiene(const QString& nome) const { return valore(nome).has_value(); }

std::optional<double> Linee::valore(const QString& nome) const {
  for (const auto& [n, v] : voci)
    if (n == nome) return v;
  return std::nullopt;
}

void Linee::imposta(const QString& nome, double v) {
  for (auto& [n, x] : voci)
    if (n == nome) {
      x = v;
      return;
    }
  voci.emplace_back(nome, v);
}

QString gruppo(const QString& nome) { return nome.section(QLatin1Char('_'), 0, 0); }

bool verticale(const QString& nome) { return nome.endsWith(QLatin1String("sx")) || nome.endsWith(QLatin1String("dx")); }

QRectF rettangolo_adattato(QSizeF widget, QSizeF foto, double legenda) {
  const double W = widget.width(), H = widget.height(), pw = foto.width(), ph = foto.height();
  // The smaller scale wins, leaving at least 12 pixels around the picture. A 1000×1200 picture in
  // an 824×654 view with a 30 pixel legend: min(0.8, 0.5) = 0.5, so 500×600 at (162, 12).
  const double k = std::min((W - 24) / pw, (H - 24 - legenda) / ph);
  const double w = pw * k, h = ph * k;
  return {(W - w) / 2, (H - legenda - h) / 2, w, h};
}

QRectF rettangolo_mostrato(QSizeF widget, QSizeF foto, double zoom, QPointF pan, double legenda) {
  const QRectF a = rettangolo_adattato(widget, foto, legenda);
  const QPointF c = a.center();
  const double w = a.width() * zoom, h = a.height() * zoom;
  // Zoom grows the picture about the fitted centre; pan is added afterwards in widget pixels,
  // unscaled.
  return {c.x() - w / 2 + pan.x(), c.y() - h / 2 + pan.y(), w, h};
}

std::vector<PostoLegenda> disponi_legenda(const std::vector<double>& testi, double larghezza) {
  std::vector<PostoLegenda> out;
  double x = 12;
  int riga = 0;
  for (const double t : testi) {
    // The 22 pixel gap after an entry is not part of the test. With width 200 and three texts of
    // 60, the second ends exactly at 188 and stays; the third wraps.
    if (x > 12 && x + 17 + t > larghezza - 12) {
      x = 12;
      ++riga;
    }
    out.push_back({x, riga});
    x += 17 + t + 22;
  }
  return out;
}

double altezza_legenda(int righe) { return ALTEZZA_LEGENDA + RIGA_LEGENDA * std::max(0, righe - 1); }

QPointF a_widget(const QRectF& r, QSizeF foto, QPointF p) {
  // The width's scale serves both axes, so the rectangle must have the picture's proportions.
  const double s = r.width() / foto.width();
  return {r.left() + p.x() * s, r.top() + p.y() * s};
}

QPointF a_foto(const QRectF& r, QSizeF foto, QPointF w, bool limita) {
  const double s = r.width() / foto.width();
  double x = (w.x() - r.left()) / s, y = (w.y() - r.top()) / s;
  if (limita) {
    x = std::clamp(x, 0.0, foto.width());
    y = std::clamp(y, 0.0, foto.height());
  }
  return {x, y};
}

std::optional<Maniglia> presa_punti(const QList<QPointF>& angoli, const QList<QPointF>& medi, bool curvi, QPointF p) {
  std::optional<Maniglia> migliore;
  double d_min = 0;
  // Both calls share migliore and d_min, so a mid point must be strictly nearer than the best
  // corner.
  const auto prova = [&](const QList<QPointF>& punti, Maniglia::Tipo tipo) {
    for (int i = 0; i < punti.size(); ++i) {
      const double d = std::abs(punti[i].x() - p.x()) + std::abs(punti[i].y() - p.y());
      if (!migliore || d < d_min) {
        migliore = Maniglia{tipo, i, {}};
        d_min = d;
      }
    }
  };
  prova(angoli, Maniglia::angolo);
  if (curvi) prova(medi, Maniglia::medio);
  if (migliore && d_min < PRESA_PUNTO) return migliore;
  return std::nullopt;
}

std::optional<Maniglia> presa_linee(const Linee& linee, const QSet<QString>& bloccate,
                                    const std::function<double(const QString&, double)>& mostra, QPointF p) {
  // The limit doubles as the first best distance, so a line exactly 12 pixels away is not grabbed.
  double migliore = PRESA_LINEA;
  std::optional<Maniglia> presa;
  for (const auto& [nome, v] : linee.voci) {
    if (bloccate.contains(gruppo(nome))) continue;
    const double d = std::abs(mostra(nome, v) - (verticale(nome) ? p.x() : p.y()));
    if (d < migliore) {
      migliore = d;
      presa = Maniglia{Maniglia::linea, 0, nome};
    }
  }
  return presa;
}

// Neighbours that are absent hold nothing. With ext_sx at 10 and int_dx at 50, int_sx asked at 5
// gives 11, and at 60 gives 49. If both limits cannot hold, the one applied last wins.
double vincola(const Linee& l, const QString& nome, double v) {
  const auto val = [&](const char* n) { return l.valore(QString::fromLatin1(n)); };
  const auto al_piu = [&](const char* n, double delta) {
    if (auto x = val(n)) v = std::min(v, *x + delta);
  };
  const auto almeno = [&](const char* n, double delta) {
    if (auto x = val(n)) v = std::max(v, *x + delta);
  };
  const double g = DISTACCO;
  if (nome == "ext_sx") {
    al_piu("int_sx", -g);
  } else if (nome == "ext_dx") {
    almeno("int_dx", g);
  } else if (nome == "ext_alto") {
    al_piu("int_alto", -g);
  } else if (nome == "ext_basso") {
    almeno("int_basso", g);
  } else if (nome == "int_sx") {
    almeno("ext_sx", g);
    al_piu("int_dx", -g);
  } else if (nome == "int_dx") {
    al_piu("ext_dx", -g);
    almeno("int_sx", g);
  } else if (nome == "int_alto") {
    almeno("ext_alto", g);
    al_piu("int_basso", -g);
  } else if (nome == "int_basso") {
    al_piu("ext_basso", -g);
    almeno("int_alto", g);
  }
  return v;
}

// Mid point i lies between corners i and i + 1, the last wrapping to corner 0.
QList<QPointF> medi_dritti(const QList<QPointF>& a) {
  QList<QPointF> m;
  if (a.size() != 4) return m;
  for (int i = 0; i < 4; ++i) m.append((a[i] + a[(i + 1) % 4]) / 2);
  return m;
}

void sposta_angolo(QList<QPointF>& angoli, QList<QPointF>& medi, bool curvi, int i, QPointF p) {
  if (i < 0 || i >= angoli.size()) return;
  const QPointF spostamento = p - angoli[i];
  angoli[i] = p;
  if (!curvi || medi.size() != 4) {
    medi = medi_dritti(angoli);
    return;
  }
  // Sides i and i + 3 (modulo 4) meet at corner i: corner 0 moves mid points 0 and 3. Half the
  // displacement keeps each side's bulge relative to its straight middle.
  medi[i] += spostamento / 2;
  medi[(i + 3) % 4] += spostamento / 2;
}

double zoom_limitato(double z) { return std::clamp(z, ZOOM_MIN, ZOOM_MAX); }

}  // namespace desktop::centratura::foto
