/*
 * Reads a theme from JSON, checks it and turns its tokens into the application's Qt style sheet.
 * load passes the file's bytes to da_json, which decodes, parses and runs verifica before it
 * returns a Theme; the accessors then look tokens up by group and key and throw on one that is
 * unknown. qss builds the sheet by appending rules to a single string. In Qt the more specific
 * selector wins and, at equal weight, the later rule, so the order of the calls is part of the
 * result. Its one side effect is the arrow picture that freccia_giu leaves in the cache folder.
 */
#include "desktop/theme/theme.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSvgRenderer>

#include "core/errore.h"
#include "desktop/app_context.h"
#include "desktop/ui/icone.h"

namespace desktop::theme {

namespace {

core::Errore errore(const QString& testo) { return core::Errore(testo.toStdString()); }

// A colour at an opacity, as the sheet writes it ("rgba(255,255,255,0.7)").
QString velo(const QString& colore, const char* alfa) {
  // The opacity is pasted in as the text it was given, so number formatting cannot alter it; an
  // alpha already in the colour is dropped.
  const QColor c(colore);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(QLatin1String(alfa));
}

// The colour halfway between two.
QString meta(const QString& a, const QString& b) {
  // Each channel is averaged with integer division, which rounds down: #FFFFFF and #000000 give
  // #7F7F7F.
  const QColor x(a), y(b);
  return QColor((x.red() + y.red()) / 2, (x.green() + y.green()) / 2, (x.blue() + y.blue()) / 2).name().toUpper();
}

bool intero_json(const QJsonValue& v) {
  // JSON numbers are doubles, so 12 and 12.0 both pass, while 12.5 is cut to 12 by the cast and no
  // longer equals itself.
  return v.isDouble() && v.toDouble() == static_cast<double>(static_cast<int>(v.toDouble()));
}

// Every token the sheet reads, checked once so that no accessor fails later.
void verifica(const QJsonObject& d, const QString& origine) {
  // Only builds the error, naming the theme and the token as group/key; the throw stays visible at
  // each check.
  auto manca = [&](const QString& chiave, const char* cosa) {
    return errore(QStringLiteral("tema %1: token %2 mancante o non valido (%3)").arg(origine, chiave, cosa));
  };
  // A missing group reads as an empty object, so it is reported through the first of its keys
  // rather than as a group.
  const QJsonObject colori = d.value("color").toObject();
  for (const char* k : COLORI) {
    const QJsonValue v = colori.value(k);
    // A colour passes when it is a text that is not blank; whether QColor can read it is not
    // examined here.
    if (!v.isString() || v.toString().trimmed().isEmpty()) throw manca(QStringLiteral("color/") + k, "colore");
  }
  const QJsonObject font = d.value("font").toObject();
  for (const char* k : FONT_TESTO) {
    const QJsonValue v = font.value(k);
    if (!v.isString() || v.toString().trimmed().isEmpty()) throw manca(QStringLiteral("font/") + k, "testo");
  }
  for (const char* k : FONT_NUMERI)
    if (!intero_json(font.value(k))) throw manca(QStringLiteral("font/") + k, "intero");
  const QJsonObject raggi = d.value("radius").toObject();
  for (const char* k : RAGGI)
    if (!intero_json(raggi.value(k))) throw manca(QStringLiteral("radius/") + k, "intero");
  const QJsonObject spazi = d.value("space").toObject();
  for (const char* k : SPAZI)
    if (!intero_json(spazi.value(k))) throw manca(QStringLiteral("space/") + k, "intero");
}

// The kit's chevron turned to point down, in `colore`, as a picture file a style sheet can name
// (a sheet reads images only from files); made once per colour. Empty when it cannot be written.
QString freccia_giu(const QString& colore) {
  // The name carries the colour with its alpha, without the number sign: #8A8A8A gives
  // freccia-giu-ff8a8a8a.png. Themes with different colours therefore never share a picture.
  const QString cartella = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tema");
  const QString file =
      cartella + QStringLiteral("/freccia-giu-%1.png").arg(QColor(colore).name(QColor::HexArgb).mid(1));
  // A picture already there is taken as it is. After a change to the drawing below, the file name
  // has to change too, or the old pictures stay in use.
  if (QFileInfo::exists(file)) return file;
  // Drawn at twice the size shown, for screens of high density.
  QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Turns about the centre instead of the corner: the point 24,24 goes to the origin, the
    // rotation follows, and it is moved back. The y axis points down, so -90 degrees is
    // counter-clockwise.
    p.translate(24, 24);
    p.rotate(-90);
    p.translate(-24, -24);
    QSvgRenderer(ui::icone::svg(QStringLiteral("back"), colore, 24, 2.4)).render(&p, QRectF(0, 0, 48, 48));
  }
  // QSaveFile writes to a temporary file and puts it in place at commit, so an interrupted write
  // leaves no half picture for the existence test above to find.
  QSaveFile out(file);
  // The order counts: the folder before the open, the picture before the commit. A failure at any
  // step gives an empty name, and qss then leaves the arrow rule out.
  if (!QDir().mkpath(cartella) || !out.open(QIODevice::WriteOnly) || !img.save(&out, "PNG") || !out.commit()) return {};
  return file;
}

}  // namespace

