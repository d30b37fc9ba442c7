#include "ui/toolkit/font_files.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <memory>

namespace mv {

namespace {

// The weights the interface sets (400 to 800), as fontconfig counts them.
constexpr int kWeights[] = {FC_WEIGHT_REGULAR, FC_WEIGHT_MEDIUM, FC_WEIGHT_DEMIBOLD, FC_WEIGHT_BOLD,
                            FC_WEIGHT_EXTRABOLD};

struct PatternFree {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// The file fontconfig picks for a family at a weight; empty when it picks another family.
QString fileFor(const QString &family, int weight)
{
    const QByteArray name = family.toUtf8();
    Pattern asked(FcPatternCreate());
    if (!asked)
        return {};
    FcPatternAddString(asked.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddInteger(asked.get(), FC_WEIGHT, weight);
    FcConfigSubstitute(nullptr, asked.get(), FcMatchPattern);
    FcDefaultSubstitute(asked.get());
    FcResult result = FcResultNoMatch;
    Pattern found(FcFontMatch(nullptr, asked.get(), &result));
    if (!found || result != FcResultMatch)
        return {};
    // A face file can name its family in several languages: any of them counts.
    bool same = false;
    FcChar8 *value = nullptr;
    for (int i = 0; !same && FcPatternGetString(found.get(), FC_FAMILY, i, &value) == FcResultMatch; ++i)
        same = QString::fromUtf8(reinterpret_cast<const char *>(value)).compare(family, Qt::CaseInsensitive) == 0;
    if (!same || FcPatternGetString(found.get(), FC_FILE, 0, &value) != FcResultMatch)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

} // namespace

QStringList uiFontFiles(const QStringList &families)
{
    QStringList files;
    for (const QString &family : families) {
        for (const int weight : kWeights) {
            const QString file = fileFor(family, weight);
            if (!file.isEmpty() && !files.contains(file) && QFileInfo(file).isFile())
                files.append(file);
        }
    }
    return files;
}

void readFontFilesAhead(const QStringList &families)
{
    QThreadPool::globalInstance()->start([families] {
        for (const QString &file : uiFontFiles(families)) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            // Starts the reads and returns; pages already in memory cost nothing.
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
            ::close(fd);
        }
    });
}

} // namespace mv
