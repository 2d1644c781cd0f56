// Centring: the grades of a measurement on a table of cases; the warps against python3-pil's own
// quadrilateral and mesh transforms, byte for byte; the border estimate on frames drawn by it.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/centratura.h"
#include "tests/support/supporto.h"

using namespace core::centratura;
using nlohmann::json;

namespace {

// A misura whose worst ratio is p (on the left/right share), perfectly centred top to bottom.
Misura con_peggiore(double p) { return {p, 100 - p, 10, 10, 630, 880}; }

// Puts the grades in one line, in the order voti returns them, with a dash where a house gives no
// grade at all, so one comparison covers the four houses.
std::string voti_testo(const Misura& m, bool retro) {
  std::string s;
  for (const auto& [soc, v] : voti(m, retro)) s += soc + " " + (v ? testo_voto(*v) : "—") + ";";
  return s;
}

// The file holds bare bytes without a header, so the size comes from the caller. A file of the
// wrong length fails the test, but copying the shorter of the two lengths keeps the read and the
// write inside their buffers.
Immagine leggi_raw(const std::string& file, int w, int h) {
  Immagine im(w, h);
  const std::string b = prova::leggi_file(file);
  EXPECT_EQ(b.size(), im.dati.size()) << file;
  std::copy(b.begin(), b.begin() + std::min(b.size(), im.dati.size()), im.dati.begin());
  return im;
}

// Seventeen significant digits are enough for a double to survive the trip through text, so Python
// works on the same corner values; fewer could shift a truncated pixel.
std::string numero17(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  return std::string(buf, r.ptr);
}

// A random photo (smoothed when `liscia`, so that the truncations fall on in-between values),
// written raw for both sides.
const char* FOTO_PY = R"(
import json, random, sys
from PIL import Image, ImageFilter
c = json.load(sys.stdin)
r = random.Random(c["seme"])
w, h = c["w"], c["h"]
im = Image.frombytes("RGB", (w, h), r.randbytes(w * h * 3))
if c["liscia"]:
    im = im.filter(ImageFilter.GaussianBlur(4))
open(c["dir"] + "/in.raw", "wb").write(im.tobytes())
)";

// Writes the photo and renders the reference warp into out.raw.
const char* QUAD_PY = R"(
q = c["quad"]
out = im.transform((c["larg"], c["alt"]), Image.Transform.QUAD, q[0] + q[3] + q[2] + q[1], Image.Resampling.BICUBIC)
open(c["dir"] + "/out.raw", "wb").write(out.tobytes())
)";

// Runs after FOTO_PY and uses its c and im. A line of maglia.txt has the box (x0 y0 x1 y1) and
// four corners in the order top left, top right, bottom right, bottom left. Pillow wants top left,
// bottom left, bottom right, top right, hence the indices 0 1, 6 7, 4 5, 2 3.
const char* MESH_PY = R"(
mesh = []
for riga in open(c["dir"] + "/maglia.txt").read().split("\n"):
    if not riga:
        continue
    v = riga.split(" ")
    box = tuple(int(x) for x in v[:4])
    q = [float(x) for x in v[4:]]
    mesh.append((box, (q[0], q[1], q[6], q[7], q[4], q[5], q[2], q[3])))
out = im.transform((c["larg"], c["alt"]), Image.Transform.MESH, mesh, Image.Resampling.BICUBIC)
open(c["dir"] + "/out.raw", "wb").write(out.tobytes())
)";

// Keeps the corners in their C++ order; QUAD_PY does the swap to Pillow's order itself.
json angoli_json(const Angoli& q) {
  json a = json::array();
  for (const auto& p : q) a.push_back({p.x, p.y});
  return a;
}

// Counts differing bytes, not pixels: a pixel off in three channels counts three. The length of a
// sets the loop, so b must be at least as long.
int differenze(const Immagine& a, const Immagine& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.dati.size(); ++i) n += a.dati[i] != b.dati[i];
  return n;
}

}  // namespace

