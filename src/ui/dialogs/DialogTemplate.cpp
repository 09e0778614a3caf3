#include "DialogTemplate.h"

#include "res/DialogResources.h"
#include "res/Resources.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>

CDialogTemplateLayout::CDialogTemplateLayout(const res::DialogTemplate& tmpl) : m_template(tmpl)
{
    const QString family = QString::fromLatin1(tmpl.fontName);
    if (QFontDatabase::hasFamily(family)) {
        m_font = QFont(family);
    } else {
        m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        m_font.setStyleHint(QFont::SansSerif);
    }
    m_font.setPointSize(tmpl.fontPoints);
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
    auto x = [this](int v) { return (v * m_nBaseX + 2) / 4; };
    auto y = [this](int v) { return (v * m_nBaseY + 4) / 8; };
    return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

std::map<int, QWidget*> CDialogTemplateLayout::Apply(QDialog& dlg) const
{
    dlg.setWindowTitle(QString::fromLatin1(m_template.caption));
    dlg.setFont(m_font);
    dlg.setFixedSize(MapDialogRect(QRect(QPoint(0, 0), m_template.size)).size());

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
        widget->setGeometry(MapDialogRect(c.rect));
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
    return controls;
}
