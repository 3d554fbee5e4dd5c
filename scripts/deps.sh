#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, once; `--test` adds the test tools.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  nlohmann-json3-dev libfmt-dev libicu-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libavfilter-dev libavdevice-dev
  qt6-base-dev qt6-qpa-plugins libqt6opengl6-dev libgl-dev qt6-xdgdesktopportal-platformtheme
  qt6-translations-l10n qt6-image-formats-plugins
  libxcb1-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-xfixes0-dev libxcb-randr0-dev
  libxcb-xinput-dev libxcb-composite0-dev libxcb-xtest0-dev libxcb-shape0-dev libxcb-res0-dev
  libpulse-dev
  libwayland-dev libpipewire-0.3-dev
  fonts-dejavu-core
  libpocketsphinx-dev pocketsphinx-en-us
  libtesseract-dev tesseract-ocr-eng
  libglib2.0-dev
  libcanberra-dev libcanberra-pulse sound-theme-freedesktop
  xdg-utils
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg xvfb xauth x11-utils xdotool pulseaudio pulseaudio-utils
    libgl1-mesa-dri libegl1 libgles2
    openbox dbus dbus-x11 imagemagick picom trayer at-spi2-core python3-pyatspi python3-tk
    clang-14 libclang-rt-14-dev libfuzzer-14-dev
    pocketsphinx pocketsphinx-testdata tesseract-ocr
    sway xdg-desktop-portal xdg-desktop-portal-wlr pipewire wireplumber
    gnome-shell xwayland xdg-desktop-portal-gnome
    kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-wayland-protocols
    plasma-workspace qml-module-org-kde-kirigami2 qml-module-org-kde-pipewire
    qml-module-qtquick-layouts qml-module-qtquick-controls2
    gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-ugly gstreamer1.0-x
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# A machine whose last install was cut short refuses every install until dpkg finishes it.
finish_interrupted() {
  $sudo dpkg --configure -a >/dev/null || true
  $sudo apt-get install -y -qq -f >/dev/null || true
}
finish_interrupted
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
  finish_interrupted
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