// With no borders at all both shares are 50, not a division of zero by zero. Otherwise a share is
// one border over the sum of the pair: 30 above and 10 below give 75, which beats 58.3 as the
// worst. In millimetres 630 pixels are 63 mm, so 30 pixels are 3 mm.
TEST(Centratura, MisuraQuoteEMillimetri) {
  const Misura zero{0, 0, 0, 0, 630, 880};
  EXPECT_EQ(zero.pct_sx(), 50.0);
  EXPECT_EQ(zero.pct_alto(), 50.0);
  EXPECT_EQ(zero.peggiore(), 50.0);
  const Misura m{41.7, 58.3, 30, 10, 630, 880};
  EXPECT_DOUBLE_EQ(m.pct_sx(), 41.7);
  EXPECT_DOUBLE_EQ(m.pct_alto(), 75.0);
  EXPECT_DOUBLE_EQ(m.peggiore(), 75.0);
  const auto mm = m.mm();
  EXPECT_DOUBLE_EQ(mm.sx, 41.7 * 63.0 / 630);
  EXPECT_DOUBLE_EQ(mm.dx, 58.3 * 63.0 / 630);
  EXPECT_DOUBLE_EQ(mm.alto, 3.0);
  EXPECT_DOUBLE_EQ(mm.basso, 1.0);
}

TEST(Centratura, VotiSuiCasiLimite) {
  struct Caso {
    const char* nome;
    Misura m;
    bool retro;
    const char* atteso;
  };
  // Limits include their own value: at 55.5 PSA still gives 10, at 55.51 it gives 9. The larger
  // share decides, so 41.7 on the left reads as 58.3 on the right. The back is judged more
  // loosely: 86 earns no grade on the front but a PSA 9 on the back.
  const Caso casi[] = {
      {"centrata perfetta, fronte", {0, 0, 0, 0, 630, 880}, false, "PSA 10;BGS 10;SGC 10;CGC 10;"},
      {"centrata perfetta, retro", {0, 0, 0, 0, 630, 880}, true, "PSA 10;BGS 10;SGC 10;CGC 10;"},
      {"58.3 fronte", con_peggiore(58.3), false, "PSA 9;BGS 8.5;SGC 9;CGC 9.5;"},
      {"58.3 retro", con_peggiore(58.3), true, "PSA 10;BGS 9.5;SGC 9;CGC 10;"},
      {"41.7 a sinistra vale 58.3", con_peggiore(41.7), false, "PSA 9;BGS 8.5;SGC 9;CGC 9.5;"},
      {"55.5 tiene il 10 PSA", con_peggiore(55.5), false, "PSA 10;BGS 9.5;SGC 10;CGC 10;"},
      {"55.51 lo perde", con_peggiore(55.51), false, "PSA 9;BGS 8.5;SGC 9;CGC 9.5;"},
      {"50.5 tiene il 10 BGS", con_peggiore(50.5), false, "PSA 10;BGS 10;SGC 10;CGC 10;"},
      {"50.6 lo perde", con_peggiore(50.6), false, "PSA 10;BGS 9.5;SGC 10;CGC 10;"},
      {"86 fronte", con_peggiore(86), false, "PSA —;BGS —;SGC —;CGC —;"},
      {"86 retro", con_peggiore(86), true, "PSA 9;BGS 7;SGC —;CGC 6;"},
      {"alto e basso pesano uguale", {10, 10, 86, 14, 630, 880}, true, "PSA 9;BGS 7;SGC —;CGC 6;"},
  };
  for (const auto& c : casi) EXPECT_EQ(voti_testo(c.m, c.retro), c.atteso) << c.nome;
}

TEST(Centratura, TabellaDeiLimiti) {
  EXPECT_EQ(STANDARD[0].nome, "PSA");
  EXPECT_EQ(STANDARD[3].nome, "CGC");
  // PSA and SGC have no 9.5 in the table, so the lookup gives an empty optional rather than the
  // limit of a nearby grade.
  EXPECT_FALSE(limite("PSA", 9.5));
  EXPECT_FALSE(limite("SGC", 9.5));
  EXPECT_EQ(limite("BGS", 8.5)->retro, 75);
  EXPECT_EQ(limite("CGC", 6)->fronte, 80);
  for (const auto& s : STANDARD)
    for (std::size_t i = 1; i < s.voti.size(); ++i) EXPECT_LT(s.voti[i].voto, s.voti[i - 1].voto) << s.nome;
  EXPECT_EQ(testo_voto(10), "10");
  EXPECT_EQ(testo_voto(9.5), "9.5");
}

