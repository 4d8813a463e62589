// Makes the program's icon at one of the sizes menus use, from the 32 x 32
// icon in data/: the build runs it once per size, so the repository keeps one
// picture. The icon is pixel art, and smooth scaling alone blurs it when it
// grows: it is first enlarged pixel by pixel to the smallest whole multiple
// at or above the size, then smoothly reduced to the size.
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: scale_icon SOURCE.png SIZE OUTPUT.png\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
    if (!isNumber || size < 1 || size > 1024) {
        std::fprintf(stderr, "scale_icon: the size is a number of pixels from 1 to 1024, not %s\n", argv[2]);
        return 2;
    }
    QImageReader reader(source);
    const QImage icon = reader.read();
    if (icon.isNull()) {
        std::fprintf(stderr, "scale_icon: cannot read %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    if (icon.width() != icon.height()) {
        std::fprintf(stderr, "scale_icon: cannot scale %s: it is %dx%d, not square\n", argv[1], icon.width(),
                     icon.height());
        return 1;
    }
    QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    const int multiple = (size + image.width() - 1) / image.width();
    if (multiple > 1)
        image = image.scaled(image.width() * multiple, image.height() * multiple, Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
    if (image.width() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(output, "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "scale_icon: cannot write %s: %s\n", argv[3], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
