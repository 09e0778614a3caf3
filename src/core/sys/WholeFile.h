#pragma once

#include "UniqueFd.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

// Writing a user's file whole or not at all, shared by the export and the profile.
namespace platform {

// Replaces the file at path with text. The text goes to a temporary file beside the target,
// is flushed to disk and renamed over the target only when complete; on failure the target
// is untouched, nothing is left behind, and reason says why.
// - A symbolic link is written through, to the file it names (made if it does not exist);
//   but not one that another user made in a folder everyone may write and only owners may
//   delete from, such as /tmp, unless the folder is that user's ("The file is a link that
//   another user made in a shared folder").
// - A target the user may not write is refused ("The file is read-only" for a file without
//   write permission, else the system's error text); so is a folder or a special file.
// - The target keeps its permissions and, where the user may give it, its owner and group.
// - A target with more than one name (hard links) is rewritten in place, so every name keeps
//   seeing it; that rewrite starts only once the text is complete in memory and room for it
//   is reserved, but a failure part-way can leave it mixed.
// - The temporary has no name until the rename where the file system allows (O_TMPFILE), so
//   a process killed part-way leaves nothing. Elsewhere it is named
//   ".NAME.tallymap-PID-XXXXXX.tmp" (NAME cut to 200 bytes, XXXXXX six of [a-z0-9]), removed
//   on the signals RemoveTemporariesOnSignals names, and one left by an interrupted writer
//   (one whose process is gone, untouched for a minute) is removed by the next write.
bool WriteWholeFile(const std::string& path, std::string_view text, std::string& reason);

// The same for a text too large to hold, made a piece at a time. Open checks the target and
// makes the temporary, Write adds a piece, Commit puts the whole in place; until Commit
// succeeds the target is untouched, and a temporary not committed goes with the object.
// A target with more than one name takes the finished temporary's bytes in place, so the
// temporary needs the folder to be writable even then. A target that exists and may be
// written, in a folder that allows no new file, takes them in place too, from a temporary in
// TMPDIR (else /var/tmp): room is reserved first, but a failure while copying can leave it
// incomplete, which reason then says.
class WholeFileWriter {
public:
    WholeFileWriter();
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool Open(const std::string& path, std::string& reason);
    bool Write(std::string_view piece, std::string& reason);
    bool Commit(std::string& reason);

private:
    struct State;
    void Discard();
    std::unique_ptr<State> m_state;
};

// A target that cannot be written whole: a named pipe or a character device (/dev/stdout,
// the shell's >(...), /dev/null). OpenStreamTarget says which a path is and opens a stream
// one for writing, waiting for a pipe's reader as the shell's tools do; links are followed as
// for a whole file, and refused where WriteWholeFile refuses them. Anything else (a file, a
// name not there yet, a folder, a block device) is File, to be written whole or refused by
// WholeFileWriter; Refused carries the reason.
enum class TargetKind { File, Stream, Refused };
TargetKind OpenStreamTarget(const std::string& path, UniqueFd& fd, std::string& reason);

// From now on SIGINT, SIGTERM and SIGHUP remove the named temporaries in being before the
// process ends as the signal says; a signal set to be ignored stays ignored. For a process
// that has no handlers of its own for them (the command line).
void RemoveTemporariesOnSignals();

// Tests: false makes every temporary a named one, as on a file system without O_TMPFILE.
void UseUnnamedTemporaries(bool use);

// The folder and the file name of a path; a bare name lies in the current folder.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// Writes all of text at offset, which ends past it; false (errno says why) when it cannot.
bool WriteAll(int fd, std::string_view text, off_t& offset);

}  // namespace platform
