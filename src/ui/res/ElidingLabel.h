#pragma once

#include <QLabel>
#include <QString>

// A one-line plain-text label that asks for the width of its whole text but can be made
// narrower: it then shows as much as fits and ends it with an ellipsis. text() stays the
// whole text.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text, QWidget* parent);
    explicit ElidingLabel(QWidget* parent) : ElidingLabel(QString(), parent) {}

    QSize minimumSizeHint() const override;
    // The text as it is drawn at the present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};
