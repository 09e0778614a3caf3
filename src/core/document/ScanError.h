#pragma once

#include <string>

// What kept a scan (or a showing of kept figures) from happening, as a value: the window
// shows the text in a message box, the commands without a window print it and exit 2.
struct ScanError {
    enum class Kind {
        None,
        Busy,             // a scan is running; nothing was changed
        DriveNotFound,    // the drive has no medium or its folder is gone
        DriveUnreadable,  // the drive's folder exists but cannot be read
        CannotEnter,      // the branch's folder cannot be entered (or is gone)
        ScanFileUnreadable,
        OutOfMemory,   // the figures would not fit in the memory left
        Stopped,       // the user stopped a scan file's read; nothing to tell
        CannotRemove,  // a removal was refused before anything was touched
        CannotSave,    // Save Scan File refused or failed; nothing was left at the path
    };
    Kind kind = Kind::None;
    std::string text;  // what the user is told, as the program words it

    explicit operator bool() const { return kind != Kind::None; }
    // The drive itself failed, not only the folder: the status bar forgets the drive's line.
    bool AboutDrive() const { return kind == Kind::DriveNotFound || kind == Kind::DriveUnreadable; }
};
