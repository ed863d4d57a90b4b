#pragma once

// Who the player is: names shared by the folders, the log, the web profile and the page.

namespace identity {

inline constexpr char APP_NAME[] = "sonvey player";
inline constexpr char APP_ID[] = "sonveyplayer";
inline constexpr char OLD_APP_ID[] = "ZephraKorrin";
inline constexpr wchar_t APP_USER_MODEL_ID[] = L"sonveyplayer.Desktop";
inline constexpr char APP_VERSION[] = "2.1.1";

// Default download folder names under the user's Music folder: this product's and the previous one's.
inline constexpr char MUSIC_FOLDER_NAME[] = "sonvey player";
inline constexpr char OLD_MUSIC_FOLDER_NAME[] = "Zephra Korrin";

#ifdef SONVEY_PACKAGED
inline constexpr bool PACKAGED = true;
#else
inline constexpr bool PACKAGED = false;
#endif

} // namespace identity
