// Renders the application's SVG icon as a square PNG at build time, for the desktops and docks
// that draw no SVG: render_icon ICON.svg SIZE OUT.png. Qt's SVG image plugin (libqt6svg6, which
// the program loads for its window icon anyway) does the drawing, so the build needs no
// converter of its own.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QSize>
#include <QString>

#include <cstdio>

namespace {

int Fail(const QString& text)
{
    std::fprintf(stderr, "render_icon: %s\n", text.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    const QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg SIZE OUT.png\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]),
                  target = QString::fromLocal8Bit(argv[3]);
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || size <= 0 || size > 1024)
        return Fail(QStringLiteral("not a size: ") + QString::fromLocal8Bit(argv[2]));

    QImageReader reader(source, "svg");
    const QSize drawn = reader.size();
    if (!drawn.isValid())
        return Fail(source + QStringLiteral(": ") + reader.errorString());
    // Scaled to a square, any other shape would come out stretched.
    if (drawn.width() != drawn.height())
        return Fail(source + QStringLiteral(": not square, as an icon theme's icons must be"));
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull())
        return Fail(source + QStringLiteral(": ") + reader.errorString());

    // Whole or not at all: a half-written icon must not look up to date to the next build.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(target + QStringLiteral(": ") + file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        return Fail(target + QStringLiteral(": ") + writer.errorString());
    if (!file.commit())
        return Fail(target + QStringLiteral(": ") + file.errorString());
    return 0;
}
