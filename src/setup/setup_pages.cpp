// The wizard's pages as the listener sees them: their texts, covers, fields and buttons. What the
// buttons set going lives in setup_window.cpp.

#include "cover_fan.h"
#include "era_timeline.h"
#include "identity.h"
#include "progress.h"
#include "setup_window.h"
#include "switch_button.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace setup {

// The size in the type must match the number of entries: with a larger one the array would end in
// null pointers. show_fact reads the texts as UTF-8 and takes its wrap-around from this size.
const std::array<const char*, 11> FACTS = {
    "zephra wrote the first glasshouse demos on a borrowed four-track in a laundry room.",
    "\"saltwater hymns\" was recorded in nine days, most of it after midnight.",
    "the synth on \"neon orchard\" is a toy keyboard run through two guitar pedals.",
    "lowlight's cover is a photo of a hotel hallway, turned upside down.",
    "more than half of the catalog never came out officially.",
    "zephra sings most lead vocals in a single take and keeps the breaths in.",
    "the copper youth sessions left over forty unfinished songs.",
    "afterhours vol. 1 was meant to be a mixtape; it turned into an album.",
    "static bloom's title came from a misheard radio weather report.",
    "every velvet debris song is in the same key, on purpose.",
    "zenith tapes were found on a hard drive years after they were made.",
};

// The table is built once and matched by exact phase name. A phase that is not listed gets the
// "unpacking" caption, so the line never goes blank.
QString phase_caption(const QString& phase)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("open"), QStringLiteral("opening the korrin…")},
        {QStringLiteral("korrin"), QStringLiteral("unpacking the korrin…")},
        {QStringLiteral("player"), QStringLiteral("building the player…")},
        {QStringLiteral("glass"), QStringLiteral("polishing the glass…")},
        {QStringLiteral("lyrics"), QStringLiteral("tucking in 1,740 lyric sheets…")},
        {QStringLiteral("shortcuts"), QStringLiteral("wiring up shortcuts…")},
        {QStringLiteral("done"), QStringLiteral("sonvey.")},
    };
    return captions.value(phase, QStringLiteral("unpacking the korrin…"));
}

namespace {

// The covers from `first` to `last` (0-based), else all of them.
std::vector<QImage> coverRange(const setup_ui::Covers& covers, size_t first, size_t last)
{
    // Both ends are included, and a short list is cut off at its end. For 6 to 8, nine covers give
    // three images and eight covers give two. With six covers the range is empty, and the fallback
    // below takes all six.
    std::vector<QImage> images;
    for (size_t i = first; i <= last && i < covers.size(); ++i)
        images.push_back(covers[i].image);
    if (images.empty())
        for (const auto& cover : covers)
            images.push_back(cover.image);
    // Empty only when there are no covers at all. QImage shares its pixels implicitly, so filling
    // the list does not duplicate the picture data.
    return images;
}

} // namespace

// Lays out texts on the left and a fan of covers on the right, then returns the left column for
// the caller to fill. The page is already on the stack by then, so callers must not add it again.
// Page numbers follow the order in which pages join the stack, so the builders have to run in the
// order of the page enum.
QVBoxLayout* SetupWindow::fan_page(size_t firstCover, size_t lastCover)
{
    auto [page, layout] = this->page({56, 10, 40, 36});
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // Pairs with the stretch of 3 that the callers add below their texts: two fifths of the spare
    // height go above the heading and three fifths below the texts.
    column->addStretch(2);
    // The factors 11 and 9 share the width at about 55 to 45 percent, text to covers.
    row->addLayout(column, 11);
    row->addWidget(new setup_ui::CoverFan(coverRange(covers(), firstCover, lastCover)), 9);
    layout->addLayout(row);
    stack->addWidget(page);
    return column;
}

// Makes the two buttons but connects neither; the caller wires up the pair it gets back. The
// stretch at the end keeps both at the left edge.
std::pair<QPushButton*, QPushButton*> SetupWindow::button_row(QBoxLayout* layout, const QString& primary,
                                                              const QString& ghost)
{
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* first = button(primary, QStringLiteral("primary"));
    auto* second = button(ghost, QStringLiteral("ghost"));
    buttons->addWidget(first);
    buttons->addWidget(second);
    buttons->addStretch();
    layout->addLayout(buttons);
    return {first, second};
}

