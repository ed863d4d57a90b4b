#pragma once

// A row of era covers that light up one after another as the install advances.

#include "eras.h"
#include "glass_geometry.h"

#include <QPixmap>
#include <QWidget>

namespace setup_ui {

class EraTimeline : public QWidget
{
    Q_OBJECT
public:
    explicit EraTimeline(const Covers& covers, QColor accent = FALLBACK_ACCENT, QWidget* parent = nullptr);

    // Shows the fraction v (clamped to 0..1) at once.
    void set(double v);
    void setAccent(QColor accent);

    QColor accent() const { return accent_; }
    double progress() const { return progress_; }
    int count() const { return int(items_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item
    {
        QString era;
        QPixmap colour;
        QPixmap gray;
    };
    std::vector<Item> items_;
    QColor accent_;
    double progress_ = 0;
};

} // namespace setup_ui