QString THEME_DIR() { return cartella_dati(QStringLiteral("theme")); }

Theme Theme::da_json(const QByteArray& testo, const QString& origine) {
  // Stateless makes a sequence cut off at the end of the data an error as well, instead of keeping
  // it for a next call that never comes.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decodificato = utf8.decode(testo);
  if (utf8.hasError()) throw errore(QStringLiteral("tema %1: il file non è UTF-8").arg(origine));
  QJsonParseError pe{};
  const QJsonDocument doc = QJsonDocument::fromJson(decodificato.toUtf8(), &pe);
  // Well-formed JSON is not enough: an array at the top level is refused too, since tokens are
  // looked up in an object.
  if (pe.error != QJsonParseError::NoError || !doc.isObject())
    throw errore(QStringLiteral("tema %1: JSON non valido (%2)").arg(origine, pe.errorString()));
  Theme t;
  t.data_ = doc.object();
  verifica(t.data_, origine);
  // The name comes from the JSON and may differ from origine, which only labels errors during
  // loading; absent or not a text, it becomes custom.
  const QJsonValue nome = t.data_.value("name");
  t.name_ = nome.isString() ? nome.toString() : QStringLiteral("custom");
  return t;
}

Theme Theme::load(const QString& name, const QString& dir) {
  // The name is the file's name without extension, the form in which available lists it.
  QFile f(QDir(dir).filePath(name + QStringLiteral(".json")));
  if (!f.open(QIODevice::ReadOnly))
    throw errore(QStringLiteral("tema %1: file %2 non leggibile").arg(name, f.fileName()));
  return da_json(f.readAll(), name);
}

