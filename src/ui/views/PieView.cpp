#include "PieView.h"

#include "document/TallymapDoc.h"
#include "res/QtConvert.h"
#include "views/PickTreeChild.h"
#include "views/ViewHost.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRectF>
#include <QResizeEvent>

CPieView::CPieView(CViewHost& host, const CTallymapDoc& doc, QWidget* parent)
    : QWidget(parent), m_host(host), m_doc(doc)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // The size the view is created with is the first size it is told of; like that one,
    // it lays out nothing. Every resize the widget then receives lays the pie out.
    m_geometry.OnSize(width(), height());
}

void CPieView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_geometry.OnSize(width(), height());
}

void CPieView::paintEvent(QPaintEvent* /*e*/)
{
    if (m_doc.Results().m_listSizes.empty())
        return;
    QPainter painter(this);
    DrawPie(painter);
}

void CPieView::DrawPie(QPainter& painter)
{
    // While a scan runs the last angles stay for picking.
    if (m_doc.IsScanning())
        return;
    // The free-space text in the status bar follows every paint.
    m_host.SetStatusText(m_doc.Results().m_strResultFree);

    const std::vector<pie::Slice> slices = pie::ComputeSlices(m_doc.Results(), m_doc.Options());
    m_listAngles = pie::EndAngles(slices);

    const pie::Rect& r = m_geometry.m_rectPie;
    if (r.IsEmpty())
        return;  // a pane too small for a pie: nothing to see, still something to pick
    // The outline lies on the square's outermost pixels, as the right and bottom edges
    // are outside it.
    const QRectF disc(r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.0));
    for (const pie::Slice& slice : slices) {
        if (!slice.bVisible)
            continue;  // too thin to see; its angle is kept above
        painter.setBrush(ToQColor(slice.color));
        if (slice.bFullDisc)
            painter.drawEllipse(disc);
        else
            painter.drawPie(disc, slice.nStart16, slice.nSpan16);
    }
}

void CPieView::PickSlice(const QPoint& point)
{
    if (m_doc.IsScanning())
        return;
    const std::optional<int> k =
        pie::PickSlice(m_listAngles, m_geometry, pie::Point{point.x(), point.y()});
    if (!k || std::size_t(*k) >= m_doc.Results().EntryCount())
        return;
    // Slice k is entry k.
    PickTreeChild(m_host, m_doc, *k, UM_PIEPICK);
}

void CPieView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        m_host.ShowContextMenu(int(e->modifiers()), e->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(e);
}

void CPieView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QWidget::mouseDoubleClickEvent(e);  // a right double-click still opens the menu
    if (e->button() == Qt::LeftButton)
        PickSlice(e->position().toPoint());
}
