#pragma once
// The python3-openpyxl reader of the workbooks, shared by the core and the desktop tests.
namespace prova_excel {

// Per sheet: "titoli" (order), and for each title: "freeze", "filtro", "larghezze" (letter ->
// width), "altezza1", "celle" (coordinate -> {v, t, f, font, fill, top, link, c}) and "commenti".
inline const char* DUMP = R"PY(
import json, sys, openpyxl
p = sys.argv[1]
wb = openpyxl.load_workbook(p)
wv = openpyxl.load_workbook(p, data_only=True)
def colore(c):
    return c.rgb if c is not None and isinstance(c.rgb, str) else None
out = {"titoli": wb.sheetnames}
for ws in wb.worksheets:
    vs = wv[ws.title]
    celle, commenti = {}, {}
    for row in ws.iter_rows():
        for c in row:
            if c.comment:
                commenti[c.coordinate] = [c.comment.text, c.comment.author]
            fill = colore(c.fill.fgColor) if c.fill.fill_type == "solid" else None
            if c.value is None and fill is None:
                continue
            v = c.value
            if v is not None and not isinstance(v, (int, float, str)):
                v = v.isoformat()[:10]
            cv = vs[c.coordinate].value
            if cv is not None and not isinstance(cv, (int, float, str)):
                cv = cv.isoformat()[:10]
            celle[c.coordinate] = {
                "v": v, "t": c.data_type, "f": c.number_format,
                "font": [c.font.name, c.font.sz, bool(c.font.b), bool(c.font.i), colore(c.font.color), c.font.u],
                "fill": fill,
                "top": [c.border.top.style, colore(c.border.top.color)] if c.border.top.style else None,
                "link": c.hyperlink.target if c.hyperlink else None,
                "c": cv,
            }
    out[ws.title] = {
        "freeze": ws.freeze_panes, "filtro": ws.auto_filter.ref,
        "larghezze": {k: d.width for k, d in ws.column_dimensions.items() if d.width},
        "altezza1": ws.row_dimensions[1].height, "celle": celle, "commenti": commenti,
        "max_row": ws.max_row,
    }
print(json.dumps(out))
)PY";

}  // namespace prova_excel