TEST(Centratura, PuntoCoonsSuiLatiDritti) {
  const Angoli q{{{100, 50}, {700, 80}, {720, 900}, {90, 860}}};
  Medi medi;
  // Side i runs from corner i to the next one, so the four middles are top, right, bottom, left.
  // Placed halfway, they make the sides straight, and the patch must then equal plain bilinear
  // interpolation: at u 0.25, v 0 the point is (250, 57.5).
  for (int i = 0; i < 4; ++i) medi[i] = {(q[i].x + q[(i + 1) % 4].x) / 2, (q[i].y + q[(i + 1) % 4].y) / 2};
  for (double u : {0.0, 0.25, 0.5, 1.0})
    for (double v : {0.0, 0.3, 1.0}) {
      const Punto p = punto_coons(q, medi, u, v);
      const double bx = q[0].x * (1 - u) * (1 - v) + q[1].x * u * (1 - v) + q[3].x * (1 - u) * v + q[2].x * u * v;
      const double by = q[0].y * (1 - u) * (1 - v) + q[1].y * u * (1 - v) + q[3].y * (1 - u) * v + q[2].y * u * v;
      EXPECT_NEAR(p.x, bx, 1e-9);
      EXPECT_NEAR(p.y, by, 1e-9);
    }
  // A curved top side: its mid point is on the patch, the corners stay.
  medi[0] = {400, 20};
  // On the straight side this point would be (400, 65); now the patch must pass through the moved
  // middle.
  const Punto m = punto_coons(q, medi, 0.5, 0);
  EXPECT_NEAR(m.x, 400, 1e-9);
  EXPECT_NEAR(m.y, 20, 1e-9);
  const Punto tr = punto_coons(q, medi, 1, 0);
  EXPECT_NEAR(tr.x, 700, 1e-9);
  EXPECT_NEAR(tr.y, 80, 1e-9);
}

TEST(Centratura, RaddrizzaComeIlRiferimento) {
  struct Caso {
    const char* nome;
    int w, h;
    bool liscia;
    Angoli quad;
  };
  // Besides rotation and a trapezoid, the cases include corners outside the photo, where the fill
  // must match too, and a photo smaller than the output, which is enlarged.
  const Caso casi[] = {
      {"gli angoli della foto", 900, 1200, true, {{{0, 0}, {900, 0}, {900, 1200}, {0, 1200}}}},
      {"ruotata", 1000, 1300, true, {{{180.3, 95.7}, {812.9, 160.2}, {744.1, 1190.6}, {101.5, 1121.8}}}},
      {"trapezio", 1000, 1300, false, {{{250, 100}, {750, 100}, {960, 1250}, {40, 1250}}}},
      {"in parte fuori", 800, 1000, true, {{{-120.5, -60.25}, {850.75, 20}, {900, 1100.5}, {30, 1040}}}},
      {"foto più piccola dell'uscita", 300, 420, true, {{{12.4, 10.6}, {288.1, 8.9}, {290.7, 409.3}, {9.2, 411}}}},
      {"casuale non lisciata", 700, 900, false, {{{33.3, 44.4}, {655.5, 12.25}, {690, 880}, {10.125, 870.5}}}},
  };
  int seme = 1;
  for (const auto& c : casi) {
    prova::CartellaTemp tmp;
    // larg and alt must repeat the size raddrizza uses by default, or the two images could not be
    // compared.
    const json in = {{"seme", seme++},
                     {"w", c.w},
                     {"h", c.h},
                     {"liscia", c.liscia},
                     {"dir", tmp.percorso().string()},
                     {"larg", 630},
                     {"alt", 880},
                     {"quad", angoli_json(c.quad)}};
    const auto u = prova::python(std::string(FOTO_PY) + QUAD_PY, in.dump());
    ASSERT_EQ(u.codice, 0) << c.nome;
    const Immagine foto = leggi_raw(tmp.file("in.raw"), c.w, c.h);
    const Immagine atteso = leggi_raw(tmp.file("out.raw"), 630, 880);
    const Immagine nostra = raddrizza(foto, c.quad);
    ASSERT_EQ(nostra.w, 630);
    ASSERT_EQ(nostra.h, 880);
    EXPECT_EQ(differenze(nostra, atteso), 0) << c.nome;
  }
}

