#pragma once

#include <QLineEdit>

#include <functional>

// A locked single-line text box that can tell how wide it must be to show a text whole:
// it asks its style for the room inside the frame, as the line edit itself does when it
// decides whether to scroll its text.
class TextBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);

    // The pixels a text may take in a box of the given width (the current one by default).
    int textRoom(int width = -1) const;
    // The smallest box width that shows the text whole in the given font.
    int widthFor(const QString &text, const QFont &font) const;
    // Whether the text shows whole at the box's current width and font.
    bool showsWhole() const;
};

// The largest point size from `from` down to `floor`, in quarter points, at which fits says
// a text fits; `floor` when none does.
double largestFittingSize(double from, double floor, const std::function<bool(double)> &fits);
