#pragma once

// The setup and uninstall wizards' window: a frameless, translucent window showing a rounded dark
// glass card on a soft shadow, over a slowly turning blurred field of one cover's colours. The card
// pops in when shown and shrinks away when closed; pages change with a slide and fade. Derived
// windows add their pages to `stack` and move between them with `go`.

#include "content_layer.h"
#include "eras.h"
#include "glass_backdrop.h"
#include "glass_geometry.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace setup_ui {

class CoverFan;
class PageTransition;
class StackHost;
class TitleBar;

class GlassWindow : public QWidget
{
    Q_OBJECT
public:
    GlassWindow(const QString& caption, Covers covers, QSize innerSize = DEFAULT_INNER);

    // Shows page `index`: at once when it is already current or the card's content is hidden
    // (before the first show, while popping in or closing), else with the page transition.
    void go(int index);
    // Sets the style sheet and hands the accent to the switches, progress bars and timelines.
    void apply_style();

    QLabel* label(const QString& text, const QString& objectName, bool wrap = false);
    QPushButton* button(const QString& text, const QString& objectName = {});
    // An empty page with a vertical layout of spacing 12.
    std::pair<QWidget*, QVBoxLayout*> page(QMargins margins = {56, 26, 56, 40});

    QColor accent() const { return accent_; }
    const Covers& covers() const { return covers_; }
    QSize innerSize() const { return innerSize_; }
    // 0 hidden, 1 fully shown; overshoots a little while popping in.
    double pose() const { return pose_; }
    bool closing() const { return closing_; }
    const GlassBackdrop& backdrop() const { return backdrop_; }
    // The card's children as the background's frames lay them over the moving field.
    const ContentLayer& content() const { return *content_; }
    // How many frames the background timer has drawn itself, past Qt's repaint.
    int frames() const { return frames_; }

    QWidget* body;
    TitleBar* titlebar;
    StackHost* host;
    QStackedWidget* stack;
    PageTransition* trans;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void popIn();
    void setPose(double pose);
    void animatePose(double to, QEasingCurve::Type easing, int ms, std::function<void()> then);
    // The background timer: the colour field moves on and only the card is painted again.
    void tick();
    // Draws the card's frame straight into the window's backing store; false when the card is
    // not settled and shown, and Qt's repaint has to do it.
    bool paintFrame(const QRect& area);

    Covers covers_;
    QSize innerSize_;
    QColor accent_;
    GlassBackdrop backdrop_;
    ContentLayer* content_ = nullptr;
    // The fans the frames draw over the content, as the last apply_style found them.
    std::vector<QPointer<CoverFan>> fans_;
    int frames_ = 0;
    QElapsedTimer clock_;
    QTimer background_;
    double pose_ = 0;
    QPixmap snapshot_; // the card's content while it pops in or closes
    bool closing_ = false;
    QVariantAnimation poseAnimation_;
    std::function<void()> afterPose_;
};

} // namespace setup_ui
