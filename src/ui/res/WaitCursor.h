#pragma once

#include <QApplication>
#include <QCursor>

// An application-wide cursor for as long as the object lives. They stack: when one goes,
// the one before it shows again.
class COverrideCursor {
public:
    explicit COverrideCursor(Qt::CursorShape shape)
    {
        QApplication::setOverrideCursor(QCursor(shape));
    }
    ~COverrideCursor() { QApplication::restoreOverrideCursor(); }
    COverrideCursor(const COverrideCursor&) = delete;
    COverrideCursor& operator=(const COverrideCursor&) = delete;
};

// The wait cursor: long disk work on the window thread runs under one.
class CWaitCursor : public COverrideCursor {
public:
    CWaitCursor() : COverrideCursor(Qt::WaitCursor) {}
};

// The arrow, over any wait cursor: a message box waits for the user, not the other way round.
class CArrowCursor : public COverrideCursor {
public:
    CArrowCursor() : COverrideCursor(Qt::ArrowCursor) {}
};
