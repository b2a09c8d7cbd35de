#pragma once
// A status text that never widens the window: what does not fit is elided
// at the end (texts put what matters first) and the whole text is the
// tooltip. text() stays the whole
// text, so assistive technology hears all of it.

#include <QLabel>

class TElidingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit TElidingLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    void clear();
    QSize minimumSizeHint() const override;
    // What is painted at the current width.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateToolTip();
};