TEST(Centratura, MagliaComeIlRiferimento) {
  const Angoli q{{{140.5, 120.25}, {1130, 170}, {1180.75, 1560}, {90, 1500.5}}};
  const Medi medi{{{640, 100}, {1190, 860}, {630, 1590}, {70, 800}}};
  prova::CartellaTemp tmp;
  const auto celle = maglia(q, medi, 630, 880);
  // 24 columns by 24 rows, stored row by row; the index sums further down rely on it.
  ASSERT_EQ(celle.size(), 576u);
  std::string testo;
  for (const auto& c : celle) {
    testo +=
        std::to_string(c.x0) + " " + std::to_string(c.y0) + " " + std::to_string(c.x1) + " " + std::to_string(c.y1);
    for (const auto& p : c.quad) testo += " " + numero17(p.x) + " " + numero17(p.y);
    testo += "\n";
  }
  prova::scrivi_file(tmp.file("maglia.txt"), testo);
  const json in = {{"seme", 7},   {"w", 1300}, {"h", 1700}, {"liscia", true}, {"dir", tmp.percorso().string()},
                   {"larg", 630}, {"alt", 880}};
  const auto u = prova::python(std::string(FOTO_PY) + MESH_PY, in.dump());
  ASSERT_EQ(u.codice, 0);
  const Immagine foto = leggi_raw(tmp.file("in.raw"), 1300, 1700);
  const Immagine atteso = leggi_raw(tmp.file("out.raw"), 630, 880);
  // Python warped with the cells returned by maglia, while raddrizza gets just corners and
  // middles, so a match ties both functions to the reference.
  EXPECT_EQ(differenze(raddrizza(foto, q, {.medi = medi}), atteso), 0);

  // The column bounds, exact halves to the even neighbour (52.5 -> 52, 157.5 -> 158).
  const std::vector<int> colonne{0,   26,  52,  79,  105, 131, 158, 184, 210, 236, 262, 289, 315,
                                 341, 368, 394, 420, 446, 472, 499, 525, 551, 578, 604, 630};
  // The x0 of the 24 cells in the first row plus the last x1 give 25 bounds. For the row bounds
  // below, the first cell of row i is at index i * 24.
  std::vector<int> nostre, righe;
  for (int j = 0; j < 24; ++j) nostre.push_back(celle[j].x0);
  nostre.push_back(celle[23].x1);
  EXPECT_EQ(nostre, colonne);
  for (int i = 0; i < 24; ++i) righe.push_back(celle[i * 24].y0);
  righe.push_back(celle[575].y1);
  for (int i = 0; i <= 24; ++i) EXPECT_EQ(righe[i], static_cast<int>(std::nearbyint(i * 880.0 / 24))) << i;
  // The boxes tile the output.
  std::vector<int> coperto(630 * 880, 0);
  // x1 and y1 are exclusive. A gap leaves a 0 and an overlap a 2, and either lowers the count of
  // ones.
  for (const auto& c : celle)
    for (int y = c.y0; y < c.y1; ++y)
      for (int x = c.x0; x < c.x1; ++x) ++coperto[y * 630 + x];
  EXPECT_EQ(std::count(coperto.begin(), coperto.end(), 1), 630 * 880);
}

TEST(Centratura, MediDrittiDannoLaStessaDeformazione) {
  const Angoli q{{{60.5, 40.25}, {930, 90}, {960.75, 1250}, {30, 1190.5}}};
  Medi medi;
  for (int i = 0; i < 4; ++i) medi[i] = {(q[i].x + q[(i + 1) % 4].x) / 2, (q[i].y + q[(i + 1) % 4].y) / 2};
  prova::CartellaTemp tmp;
  const json in = {{"seme", 11}, {"w", 1000}, {"h", 1300}, {"liscia", true}, {"dir", tmp.percorso().string()}};
  ASSERT_EQ(prova::python(FOTO_PY, in.dump()).codice, 0);
  const Immagine foto = leggi_raw(tmp.file("in.raw"), 1000, 1300);

  // Where the cell bounds are whole (1512 × 2112: 63 × 24 by 88 × 24), the mesh is the single
  // warp but for the last bit of a few truncations.
  const Immagine una = raddrizza(foto, q, {.larg = 1512});
  const Immagine rete = raddrizza(foto, q, {.larg = 1512, .medi = medi});
  ASSERT_EQ(rete.h, 2112);
  int diverse = 0;
  for (std::size_t i = 0; i < una.dati.size(); ++i) {
    // An assertion that ends the test at the first bad byte, since the loop runs over about 9.6
    // million of them.
    ASSERT_LE(std::abs(una.dati[i] - rete.dati[i]), 1) << i;
    diverse += una.dati[i] != rete.dati[i];
  }
  EXPECT_LT(diverse, int(una.dati.size() / 1000));

  // At 630 × 880 the rounded bounds shift the cells by under a pixel.
  const Immagine a = raddrizza(foto, q);
  const Immagine b = raddrizza(foto, q, {.medi = medi});
  double somma = 0;
  for (std::size_t i = 0; i < a.dati.size(); ++i) somma += std::abs(a.dati[i] - b.dati[i]);
  EXPECT_LT(somma / a.dati.size(), 1.0);
  // Some bytes must differ: with identical images the middles could have been ignored without
  // notice.
  EXPECT_GT(differenze(a, b), 0);
}

