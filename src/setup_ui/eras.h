#pragma once

// The artist's eras in timeline order, and their covers as the installer windows get them.

#include <QImage>
#include <QString>

#include <array>
#include <vector>

namespace setup_ui {

struct Era
{
    const char* name; // lower case, as the timeline's caption shows it
    const char* file; // the cover's file name in COVERS_DIR
};

inline constexpr std::array<Era, 12> ERAS{{
    {"glasshouse", "glasshouse.jpg"},
    {"saltwater hymns", "saltwater-hymns.jpg"},
    {"neon orchard", "neon-orchard.jpg"},
    {"lowlight", "lowlight.jpg"},
    {"pale signal", "pale-signal.jpg"},
    {"copper youth", "copper-youth.jpg"},
    {"afterhours vol. 1", "afterhours-vol-1.jpg"},
    {"static bloom", "static-bloom.jpg"},
    {"northbound", "northbound.jpg"},
    {"velvet debris", "velvet-debris.jpg"},
    {"échos", "echos.jpg"},
    {"zenith tapes", "zenith-tapes.jpg"},
}};

// The era whose cover feeds the glass window's backdrop and accent: the tenth.
inline constexpr const char* BG_ERA = ERAS[9].name;

struct Cover
{
    QString era;
    QImage image;
};
using Covers = std::vector<Cover>;

// The covers that load from `folder`, in era order; a file that is missing or does not decode is
// left out, so the list may be empty.
Covers load_covers(const QString& folder);

} // namespace setup_ui
