#pragma once

// A picture of a widget's see-through children as they last painted, for a window whose background
// moves under them: its frames lay this picture over the moved background instead of having every
// child paint itself again. Qt tells nothing when a child's look changes, but every change reaches
// the screen through a paint of that child or of a widget under it; a paint seen outside the
// layer's own drawing marks its area, and the next picture draws that area afresh.

#include <QObject>
#include <QPixmap>
#include <QRegion>

#include <functional>
#include <vector>

class QWidget;

namespace setup_ui {

class ContentLayer : public QObject
{
public:
    // Watches `root` and every widget below it, those added later included. Widgets that
    // `leftOut` names are not in the picture: the frames draw those themselves, over it.
    explicit ContentLayer(QWidget* root, std::function<bool(const QWidget*)> leftOut = {});

    // Marks `area`, in the root's coordinates, to be drawn afresh.
    void invalidate(const QRegion& area);
    // The children of the root over transparency, root-sized, at `devicePixelRatio`: every marked
    // area drawn again first.
    const QPixmap& picture(qreal devicePixelRatio);

    // Where the picture holds anything, as of its last drawing (see visible_bands).
    const std::vector<QRect>& visible() const { return visible_; }
    const QRegion& stale() const { return stale_; }
    // How often the picture was drawn, wholly or in part.
    int redraws() const { return redraws_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    // What a paint of `widget` over `region` may have changed, in the root's coordinates: a glow
    // around it or around a widget it lies on reaches beyond the widget.
    QRegion reach(QWidget* widget, const QRegion& region) const;

    QWidget* root_;
    std::function<bool(const QWidget*)> leftOut_;
    QPixmap picture_;
    std::vector<QRect> visible_;
    QRegion stale_;
    bool drawing_ = false;
    int redraws_ = 0;
};

} // namespace setup_ui
