#pragma once
// A theme: one JSON file of design tokens, compiled into the program's single style sheet.
#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <array>

namespace desktop::theme {

inline constexpr std::array<const char*, 24> COLORI = {"text",
                                                       "bg",
                                                       "dark",
                                                       "dark_text",
                                                       "nav_bg",
                                                       "nav_text",
                                                       "nav_active_bg",
                                                       "nav_active_text",
                                                       "text_muted",
                                                       "text_soft",
                                                       "up",
                                                       "down",
                                                       "surface",
                                                       "surface_alt",
                                                       "border",
                                                       "accent",
                                                       "accent_text",
                                                       "accent_hover",
                                                       "chip_bg",
                                                       "chip_text",
                                                       "chip_active_bg",
                                                       "chip_active_text",
                                                       "selection",
                                                       "progress"};
inline constexpr std::array<const char*, 2> FONT_TESTO = {"family", "display"};
inline constexpr std::array<const char*, 4> FONT_NUMERI = {"size", "size_small", "size_title", "size_stat"};
inline constexpr std::array<const char*, 4> RAGGI = {"sm", "md", "lg", "pill"};
inline constexpr std::array<const char*, 4> SPAZI = {"sm", "md", "lg", "xl"};

// The folder of the token files: beside the executable, else the source tree.
QString THEME_DIR();

class Theme {
 public:
  // An empty theme (every accessor fails); a real one comes from load.
  Theme() = default;
  // Reads `dir`/`name`.json. Throws core::Errore when the file is missing, is not UTF-8 JSON or
  // lacks a token (or holds one of the wrong kind), so a bad file fails here and not in a slot.
  static Theme load(const QString& name = QStringLiteral("light"), const QString& dir = THEME_DIR());
  // Builds a theme from the bytes of a token file, with the same checks as load.
  static Theme da_json(const QByteArray& testo, const QString& origine = QString());
  // The sorted stems of the .json files in `dir`.
  static QStringList available(const QString& dir = THEME_DIR());

  const QJsonObject& data() const { return data_; }
  const QString& name() const { return name_; }

  QString color(const QString& key) const;
  int space(const QString& key) const;
  int radius(const QString& key) const;
  QJsonValue font(const QString& key) const;

  // A dark page: its surface darker than mid grey.
  bool scuro() const;
  // The fixed colour a window gives an up, a down or an error (dark green, red) reads only on a
  // light page: on a dark one the token's colour (`up`, `down`) takes its place.
  QColor colore_fisso(const QString& fisso, const QString& token) const;

  // The first family of the `family` list, trimmed (the application font).
  QString prima_famiglia() const;

  QString qss() const;

 private:
  QJsonValue token(const QString& gruppo, const QString& key) const;
  int intero(const QString& gruppo, const QString& key) const;

  QJsonObject data_;
  QString name_;
};

}  // namespace desktop::theme
