#pragma once
// JbAvatar: a circle of the given radius with a person's or chat's picture, or its
// initial on the name's colour; deleted accounts get a grey block sign; a muted badge
// may sit on the bottom-right edge.

#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/ui_env.h"

#include <QImage>

#include <functional>
#include <optional>

namespace mv {

class JbAvatar : public MvView {
    Q_OBJECT
public:
    JbAvatar(const QString &name, double radius, const QString &picture = QString(),
             std::optional<QColor> colour = std::nullopt, bool muted = false, QWidget *parent = nullptr);

    // What the avatar draws, for checks: "deleted", "picture", "initial" or "pending"
    // (a picture address whose picture is not there yet or failed: the plain circle).
    QString shows() const;
    double radius() const { return m_radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The owner draws the avatar in its own picture (paintOn) and is told when the
    // picture arrives; the widget keeps the place, the name screen readers read and the
    // picture's loading, and draws nothing itself.
    void setDrawnByOwner(std::function<void()> changed);
    // Draws the avatar as its own picture shows it, its top-left corner at `origin`.
    void paintOn(QPainter &p, QPoint origin) const;

    // Paints an avatar of the given inputs into a square box (for rows and lists that
    // paint their avatars themselves).
    static void paint(QPainter &p, const QRectF &box, const QString &name, const QImage &picture,
                      std::optional<QColor> colour, bool muted, bool dark, bool pictureWanted);

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void requestPicture();

    QString m_name;
    double m_radius;
    QString m_url;
    std::optional<QColor> m_colour;
    bool m_muted;
    QImage m_picture;
    int m_requestedWidth = 0;
    std::function<void()> m_ownerChanged; // set while the owner draws the avatar
    PaintCache m_cache;
};

} // namespace mv
