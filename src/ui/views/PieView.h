#pragma once

#include "units/PieSlices.h"

#include <QWidget>

#include <vector>

class CTallymapDoc;
class CViewHost;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QResizeEvent;

// The pie chart of the last scan's entries: one wedge per slice, the first at 3 o'clock,
// the rest counter-clockwise. A double-click on a wedge drills into its folder.
class CPieView : public QWidget {
    Q_OBJECT
public:
    CPieView(CViewHost& host, const CTallymapDoc& doc, QWidget* parent = nullptr);

    // What a double-click at point (client coordinates) does: picks the slice it hits.
    void PickSlice(const QPoint& point);

    const pie::PieGeometry& Geometry() const { return m_geometry; }
    // The end angles of the slices of the last paint, which picking works on.
    const std::vector<double>& ListAngles() const { return m_listAngles; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void DrawPie(QPainter& painter);

    CViewHost& m_host;
    const CTallymapDoc& m_doc;
    pie::PieGeometry m_geometry;
    std::vector<double> m_listAngles;
};