namespace {

// Draws a card with a border of one colour and a frame of another; `righe` overrides the left
// border per band of rows; `strisce` paints thin stripes (scratches) inside the left border.
const char* CORNICE_PY = R"(
import json, sys
from PIL import Image, ImageDraw
c = json.load(sys.stdin)
w, h = c["w"], c["h"]
im = Image.new("RGB", (w, h), tuple(c["bordo"]))
d = ImageDraw.Draw(im)
sx, dx, alto, basso = c["bordi"]
if c["cornice"]:
    d.rectangle([sx, alto, w - dx - 1, h - basso - 1], fill=tuple(c["cornice"]))
for y0, y1, x in c.get("righe", []):
    d.rectangle([0, y0, w - 1, y1], fill=tuple(c["bordo"]))
    if x < w - dx:
        d.rectangle([x, y0, w - dx - 1, y1], fill=tuple(c["cornice"]))
for x, larghezza in c.get("strisce", []):
    d.rectangle([x, 0, x + larghezza - 1, h - 1], fill=(20, 20, 20))
    d.rectangle([0, x, w - 1, x + larghezza - 1], fill=(20, 20, 20))
open(c["out"], "wb").write(im.tobytes())
)";

// Takes the description by value because it adds the output path and the size to it. The size is
// 630 by 880 unless the case gives one.
Bordi stima_di(json c) {
  prova::CartellaTemp tmp;
  c["out"] = tmp.file("c.raw");
  const int w = c.value("w", 630), h = c.value("h", 880);
  c["w"] = w;
  c["h"] = h;
  EXPECT_EQ(prova::python(CORNICE_PY, c.dump()).codice, 0);
  return stima_bordi(leggi_raw(tmp.file("c.raw"), w, h));
}

}  // namespace

TEST(Centratura, StimaBordi) {
  struct Caso {
    const char* nome;
    json cornice;
    Bordi atteso;
  };
  // Borders are in the order left, right, top, bottom. Where no edge is found a side falls back to
  // 4% of its dimension, 25.2 of 630 or 35.2 of 880. Colours 30 levels apart are not an edge. A
  // border past a quarter of the dimension is not accepted either: 200 exceeds 157.5 and falls
  // back, while 154 on the right is kept, so the sides are decided one by one.
  const Caso casi[] = {
      {"bordi noti",
       {{"bordo", {240, 235, 220}}, {"cornice", {40, 90, 160}}, {"bordi", {70, 50, 40, 60}}},
       {70, 50, 40, 60}},
      {"graffi di uno e due pixel non fermano la scansione",
       {{"bordo", {240, 235, 220}},
        {"cornice", {40, 90, 160}},
        {"bordi", {70, 50, 40, 60}},
        {"strisce", {{10, 1}, {20, 2}, {30, 1}, {32, 2}}}},
       {70, 50, 40, 60}},
      {"tinta unita",
       {{"bordo", {128, 128, 128}}, {"cornice", nullptr}, {"bordi", {0, 0, 0, 0}}},
       {25.2, 25.2, 35.2, 35.2}},
      {"colori vicini sotto la soglia",
       {{"bordo", {200, 200, 200}}, {"cornice", {170, 170, 170}}, {"bordi", {70, 50, 40, 60}}},
       {25.2, 25.2, 35.2, 35.2}},
      // Rows 308, 396, 440, 484 give 40, 50, 60, 70 and 572 none: the upper middle of four.
      {"quattro righe su cinque",
       {{"bordo", {240, 235, 220}},
        {"cornice", {40, 90, 160}},
        {"bordi", {70, 50, 40, 60}},
        {"righe", {{300, 320, 40}, {390, 400, 50}, {430, 450, 60}, {480, 490, 70}, {560, 580, 630}}}},
       {60, 50, 40, 60}},
      {"bordo oltre un quarto",
       {{"bordo", {240, 235, 220}}, {"cornice", {40, 90, 160}}, {"bordi", {200, 154, 40, 60}}},
       {25.2, 154, 40, 60}},
  };
  for (const auto& c : casi) {
    const Bordi b = stima_di(c.cornice);
    EXPECT_DOUBLE_EQ(b.sx, c.atteso.sx) << c.nome;
    EXPECT_DOUBLE_EQ(b.dx, c.atteso.dx) << c.nome;
    EXPECT_DOUBLE_EQ(b.alto, c.atteso.alto) << c.nome;
    EXPECT_DOUBLE_EQ(b.basso, c.atteso.basso) << c.nome;
  }
}
