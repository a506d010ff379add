# Sourced first by the checks of the tray hosts on X11 (xfce_tray.sh,
# plasma_tray.sh), inside with_session.sh, with the check's arguments:
#   VANTRO PROBE OUT_DIR [SCALE]
# Sets binary, PROBE, out (the screenshots' folder), scale and suffix (for
# the screenshots' names at scale 2), and brings in check_steps.sh,
# working_steps.sh and the desktops' start-up (tray_desktops.sh). The caller
# sets check_name.
binary=$(realpath "${1:?path to the vantro binary}")
PROBE=$(realpath "${2:?path to tray_picture_probe}")
mkdir -p "${3:?folder for the screenshots}"
out=$(realpath "$3")
scale=${4:-1}
suffix=""; ((scale == 1)) || suffix="-x$scale"
# shellcheck source=check_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_steps.sh"
# shellcheck source=working_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/working_steps.sh"
# shellcheck source=../support/tray_desktops.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/tray_desktops.sh"
