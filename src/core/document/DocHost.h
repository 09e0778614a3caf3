#pragma once

#include <memory>
#include <string>

// The document's one way to the window side. The main frame implements it; tests and the
// benchmark implement it with recorders.

// The modeless box that shows the folder being summed. Destroying the object closes it.
class CProgressBox {
public:
    virtual ~CProgressBox() = default;
    // Stores the text to show; what is on screen may follow a little later but always ends
    // on the latest text.
    virtual void SetText(const std::string& text) = 0;
};

class CDocHost {
public:
    virtual ~CDocHost() = default;

    virtual void SetStatusText(const std::string& text) = 0;  // status-bar pane 1
    virtual void SetWindowTitle(const std::string& title) = 0;
    virtual void MessageBox(const std::string& text) = 0;  // OK button only
    virtual std::unique_ptr<CProgressBox> CreateProgressBox() = 0;
    // The size list's rows: each holds an entry's name and index.
    virtual void DeleteAllSizeListRows() = 0;
    virtual void InsertSizeListRow(int index, const std::string& name) = 0;
    // Posts UM_SCANPROGRESS or UM_SCANDONE to the main window; called on the worker thread.
    virtual void PostScanMessage(int message) = 0;
    // The presence test of a drive root such as "C:\.".
    virtual bool PathExists(const std::string& path);
    virtual void UpdateAllViews() = 0;
    // A note for the status bar's first pane, in place of the idle text.
    virtual void ShowNote(const std::string& /*text*/) {}
    virtual void MessageBeep() = 0;
};