// The presence of a previous install switches the heading, the text and the button from installing
// to updating. The space needed, the version and the payload error are read once here, so they
// must be set before this runs.
void SetupWindow::build_welcome()
{
    // The indexes count from 0, so these are the seventh to ninth covers.
    QVBoxLayout* column = fan_page(6, 8);
    column->addWidget(label(previous ? QStringLiteral("update the korrin") : QStringLiteral("sonvey player"),
                            QStringLiteral("h1"), true));
    column->addWidget(label(previous
                                ? QStringLiteral("a newer version is ready. your likes, playlists, downloads "
                                                 "and settings stay where they are.")
                                : QStringLiteral("a desktop player for zephra's catalog: 3,808 songs with "
                                                 "synced lyrics, playlists, downloads and offline play."),
                            QStringLiteral("sub"), true));
    column->addSpacing(6);
    column->addWidget(label(QStringLiteral("about ") + installer::human(need_bytes) +
                                QStringLiteral(" on disk  ·  no admin needed  ·  v") + version,
                            QStringLiteral("muted")));
    // A payload error does not keep the page from opening: the listener can read the reason here,
    // while the start button below stays disabled.
    if (!payload_error.isEmpty()) column->addWidget(label(payload_error, QStringLiteral("err"), true));
    column->addStretch(3);
    QPushButton* quit = nullptr;
    // One result goes to a member, which the rest of the window can reach, the other to a local
    // that is needed only for its connection.
    std::tie(startButton, quit) = button_row(
        column, previous ? QStringLiteral("update") : QStringLiteral("install"), QStringLiteral("quit"));
    startButton->setEnabled(payload_error.isEmpty());
    connect(startButton, &QPushButton::clicked, this, [this] { go(Setup); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
}

void SetupWindow::build_setup()
{
    auto [page, layout] = this->page();
    layout->addWidget(label(QStringLiteral("where should the korrin live?"), QStringLiteral("h2")));
    layout->addWidget(label(QStringLiteral("pick a folder for the app. everything it needs goes in there."),
                            QStringLiteral("sub"), true));
    layout->addSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The text is set before textChanged is connected, so filling the field does not call validate
    // while the labels and the install button are still missing.
    folder = new QLineEdit(QDir::toNativeSeparators(target));
    connect(folder, &QLineEdit::textChanged, this, &SetupWindow::validate);
    // Return in the field is a second way into start_install, beside the install button.
    connect(folder, &QLineEdit::returnPressed, this, &SetupWindow::start_install);
    auto* browseButton = button(QStringLiteral("browse…"), QStringLiteral("browse"));
    connect(browseButton, &QPushButton::clicked, this, &SetupWindow::browse);
    row->addWidget(folder, 1);
    row->addWidget(browseButton);
    layout->addLayout(row);

    // Both labels start empty and are members, so that their text can be set once a folder has
    // been looked at.
    spaceLabel = label({}, QStringLiteral("muted"));
    warnLabel = label({}, QStringLiteral("warn"), true);
    layout->addWidget(spaceLabel);
    layout->addWidget(warnLabel);
    layout->addSpacing(6);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto* options = new QVBoxLayout(card);
    options->setContentsMargins(22, 18, 22, 18);
    options->setSpacing(14);
    // All three switches start on. They are members because their state is read and changed
    // elsewhere; the screenshot hooks, for one, turn them off.
    desktopRow = new setup_ui::SwitchRow(QStringLiteral("desktop shortcut"), true, accent(),
                                         QStringLiteral("puts a shortcut on your desktop"));
    // The menu texts come from the platform's wording, so this page needs no platform check of its
    // own.
    menuRow = new setup_ui::SwitchRow(hooks_.facts.wording.menu_title, true, accent(),
                                      hooks_.facts.wording.menu_hint);
    launchRow =
        new setup_ui::SwitchRow(QStringLiteral("open the korrin when setup finishes"), true, accent());
    options->addWidget(desktopRow);
    options->addWidget(menuRow);
    options->addWidget(launchRow);
    layout->addWidget(card);

    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    auto* back = button(QStringLiteral("back"), QStringLiteral("ghost"));
    connect(back, &QPushButton::clicked, this, [this] { go(Welcome); });
    installButton =
        button(previous ? QStringLiteral("update") : QStringLiteral("install"), QStringLiteral("primary"));
    connect(installButton, &QPushButton::clicked, this, &SetupWindow::start_install);
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(installButton);
    layout->addLayout(buttons);
    stack->addWidget(page);
    // The first check of the preset folder. It comes last because everything the page shows exists
    // only now.
    validate();
}

// Builds the progress page in its resting state: the lines that follow the install are empty and
// the question about a running copy is hidden. Everything that changes during an install is kept
// in a member.
void SetupWindow::build_installing()
{
    auto [page, layout] = this->page();
    // The same text as phase_caption gives for "open", so the title does not jump when that phase
    // begins.
    title = label(QStringLiteral("opening the korrin…"), QStringLiteral("h2"));
    subLine = label({}, QStringLiteral("sub"));
    layout->addWidget(title);
    layout->addWidget(subLine);
    layout->addStretch();
    timeline = new setup_ui::EraTimeline(covers(), accent());
    layout->addWidget(timeline);
    layout->addSpacing(4);
    bar = new setup_ui::Progress(accent());
    layout->addWidget(bar);
    detail = label({}, QStringLiteral("muted"));
    layout->addWidget(detail);
    layout->addStretch();

    lockCard = new QFrame;
    lockCard->setObjectName(QStringLiteral("card"));
    auto* lock = new QHBoxLayout(lockCard);
    lock->setContentsMargins(20, 14, 14, 14);
    // The stretch factor of 1 gives the question all the spare width, and the two buttons keep
    // their natural size.
    lock->addWidget(label(QStringLiteral("sonvey player is still open. want me to close it and carry on?"),
                          QStringLiteral("sub"), true),
                    1);
    auto* kill = button(QStringLiteral("close it and continue"), QStringLiteral("primary"));
    connect(kill, &QPushButton::clicked, this, &SetupWindow::_kill_and_go);
    auto* cancel = button(QStringLiteral("cancel"), QStringLiteral("ghost"));
    connect(cancel, &QPushButton::clicked, this, &SetupWindow::_cancel_locked);
    lock->addWidget(kill);
    lock->addWidget(cancel);
    // A child hidden explicitly stays hidden when its page is shown, so the card appears only
    // after a call to show it.
    lockCard->hide();
    layout->addWidget(lockCard);

    factLabel = label({}, QStringLiteral("fact"), true);
    factLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(factLabel);
    stack->addWidget(page);
}

void SetupWindow::build_done()
{
    // The tenth to twelfth covers. With nine covers or fewer, the fan shows all of them. fan_page
    // has put the page on the stack, so no addWidget follows here.
    QVBoxLayout* column = fan_page(9, 11);
    column->addWidget(label(QStringLiteral("static bloom."), QStringLiteral("h1"), true));
    // Left empty because the closing text depends on how the install went.
    doneText = label({}, QStringLiteral("sub"), true);
    column->addWidget(doneText);
    column->addStretch(3);
    column->addWidget(
        label(QStringLiteral("every song by zephra, kept safe by the listeners who saved them."),
              QStringLiteral("muted"), true));
    QPushButton* closeButton = nullptr;
    std::tie(openButton, closeButton) =
        button_row(column, QStringLiteral("open the korrin"), QStringLiteral("close"));
    connect(openButton, &QPushButton::clicked, this, &SetupWindow::launch_and_close);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void SetupWindow::build_error()
{
    auto [page, layout] = this->page();
    layout->addStretch(1);
    layout->addWidget(label(QStringLiteral("something went wrong"), QStringLiteral("h2")));
    // Filled when an install fails; the page itself is built once, ahead of any failure.
    errorText = label({}, QStringLiteral("err"), true);
    layout->addWidget(errorText);
    layout->addWidget(label(QStringLiteral("your likes, playlists and downloads weren't touched."),
                            QStringLiteral("muted"), true));
    layout->addStretch(2);
    auto [again, quit] = button_row(layout, QStringLiteral("try again"), QStringLiteral("quit"));
    // Leads back to the folder page and not straight into a new install, so another folder can be
    // chosen first.
    connect(again, &QPushButton::clicked, this, [this] { go(Setup); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    stack->addWidget(page);
}

// Starts again from the first fact each time. The direct call to show_fact puts a text up at once;
// with the timer alone the line would stay empty for the first interval.
void SetupWindow::start_facts()
{
    factIndex = 0;
    show_fact();
    factTimer.start();
}

void SetupWindow::show_fact()
{
    factLabel->setText(QString::fromUtf8(FACTS[size_t(factIndex)]));
    // The index names the next fact to show. After the last one, index 10, (10 + 1) % 11 gives 0
    // and the round begins again, so the array access above stays in range.
    factIndex = (factIndex + 1) % int(FACTS.size());
}

} // namespace setup
