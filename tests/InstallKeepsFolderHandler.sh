#!/usr/bin/env bash
# Installing Tallymap leaves the desktop's folder handler as it was: what xdg-mime (and gio,
# where it is installed) names for inode/directory is the same before and after an install
# into a throwaway prefix, with no handler there and with a file manager there. The entry
# still takes a dropped folder through a field code in Exec.
# Usage: InstallKeepsFolderHandler.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
command -v xdg-mime >/dev/null || { echo "xdg-mime (package xdg-utils) is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_DATA_DIRS="$tmp/usr/share" XDG_CONFIG_DIRS="$tmp/etc/xdg" PATH="$tmp/usr/bin:$PATH"
# A desktop that xdg-mime knows would be asked through its own tool instead.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID
id=io.github.tallymap.Tallymap.desktop

handlers() {
    echo "xdg-mime: $(xdg-mime query default inode/directory)"
    if command -v gio >/dev/null; then
        echo "gio: $(gio mime inode/directory 2>&1 | head -n 1)"
    fi
}

# $1: the handler xdg-mime names before the install.
check() {
    local before after
    before=$(handlers)
    case "$before" in
        "xdg-mime: $1"*) ;;
        *) echo "before installing, not '$1': $before"; exit 1 ;;
    esac
    "$cmake" --install "$build" --prefix "$tmp/usr" >/dev/null
    update-desktop-database "$tmp/usr/share/applications"
    after=$(handlers)
    if [ "$after" != "$before" ]; then
        printf 'installing changed the folder handler:\n%s\nto\n%s\n' "$before" "$after"
        exit 1
    fi
    if grep -q "$id" <<<"$after"; then
        echo "the folder handler is Tallymap: $after"
        exit 1
    fi
}

fresh() {
    rm -rf "$tmp/usr" "$HOME"
    mkdir -p "$tmp/usr/share/applications" "$tmp/usr/bin" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
}

# No folder handler at all: it stays so.
fresh
check ""
# A file manager named to come after us, so that the order entries are met in cannot pass it.
fresh
printf '#!/bin/sh\n' >"$tmp/usr/bin/zz-files"
chmod +x "$tmp/usr/bin/zz-files"
printf '[Desktop Entry]\nType=Application\nName=Files\nExec=zz-files %%U\nMimeType=inode/directory;\nCategories=System;FileManager;\n' \
    >"$tmp/usr/share/applications/zz-files.desktop"
update-desktop-database "$tmp/usr/share/applications"
check zz-files.desktop

# A folder dropped on the launcher reaches the program as its argument.
grep -Eq '^Exec=tallymap .*%[fFuU]' "$tmp/usr/share/applications/$id" ||
    { echo "the installed entry's Exec takes no file"; exit 1; }
echo "The folder handler stays as it was."
