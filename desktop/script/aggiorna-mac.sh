#!/bin/bash
# Replaces the application bundle with the one inside a downloaded disk image, once the program
# that started this script has quit, and opens the new version.
#   aggiorna-mac.sh PID DMG DEST
# The program starts it detached, with PATH=/usr/bin:/bin:/usr/sbin:/sbin.
set -u

pid=$1
dmg=$2
dest=$3
vecchia="$dest.vecchia"

# Wait for the program to end: at most 120 checks, half a second apart.
for ((i = 0; i < 120; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done

# Leaves the installed program as it is and opens it.
rinuncia() {
  hdiutil detach "$mnt" -quiet
  rmdir "$mnt" 2>/dev/null
  open "$dest"
  exit 1
}

if ! mnt=$(mktemp -d /tmp/brivalto-dmg.XXXX); then
  open "$dmg"
  exit 1
fi
if ! hdiutil attach "$dmg" -mountpoint "$mnt" -nobrowse -noautoopen -quiet; then
  rmdir "$mnt" 2>/dev/null
  open "$dmg"
  exit 1
fi

app=""
for voce in "$mnt"/*.app; do
  if [ -e "$voce" ]; then
    app=$voce
    break
  fi
done

# A DEST.vecchia that stays would take DEST inside it at the rename.
rm -rf "$vecchia"
[ -e "$vecchia" ] && rinuncia
mv "$dest" "$vecchia" || rinuncia
if [ -n "$app" ] && ditto "$app" "$dest"; then
  rm -rf "$vecchia"
else
  rm -rf "$dest"
  mv "$vecchia" "$dest"
fi

hdiutil detach "$mnt" -quiet
rmdir "$mnt" 2>/dev/null
xattr -dr com.apple.quarantine "$dest" 2>/dev/null || true
rm -f "$dmg"
open "$dest"
