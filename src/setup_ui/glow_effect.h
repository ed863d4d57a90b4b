#pragma once

// The white glow around a label's text. Qt's drop shadow blurs its source again at every paint, and
// the labels on the glass are painted at every tick of the moving backdrop behind them; this one
// keeps its finished picture until the label itself changes.

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPixmap>

namespace setup_ui {

class GlowEffect : public QGraphicsDropShadowEffect
{
public:
    explicit GlowEffect(QObject* parent = nullptr);

    // How often the glow has been drawn afresh rather than copied from the kept picture.
    int renders() const { return renders_; }

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    void render(QPainter* painter, const QPoint& sourceAt);

    QImage source_;    // the label as it was when the glow was drawn
    QPoint sourceAt_;  // where it lay then, in device pixels
    QPixmap picture_;  // the glow with the label, in device pixels
    QPoint pictureAt_; // its top-left when drawn
    bool stale_ = true;
    int renders_ = 0;
};

} // namespace setup_ui
