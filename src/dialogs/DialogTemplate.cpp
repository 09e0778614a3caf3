/*
 * Builds a dialog's widgets from a template whose positions and sizes are in dialog units. The
 * constructor picks the font and takes its average character width and height as the base units;
 * MapDialogRect scales by them, and Apply uses that for the dialog and each control. The font has
 * to be final before it is measured, because the same font is then set on the dialog and inherited
 * by the controls.
 */
#include "DialogTemplate.h"

#include "app/Resources.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

CDialogTemplateLayout::CDialogTemplateLayout(const res::DialogTemplate& tmpl) : m_template(tmpl)
{
    const QString family = QString::fromLatin1(tmpl.fontName);
    // Qt would silently substitute another font for a missing family, so the system's general font
    // is chosen explicitly instead.
    if (QFontDatabase::hasFamily(family)) {
        m_font = QFont(family);
    } else {
        m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        m_font.setStyleHint(QFont::SansSerif);
    }
    m_font.setPointSize(tmpl.fontPoints);
    const QFontMetrics metrics(m_font);
    // A base of at least 1 keeps a font with empty metrics from collapsing every rectangle to
    // nothing.
    m_nBaseX = qMax(1, metrics.averageCharWidth());
    m_nBaseY = qMax(1, metrics.height());
}

QRect CDialogTemplateLayout::MapDialogRect(const QRect& du) const
{
    // Rounded like the platform's own mapping, so adjacent controls keep their gaps.
    auto x = [this](int v) { return (v * m_nBaseX + 2) / 4; };
    // Adding half the divisor rounds to the nearest pixel: with a base height of 15, 14 units give
    // (210 + 4) / 8 = 26.
    auto y = [this](int v) { return (v * m_nBaseY + 4) / 8; };
    return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

// The dialog is the parent of each widget and deletes it; the returned map only borrows the
// pointers.
std::map<int, QWidget*> CDialogTemplateLayout::Apply(QDialog& dlg) const
{
    dlg.setWindowTitle(QString::fromLatin1(m_template.caption));
    dlg.setFont(m_font);
    dlg.setFixedSize(MapDialogRect(QRect(QPoint(0, 0), m_template.size)).size());

    std::map<int, QWidget*> controls;
    for (const res::DialogControl& c : m_template.controls) {
        const QString text = QString::fromLatin1(c.text);
        QWidget* widget = nullptr;
        switch (c.kind) {
        case res::ControlKind::LeftText:
        case res::ControlKind::CentredText: {
            auto* label = new QLabel(text, &dlg);
            // Plain text keeps Qt from reading markup into a caption that happens to contain tags.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((c.kind == res::ControlKind::CentredText ? Qt::AlignHCenter
                                                                          : Qt::AlignLeft) |
                                Qt::AlignTop);
            widget = label;
            break;
        }
        case res::ControlKind::GroupBox:
            widget = new QGroupBox(text, &dlg);
            break;
        case res::ControlKind::PushButton:
        case res::ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, &dlg);
            button->setDefault(c.kind == res::ControlKind::DefaultPushButton);
            widget = button;
            break;
        }
        case res::ControlKind::Icon: {
            auto* label = new QLabel(&dlg);
            const QRect r = MapDialogRect(c.rect);
            // For an icon the text field holds the icon's number in decimal digits, not a caption.
            label->setPixmap(res::Icon(std::atoi(c.text)).pixmap(r.size()));
            widget = label;
            break;
        }
        }
        widget->setGeometry(MapDialogRect(c.rect));
        // Controls with a negative id are created but cannot be looked up; if two share an id, the
        // map keeps the later one.
        if (c.id >= 0)
            controls[c.id] = widget;
    }
    return controls;
}
