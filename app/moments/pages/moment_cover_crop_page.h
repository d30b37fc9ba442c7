#pragma once
// "调整封面": the picked picture placed inside the cover's frame (the window's width by
// the cover height), dragged and zoomed between 1× and 4× (touchpad pinch, wheel,
// slider; arrow keys move it), with the owner's name and avatar laid over it where the
// cover shows them. "使用" renders the framed part once into a PNG of at most 1600 px
// width and closes with it.

#include "moments/moment_page_rules.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QImage>

#include <optional>

class QSlider;

namespace mv {

class MomentTextButton;
class PageBar;

class MomentCoverCropPage : public MomentPlainPage {
    Q_OBJECT
public:
    MomentCoverCropPage(QByteArray bytes, QString name, QString face, QWidget *parent = nullptr);

    const QImage &image() const { return m_image; }
    double zoom() const { return m_zoom; }
    QPointF offset() const { return m_offset; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    QSizeF frame() const;
    MomentTextButton *useButton() const { return m_use; }
    QSlider *slider() const { return m_slider; }

    void setZoom(double zoom);
    // Moves the picture by a displacement of its centre, kept covering the frame.
    void moveBy(QPointF delta);
    // Renders the framed part and closes with its PNG bytes.
    void save();
    // The rendering (tests replace it to give nothing).
    std::function<QByteArray(const QImage &crop)> encode;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load(const QByteArray &bytes);
    void rebuild();

    QString m_name;
    QString m_face;
    QImage m_image;
    double m_zoom = 1;
    QPointF m_offset;
    bool m_saving = false;
    std::optional<QString> m_error;
    PageBar *m_bar = nullptr;
    MomentTextButton *m_use = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_frame = nullptr;
    QSlider *m_slider = nullptr;
};

// Pushes the crop page on the context's root navigator; the PNG crop, or none.
QCoro::Task<std::optional<QByteArray>> cropMomentCover(QWidget *context, QByteArray bytes, QString name, QString face);

} // namespace mv
