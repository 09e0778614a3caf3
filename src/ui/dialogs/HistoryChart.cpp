/*
 * Draws timed values as lines on a plain widget and lets the user choose up to two points.
 * SetSeries stores the data and derives the time range and the largest value; Plot and PointAt
 * turn these into pixels whenever asked, so a new size or font needs no update of stored
 * positions. Painting and hit testing both go through PointAt, which keeps the clickable spots on
 * the drawn ones. Choices are kept as point indices, so every series must hold the same scans at
 * the same indices.
 */
#include "HistoryChart.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHit = 6;  // how near a click or the pointer must come to a point

QString When(std::int64_t at)
{
    return QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A round step for about n ticks up to max: 1, 2 or 5 times a power of ten.
double Step(double max, int n)
{
    // The logarithm of 0 is no finite number; a step of 1 lets the callers go on dividing by it.
    if (max <= 0)
        return 1;
    const double rough = max / n;
    // For max 730 and n 4, rough is 182.5 and power 100; 1 * 100 is too small, 2 * 100 is enough,
    // so the step is 200.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= rough)
            return m * power;
    // Reached when rough lies above 5 * power: 3000 in 4 parts gives 750, and the step is 1000.
    return 10 * power;
}

}  // namespace

CHistoryChart::CHistoryChart(std::function<QString(double)> format, QWidget* pParent)
    : QWidget(pParent), m_format(std::move(format))
{
    setMouseTracking(true);
    setMinimumSize(320, 200);
    setBackgroundRole(QPalette::Base);
    // Qt fills the background before paintEvent, which therefore only draws on top of it.
    setAutoFillBackground(true);
}

// Replaces all data. The choice is emptied because its indices belong to the old points, and
// chosenChanged goes out even if nothing was chosen.
void CHistoryChart::SetSeries(std::vector<Series> series)
{
    m_series = std::move(series);
    m_listChosen.clear();
    m_first = m_last = 0;
    m_dMax = 0;
    bool any = false;
    for (const Series& s : m_series)
        for (const Point& p : s.points) {
            // The first point sets both ends; starting from 0 would stretch the axis back to 1970.
            // Points without a value count too, so their scans keep their place in time.
            m_first = any ? std::min(m_first, p.at) : p.at;
            m_last = any ? std::max(m_last, p.at) : p.at;
            any = true;
            if (p.value)
                m_dMax = std::max(m_dMax, double(*p.value));
        }
    emit chosenChanged();
    update();
}

