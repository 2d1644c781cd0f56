// Photo normalisation against python3-pil: the eight EXIF orientations in every format that
// carries one, the modes that expand or drop alpha, the reduced sizes and the bounded decoding.
#include <QImage>
#include <QtTest>
#include <nlohmann/json.hpp>

#include "core/errore.h"
#include "desktop/centratura/foto.h"
#include "tests/support/supporto.h"

using namespace desktop::centratura::foto;
using nlohmann::json;

namespace {

// Writes the cases into a folder and, beside each, the reference pixels: exif_transpose then
// convert("RGB"); TIFF against the plain load, whose decoder already stands it upright.
const char* CASI_PY = R"PY(
import json, random, sys
from PIL import Image, ImageFilter, ImageOps
d = sys.argv[1]
r = random.Random(3)
def foto(w, h, mode="RGB"):
    im = Image.frombytes("RGB", (w, h), r.randbytes(w * h * 3)).filter(ImageFilter.GaussianBlur(2))
    return im
casi = []
def caso(nome, file, riferimento):
    ref = riferimento.convert("RGB")
    open(f"{d}/{nome}.raw", "wb").write(ref.tobytes())
    casi.append({"nome": nome, "file": file, "w": ref.width, "h": ref.height})
base = foto(61, 37)
for o in range(1, 9):
    ex = Image.Exif()
    ex[0x0112] = o
    for fmt, kw in (("jpg", {"quality": 92}), ("png", {}), ("webp", {"lossless": True})):
        f = f"{d}/o{o}.{fmt}"
        base.save(f, exif=ex.tobytes(), **kw)
        caso(f"{fmt}-{o}", f, ImageOps.exif_transpose(Image.open(f)))
    f = f"{d}/o{o}.tif"
    base.save(f, tiffinfo={274: o}, compression="tiff_lzw")
    caso(f"tif-{o}", f, Image.open(f))
f = f"{d}/semplice.bmp"
base.save(f)
caso("bmp", f, Image.open(f))
rgba = Image.new("RGBA", (9, 7), (200, 100, 50, 0))
rgba.putpixel((1, 1), (10, 20, 30, 128))
rgba.putpixel((2, 1), (250, 240, 230, 255))
for nome, im in (("rgba", rgba), ("la", rgba.convert("LA")), ("l", rgba.convert("L")),
                 ("p", base.convert("P", palette=Image.Palette.ADAPTIVE, colors=16))):
    f = f"{d}/{nome}.png"
    im.save(f)
    caso(nome, f, Image.open(f))
pt = base.convert("P", palette=Image.Palette.ADAPTIVE, colors=8)
f = f"{d}/p-trasparente.png"
pt.save(f, transparency=3)
caso("p-trasparente", f, Image.open(f))
f = f"{d}/rgba.webp"
rgba.save(f, lossless=True, exact=True)
caso("rgba-webp", f, Image.open(f))
print(json.dumps(casi))
)PY";

// Sizes of the reduction, from the reference thumbnail.
const char* MISURE_PY = R"PY(
import json, sys
from PIL import Image
out = []
for w, h in json.load(sys.stdin):
    im = Image.new("RGB", (w, h))
    im.thumbnail((2400, 2400))
    out.append([w, h, im.width, im.height])
print(json.dumps(out))
)PY";

// Copies the samples byte for byte, three per pixel with no padding between rows, which is the
// layout of the reference's .raw files; a 4 × 1 picture gives 12 bytes.
QByteArray pixel(const core::centratura::Immagine& im) {
  return QByteArray(reinterpret_cast<const char*>(im.dati.data()), qsizetype(im.dati.size()));
}

}  // namespace

class TestFoto : public QObject {
  Q_OBJECT

