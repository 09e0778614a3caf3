/*
 * Sets up a widget that paints the palette's base colour as background and takes focus by Tab or
 * click; a right press opens the frame's context menu, and other buttons get QWidget's handling.
 */
#include "PieView.h"

#include "frame/MainFrame.h"

#include <QMouseEvent>
#include <QPalette>

CPieView::CPieView(CMainFrame& frame, CTallymapDoc& doc, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_doc(doc)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void CPieView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        m_frame.ShowContextMenu(int(e->modifiers()), e->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(e);
}