std::vector<int> CHistoryChart::Chosen() const
{
    // Sorted on a copy: points are oldest first, so rising indices mean rising dates, while the
    // member must keep the click order for mousePressEvent.
    std::vector<int> chosen = m_listChosen;
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

QRectF CHistoryChart::Plot() const
{
    const QFontMetrics metrics(font());
    // The left margin follows the formatted largest value, plus 16 pixels. One text height stays
    // free above the plot and two below it for the dates; the minimum of 10 keeps the sides
    // positive in a tiny widget.
    const double left = metrics.horizontalAdvance(m_format(m_dMax > 0 ? m_dMax : 0)) + 16;
    return QRectF(left, metrics.height(), std::max(10.0, width() - left - 16),
                  std::max(10.0, height() - 3.0 * metrics.height()));
}

std::optional<QPointF> CHistoryChart::PointAt(int s, int i) const
{
    if (s < 0 || std::size_t(s) >= m_series.size() || i < 0 ||
        std::size_t(i) >= m_series[std::size_t(s)].points.size())
        return std::nullopt;
    const Point& p = m_series[std::size_t(s)].points[std::size_t(i)];
    if (!p.value)
        return std::nullopt;
    const QRectF plot = Plot();
    // With a single moment in time there is no range to divide by, so the point goes to the
    // middle.
    const double x = m_last > m_first ? plot.left() + plot.width() * double(p.at - m_first) /
                                                          double(m_last - m_first)
                                      : plot.center().x();
    // The scale ends at the top grid line, as in paintEvent, not at the largest value: 730 with a
    // step of 200 gives 800, so 400 sits halfway up.
    const double scale = Step(m_dMax, 4) * std::ceil(m_dMax / Step(m_dMax, 4));
    const double y = plot.bottom() - (scale > 0 ? plot.height() * double(*p.value) / scale : 0);
    return QPointF(x, y);
}

QString CHistoryChart::PointText(int s, int i) const
{
    const Series& series = m_series.at(std::size_t(s));
    const Point& p = series.points.at(std::size_t(i));
    QString text = When(p.at) + QLatin1Char('\n') + series.name + QStringLiteral(": ") +
                   (p.value ? m_format(double(*p.value)) : QStringLiteral("not known"));
    // A change is given only against the point directly before; if either value is missing, the
    // line is left out.
    if (i > 0 && p.value && series.points[std::size_t(i) - 1].value) {
        const double before = double(*series.points[std::size_t(i) - 1].value);
        // Taken in floating point because the values are unsigned and a shrinking folder would
        // wrap round. 300 after 500 gives -200, shown as a minus and the formatted 200.
        const double change = double(*p.value) - before;
        text += QStringLiteral("\nChange since ") + When(series.points[std::size_t(i) - 1].at) +
                QStringLiteral(": ") + (change >= 0 ? QStringLiteral("+") : QStringLiteral("-")) +
                m_format(std::fabs(change));
    }
    return text;
}

std::optional<std::pair<int, int>> CHistoryChart::Hit(const QPointF& at) const
{
    std::optional<std::pair<int, int>> best;
    // Distances are compared squared, which saves the root: an offset of 4 and 4 gives 32 and is
    // within 36, 5 and 4 gives 41 and is not. On a tie the point looked at later wins.
    double nearest = kHit * kHit;
    for (std::size_t s = 0; s < m_series.size(); ++s)
        for (std::size_t i = 0; i < m_series[s].points.size(); ++i)
            if (const auto p = PointAt(int(s), int(i))) {
                const QPointF d = *p - at;
                if (const double r = d.x() * d.x() + d.y() * d.y(); r <= nearest) {
                    nearest = r;
                    best = std::pair{int(s), int(i)};
                }
            }
    return best;
}

void CHistoryChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = Plot();
    const QFontMetrics metrics(font());
    const QColor text = palette().color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(40);

    // The size axis: round steps from 0.
    const double step = Step(m_dMax, 4);
    // If all values are 0 or missing, one tick is still drawn, which also keeps the division by
    // ticks below valid.
    const int ticks = m_dMax > 0 ? int(std::ceil(m_dMax / step)) : 1;
    for (int t = 0; t <= ticks; ++t) {
        const double y = plot.bottom() - plot.height() * t / ticks;
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        const QString label = m_format(step * t);
        painter.drawText(
            QPointF(plot.left() - 8 - metrics.horizontalAdvance(label), y + metrics.ascent() / 2.0),
            label);
    }
    // The time axis: the first and last scans' dates, and one between when there is room.
    painter.setPen(text);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    const auto dateAt = [&](std::int64_t at, double x) {
        const QString label =
            QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd"));
        const double w = metrics.horizontalAdvance(label);
        // Keeps the date inside the widget. The inner max matters when the label is wider than the
        // widget, as std::clamp needs its upper bound not to be below the lower one.
        const double left = std::clamp(x - w / 2, 0.0, std::max(0.0, width() - w));
        painter.drawText(QPointF(left, plot.bottom() + metrics.height() + 2), label);
    };
    if (!m_series.empty() && !m_series.front().points.empty()) {
        dateAt(m_first, m_last > m_first ? plot.left() : plot.center().x());
        if (m_last > m_first) {
            dateAt(m_last, plot.right());
            // This is the middle of the time range, not the date of a scan.
            if (plot.width() > 5 * metrics.horizontalAdvance(QStringLiteral("0000-00-00")))
                dateAt(m_first + (m_last - m_first) / 2, plot.center().x());
        }
    }
    // Each series: its line, then its points; the chosen scans ringed.
    for (std::size_t s = m_series.size(); s-- > 0;) {
        // The loop runs backwards so that the first series is painted last and lies on top.
        const Series& series = m_series[s];
        QPainterPath line;
        bool open = false;
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const auto p = PointAt(int(s), int(i));
            if (!p) {
                // A missing value lifts the pen: the next known point starts a new piece instead
                // of being joined across the gap.
                open = false;
                continue;
            }
            open ? line.lineTo(*p) : line.moveTo(*p);
            open = true;
        }
        painter.setPen(QPen(series.color, s == 0 ? 2.5 : 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
        painter.setBrush(series.color);
        // A value with gaps on both sides has no line at all and shows only by its dot.
        for (std::size_t i = 0; i < series.points.size(); ++i)
            if (const auto p = PointAt(int(s), int(i)))
                painter.drawEllipse(*p, 3, 3);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The rings go on the first series only; a chosen scan without a value there has none.
    for (const int i : m_listChosen)
        if (const auto p = PointAt(0, i))
            painter.drawEllipse(*p, 7, 7);
}

bool CHistoryChart::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        if (const auto hit = Hit(help->pos()))
            QToolTip::showText(help->globalPos(), PointText(hit->first, hit->second), this);
        else
            QToolTip::hideText();
        // Handled in either case, so the base class doesn't show a tooltip of its own.
        return true;
    }
    return QWidget::event(e);
}

void CHistoryChart::mousePressEvent(QMouseEvent* e)
{
    const auto hit = Hit(e->position());
    if (e->button() != Qt::LeftButton || !hit)
        return QWidget::mousePressEvent(e);
    // A scan is chosen by any series' point: they are the same scans.
    const int i = hit->second;
    if (const auto at = std::find(m_listChosen.begin(), m_listChosen.end(), i);
        at != m_listChosen.end())
        m_listChosen.erase(at);
    else {
        // A third choice pushes out the one clicked first: after clicks on 5, 2 and 7, the choice
        // is 2 and 7.
        if (m_listChosen.size() == 2)
            m_listChosen.erase(m_listChosen.begin());
        m_listChosen.push_back(i);
    }
    emit chosenChanged();
    update();
}
