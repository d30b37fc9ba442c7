// Media work as a user waits for it: compressing a 12-megapixel photo, trimming and
// re-encoding a 30-second 720p clip, and decoding 100 thumbnails. Each step prints its
// wall time and the peak resident memory reached during it.
//
//   ./build/bench/bench_media

#include "media_maker.h"

#include "media/picture.h"
#include "media/private_temp.h"
#include "media/video_source.h"
#include "media/video_trim.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Resets the kernel's peak-memory mark of this process.
void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    // The mark falls to the memory resident now, not to zero, so a step's peak includes whatever
    // was already held when it began.
    clear << "5";
}

long peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The six characters of the label are cut off; stol then skips the blanks before the
        // number and stops at the unit after it.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    // Without the line there is no reading, and measure prints this as -0.0 MB.
    return -1;
}

template <typename Work> void measure(const char *name, Work work)
{
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    // The time covers all of the callback, including the file size lookups and text formatting for
    // its detail.
    const QString detail = work();
    std::printf("%-40s %8.1f ms   peak %7.1f MB   %s\n", name, double(timer.nsecsElapsed()) / 1e6, double(peakKb()) / 1024.0,
                qPrintable(detail));
    // Each result shows as soon as its step ends, even when the output goes to a pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    mv::SetPrivateTempBaseForTests(dir.path());

    // A 12-megapixel photo with detail, as a camera would give it.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(photo.rect(), gradient);
        // Positions and hues follow from i alone, so every run draws the same picture: i = 50
        // gives x 850, y 50 and hue 350.
        for (int i = 0; i < 400; ++i)
            painter.fillRect((i * 97) % 4000, (i * 61) % 3000, 120, 80, QColor::fromHsv((i * 7) % 360, 200, 220));
    }
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPEG", 92);
    }
    // Frees the 48,000,000 bytes of raw pixels (4000 x 3000 x 4), which would otherwise count in
    // the peaks measured below.
    photo = QImage();
    std::printf("source photo: 4000x3000 JPEG, %.1f MB\n", double(jpeg.size()) / 1048576.0);
    measure("compress 12 MP JPEG (edge 1600, q 0.82)", [&] {
        const embed::Value out = mv::CompressImage(jpeg, {}, 1600, 0.82);
        return QStringLiteral("%1 KB").arg(out.toBytes().size() / 1024);
    });

    const QString clip = dir.filePath(QStringLiteral("clip720.mp4"));
    runner_test::ClipRecipe recipe;
    recipe.width = 1280;
    recipe.height = 720;
    recipe.fps = 30;
    recipe.seconds = 30;
    recipe.sound = true;
    // Must run before the trim and thumbnail steps, which both read this clip.
    measure("make the 30 s 720p source clip", [&] {
        runner_test::makeClip(clip, recipe);
        return QStringLiteral("%1 MB").arg(double(QFile(clip).size()) / 1048576.0, 0, 'f', 1);
    });
    measure("trim + re-encode 30 s 720p (medium)", [&] {
        mv::TrimResult result;
        const bool ok = mv::TrimVideo(clip, 0, 0, false, QStringLiteral("medium"), result);
        // A failed trim shows only in this text; the thumbnails still run and the exit code stays
        // 0.
        return ok ? QStringLiteral("%1 s, %2 MB").arg(result.seconds).arg(double(QFile(result.path).size()) / 1048576.0, 0, 'f', 1)
                  : QStringLiteral("FAILED");
    });
    measure("decode 100 thumbnails (edge 96)", [&] {
        return QStringLiteral("%1 thumbnails").arg(mv::VideoThumbs(clip, 100, 96).size());
    });
    return 0;
}
