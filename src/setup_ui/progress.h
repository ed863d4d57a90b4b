#pragma once

// An animated progress bar: `set` gives the target, the drawn fraction follows it smoothly.

#include "glass_geometry.h"

#include <QVariantAnimation>
#include <QWidget>

namespace setup_ui {

class Progress : public QWidget
{
    Q_OBJECT
public:
    explicit Progress(QColor accent = FALLBACK_ACCENT, QWidget* parent = nullptr);

    // Animates to the fraction v, clamped to 0..1; a change under PROGRESS_STEP is ignored.
    void set(double v);
    void setAccent(QColor accent);

    QColor accent() const { return accent_; }
    double value() const { return value_; }
    double shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    double value_ = 0;
    double shown_ = 0;
    QVariantAnimation animation_;
};

} // namespace setup_ui
