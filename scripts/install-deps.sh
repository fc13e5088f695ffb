#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs; skips the install when all are present.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config libgtest-dev
  libwxgtk3.2-dev
  liblapacke-dev libopenblas-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
  libgl1-mesa-dev libglu1-mesa-dev
  # The OpenGL plot canvas: the toolkit's GL library and Mesa's software renderer,
  # which draws under the tests' virtual display.
  libwxgtk-gl3.2-1 libgl1-mesa-dri libglx-mesa0
  libeigen3-dev
  clang-14 libclang-rt-14-dev
  bison
  x11-common # /etc/X11/rgb.txt, which the colour-name test compares with
  # Readers of the vector exports, used by the export tests: PostScript with its
  # standard fonts, SVG rendering and DTD validation (the SVG 1.1 DTD offline),
  # EMF conversion and record dump.
  ghostscript fonts-urw-base35 librsvg2-bin libxml2-utils w3c-sgml-lib emf2svg printemf
  # Readers of the data exports: legacy VTK (meshio, VTK), netCDF (ncdump and
  # the netCDF4 module) and TecPlot (VTK's reader).
  python3-meshio python3-vtk9 netcdf-bin python3-netcdf4
  # The interactive program's tests: a virtual X display, real key presses
  # (XTest) and screenshots of its windows.
  xvfb xdotool imagemagick
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
