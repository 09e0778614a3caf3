#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#ifndef TALLYMAP_VERSION
#define TALLYMAP_VERSION "3.1"
#endif

CommandLine ParseCommandLine(const QStringList& arguments)
{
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

    CommandLine line;
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.action = CommandLine::Action::Help;
        // The parser takes the program's name from the application object, which may not
        // be there yet: the usage line is ours.
        const QString name =
            arguments.isEmpty() ? QStringLiteral("tallymap") : QFileInfo(arguments.front()).fileName();
        const QString text = parser.helpText();
        line.text = QStringLiteral("Usage: %1 [options] [folder]").arg(name) +
                    text.mid(text.indexOf(QLatin1Char('\n')));
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        line.text = QStringLiteral("Tallymap " TALLYMAP_VERSION "\n");
        return line;
    }
    const QStringList folders = parser.positionalArguments();
    if (!parsed || folders.size() > 1) {
        line.action = CommandLine::Action::Error;
        line.text = (parsed ? QStringLiteral("Give at most one folder.") : parser.errorText()) +
                    QStringLiteral("\nTry --help for the options.\n");
        return line;
    }
    if (!folders.isEmpty())
        line.path = QFile::encodeName(folders.front()).toStdString();
    return line;
}
