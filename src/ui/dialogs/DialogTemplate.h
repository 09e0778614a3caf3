#pragma once

#include <QFont>
#include <QRect>

#include <map>

class QDialog;
class QWidget;

namespace res {
struct DialogTemplate;
}  // namespace res

// Lays a dialog out from its template: dialog units become pixels by the dialog font's
// metrics (a horizontal unit is a quarter of the average character width, a vertical unit
// an eighth of the font height).
class CDialogTemplateLayout {
public:
    explicit CDialogTemplateLayout(const res::DialogTemplate& tmpl);

    // The template's font, or the system's sans serif at the same size where it does not exist.
    const QFont& Font() const { return m_font; }
    QRect MapDialogRect(const QRect& dialogUnits) const;

    // Sets caption, font and fixed size on dlg and creates its controls as children;
    // returns them by control id (controls without an id are left out of the map).
    std::map<int, QWidget*> Apply(QDialog& dlg) const;

private:
    const res::DialogTemplate& m_template;
    QFont m_font;
    int m_nBaseX = 4;  // average character width
    int m_nBaseY = 8;  // font height
};
