/*
 * Reads and writes the note's dismissal as one boolean through the shared tray-choice helpers.
 */
#include "platform/linux/tray/no_tray_note_file.h"

#include "platform/linux/tray/time_in_icon_file.h"

namespace vantro {

namespace {
constexpr char kKey[] = "NoTrayNoteDismissed";
}  // namespace

bool no_tray_note_dismissed() { return read_tray_choice(kKey).value_or(false); }

// Only true is ever written, so nothing here undoes a dismissal.
void dismiss_no_tray_note() { write_tray_choice(kKey, true); }

}  // namespace vantro
