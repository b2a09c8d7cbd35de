#pragma once
// The plot's texts, laid out once and drawn many times: its names and
// labels come back frame after frame, and shaping them anew each time
// costs more than drawing them.

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;

class TPlotTexts {
  public:
    // The text laid out in the painter's font.
    const QStaticText& Get(QPainter& painter, const QString& text);
    int Width(QPainter& painter, const QString& text);

  private:
    static constexpr qsizetype MostKept = 512; // labels of every zoom come and go
    QFont Font;
    QHash<QString, QStaticText> Kept;
};
