/*
 * Turns the raw bytes of a command line into one CommandLine value: an action and the paths,
 * numbers or text that go with it. The arguments are carried into Qt's parser as QStrings, and the
 * answers are then tested in a fixed order: help, version, merge, a failed parse or a second
 * folder, and last the remaining modes, from history down to the plain window. Several checks lean
 * on an earlier one having returned, so their order matters. A refusal comes back as a value too,
 * with its message in text, so a caller has to look at action before the other fields.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#ifndef TALLYMAP_VERSION
// This has to be a quoted string literal, also when the build defines it: the version text joins
// it to its neighbours at compile time.
#define TALLYMAP_VERSION "3.1"
#endif

namespace {

// The parser works on QStrings: each argument goes in one character per byte (Latin-1) and
// comes out the same way, so no byte is replaced on the way.
QString Carried(const std::string& bytes)
{
    // The two UTF-8 bytes C3 A9 become the two characters U+00C3 and U+00A9, not one é. Such a
    // string is for the parser and for Bytes; shown to a user as it is, it would be garbled.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
// Holds only for text that came through Carried: a character above U+00FF has no Latin-1 byte and
// would be lost.
std::string Bytes(const QString& carried) { return carried.toLatin1().toStdString(); }
// A text of the parser's that may quote an argument, as the user's locale shows its bytes.
QString Shown(const QString& carried) { return QString::fromLocal8Bit(carried.toLatin1()); }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& rawArguments)
{
    QStringList arguments;
    for (const std::string& argument : rawArguments)
        arguments << Carried(argument);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tallymap shows how the space on your drives is used."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("folder"),
        QStringLiteral("Opens with this folder as the branch: its drive letter, the tree "
                       "opened down to it, and its scan started."),
        QStringLiteral("[folder]"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Prints the results of the folder (or of the scan file given with --open) "
                       "as Save Results writes them, without a window."));
    const QCommandLineOption crlf(
        QStringLiteral("crlf"),
        QStringLiteral("With --report: lines end in CR LF, as Save Results writes them, not LF."));
    const QCommandLineOption lf(QStringLiteral("lf"),
                                QStringLiteral("With --report: lines end in LF (the default)."));
    // The last constructor argument, the value's name, is what makes an option take a value, so
    // --export with nothing after it fails the parse. Options without one, such as --report and
    // --history, are plain flags.
    const QCommandLineOption exportTo(
        QStringLiteral("export"),
        QStringLiteral("Writes a scan of the folder to <file> in the JSON export format other "
                       "disk-usage tools read, without a window; - for standard output, a name "
                       "ending .gz or .zst for a compressed file. A regular file is written "
                       "whole or not at all; a pipe or a device (/dev/stdout, >(...)) as a "
                       "stream."),
        QStringLiteral("file"));
    const QCommandLineOption open(
        QStringLiteral("open"),
        QStringLiteral("Opens the scan file <file> (the JSON export, plain, gzip or zstd) as a "
                       "drive of its own; - reads it from standard input, and so is a pipe read "
                       "(<(...), /dev/stdin, a named pipe). Given several times, "
                       "opens the files merged into one drive, as --merge merges them."),
        QStringLiteral("file"));
    const QCommandLineOption ownFiles(
        QStringLiteral("own-files"),
        QStringLiteral("With --export: writes only the files lying directly in the folder, none "
                       "of its sub-folders (the part of a folder scanned in parts that holds its "
                       "loose files)."));
    const QCommandLineOption merge(
        QStringLiteral("merge"),
        QStringLiteral("Writes to <file> one scan file of the scan files given after the options, "
                       "each at its own path below their deepest common folder, without a "
                       "window; parts that overlap are refused, but for a part of the common "
                       "folder's own files (--export --own-files). - for standard output, a "
                       "name ending .gz or .zst for a compressed file."),
        QStringLiteral("file"));
    const QCommandLineOption compare(
        QStringLiteral("compare"),
        QStringLiteral("Prints the folders below the folder (scanned now, or a second scan file "
                       "given as the folder) that grew or shrank the most since the scan file "
                       "<file>, largest change first: the change, the bytes then, the bytes "
                       "now and the path, one folder a line, without a window."),
        QStringLiteral("file"));
    // The 20 in this text repeats the default of CommandLine::top; nothing ties the two together,
    // so change both.
    const QCommandLineOption top(QStringLiteral("top"),
                                 QStringLiteral("With --compare: how many folders (20)."),
                                 QStringLiteral("n"));
    const QCommandLineOption history(
        QStringLiteral("history"),
        QStringLiteral("Prints the folder's remembered scans (\"Keep a scan file of every full "
                       "scan\"), oldest first, one a line, tab-separated: the time, bytes, space "
                       "on disk, files and the change in bytes since the line before, without a "
                       "window."));
    const QCommandLineOption depth(
        QStringLiteral("depth"),
        QStringLiteral("With --history: 1 adds a line per sub-folder of each scan, its path "
                       "first."),
        QStringLiteral("n"));
    // The help lists the options in the order they are added here. One that is not added before
    // parse() is unknown to the parser and fails the parse.
    parser.addOption(report);
    parser.addOption(history);
    parser.addOption(depth);
    parser.addOption(compare);
    parser.addOption(top);
    parser.addOption(lf);
    parser.addOption(crlf);
    parser.addOption(exportTo);
    parser.addOption(open);
    parser.addOption(ownFiles);
    parser.addOption(merge);

    CommandLine line;
    // parse() reports a failure by its result, where process() would end the program. The result
    // is only kept for now, so that --help next to a mistyped option still gets the help.
    const bool parsed = parser.parse(arguments);
    // addHelpOption registers --help-all as well, but the option it returns stands for --help
    // alone, so the other is asked for by name.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.action = CommandLine::Action::Help;
        // The parser takes the program's name from the application object, which may not
        // be there yet: the usage line is ours.
        const QString name = arguments.isEmpty() ? QStringLiteral("tallymap")
                                                 : Shown(QFileInfo(arguments.front()).fileName());
        // The parser's own usage line is the first line of this text. It is dropped by keeping
        // everything from the first line break on, and that break then ends our usage line.
        const QString text = parser.helpText();
        line.text = QStringLiteral("Usage: %1 [options] [folder]\n       %1 --merge <file> "
                                   "<scan file>...")
                        .arg(name) +
                    text.mid(text.indexOf(QLatin1Char('\n')));
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        line.text = QStringLiteral("Tallymap " TALLYMAP_VERSION "\n");
        return line;
    }
    const QStringList folders = parser.positionalArguments();
    // This comes before the limit of one folder because the parts arrive as positional arguments
    // too, and there may be many. A failed parse skips it and gets the parser's message below.
    if (parsed && parser.isSet(merge)) {
        line.action = CommandLine::Action::Merge;
        line.mergeFile = Bytes(parser.value(merge));
        for (const QString& part : folders)
            line.mergeParts.push_back(Bytes(part));
        // Nothing else goes with it; parts come after the options.
        if (folders.isEmpty() || parser.optionNames().size() > 1) {
            // optionNames lists an option once for each time it was given, so a second --merge is
            // refused like any other option. A single part is enough: "--merge out a" passes.
            line.action = CommandLine::Action::Error;
            line.text = QStringLiteral("tallymap: --merge takes the file to write and the scan "
                                       "files to merge, and nothing else.\nTry --help for the "
                                       "options.\n");
        }
        return line;
    }
    if (!parsed || folders.size() > 1) {
        line.action = CommandLine::Action::Error;
        line.text =
            QStringLiteral("tallymap: ") +
            (parsed ? QStringLiteral("Give at most one folder.") : Shown(parser.errorText())) +
            QStringLiteral("\nTry --help for the options.\n");
        return line;
    }
    // With no folder given, path stays unset, and the checks below rely on that to tell the cases
    // apart.
    if (!folders.isEmpty())
        line.path = Bytes(folders.front());
    // value() gives the last of several: after "--open a --open b", openFile is b while openFiles
    // holds a and b. The checks below use openFile only as a sign that --open was given.
    if (parser.isSet(open))
        line.openFile = Bytes(parser.value(open));
    for (const QString& file : parser.values(open))
        line.openFiles.push_back(Bytes(file));
    line.crlf = parser.isSet(crlf);
    // crlf alone cannot tell an explicit --lf from no choice at all, and the modes that refuse
    // both options need to know.
    const bool lineEnds = line.crlf || parser.isSet(lf);
    // As the runtime errors are: the program's name first, so a script's log says who spoke.
    const auto fail = [&line](const QString& text) {
        // Changes line in place and returns a copy, so fields filled before the mistake was found
        // stay filled.
        line.action = CommandLine::Action::Error;
        line.text =
            QStringLiteral("tallymap: ") + text + QStringLiteral("\nTry --help for the options.\n");
        return line;
    };
    if (line.crlf && parser.isSet(lf))
        return fail(QStringLiteral("Give --lf or --crlf, not both."));
    if (parser.isSet(ownFiles) && !parser.isSet(exportTo))
        return fail(QStringLiteral("--own-files goes with --export."));
    // Text that is no number leaves ok false, and "--top 0" is caught by the test for zero. Since
    // --compare is required here, the history check below need not ask about --top.
    if (parser.isSet(top)) {
        bool ok = false;
        const qulonglong n = parser.value(top).toULongLong(&ok);
        if (!ok || n == 0 || !parser.isSet(compare))
            return fail(QStringLiteral("--top takes a count above 0 and goes with --compare."));
        line.top = std::size_t(n);
    }
    if (parser.isSet(depth)) {
        // Compared as text, so "01" is refused although it reads as 1, and toInt cannot fail
        // afterwards.
        const QString n = parser.value(depth);
        if ((n != QStringLiteral("0") && n != QStringLiteral("1")) || !parser.isSet(history))
            return fail(QStringLiteral("--depth takes 0 or 1 and goes with --history."));
        line.depth = n.toInt();
    }
    if (parser.isSet(history)) {
        // The --compare test also settles which mode wins when both are given: neither, the line
        // is refused. That lets the compare branch below leave --history out of its conditions.
        if (!line.path || line.openFile || parser.isSet(report) || parser.isSet(exportTo) ||
            parser.isSet(compare) || lineEnds)
            return fail(QStringLiteral("--history takes one folder, and nothing else."));
        line.action = CommandLine::Action::History;
        return line;
    }
    if (parser.isSet(compare)) {
        // A second scan file is given in the folder's place, not with --open: "--compare old.json
        // new.json" sets compareFile to old.json and path to new.json. Whether path is a folder or
        // a file is not looked at here.
        if (!line.path || line.openFile || parser.isSet(report) || parser.isSet(exportTo) ||
            lineEnds)
            return fail(QStringLiteral("--compare takes a scan file and one folder or scan file."));
        line.action = CommandLine::Action::Compare;
        line.compareFile = Bytes(parser.value(compare));
        return line;
    }
    if (parser.isSet(exportTo)) {
        if (!line.path || line.openFile || parser.isSet(report))
            return fail(QStringLiteral("--export takes a file and one folder, and nothing else."));
        line.action = CommandLine::Action::Export;
        line.exportFile = Bytes(parser.value(exportTo));
        line.ownFiles = parser.isSet(ownFiles);
    } else if (parser.isSet(report)) {
        // Equal means both or neither were given, and both are wrong: a report needs exactly one
        // source.
        if (line.path.has_value() == line.openFile.has_value())
            return fail(QStringLiteral("--report takes one folder, or a scan file with --open."));
        line.action = CommandLine::Action::Report;
    } else if (lineEnds) {
        // Without this, "--lf /home" would open the window and drop the option without a word.
        return fail(QStringLiteral("--lf and --crlf go with --report."));
    } else if (line.path && line.openFile) {
        return fail(QStringLiteral("Give a folder or a scan file, not both."));
    }
    // When no mode was chosen, action is still its default, Run, with a folder, one or more scan
    // files, or nothing to open.
    return line;
}
