#pragma once

// The two settings values library_saver alternates between, shared with the test that kills it.

#include "json_util.h"

inline Json saver_blob(int which)
{
    // Different sizes and contents, so a torn or mixed file cannot pass for either document.
    Json blob = Json::array();
    const int count = which == 0 ? 20'000 : 27'000;
    for (int i = 0; i < count; ++i)
        blob.push_back(which == 0 ? i : count - i);
    return blob;
}

inline const char SAVER_MUSIC_DIR[] = "/music/sonvey player";
