#pragma once

// An animated on/off toggle, and a row of one with a title and an optional hint.

#include "glass_geometry.h"

#include <QAbstractButton>
#include <QVariantAnimation>

class QLabel;

namespace setup_ui {

class Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Switch(bool on = true, QColor accent = FALLBACK_ACCENT, QWidget* parent = nullptr);

    void setAccent(QColor accent);
    QColor accent() const { return accent_; }
    // The knob's place: 0 off, 1 on, in between while it slides.
    double position() const { return position_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void slide(bool on);

    QColor accent_;
    double position_;
    QVariantAnimation animation_;
};

class SwitchRow : public QWidget
{
    Q_OBJECT
public:
    SwitchRow(const QString& title, bool on, QColor accent, const QString& hint = {},
              QWidget* parent = nullptr);

    bool isChecked() const;

    Switch* sw;
    QLabel* title;
    QLabel* hint = nullptr; // only with a hint text

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace setup_ui
