#pragma once
// The sticker editor: one picked picture, GIF or short video made into a sticker of an
// own pack. A still picture is cropped (the crop page), freed of its background (the
// service's cut-out, undone by restoring the picked picture) and composed here into a
// PNG of the output box with its text layers; a GIF or a video (played muted in a loop
// over its window of 0.5 to 3 seconds) is uploaded and made by the service, with the
// square choice, the window and an overlay of the text layers. Every sticker needs an
// emoji; failures keep every edit. `status` serialises the long steps.

#include "bridge/picked_file.h"
#include "bridge/video_player.h"
#include "services/sticker.h"
#include "services/sticker_api.h"
#include "stickers/sticker_texts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>

class QMovie;
class QSlider;
class QTimer;

namespace mv {
class PageBar;
class RecentEmoji;
}

namespace mv::stickers {

class EditorStage;
class EditorTool;

struct StickerEditorInputs {
    StickerApi api;
    // Uploads the picked file and gives its address (at most 180 s).
    std::function<QCoro::Task<QString>(PickedFile)> upload{};
    RecentEmoji *recent = nullptr;
    // Makes the player of a video file (the system's player unless a test sets one).
    std::function<VideoPlayerPtr(const QString &path)> makePlayer{};
    // Crops a still picture to a square: the PNG, or none when the user left (the crop
    // page unless a test sets one).
    std::function<QCoro::Task<std::optional<QByteArray>>(QWidget *context, QByteArray bytes)> crop{};
    // Picks the emoji (the emoji sheet unless a test sets one).
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> pickEmoji{};
};

// A source that moves: a video, or a GIF by its name or type.
bool animatedSource(const PickedFile &file);
bool gifSource(const PickedFile &file);
// The trim window's ranges for a clip of `duration` seconds: the start slider's end
// (0 when the clip is no longer than the window) and the length slider's end.
double trimStartEnd(double duration, double length);
double trimLengthEnd(double duration);
// A picture made ready for the cut-out: decoded at most 1280 px on its longer side,
// laid over white and encoded as JPEG (quality 88); empty when it cannot be read.
QByteArray shrinkForCutout(const QByteArray &bytes);

class StickerEditorPage : public MvPage {
    Q_OBJECT
public:
    StickerEditorPage(StickerEditorInputs in, StickerPack pack, PickedFile file, QWidget *parent = nullptr);
    ~StickerEditorPage() override;

    bool animated() const { return m_animated; }
    bool gif() const { return m_gif; }
    bool cutout() const { return m_cutout; }
    QString status() const { return m_status; }
    bool busy() const { return !m_status.isEmpty(); }
    QString emoji() const { return m_emoji; }
    const QList<StickerText> &texts() const { return m_texts; }
    int selected() const { return m_selected; }
    bool square() const { return m_square; }
    QSize sourceSize() const { return m_sourceSize; }
    double duration() const { return m_duration; }
    double start() const { return m_start; }
    double length() const { return m_length; }
    const QImage &image() const { return m_image; }
    QByteArray current() const { return m_current; }
    QSize outputBox() const;
    // Whether "完成" may run: idle, and a picture decoded, a video ready or a GIF.
    bool ready() const;

    // The stage's box on screen (the stage proper, in the stage widget's coordinates).
    QRectF stageBox() const;
    QWidget *stage() const;
    QSlider *startSlider() const { return m_startSlider; }
    QSlider *lengthSlider() const { return m_lengthSlider; }
    QWidget *doneButton() const;
    QWidget *tool(const QString &name) const;

    // The user's steps.
    QCoro::Task<> crop();
    QCoro::Task<> toggleCutout();
    void toggleSquare();
    QCoro::Task<> editText();
    QCoro::Task<> chooseEmoji();
    QCoro::Task<> done();
    void setStart(double seconds);
    void setLength(double seconds);
    void select(int index);
    void moveLayer(int index, QPointF delta);
    // What the text sheet gave for the layer at `index` (-1: a new layer).
    void tookText(int index, std::optional<StickerText> layer);

    // The still sticker as composed (PNG) and the overlay of a moving one (PNG, empty
    // without layers).
    QByteArray composeStill() const;
    QByteArray overlayPng() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;
    QWidget *initialFocus() override;

private:
    QCoro::Task<> load();
    QCoro::Task<> loadVideo();
    bool decode(const QByteArray &bytes);
    void fail(const QString &text);
    void setStatus(const QString &status);
    void loopTick();
    void refresh();

    StickerEditorInputs m_in;
    StickerPack m_pack;
    PickedFile m_file;
    bool m_animated = false;
    bool m_gif = false;
    QByteArray m_source;
    QByteArray m_current;
    QImage m_image;
    bool m_cutout = false;
    QString m_status;
    QString m_emoji;
    QList<StickerText> m_texts;
    int m_selected = -1;
    VideoPlayerPtr m_video;
    QTimer *m_loop = nullptr;
    double m_duration = 0;
    double m_start = 0;
    double m_length = 3;
    bool m_square = true;
    QSize m_sourceSize{512, 512};

    PageBar *m_bar = nullptr;
    QWidget *m_done = nullptr;
    EditorStage *m_stage = nullptr;
    QWidget *m_trim = nullptr;
    QSlider *m_startSlider = nullptr;
    QSlider *m_lengthSlider = nullptr;
    QWidget *m_startValue = nullptr;
    QWidget *m_lengthValue = nullptr;
    QList<EditorTool *> m_tools;
    QMovie *m_movie = nullptr;
    friend class EditorStage;
};

} // namespace mv::stickers
