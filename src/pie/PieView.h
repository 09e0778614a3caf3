#pragma once

#include <QWidget>

class CMainFrame;
class CTallymapDoc;

// The pie chart of the last scan's entries.
class CPieView : public QWidget {
    Q_OBJECT
public:
    CPieView(CMainFrame& frame, CTallymapDoc& doc, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
};
