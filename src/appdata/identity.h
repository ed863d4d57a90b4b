#pragma once

// Who the player is: names shared by the folders, the log, the web profile and the page.

namespace identity {

inline constexpr char APP_NAME[] = "sonvey player";
inline constexpr char APP_ID[] = "sonveyplayer";
inline constexpr char OLD_APP_ID[] = "ZephraKorrin";
inline constexpr wchar_t APP_USER_MODEL_ID[] = L"sonveyplayer.Desktop";
// The build's own version. A release reports the version its payload was stamped with
// (version::APP_VERSION()), which the release script sets; this is the fallback.
inline constexpr char APP_VERSION[] = "2.1.1";

// Default download folder names under the user's Music folder: this product's and the previous one's.
inline constexpr char MUSIC_FOLDER_NAME[] = "sonvey player";
inline constexpr char OLD_MUSIC_FOLDER_NAME[] = "Zephra Korrin";

// The setup program's list of the files it installed, beside the executable: its presence marks an
// installed copy (paths::PACKAGED()).
inline constexpr char MANIFEST_NAME[] = "sonveyplayer.manifest";
// The release's version stamp in the bundle folder (`_internal` of an install).
inline constexpr char VERSION_STAMP[] = "version.txt";

} // namespace identity
