/*
 * Builds one Qt style sheet as text from an accent colour and two font families. Rules are
 * appended to a single string, so the order of the calls matters: between equally specific
 * selectors the later one wins. Selectors with an object name outrank the plain class rules, even
 * those with a state such as hover.
 */
#include "glass_paint.h"
#include "glass_style.h"

namespace setup_ui {

namespace {

QString white(int alpha)
{
    return _rgba(QColor(255, 255, 255), alpha);
}

QString black(int alpha)
{
    return _rgba(QColor(0, 0, 0), alpha);
}

} // namespace

QString style_sheet(QColor accent, const QString& displayFamily, const QString& textFamily)
{
    // Later `.arg` calls bind to the literal after the `+` alone, so a percent sign in this family
    // name is not taken for a placeholder.
    const QString display = QStringLiteral("font-family:'%1';").arg(displayFamily);
    const auto a = [&](int alpha) { return _rgba(accent, alpha); };
    QString sheet;
    const auto rule = [&](const QString& selector, const QString& body) {
        sheet += selector + QStringLiteral("{") + body + QStringLiteral("}\n");
    };
    // The weakest selector, so the rules below can override it. The transparent background lets
    // the painted glass show through the child widgets.
    rule(QStringLiteral("*"),
         QStringLiteral("color:%1;font-family:'%2';font-size:14px;background:transparent;")
             .arg(white(236), textFamily));
    rule(QStringLiteral("QLabel#brand"),
         display + QStringLiteral("font-weight:700;font-size:13px;color:%1;").arg(white(170)));
    // Size and weight here and for `h2` match the font GlassWindow::label sets for the same names;
    // change both together.
    rule(QStringLiteral("QLabel#h1"),
         display + QStringLiteral("font-weight:800;font-size:46px;color:white;"));
    rule(QStringLiteral("QLabel#h2"),
         display + QStringLiteral("font-weight:700;font-size:30px;color:white;"));
    rule(QStringLiteral("QLabel#sub"), QStringLiteral("font-size:15px;color:%1;").arg(white(185)));
    rule(QStringLiteral("QLabel#muted"), QStringLiteral("font-size:13px;color:%1;").arg(white(140)));
    rule(QStringLiteral("QLabel#hint"), QStringLiteral("font-size:12px;color:%1;").arg(white(120)));
    rule(QStringLiteral("QLabel#opt"), QStringLiteral("font-size:14px;font-weight:600;"));
    rule(QStringLiteral("QLabel#fact"),
         QStringLiteral("font-size:13px;color:%1;font-style:italic;").arg(white(150)));
    rule(QStringLiteral("QLabel#err"),
         QStringLiteral("font-size:13px;color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                        "padding:10px 14px;")
             .arg(_rgba(QColor(255, 210, 210), 230), _rgba(QColor(255, 80, 80), 40),
                  _rgba(QColor(255, 120, 120), 90)));
    rule(QStringLiteral("QLabel#warn"),
         QStringLiteral("font-size:12px;color:%1;").arg(_rgba(QColor(255, 225, 170), 230)));
    // A 20px radius is half the 40px content height, which gives the pill shape; `browse` changes
    // both, to 18 and 36.
    rule(QStringLiteral("QPushButton"),
         display + QStringLiteral("font-weight:700;font-size:14px;color:white;min-height:40px;padding:0 24px;"
                                  "border-radius:20px;background:%1;border:1px solid %2;")
                       .arg(white(24), white(46)));
    rule(QStringLiteral("QPushButton:hover"),
         QStringLiteral("background:%1;border-color:%2;").arg(white(44), white(90)));
    // A button held under the mouse is both hovered and pressed, so this rule has to follow the
    // hover rule to show.
    rule(QStringLiteral("QPushButton:pressed"), QStringLiteral("background:%1;").arg(white(16)));
    rule(QStringLiteral("QPushButton:disabled"),
         QStringLiteral("color:%1;background:%2;border-color:%3;").arg(white(90), white(12), white(20)));
    // The name outranks `QPushButton:hover` and `QPushButton:disabled`, so without its own two
    // state rules this background would never change. The text colour is left out, so a disabled
    // button still takes the general dimmed white.
    rule(QStringLiteral("QPushButton#primary"),
         QStringLiteral("background:%1;border:1px solid %2;").arg(a(165), white(95)));
    rule(QStringLiteral("QPushButton#primary:hover"), QStringLiteral("background:%1;").arg(a(215)));
    rule(QStringLiteral("QPushButton#primary:disabled"), QStringLiteral("background:%1;").arg(a(70)));
    rule(QStringLiteral("QPushButton#ghost"),
         QStringLiteral("background:transparent;border:1px solid transparent;color:%1;").arg(white(165)));
    rule(QStringLiteral("QPushButton#ghost:hover"),
         QStringLiteral("background:%1;color:white;").arg(white(20)));
    rule(QStringLiteral("QPushButton#winbtn"),
         QStringLiteral("min-height:0;padding:0;border-radius:15px;font-size:11px;font-weight:400;"
                        "background:transparent;border:none;color:%1;")
             .arg(white(140)));
    rule(QStringLiteral("QPushButton#winbtn:hover"),
         QStringLiteral("background:%1;color:white;").arg(white(30)));
    rule(QStringLiteral("QPushButton#browse"),
         QStringLiteral("min-height:36px;border-radius:18px;padding:0 18px;font-size:13px;"));
    // 20px of content plus 8px of padding above and below makes 36px, twice the 18px radius.
    rule(
        QStringLiteral("QLineEdit"),
        QStringLiteral("background:%1;border:1px solid %2;border-radius:18px;padding:8px 16px;font-size:14px;"
                       "color:white;selection-background-color:%3;min-height:20px;")
            .arg(black(70), white(46), a(170)));
    rule(QStringLiteral("QLineEdit:focus"),
         QStringLiteral("border:1px solid %1;background:%2;").arg(a(230), black(90)));
    rule(QStringLiteral("QFrame#card"),
         QStringLiteral("background:%1;border:1px solid %2;border-radius:22px;").arg(white(14), white(36)));
    return sheet;
}

} // namespace setup_ui