QStringList Theme::available(const QString& dir) {
  QStringList nomi;
  // completeBaseName cuts only the last extension: mare.chiaro.json is listed as mare.chiaro, and
  // load finds it again by adding .json. A folder that does not exist gives an empty list.
  for (const QFileInfo& fi : QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
    nomi << fi.completeBaseName();
  nomi.sort();
  return nomi;
}

QJsonValue Theme::token(const QString& gruppo, const QString& key) const {
  // An unknown group reads as an empty object, so it ends in the same error as an unknown key. A
  // JSON null is not undefined and is returned.
  const QJsonValue v = data_.value(gruppo).toObject().value(key);
  if (v.isUndefined()) throw errore(QStringLiteral("tema %1: token %2/%3 sconosciuto").arg(name_, gruppo, key));
  return v;
}

int Theme::intero(const QString& gruppo, const QString& key) const {
  const QJsonValue v = token(gruppo, key);
  // Checked again because a caller may ask for a key outside the lists that verifica goes through.
  if (!intero_json(v)) throw errore(QStringLiteral("tema %1: token %2/%3 non intero").arg(name_, gruppo, key));
  return v.toInt();
}

QString Theme::color(const QString& key) const { return token(QStringLiteral("color"), key).toString(); }
int Theme::space(const QString& key) const { return intero(QStringLiteral("space"), key); }
int Theme::radius(const QString& key) const { return intero(QStringLiteral("radius"), key); }
QJsonValue Theme::font(const QString& key) const { return token(QStringLiteral("font"), key); }

// Lightness runs from 0 to 255 and the card colour decides: #1E1E1E has 30 and counts as dark,
// #FFFFFF has 255 and counts as light.
bool Theme::scuro() const { return QColor(color(QStringLiteral("surface"))).lightness() < 128; }

// The fixed colour serves light themes; a dark one uses its own colour of the given key. Here
// token is the parameter and hides the method of that name.
QColor Theme::colore_fisso(const QString& fisso, const QString& token) const {
  return QColor(scuro() ? color(token) : fisso);
}

// The family token is a list as a style sheet takes it: "A, B, sans-serif" gives "A".
QString Theme::prima_famiglia() const { return font(QStringLiteral("family")).toString().section(',', 0, 0).trimmed(); }

QString Theme::qss() const {
  // These helpers end in token, so a misspelt key makes qss throw instead of leaving a gap in the
  // sheet.
  auto c = [this](const char* k) { return color(QString::fromLatin1(k)); };
  auto r = [this](const char* k) { return QString::number(radius(QString::fromLatin1(k))) + "px"; };
  auto s = [this](const char* k) { return QString::number(space(QString::fromLatin1(k))) + "px"; };
  // piu adds pixels to the theme's size: with size at 14, fpx("size", 2) gives 16px, so derived
  // sizes follow the theme.
  auto fpx = [this](const char* k, int piu = 0) {
    return QString::number(font(QString::fromLatin1(k)).toInt() + piu) + "px";
  };
  const QString family = font(QStringLiteral("family")).toString();
  const QString display = font(QStringLiteral("display")).toString();

  QString q;
  auto regola = [&q](const QString& selettore, const QString& corpo) { q += selettore + " { " + corpo + " }\n"; };
  auto sezione = [&q](const char* nome) { q += QStringLiteral("\n/* %1 */\n").arg(QString::fromLatin1(nome)); };

  // The universal selector has the lowest weight: any rule below that names a font, a size or a
  // colour outranks it.
  regola("*", QStringLiteral("font-family: %1; font-size: %2; color: %3;").arg(family, fpx("size"), c("text")));
  // Restricted to windows, dialogs and the widget named Root. A bare QWidget selector matches
  // subclasses too and would paint the page colour behind labels lying on cards.
  regola("QMainWindow, QDialog, QWidget#Root", "background-color: " + c("bg") + ";");
  regola("QToolTip", QStringLiteral("background-color: %1; color: %2; border: none; padding: 6px 10px; "
                                    "border-radius: %3;")
                         .arg(c("dark"), c("dark_text"), r("sm")));

  sezione("navigazione");
  regola("QFrame#SideNav", "background-color: " + c("nav_bg") + ";");
  // The id outranks the plain QPushButton rules, so their border, fill and padding do not reach
  // these entries although they come later in the sheet.
  regola("QPushButton#NavItem",
         QStringLiteral("background: transparent; color: %1; border: none; border-radius: %2; padding: 0 %3; "
                        "text-align: left; font-weight: 600; font-size: %4; min-height: 44px;")
             .arg(c("nav_text"), r("md"), s("lg"), fpx("size", 1)));
  // A thin veil of white over nav_bg: the hover lightens the column's own colour and needs no
  // token.
  regola("QPushButton#NavItem:hover", "background: rgba(255,255,255,0.14);");
  // Closer together on a window too short for the whole column (the side navigation sets it).
  regola("QPushButton#NavItem[compatta=\"true\"]", "min-height: 34px;");
  // Must stay after the hover rule: both weigh the same, so the checked entry keeps its active
  // fill under the mouse.
  regola("QPushButton#NavItem:checked", QStringLiteral("background-color: %1; color: %2; font-weight: 700;")
                                            .arg(c("nav_active_bg"), c("nav_active_text")));
  regola("QLabel#NavBrand",
         QStringLiteral("color: %1; font-family: %2; font-size: 22px; font-weight: 800;").arg(c("nav_text"), display));
  regola("QFrame#NavFooter", "background: rgba(0,0,0,0.18); border-radius: " + r("md") + ";");
  regola("QLabel#NavFooterText", QStringLiteral("color: %1; font-size: %2;").arg(c("nav_text"), fpx("size_small")));
  regola("QLabel#NavFooterStrong", QStringLiteral("color: %1; font-weight: 700;").arg(c("nav_text")));

  sezione("testo");
  regola("QLabel#Title",
         QStringLiteral("font-family: %1; font-size: %2; font-weight: 800;").arg(display, fpx("size_title")));
  regola("QLabel#Subtitle", QStringLiteral("font-size: %1; font-weight: 700;").arg(fpx("size", 2)));
  regola("QLabel#Muted", "color: " + c("text_muted") + ";");
  regola("QLabel#MutedSmall", QStringLiteral("color: %1; font-size: %2;").arg(c("text_muted"), fpx("size_small")));
  regola("QLabel#Soft", "color: " + c("text_soft") + ";");
  regola("QLabel#StatLabel",
         QStringLiteral("color: %1; font-size: %2; font-weight: 700;").arg(c("text_muted"), fpx("size_small", 1)));
  regola("QLabel#StatValue",
         QStringLiteral("font-family: %1; font-size: %2; font-weight: 800;").arg(display, fpx("size_stat")));
  regola("QLabel#Up", QStringLiteral("color: %1; font-weight: 700;").arg(c("up")));
  regola("QLabel#Down", QStringLiteral("color: %1; font-weight: 700;").arg(c("down")));
  // A numbered disc (the guide's criteria): the text's colour, which stands out from the cards of
  // either theme, with the card's colour for its digit.
  regola("QLabel#Numero", QStringLiteral("background-color: %1; color: %2; border-radius: 14px; font-weight: 800;")
                              .arg(c("text"), c("surface")));
  regola("QLabel#Badge", QStringLiteral("background-color: %1; border-radius: %2; padding: 5px 13px; "
                                        "font-weight: 700; font-size: %3; color: %4;")
                             .arg(c("surface"), r("pill"), fpx("size_small", 1), c("text_soft")));

  sezione("superfici");
  // The id is essential. QLabel derives from QFrame, so a bare QFrame selector would draw a border
  // round the labels inside the card as well.
  regola("QFrame#Card", QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3;")
                            .arg(c("surface"), c("border"), r("lg")));
  // Takes the page's colour, so that on a card it looks like an opening onto the page.
  regola("QFrame#Inset",
         QStringLiteral("background-color: %1; border: none; border-radius: %2;").arg(c("bg"), r("sm")));
  regola("QFrame#CardDark", QStringLiteral("background-color: %1; border-radius: %2;").arg(c("dark"), r("lg")));
  // One id and two types outweigh the one id and one type of QLabel#Muted or QLabel#Up: labels
  // with those names also take dark_text on a dark card. An exception needs a second id, as
  // StatLabel has below.
  regola("QFrame#CardDark QLabel", "color: " + c("dark_text") + ";");
  // The caption of a dark card is its text a little faded: white on the light theme's black card,
  // black on the dark theme's light one.
  regola("QFrame#CardDark QLabel#StatLabel", "color: " + velo(c("dark_text"), "0.7") + ";");
  // A link-like button on a dark card (the accounts page's «Perché?»).
  regola("QFrame#CardDark QPushButton#Ghost", "color: " + velo(c("dark_text"), "0.85") + ";");
  // QPushButton#Ghost:hover has a single id and loses to the two of the rule above, so the dark
  // card needs a hover rule of its own.
  regola("QFrame#CardDark QPushButton#Ghost:hover", "color: " + c("dark_text") + ";");
  regola("QFrame#Tile", QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3;")
                            .arg(c("surface"), c("border"), r("md")));
  regola("QFrame#Tile:hover", "border: 1px solid " + c("text_muted") + ";");
  // Selection is a different object name, not a state. Qt matches names when it polishes a widget,
  // so a tile whose name changes must be polished again to show it.
  regola("QFrame#TileSelected", QStringLiteral("background-color: %1; border: 2px solid %2; border-radius: %3;")
                                    .arg(c("surface"), c("accent"), r("md")));
  // Equal minimum and maximum heights pin the line at one pixel whatever the layout offers.
  regola("QFrame#Divider",
         QStringLiteral("background-color: %1; min-height: 1px; max-height: 1px; border: none;").arg(c("border")));

  sezione("input");
  regola("QLineEdit", QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3; "
                                     "padding: 0 %4; min-height: 42px;")
                          .arg(c("surface"), c("border"), r("pill"), s("lg")));
  // Only the border's colour changes, not its width, so the text does not shift when the field
  // gets the focus.
  regola("QLineEdit:focus", "border: 1px solid " + c("text_soft") + ";");
  // A line edit named Plain joins the form fields, 36 pixels high with small corners; its id
  // outranks the 42 pixels and pill shape of the rule above.
  regola("QLineEdit#Plain, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit, QTextEdit",
         QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3; padding: 0 %4; "
                        "min-height: 36px;")
             .arg(c("surface"), c("border"), r("sm"), s("md")));
  // Same weight as the group rule above and later, so this padding replaces the one with 0 above
  // and below, which suits single lines only.
  regola("QTextEdit", "padding: " + s("sm") + ";");
  // QDateEdit derives from QAbstractSpinBox, so this reaches the date fields too.
  regola("QAbstractSpinBox", "padding-left: " + s("md") + ";");
  // A disabled field must not read as one to fill in (the grade of a copy that is not graded).
  regola("QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QComboBox:disabled, QDateEdit:disabled",
         QStringLiteral("background-color: %1; color: %2;").arg(c("bg"), c("text_muted")));
  // A number the field cannot take is shown as such until it is mended (the reason is its tooltip).
  regola("QAbstractSpinBox[errato=\"true\"]", QStringLiteral("border: 1px solid %1; color: %1;").arg(c("down")));
  regola("QComboBox::drop-down, QDateEdit::drop-down", "border: none; width: 28px;");
  // Once the drop-down is styled Qt draws no arrow of its own.
  if (const QString freccia = freccia_giu(c("text_muted")); !freccia.isEmpty())
    regola("QComboBox::down-arrow, QDateEdit::down-arrow",
           QStringLiteral("image: url(\"%1\"); width: 12px; height: 12px;").arg(freccia));
  // The open list is a view of its own, which the QComboBox rule does not cover. With two types in
  // its selector this rule also outweighs the general QListView rule further down.
  regola("QComboBox QAbstractItemView",
         QStringLiteral("background-color: %1; border: 1px solid %2; selection-background-color: %3; "
                        "selection-color: %4; outline: none;")
             .arg(c("surface"), c("border"), c("selection"), c("text")));
  regola("QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button",
         "width: 18px; border: none;");

  sezione("bottoni");
  // The base for buttons without a name. Named kinds outrank it by their id, but whatever they
  // leave unsaid, such as the height of Ghost, still comes from here.
  regola("QPushButton", QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3; "
                                       "padding: 0 %4; min-height: 36px; font-weight: 600;")
                            .arg(c("surface"), c("border"), r("sm"), s("lg")));
  regola("QPushButton:hover", "border-color: " + c("text_muted") + ";");
  regola("QPushButton:disabled", "color: " + c("text_muted") + ";");
  regola("QPushButton#Primary", QStringLiteral("background-color: %1; color: %2; border: none; border-radius: %3; "
                                               "padding: 0 %4; min-height: 42px; font-weight: 700;")
                                    .arg(c("dark"), c("dark_text"), r("pill"), s("xl")));
  {
    // Darker on a light page; on a dark page black would vanish into it, so a lighter fill.
    const QColor fondo(c("dark"));
    // Judged by bg, the page behind the button, whereas scuro judges by the card colour.
    const bool pagina_chiara = QColor(c("bg")).lightness() > 127;
    // lighter(118) multiplies the brightness by 1.18: #646464 becomes #767676. Pure black would
    // stay black, since a multiple of zero is zero.
    regola("QPushButton#Primary:hover",
           "background: " + (pagina_chiara ? QStringLiteral("#000000") : fondo.lighter(118).name()) + ";");
  }
  regola("QPushButton#Accent", QStringLiteral("background-color: %1; color: %2; border: none; border-radius: %3; "
                                              "padding: 0 %4; min-height: 42px; font-weight: 700;")
                                   .arg(c("accent"), c("accent_text"), r("pill"), s("xl")));
  regola("QPushButton#Accent:hover", "background-color: " + c("accent_hover") + ";");
  // A disabled main button must not read as clickable.
  regola("QPushButton#Primary:disabled, QPushButton#Accent:disabled",
         QStringLiteral("background-color: %1; color: %2;").arg(c("border"), c("text_muted")));
  regola("QPushButton#Chip", QStringLiteral("background-color: %1; color: %2; border: none; border-radius: %3; "
                                            "padding: 0 %4; min-height: 32px; font-weight: 700; font-size: %5;")
                                 .arg(c("chip_bg"), c("chip_text"), r("pill"), s("lg"), fpx("size_small", 1)));
  // Adds a state to the Chip selector and so outranks it; shape and size are not repeated because
  // they still come from there.
  regola("QPushButton#Chip:checked",
         QStringLiteral("background-color: %1; color: %2;").arg(c("chip_active_bg"), c("chip_active_text")));
  // The selection bar is filled with the accent, so its labels and buttons below are coloured from
  // accent_text instead of the page's text colours.
  regola("QFrame#SelBar", QStringLiteral("background-color: %1; border-radius: %2;").arg(c("accent"), r("md")));
  regola("QFrame#SelBar QLabel", "color: " + c("accent_text") + ";");
  regola("QFrame#SelBar QLabel#SelTitle",
         QStringLiteral("color: %1; font-weight: 800; font-size: %2;").arg(c("accent_text"), fpx("size", 1)));
  regola("QPushButton#SelBtn", QStringLiteral("background: rgba(255,255,255,0.18); color: %1; border: none; "
                                              "border-radius: %2; padding: 0 %3; min-height: 34px; "
                                              "font-weight: 700;")
                                   .arg(c("accent_text"), r("pill"), s("lg")));
  regola("QPushButton#SelBtn:hover", "background: rgba(255,255,255,0.30);");
  regola("QPushButton#SelBtn:disabled", "color: rgba(255,255,255,0.5);");
  // The accent pair swapped, text colour as fill and accent as text, so the main action stands out
  // from the bar it lies on.
  regola("QPushButton#SelPrimary", QStringLiteral("background-color: %1; color: %2; border: none; "
                                                  "border-radius: %3; padding: 0 %4; min-height: 36px; "
                                                  "font-weight: 800;")
                                       .arg(c("accent_text"), c("accent"), r("pill"), s("xl")));
  // The hover and disabled fills on this bar are fixed colours, not tokens: editing a theme file
  // does not change them.
  regola("QPushButton#SelPrimary:hover", "background: #FFF1F1;");
  regola("QPushButton#SelPrimary:disabled", "background: rgba(255,255,255,0.35); color: rgba(255,255,255,0.8);");
  regola("QPushButton#Ghost",
         QStringLiteral("background: transparent; border: none; color: %1; font-weight: 600;").arg(c("text_soft")));
  regola("QPushButton#Ghost:hover", "color: " + c("text") + ";");
  regola("QPushButton#Danger",
         QStringLiteral("background: transparent; border: 1px solid %1; color: %1;").arg(c("down")));
  // The kinds whose own rule names a text colour outrank the plain disabled rule: each says it
  // again, halfway from the muted text to the page, so a disabled button never reads as live.
  {
    // With muted text #808080 on a page #F0F0F0 this gives #B8B8B8.
    const QString spento = meta(c("text_muted"), c("bg"));
    // Weighs the same as Chip:checked and comes later, so a chip both checked and disabled keeps
    // its active fill but shows the faded text.
    regola("QPushButton#Ghost:disabled, QPushButton#Chip:disabled", "color: " + spento + ";");
    // Two ids again, to match the dark card's own Ghost rule. The colour is faded from dark_text
    // because spento is mixed for the page's background, not for this card's.
    regola("QFrame#CardDark QPushButton#Ghost:disabled", "color: " + velo(c("dark_text"), "0.4") + ";");
    regola("QPushButton#Danger:disabled", QStringLiteral("color: %1; border-color: %1;").arg(spento));
  }

  sezione("liste e tabelle");
  // Type selectors include subclasses, so a QTableWidget is covered by QTableView. QListWidget is
  // also reached by the later QListView rule, which sets colours but no border or radius: those
  // stay as given here.
  regola("QListWidget, QTableView, QTreeView",
         QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3; outline: none;")
             .arg(c("surface"), c("border"), r("md")));
  // Lists the sheet names nowhere else (a line edit's completer popup, a window of its own): left
  // to the platform's palette they stay white.
  regola("QListView", QStringLiteral("background-color: %1; color: %2; selection-background-color: %3; "
                                     "selection-color: %2;")
                          .arg(c("surface"), c("text"), c("selection")));
  // The places beside Qt's own file dialog: left to the platform's palette they stay white.
  regola("QFileDialog QListView",
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: %4; outline: none; "
                        "selection-background-color: %5; selection-color: %2;")
             .arg(c("surface"), c("text"), c("border"), r("md"), c("selection")));
  // The file dialog's tool buttons (back, up, new folder, views) keep the platform's grey else.
  regola("QFileDialog QToolButton",
         QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3; padding: 4px;")
             .arg(c("surface"), c("border"), r("sm")));
  regola("QFileDialog QToolButton:hover", "border-color: " + c("text_muted") + ";");
  // Both halves of the list repeat QFileDialog; without it the second would reach pressed tool
  // buttons outside the dialog.
  regola("QFileDialog QToolButton:checked, QFileDialog QToolButton:pressed",
         "background-color: " + c("selection") + ";");
  regola("QFileDialog QToolButton:disabled", "background-color: " + c("bg") + ";");
  regola("QListWidget::item", "padding: 8px 10px; border-radius: " + r("sm") + ";");
  regola("QListWidget::item:selected",
         QStringLiteral("background-color: %1; color: %2;").arg(c("selection"), c("text")));
  // As heavy as the selected rule and later, so a selected row under the mouse takes this fill
  // while keeping its text colour.
  regola("QListWidget::item:hover", "background-color: " + c("surface_alt") + ";");
  // The grid is made invisible because the rows are divided by the bottom border of the items
  // below. The alternate colour shows only in views that have alternating rows switched on.
  regola("QTableView", QStringLiteral("gridline-color: transparent; selection-background-color: %1; "
                                      "selection-color: %2; alternate-background-color: %3;")
                           .arg(c("selection"), c("text"), c("surface_alt")));
  regola("QTableView::item", "padding: 6px 10px; border-bottom: 1px solid " + c("border") + ";");
  // A cell's editor keeps to the row's height (the form fields' minimum height would spill over).
  regola("QTableView QLineEdit", "min-height: 0; padding: 0 6px; border-radius: " + r("sm") + ";");
  // Beyond the last column and in the corner the head is the head's colour, not the platform's.
  regola("QHeaderView, QTableCornerButton::section", "background-color: " + c("surface_alt") + "; border: none;");
  regola("QHeaderView::section", QStringLiteral("background-color: %1; color: %2; border: none; "
                                                "border-bottom: 1px solid %3; padding: 8px 10px; "
                                                "font-weight: 600; font-size: %4;")
                                     .arg(c("surface_alt"), c("text_muted"), c("border"), fpx("size_small")));
  regola("QScrollArea", "border: none; background: transparent;");
  // The content lies two levels down: scroll area, viewport, content. The child signs stop the
  // rule there, so widgets deeper inside keep their own fill.
  regola("QScrollArea > QWidget > QWidget", "background: transparent;");
  regola("QScrollBar:vertical", "background: transparent; width: 10px; margin: 2px;");
  // The minimum length keeps the handle large enough to grab when the content is very long.
  regola("QScrollBar::handle:vertical", "background-color: " + c("border") + "; border-radius: 5px; min-height: 30px;");
  regola("QScrollBar::handle:vertical:hover", "background-color: " + c("text_muted") + ";");
  // Removes the arrow buttons at the ends. One rule serves both directions, so the height is
  // zeroed for vertical bars and the width for horizontal ones.
  regola("QScrollBar::add-line, QScrollBar::sub-line", "height: 0px; width: 0px;");
  regola("QScrollBar:horizontal", "background: transparent; height: 10px; margin: 2px;");
  regola("QScrollBar::handle:horizontal",
         "background-color: " + c("border") + "; border-radius: 5px; min-width: 30px;");

  sezione("varie");
  // The radius is half the maximum height, 4 of 8 pixels, which makes the ends round; the filled
  // part repeats it to follow the same curve.
  regola("QProgressBar", "background: rgba(0,0,0,0.08); border: none; border-radius: 4px; max-height: 8px;");
  regola("QProgressBar::chunk", "background-color: " + c("progress") + "; border-radius: 4px;");
  regola("QTabWidget::pane", "border: none;");
  regola("QTabBar::tab", QStringLiteral("background: transparent; padding: 8px 14px; border: none; color: %1; "
                                        "font-weight: 600;")
                             .arg(c("text_muted")));
  // Names the bottom side only, so the tab rule's lack of a border holds for the other three and
  // the accent appears as an underline.
  regola("QTabBar::tab:selected",
         QStringLiteral("color: %1; border-bottom: 2px solid %2;").arg(c("text"), c("accent")));
  regola("QMenu", QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3; padding: 6px;")
                      .arg(c("surface"), c("border"), r("sm")));
  regola("QMenu::item", "padding: 8px 18px; border-radius: 6px;");
  // In a menu, selected means the entry under the mouse or reached with the keys, so no separate
  // hover rule is needed.
  regola("QMenu::item:selected", "background-color: " + c("selection") + ";");
  regola("QStatusBar", QStringLiteral("background-color: %1; color: %2;").arg(c("bg"), c("text_muted")));
  return q;
}

}  // namespace desktop::theme