 private slots:
  // The script gets the folder as its first argument, writes every picture with its .raw reference
  // there and prints the list of cases as JSON, which drives the loop below.
  void formati_e_orientamenti() {
    prova::CartellaTemp tmp;
    const auto u = prova::esegui(prova::PYTHON3 + " -c " + prova::virgolette(CASI_PY) + " " +
                                 prova::virgolette(tmp.percorso().string()));
    QCOMPARE(u.codice, 0);
    const json casi = json::parse(u.testo);
    // Eight orientations in jpg, png, webp and tif, then the bmp, then rgba, la, l, p,
    // p-trasparente and rgba-webp: 39 in all. A case added to the script has to be counted here
    // too.
    QCOMPARE(int(casi.size()), 8 * 4 + 1 + 6);
    for (const auto& c : casi) {
      const std::string nome = c["nome"];
      const auto im = normalizza_foto(QString::fromStdString(c["file"]));
      // The size is checked apart from the bytes because 61 × 37 and 37 × 61 both take 6771 bytes,
      // so a length alone would not show a missing quarter turn.
      QVERIFY2(im.w == c["w"] && im.h == c["h"], nome.c_str());
      const QByteArray atteso = QByteArray::fromStdString(prova::leggi_file(tmp.file(nome + ".raw")));
      // Equality is exact, with no tolerance even for the lossy JPEG: a decoder that rounds
      // differently from the reference fails here.
      QVERIFY2(pixel(im) == atteso, nome.c_str());
    }
  }

  // Alpha is dropped and the colour kept as stored. The first pixel is fully transparent and still
  // comes out as c8 64 32, that is 200, 100, 50; blending over a background or passing through a
  // premultiplied format would lose it.
  void alfa_tolto_non_composto() {
    QImage a(3, 1, QImage::Format_ARGB32);
    a.setPixel(0, 0, qRgba(200, 100, 50, 0));
    a.setPixel(1, 0, qRgba(10, 20, 30, 128));
    a.setPixel(2, 0, qRgba(1, 2, 3, 255));
    const auto im = normalizza_foto(a);
    QCOMPARE(pixel(im), QByteArray("\xc8\x64\x32\x0a\x14\x1e\x01\x02\x03", 9));
  }

  // A 16-bit grey is brought to 8 bits over its whole range: 0x8080 becomes 0x80 and 0xffff
  // becomes 0xff. The value 0x1000 is the sensitive one: 4096 / 257 is 15.94, so a division that
  // truncates would give 0x0f where 0x10 is expected.
  void grigio_a_16_bit_scalato() {
    QImage g(4, 1, QImage::Format_Grayscale16);
    auto* r = reinterpret_cast<quint16*>(g.scanLine(0));
    r[0] = 0;
    r[1] = 0x8080;
    r[2] = 0xffff;
    r[3] = 0x1000;
    prova::CartellaTemp tmp;
    const QString f = QString::fromStdString(tmp.file("g16.png"));
    QVERIFY(g.save(f));
    // The file really is 16-bit grey (which the reference clips to white).
    const auto u =
        prova::python("from PIL import Image; print(Image.open(" + prova::virgolette(f.toStdString()) + ").mode)");
    // A prefix test: rfind from position 0 accepts "I" as well as "I;16", while an 8-bit grey file
    // would report "L" and make the rest of the test meaningless.
    QVERIFY2(u.testo.rfind("I", 0) == 0, u.testo.c_str());
    const QByteArray p = pixel(normalizza_foto(f));
    // Four pixels of three channels, so indexes 0, 3, 6 and 9 are the reds; index 10 is a green,
    // which shows that the grey is repeated across channels.
    QCOMPARE(p.size(), 12);
    QCOMPARE(uchar(p[0]), uchar(0));
    QCOMPARE(uchar(p[3]), uchar(0x80));
    QCOMPARE(uchar(p[6]), uchar(0xff));
    QCOMPARE(uchar(p[9]), uchar(0x10));
    QCOMPARE(uchar(p[10]), uchar(0x10));
  }

  // Compares the computed size with the reference thumbnail in a 2400 × 2400 box. The list
  // straddles the limit (2399, 2400, 2401) and has two strips, 9000 × 5 and its turn, whose short
  // side shrinks to about 1.3 and must not reach zero.
  void misure_ridotte() {
    const json richiesta = {{4801, 3000}, {3000, 4801}, {4000, 2999}, {2999, 4000}, {2400, 1800}, {2400, 2400},
                            {2401, 2401}, {9000, 5},    {5, 9000},    {2399, 100},  {3333, 2222}, {2500, 2499}};
    const auto u = prova::python(MISURE_PY, richiesta.dump());
    QCOMPARE(u.codice, 0);
    for (const auto& r : json::parse(u.testo)) {
      const QSize s = misura_ridotta(QSize(r[0], r[1]));
      QVERIFY2(s == QSize(r[2], r[3]), r.dump().c_str());
    }
    // 2999 × 2400 / 4000 is 1799.4, hence 1799; written out here so that one result is fixed
    // without the reference.
    QCOMPARE(misura_ridotta({4000, 2999}), QSize(2400, 1799));
  }

