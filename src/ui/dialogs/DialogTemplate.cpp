#include "DialogTemplate.h"

#include "res/DialogResources.h"
#include "res/Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The room a control's text needs: the text itself, and the box, the button's margins or
// a group's frame around it.
QSize TextNeeds(const res::DialogControl& c, const QWidget& w)
{
    const QFontMetrics fm(w.font());
    const QStyle& style = *w.style();
    switch (c.kind) {
    case res::ControlKind::LeftText:
    case res::ControlKind::CentredText: {
        const auto& label = static_cast<const QLabel&>(w);
        return fm.boundingRect(QRect(0, 0, 100000, 100000), int(label.alignment()), label.text())
            .size();
    }
    case res::ControlKind::GroupBox:
        return {fm.horizontalAdvance(static_cast<const QGroupBox&>(w).title()) +
                    4 * fm.averageCharWidth(),
                0};
    case res::ControlKind::PushButton:
    case res::ControlKind::DefaultPushButton:
        return {fm.horizontalAdvance(static_cast<const QAbstractButton&>(w).text()) +
                    2 * style.pixelMetric(QStyle::PM_ButtonMargin),
                fm.height()};
    case res::ControlKind::CheckBox:
        return {fm.horizontalAdvance(static_cast<const QAbstractButton&>(w).text()) +
                    style.pixelMetric(QStyle::PM_IndicatorWidth) +
                    style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                fm.height()};
    case res::ControlKind::RadioButton:
        return {fm.horizontalAdvance(static_cast<const QAbstractButton&>(w).text()) +
                    style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                    style.pixelMetric(QStyle::PM_RadioButtonLabelSpacing),
                fm.height()};
    case res::ControlKind::Icon:
        break;
    }
    return {};
}

}  // namespace

CDialogTemplateLayout::CDialogTemplateLayout(const res::DialogTemplate& tmpl) : m_template(tmpl)
{
    // The platform's dialogs followed the system font; 8 points is the size it was drawn
    // with, so a template of another size keeps that ratio to the desktop's font.
    m_font = QApplication::font();
    if (m_font.pointSizeF() > 0)
        m_font.setPointSizeF(m_font.pointSizeF() * tmpl.fontPoints / 8.0);
    const QFontMetrics metrics(m_font);
    // The average over the letters, as the templates' units were measured; the font's own
    // average width is smaller for most fonts and would clip the texts.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_nBaseX = qMax(1, (metrics.horizontalAdvance(letters) + 26) / 52);
    m_nBaseY = qMax(1, metrics.height());
}

QRect CDialogTemplateLayout::MapDialogRect(const QRect& du) const
{
    // Rounded like the platform's own mapping, so adjacent controls keep their gaps.
    const double bx = m_nBaseX * m_dGrowth / 4.0;
    const double by = m_nBaseY * m_dGrowth / 8.0;
    auto x = [bx](int v) { return int(std::floor(v * bx + 0.5)); };
    auto y = [by](int v) { return int(std::floor(v * by + 0.5)); };
    return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

void CDialogTemplateLayout::Fit(QDialog& dlg)
{
    m_dGrowth = 1.0;
    double growth = 1.0;
    for (const auto& [c, w] : m_placed) {
        const QRect r = MapDialogRect(c->rect);
        const QSize need = TextNeeds(*c, *w);
        // A pixel to spare: positions and sizes are rounded apart.
        if (r.width() > 0 && need.width() > r.width())
            growth = std::max(growth, (need.width() + 1.0) / r.width());
        if (r.height() > 0 && need.height() > r.height())
            growth = std::max(growth, (need.height() + 1.0) / r.height());
    }
    // A text longer than the screen is cut rather than the dialog put off it.
    if (const QScreen* screen = dlg.screen() ? dlg.screen() : QGuiApplication::primaryScreen()) {
        const QSize whole = MapDialogRect(QRect(QPoint(0, 0), m_template.size)).size();
        const QSize room = screen->availableGeometry().size();
        if (whole.width() > 0 && whole.height() > 0)
            growth =
                std::min(growth, std::max(1.0, std::min(double(room.width()) / whole.width(),
                                                        double(room.height()) / whole.height())));
    }
    m_dGrowth = growth;
    for (const auto& [c, w] : m_placed)
        w->setGeometry(MapDialogRect(c->rect));
    dlg.setFixedSize(MapDialogRect(QRect(QPoint(0, 0), m_template.size)).size());
}

std::map<int, QWidget*> CDialogTemplateLayout::Apply(QDialog& dlg)
{
    dlg.setWindowTitle(QString::fromLatin1(m_template.caption));
    dlg.setFont(m_font);
    m_placed.clear();

    std::map<int, QWidget*> controls;
    QButtonGroup* radioGroup = nullptr;  // the radio buttons since the last group start
    QWidget* lastTabStop = nullptr;
    for (const res::DialogControl& c : m_template.controls) {
        const QString text = QString::fromLatin1(c.text);
        QWidget* widget = nullptr;
        if (c.style & res::kGroup)
            radioGroup = nullptr;
        switch (c.kind) {
        case res::ControlKind::LeftText:
        case res::ControlKind::CentredText: {
            auto* label = new QLabel(text, &dlg);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(
                (c.kind == res::ControlKind::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) |
                Qt::AlignTop);
            widget = label;
            break;
        }
        case res::ControlKind::GroupBox:
            widget = new QGroupBox(text, &dlg);
            // Only a frame: it lies under the controls it surrounds and takes no clicks.
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            break;
        case res::ControlKind::PushButton:
        case res::ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, &dlg);
            button->setDefault(c.kind == res::ControlKind::DefaultPushButton);
            // OK and Cancel end the dialog the standard way; a dialog may extend accept().
            if (c.id == res::IDOK)
                QObject::connect(button, &QPushButton::clicked, &dlg, [&dlg] { dlg.accept(); });
            else if (c.id == res::IDCANCEL)
                QObject::connect(button, &QPushButton::clicked, &dlg, [&dlg] { dlg.reject(); });
            widget = button;
            break;
        }
        case res::ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, &dlg);
            if (!radioGroup)
                radioGroup = new QButtonGroup(&dlg);
            radioGroup->addButton(radio, c.id);
            widget = radio;
            break;
        }
        case res::ControlKind::CheckBox:
            widget = new QCheckBox(text, &dlg);
            break;
        case res::ControlKind::Icon: {
            auto* label = new QLabel(&dlg);
            const QRect r = MapDialogRect(c.rect);
            label->setPixmap(res::Icon(std::atoi(c.text)).pixmap(r.size()));
            widget = label;
            break;
        }
        }
        m_placed.emplace_back(&c, widget);
        if (c.kind == res::ControlKind::GroupBox)
            widget->lower();
        if (qobject_cast<QAbstractButton*>(widget)) {
            // Tab visits the tab stops in template order; the others take focus by click.
            if (c.style & res::kTabStop) {
                widget->setFocusPolicy(Qt::StrongFocus);
                if (lastTabStop)
                    QWidget::setTabOrder(lastTabStop, widget);
                lastTabStop = widget;
            } else {
                widget->setFocusPolicy(Qt::ClickFocus);
            }
        }
        if (c.style & res::kDisabled)
            widget->setEnabled(false);
        if (c.id >= 0)
            controls[c.id] = widget;
    }
    Fit(dlg);
    return controls;
}
