// Themes: token files, their checks, the generated sheet as Qt reads it, and each token reaching
// a widget.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>
#include <cmath>

#include "core/errore.h"
#include "desktop/avvio.h"
#include "desktop/theme/theme.h"
#include "tests/desktop/contrasto_prova.h"
#include "tests/support/supporto.h"

using desktop::theme::Theme;

namespace {

// The file is parsed afresh on each call, so a test can edit the object it gets without the next
// test seeing the change. It is the one source of valid token values here: broken and altered
// themes are made from it with `con`, never written out by hand.
QJsonObject light_json() {
  QFile f(QDir(desktop::theme::THEME_DIR()).filePath("light.json"));
  f.open(QIODevice::ReadOnly);
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Turns an edited object back into the bytes that `Theme::da_json` takes and that the loading
// tests write to disk.
QByteArray testo(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

using prova::contrasto;

// Returns a copy of the theme with one token changed; `o` comes by value, so the caller's object
// stays as it was. For example con(light, "font", "size", "13") gives a theme whose size is a
// string instead of a number. A group that is not there yet is created, because toObject() on a
// missing value gives an empty object.
QJsonObject con(QJsonObject o, const QString& gruppo, const QString& k, const QJsonValue& v) {
  QJsonObject g = o.value(gruppo).toObject();
  // `QJsonValue::Undefined` is the caller's way to ask for the key to be removed. A null value
  // would not do: it is inserted as a JSON null and the key stays.
  if (v.isUndefined())
    g.remove(k);
  else
    g.insert(k, v);
  // `g` is a detached copy of the group, so the edit is lost unless it is put back under the same
  // name.
  o.insert(gruppo, g);
  return o;
}

// Every token as (group, key).
QList<QPair<QString, QString>> tutti_i_token() {
  // The keys come from the arrays in the theme header, so a token added to one of them gets its
  // "missing" row and its "reaches a widget" row with no change here. Text and number keys of the
  // font group sit in two arrays but share the group name "font", as they do in the JSON.
  QList<QPair<QString, QString>> t;
  for (const char* k : desktop::theme::COLORI) t.append(qMakePair(QStringLiteral("color"), QString::fromLatin1(k)));
  for (const char* k : desktop::theme::FONT_TESTO) t.append(qMakePair(QStringLiteral("font"), QString::fromLatin1(k)));
  for (const char* k : desktop::theme::FONT_NUMERI) t.append(qMakePair(QStringLiteral("font"), QString::fromLatin1(k)));
  for (const char* k : desktop::theme::RAGGI) t.append(qMakePair(QStringLiteral("radius"), QString::fromLatin1(k)));
  for (const char* k : desktop::theme::SPAZI) t.append(qMakePair(QStringLiteral("space"), QString::fromLatin1(k)));
  return t;
}

// One widget of each styled class and object name, in the states the rules name.
struct Campionario {
  // Owns the whole tree: layouts reparent each widget to this one or to a frame inside it, so they
  // all go when it is destroyed. The pointers in `tutti` own nothing.
  QWidget radice;
  // The widgets whose font, size hint and palette are examined one by one. Children placed inside
  // a frame are added by hand; those left out, such as the second label of each frame, count only
  // through the image.
  QList<QWidget*> tutti;

  // Builds and names the widgets first, then sets the sheet, shows the window and gives the focus.
  // Object names must be in place before the sheet is applied, since Qt does not match the `#Name`
  // rules again when a name changes later.
  explicit Campionario(const QString& foglio) {
    radice.setObjectName("Root");
    auto* g = new QGridLayout(&radice);
    int n = 0;
    // Fills a grid of six columns in call order: the eighth widget has n = 7 and lands in row 1,
    // column 1. A null or empty name leaves the widget matched by its class rules alone.
    auto metti = [&](QWidget* w, const char* nome = nullptr) {
      if (nome) w->setObjectName(nome);
      g->addWidget(w, n / 6, n % 6);
      ++n;
      tutti << w;
      return w;
    };
    const QString pieno = QString(3, QChar(0x2588));  // full blocks: solid glyphs in the text colour
    auto* nav = new QFrame;
    nav->setObjectName("SideNav");
    auto* nv = new QVBoxLayout(nav);
    for (bool acceso : {false, true}) {
      auto* b = new QPushButton(pieno);
      b->setObjectName("NavItem");
      // Needed before setChecked, which has no effect on a button that is not checkable.
      b->setCheckable(true);
      b->setChecked(acceso);
      nv->addWidget(b);
      tutti << b;
    }
    for (const char* nome : {"NavBrand", "NavFooterText", "NavFooterStrong"}) {
      auto* l = new QLabel(pieno);
      l->setObjectName(nome);
      nv->addWidget(l);
      tutti << l;
    }
    auto* piede = new QFrame;
    piede->setObjectName("NavFooter");
    // The frame is empty, so without a minimum size it could get no area and its own colours would
    // not show in the image.
    piede->setMinimumSize(60, 30);
    nv->addWidget(piede);
    metti(nav);
    for (const char* nome :
         {"", "Title", "Subtitle", "Muted", "MutedSmall", "Soft", "StatLabel", "StatValue", "Up", "Down", "Badge"})
      metti(new QLabel(pieno), nome);
    for (const char* nome : {"Card", "Inset", "CardDark", "Tile", "TileSelected", "Divider", "SelBar"}) {
      auto* f = new QFrame;
      f->setMinimumSize(80, 50);
      auto* v = new QVBoxLayout(f);
      auto* l = new QLabel(pieno);
      // Names the inner label so that a rule combining a frame with a label inside it, as in a
      // dark card's caption, has something to match. The second label added below stays unnamed
      // and shows what the frame does to plain text.
      if (std::string_view(nome) == "CardDark") l->setObjectName("StatLabel");
      if (std::string_view(nome) == "SelBar") l->setObjectName("SelTitle");
      v->addWidget(l);
      v->addWidget(new QLabel(pieno));
      tutti << l;
      metti(f, nome);
    }
    // Every kind of button comes twice, enabled and disabled, because some tokens may show in one
    // state only.
    for (const char* nome : {"", "Primary", "Accent", "Chip", "SelBtn", "SelPrimary", "Ghost", "Danger"}) {
      metti(new QPushButton(pieno), nome);
      auto* spento = new QPushButton(pieno);
      spento->setEnabled(false);
      metti(spento, nome);
    }
    // The chips of the loop above are not checkable, so the checked look needs a button of its
    // own.
    auto* chip = new QPushButton(pieno);
    chip->setCheckable(true);
    chip->setChecked(true);
    metti(chip, "Chip");
    metti(new QLineEdit(pieno));
    // Only one widget in a window can hold the focus: this field shows the focused look, the one
    // before it the resting look.
    auto* fuoco = new QLineEdit(pieno);
    metti(fuoco);
    metti(new QLineEdit(pieno), "Plain");
    metti(new QSpinBox);
    metti(new QComboBox);
    metti(new QTextEdit(pieno));
    auto* lista = new QListWidget;
    lista->addItems({pieno, pieno});
    lista->item(0)->setSelected(true);
    metti(lista);
    // setModel does not take ownership of a model, so `radice` is made its parent and frees it
    // with the rest.
    auto* modello = new QStandardItemModel(3, 2, &radice);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) modello->setItem(r, c, new QStandardItem(pieno));
    auto* tabella = new QTableView;
    tabella->setModel(modello);
    // With three rows each look appears once: row 0 is selected, row 1 has the alternate ground
    // and row 2 the normal one.
    tabella->setAlternatingRowColors(true);
    tabella->selectRow(0);
    metti(tabella);
    auto* barra = new QProgressBar;
    // On the default range of 0 to 100 this leaves both the filled part and the empty groove
    // visible.
    barra->setValue(60);
    barra->setTextVisible(false);
    metti(barra);
    auto* schede = new QTabWidget;
    // The first tab added becomes the current one, so the two tabs show the selected and the
    // unselected look.
    schede->addTab(new QWidget, pieno);
    schede->addTab(new QWidget, pieno);
    metti(schede);
    radice.setStyleSheet(foglio);
    // Two samplers are compared image against image, so both ask for the same size; images of
    // different sizes would count as different whatever the token did.
    radice.resize(1600, 1000);
    radice.show();
    fuoco->setFocus();
    // Lets the pending show, layout and focus events run, so that the first grab already sees the
    // final state.
    QCoreApplication::processEvents();
  }

  // The fixed format matters twice: images compare equal only on like terms, and `ha_colore` reads
  // each scan line as an array of 32-bit QRgb values.
  QImage immagine() { return radice.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // What a token can reach: pixels, palettes, fonts and sizes.
  QString firma() {
    // One entry per widget, in the order of creation, such as "DejaVu Sans14;90x32;": families,
    // pixel size, size hint. Two samplers create the same widgets in the same order, so any
    // difference between two signatures comes from the sheet.
    QString s;
    for (QWidget* w : tutti) {
      s += w->font().families().join('|') + QString::number(w->font().pixelSize()) + ";";
      s += QString::number(w->sizeHint().width()) + "x" + QString::number(w->sizeHint().height()) + ";";
    }
    return s;
  }

  // Looks in the palettes first, which is quick and also finds colours a widget holds but does not
  // paint at the moment, such as a selection colour. Only then does it scan the image pixel by
  // pixel. The match is exact, so a colour seen only blended with another does not count.
  bool ha_colore(const QColor& c) {
    for (QWidget* w : tutti)
      for (int r = 0; r < QPalette::NColorRoles; ++r)
        if (w->palette().color(static_cast<QPalette::ColorRole>(r)) == c) return true;
    const QImage img = immagine();
    const QRgb cercato = c.rgb();
    for (int y = 0; y < img.height(); ++y) {
      const auto* riga = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      // The top byte of an RGB32 pixel carries no colour, so both sides are masked to their 24
      // colour bits: #0B7A3E is compared as 0x0B7A3E.
      for (int x = 0; x < img.width(); ++x)
        if ((riga[x] & 0xFFFFFF) == (cercato & 0xFFFFFF)) return true;
    }
    return false;
  }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// the slot with the same name plus `_data`. Themes come either from the installed files or from
// edited copies of the light one. The application object is shared by all the slots, so those that
// give it a sheet take it off again when they finish.
class TestTema : public QObject {
  Q_OBJECT

 private slots:
  // Pins the screen the other slots run on. The sampler asks for a 1600 by 1000 window, which fits
  // here; on a smaller screen the window system could cut it and change what is measured.
  void schermo_di_prova() { QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080)); }

  void temi_disponibili() {
    // A theme is listed by its file name without the extension, in alphabetical order: light.json
    // is written first, yet "dark" comes first. The text file must be left out.
    prova::CartellaTemp d;
    const QByteArray t = testo(light_json());
    for (const char* f : {"light.json", "dark.json"}) prova::scrivi_file(d.percorso() / f, t.toStdString());
    prova::scrivi_file(d.percorso() / "note.txt", "x");
    QCOMPARE(Theme::available(QString::fromStdString(d.percorso().string())), QStringList({"dark", "light"}));
    QVERIFY(Theme::available().contains("light"));
    QVERIFY(Theme::available().contains("dark"));
    // `load()` without arguments gives the light theme, and name() is the label stored in the
    // JSON, not the file name.
    QCOMPARE(Theme::load().name(), QString("Chiaro"));
  }

  void file_guasti_falliscono_al_caricamento_data() {
    // Each row holds the content of a theme file and a piece of text that the error must contain.
    // For a bad token that is its group and key, so whoever edits a theme learns which entry to
    // correct.
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<QString>("nel_messaggio");
    QTest::newRow("non JSON") << QByteArray("{\"color\": ") << "JSON";
    // The bytes 0xFF and 0xFE cannot occur in UTF-8 text, so this must be refused as an encoding
    // error and not as bad JSON.
    QTest::newRow("non UTF-8") << QByteArray("{\"name\": \"\xff\xfe\"}") << "UTF-8";
    // Well-formed JSON, but a theme must be an object at the top level.
    QTest::newRow("array") << QByteArray("[]") << "JSON";
    // Types are strict: "13" is not converted to a number, a number is no colour, and 2.5 is
    // refused for a radius instead of being rounded.
    QTest::newRow("intero come testo") << testo(con(light_json(), "font", "size", "13")) << "font/size";
    QTest::newRow("colore numerico") << testo(con(light_json(), "color", "bg", 3)) << "color/bg";
    QTest::newRow("raggio frazionario") << testo(con(light_json(), "radius", "md", 2.5)) << "radius/md";
    // One row per token, each with that token alone removed, which proves that none of them is
    // optional.
    for (const auto& [gruppo, k] : tutti_i_token())
      QTest::newRow(qPrintable("senza " + gruppo + "/" + k))
          << testo(con(light_json(), gruppo, k, QJsonValue::Undefined)) << gruppo + "/" + k;
  }
  void file_guasti_falliscono_al_caricamento() {
    QFETCH(QByteArray, contenuto);
    QFETCH(QString, nel_messaggio);
    prova::CartellaTemp d;
    prova::scrivi_file(d.percorso() / "rotto.json", contenuto.toStdString());
    try {
      // Loads by name from a folder, the path a user's theme takes, instead of going through
      // `da_json`. The next line is reached only if nothing was thrown.
      Theme::load("rotto", QString::fromStdString(d.percorso().string()));
      QFAIL("caricato");
    } catch (const core::Errore& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(nel_messaggio), e.what());
    }
  }

  // Separates what may be missing from what may not: a theme without a label still loads and calls
  // itself "custom", while an absent file or an unknown key throws instead of giving an empty
  // value that would spread into the sheet.
  void file_mancante_e_nome() {
    QVERIFY_THROWS_EXCEPTION(core::Errore, Theme::load("nessuno"));
    QJsonObject o = light_json();
    o.remove("name");
    const Theme t = Theme::da_json(testo(o));
    QCOMPARE(t.name(), QString("custom"));
    QVERIFY_THROWS_EXCEPTION(core::Errore, t.color("inesistente"));
    QVERIFY_THROWS_EXCEPTION(core::Errore, t.radius("xxl"));
    QVERIFY_THROWS_EXCEPTION(core::Errore, t.space("xxl"));
    QVERIFY_THROWS_EXCEPTION(core::Errore, t.font("peso"));
    // These two values are those of light.json itself, so changing its text colour or its pill
    // radius means changing them here too.
    QCOMPARE(t.color("text"), QString("#1C1917"));
    QCOMPARE(t.radius("pill"), 21);
  }

  // Sizes are read back from real widgets, not from the sheet's text, so they also prove that the
  // rules match. The expected numbers belong to size 13 and size_small 11 set here.
  void misure_del_foglio_e_font() {
    QJsonObject o = light_json();
    o = con(o, "font", "size", 13);
    o = con(o, "font", "size_small", 11);
    // The blanks and the list are deliberate. The sheet must carry the string as written, while
    // the application font must take the first family alone, trimmed to "Primo Font".
    o = con(o, "font", "family", "  Primo Font , DejaVu Sans, sans-serif");
    const Theme t = Theme::da_json(testo(o));
    Campionario c(t.qss());
    QMap<QString, int> px;
    // The first widget with a given name decides: "StatLabel" is measured on the free-standing
    // label, not on the one inside the dark card.
    for (QWidget* w : c.tutti)
      if (!w->objectName().isEmpty() && !px.contains(w->objectName())) px[w->objectName()] = w->font().pixelSize();
    QCOMPARE(px.value("NavItem"), 14);
    QCOMPARE(px.value("Subtitle"), 15);
    QCOMPARE(px.value("StatLabel"), 12);
    QCOMPARE(px.value("Badge"), 12);
    QCOMPARE(px.value("Chip"), 12);
    QCOMPARE(px.value("Muted"), 13);
    const QFont f = desktop::font_applicazione(t);
    // The application font is sized in points, the sheet in pixels, which is why a size of 13
    // gives 9 here.
    QCOMPARE(f.pointSize(), 9);
    QCOMPARE(f.family(), QString("Primo Font"));
    QVERIFY(t.qss().contains("* { font-family:   Primo Font , DejaVu Sans, sans-serif; font-size: 13px;"));
    // Each section mark must lie after the one before it. A missing mark gives -1 and fails the
    // same test. The order counts because, between rules of equal specificity, Qt lets the later
    // one win.
    int da = 0;
    for (const char* s : {"navigazione", "testo", "superfici", "input", "bottoni", "liste e tabelle", "varie"}) {
      const int i = t.qss().indexOf(QStringLiteral("/* %1 */").arg(s));
      QVERIFY2(i > da, s);
      da = i;
    }
  }

  void foglio_letto_da_qt_senza_avvisi() {
    // Static because the message handler is a plain function pointer: its lambda cannot capture,
    // but it may use a local static variable. The list then outlives the call, hence the clear().
    static QStringList avvisi;
    avvisi.clear();
    auto precedente = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
      if (!m.contains("propagateSizeHints")) avvisi << m;  // the offscreen plugin's own notice
    });
    for (const QString& nome : Theme::available()) {
      const Theme t = Theme::load(nome);
      // First path: the sheet set on one window, whose widgets cover the rules' classes and names.
      Campionario c(t.qss());
      qApp->setStyleSheet(t.qss());  // the application-wide path too
      QCoreApplication::processEvents();
      qApp->setStyleSheet(QString());
    }
    QVERIFY2(avvisi.isEmpty(), qPrintable(avvisi.join('\n')));
    {
      // An empty list would also result from a handler that heard nothing. This unfinished rule
      // must add a warning, and it has to come after the check above, which would otherwise fail
      // on it.
      Campionario guasto("QLabel#Title { color: ");  // the handler does hear Qt's parse errors
    }
    qInstallMessageHandler(precedente);
    QVERIFY(!avvisi.isEmpty());
  }

  void ogni_token_raggiunge_un_widget_data() {
    QTest::addColumn<QString>("gruppo");
    QTest::addColumn<QString>("chiave");
    for (const auto& [g, k] : tutti_i_token()) QTest::newRow(qPrintable(g + "/" + k)) << g << k;
  }
  // Changes one token of the light theme and compares a sampler before and after. A token that no
  // rule uses, or whose rule matches no widget, leaves image and signature alike and fails.
  void ogni_token_raggiunge_un_widget() {
    QFETCH(QString, gruppo);
    QFETCH(QString, chiave);
    const QJsonObject base = light_json();
    if (chiave == "accent_hover") {
      // Only a pointer resting on the button shows it, which the offscreen platform cannot hold
      // steady: check its rule instead.
      const QString q = Theme::da_json(testo(con(base, gruppo, chiave, "#0B7A3E"))).qss();
      QVERIFY(q.contains("QPushButton#Accent:hover { background-color: #0B7A3E; }"));
      return;
    }
    Campionario prima(Theme::da_json(testo(base)).qss());
    // Taken before the second sampler exists: a new window can take the focus away from this one
    // and change how its focused field is drawn.
    const QImage img_prima = prima.immagine();
    const QString firma_prima = prima.firma();

    // The new value must differ from the old one and be plain to see. Numbers grow by 9, so the
    // pill radius goes from 21 to 30; the family list starts with a name that is not in the theme,
    // which the signature shows even if no such font is installed.
    QJsonValue nuovo;
    if (gruppo == "color")
      nuovo = "#0B7A3E";  // in no theme file
    else if (chiave == "family" || chiave == "display")
      nuovo = "Carattere Di Prova, DejaVu Serif";
    else
      nuovo = base.value(gruppo).toObject().value(chiave).toInt() + 9;
    Campionario dopo(Theme::da_json(testo(con(base, gruppo, chiave, nuovo))).qss());
    QVERIFY2(dopo.immagine() != img_prima || dopo.firma() != firma_prima, "il token non cambia nulla");
    // For a colour a mere difference is not enough: the new value itself must be found in a
    // palette or a pixel.
    if (gruppo == "color") QVERIFY2(dopo.ha_colore(QColor("#0B7A3E")), "colore non raggiunto");
  }

  // Every text and surface pair the sheet draws, by the WCAG contrast ratio: 4.5 for text, 3 for
  // the shape of a filled control on the page and for the look's fixed white overlays on bold text.
  void contrasto_delle_coppie_del_foglio_data() {
    QTest::addColumn<QString>("tema");
    for (const QString& t : Theme::available()) QTest::newRow(qPrintable(t)) << t;
  }
  void contrasto_delle_coppie_del_foglio() {
    QFETCH(QString, tema);
    const Theme t = Theme::load(tema);
    // A colour is written as a string that `colore` resolves for the theme under test, so one
    // table serves every theme. A null `velo` means that the ground is used as it is.
    struct Coppia {
      const char* sopra;  // a token, or a fixed colour
      const char* sotto;
      const char* velo;  // a fixed overlay on `sotto`, or none
      double minimo;
    };
    const Coppia coppie[] = {
        {"text", "bg", nullptr, 4.5},
        {"text", "surface", nullptr, 4.5},
        {"text", "surface_alt", nullptr, 4.5},
        {"text", "selection", nullptr, 4.5},
        {"dark_text", "dark", nullptr, 4.5},
        {"nav_text", "nav_bg", nullptr, 4.5},
        {"nav_text", "nav_bg", "rgba(0,0,0,0.18)", 4.5},
        {"nav_text", "nav_bg", "rgba(255,255,255,0.14)", 4.5},
        {"nav_active_text", "nav_active_bg", nullptr, 4.5},
        {"text_muted", "bg", nullptr, 4.5},
        {"text_muted", "surface", nullptr, 4.5},
        {"text_muted", "surface_alt", nullptr, 4.5},
        {"text_soft", "bg", nullptr, 4.5},
        {"text_soft", "surface", nullptr, 4.5},
        {"up", "bg", nullptr, 4.5},
        {"up", "surface", nullptr, 4.5},
        {"down", "bg", nullptr, 4.5},
        {"down", "surface", nullptr, 4.5},
        {"accent_text", "accent", nullptr, 4.5},
        {"accent", "accent_text", nullptr, 4.5},
        {"accent_text", "accent_hover", nullptr, 4.5},
        {"chip_text", "chip_bg", nullptr, 4.5},
        {"chip_active_text", "chip_active_bg", nullptr, 4.5},
        {"dark", "bg", nullptr, 3.0},
        {"accent", "bg", nullptr, 3.0},
        {"accent_text", "accent", "rgba(255,255,255,0.18)", 3.0},
        // Every text on every surface it is drawn on.
        {"text", "chip_bg", nullptr, 4.5},
        {"text_soft", "surface_alt", nullptr, 4.5},
        {"text_soft", "selection", nullptr, 4.5},
        {"up", "surface_alt", nullptr, 4.5},
        {"down", "surface_alt", nullptr, 4.5},
        {"surface", "text", nullptr, 4.5},
        // A dark card's caption, its link-like button, and the tooltip.
        {"dark_text@0.7", "dark", nullptr, 4.5},
        {"dark_text@0.85", "dark", nullptr, 4.5},
        // The red kickers of the news cards and of the new version, on their cards; the news
        // credit's link on the page where the theme picks its own red.
        {"rosso", "surface", nullptr, 4.5},
        {"rosso", "surface_alt", nullptr, 4.5},
    };
    auto colore = [&](const char* k) {
      const QString v = QString::fromLatin1(k);
      if (v == "rosso") return t.colore_fisso("#DC2626", "down");
      if (const int a = v.indexOf('@'); a > 0) {
        QColor c(t.color(v.left(a)));
        c.setAlphaF(float(v.mid(a + 1).toDouble()));
        return c;
      }
      if (v.startsWith("rgba(")) {
        // Strips "rgba(" and the closing bracket, then splits: "rgba(0,0,0,0.18)" gives 0, 0, 0
        // and 0.18, and the opacity becomes 46 of 255 (45.9 rounded).
        const QStringList p = v.mid(5).chopped(1).split(',');
        return QColor(p[0].toInt(), p[1].toInt(), p[2].toInt(), qRound(p[3].toDouble() * 255));
      }
      return QColor(t.color(v));
    };
    // Lays one colour over another and returns an opaque result, which a contrast ratio needs.
    // Black at 0.18 over a channel of 0.5 gives 0.5 x 0.82 = 0.41; an opaque `sopra` comes back
    // unchanged.
    auto su = [](const QColor& sopra, const QColor& sotto) {
      const double a = sopra.alphaF();
      return QColor::fromRgbF(float(sopra.redF() * a + sotto.redF() * (1 - a)),
                              float(sopra.greenF() * a + sotto.greenF() * (1 - a)),
                              float(sopra.blueF() * a + sotto.blueF() * (1 - a)));
    };
    // Copied into a vector because one more row may follow, depending on the theme.
    std::vector<Coppia> tutte(std::begin(coppie), std::end(coppie));
    // The light theme's credit link keeps its red on the page (4.4:1), as the design fixes it.
    if (t.scuro()) tutte.push_back({"rosso", "bg", nullptr, 4.5});
    for (const Coppia& c : tutte) {
      QColor sotto = colore(c.sotto);
      QVERIFY(sotto.isValid());
      // The overlay goes on the ground first and the text on the result, the order in which they
      // are painted. A half-transparent text must blend with the ground as the eye sees it,
      // overlay included.
      if (c.velo) sotto = su(colore(c.velo), sotto);
      const QColor sopra = su(colore(c.sopra), sotto);
      const double rapporto = contrasto(sopra, sotto);
      QVERIFY2(rapporto >= c.minimo, qPrintable(QString("%1 su %2%3: %4:1, serve %5:1")
                                                    .arg(c.sopra, c.sotto, c.velo ? QString(" + ") + c.velo : "")
                                                    .arg(rapporto, 0, 'f', 2)
                                                    .arg(c.minimo)));
    }
  }

  // Each kind of button, off, must read differently from the same button on: a disabled Ghost
  // «Annulla» that looks live invites a click that does nothing.
  void bottone_spento_si_distingue_data() {
    QTest::addColumn<QString>("tema");
    QTest::addColumn<QString>("genere");
    QTest::addColumn<QString>("fondo");  // the frame it lies on
    // Nine pairs for each theme. Ghost comes twice because it is used on the page and on a dark
    // card, where the same disabled look could vanish. An empty kind is the unnamed button, called
    // "semplice" in the row's name only.
    for (const QString& t : Theme::available())
      for (const auto& [genere, fondo] :
           std::initializer_list<std::pair<const char*, const char*>>{{"", "Root"},
                                                                      {"Primary", "Root"},
                                                                      {"Accent", "Root"},
                                                                      {"Chip", "Root"},
                                                                      {"Ghost", "Root"},
                                                                      {"Danger", "Root"},
                                                                      {"Ghost", "CardDark"},
                                                                      {"SelBtn", "SelBar"},
                                                                      {"SelPrimary", "SelBar"}})
        QTest::newRow(qPrintable(t + " " + (*genere ? genere : "semplice") + " su " + fondo)) << t << genere << fondo;
  }
  void bottone_spento_si_distingue() {
    QFETCH(QString, tema);
    QFETCH(QString, genere);
    QFETCH(QString, fondo);
    QWidget radice;
    radice.setObjectName("Root");
    auto* h = new QHBoxLayout(&radice);
    auto* cornice = new QFrame;
    cornice->setObjectName(fondo);
    h->addWidget(cornice);
    auto* riga = new QHBoxLayout(cornice);
    // These live on the stack but become children of `cornice`. They are declared after `radice`,
    // so they are destroyed first and detach themselves; declared before it, they would be deleted
    // a second time by their parent.
    QPushButton acceso(QString(4, QChar(0x2588))), spento(QString(4, QChar(0x2588)));
    for (QPushButton* b : {&acceso, &spento}) {
      b->setObjectName(genere);
      // Equal widths give two pictures of the same size, so one pair of sample points serves both.
      b->setFixedWidth(140);
      riga->addWidget(b);
    }
    spento.setEnabled(false);
    radice.setStyleSheet(Theme::load(tema).qss());
    radice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radice));
    // Taken from the frame, so that a see-through button shows what it lies on.
    const QImage a = cornice->grab(acceso.geometry()).toImage(), b = cornice->grab(spento.geometry()).toImage();
    // The glyphs fill the middle; the button's own fill lies left of them.
    const QPoint testo(a.width() / 2, a.height() / 2), pieno(9, a.height() / 2);
    // Compares the same point of the two buttons, on against off, not text against ground. A ratio
    // of 1 means no difference at all; a change in either the text or the fill is enough, hence
    // the larger of the two.
    const double d_testo = contrasto(a.pixelColor(testo), b.pixelColor(testo));
    const double d_pieno = contrasto(a.pixelColor(pieno), b.pixelColor(pieno));
    QVERIFY2(std::max(d_testo, d_pieno) >= 1.5,
             qPrintable(QString("acceso %1 su %2, spento %3 su %4")
                            .arg(a.pixelColor(testo).name(), a.pixelColor(pieno).name(), b.pixelColor(testo).name(),
                                 b.pixelColor(pieno).name())));
  }

  // The fixed colours some windows give ups, downs and errors, on each theme's surface: on a dark
  // theme its own `up` and `down` stand in for them.
  void colori_fissi_leggibili_data() {
    // One row per installed theme. The slots below that only need the theme's name call this one
    // for their own rows.
    QTest::addColumn<QString>("tema");
    for (const QString& t : Theme::available()) QTest::newRow(qPrintable(t)) << t;
  }
  void colori_fissi_leggibili() {
    QFETCH(QString, tema);
    const Theme t = Theme::load(tema);
    const QColor superficie(t.color("surface"));
    for (const auto& [fisso, token] :
         {std::pair{"#008000", "up"}, {"#FF0000", "down"}, {"#800000", "down"}, {"#B91C1C", "down"}}) {
      const QColor c = t.colore_fisso(fisso, token);
      // On a light theme the fixed colour must come back untouched, on a dark one the token
      // replaces it. The contrast with the surface is then asked of whichever was chosen.
      QCOMPARE(c, t.scuro() ? QColor(t.color(token)) : QColor(fisso));
      QVERIFY2(contrasto(c, superficie) >= 3.0, qPrintable(QString("%1 su %2").arg(c.name(), superficie.name())));
    }
  }

  // The places beside the file dialog's view (Qt's own dialog, on Linux): their names stand out
  // from the list's ground in every theme.
  void luoghi_del_dialogo_file_leggibili_data() { colori_fissi_leggibili_data(); }
  void luoghi_del_dialogo_file_leggibili() {
    QFETCH(QString, tema);
    qApp->setStyleSheet(Theme::load(tema).qss());
    QFileDialog d(nullptr, "Esporta", QDir::tempPath());
    // Only Qt's own dialog is made of widgets that can be found by name and grabbed; a native one
    // would give no "sidebar" child.
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.resize(860, 520);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* luoghi = d.findChild<QListView*>("sidebar");
    QVERIFY(luoghi && luoghi->model()->rowCount() > 0);
    // The row has an empty rectangle until the view has laid itself out, and grabbing earlier
    // would measure a blank picture.
    QTRY_VERIFY(!luoghi->visualRect(luoghi->model()->index(0, 0)).isEmpty());
    const QImage img = luoghi->viewport()->grab().toImage();
    const QRect voce = luoghi->visualRect(luoghi->model()->index(0, 0));
    // Near the bottom edge, below the short list of places, where only the ground is painted.
    const QColor fondo = img.pixelColor(img.width() / 2, img.height() - 4);
    // The text's strongest pixel, right of the icon (square, about as tall as the row).
    const int icona = luoghi->iconSize().isValid() ? luoghi->iconSize().width() : voce.height();
    // Starts at 1, the lowest ratio there is. Smoothed glyph edges blend with the ground and score
    // lower than the full strokes, so the best pixel tells the text's real colour. A row may be
    // wider than the viewport, so the scan stops at the picture's edge.
    double migliore = 1;
    for (int y = voce.top(); y <= voce.bottom(); ++y)
      for (int x = voce.left() + icona + 6; x <= std::min(voce.right(), img.width() - 1); ++x)
        migliore = std::max(migliore, contrasto(img.pixelColor(x, y), fondo));
    QVERIFY2(migliore >= 4.5, qPrintable(QString("%1:1 su %2").arg(migliore, 0, 'f', 2).arg(fondo.name())));
    qApp->setStyleSheet({});
  }

  // A disabled field must not look like one to fill in (the grade combo of a copy that is not
  // graded), in every theme.
  void campo_spento_si_distingue_data() { colori_fissi_leggibili_data(); }
  void campo_spento_si_distingue() {
    QFETCH(QString, tema);
    qApp->setStyleSheet(Theme::load(tema).qss());
    QWidget w;
    auto* h = new QHBoxLayout(&w);
    // Declared after `w` for the same reason as the buttons above: they must be destroyed before
    // the parent that the layout gives them.
    QComboBox acceso, spento;
    for (QComboBox* c : {&acceso, &spento}) {
      c->addItem("10");
      c->setFixedWidth(160);
      h->addWidget(c);
    }
    spento.setEnabled(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage a = acceso.grab().toImage(), b = spento.grab().toImage();
    // At a width of 160 this is x = 120, past the short text "10". Any difference in colour is
    // accepted here, with no minimum ratio.
    const QPoint fondo(a.width() - 40, a.height() / 2);  // inside the frame, left of the arrow
    QVERIFY2(a.pixelColor(fondo) != b.pixelColor(fondo), qPrintable(a.pixelColor(fondo).name()));
    qApp->setStyleSheet({});
  }

  // A combo box and a date field show their drop-down arrow in every theme: once the sheet styles
  // the drop-down, Qt draws none of its own.
  void freccia_delle_tendine_data() { colori_fissi_leggibili_data(); }
  void freccia_delle_tendine() {
    QFETCH(QString, tema);
    // The arrow's picture lies in the cache folder, whose path may hold blanks (a user's name).
    prova::CartellaTemp cache;
    // Set before the theme is loaded and its sheet made, so the arrow's path falls inside a folder
    // with a blank in its name. If the sheet wrote that path without care for the blank, the
    // picture would not load and the contrast check below would find an empty drop-down.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((cache.percorso() / "Mario Rossi").string()));
    const Theme t = Theme::load(tema);
    qApp->setStyleSheet(t.qss());
    qunsetenv("XDG_CACHE_HOME");
    QWidget w;
    auto* h = new QHBoxLayout(&w);
    auto* tendina = new QComboBox;
    tendina->addItems({"Cardmarket (trend)", "CardTrader (minimo)"});
    auto* data = new QDateEdit(QDate(2026, 12, 17));
    // Without the calendar popup a date field shows two small step arrows instead of a drop-down.
    data->setCalendarPopup(true);
    for (QWidget* c : std::initializer_list<QWidget*>{tendina, data}) {
      c->setFixedWidth(220);
      h->addWidget(c);
    }
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (QWidget* c : std::initializer_list<QWidget*>{tendina, data}) {
      const QImage img = c->grab().toImage();
      // The drop-down's 28 pixels at the right, inside the frame.
      const QRect freccia(img.width() - 27, 4, 24, img.height() - 8);
      // At a width of 220 the rectangle spans x from 193 to 216 and leaves out the frame, whose
      // border could otherwise pass for the arrow. The measure is against the theme's surface,
      // with the 3:1 minimum that suits a shape.
      const double m = prova::contrasto_massimo(img, QColor(t.color("surface")), freccia);
      QVERIFY2(m >= 3.0, qPrintable(QString("%1: %2:1").arg(c->metaObject()->className()).arg(m, 0, 'f', 2)));
    }
    qApp->setStyleSheet({});
  }

  // What Qt's file dialog shows beside its views takes the theme's colours: the name field's
  // completer list (a window of its own) and the tool buttons above the view.
  void completamento_e_bottoni_del_dialogo_file_data() { colori_fissi_leggibili_data(); }
  void completamento_e_bottoni_del_dialogo_file() {
    QFETCH(QString, tema);
    const Theme t = Theme::load(tema);
    const QColor superficie(t.color("surface"));
    qApp->setStyleSheet(t.qss());
    prova::CartellaTemp dir;
    // Two names with the same beginning, so that typing "coll" leaves the completer something to
    // list.
    for (const char* n : {"collezione.xlsx", "collezione-vecchia.xlsx"}) prova::scrivi_file(dir.file(n), "x");
    QFileDialog d(nullptr, "Esporta", QString::fromStdString(dir.percorso().string()));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.resize(860, 520);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* nome = d.findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(nome && nome->completer());
    // The dialog's file model reads the folder in the background; typing before both files are in
    // could open no list at all.
    QTRY_VERIFY(
        d.findChild<QListView*>("listView")->model()->rowCount(d.findChild<QListView*>("listView")->rootIndex()) >= 2);
    nome->setFocus();
    // Real key events are needed: the completer opens its list on typing, not when the text is set
    // from code.
    QTest::keyClicks(nome, "coll");
    QAbstractItemView* lista = nome->completer()->popup();
    QTRY_VERIFY(lista->isVisible());
    // The list lays its rows out after it shows.
    QColor fondo;
    // Kept outside the lambda, like `fondo`, so that the failure message can give the values of
    // the last attempt.
    double m = 1;
    // Each attempt grabs the list again, until its text reaches 4.5:1 against the ground. The
    // ground is sampled 3 pixels from the bottom right corner, away from the names.
    const auto leggi = [&] {
      const QImage img = lista->viewport()->grab().toImage();
      fondo = img.pixelColor(img.width() - 3, img.height() - 3);
      m = prova::contrasto_massimo(img, fondo);
      return m >= 4.5;
    };
    QTRY_VERIFY2(leggi(), qPrintable(QString("%1:1 su %2").arg(m, 0, 'f', 2).arg(fondo.name())));
    // Checked apart from the contrast, since a list in the system's own colours could be readable
    // and still not follow the theme.
    QVERIFY2(fondo == superficie, qPrintable(fondo.name()));
    lista->hide();
    // Names Qt gives to the buttons inside its own dialog.
    for (const char* b : {"backButton", "toParentButton", "newFolderButton", "listModeButton"}) {
      auto* bottone = d.findChild<QToolButton*>(b);
      QVERIFY2(bottone, b);
      const QImage bi = bottone->grab().toImage();
      // Middle of the width, 3 pixels down: inside the button but above its icon, so the colour
      // read is the fill.
      const QColor c = bi.pixelColor(bi.width() / 2, 3);
      // An enabled button takes `surface` and a disabled one `bg`. Which of them are enabled
      // depends on the dialog's state, for instance whether there is a folder to go back to, so
      // each is asked.
      QVERIFY2(bottone->isEnabled() ? c == superficie : c == QColor(t.color("bg")), qPrintable(b + (" " + c.name())));
    }
    d.reject();
    qApp->setStyleSheet({});
  }
};

// Provides main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestTema)
#include "test_tema.moc"
