#!/usr/bin/env bash
# Lays out the install tree the setup program carries: the player at the root, and in _internal/
# the Qt runtime it needs (lib/), the front end (ui/) and the assets (icon, shipped lyrics).
#
#   lay_out_tree.sh TREE PLAYER RUN_DIR
#
# The copied Qt libraries, plug-ins and the web engine's helper process find each other through
# $ORIGIN-relative search paths and qt.conf, so the installed player never mixes in another Qt.
# System libraries below Qt (glibc, ICU, NSS, X11) stay the system's, as on any Linux desktop.
set -euo pipefail

tree=$1
player=$2
run_dir=$3

qt_libs=$(qtpaths6 --query QT_INSTALL_LIBS)
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
qt_libexec=$(qtpaths6 --query QT_INSTALL_LIBEXECS)
qt_data=$(qtpaths6 --query QT_INSTALL_DATA)
qt_translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS)

# Plug-in folders the player loads: windows, images, TLS, playback, network state, input methods.
PLUGIN_FOLDERS=(platforms xcbglintegrations imageformats tls multimedia networkinformation
  platforminputcontexts iconengines platformthemes)

rm -rf "$tree"
internal=$tree/_internal
lib=$internal/lib
runtime=$lib/qt6
mkdir -p "$lib" "$runtime/plugins" "$runtime/libexec" "$runtime/resources" "$runtime/translations"

install -m 755 "$player" "$tree/sonveyplayer"
strip --strip-unneeded "$tree/sonveyplayer"
cp -a "$run_dir/ui" "$run_dir/assets" "$internal/"

for folder in "${PLUGIN_FOLDERS[@]}"; do
  [ -d "$qt_plugins/$folder" ] && cp -a "$qt_plugins/$folder" "$runtime/plugins/"
done
install -m 755 "$qt_libexec/QtWebEngineProcess" "$runtime/libexec/"
cp -a "$qt_data/resources/." "$runtime/resources/"
cp -a "$qt_translations/qtwebengine_locales" "$runtime/translations/"

# Every Qt library (and the keychain library built on Qt) that any shipped binary needs, copied
# until nothing new turns up: plug-ins pull in libraries the player itself does not link.
is_qt_library() { case "$(basename "$1")" in libQt6*.so.* | libqt6keychain.so.*) return 0 ;; esac; return 1; }
while :; do
  added=0
  while read -r dependency; do
    name=$(basename "$dependency")
    [ -e "$lib/$name" ] && continue
    cp -L "$dependency" "$lib/$name"
    added=1
  done < <(find "$tree" -type f \( -name '*.so*' -o -perm -u+x \) -print0 |
    xargs -0 file -L | grep -F 'ELF' | cut -d: -f1 |
    xargs -r ldd 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u |
    while read -r path; do is_qt_library "$path" && echo "$path"; done)
  [ "$added" -eq 1 ] || break
done

# Search paths: DT_RPATH (not RUNPATH) on the two programs, so libraries loaded on their behalf
# also look in the shipped folder; $ORIGIN on each library and plug-in for its own dependencies.
patchelf --force-rpath --set-rpath '$ORIGIN/_internal/lib' "$tree/sonveyplayer"
patchelf --force-rpath --set-rpath '$ORIGIN/../..' "$runtime/libexec/QtWebEngineProcess"
for library in "$lib"/*.so*; do
  patchelf --set-rpath '$ORIGIN' "$library"
done
find "$runtime/plugins" -name '*.so' -exec patchelf --set-rpath '$ORIGIN/../../..' {} +

# Qt reads qt.conf beside the program: plug-ins, the helper process and the web engine's resources
# come from the shipped runtime.
cat >"$tree/qt.conf" <<'EOF'
[Paths]
Prefix=_internal/lib/qt6
Libraries=..
Plugins=plugins
LibraryExecutables=libexec
Data=.
Translations=translations
EOF
