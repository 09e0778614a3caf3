#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A folder's size over time: one line per series, one point per remembered scan, the time
// axis by real dates. Drawn with QPainter here: Qt's Charts module is GPL-only, and using it
// would change this MIT-licensed program's licence.
class CHistoryChart : public QWidget {
    Q_OBJECT
public:
    struct Point {
        std::int64_t at = 0;  // seconds since 1970
        std::optional<std::uint64_t> value;
    };
    struct Series {
        QString name;
        QColor color;
        std::vector<Point> points;  // oldest first; one per scan, the same scans in each
    };

    explicit CHistoryChart(std::function<QString(double)> format, QWidget* pParent = nullptr);

    void SetSeries(std::vector<Series> series);
    const std::vector<Series>& AllSeries() const { return m_series; }
    // The scans chosen by clicks on the first series' points, at most two, oldest first.
    std::vector<int> Chosen() const;
    // Where point i of series s is drawn; empty when it has no value.
    std::optional<QPointF> PointAt(int s, int i) const;
    // The tooltip of point i of series s: date and time, size, change since the point before.
    QString PointText(int s, int i) const;

signals:
    void chosenChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    QSize sizeHint() const override { return {560, 300}; }

private:
    QRectF Plot() const;
    std::optional<std::pair<int, int>> Hit(const QPointF& at) const;

    std::function<QString(double)> m_format;
    std::vector<Series> m_series;
    std::int64_t m_first = 0, m_last = 0;
    double m_dMax = 0;
    std::vector<int> m_listChosen;  // in the order clicked
};
