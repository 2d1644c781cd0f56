#pragma once
// The mouse wheel over fields.
class QApplication;

namespace desktop::ui {

// Number fields, spin boxes, date fields and combos take the mouse wheel only once the user has
// put the keyboard focus in them (a click, Tab): otherwise the wheel goes on to what holds them,
// so a panel scrolled past a field under the pointer changes nothing in it. Installed once, at
// start; a field focused only because its window opened waits for the user's own focus too.
void rotella_solo_col_fuoco(QApplication& app);

}  // namespace desktop::ui
