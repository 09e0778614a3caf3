#pragma once

#include <QKeyEvent>

// The keys the size list and the pie share: Enter opens the selected entry as a double-click
// does, and the Menu key or Shift+F10 opens the right-click menu over it.

inline bool IsOpenKey(const QKeyEvent& e)
{
    return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) &&
           (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

inline bool IsMenuKey(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
    return (e.key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (e.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}
