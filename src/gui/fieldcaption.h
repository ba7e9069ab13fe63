#pragma once

#include <QRadioButton>

// A field's caption: the button that selects the field. A caption wider than its designed
// button under the desktop's font is drawn in a smaller font rather than cut.
class FieldCaption : public QRadioButton
{
    Q_OBJECT
public:
    explicit FieldCaption(QWidget *parent = nullptr);

    void setDesign(const QRect &geometry, const QFont &font);
    void setCaption(const QString &caption);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fit();

    QFont m_font;
    bool m_fitting = false;
};