  // The same reduction, now through real files and the whole decoding: 4801 × 3000 gives 2400 ×
  // 1500, since 3000 × 2400 / 4801 is 1499.7.
  void foto_grandi() {
    prova::CartellaTemp tmp;
    const auto u = prova::python("from PIL import Image\nd = '" + tmp.percorso().string() + "'\n" + R"PY(
Image.new("RGB", (4801, 3000), (10, 200, 30)).save(d + "/largo.jpg", quality=80)
Image.new("RGB", (3000, 4801), (10, 200, 30)).save(d + "/alto.png")
Image.new("RGB", (4000, 2999), (10, 200, 30)).save(d + "/4000.png")
im = Image.new("RGB", (2400, 1600), (90, 80, 70))
im.putpixel((5, 5), (1, 2, 3))
im.save(d + "/esatto.png")
)PY");
    QCOMPARE(u.codice, 0);
    struct Caso {
      const char* file;
      int w, h;
    };
    for (const Caso& c : {Caso{"largo.jpg", 2400, 1500}, Caso{"alto.png", 1500, 2400}, Caso{"4000.png", 2400, 1799},
                          Caso{"esatto.png", 2400, 1600}}) {
      const auto im = normalizza_foto(QString::fromStdString(tmp.file(c.file)));
      QVERIFY2(im.w == c.w && im.h == c.h, c.file);
    }
    // A long side of exactly 2400 is not resampled: the single odd pixel keeps its blue of 3 and
    // its right neighbour its red of 90, which any smoothing would mix.
    const auto esatto = normalizza_foto(QString::fromStdString(tmp.file("esatto.png")));
    QCOMPARE(int(esatto.pixel(5, 5)[2]), 3);
    QCOMPARE(int(esatto.pixel(6, 5)[0]), 90);
  }

  // The size has to be refused from the header. Three bytes for each of 900 million pixels would
  // be 2.7 GB, and the message with the announced measures tells this refusal from a plain
  // decoding error on the short data.
  void intestazione_troppo_grande() {
    prova::CartellaTemp tmp;
    const std::string f = tmp.file("enorme.png");
    // A valid PNG header that announces 30000 × 30000 pixels, with no picture behind it.
    const auto u = prova::python(R"PY(
import struct, sys, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
ihdr = struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 100)) + chunk(b"IEND", b""))
)PY");
    QCOMPARE(u.codice, 0);
    prova::scrivi_file(f, u.testo);
    try {
      normalizza_foto(QString::fromStdString(f));
      QFAIL("letta");
    } catch (const core::Errore& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("immagine troppo grande (30000 × 30000)"));
    }
    // A picture already in memory is bounded too. This one has 120,010,000 pixels, but at one bit
    // each it costs only about 15 MB to build.
    QImage incollata(12000, 10001, QImage::Format_Mono);
    // A failed allocation would leave a null image, and the exception below could then come from
    // that instead of from the size.
    QVERIFY(!incollata.isNull());
    QVERIFY_THROWS_EXCEPTION(core::Errore, normalizza_foto(incollata));
  }

  // Content that does not match its extension and a file that does not exist both end in
  // core::Errore, so a caller has one type to catch and never gets an empty picture back.
  void file_illeggibili() {
    prova::CartellaTemp tmp;
    const std::string f = tmp.file("rotto.jpg");
    prova::scrivi_file(f, "non è una foto");
    QVERIFY_THROWS_EXCEPTION(core::Errore, normalizza_foto(QString::fromStdString(f)));
    QVERIFY_THROWS_EXCEPTION(core::Errore, normalizza_foto(QString::fromStdString(tmp.file("manca.png"))));
  }
};

// The .moc include has to stay below the class: a Q_OBJECT declared in a .cpp needs its generated
// code in the same translation unit.
QTEST_MAIN(TestFoto)
#include "test_foto.moc"
