#pragma once
// The root view: everything the application shows lives inside it.

#include <QWidget>

namespace mv {

class RootView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool dropHover READ dropHover NOTIFY dropHoverChanged)
public:
    explicit RootView(QWidget *parent = nullptr);

    bool dropHover() const { return m_dropHover; }

signals:
    void dropHoverChanged(bool hover);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dropHover = false;
};

} // namespace mv
