/*
 * Paints the text cut to the current width while the stored text stays whole. Setting the text or
 * resizing renews the tooltip.
 */
#include "ElidingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TElidingLabel::TElidingLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// QLabel::setText is not virtual, so only a call through this class renews the tooltip.
void TElidingLabel::setText(const QString& text) {
    QLabel::setText(text);
    UpdateToolTip();
}

void TElidingLabel::clear() {
    setText(QString());
}

QSize TElidingLabel::minimumSizeHint() const {
    // Zero width lets a layout make the label narrower than its text.
    return {0, QLabel::minimumSizeHint().height()};
}

QString TElidingLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), option.palette,
                          isEnabled(), shownText(), foregroundRole());
}

void TElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TElidingLabel::UpdateToolTip() {
    // An empty tooltip shows nothing, so one appears only while text is cut.
    setToolTip(shownText() == text() ? QString() : text());
}
