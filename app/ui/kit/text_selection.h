#pragma once
// Text selection across the bubbles of a list. The area knows the bodies by an ordinal
// (their row's place in the list, oldest first) and reads any body's text through a
// lookup, so a selection may span rows that are not built at the moment. A drag starts
// on one body and ends on another; every body between is selected whole. The plain text
// of the selection is mirrored into one process-wide value (selectedMessageText), which
// other controls read so that a click or a right click does not destroy a selection.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace mv {

struct TextRange;

// The plain text currently selected in a message list, "" for none.
QString selectedMessageText();
// Whether selectedMessageText(), trimmed, is not empty.
bool hasMessageSelection();

class TextSelectionArea : public QObject {
    Q_OBJECT
public:
    struct Point {
        int ordinal = 0;
        int pos = 0;
        bool operator==(const Point &) const = default;
    };

    explicit TextSelectionArea(QObject *parent = nullptr);
    ~TextSelectionArea() override;

    // The text of a body by ordinal ("" for none).
    void setTextLookup(std::function<QString(int ordinal)> lookup) { m_lookup = std::move(lookup); }

    void begin(Point at);
    void extend(Point to);
    void selectAll(int ordinal);
    void clear();
    bool active() const { return m_anchor.has_value() && m_focus.has_value() && !(*m_anchor == *m_focus); }
    // The range of one body's text that is selected; empty when none.
    TextRange rangeFor(int ordinal, int length) const;
    // The plain text of the selection: bodies joined by blank lines.
    QString selectedText() const;
    // Puts the selection on the clipboard; false when nothing is selected.
    bool copy() const;

signals:
    void selectionChanged();

private:
    void publish();
    std::function<QString(int)> m_lookup;
    std::optional<Point> m_anchor, m_focus;
};

} // namespace mv
