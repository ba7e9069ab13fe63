#pragma once

#include <QRadioButton>

// A field's caption: the button that selects the field. A caption wider than its designed
// button under the desktop's font is drawn in a smaller font rather than cut. Clicked with
// Ctrl (or given Ctrl+Space) it reports ctrlClicked instead and stays as checked or unchecked
// as it was: the operator charts another field without selecting it.
class FieldCaption : public QRadioButton
{
    Q_OBJECT
public:
    explicit FieldCaption(QWidget *parent = nullptr);

    void setDesign(const QRect &geometry, const QFont &font);
    void setCaption(const QString &caption);

signals:
    void ctrlClicked();

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void fit();

    QFont m_font;
    bool m_fitting = false;
    bool m_ctrlPress = false; // a Ctrl+press the button never saw, so it cannot toggle
};
