#pragma once

#include <QFont>
#include <QRect>

#include <map>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace res {
struct DialogControl;
struct DialogTemplate;
}  // namespace res

// Lays a dialog out from its template: dialog units become pixels by the dialog font's
// metrics (a horizontal unit is a quarter of the average character width, a vertical unit
// an eighth of the font height). The dialog font is the application's, the desktop's: the
// templates' 8 points stand for it, so dialog units grow and shrink with it. Where a text
// needs more room than its control has, the whole dialog grows alike, in both directions,
// so its proportions stay.
class CDialogTemplateLayout {
public:
    explicit CDialogTemplateLayout(const res::DialogTemplate& tmpl);

    // The application font, at the template's size relative to 8 points.
    const QFont& Font() const { return m_font; }
    // At the present growth (1 until Fit has found more is needed).
    QRect MapDialogRect(const QRect& du) const;
    double Growth() const { return m_dGrowth; }

    // Sets caption, font and fixed size on dlg and creates its controls as children, fitted
    // to their texts; returns them by control id (controls without an id are left out of
    // the map).
    std::map<int, QWidget*> Apply(QDialog& dlg);
    // Lays the controls made by Apply out again for the texts they have now, no larger
    // than the screen allows.
    void Fit(QDialog& dlg);

private:
    const res::DialogTemplate& m_template;
    QFont m_font;
    int m_nBaseX = 4;  // average character width
    int m_nBaseY = 8;  // font height
    double m_dGrowth = 1.0;
    std::vector<std::pair<const res::DialogControl*, QWidget*>> m_placed;
};
