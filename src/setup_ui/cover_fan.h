#pragma once

// Three tilted covers that float gently, the right one on top.

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace setup_ui {

class CoverFan : public QWidget
{
    Q_OBJECT
public:
    // Takes the first three images (fewer when fewer are given).
    explicit CoverFan(const std::vector<QImage>& images, QWidget* parent = nullptr);

    int count() const { return int(pictures_.size()); }
    double seconds() const { return seconds_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPixmap> pictures_;
    double seconds_ = 0;
    QTimer timer_;
};

} // namespace setup_ui
